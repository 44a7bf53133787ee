#include "engine/instrument/ZntInstrumentParameters.h"

#include "kernel/LevelDecibels.h"
#include "kernel/NumberText.h"
#include "kernel/ValueTexts.h"
#include "platform/base/TextBlanks.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace Znt
{
float panCurve(float x) noexcept
{
    return (3.1415927f - x * x * (x * x * -0.14159274f + 1.2831855f)) * (0.5f * x);
}

void sanitizeFileName(std::string& text)
{
    std::erase_if(text, [](char c) {
        switch (c)
        {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>': return true;
        default: return false;
        }
    });
}

bool presetPathForName(const std::string& name, std::string& path)
{
    std::string relative = name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= relative.size())
    {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        if (relative.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    path = "presets/" + relative;
    return true;
}

std::vector<std::string> splitTags(const std::string& text)
{
    std::vector<std::string> tags;
    std::string word;
    for (char c : text)
    {
        if (c == ' ')
        {
            if (!word.empty())
                tags.push_back(std::move(word));
            word.clear();
            continue;
        }
        word += c;
    }
    if (!word.empty())
        tags.push_back(std::move(word));
    return tags;
}

namespace
{
/** 1 / g(0.5): the pan law gives 1.0 on both sides at the centre. */
float panNorm() noexcept
{
    static const float norm = 1.0f / foldedCurve(panCurve, 0.5f);
    return norm;
}
} // namespace

std::string InstrumentParameters::getName(int index, bool isSynth)
{
    switch (index)
    {
    case kLevel: return "Level";
    case kPan: return "Pan";
    case kTranspose: return "Transpose";
    case kWet: return isSynth ? "Unused" : "Wet";
    default: return "Unused";
    }
}

float InstrumentParameters::getDefaultValue(int index) noexcept
{
    switch (index)
    {
    case kLevel:
    case kPan:
    case kTranspose: return 0.5f;
    case kWet: return 1.0f;
    default: return 0.0f;
    }
}

int InstrumentParameters::transposeSemitones(float value) noexcept
{
    return static_cast<int>(value * 24.0f + 0.5f) - 12;
}

std::string InstrumentParameters::levelText(float value, float outputGain)
{
    const float x = value * outputGain;
    if (!(x >= 0.001f))
        return "-oo";
    const float db = Tolvane::decibelsByLog(x);
    return Tolvane::formatDecibels(db);
}

std::string InstrumentParameters::panText(float value)
{
    return Tolvane::formatPan(value);
}

std::string InstrumentParameters::valueToText(int index, float value, float outputGain)
{
    switch (index)
    {
    case kLevel: return levelText(value, outputGain);
    case kPan: return panText(value);
    case kTranspose: return Tolvane::formatInt(transposeSemitones(value));
    default: return {};
    }
}

bool InstrumentParameters::textToValue(int index, const std::string& text, float outputGain, float& value)
{
    if (index == kPan)
        return Tolvane::parsePan(text, value);
    if (index != kLevel && index != kTranspose)
        return false;
    if (index == kLevel && text.find("oo") != std::string::npos)
    {
        value = 0.0f; // "-oo"
        return true;
    }
    std::size_t start = 0;
    while (start < text.size() && Tolvane::isSpace(text[start]))
        ++start;
    if (start < text.size() && text[start] == '+')
        ++start;
    double number = 0.0;
    if (Tolvane::parseDoublePrefix(std::string_view(text).substr(start), number) == 0 || !std::isfinite(number))
        return false;
    if (index == kTranspose)
        value = std::clamp(static_cast<float>((std::nearbyint(number) + 12.0) / 24.0), 0.0f, 1.0f);
    else // dB back to the gain the level's text was made from
        value = outputGain > 0.0f ? std::clamp(static_cast<float>(std::exp(std::min(number, 40.0) / 8.685889)) / outputGain, 0.0f, 1.0f)
                                  : 0.0f;
    return true;
}

bool InstrumentParameters::apply(int index, float value, float outputGain) noexcept
{
    switch (index)
    {
    case kLevel: levelGain = value * outputGain; return false;
    case kPan:
        panLeft = foldedCurve(panCurve, 1.0f - value) * panNorm();
        panRight = foldedCurve(panCurve, value) * panNorm();
        return false;
    case kTranspose: transpose = static_cast<float>(transposeSemitones(value)); return false;
    case kWet:
        if (synth)
            return false;
        wetTarget = value;
        return true;
    default: return false;
    }
}
} // namespace Znt
