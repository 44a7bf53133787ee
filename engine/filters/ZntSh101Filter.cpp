#include "engine/filters/ZntSh101Filter.h"

#include "engine/filters/ZntSh101FilterVoice.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

namespace Znt::Filter
{
const ZntPluginInfo ZntSh101Filter::info{"@SH101F", "SH101 Filter", "Filters\\LP", 0x1e, 0, 0.25f};

ZntSh101Filter::ZntSh101Filter(IModuleHost* host, const std::string& uid)
    : ZntFilter(host, uid), sh101Settings(std::make_unique<ZntSh101FilterSettings>())
{
    settings = sh101Settings.get();
    (void)Tolvane::TuningScale::getDefault();
}

ZntSh101Filter::~ZntSh101Filter()
{
    deleteVoiceManager();
    settings = nullptr;
}

void ZntSh101Filter::registerType()
{
    registerModuleType<ZntEffect, ZntSh101Filter>(info);
}

std::string ZntSh101Filter::getParameterName(int index)
{
    switch (index)
    {
    case kCutoff: return "Cutoff";
    case kRez: return "Rez";
    case kTwelveDb: return "12dB";
    default: return ZntFilter::getParameterName(index);
    }
}

float ZntSh101Filter::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kCutoff:
    case kRez: return 0.5f;
    case kTwelveDb: return 0.0f;
    default: return ZntFilter::getParameterDefaultValue(index);
    }
}

std::pair<float, float> ZntSh101Filter::getParameterRange(int index)
{
    if (index == kCutoff)
        return cutoffRange(sh101Settings->get().cutoffOffset);
    return {0.0f, 100.0f};
}

float ZntSh101Filter::normalizeParameterValue(int index, float plain)
{
    if (index == kCutoff)
        return normalizeCutoff(plain, sh101Settings->get().cutoffOffset);
    return ZntFilter::normalizeParameterValue(index, plain);
}

float ZntSh101Filter::textToParameterValue(int index, const std::string& text)
{
    if (index == kCutoff)
        return cutoffTextToValue(text, sh101Settings->get().cutoffOffset);
    return ZntFilter::textToParameterValue(index, text);
}

std::string ZntSh101Filter::parameterValueToText(int index, float value)
{
    if (index == kCutoff)
        return cutoffText(cutoffFrequency(value, sh101Settings->get().cutoffOffset));
    return ZntFilter::parameterValueToText(index, value);
}

namespace
{
template <int N, bool B>
std::unique_ptr<Tolvane::IVoiceManager> makeSh101Voices(ZntSh101Filter* module, int voices)
{
    using V = ZntSh101Filter::Voice<Olvex::J5M::SH101::Sh101Filter<VSimd<float, 2>, N, B>>;
    return std::make_unique<Tolvane::VoiceManager<V>>(module, 2, voices);
}
} // namespace

std::unique_ptr<Tolvane::IVoiceManager> ZntSh101Filter::createVoiceManager()
{
    const SvfFilterSettingsValues s = sh101Settings->get();
    const int voices = getProcessingLevel() != 0 && getProcessingLevel() != kLevelNotSet ? 1 : getMaxVoices();
    // The six compiled variants: "oversample" 0, 1, 2 × "cutoffApproximation".
    switch (s.oversample)
    {
    case 0: return s.cutoffApproximation ? makeSh101Voices<1, true>(this, voices) : makeSh101Voices<1, false>(this, voices);
    case 2: return s.cutoffApproximation ? makeSh101Voices<4, true>(this, voices) : makeSh101Voices<4, false>(this, voices);
    default: return s.cutoffApproximation ? makeSh101Voices<2, true>(this, voices) : makeSh101Voices<2, false>(this, voices);
    }
}

void ZntSh101Filter::computeImpulseResponse(std::vector<float>& samples)
{
    if (samples.empty())
        return;
    const float c = getParameterValue(kCutoff);
    const float q = getParameterValue(kRez);
    const float s = getParameterValue(kTwelveDb);
    Olvex::J5M::SH101::Sh101Filter<float, 2, false> filter;
    filter.setCoefficients(cutoffFrequency(c, sh101Settings->get().cutoffOffset) * getSamplePeriod(), q);
    // 2.65 is 0.5 after the voices' input gain; 0.37735847 = 1 / 2.65.
    samples[0] = filter.process(2.65f, kSaturatorWidth, kSaturatorInverse, s) * 0.37735847f;
    for (std::size_t i = 1; i < samples.size(); ++i)
        samples[i] = filter.process(0.0f, kSaturatorWidth, kSaturatorInverse, s) * 0.37735847f;
}
} // namespace Znt::Filter
