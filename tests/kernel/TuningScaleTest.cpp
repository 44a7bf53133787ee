#include "kernel/TuningScale.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

using namespace Tolvane;

namespace
{
std::filesystem::path tempFolder()
{
    const char* root = std::getenv("V3_TEST_TMP");
    auto folder = std::filesystem::path(root != nullptr ? root : "/tmp") / "TuningScaleTest";
    std::filesystem::create_directories(folder);
    return folder;
}

std::string writeFile(const std::string& name, const std::string& text)
{
    const auto path = (tempFolder() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

float cents(double c)
{
    return static_cast<float>(std::exp2(c / 1200.0));
}

void expectEqualTemperament(const TuningScale& scale)
{
    EXPECT_EQ(scale.getSteps(), 12);
    EXPECT_EQ(scale.getPeriod(), 2.0f);
    EXPECT_EQ(scale.noteToFrequency(69.0f), 440.0f);
    EXPECT_EQ(scale.getName(), "Equal Temperament");
}
} // namespace

TEST(TuningScale, EqualTemperamentNotes)
{
    TuningScale scale;
    EXPECT_EQ(scale.getDescription(), "A440");
    EXPECT_EQ(scale.getReferenceNote(), 69);
    struct Case { float note; float hz; };
    const Case cases[] = {{69.0f, 440.0f}, {57.0f, 220.0f}, {81.0f, 880.0f}, {45.0f, 110.0f}, {60.0f, 261.6256f}};
    for (const auto& c : cases)
        EXPECT_NEAR(scale.noteToFrequency(c.note), c.hz, c.hz * 1e-6f) << c.note;

    const float a = scale.getTableFrequency(69), b = scale.getTableFrequency(70);
    EXPECT_FLOAT_EQ(scale.noteToFrequency(69.5f), a + (b - a) * 0.5f);
    EXPECT_EQ(scale.noteToFrequency(127.0f), scale.getTableFrequency(127));
}

TEST(TuningScale, NotesOutsideTableFoldByWholePeriods)
{
    TuningScale scale;
    struct Case { float note; float expected; };
    const Case cases[] = {
        {-1.0f, scale.getTableFrequency(11) / 2.0f},
        {-12.0f, scale.getTableFrequency(0) / 2.0f},
        {-25.0f, scale.getTableFrequency(11) / 8.0f},
        {128.0f, scale.getTableFrequency(116) * 2.0f},
        {150.0f, scale.getTableFrequency(126) * 4.0f},
        {151.0f, scale.getTableFrequency(127) * 4.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(scale.noteToFrequency(c.note), c.expected) << c.note;

    V3Test::AllocationCounter counter;
    float sum = 0.0f;
    for (float n = -200.0f; n < 300.0f; n += 0.37f)
        sum += scale.noteToFrequency(n);
    EXPECT_GT(sum, 0.0f);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(TuningScale, TableStaysWithinAudibleClamp)
{
    TuningScale scale;
    for (float hz : {1.0e6f, 1.0e-9f, 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        scale.setReference(69, hz);
        for (int j = 0; j < 128; ++j)
        {
            ASSERT_GE(scale.getTableFrequency(j), TuningScale::minFrequency) << hz << " " << j;
            ASSERT_LE(scale.getTableFrequency(j), TuningScale::maxFrequency) << hz << " " << j;
        }
    }
    scale.setReferenceFrequency(1.0e7f);
    EXPECT_EQ(scale.getTableFrequency(0), TuningScale::maxFrequency);
}

TEST(TuningScale, FrequencyToNoteInvertsAndFolds)
{
    TuningScale scale;
    EXPECT_EQ(scale.frequencyToNote(440.0f), 69.0f);
    EXPECT_EQ(scale.frequencyToNote(scale.getTableFrequency(127)), 127.0f);
    for (float hz : {0.0f, 0.00009f, -3.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(scale.frequencyToNote(hz), TuningScale::noteOfSilence) << hz;
    EXPECT_NEAR(scale.frequencyToNote(scale.getTableFrequency(0) / 2.0f), -12.0f, 1e-4f);
    EXPECT_NEAR(scale.frequencyToNote(scale.getTableFrequency(127) * 2.0f), 139.0f, 1e-4f);
    for (float note = -40.0f; note < 170.0f; note += 1.25f)
        EXPECT_NEAR(scale.frequencyToNote(scale.noteToFrequency(note)), note, 2e-3f) << note;
}

TEST(TuningScale, IntervalsAndTransposition)
{
    TuningScale scale;
    struct Case { float interval; float ratio; };
    const Case cases[] = {{0.0f, 1.0f}, {12.0f, 2.0f}, {-12.0f, 0.5f}, {24.0f, 4.0f}, {7.0f, cents(700.0)}};
    for (const auto& c : cases)
        EXPECT_NEAR(scale.intervalToRatio(c.interval), c.ratio, c.ratio * 1e-5f) << c.interval;

    int note = 60;
    float centsOut = 0.0f;
    scale.transposeByRatio(note, centsOut, 2.0f);
    EXPECT_EQ(note, 72);
    EXPECT_NEAR(centsOut, 0.0f, 0.01f);

    note = 60;
    centsOut = 0.0f;
    scale.transposeByRatio(note, centsOut, 1.5f); // a just fifth: 7 semitones and a little
    EXPECT_EQ(note, 67);
    // Between table notes the frequency is linear, so the cents are too.
    const float hz = scale.getTableFrequency(60) * 1.5f;
    const float lo = scale.getTableFrequency(67), hi = scale.getTableFrequency(68);
    EXPECT_NEAR(centsOut, (hz - lo) / (hi - lo) * 100.0f, 1e-3f);
}

TEST(TuningScale, ReadsScaleTexts)
{
    struct Case
    {
        const char* what;
        const char* text;
        std::vector<float> ratios;
        const char* description;
    };
    const Case cases[] = {
        {"cents and ratio", "! fifths.scl\nA fifth and an octave\n2\n700.0\n2/1\n", {1.0f, cents(700.0), 2.0f}, "A fifth and an octave"},
        {"first word only", "d\n1\n3/2 words.with.dots\n", {1.0f, 1.5f}, "d"},
        {"integer pitch", "d\n1\n3\n", {1.0f, 3.0f}, "d"},
        {"blank lines before description", "\n\n! c\n\ndesc\n1\n2/1\n", {1.0f, 2.0f}, "desc"},
        {"comments anywhere", "d\n!\n2\n! between\n 150.5 ! note\n!x\n2/1", {1.0f, cents(150.5), 2.0f}, "d"},
        {"zero count read again", "d\n0\n0\n1\n2/1\n", {1.0f, 2.0f}, "d"},
        {"negative cents", "d\n2\n-50.0\n1200.\n", {1.0f, cents(-50.0), 2.0f}, "d"},
        {"windows line ends", "d\r\n 2\r\n100.0\r\n2/1\r\n", {1.0f, cents(100.0), 2.0f}, "d"},
    };
    for (const auto& c : cases)
    {
        TuningScale scale;
        ASSERT_TRUE(scale.loadFromText(c.text)) << c.what;
        EXPECT_EQ(scale.getDescription(), c.description) << c.what;
        ASSERT_EQ(scale.getRatios().size(), c.ratios.size()) << c.what;
        for (std::size_t i = 0; i < c.ratios.size(); ++i)
            EXPECT_FLOAT_EQ(scale.getRatios()[i], c.ratios[i]) << c.what << " " << i;
        EXPECT_EQ(scale.getSteps(), static_cast<int>(c.ratios.size()) - 1) << c.what;
        EXPECT_EQ(scale.getPeriod(), c.ratios.back()) << c.what;
    }
}

TEST(TuningScale, RefusesMalformedOrDegenerateScalesAndKeepsItsOwn)
{
    struct Case { const char* what; const char* text; };
    const Case cases[] = {
        {"more pitch lines than the count", "d\n2\n100.0\n200.0\n2/1\n"},
        {"fewer pitch lines than the count", "d\n3\n100.0\n2/1\n"},
        {"negative count", "d\n-1\n2/1\n"},
        {"count not a number", "d\ntwelve\n2/1\n"},
        {"no count", "only a description\n"},
        {"empty text", ""},
        {"zero numerator", "d\n2\n0/1\n2/1\n"},
        {"zero denominator", "d\n2\n3/0\n2/1\n"},
        {"negative ratio", "d\n2\n-3/2\n2/1\n"},
        {"unreadable pitch", "d\n1\nfifth\n"},
        {"empty line after the count", "d\n2\n100.0\n\n2/1\n"},
        {"blank line after the count", "d\n1\n   \n"},
        // Degenerate scales: no steps, no period to fold by, or ratios that are not positive.
        {"zero steps", "d\n0\n"},
        {"period of one", "d\n1\n1/1\n"},
        {"period of zero cents", "d\n2\n3/2\n0.0\n"},
        {"period below one", "d\n2\n3/2\n1/2\n"},
        {"zero integer ratio", "d\n2\n0\n2\n"},
        {"negative integer ratio", "d\n2\n-5\n2\n"},
        {"infinite cents", "d\n1\n1e300.0\n"},
    };
    for (const auto& c : cases)
    {
        TuningScale scale;
        EXPECT_FALSE(scale.loadFromText(c.text)) << c.what;
        expectEqualTemperament(scale);
        EXPECT_EQ(scale.getRatios().size(), 13u) << c.what;
    }
}

TEST(TuningScale, LenientModeSkipsBlankAndSurplusPitchLines)
{
    const char* text = "d\n2\n\n700.0\n  \n2/1\n3/1\n";
    TuningScale scale;
    EXPECT_FALSE(scale.loadFromText(text, true));
    ASSERT_TRUE(scale.loadFromText(text, false));
    EXPECT_EQ(scale.getSteps(), 2);
    EXPECT_EQ(scale.getPeriod(), 2.0f);
    EXPECT_FALSE(scale.loadFromText("d\n0\n", false)); // still no steps
    EXPECT_FALSE(scale.loadFromText("d\n1\n1/2\n", false));
}

TEST(TuningScale, LoadsScaleFileNamedAfterIt)
{
    const auto path = writeFile("fifths.scl", "! fifths.scl\nFifths\n2\n700.0\n2/1\n");
    TuningScale scale;
    ASSERT_TRUE(scale.loadScaleFile(path));
    EXPECT_EQ(scale.getName(), "fifths.scl");
    EXPECT_EQ(scale.getDescription(), "Fifths");
    EXPECT_EQ(scale.getSteps(), 2);
    EXPECT_EQ(scale.noteToFrequency(71.0f), 880.0f); // two steps up from the reference: one period

    EXPECT_FALSE(scale.loadScaleFile((tempFolder() / "missing.scl").string()));
    EXPECT_FALSE(scale.loadScaleFile(writeFile("bad.scl", "d\n3\n2/1\n")));
    // A FIFO named like a scale once held the load until a writer came: refused at once.
    const auto fifo = (tempFolder() / "pipe.scl").string();
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(scale.loadScaleFile(fifo));
    std::filesystem::remove(fifo);
    EXPECT_EQ(scale.getName(), "fifths.scl");
    EXPECT_EQ(scale.getSteps(), 2);
}

TEST(TuningScale, LoadWithoutRecomputeWaitsForReference)
{
    TuningScale scale;
    const auto path = writeFile("third.scl", "d\n1\n5/4\n");
    ASSERT_TRUE(scale.loadScaleFile(path, false));
    EXPECT_EQ(scale.getSteps(), 12); // derived fields untouched until the reference is set
    EXPECT_EQ(scale.noteToFrequency(81.0f), 880.0f);
    scale.setReference(60, 100.0f);
    EXPECT_EQ(scale.getSteps(), 1);
    EXPECT_FLOAT_EQ(scale.noteToFrequency(61.0f), 125.0f);
    EXPECT_FLOAT_EQ(scale.noteToFrequency(59.0f), 80.0f);
}

TEST(TuningScale, StateRoundTripsThroughText)
{
    TuningScale source;
    ASSERT_TRUE(source.loadScaleFile(writeFile("trip.scl", "Trip\n3\n200.0\n7/4\n2/1\n")));
    source.setReference(60, 261.5f);
    for (bool compressed : {false, true})
    {
        TuningScale copy;
        ASSERT_TRUE(copy.setState(source.getState(compressed))) << compressed;
        EXPECT_EQ(copy.getName(), "trip.scl");
        EXPECT_EQ(copy.getDescription(), "Trip");
        EXPECT_EQ(copy.getReferenceNote(), 60);
        EXPECT_EQ(copy.getReferenceFrequency(), 261.5f);
        EXPECT_EQ(copy.getRatios(), source.getRatios());
        for (int j = 0; j < 128; ++j)
            ASSERT_EQ(copy.getTableFrequency(j), source.getTableFrequency(j)) << j;
    }
}

TEST(TuningScale, StateRefusesBadTuningsAndChangesNothing)
{
    struct Case { const char* what; const char* json; };
    const Case cases[] = {
        {"two ratios", R"({"name":"n","baseNote":60,"tunings":[1.0,2.0]})"},
        {"not a number", R"({"name":"n","baseNote":60,"tunings":[1.0,"x",2.0]})"},
        {"not an array", R"({"name":"n","baseNote":60,"tunings":"1 2 3"})"},
        {"zero ratio", R"({"name":"n","baseNote":60,"tunings":[1.0,0,2.0]})"},
        {"negative ratio", R"({"name":"n","baseNote":60,"tunings":[1.0,-1.5,2.0]})"},
        {"period of one", R"({"name":"n","baseNote":60,"tunings":[1.0,1.5,1.0]})"},
        {"period below one", R"({"name":"n","baseNote":60,"tunings":[1.0,1.5,0.5]})"},
        {"ratio beyond float", R"({"name":"n","baseNote":60,"tunings":[1.0,1e300,2.0]})"},
        {"not an object", R"([1,2,3])"},
    };
    for (const auto& c : cases)
    {
        TuningScale scale;
        EXPECT_FALSE(scale.setState(std::string(c.json))) << c.what;
        expectEqualTemperament(scale);
        EXPECT_EQ(scale.getReferenceNote(), 69) << c.what;
    }
}

TEST(TuningScale, StateKeysOfAnotherKindKeepTheirValues)
{
    TuningScale scale;
    ASSERT_TRUE(scale.setState(std::string(R"({"name":5,"description":"D","baseNote":"60","baseFrequency":true})")));
    EXPECT_EQ(scale.getName(), "Equal Temperament");
    EXPECT_EQ(scale.getDescription(), "D");
    EXPECT_EQ(scale.getReferenceNote(), 69);
    EXPECT_EQ(scale.getReferenceFrequency(), 440.0f);

    ASSERT_TRUE(scale.setState(std::string(R"({"baseNote":57,"baseFrequency":220,"tunings":[1,1.5,2]})")));
    EXPECT_EQ(scale.getSteps(), 2);
    EXPECT_EQ(scale.noteToFrequency(57.0f), 220.0f);
    EXPECT_EQ(scale.noteToFrequency(58.0f), 330.0f);
}

// Scales with more steps than the table has notes, and notes or frequencies far outside the
// table, must fold in bounded time: no recursion that never ends.
TEST(TuningScale, WideScalesAndExtremeValuesTerminate)
{
    std::string text = "200 steps\n200\n";
    for (int i = 1; i <= 200; ++i)
        text += std::to_string(i * 6) + ".0\n";
    TuningScale wide;
    ASSERT_TRUE(wide.loadFromText(text));
    EXPECT_EQ(wide.getSteps(), 200);

    TuningScale tiny;
    ASSERT_TRUE(tiny.loadFromText("d\n1\n1.0\n")); // one cent per period
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const TuningScale* scale : std::vector<const TuningScale*>{&wide, &tiny, &TuningScale::getDefault()})
    {
        for (float note : {-1.0f, -150.0f, 130.0f, 400.0f, 1e30f, -1e30f, inf, -inf, nan})
        {
            const float hz = scale->noteToFrequency(note);
            EXPECT_FALSE(std::isnan(hz)) << note;
            EXPECT_GE(hz, 0.0f) << note;
        }
        for (float hz : {0.001f, 1e-3f, 30000.0f, 1e30f, inf, nan})
            EXPECT_FALSE(std::isnan(scale->frequencyToNote(hz))) << hz;
        int note = 60;
        float c = 0.0f;
        scale->transposeByRatio(note, c, 1e30f);
        scale->transposeByRatio(note, c, nan);
    }
    EXPECT_NEAR(wide.noteToFrequency(-1.0f), wide.getTableFrequency(69) * cents(-70 * 6.0), 0.01f);
}

TEST(TuningScale, ShippedExampleScaleLoads)
{
    const char* source = std::getenv("V3_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    TuningScale scale;
    ASSERT_TRUE(scale.loadScaleFile(std::string(source) + "/content/tunings/example.scl"));
    EXPECT_EQ(scale.getName(), "example.scl");
    EXPECT_EQ(scale.getSteps(), 12);
    EXPECT_EQ(scale.getPeriod(), 2.0f);
    EXPECT_EQ(scale.noteToFrequency(76.0f), 660.0f); // a just fifth above the reference
    EXPECT_EQ(scale.noteToFrequency(73.0f), 550.0f); // a just major third
}

TEST(TuningScale, StatesWithOutOfRangeNumbersStillSave)
{
    TuningScale scale;
    ASSERT_TRUE(scale.setState(std::string(R"({"baseNote":69,"baseFrequency":1e200,"tunings":[1.0,1.5,2.0]})")));
    const std::string text = scale.getState(false); // must not throw
    EXPECT_NE(text.find("\"baseFrequency\":440.0"), std::string::npos) << text;
}
