// sample_info on small WAV and FLAC files of our own, on a shipped wavetable of the packed
// content, and on the paths and files it must refuse.

#include "engine/oscillators/WavetableAudioFile.h"
#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <cmath>

using V3Test::runTool;
using V3Test::TempFolder;
using Znt::Osc::WavetableAudioFile;

namespace
{
Znt::Osc::WavetableSampleData ramp(int channels, int frames, float peak)
{
    Znt::Osc::WavetableSampleData d;
    d.channels = channels;
    d.frames = frames;
    d.samples.resize(static_cast<std::size_t>(channels * frames));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            d.samples[static_cast<std::size_t>(c * frames + i)] = peak / static_cast<float>(c + 1) * static_cast<float>(i) / (frames - 1);
    return d;
}

void put(const TempFolder& tmp, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    V3Test::writeFile(tmp / name, std::string(bytes.begin(), bytes.end()));
}
} // namespace

TEST(SampleInfoTool, PrintsMetadataAndPeaks)
{
    TempFolder tmp;
    put(tmp, "pack/s/a.wav", WavetableAudioFile::writeWav(ramp(2, 1000, 0.5f), WavetableAudioFile::WavEncoding::float32));
    put(tmp, "pack/s/b.FLAC", WavetableAudioFile::writeFlac(ramp(1, 3000, 0.25f), 24));
    struct Case
    {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::string pack = tmp / "pack";
    const Case cases[] = {
        {{pack, "s/a.wav"},
         "path: s/a.wav\nchannels: 2\nframes: 1000\nroot note: 60\npack: (main)\nrecorded path: (none)\npeak 1: 0.500000\npeak 2: 0.250000\n"},
        {{pack, "<ABCD>:s/a.wav", "--background"},
         "path: <ABCD>:s/a.wav\nchannels: 2\nframes: 1000\nroot note: 60\npack: ABCD\nrecorded path: (none)\npeak 1: 0.500000\npeak 2: 0.250000\n"},
        {{pack, "s/b.FLAC"}, "path: s/b.FLAC\nchannels: 1\nframes: 3000\nroot note: 60\npack: (main)\nrecorded path: (none)\npeak 1: 0.250000\n"},
        {{"--background", pack, "s/b.FLAC"},
         "path: s/b.FLAC\nchannels: 1\nframes: 3000\nroot note: 60\npack: (main)\nrecorded path: (none)\npeak 1: 0.250000\n"},
    };
    for (const Case& c : cases)
    {
        const auto run = runTool(tmp, V3_TOOL_SAMPLE_INFO, c.args);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, c.expected);
    }
}

TEST(SampleInfoTool, ReadsAShippedWavetableOfThePackedContent)
{
    TempFolder tmp;
    const auto run = runTool(tmp, V3_TOOL_SAMPLE_INFO, {V3_DATA_ZNTZ, "wavetables/01-Saw To Square.znts"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("channels: 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("peak 1: "), std::string::npos) << run.out;
}

TEST(SampleInfoTool, RefusesWithOneLineAndNonZeroExit)
{
    TempFolder tmp;
    put(tmp, "pack/ok.wav", WavetableAudioFile::writeWav(ramp(1, 100, 0.5f), WavetableAudioFile::WavEncoding::pcm16));
    put(tmp, "x.wav", WavetableAudioFile::writeWav(ramp(1, 100, 0.5f), WavetableAudioFile::WavEncoding::pcm16));
    V3Test::writeFile(tmp / "pack/bad.wav", "RIFF\x10\0\0\0WAVEfmt garbage");
    const std::string pack = tmp / "pack";
    struct Case
    {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    const Case cases[] = {
        {{pack, "../x.wav"}, 1, "leaves its content pack"},
        {{pack, "/etc/x.wav"}, 1, "leaves its content pack"},
        {{pack, "<ABCD>:../x.wav"}, 1, "leaves its content pack"},
        {{pack, "missing.wav"}, 1, "cannot open missing.wav"},
        {{pack, "bad.wav"}, 1, "bad.wav"},
        {{pack, "ok.txt"}, 1, "not a sample file"},
        {{pack, ""}, 1, "empty sample path"},
        {{tmp / "nowhere", "ok.wav"}, 1, "cannot open"},
        {{pack}, 2, "expected"},
        {{pack, "ok.wav", "--loud"}, 2, "unknown option"},
    };
    for (const Case& c : cases)
    {
        const auto run = runTool(tmp, V3_TOOL_SAMPLE_INFO, c.args);
        EXPECT_EQ(run.code, c.code) << c.says << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(runTool(tmp, V3_TOOL_SAMPLE_INFO, {"--help"}).code, 0);
    if (const auto full = runToolOnAFullDisk(tmp, V3_TOOL_SAMPLE_INFO, {pack, "ok.wav"}))
        EXPECT_EQ(full->code, 1) << "a failed write is an error";
}
