#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <fstream>

#ifdef V3_J5LOAD_PATH

namespace
{
std::string seed(const char* name)
{
    return V3Test::sourceDir() + "/tests/fuzz/corpus/sample_file/" + name;
}
} // namespace

TEST(J5Load, PrintsWhatTheFileHolds)
{
    V3Test::TempFolder tmp;
    const auto wav = V3Test::runTool(tmp, V3_J5LOAD_PATH, {seed("wav16_loop.wav")});
    EXPECT_EQ(wav.code, 0) << wav.err;
    EXPECT_NE(wav.out.find("16 bit, 1 channel, 44100 Hz, 0.0 sec (40 frames), 120.0 bpm\n"), std::string::npos) << wav.out;
    EXPECT_NE(wav.out.find("loop: 5..34 (30 frames"), std::string::npos) << wav.out;
    EXPECT_NE(wav.out.find("tempo: 120.00 bpm"), std::string::npos) << wav.out;

    for (const char* name : {"wave64.w64", "aiff16.aif", "aifc_fl32.aifc", "caf16.caf"})
    {
        const auto r = V3Test::runTool(tmp, V3_J5LOAD_PATH, {seed(name)});
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        EXPECT_NE(r.out.find(" frames)"), std::string::npos) << name;
    }
    const auto aiff = V3Test::runTool(tmp, V3_J5LOAD_PATH, {seed("aiff16.aif")});
    EXPECT_NE(aiff.out.find("loop: 5..34"), std::string::npos) << "the AIFF sustain markers: " << aiff.out;

    const auto stored = V3Test::runTool(tmp, V3_J5LOAD_PATH, {"--pitch", seed("wav16_loop.wav")});
    EXPECT_EQ(stored.code, 0);
    EXPECT_NE(stored.out.find("pitch track (stored):\nframe,period,confidence\n0,20.000,0.900\n"), std::string::npos) << stored.out;
    const auto analysed = V3Test::runTool(tmp, V3_J5LOAD_PATH, {"--pitch", seed("caf16.caf")});
    EXPECT_EQ(analysed.code, 0);
    EXPECT_NE(analysed.out.find("pitch track (analysed)"), std::string::npos) << analysed.out;
}

TEST(J5Load, PrintsMapZonesAndTuningTables)
{
    V3Test::TempFolder tmp;
    const std::string wav = V3Test::readFile(seed("wav16_loop.wav"));
    V3Test::writeFile(tmp / "a.wav", wav);
    V3Test::writeFile(tmp / "map.sfz", "<region> sample=a.wav lokey=c4 hikey=g4 volume=-6\n");
    const auto map = V3Test::runTool(tmp, V3_J5LOAD_PATH, {tmp / "map.sfz"});
    EXPECT_EQ(map.code, 0) << map.err;
    EXPECT_NE(map.out.find("zones: 1\nkeys 60-67, velocities 0-127, root 60, tune +0.000, gain 0.501, sample "), std::string::npos) << map.out;

    const auto tun = V3Test::runTool(tmp, V3_J5LOAD_PATH, {V3Test::sourceDir() + "/tests/fuzz/corpus/tuning/fifths.scl"});
    EXPECT_EQ(tun.code, 0) << tun.err;
    EXPECT_NE(tun.out.find("count: 3\nname: Just fifths\n"), std::string::npos) << tun.out;
    EXPECT_NE(tun.out.find("\n1,6.01955\n2,5.01955\n3,9.00000\n"), std::string::npos) << tun.out;

    V3Test::writeFile(tmp / "empty.sfz", "<region> sample=missing.wav\n");
    const auto refused = V3Test::runTool(tmp, V3_J5LOAD_PATH, {tmp / "empty.sfz"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("no zones"), std::string::npos) << refused.err;
}

TEST(J5Load, RefusalsAndBadArguments)
{
    V3Test::TempFolder tmp;
    std::string bytes = V3Test::readFile(seed("wav16_loop.wav"));
    bytes[20] = 1, bytes[21] = 0, bytes[34] = 32, bytes[35] = 0; // 32-bit integer PCM
    V3Test::writeFile(tmp / "int32.wav", bytes);
    const auto refused = V3Test::runTool(tmp, V3_J5LOAD_PATH, {tmp / "int32.wav"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("Unsupported bit depth (32)"), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty());

    V3Test::writeFile(tmp / "text.wav", "not audio at all");
    const auto text = V3Test::runTool(tmp, V3_J5LOAD_PATH, {tmp / "text.wav"});
    EXPECT_EQ(text.code, 1);
    EXPECT_NE(text.err.find("not an audio file"), std::string::npos) << text.err;

    EXPECT_EQ(V3Test::runTool(tmp, V3_J5LOAD_PATH, {tmp / "missing.wav"}).code, 1);
    EXPECT_EQ(V3Test::runTool(tmp, V3_J5LOAD_PATH, {}).code, 2);
    EXPECT_EQ(V3Test::runTool(tmp, V3_J5LOAD_PATH, {"--bogus", "x"}).code, 2);
    const auto help = V3Test::runTool(tmp, V3_J5LOAD_PATH, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: j5load"), std::string::npos);
    if (const auto full = V3Test::runToolOnAFullDisk(tmp, V3_J5LOAD_PATH, {seed("caf16.caf")}))
        EXPECT_EQ(full->code, 1) << "a failed write to standard output";
}

#endif
