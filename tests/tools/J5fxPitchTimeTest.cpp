// j5fx on the pitch and tempo-grid effects: a pattern record printed as bytes, the auto-tune's
// display keys as text and value, and an octave shift measured in the written file.

#include "tests/support/ToolRun.h"

#ifdef V3_J5FX_PATH
#include "engine/oscillators/WavetableAudioFile.h"

#include <gtest/gtest.h>

#include <string>

using V3Test::TempFolder;

TEST(J5fxPitchTime, TranceGatePrintsItsFirstPatternRecordAsBytes)
{
    TempFolder tmp;
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"TranceGate", "--tempo", "120", "--get", "50,13", "--seconds", "0.5"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("50: size 161 bytes 16,75,75,75,75,75,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("13: size 0 (none)"), std::string::npos) << "only an edited pattern answers key 13\n" << run.out;
}

TEST(J5fxPitchTime, AutoTunePrintsTheNoteAsTextAndTheTuneAsAValue)
{
    TempFolder tmp;
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"AutoTune", "--signal", "sweep", "--seconds", "1", "--get", "note,tune"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("note: size 1 text "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("tune: size 4 value "), std::string::npos) << run.out;
}

TEST(J5fxPitchTime, PitchShiftAnOctaveUpWritesTwiceTheFrequency)
{
    TempFolder tmp;
    const std::string out = tmp / "up.wav";
    const auto run = V3Test::runTool(tmp, V3_J5FX_PATH, {"PitchShift", "Shift=1", "--signal", "sine:440", "--seconds", "1", "-o", out});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::string bytes = V3Test::readFile(out);
    Znt::Osc::WavetableSampleData data;
    std::string error;
    ASSERT_TRUE(Znt::Osc::WavetableAudioFile::readWav(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), data, error))
        << error;
    const auto* left = data.channel(0);
    int crossings = 0;
    std::int64_t first = 0, last = 0;
    for (std::int64_t i = data.frames / 2 + 1; i < data.frames; ++i)
        if (left[i - 1] < 0.0f && left[i] >= 0.0f)
        {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    ASSERT_GT(crossings, 10);
    EXPECT_NEAR((crossings - 1) * 48000.0 / static_cast<double>(last - first), 880.0, 9.0);
}
#endif
