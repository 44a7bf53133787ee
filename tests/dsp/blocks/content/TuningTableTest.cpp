#include "dsp/blocks/content/TuningTable.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

using namespace Olvex::J5M;

namespace
{
TuningTable tun(const std::string& text)
{
    std::int32_t size = 0;
    auto bytes = convertTun(text.c_str(), size);
    EXPECT_EQ(size, 648);
    TuningTable t;
    std::memcpy(&t, bytes.get(), sizeof t);
    return t;
}

TuningTable scl(const std::string& text)
{
    std::int32_t size = 0;
    auto bytes = convertScl(text.c_str(), size);
    EXPECT_EQ(size, 648);
    TuningTable t;
    std::memcpy(&t, bytes.get(), sizeof t);
    return t;
}

std::string notes(int last, double centsApart)
{
    std::string text;
    for (int n = 0; n <= last; ++n)
        text += "note " + std::to_string(n) + "=" + std::to_string(n * centsApart) + "\n";
    return text;
}

const float semitonesAbove440 = 12.0f * std::log(440.0f / 8.175799f) / 0.6931472f;
} // namespace

TEST(TuningTable, TunEqualTemperamentIsAllZeroWithCount127)
{
    const TuningTable t = tun("basefreq=8.175799\n" + notes(127, 100.0));
    EXPECT_EQ(t.count, 127);
    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR(t.offsets[n], 0.0f, 1e-4f) << n;
}

TEST(TuningTable, TunBaseFrequencyShiftsTheNotesAfterIt)
{
    EXPECT_NEAR(semitonesAbove440, 69.0f, 0.01f);
    const TuningTable all = tun("basefreq=440\n" + notes(127, 100.0));
    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR(all.offsets[n], semitonesAbove440, 1e-3f) << n;

    std::string text = "note 0=0\nbasefreq=440\n";
    for (int n = 1; n < 128; ++n)
        text += "note " + std::to_string(n) + "=" + std::to_string(n * 100) + "\n";
    const TuningTable after = tun(text);
    EXPECT_FLOAT_EQ(after.offsets[0], 0.0f) << "a base line applies to the lines after it";
    EXPECT_NEAR(after.offsets[1], semitonesAbove440, 1e-3f);
}

// The repeat starts at the highest note itself (entry h = entry 0), as an octave note should.
TEST(TuningTable, TunEndingOnItsOctaveRepeatsUpward)
{
    std::string text = "note 12=1200\n";
    for (int n = 0; n < 12; ++n)
        text += "note " + std::to_string(n) + "=" + std::to_string(n * 100 + (n == 4 ? -14 : 0)) + "\n";
    const TuningTable t = tun(text);
    EXPECT_EQ(t.count, 12);
    for (int n = 12; n < 128; ++n)
        EXPECT_FLOAT_EQ(t.offsets[n], t.offsets[n % 12]) << n;
    EXPECT_NEAR(t.offsets[4 + 12 * 9], -0.14f, 1e-5f);
}

TEST(TuningTable, TunLinesOutsideTheirRangesAreSkipped)
{
    const TuningTable t = tun("note -1=0\nnote 128=12800\nnote 5=20000\nnote 3=abc\nnote 2 = 250\nbasefreq=-5\nbasefreq=nan\nnote 127=12700\n");
    EXPECT_EQ(t.count, 127);
    EXPECT_NEAR(t.offsets[2], 0.5f, 1e-5f) << "blanks around '=' are read as scanf reads them";
    EXPECT_FLOAT_EQ(t.offsets[5], 0.0f) << "an offset of 100 semitones or more is refused";
}

TEST(TuningTable, TunNameRules)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"first long comment", ";Name one\n;Name two\n", "Name one"},
        {"replaced once after a short comment", ";Name one\n;\n;Name two\n;\n;Name three\n", "Name two"},
        {"short comments alone give none", ";\n;ab\n", ""},
        {"cut to 126 characters", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        if (!c.text)
        {
            const TuningTable t = tun(";" + std::string(300, 'x') + "\n");
            EXPECT_EQ(std::strlen(t.name), 126u) << c.what;
            continue;
        }
        EXPECT_STREQ(tun(c.text).name, c.name) << c.what;
    }
}

TEST(TuningTable, SclDegreesInCentsAndRatios)
{
    const TuningTable t = scl("! comment\nSeven degrees\n 7\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n701.955\n");
    EXPECT_EQ(t.count, 7);
    EXPECT_STREQ(t.name, "Seven degrees");
    EXPECT_NEAR(t.offsets[7], 0.01955f, 1e-5f);
    EXPECT_NEAR(t.offsets[1], 0.0f, 1e-5f);

    const TuningTable r = scl("r\n3\n!x\n100.\n3/2\n2/1\n");
    EXPECT_NEAR(r.offsets[2], 12.0f * std::log2(1.5f) - 2.0f, 1e-4f);
    EXPECT_NEAR(r.offsets[3], 12.0f - 3.0f, 1e-4f);
}

// The kernel's TuningScale reads a bare integer as a ratio (the Scala rule); this table reads it
// as cents. They are different readers on purpose: see TuningScale.ReadsScaleTexts.
TEST(TuningTable, SclBareIntegerIsCents)
{
    const TuningTable t = scl("d\n2\n3\n1200\n");
    EXPECT_NEAR(t.offsets[1], 0.03f - 1.0f, 1e-6f);
    EXPECT_NEAR(t.offsets[2], 12.0f - 2.0f, 1e-5f);
}

TEST(TuningTable, SclBoundsAndNames)
{
    EXPECT_EQ(std::strlen(scl(std::string(200, 'n') + "\n1\n100\n").name), 127u);

    std::string many = "many\n500\n";
    for (int i = 0; i < 500; ++i)
        many += "100.0\n";
    const TuningTable capped = scl(many);
    EXPECT_EQ(capped.count, 127) << "the table holds degrees 1..127";
    EXPECT_NEAR(capped.offsets[127], 1.0f - 127.0f, 1e-4f);

    const TuningTable negative = scl("neg\n-3\n100.0\n200.0\n");
    EXPECT_EQ(negative.count, 0);
    for (float v : negative.offsets)
        EXPECT_EQ(v, 0.0f);

    const TuningTable stops = scl("s\n1\n150.0\n250.0\n");
    EXPECT_NEAR(stops.offsets[1], 0.5f, 1e-5f);
    EXPECT_EQ(stops.offsets[2], 0.0f) << "the rest after the last degree is ignored";

    const TuningTable unreadable = scl("u\n2\nwords\n0/0\n");
    EXPECT_EQ(unreadable.offsets[1], 0.0f);
    EXPECT_EQ(unreadable.offsets[2], 0.0f) << "a ratio without pitch leaves its entry 0";
    EXPECT_EQ(scl("").count, 0);
}

TEST(TuningTable, NumbersIgnoreTheLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    const TuningTable t = scl("d\n1\n150.5\n");
    const TuningTable u = tun("note 1=150.5\nnote 127=12700\n");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NEAR(t.offsets[1], 0.505f, 1e-5f);
    EXPECT_NEAR(u.offsets[1], 0.505f, 1e-5f);
}
