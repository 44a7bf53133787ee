#include "tests/support/ToolRun.h"

#ifdef V3_J5RUN_PATH
#include "engine/oscillators/WavetableAudioFile.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <utility>
#include <string>
#include <vector>

using V3Test::TempFolder;
namespace fs = std::filesystem;

namespace
{
using RunResult = V3Test::ToolRun;

/** Runs a tool with arguments (paths without spaces) and captures its output. */
RunResult run(const TempFolder& tmp, const std::string& tool, const std::string& arguments)
{
    return V3Test::runToolLine(tmp, tool, arguments);
}

/** Leftover temporary files of the runner in a folder. */
int temporaryFiles(const TempFolder& tmp)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(tmp.path))
        if (entry.path().filename().string().find(".j5run-") != std::string::npos)
            ++count;
    return count;
}
} // namespace

#ifdef V3_J5TYPES_PATH
TEST(J5Types, ListsConvertsAndParses)
{
    TempFolder tmp;
    const std::string tool = V3_J5TYPES_PATH;
    const struct
    {
        std::string arguments;
        int code;
        std::vector<std::string> expected; // in stdout for success, stderr otherwise
    } cases[] = {
        {"--help", 0, {"Usage: j5types"}},
        {"", 0, {"lowFreqTableType", "boostGainTableType", "onOff                kind 14"}},
        {"lowFreqType 0", 0, {"plain: 20\n", "display: 20.0 Hz\n"}},
        {"exp 1", 0, {"display: 20.0 kHz\n"}},
        {"gainTableType 1", 0, {"display: 0.0 dB\n"}},
        {"sec 0.3037787", 0, {"display: 500 ms\n"}},
        {"note 0.5", 0, {"display: E3 \n"}},
        {"exp --parse 1k", 0, {"normalised: 0.56632"}},
        {"gainTableType --parse -120", 0, {"normalised: 0\n"}},
        {"list --parse 'ramp d'", 0, {"normalised: 1\n", "display: Ramp Down \n"}},
        {"list --parse x --current 0.25", 0, {"normalised: 0.25\n", "current value kept"}},
        {"exp --parse '' --current 0.75", 0, {"current value kept (0.75)"}},
        {"nosuch 0.5", 2, {"unknown type 'nosuch'", "Usage:"}},
        {"exp 1.5", 2, {"from 0 to 1, not '1.5'"}},
        {"exp abc", 2, {"not 'abc'"}},
        {"exp --parse 1k --current x", 2, {"--current needs a number"}},
        {"exp", 2, {"missing arguments"}},
    };
    for (const auto& c : cases)
    {
        const RunResult r = run(tmp, tool, c.arguments);
        EXPECT_EQ(r.code, c.code) << c.arguments << "\n" << r.err;
        const std::string& text = c.code == 0 ? r.out : r.err;
        for (const std::string& part : c.expected)
            EXPECT_NE(text.find(part), std::string::npos) << c.arguments << ": no '" << part << "' in\n" << text;
    }
}
#endif

#ifdef V3_J5RUN_PATH
namespace
{
/** A stereo WAV of a 0.5 amplitude 1 kHz sine on the left and silence after 2000 frames. */
void writeInput(const std::string& path, int frames)
{
    Znt::Osc::WavetableSampleData data;
    data.channels = 2;
    data.frames = frames;
    data.sampleRate = 44100.0;
    data.samples.assign(static_cast<std::size_t>(2 * frames), 0.0f);
    for (int i = 0; i < 2000 && i < frames; ++i)
    {
        data.samples[static_cast<std::size_t>(i)] = 0.5f * std::sin(2.0f * 3.14159265f * 1000.0f * static_cast<float>(i) / 44100.0f);
        data.samples[static_cast<std::size_t>(frames + i)] = 0.25f;
    }
    const auto bytes = Znt::Osc::WavetableAudioFile::writeWav(data, Znt::Osc::WavetableAudioFile::WavEncoding::float32);
    V3Test::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

Znt::Osc::WavetableSampleData readOutput(const std::string& path)
{
    const std::string bytes = V3Test::readFile(path);
    Znt::Osc::WavetableSampleData data;
    std::string error;
    EXPECT_TRUE(Znt::Osc::WavetableAudioFile::readWav(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), data, error))
        << error;
    return data;
}
} // namespace

