// j5types: lists the DSP library's shared value-type instances (and one example of every type
// class), prints the plain value and display text of a normalised value, and shows what a
// type's parser makes of a text.

#include "dsp/core/J5Effect.h"
#include "dsp/core/J5TextFormat.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace Olvex::J5M;

namespace
{
constexpr const char* usage = R"(Usage: j5types [--list]
       j5types <type> <normalised>
       j5types <type> --parse <text> [--current <normalised>]

Shows the DSP library's parameter value types.
  --list                 List the types (the default with no arguments): name, kind, what it is.
  <type> <normalised>    Print the plain value and the display text of a normalised value 0..1.
  <type> --parse <text>  Print the normalised value the type's parser makes of the text; when
                         the text cannot be read the current value (default 0.5) is kept.
  --help                 This text.
)";

// Examples of the type classes that have no shared instance.
const xvParameterTypeFloat floatType("%.2f", "x", -1.0f, 1.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeCutBoost cutBoostType("%+.1f", "dB", -12.0f, 12.0f);
const xvParameterTypeSquared squaredType("%.1f", "ms", 0.0f, 250.0f);
const xvParameterTypeBiSquared biSquaredType("%.2f", "semi", -12.0f, 12.0f);
const xvParameterTypePower powerType("%.1f", "ms", 0.0f, 1000.0f, 3.0f);
const xvParameterTypePot potType(2, 5.0f, 12.0f, "samples", "%.0f");
const xvParameterTypeExp expType("Hz", nullptr, 20.0f, 20000.0f);
const xvParameterTypeVariableExp variableExpType("ms", "%.1f", 0.0f, 5000.0f, 5.0f);
const xvParameterTypeVariableExpPower variableExpPowerType("ms", "%.1f", 0.0f, 5000.0f, 5.0f, 1.5f);
const xvParameterTypeSec secType(0.1f, 20.0f);
const xvParameterTypeSec secFromZeroType(0.0f, 10.0f);
const xvParameterTypePan panType("LCR", nullptr, 0.0f, 200.0f);
const xvParameterTypeQ qType;
const xvParameterTypeStyleMix styleMixType("Jazz", "Funk");
const xvParameterTypeGlowvaneLFOFade lfoFadeType;
const xvParameterTypeLFORateMod lfoRateModType(true);
const xvParameterTypeLFORateMod lfoRatioType(false);
const xvParameterTypeInt intType("%+d", "semi", -12, 12, 12);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeOff123 off123Type("Off", 0, 8);
const xvParameterTypeNote noteType;
const xvParameterTypeString listType("Sine|Triangle|Square|Ramp Up|Ramp Down");

struct Entry
{
    const char* name;
    const xvParameterType& type;
    const char* what;
};

const Entry entries[] = {
    {"outInType", outInType, "shared: list Out|In"},
    {"delayRatioType", delayRatioType, "shared: delay ratio 0..100"},
    {"lfoRateType", lfoRateType, "shared: LFO rate 0.01..10 Hz"},
    {"lowFreqType", lowFreqType, "shared: Exp 20..1000 Hz"},
    {"highFreqType", highFreqType, "shared: Exp 1000..20000 Hz"},
    {"lowFreqTableType", lowFreqTableType, "shared: interpolated Exp 20..1000 Hz"},
    {"highFreqTableType", highFreqTableType, "shared: interpolated Exp 1000..20000 Hz"},
    {"gainTableType", gainTableType, "shared: interpolated dB -100..0"},
    {"boostGainTableType", boostGainTableType, "shared: interpolated dB -100..+12"},
    {"float", floatType, "example: Float -1..1"},
    {"percent", percentType, "example: Percent 0..100"},
    {"biPercent", biPercentType, "example: BiPercent -100..100"},
    {"cutBoost", cutBoostType, "example: CutBoost -12..12 dB"},
    {"squared", squaredType, "example: Squared 0..250 ms"},
    {"biSquared", biSquaredType, "example: BiSquared -12..12 semi"},
    {"power", powerType, "example: Power 0..1000 ms, exponent 3"},
    {"pot", potType, "example: Pot base 2, exponents 5..12"},
    {"exp", expType, "example: Exp 20..20000 Hz"},
    {"variableExp", variableExpType, "example: VariableExp 0..5000 ms, curvature 5"},
    {"variableExpPower", variableExpPowerType, "example: VariableExpPower 0..5000 ms, curvature 5, power 1.5"},
    {"sec", secType, "example: Sec 0.1..20 s"},
    {"secFromZero", secFromZeroType, "example: Sec 0..10 s (linear start)"},
    {"pan", panType, "example: Pan 0..200"},
    {"q", qType, "example: Q 0.5..10"},
    {"styleMix", styleMixType, "example: StyleMix Jazz/Funk"},
    {"lfoFade", lfoFadeType, "example: GlowvaneLFOFade"},
    {"lfoRateMod", lfoRateModType, "example: LFORateMod, mode set"},
    {"lfoRatio", lfoRatioType, "example: LFORateMod, mode clear"},
    {"int", intType, "example: Int %+d -12..12 semi"},
    {"onOff", onOffType, "example: OnOff"},
    {"off123", off123Type, "example: Off123 Off..8"},
    {"note", noteType, "example: Note 0..127"},
    {"list", listType, "example: list Sine|Triangle|Square|Ramp Up|Ramp Down"},
};

const Entry* findEntry(const char* name)
{
    for (const Entry& e : entries)
        if (std::strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "j5types: %s\n\n%s", message.c_str(), usage);
    return 2;
}

/** A normalised value 0..1 given on the command line; false for anything else. */
bool readNormalised(const char* text, float& value)
{
    const char* end = nullptr;
    float v = 0.0f;
    if (!scanFloat(text, v, &end) || *end != '\0' || v < 0.0f || v > 1.0f)
        return false;
    value = v;
    return true;
}

std::string number(double v)
{
    char text[64];
    formatText(text, sizeof text, "%.9g", {v});
    return text;
}

/** 0 when everything reached standard output, 1 (with a message) when writing failed. */
int finish()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "j5types: cannot write standard output\n");
    return 1;
}

