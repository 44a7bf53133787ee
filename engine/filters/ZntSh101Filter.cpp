#include "engine/filters/ZntSh101Filter.h"

#include "engine/filters/CutoffPeaks.h"
#include "engine/filters/ZntSh101FilterVoice.h"
#include "engine/filters/dsp/DcBlocker.h"
#include "engine/modules/ModuleFactories.h"

namespace Znt::Filter
{
const ZntPluginInfo ZntSh101Filter::info{"@SH101F", "SH101 Filter", "Filters\\LP", 0x1e, 0, 0.25f};

ZntSh101Filter::ZntSh101Filter(IModuleHost* host, const std::string& uid)
    : SvfFamilyFilter(host, uid, std::make_unique<ZntSh101FilterSettings>())
{
}

ZntSh101Filter::~ZntSh101Filter()
{
    deleteVoiceManager();
}

void ZntSh101Filter::registerType()
{
    registerModuleType<ZntEffect, ZntSh101Filter>(info);
}

float ZntSh101Filter::peakRatio(float cutoffValue)
{
    const SvfFilterSettingsValues s = getSh101Settings().get();
    return sh101PeakRatios().at(getParameterValue(kRez), feedbackDelayCycles(cutoffFrequency(cutoffValue, s.cutoffOffset), s.oversample));
}

std::unique_ptr<Tolvane::IVoiceManager> ZntSh101Filter::createVoiceManager()
{
    // One voice type per sub-step count; each voice takes the sine pair from the settings.
    const int voices = getVoicePoolSize();
    switch (getSh101Settings().get().oversample)
    {
    case 0: return std::make_unique<Tolvane::VoiceManager<Sh101Voice<1>>>(this, 2, voices);
    case 2: return std::make_unique<Tolvane::VoiceManager<Sh101Voice<4>>>(this, 2, voices);
    default: return std::make_unique<Tolvane::VoiceManager<Sh101Voice<2>>>(this, 2, voices);
    }
}

namespace
{
/** The response of the voices' own core (sub-steps and sine pair, timed for the host rate fs) at
    normalised cutoff x0, resonance r and crossfade x to an impulse of the level a quiet voice
    feeds it (0.05 after the input gain), scaled back to a unit impulse. */
template <int N, bool B>
void fillSh101Response(std::vector<float>& samples, float x0, float r, float x, float fs)
{
    constexpr float impulse = 0.05f * ZntSh101Filter::kInputGain;
    Olvex::J5M::SH101::Sh101Filter<float, N, B> filter;
    filter.setSampleRate(fs);
    filter.setCoefficients(x0, r);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = filter.process(i == 0 ? impulse : 0.0f, ZntSh101Filter::kSaturatorWidth, ZntSh101Filter::kSaturatorInverse, x)
            * (1.0f / impulse);
}
} // namespace

void ZntSh101Filter::computeImpulseResponse(std::vector<float>& samples)
{
    if (samples.empty())
        return;
    const SvfFilterSettingsValues s = getSh101Settings().get();
    const float fs = getSampleRate();
    const float x0 = cutoffFrequency(getParameterValue(kCutoff), s.cutoffOffset) * getSamplePeriod();
    // The resonance as the voices map "Rez" (0.828 of it at the top).
    const float r = (getParameterValue(kRez) * 0.9f) * 0.92f;
    const float x = getParameterValue(kTwelveDb);
    switch (s.oversample)
    {
    case 0: s.cutoffApproximation ? fillSh101Response<1, true>(samples, x0, r, x, fs) : fillSh101Response<1, false>(samples, x0, r, x, fs); break;
    case 2: s.cutoffApproximation ? fillSh101Response<4, true>(samples, x0, r, x, fs) : fillSh101Response<4, false>(samples, x0, r, x, fs); break;
    default: s.cutoffApproximation ? fillSh101Response<2, true>(samples, x0, r, x, fs) : fillSh101Response<2, false>(samples, x0, r, x, fs); break;
    }
    Tolvane::Dsp::DcBlocker<float> blocker;
    blocker.reset(Tolvane::Dsp::filterDcBlockerHz, fs);
    for (float& v : samples)
        v = blocker.process(kOutputGain * kInputGain * v);
}
} // namespace Znt::Filter