TEST(J5Run, RunsTheTestBlockOverAWavFile)
{
    TempFolder tmp;
    const std::string in = tmp / "in.wav";
    const std::string out = tmp / "out.wav";
    writeInput(in, 30000);

    const RunResult r = run(tmp, V3_J5RUN_PATH, "test " + in + " " + out + " Gain=-6.0206 Filter=Out --block 300");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("30000 frames at 44100 Hz"), std::string::npos) << r.out;
    const auto result = readOutput(out);
    ASSERT_EQ(result.channels, 2);
    ASSERT_EQ(result.frames, 30000);
    EXPECT_EQ(result.sampleRate, 44100.0);
    EXPECT_NEAR(result.channel(1)[10], 0.125f, 1e-3f) << "-6 dB from the first frame";
    EXPECT_NEAR(result.channel(0)[11], 0.25f * std::sin(2.0f * 3.14159265f * 1000.0f * 11.0f / 44100.0f), 1e-3f);
    EXPECT_EQ(result.channel(1)[29999], 0.0f) << "silent input ends in silence";
    EXPECT_EQ(temporaryFiles(tmp), 0);

    // Low-pass at 100 Hz, block size and rate given: the 1 kHz sine is damped.
    const RunResult filtered = run(tmp, V3_J5RUN_PATH, "test " + in + " " + out + " Cutoff=100 --rate 48000 --block 1");
    ASSERT_EQ(filtered.code, 0) << filtered.err;
    const auto damped = readOutput(out);
    EXPECT_EQ(damped.sampleRate, 48000.0);
    float peak = 0.0f;
    for (int i = 1000; i < 2000; ++i)
        peak = std::max(peak, std::fabs(damped.channel(0)[i]));
    EXPECT_LT(peak, 0.1f) << "a 1 kHz sine through a 100 Hz one-pole";
    EXPECT_GT(peak, 0.01f);
}

