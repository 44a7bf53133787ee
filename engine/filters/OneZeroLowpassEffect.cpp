#include "engine/filters/OneZeroLowpassEffect.h"

#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/DualSvfWithFeedback.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/Json.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

#include <algorithm>

namespace Znt
{
const ZntPluginInfo OneZeroLowpassEffect::info{"@RCSMPL", "RC multi (fast)", "Filters\\Multi", 0x1e, 0, 0.1f};

// Settings ----

void OneZeroLowpassEffect::Values::writeTo(picojson::object& o) const
{
    o["monoInput"] = picojson::value(monoInput);
    o["cutoffSmoothingTimeMs"] = Tolvane::Json::number(cutoffSmoothingTimeMs);
}

OneZeroLowpassEffect::Values OneZeroLowpassEffect::Values::readFrom(const picojson::value& state)
{
    Values v;
    v.monoInput = Tolvane::Json::getBool(state, "monoInput", v.monoInput);
    const float t = Tolvane::Json::getFloat(state, "cutoffSmoothingTimeMs", v.cutoffSmoothingTimeMs);
    v.cutoffSmoothingTimeMs = t > 0.0f ? std::min(t, 10000.0f) : 0.0f;
    return v;
}

// Module ----

OneZeroLowpassEffect::OneZeroLowpassEffect(IModuleHost* host, const std::string& uid)
    : ZntFilter(host, uid), ownSettings(std::make_unique<OneZeroLowpassSettings>())
{
    settings = ownSettings.get();
    (void)Tolvane::TuningScale::getDefault();
}

OneZeroLowpassEffect::~OneZeroLowpassEffect()
{
    deleteVoiceManager();
    settings = nullptr;
}

void OneZeroLowpassEffect::registerType()
{
    registerModuleType<ZntEffect, OneZeroLowpassEffect>(info);
}

float OneZeroLowpassEffect::normalisedFrequencyOf(float v) const noexcept
{
    return Filter::cutoffFrequency(v, 0.0f) * kFrequencyFactor * getSamplePeriod();
}

std::string OneZeroLowpassEffect::getParameterName(int index)
{
    if (index == kCutoff)
        return "Cutoff";
    if (index == kMode)
        return "";
    return ZntFilter::getParameterName(index);
}

float OneZeroLowpassEffect::getParameterDefaultValue(int index)
{
    if (index == kCutoff)
        return 0.5f;
    if (index == kMode)
        return 0.0f;
    return ZntFilter::getParameterDefaultValue(index);
}

std::string OneZeroLowpassEffect::parameterValueToText(int index, float value)
{
    if (index == kCutoff)
        return Filter::cutoffText(kFrequencyFactor * Filter::cutoffFrequency(value, 0.0f));
    if (index == kMode)
    {
        static const char* const names[] = {"LowPass", "HiPass", "Bandpass"};
        return names[Tolvane::Dsp::svfModeIndex(value)];
    }
    return ZntFilter::parameterValueToText(index, value);
}

std::unique_ptr<Tolvane::IVoiceManager> OneZeroLowpassEffect::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

void OneZeroLowpassEffect::computeImpulseResponse(std::vector<float>& h)
{
    if (h.empty())
        return;
    const float g = coefficientOf(normalisedFrequencyOf(getParameterValue(kCutoff)));
    const int m = Tolvane::Dsp::svfModeIndex(getParameterValue(kMode));
    // The filter of the mode from a cleared state, for the input 1, 0, 0, ...
    float lp = 0.0f, hp = 0.0f, last = 0.0f;
    for (std::size_t i = 0; i < h.size(); ++i)
    {
        const float x = i == 0 ? 1.0f : 0.0f;
        if (m == 0)
        {
            lp = lp + (x - lp) * g;
            h[i] = lp;
            continue;
        }
        hp = (hp + x - last) * (1.0f - g);
        last = x;
        if (m == 1)
            h[i] = hp;
        else
        {
            lp = lp + (hp - lp) * g;
            h[i] = lp;
        }
    }
}

// Voice ----

OneZeroLowpassEffect::Voice::Voice(OneZeroLowpassEffect* owner)
    : ZntVoice(owner), rc(owner), settings(owner->getOneZeroSettings().get())
{
}

void OneZeroLowpassEffect::Voice::setParameter(int index, float v, float) noexcept
{
    if (index == kCutoff)
    {
        const float f = rc->normalisedFrequencyOf(v);
        cutoffSmoother.setTarget(f);
        if (settings.cutoffSmoothingTimeMs == 0.0f)
            coefficient = coefficientOf(f);
    }
    else if (index == kMode)
        mode = Tolvane::Dsp::svfModeIndex(v); // limited to 0..2: every value filters
}

void OneZeroLowpassEffect::Voice::settingsChanged()
{
    settings = rc->getOneZeroSettings().get();
    clearState();
}

void OneZeroLowpassEffect::Voice::resetSmoothing() noexcept
{
    cutoffSmoother.reset(settings.cutoffSmoothingTimeMs, rc->getSampleRate());
    coefficient = coefficientOf(cutoffSmoother.target);
}

void OneZeroLowpassEffect::Voice::applyInitialModulation() noexcept
{
    ZntVoice::applyInitialModulation();
    resetSmoothing();
}

void OneZeroLowpassEffect::Voice::clearState() noexcept
{
    for (int c = 0; c < 2; ++c)
        lastInput[c] = lowpass[c] = highpass[c] = 0.0f;
    resetSmoothing();
}

template <int Mode, bool Mono, bool Gliding>
void OneZeroLowpassEffect::Voice::renderSpan(float** inputs, float** outputs, int offset, int count, float mix) noexcept
{
    constexpr int channels = Mono ? 1 : 2;
    for (int i = offset; i < offset + count; ++i)
    {
        if constexpr (Gliding)
            coefficient = coefficientOf(cutoffSmoother.step());
        const float g = coefficient;
        float out[2];
        for (int c = 0; c < channels; ++c)
        {
            const float dry = inputs[c][i];
            // Opposite offsets on the two channels keep both states clear of denormals.
            const float x = c == 0 ? dry + 1e-24f : dry - 1e-24f;
            float y;
            if constexpr (Mode == 0)
            {
                lowpass[c] = lowpass[c] + (x - lowpass[c]) * g;
                y = lowpass[c];
            }
            else
            {
                highpass[c] = (highpass[c] + x - lastInput[c]) * (1.0f - g);
                lastInput[c] = x;
                y = highpass[c];
                if constexpr (Mode == 2)
                {
                    lowpass[c] = lowpass[c] + (highpass[c] - lowpass[c]) * g;
                    y = lowpass[c];
                }
            }
            const float d = Mono ? x : dry;
            out[c] = d + (y - d) * mix;
        }
        outputs[0][i] = out[0];
        outputs[1][i] = Mono ? out[0] : out[1];
    }
    // The glide settles at the end of a control block, however the host cuts it.
    if constexpr (Gliding)
        if (spanEndsAtTick(*rc, count))
            cutoffSmoother.endOfBlock();
}

bool OneZeroLowpassEffect::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    if (inputs == nullptr || outputs == nullptr || count <= 0)
        return true;
    const float mix = getNumValues() > ZntEffect::kDryWet ? getModulatedValue(ZntEffect::kDryWet) : 0.0f;
    using Span = void (Voice::*)(float**, float**, int, int, float) noexcept;
    static constexpr Span spans[3][4] = {
        {&Voice::renderSpan<0, false, false>, &Voice::renderSpan<0, false, true>, &Voice::renderSpan<0, true, false>, &Voice::renderSpan<0, true, true>},
        {&Voice::renderSpan<1, false, false>, &Voice::renderSpan<1, false, true>, &Voice::renderSpan<1, true, false>, &Voice::renderSpan<1, true, true>},
        {&Voice::renderSpan<2, false, false>, &Voice::renderSpan<2, false, true>, &Voice::renderSpan<2, true, false>, &Voice::renderSpan<2, true, true>}};
    const int column = (settings.monoInput ? 2 : 0) + (cutoffSmoother.settled ? 0 : 1);
    (this->*spans[std::clamp(mode, 0, 2)][column])(inputs, outputs, offset, count, mix);
    return true;
}
} // namespace Znt
