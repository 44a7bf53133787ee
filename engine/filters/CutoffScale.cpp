#include "engine/filters/dsp/CutoffScale.h"

#include "kernel/NumberText.h"
#include "kernel/TuningScale.h"
#include "kernel/ValueTexts.h"

#include <cctype>
#include <cmath>

namespace Znt::Filter
{
float cutoffFrequency(float v, float offset) noexcept
{
    return Tolvane::TuningScale::getDefault().noteToFrequency(cutoffNote(v, offset));
}

std::string cutoffText(float hz)
{
    return Tolvane::formatFrequency(hz);
}

float normalizeCutoff(float hz, float offset) noexcept
{
    return (Tolvane::TuningScale::getDefault().frequencyToNote(hz) - offset) / 127.0f;
}

std::pair<float, float> cutoffRange(float offset) noexcept
{
    const auto& scale = Tolvane::TuningScale::getDefault();
    return {scale.noteToFrequency(offset), scale.noteToFrequency(offset + 127.0f)};
}

bool parseFrequencyText(const std::string& text, double& hz) noexcept
{
    double number = 0.0;
    const std::size_t used = Tolvane::parseDoublePrefix(text, number);
    if (used == 0 || !std::isfinite(number))
        return false;
    std::size_t i = used;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0)
        ++i;
    const bool kilo = i + 2 < text.size() && (text[i] == 'k' || text[i] == 'K')
        && (text[i + 1] == 'h' || text[i + 1] == 'H') && (text[i + 2] == 'z' || text[i + 2] == 'Z');
    hz = kilo ? number * 1000.0 : number;
    return true;
}

float cutoffTextToValue(const std::string& text, float offset) noexcept
{
    double hz = 0.0;
    if (!parseFrequencyText(text, hz))
        return 0.0f;
    return normalizeCutoff(static_cast<float>(hz), offset);
}
} // namespace Znt::Filter