// The filter building blocks run as named blocks with their parameters.
TEST(J5Run, FiltersAWavFileThroughTheBuildingBlocks)
{
    TempFolder tmp;
    const std::string in = tmp / "in.wav";
    const std::string out = tmp / "out.wav";
    writeInput(in, 4000);
    const auto peakOf = [](const Znt::Osc::WavetableSampleData& d, int channel, int from, int to) {
        float peak = 0.0f;
        for (int i = from; i < to; ++i)
            peak = std::max(peak, std::fabs(d.channel(channel)[i]));
        return peak;
    };
    // The zero-delay-feedback filters follow their analogue prototypes on the prewarped axis: t
    // is 1 kHz over the cut-off there (44.1 kHz), Q 0.707 without resonance; the input's peak
    // is 0.5. A band of +-3 % around the expected peak.
    const auto t = [](double fc) { return std::tan(M_PI * 1000.0 / 44100.0) / std::tan(M_PI * fc / 44100.0); };
    const auto around = [](double peak) { return std::pair{static_cast<float>(0.97 * peak), static_cast<float>(1.03 * peak)}; };
    const auto lowpass2 = [&](double fc) { return around(0.5 / std::hypot(1.0 - t(fc) * t(fc), t(fc) / 0.707)); };
    const auto highpass2 = [&](double fc) { return around(0.5 * t(fc) * t(fc) / std::hypot(1.0 - t(fc) * t(fc), t(fc) / 0.707)); };
    const auto lowpass1 = [&](double fc) { return around(0.5 / std::hypot(1.0, t(fc))); };
    const auto highpass1 = [&](double fc) { return around(0.5 * t(fc) / std::hypot(1.0, t(fc))); };
    const struct
    {
        std::string arguments;
        float low, high; ///< expected peak of the 1 kHz sine over frames 1000..2000
        const char* what;
    } cases[] = {
        {"biquad Design=Lowpass Freq=100 Q=0.707", 0.0f, 0.01f, "a 100 Hz low-pass damps 1 kHz"},
        {"biquad Design=Peak Freq=1k Q=1 Gain=12", 1.9f, 2.1f, "a +12 dB peak at 1 kHz"},
        {"eq Type=LowCut12 Freq=100 Q=1.414", 0.0f, 0.01f, "the second-order cut at 100 Hz"},
        {"eq Type=Bell Freq=1k Q=1 Gain=-12 Output=6", 0.2f, 0.3f, "-12 dB bell, +6 dB output"},
        {"dj Position=0.5", 0.499f, 0.501f, "the DJ filter's centre passes"},
        {"halfband Cutoff=0.02", 0.0f, 0.05f, "the half-band pair at 441 Hz"},
        {"tpt Type=SvfLP Freq=100", lowpass2(100.0).first, lowpass2(100.0).second, "the state-variable low-pass at 100 Hz"},
        {"tpt Type=SvfLP Freq=300", lowpass2(300.0).first, lowpass2(300.0).second, "the state-variable low-pass at 300 Hz"},
        {"tpt Type=SvfHP Freq=300", highpass2(300.0).first, highpass2(300.0).second, "the state-variable high-pass at 300 Hz"},
        {"tpt Type=OnePoleLP Freq=300", lowpass1(300.0).first, lowpass1(300.0).second, "the one-pole low-pass at 300 Hz"},
        {"tpt Type=OnePoleHP Freq=3000", highpass1(3000.0).first, highpass1(3000.0).second, "the one-pole high-pass at 3 kHz"},
        {"tpt Type=Korg35HP Freq=100", 0.4f, 0.6f, "the Korg35 high-pass at 100 Hz passes 1 kHz"},
        {"tpt Type=DiodeLP Freq=100", 0.0f, 0.01f, "the diode ladder at 100 Hz"},
        {"saturation Circuit=Core Saturation=Overdrive Cutoff=0.9", 1e-4f, 10.0f, "the saturation core runs"},
        {"saturation Circuit=Model Saturation=Distort Cutoff=0.9", 1e-4f, 10.0f, "the saturation model runs"},
    };
    for (const auto& c : cases)
    {
        const RunResult r = run(tmp, V3_J5RUN_PATH, c.arguments.substr(0, c.arguments.find(' ')) + " " + in + " " + out + " " +
                                                        c.arguments.substr(c.arguments.find(' ') + 1));
        ASSERT_EQ(r.code, 0) << c.arguments << ": " << r.err;
        const auto result = readOutput(out);
        ASSERT_EQ(result.frames, 4000) << c.arguments;
        const float peak = peakOf(result, 0, 1000, 2000);
        EXPECT_GE(peak, c.low) << c.what;
        EXPECT_LE(peak, c.high) << c.what;
    }
    const RunResult wrong = run(tmp, V3_J5RUN_PATH, "halfband " + in + " " + out + " Q=1");
    EXPECT_EQ(wrong.code, 2);
    EXPECT_NE(wrong.err.find("block 'halfband' has no parameter 'Q'"), std::string::npos) << wrong.err;
    const RunResult help = run(tmp, V3_J5RUN_PATH, "--help");
    EXPECT_NE(help.out.find("eq     equaliser band and output gain: Type Freq Q Gain Output"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("dj     one-knob DJ filter: Position Resonance KeepGain"), std::string::npos) << help.out;
}

// The analysis modes print CSV per frame: the pitch detector's period and the chromagram's triad.
TEST(J5Run, PrintsPitchAndChromaPerFrame)
{
    TempFolder tmp;
    const std::string tone = tmp / "tone.wav";
    const std::string chord = tmp / "chord.wav";
    const auto writeMono = [](const std::string& path, std::initializer_list<double> frequencies) {
        Znt::Osc::WavetableSampleData data;
        data.channels = 1;
        data.frames = 22050;
        data.sampleRate = 44100.0;
        data.samples.assign(22050, 0.0f);
        for (int i = 0; i < 22050; ++i)
            for (double f : frequencies)
                data.samples[static_cast<std::size_t>(i)] += static_cast<float>(0.2 * std::sin(2.0 * M_PI * f * i / 44100.0));
        const auto bytes = Znt::Osc::WavetableAudioFile::writeWav(data, Znt::Osc::WavetableAudioFile::WavEncoding::float32);
        V3Test::writeFile(path, std::string(bytes.begin(), bytes.end()));
    };
    writeMono(tone, {220.0});
    writeMono(chord, {261.63, 329.63, 392.0});

    const RunResult pitch = run(tmp, V3_J5RUN_PATH, "pitch " + tone);
    ASSERT_EQ(pitch.code, 0) << pitch.err;
    EXPECT_EQ(pitch.out.rfind("frame,seconds,period,confidence\n", 0), 0u) << pitch.out;
    const auto line = pitch.out.substr(pitch.out.find('\n') + 1);
    double period = 0.0, confidence = 0.0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%*d,%*f,%lf,%lf", &period, &confidence), 2) << line;
    EXPECT_NEAR(period, 44100.0 / 220.0, 1.0);
    EXPECT_GT(confidence, 0.8);

    const RunResult chroma = run(tmp, V3_J5RUN_PATH, "chroma " + chord);
    ASSERT_EQ(chroma.code, 0) << chroma.err;
    EXPECT_EQ(chroma.out.rfind("frame,seconds,C,Db,D,Eb,E,F,Gb,G,Ab,A,Bb,B,triad\n", 0), 0u) << chroma.out;
    EXPECT_NE(chroma.out.find(",C-Maj\n"), std::string::npos) << chroma.out;

    const std::string bad = tmp / "bad.wav";
    V3Test::writeFile(bad, "RIFF\x10\x00\x00\x00WAVEfmt garbage");
    EXPECT_EQ(run(tmp, V3_J5RUN_PATH, "pitch " + bad).code, 1);
    const RunResult extra = run(tmp, V3_J5RUN_PATH, "chroma " + chord + " out.wav");
    EXPECT_EQ(extra.code, 2);
    EXPECT_NE(extra.err.find("chroma takes one input file"), std::string::npos) << extra.err;
}

// Bad arguments and bad input get a message and a non-zero exit; the output is written through a
// temporary file, so a failed run leaves no new file and an old one untouched.
TEST(J5Run, BadInputLeavesNoOutput)
{
    TempFolder tmp;
    const std::string in = tmp / "in.wav";
    const std::string bad = tmp / "bad.wav";
    const std::string out = tmp / "out.wav";
    const std::string old = tmp / "old.wav";
    writeInput(in, 1000);
    V3Test::writeFile(bad, "RIFF\x10\x00\x00\x00WAVEfmt garbage");
    V3Test::writeFile(old, "previous result");
    const struct
    {
        std::string arguments;
        int code;
        std::string message;
    } cases[] = {
        {"test " + bad + " " + out, 1, "bad.wav'"},
        {"test " + tmp / "missing.wav" + " " + out, 1, "cannot open"},
        {"test " + bad + " " + old, 1, "bad.wav'"},
        {"test " + in + " " + tmp / "no/such/folder/out.wav", 1, "cannot create a temporary file"},
        {"nosuch " + in + " " + out, 2, "unknown block 'nosuch'"},
        {"test " + in + " " + out + " Volume=3", 2, "has no parameter 'Volume'"},
        {"test " + in + " " + out + " --block 0", 2, "--block needs a whole number"},
        {"test " + in + " " + out + " --block 2.5", 2, "--block needs a whole number"},
        {"test " + in + " " + out + " --rate", 2, "--rate needs a value"},
        {"test " + in, 2, "missing arguments"},
    };
    for (const auto& c : cases)
    {
        const RunResult r = run(tmp, V3_J5RUN_PATH, c.arguments);
        EXPECT_EQ(r.code, c.code) << c.arguments;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
    EXPECT_EQ(V3Test::readFile(old), "previous result");
    EXPECT_EQ(temporaryFiles(tmp), 0);

    const RunResult help = run(tmp, V3_J5RUN_PATH, "--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("test   gain and one-pole low-pass: Gain Cutoff Filter"), std::string::npos) << help.out;
}
#endif

#ifdef V3_J5RUN_PATH
// Impulse responses of the reverb networks: the channel count and length in the header, and bad
// settings refused with no file left behind.
TEST(J5Run, WritesImpulseResponsesOfTheReverbNetworks)
{
    TempFolder tmp;
    const std::string out = tmp / "ir.wav";
    const struct
    {
        const char* network;
        const char* settings;
        int channels;
    } networks[] = {{"reverb", "time=0.7", 2}, {"surround", "size=0.4", 5}, {"surround-early", "type=13", 5}};
    for (const auto& [network, settings, channels] : networks)
    {
        const RunResult r =
            run(tmp, V3_J5RUN_PATH, std::string(network) + " --ir " + out + " --rate 32000 --seconds 0.25 " + settings);
        ASSERT_EQ(r.code, 0) << network << ": " << r.err;
        const std::string bytes = V3Test::readFile(out);
        ASSERT_EQ(bytes.size(), 44u + 8000u * static_cast<unsigned>(channels) * 4u) << network;
        EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(bytes[22])), channels) << network;
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    }
    fs::remove(out);
    const struct
    {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"cathedral --ir " + out, "unknown network 'cathedral'"},
        {"reverb --ir " + out + " colour=1", "has no setting 'colour'"},
        {"modulated --ir " + out + " modrate=0", "modrate must be above 0"},
        {"householder --ir " + out + " a=0", "line length"},
        {"reverb --ir " + out + " --seconds x", "--seconds needs a number"},
        {"reverb --ir", "needs an output file"},
    };
    for (const auto& c : cases)
    {
        const RunResult r = run(tmp, V3_J5RUN_PATH, c.arguments);
        EXPECT_EQ(r.code, 2) << c.arguments;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
    EXPECT_EQ(temporaryFiles(tmp), 0);
}
#endif
