#include "engine/filters/ZntSvfFamilyFilter.h"

#include "engine/filters/CutoffPeaks.h"
#include "kernel/TuningScale.h"

namespace Znt::Filter
{
SvfFamilyFilter::SvfFamilyFilter(IModuleHost* host, const std::string& uid, std::unique_ptr<PublishedFilterSettings> familySettings)
    : ZntFilter(host, uid), filterSettings(std::move(familySettings))
{
    settings = filterSettings.get();
    // Voices map cutoffs through the process-wide scale: build it here, not on the audio thread.
    (void)Tolvane::TuningScale::getDefault();
}

SvfFamilyFilter::~SvfFamilyFilter()
{
    // The voices read the settings: they go first.
    deleteVoiceManager();
    settings = nullptr;
}

std::string SvfFamilyFilter::getParameterName(int index)
{
    switch (index)
    {
    case kCutoff: return "Cutoff";
    case kRez: return "Rez";
    case kTwelveDb: return "12dB";
    default: return ZntFilter::getParameterName(index);
    }
}

float SvfFamilyFilter::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kCutoff:
    case kRez: return 0.5f;
    case kTwelveDb: return 0.0f;
    default: return ZntFilter::getParameterDefaultValue(index);
    }
}

std::pair<float, float> SvfFamilyFilter::getParameterRange(int index)
{
    if (index == kCutoff)
        return cutoffRange(filterSettings->get().cutoffOffset);
    return {0.0f, 100.0f};
}

float SvfFamilyFilter::normalizeParameterValue(int index, float plain)
{
    if (index == kCutoff)
        return normalizeCutoff(plain, filterSettings->get().cutoffOffset);
    return ZntFilter::normalizeParameterValue(index, plain);
}

float SvfFamilyFilter::textToParameterValue(int index, const std::string& text)
{
    if (index == kCutoff)
    {
        const float offset = filterSettings->get().cutoffOffset;
        float v = 0.0f;
        return readPeakText(text, getParameterValue(kCutoff), [this](float x) { return peakRatio(x); },
                            [offset](float hz) { return normalizeCutoff(hz, offset); }, v)
            ? v
            : 0.0f;
    }
    return ZntFilter::textToParameterValue(index, text);
}

std::string SvfFamilyFilter::parameterValueToText(int index, float value)
{
    if (index == kCutoff)
        return peakText(cutoffFrequency(value, filterSettings->get().cutoffOffset), peakRatio(value));
    return ZntFilter::parameterValueToText(index, value);
}
} // namespace Znt::Filter
