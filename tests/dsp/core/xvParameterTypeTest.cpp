#include "dsp/core/J5ByteBuffer.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Olvex::J5M;

namespace
{
std::string display(const xvParameterType& type, float n)
{
    char text[parameterTextCapacity];
    type.getDisplayText(text, sizeof text, n);
    return text;
}

std::string value(const xvParameterType& type, float n)
{
    char text[parameterTextCapacity];
    type.getValueText(text, sizeof text, n);
    return text;
}

// Instances like the ones effects declare.
const xvParameterTypeExp exp20k("Hz", nullptr, 20.0f, 20000.0f);
const xvParameterTypedB level("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypeFloat bipolar("%.2f", "%", -100.0f, 100.0f);
const xvParameterTypeFloat signedUnipolar("%+.0f", "%", 0.0f, 100.0f);
const xvParameterTypeSquared squaredMs("%.1f", "ms", 0.0f, 250.0f);
const xvParameterTypeBiSquared biSquared("%.1f", "semi", -12.0f, 12.0f);
const xvParameterTypePot pot(2, 5.0f, 12.0f, "samples", "%.0f");
const xvParameterTypeSec seconds(0.1f, 20.0f);
const xvParameterTypePan pan("LCR", nullptr, 0.0f, 200.0f);
const xvParameterTypeQ quality;
const xvParameterTypePercent percent("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeInt semitones("%+d", "semi", -12, 12, 12);
const xvParameterTypeOnOff onOff;
const xvParameterTypeOff123 offOrNumber("Off", 0, 8);
const xvParameterTypeNote note;
const xvParameterTypeString waves("Sine|Triangle|Square|Ramp Up|Ramp Down");
const xvParameterInterpolated<xvParameterTypeExp> lowTable("Hz", nullptr, 20.0f, 1000.0f);
} // namespace

TEST(xvParameterType, TextsOfContinuousAndSteppedTypes)
{
    const struct
    {
        const xvParameterType& type;
        float n;
        const char* text; // display text: value, blank, unit
        const char* what;
    } cases[] = {
        {exp20k, 0.0f, "20.0 Hz", "bottom of an Exp range without a format"},
        {exp20k, 1.0f / 3.0f, "200 Hz", "three digits without decimals"},
        {exp20k, 1.0f, "20.0 kHz", "thousands get the k prefix"},
        {level, 1.0f, "0.0 dB", "the sign fix removes the plus of +0.0"},
        {level, 0.0f, "-Inf dB", "below the floor the floor text shows"},
        {bipolar, 0.49999f, "0.00 %", "minus zero loses its sign when min < 0"},
        {bipolar, 0.49975f, "-0.05 %", "a small negative value keeps its sign"},
        {signedUnipolar, 0.0f, "+0 %", "no sign fix when min >= 0"},
        {squaredMs, 0.5f, "62.5 ms", "square law"},
        {biSquared, 0.25f, "-3.0 semi", "bipolar square law below the centre"},
        {pot, 0.0f, "32 samples", "2^5"},
        {pot, 0.5f, "256 samples", "exponent 8.5 truncated to 8"},
        {pot, 1.0f, "4096 samples", "2^12"},
        {seconds, std::log(5.0f) / std::log(200.0f), "500 ms", "below 1 s in milliseconds"},
        {seconds, std::log(25.0f) / std::log(200.0f), "2.50 s", "seconds with two decimals"},
        {pan, 0.0f, "L 100 ", "hard left; a unitless value ends in a blank"},
        {pan, 0.5f, "<C> ", "centre in angle brackets"},
        {pan, 0.75f, "R 50 ", "half right"},
        {quality, 0.0f, "0.50 ", "Q text at the bottom"},
        {quality, 1.0f, "10.00 ", "Q text at the top"},
        {percent, 0.5f, "50 %", "percent"},
        {semitones, 0.5f, "0 semi", "%+d of zero loses its plus"},
        {semitones, 1.0f, "+12 semi", "%+d keeps the plus elsewhere"},
        {onOff, 0.5f, "Off ", "0.5 is off"},
        {onOff, 0.51f, "On ", "above 0.5 is on"},
        {offOrNumber, 0.0f, "Off ", "the word at the lowest index"},
        {offOrNumber, 3.0f / 8.0f, "3 ", "numbers above it"},
        {note, 0.5f, "E3 ", "index 64 with middle C in octave 3"},
        {note, 60.0f / 127.0f, "C3 ", "note 60"},
        {note, 0.0f, "C-2 ", "note 0"},
        {note, 1.0f, "G8 ", "note 127"},
        {waves, 0.75f, "Ramp Up ", "list item at index 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(display(c.type, c.n), c.text) << c.what;
}

TEST(xvParameterType, ParsersKeepOrClampAsEachTypeSays)
{
    const float current = 0.3f;
    const struct
    {
        const xvParameterType& type;
        const char* text;
        float expected;
        const char* what;
    } cases[] = {
        {exp20k, "1k", std::log(50.0f) / std::log(1000.0f), "k prefix"},
        {exp20k, "5", std::log(250.0f) / std::log(1000.0f), "below the range a bare number means kHz"},
        {exp20k, "2k5", std::log(125.0f) / std::log(1000.0f), "a prefix also acts as the decimal mark"},
        {exp20k, "50000", std::log(2.5f) / std::log(1000.0f), "above the range a bare number means Hz of kHz"},
        {exp20k, "1,5 kHz", std::log(75.0f) / std::log(1000.0f), "a comma is a decimal mark too"},
        {exp20k, "0", current, "zero keeps the current value"},
        {exp20k, "", current, "an empty text keeps the current value"},
        {level, "-120", 0.0f, "below the floor gives 0"},
        {level, "-6", std::pow(10.0f, -0.15f), "dB to normalised"},
        {level, "+6", 1.0f, "limited to the top"},
        {squaredMs, "250", 1.0f, "square law parse"},
        {biSquared, "-3", 0.25f, "bipolar square law parse"},
        {pot, "256", 3.0f / 7.0f, "exponent of the base"},
        {pot, "-4", 0.0f, "no power of the base reads as the smallest"},
        {seconds, "250ms", std::log(2.5f) / std::log(200.0f), "an m anywhere means milliseconds"},
        {seconds, "-1", 0.0f, "0 or less gives 0"},
        {pan, "L 50", 0.25f, "left side"},
        {pan, "r50", 0.75f, "right side, no blank needed"},
        {pan, "- 100", 0.0f, "minus means left"},
        {pan, "30", 0.5f, "a leading digit is taken as the side letter"},
        {quality, "0.2", 0.0f, "below the range"},
        {quality, "10", 1.0f, "top of the range"},
        {quality, "1", 1.0f / 1.9f, "1 / (2 - 1.9 n) inverted"},
        {percent, "abc", current, "no number keeps the current value"},
        {semitones, "+7", 19.0f / 24.0f, "%d parse"},
        {semitones, "40", 1.0f, "limited to the range"},
        {onOff, "On", 1.0f, "On"},
        {onOff, "yes on", 1.0f, "an n anywhere"},
        {onOff, "1", 1.0f, "digit"},
        {onOff, "Off", 0.0f, "Off"},
        {onOff, "0", 0.0f, "zero"},
        {offOrNumber, "Off", 0.0f, "the word reads as 0"},
        {offOrNumber, "5", 5.0f / 8.0f, "a number"},
        {note, "C3", 60.0f / 127.0f, "name with octave"},
        {note, "60", 60.0f / 127.0f, "note number"},
        {note, "c 3", 60.0f / 127.0f, "lower case with a blank"},
        {note, "Db2", 49.0f / 127.0f, "flat"},
        {note, "F#4", 78.0f / 127.0f, "sharp"},
        {note, "C", current, "no number keeps the current value"},
        {note, "-", 1.0f, "the '-' entry lies at the top of a range starting at 0"},
        {waves, "ramp d", 1.0f, "longest prefix picks Ramp Down"},
        {waves, "ramp", 0.75f, "equal scores: the earlier item"},
        {waves, "TRI", 0.25f, "case-insensitive"},
        {waves, "S", 0.0f, "Sine before Square"},
        {waves, "square wave", 0.5f, "extra text after a whole item"},
        {waves, "x", current, "no match keeps the current value"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.type.textToNormalised(c.text, current), c.expected, 2e-6f) << c.what << " (\"" << c.text << "\")";
    for (const auto* type : {static_cast<const xvParameterType*>(&exp20k), static_cast<const xvParameterType*>(&level),
                             static_cast<const xvParameterType*>(&note), static_cast<const xvParameterType*>(&waves),
                             static_cast<const xvParameterType*>(&onOff), static_cast<const xvParameterType*>(&pan)})
        EXPECT_TRUE(std::isfinite(type->textToNormalised(nullptr, current))) << "a null text is no number";
}

TEST(xvParameterType, PlainValuesAndIndexMapping)
{
    EXPECT_FLOAT_EQ(squaredMs.normalisedToValue(0.5f), 62.5f);
    EXPECT_FLOAT_EQ(biSquared.normalisedToValue(0.25f), -3.0f);
    EXPECT_FLOAT_EQ(pot.normalisedToValue(0.5f), 256.0f);
    EXPECT_FLOAT_EQ(quality.normalisedToValue(0.5f), 5.25f) << "Q stays linear";
    EXPECT_FLOAT_EQ(level.normalisedToValue(0.0f), -200.0f);
    EXPECT_NEAR(seconds.normalisedToValue(1.0f), 20.0f, 1e-4f);

    // Seconds without a minimum: linear to max/1000 at 0.02, continuous into the exponential part.
    const xvParameterTypeSec fromZero(0.0f, 10.0f);
    EXPECT_FLOAT_EQ(fromZero.normalisedToValue(0.0f), 0.0f);
    EXPECT_NEAR(fromZero.normalisedToValue(0.0199999f), 0.01f, 1e-6f);
    EXPECT_NEAR(fromZero.normalisedToValue(0.02f), 0.01f, 1e-5f);
    EXPECT_NEAR(fromZero.normalisedToValue(1.0f), 10.0f, 1e-3f);
    EXPECT_NEAR(fromZero.textToNormalised("5ms", 0.5f), 0.01f, 1e-6f) << "linear part inverted";

    EXPECT_EQ(note.normalisedToIndex(0.5f), 64) << "(int)(127 x 0.5 + 0.5)";
    EXPECT_FLOAT_EQ(semitones.indexToNormalised(-20), 0.0f);
    EXPECT_FLOAT_EQ(semitones.indexToNormalised(20), 1.0f);
    EXPECT_FLOAT_EQ(semitones.normalisedToValue(1.0f), 12.0f) << "the base plain value is the index";

    // Kinds by which hosts recognise a type.
    EXPECT_EQ(exp20k.getKind(), 8);
    EXPECT_EQ(level.getKind(), 6);
    EXPECT_EQ(pan.getKind(), 13);
    EXPECT_EQ(quality.getKind(), 1) << "a special type without a kind of its own";
    EXPECT_EQ(onOff.getKind(), 14) << "hosts show kind 14 as a toggle";
    EXPECT_EQ(waves.getKind(), 17);
    EXPECT_EQ(lowTable.getKind(), 8) << "the interpolated template keeps its base's kind";
    EXPECT_FLOAT_EQ(exp20k.getNormalisedMin() * exp20k.getNormalisedMax(), 0.0f) << "every type is unipolar";
}

TEST(xvParameterType, NudgeStaysInRange)
{
    EXPECT_FLOAT_EQ(percent.nudge(+1, 2, 0.99f), 1.0f);
    EXPECT_FLOAT_EQ(percent.nudge(-1, 0, 0.002f), 0.0f);
    EXPECT_FLOAT_EQ(percent.nudge(+1, 0, 0.5f), 0.505f);
    EXPECT_FLOAT_EQ(semitones.nudge(+1, 2, 0.5f), 1.0f) << "big step of 12 from 0 to +12";
    EXPECT_FLOAT_EQ(semitones.nudge(+1, 0, 0.5f), 13.0f / 24.0f) << "one index";
    EXPECT_FLOAT_EQ(semitones.nudge(-1000000, 2, 0.5f), 0.0f) << "a huge nudge is limited";
}

TEST(xvParameterType, InterpolatedTableFollowsTheExactMapping)
{
    EXPECT_EQ(lowTable.normalisedToValue(1.0f), lowTable.tableEntry(100)) << "n = 1 reads entry 100 through the guard";
    EXPECT_NEAR(lowTable.normalisedToValue(1.0f), 1000.0f, 0.01f);
    for (float n = 0.0f; n <= 1.0f; n += 0.0137f)
        EXPECT_NEAR(lowTable.normalisedToValue(n) / lowTable.exactValue(n), 1.0f, 3e-4f) << "n = " << n;
    EXPECT_EQ(lowTable.normalisedToValue(1.5f), lowTable.tableEntry(100)) << "above 1 is limited";
    EXPECT_EQ(lowTable.normalisedToValue(-0.5f), lowTable.tableEntry(0)) << "below 0 is limited";
    EXPECT_EQ(lowTable.normalisedToValue(std::nanf("")), lowTable.tableEntry(0)) << "NaN reads the bottom";
    char text[parameterTextCapacity];
    lowTable.getDisplayText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "20.0 Hz") << "text is the base type's";
}

TEST(xvParameterType, ListItemsAndTheirCount)
{
    int count = -1;
    const char* const* items = waves.getItems(&count);
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(items[4], "Ramp Down");
    EXPECT_EQ(waves.getNumSteps(), 4);

    const xvParameterTypeString extraSteps("A|B", 4);
    EXPECT_EQ(extraSteps.getNumSteps(), 4);
    EXPECT_EQ(value(extraSteps, 0.25f), "B");
    EXPECT_EQ(value(extraSteps, 0.75f), "") << "an index without a name shows an empty text";

    xvParameterTypeString replaced("One");
    replaced.setItems(nullptr, 3);
    EXPECT_EQ(replaced.getItems(&count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(value(replaced, 0.0f), "");
    EXPECT_EQ(replaced.textToNormalised("One", 0.4f), 0.4f);
    EXPECT_EQ(percent.getItems(&count), nullptr);
    EXPECT_EQ(count, 0);
}

// Text getters take a capacity: a list item longer than a host's 72-byte buffer is cut and
// terminated instead of running past the buffer.
TEST(xvParameterType, TextsAreCutToTheCallersCapacity)
{
    const std::string longItem(100, 'x');
    const xvParameterTypeString longList(("short|" + longItem).c_str());
    char buffer[parameterTextCapacity + 8];
    std::memset(buffer, '#', sizeof buffer);
    longList.getDisplayText(buffer, parameterTextCapacity, 1.0f);
    EXPECT_EQ(std::strlen(buffer), parameterTextCapacity - 1);
    for (std::size_t i = parameterTextCapacity; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], '#') << "byte " << i << " past the capacity was written";

    char tiny[4];
    exp20k.getDisplayText(tiny, sizeof tiny, 1.0f);
    EXPECT_STREQ(tiny, "20.");
    char none[1] = {'#'};
    exp20k.getDisplayText(none, 0, 1.0f);
    EXPECT_EQ(none[0], '#') << "capacity 0 writes nothing";
}

// The prefix search of the Exp texts is bounded: plain values of 0 or infinity (reachable with
// normalised values far outside 0..1) give a text instead of looping for ever.
TEST(xvParameterType, ExpTextsOfExtremeValuesTerminate)
{
    EXPECT_EQ(display(exp20k, -100.0f), "0.00 pHz");
    EXPECT_EQ(value(exp20k, 1000.0f), "inf");
    EXPECT_EQ(value(seconds, 1000.0f), "inf");
}

TEST(xvParameterType, VariableExpCurvesAndParse)
{
    xvParameterTypeVariableExp curve("ms", nullptr, 0.0f, 1000.0f, 4.0f);
    EXPECT_FLOAT_EQ(curve.normalisedToValue(0.0f), 0.0f);
    EXPECT_NEAR(curve.normalisedToValue(1.0f), 1000.0f, 1e-3f);
    EXPECT_EQ(display(curve, 0.0f), "0.00 ms") << "default format %.2f";
    const float n = 0.6f;
    const float plain = curve.normalisedToValue(n);
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", plain);
    EXPECT_NEAR(curve.textToNormalised(text, 0.1f), n, 1e-4f);
    EXPECT_EQ(curve.textToNormalised("none", 0.7f), 0.0f) << "nothing read gives 0";
    EXPECT_EQ(curve.textToNormalised("5000", 0.7f), 1.0f) << "parse results stay within 0..1";

    curve.setCurvature(0.0f);
    EXPECT_FLOAT_EQ(curve.normalisedToValue(0.25f), 250.0f) << "curvature 0 is a straight line";
    EXPECT_FLOAT_EQ(curve.textToNormalised("500", 0.0f), 0.5f);

    const xvParameterTypeVariableExpPower power("Hz", "%.1f", 10.0f, 1010.0f, 3.0f, 2.0f);
    const float p = power.normalisedToValue(0.7f);
    std::snprintf(text, sizeof text, "%.5f", p);
    EXPECT_NEAR(power.textToNormalised(text, 0.0f), 0.7f, 1e-4f);
}

TEST(xvParameterType, SpecialTexts)
{
    const xvParameterTypeStyleMix mix("Jazz", "Funk");
    EXPECT_EQ(value(mix, 0.2f), "Jazz:100% Funk:40%");
    EXPECT_EQ(value(mix, 0.8f), "Jazz:40% Funk:100%");
    const xvParameterTypeGlowvaneLFOFade fade;
    EXPECT_EQ(value(fade, 0.5f), "No Fade");
    EXPECT_EQ(value(fade, 1.0f), "20.00s fadein");
    EXPECT_EQ(value(fade, 0.25f), "5.00s fadeout");
    const xvParameterTypeLFORateMod factor(true);
    EXPECT_FLOAT_EQ(factor.normalisedToValue(0.0f), 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(factor.normalisedToValue(0.5f), 1.0f);
    EXPECT_EQ(value(factor, 1.0f), "3200.00 %");
    const xvParameterTypeLFORateMod ratio(false);
    EXPECT_EQ(value(ratio, 0.0f), "1 / 32");
    EXPECT_FLOAT_EQ(ratio.normalisedToValue(0.0f), 1.0f / 32.0f);
    EXPECT_EQ(value(ratio, 0.5f), "1 / 1");
    EXPECT_EQ(value(ratio, 11.0f / 20.9f), "2 / 1") << "entry 1.5 prints rounded";
    EXPECT_EQ(value(ratio, 1.0f), "32 / 1");
    EXPECT_EQ(value(ratio, 7.0f), "32 / 1") << "beyond the table is limited";
}

TEST(xvParameterType, MiddleCOctaveSetting)
{
    xvParameterTypeNote::setMiddleCOctave(4);
    EXPECT_EQ(value(note, 60.0f / 127.0f), "C4");
    EXPECT_NEAR(note.textToNormalised("C4", 0.0f), 60.0f / 127.0f, 1e-6f);
    xvParameterTypeNote::setMiddleCOctave(0);
    EXPECT_EQ(value(note, 60.0f / 127.0f), "60") << "0 switches note names off";
    EXPECT_NEAR(note.textToNormalised("C3", 0.0f), 60.0f / 127.0f, 1e-6f) << "parse falls back to octave 3";
    xvParameterTypeNote::setMiddleCOctave(3);
}

namespace
{
/** Switches the process to a comma-decimal locale, building one with localedef in the test
    folder when the system has none; false when that is impossible here. */
bool useCommaLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name))
            return true;
    const char* tmp = std::getenv("V3_TEST_TMP");
    const std::string folder = std::string(tmp ? tmp : "/tmp") + "/locales";
    const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    setenv("LOCPATH", folder.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}
} // namespace

// Number texts are written and read with '.' whatever the host's locale.
TEST(xvParameterType, NumberTextsIgnoreTheLocale)
{
    if (!useCommaLocale())
        GTEST_SKIP() << "no comma-decimal locale can be made on this machine";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 2.5);
    const bool commaLocale = std::strcmp(probe, "2,50") == 0;

    const std::string secText = display(seconds, std::log(25.0f) / std::log(200.0f));
    const std::string levelText = display(level, std::pow(10.0f, -0.15f));
    const float parsed = squaredMs.textToNormalised("62.5", 0.0f);
    J5ByteBuffer buffer(8);
    buffer.appendFloatText(3, 2.5);
    const std::string bufferText = buffer.cString();
    std::setlocale(LC_ALL, "C");

    ASSERT_TRUE(commaLocale) << "the locale did not switch the decimal mark: " << probe;
    EXPECT_EQ(secText, "2.50 s");
    EXPECT_EQ(levelText, "-6.0 dB");
    EXPECT_FLOAT_EQ(parsed, 0.5f);
    EXPECT_EQ(bufferText, "2.5");
}
