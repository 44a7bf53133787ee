// j5synth on the shared test phrase with each engine, and its refusals.

#include "engine/oscillators/WavetableAudioFile.h"
#include "tests/dsp/synths/granular/GranularContent.h"
#include "tests/dsp/synths/sampler/SamplerContent.h"
#include "tests/support/ToolRun.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
namespace fs = std::filesystem;

const std::string j5synthTool = V3_J5SYNTH_PATH;
const std::string j5synthPhrase = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

struct J5SynthTool : ::testing::Test
{
    fs::path dir = V3Test::testTemp() / ("j5synth_test_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    V3Test::ToolRun run(const std::string& args)
    {
        return V3Test::runCommand(V3Test::shellQuote(j5synthTool) + " " + args, (dir / "out.txt").string(), (dir / "err.txt").string());
    }
};

TEST_F(J5SynthTool, RendersThePhraseWithEachEngine)
{
    for (const char* type : {"TestSynth", "FMSynth", "VeskSynthDemo"})
    {
        const fs::path wav = dir / (std::string(type) + ".wav");
        const auto r = run(std::string(type) + " " + V3Test::shellQuote(j5synthPhrase) + " " + V3Test::shellQuote(wav.string()) +
                           " --block 256 --seed 3 --time");
        ASSERT_EQ(r.code, 0) << type << ": " << r.err;
        EXPECT_NE(r.out.find("ns per voice-sample"), std::string::npos);
        // 4.75 s of j5synthPhrase and 1 s of tail, stereo float: 44-byte header + 5.75 x 48000 x 8 bytes.
        EXPECT_EQ(fs::file_size(wav), 44u + 276000u * 8u) << type;
    }
    const auto list = run("--list");
    EXPECT_EQ(list.code, 0);
    EXPECT_NE(list.out.find("TestSynth\nFMSynth\nVeskSynthDemo\n"), std::string::npos);
    EXPECT_EQ(run("--help").code, 0);
}

TEST_F(J5SynthTool, RefusesBadInputWithAClearMessage)
{
    const fs::path bad = dir / "bad.mid";
    std::ofstream(bad, std::ios::binary) << "MThd\0\0\0\6garbage";
    const std::string wav = V3Test::shellQuote((dir / "x.wav").string());
    const std::string in = V3Test::shellQuote(j5synthPhrase);
    const struct
    {
        std::string args;
        int code;
        const char* message;
    } cases[] = {
        {"TestSynth " + V3Test::shellQuote(bad.string()) + " " + wav, 1, "cannot read"},
        {"TestSynth /no/such.mid " + wav, 1, "cannot read"},
        {"NoSuchSynth " + in + " " + wav, 2, "unknown type name"},
        {"FMSynth " + in + " " + wav + " --set Nope=0.5", 2, "unknown parameter id"},
        {"FMSynth " + in + " " + wav + " --set M1Depth=2", 2, "normalised"},
        {"TestSynth " + in + " " + wav + " --block 0", 2, "--block"},
        {"TestSynth " + in, 2, "expected"},
        {"TestSynth " + in + " " + wav + " --bogus", 2, "unknown option"},
    };
    for (const auto& c : cases)
    {
        const auto r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
}
} // namespace

namespace
{
TEST_F(J5SynthTool, ReportsAFullStandardOutput)
{
    const std::string full = V3Test::privateDeviceIn(dir.string(), V3Test::PrivateDevice::full, "a full standard output");
    if (full.empty())
        GTEST_SKIP() << "no device of the test's own can be made here";
    const auto r = V3Test::runCommand(V3Test::shellQuote(j5synthTool) + " --list", (dir / "out.txt").string(),
                                      (dir / "err.txt").string(), full);
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(r.err.empty());
}
} // namespace

namespace
{
TEST_F(J5SynthTool, TracesUnitsAsCsv)
{
    // SyncLfo "1/4" synced at 120 BPM and 1000 ticks per second: one cycle (two beats) per
    // 1000 ticks; the Ramp Up wraps there (the float phase sum lands it one tick late).
    const auto lfo = run("--trace SyncLfo --set 0=1 --set 1=0.4545454 --set 2=0.75 --rate 1000 --ticks 2001");
    ASSERT_EQ(lfo.code, 0) << lfo.err;
    EXPECT_EQ(lfo.out.rfind("tick,beats,output\n", 0), 0u);
    EXPECT_NE(lfo.out.find("\n1000,2.000000,0.99"), std::string::npos);
    EXPECT_NE(lfo.out.find("\n1001,2.002000,-0.99"), std::string::npos);
    EXPECT_EQ(std::count(lfo.out.begin(), lfo.out.end(), '\n'), 2002);
    for (const char* unit : {"RandomModulator", "ModLfo"})
    {
        const auto r = run(std::string("--trace ") + unit + " --ticks 10 --seed 4 --tempo 90");
        ASSERT_EQ(r.code, 0) << unit << ": " << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 11) << unit;
    }
    // The arpeggiator's events per block: "Up" over C E G, a 1/16 step at 120 BPM and 48 kHz.
    const auto arp = run("--trace Arp --set mode=1 --block 4096 --blocks 2 --keys 67,60,64");
    ASSERT_EQ(arp.code, 0) << arp.err;
    EXPECT_EQ(arp.out, "block,frame,event,note,velocity\n"
                       "0,0,on,60,100\n"
                       "0,3000,off,60,0\n"
                       "1,1904,on,64,100\n"); // block 1 starts at 4096: the on at 6000, its off at 9000
}

TEST_F(J5SynthTool, RefusesBadTraceSettings)
{
    const struct
    {
        const char* args;
        const char* message;
    } cases[] = {
        {"--trace", "needs a unit"},
        {"--trace Wobbler", "unknown unit"},
        {"--trace SyncLfo --set 5=0.5", "index 0..4"},
        {"--trace SyncLfo --set 1=1.5", "normalised"},
        {"--trace ModLfo --set x=0.5", "index 0..43"},
        {"--trace SyncLfo --tempo 0", "bad trace option"},
        {"--trace SyncLfo --ticks", "needs a value"},
        {"--trace Arp --set mode=9", "out of range"},
        {"--trace Arp --set octave=2", "unknown Arp setting"},
        {"--trace Arp --keys 60,200", "--keys"},
    };
    for (const auto& c : cases)
    {
        const auto r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST_F(J5SynthTool, RendersTheClassicSynthEnginesAndReportsARefusedMap)
{
    const std::string in = V3Test::shellQuote(j5synthPhrase);
    const std::string wav = SamplerContent::writeSineWav("tool-root57.wav", 57);
    const auto analog = run("SuperAnalog " + in + " " + V3Test::shellQuote((dir / "sa.wav").string()) + " --seed 3");
    ASSERT_EQ(analog.code, 0) << analog.err;
    const auto sampler = run("Sampler " + in + " " + V3Test::shellQuote((dir / "s.wav").string()) + " --data 195=" +
                             V3Test::shellQuote(wav));
    ASSERT_EQ(sampler.code, 0) << sampler.err;
    EXPECT_EQ(fs::file_size(dir / "s.wav"), 44u + 276000u * 8u);
    const auto missing = run("Sampler " + in + " " + V3Test::shellQuote((dir / "m.wav").string()) + " --data 195=" +
                             V3Test::shellQuote((dir / "missing.wav").string()));
    EXPECT_EQ(missing.code, 3) << "a refused map is reported, the render goes on and comes out silent";
    EXPECT_NE(missing.err.find("195"), std::string::npos) << missing.err;
    EXPECT_TRUE(fs::exists(dir / "m.wav"));
}

TEST_F(J5SynthTool, PlaysTheContentEnginesWithTheirData)
{
    // A 16-bit mono WAV of a short noise burst: the string's excitation and the scratched sample.
    const fs::path wav = dir / "burst.wav";
    {
        const std::uint32_t frames = 4800, bytes = frames * 2;
        std::ofstream f(wav, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        f << "RIFF";
        u32(36 + bytes);
        f << "WAVEfmt ";
        u32(16);
        u16(1);
        u16(1);
        u32(48000);
        u32(96000);
        u16(2);
        u16(16);
        f << "data";
        u32(bytes);
        std::uint32_t s = 1;
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            s = s * 1664525u + 1013904223u;
            u16(static_cast<std::uint16_t>(s >> 18));
        }
    }
    const std::string in = V3Test::shellQuote(j5synthPhrase);
    const std::string out = V3Test::shellQuote((dir / "c.wav").string());
    const std::string data = V3Test::shellQuote(wav.string());
    EXPECT_EQ(run("PhysicalModel " + in + " " + out + " --data 3=" + data).code, 0);
    EXPECT_EQ(fs::file_size(dir / "c.wav"), 44u + 276000u * 8u);
    EXPECT_EQ(run("Scratcher " + in + " " + out + " --data 5=" + data).code, 0);
    // A WAV is no tonewheel file: refused with the key named, and the organ plays on without it,
    // silent, which it says.
    const auto organ = run("TonewheelOrgan " + in + " " + out + " --data 11=" + data);
    EXPECT_EQ(organ.code, 3);
    EXPECT_NE(organ.err.find("answered false to data key \"11\""), std::string::npos) << organ.err;
    EXPECT_NE(organ.err.find("rendered silence: it needs its tonewheel file"), std::string::npos) << organ.err;
}

} // namespace

namespace
{
TEST_F(J5SynthTool, HarmonizerSingsAnInputFileAndBadInputsAreRefused)
{
    // Two seconds of a 220 Hz sine at 48 kHz, mono: the Harmonizer's voice for the phrase.
    const std::string voice = SamplerContent::writeSineWav((dir / "voice.wav").string(), 60, 220.0, 440);
    const std::string in = V3Test::shellQuote(j5synthPhrase);
    const fs::path outPath = dir / "h.wav";
    const std::string out = V3Test::shellQuote(outPath.string());
    const auto sung = run("Harmonizer " + in + " " + out + " --input " + V3Test::shellQuote(voice));
    ASSERT_EQ(sung.code, 0) << sung.err;
    const std::string bytes = V3Test::readFile(outPath.string());
    ASSERT_EQ(bytes.size(), 44u + 276000u * 8u);
    float peakSung = 0.0f, peakAfter = 0.0f;
    for (std::size_t frame = 0; frame < 276000; ++frame)
    {
        float left = 0.0f;
        std::memcpy(&left, bytes.data() + 44 + frame * 8, 4);
        if (frame > 14400 && frame < 43200)
            peakSung = std::max(peakSung, std::fabs(left));
        else if (frame > 3 * 48000)
            peakAfter = std::max(peakAfter, std::fabs(left));
    }
    EXPECT_GT(peakSung, 0.05f) << "the held A3 sings the input";
    EXPECT_LT(peakAfter, 3.1623e-5f) << "silent once the notes and the input have ended";

    const fs::path bad = dir / "bad.wav";
    std::ofstream(bad, std::ios::binary) << "RIFF\x10\0\0\0WAVEjunk";
    for (const std::string& input : {bad.string(), (dir / "missing.wav").string()})
    {
        const auto r = run("Harmonizer " + in + " " + V3Test::shellQuote((dir / "y.wav").string()) + " --input " + V3Test::shellQuote(input));
        EXPECT_EQ(r.code, 1) << input;
        EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "y.wav"));
    EXPECT_EQ(run("Harmonizer " + in + " " + out + " --input").code, 2);
}
} // namespace

namespace
{
/** Left channel of a WAV the tool wrote. */
std::vector<float> readLeft(const fs::path& path)
{
    const std::string file = V3Test::readFile(path.string());
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    Znt::Osc::WavetableSampleData data;
    std::string error;
    EXPECT_TRUE(Znt::Osc::WavetableAudioFile::readWav(std::span(bytes.data(), bytes.size()), data, error)) << error;
    return data.channels > 0 ? std::vector<float>(data.channel(0), data.channel(0) + data.frames) : std::vector<float>{};
}

float peakOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float peak = 0.0f;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

TEST_F(J5SynthTool, ReportsARefusedDataKeyAndPlaysOn)
{
    const struct
    {
        std::string args;
        const char* key;
        int code; ///< 3: without kits at its defaults the drum sounds nothing, and says so
    } cases[] = {
        {"DrumSynth --data 284=" + V3Test::shellQuote((dir / "no-such-folder").string()), "284", 3},
        {"TestSynth --data cntf=/tmp", "cntf", 0},
    };
    for (const auto& c : cases)
    {
        const fs::path wav = dir / "refused.wav";
        fs::remove(wav);
        const std::string type = c.args.substr(0, c.args.find(' '));
        const auto r = run(type + " " + V3Test::shellQuote(j5synthPhrase) + " " + V3Test::shellQuote(wav.string()) +
                           c.args.substr(type.size()));
        EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(std::string("answered false to data key \"") + c.key + "\""), std::string::npos) << r.err;
        ASSERT_TRUE(fs::exists(wav)) << c.args;
        EXPECT_EQ(fs::file_size(wav), 44u + 276000u * 8u) << c.args;
    }
}

// An engine that renders silence because it lacks its content or its input, or a MIDI file that
// starts no note, is no render: the WAV is written, the exit status is 3 and the error output
// says what was missed. Once these came out silent with status 0 and no word.
TEST_F(J5SynthTool, SaysWhatItMissedWhenItRendersSilence)
{
    const std::string emptySong = (dir / "empty.mid").string();
    std::ofstream(emptySong, std::ios::binary) << std::string("MThd\0\0\0\6\0\0\0\1\1\xE0MTrk\0\0\0\5\x8F\0\xFF\x2F\0", 27);
    const struct
    {
        std::string type, midi, said;
    } cases[] = {
        {"TonewheelOrgan", j5synthPhrase, "its tonewheel file: --data 11="},
        {"PhysicalModel", j5synthPhrase, "an excitation sample: --data 3="},
        {"Sampler", j5synthPhrase, "a sample or a sample map: --data 195="},
        {"Scratcher", j5synthPhrase, "a sample to scratch: --data 5="},
        {"Harmonizer", j5synthPhrase, "an input to sing: --input"},
        {"DrumSynth", j5synthPhrase, "a kit folder: --data 284="},
        {"TestSynth", emptySong, "the MIDI file starts no note"},
    };
    for (const auto& c : cases)
    {
        const fs::path wav = dir / (c.type + "-silent.wav");
        const auto r = run(c.type + " " + V3Test::shellQuote(c.midi) + " " + V3Test::shellQuote(wav.string()));
        EXPECT_EQ(r.code, 3) << c.type << ": " << r.err;
        EXPECT_NE(r.err.find(c.type + " rendered silence: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(wav)) << c.type;
    }
}

// The content folder fills the sample list before the setting picks its second item.
TEST_F(J5SynthTool, HandsDataOverBeforeTheSettings)
{
    const std::string folder = GranularContent::makeFolder("tool-order");
    const auto render = [&](const char* item) {
        const fs::path wav = dir / (std::string("granular-") + item + ".wav");
        const auto r = run("GranularSynth " + V3Test::shellQuote(j5synthPhrase) + " " + V3Test::shellQuote(wav.string()) +
                           " --seed 1 --set SampleFile=" + item + " --data cntf=" + V3Test::shellQuote(folder));
        EXPECT_EQ(r.code, 0) << r.err;
        return readLeft(wav);
    };
    const std::vector<float> sine = render("0"), noise = render("1");
    fs::remove_all(folder);
    ASSERT_EQ(sine.size(), noise.size());
    float difference = 0.0f;
    for (std::size_t i = 0; i < sine.size(); ++i)
        difference = std::max(difference, std::fabs(sine[i] - noise[i]));
    EXPECT_GT(difference, 0.01f) << "the second sample of the list was never chosen";
}

// Settings that an engine applies at its next block (a new voice count stops what plays) are in
// place before the phrase's first note, which sounds from its start.
TEST_F(J5SynthTool, SettingsTakeEffectBeforeTheFirstNote)
{
    const struct
    {
        const char* type;
        const char* setting;
    } cases[] = {
        {"ModernAnalogV2", "Unison=1"},
        {"AnaloguePoly", "Polyphony=0"},
        {"ElectricPianoModel", "Polyphony=0"},
    };
    for (const auto& c : cases)
    {
        const fs::path wav = dir / (std::string(c.type) + "-first.wav");
        const auto r = run(std::string(c.type) + " " + V3Test::shellQuote(j5synthPhrase) + " " + V3Test::shellQuote(wav.string()) +
                           " --set " + c.setting);
        ASSERT_EQ(r.code, 0) << c.type << ": " << r.err;
        // The held A3 of the phrase's first second, at 48 kHz.
        EXPECT_GT(peakOf(readLeft(wav), 2400, 48000), 0.01f) << c.type << " with " << c.setting << " lost the first note";
    }
}
} // namespace