void list()
{
    for (const Entry& e : entries)
        std::printf("%-20s kind %2d  %s\n", e.name, static_cast<int>(e.type.getKind()), e.what);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 1 || (argc == 2 && std::strcmp(argv[1], "--list") == 0))
    {
        list();
        return finish();
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        std::fputs(usage, stdout);
        return finish();
    }
    if (argc < 3)
        return fail("missing arguments");
    const Entry* entry = findEntry(argv[1]);
    if (!entry)
        return fail(std::string("unknown type '") + argv[1] + "' (--list shows the types)");
    const xvParameterType& type = entry->type;

    if (std::strcmp(argv[2], "--parse") == 0)
    {
        if (argc != 4 && !(argc == 6 && std::strcmp(argv[4], "--current") == 0))
            return fail("--parse takes one text and optionally --current <normalised>");
        float current = 0.5f;
        if (argc == 6 && !readNormalised(argv[5], current))
            return fail(std::string("--current needs a number from 0 to 1, not '") + argv[5] + "'");
        const float result = type.textToNormalised(argv[3], current);
        char display[parameterTextCapacity];
        type.getDisplayText(display, sizeof display, result);
        std::printf("type: %s (kind %d)\ntext: \"%s\"\nnormalised: %s\nplain: %s\ndisplay: %s\n", entry->name,
                    static_cast<int>(type.getKind()), argv[3], number(result).c_str(), number(type.normalisedToValue(result)).c_str(),
                    display);
        if (result == current)
            std::printf("current value kept (%s)\n", number(current).c_str());
        return finish();
    }

    if (argc != 3)
        return fail("too many arguments");
    float normalised = 0.0f;
    if (!readNormalised(argv[2], normalised))
        return fail(std::string("the normalised value must be a number from 0 to 1, not '") + argv[2] + "'");
    char value[parameterTextCapacity];
    char unit[parameterTextCapacity];
    char display[parameterTextCapacity];
    type.getValueText(value, sizeof value, normalised);
    type.getUnitText(unit, sizeof unit, normalised);
    type.getDisplayText(display, sizeof display, normalised);
    std::printf("type: %s (kind %d)\nnormalised: %s\nplain: %s\nvalue text: %s\nunit: %s\ndisplay: %s\n", entry->name,
                static_cast<int>(type.getKind()), number(normalised).c_str(), number(type.normalisedToValue(normalised)).c_str(), value,
                unit, display);
    return finish();
}
