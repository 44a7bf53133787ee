#include "engine/filters/ZntOtaFilter.h"

#include "engine/filters/ZntOtaFilterVoice.h"
#include "engine/filters/CutoffPeaks.h"
#include "engine/filters/dsp/DcBlocker.h"
#include "engine/modules/ModuleFactories.h"

namespace Znt::Filter
{
const ZntPluginInfo ZntOtaFilter::info{"@OTAF", "Dedozaz Filter", "Filters\\Multi", 0x1e, 0, 0.25f};

ZntOtaFilter::ZntOtaFilter(IModuleHost* host, const std::string& uid) : SvfFamilyFilter(host, uid, std::make_unique<ZntOtaFilterSettings>()) {}

ZntOtaFilter::~ZntOtaFilter()
{
    // The voices leave the kept lanes: they go first.
    deleteVoiceManager();
}

void ZntOtaFilter::registerType()
{
    registerModuleType<ZntEffect, ZntOtaFilter>(info);
}

std::string ZntOtaFilter::getParameterName(int index)
{
    return index == kMode ? "Mode" : SvfFamilyFilter::getParameterName(index);
}

float ZntOtaFilter::getParameterDefaultValue(int index)
{
    return index == kMode ? 0.0f : SvfFamilyFilter::getParameterDefaultValue(index);
}

float ZntOtaFilter::peakRatio(float cutoffValue)
{
    const SvfFilterSettingsValues s = getOtaSettings().get();
    return otaPeakRatios(Tolvane::Dsp::svfModeIndex(getParameterValue(kMode)), getParameterValue(kTwelveDb) > 0.5f).at(getParameterValue(kRez), feedbackDelayCycles(cutoffFrequency(cutoffValue, s.cutoffOffset), s.oversample));
}

std::string ZntOtaFilter::parameterValueToText(int index, float value)
{
    switch (index)
    {
    case kTwelveDb: return value > 0.5f ? "ON" : "OFF";
    case kMode:
    {
        static const char* const names[] = {"LP", "HP", "BP"};
        return names[Tolvane::Dsp::svfModeIndex(value)];
    }
    default: return SvfFamilyFilter::parameterValueToText(index, value);
    }
}

namespace
{
template <int N, bool B>
using OtaVoice = ZntOtaFilter::Voice<Tolvane::Dsp::DualSvfWithFeedback<float, N, B>>;
} // namespace

std::unique_ptr<Tolvane::IVoiceManager> ZntOtaFilter::createVoiceManager()
{
    return makeSvfFamilyVoices<OtaVoice>(this, getOtaSettings().get(), getVoicePoolSize());
}

namespace
{
/** The response of the voice's own core (the same sub-steps and sine pair, timed for the host
    rate fs) from a cleared state to a unit impulse, through the loops its voices share
    (OtaSteadyLoops). (Its saturators take the difference of two squares: an impulse much smaller
    than 1 would vanish in their rounding at low cutoffs.) */
template <int N, bool B>
void fillResponse(std::vector<float>& samples, float x0, float r, bool slope24, int mode, float fs)
{
    using F = Tolvane::Dsp::DualSvfWithFeedback<float, N, B>;
    F filter;
    filter.setSampleRate(fs);
    filter.setCoefficients(F::stableCutoff(x0, fs), r);
    OtaSteadyLoops<N>::response(filter.lanesInPlace(), filter.laneCoefficients(), mode, filter.getRateBand(), slope24, samples.data(), samples.size());
}
} // namespace

void ZntOtaFilter::computeImpulseResponse(std::vector<float>& samples)
{
    if (samples.empty())
        return;
    const SvfFilterSettingsValues s = getOtaSettings().get();
    const float c = getParameterValue(kCutoff);
    const float q = getParameterValue(kRez);
    const bool slope24 = !(getParameterValue(kTwelveDb) > 0.5f);
    const int mode = Tolvane::Dsp::svfModeIndex(getParameterValue(kMode));
    // The curve is what the voices play: their oversampling and sine pair, their cutoff limit,
    // the resonance they lower to 0.7 of "Rez" at the 24 dB slope, and their DC blocker.
    const float fs = getSampleRate();
    const float x0 = cutoffFrequency(c, s.cutoffOffset) * getSamplePeriod();
    const float r = slope24 ? q * 0.7f : q;
    switch (s.oversample)
    {
    case 0:
        s.cutoffApproximation ? fillResponse<1, true>(samples, x0, r, slope24, mode, fs) : fillResponse<1, false>(samples, x0, r, slope24, mode, fs);
        break;
    case 2:
        s.cutoffApproximation ? fillResponse<4, true>(samples, x0, r, slope24, mode, fs) : fillResponse<4, false>(samples, x0, r, slope24, mode, fs);
        break;
    default:
        s.cutoffApproximation ? fillResponse<2, true>(samples, x0, r, slope24, mode, fs) : fillResponse<2, false>(samples, x0, r, slope24, mode, fs);
        break;
    }
    Tolvane::Dsp::DcBlocker<float> blocker;
    blocker.reset(Tolvane::Dsp::filterDcBlockerHz, fs);
    for (float& x : samples)
        x = blocker.process(x);
}
} // namespace Znt::Filter
