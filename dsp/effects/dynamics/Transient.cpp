#include "Transient.h"

#include <algorithm>
#include <initializer_list>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeCutBoost outputType("%+.1f", "dB", -20.0f, 20.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeExp envType("s", nullptr, 0.00001f, 0.1f);
const xvParameterTypeFloat hpType("%.0f", "Hz", 0.0f, 2000.0f);

const ParameterRow rows[] = {
    {"Attack", "Attack", &biPercentType, nullptr, 0, 0, 0.5f, 0},
    {"AttackLength", "Attack Shape", &percentType, nullptr, 1, 0, 0.5f, 0},
    {"Sustain", "Sustain", &biPercentType, nullptr, 2, 0, 0.5f, 0},
    {"Output", "Output", &outputType, nullptr, 3, 0, 0.5f, 0},
    {"Limit", "Limit", &onOffType, nullptr, 4, 0, 1.0f, 0},
    {"FastEnv", "Fast Env", &envType, nullptr, 5, 0, 0.5f, 0},
    {"SlowEnv", "Slow Env", &envType, nullptr, 6, 0, 0.8f, 0},
    {"Smooth", "Smooth", &envType, nullptr, 7, 0, 0.8f, 0},
    {"HPFilterCutoff", "HP Filter", &hpType, nullptr, 8, 0, 0.5f, 0},
    {"Curve", "Curve", &percentType, nullptr, 9, 0, 0.35f, 0},
    {"SustainHPFilterCutoff", "HP Filter", &hpType, nullptr, 10, 0, 0.05f, 0},
};
} // namespace

Transient::Transient(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    attackKeyFilter.init();
    sustainKeyFilter.init();
    attackKeyFilter.setMode6();
    sustainKeyFilter.setMode6();
    initParameters(rows, primaryCount, count);
}

void Transient::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const auto rateCoef = [fs](float x) { return x < 0.001f ? 1.0f : 1.0f - std::exp(-std::exp(12.0f - 12.0f * x) / fs); };
    switch (index)
    {
    case attack:
        attackAmount = std::fabs((n - 0.5f) * 5.0f);
        attackCut = n < 0.5f;
        break;
    case attackLength:
        attackFastCoef = 1.0f - std::exp(-std::exp(12.0f - (0.14f * n + 0.43f) * 12.0f) / fs);
        attackSlowCoef = 1.0f - std::exp(-std::exp(12.0f - (0.16f * n + 0.54f) * 12.0f) / fs);
        break;
    case sustain: sustainTarget = n; break;
    case output: outputTarget = std::exp((n - 0.5f) * 4.60517f); break;
    case limit: limitOn = n > 0.5f; break;
    case fastEnv: fastCoef = rateCoef(n); break;
    case slowEnv: slowCoef = rateCoef(n); break;
    case smooth: smoothCoef = rateCoef(n); break;
    case hpFilterCutoff:
        hpCutoff = n * 2000.0f / fs;
        attackKeyFilter.setFrequency(hpCutoff, 0.0f);
        break;
    // The sustain key takes the frequency of "HPFilterCutoff" as last set; this row's value
    // enters as the resonance argument.
    case sustainHpFilterCutoff: sustainKeyFilter.setFrequency(hpCutoff, n * 2000.0f / fs); break;
    case curve: curveSlope = 0.9f * n + 0.1f; break;
    default: break;
    }
}

void Transient::resetDetectors() noexcept
{
    attackEnv = sustainEnv = 1.0f;
    sustainFast = sustainSlow = 1e-8f;
    gainHold.reset();
    limitHold.reset();
    meters.clear();
}

bool Transient::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    tailLength = static_cast<std::int64_t>(std::max(0.0f, sampleRate)); // one second
    attackKeyFilter.reset();
    sustainKeyFilter.reset();
    attackKeyFilter.setMode6();
    sustainKeyFilter.setMode6();
    reapplyParameters();
    sustainRamp.snap(sustainTarget);
    attackFast = attackSlow = 1e-8f;
    outputSmoothed = outputTarget;
    resetDetectors();
    return true;
}

void Transient::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        resetDetectors();
        return;
    }
    sustainRamp.begin(sustainTarget, smoothingFactor);
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float pil = 0.0f, pir = 0.0f, pol = 0.0f, por = 0.0f;
    float gHold = gainHold.get(), lHold = limitHold.get();
    MultimodeFilter& ak = attackKeyFilter;
    MultimodeFilter& sk = sustainKeyFilter;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = inL[i];
        const float r = inR[i];
        pil = std::max(pil, std::fabs(l));
        pir = std::max(pir, std::fabs(r));

        // step6 answers 0.5 x its stage output, the halving each chain step applies.
        const float kAL = ak.step6(ak.sections[1], ak.step6(ak.sections[0], l));
        const float kAR = ak.step6(ak.sections[3], ak.step6(ak.sections[2], r));
        const float kSL = 2.0f * sk.step6(sk.sections[0], l);
        const float kSR = 2.0f * sk.step6(sk.sections[1], r);

        const float m = std::max(std::fabs(kAR), std::fabs(kAL) + 1e-8f);
        attackEnv = m > attackEnv ? m : attackEnv + (m - attackEnv) * smoothCoef;
        attackFast += (attackEnv - attackFast) * attackFastCoef;
        attackSlow += (attackEnv - attackSlow) * attackSlowCoef;

        const float o = std::max(std::fabs(kSR), std::fabs(kSL) + 1e-8f);
        sustainEnv = o > sustainEnv ? o : sustainEnv + (o - sustainEnv) * smoothCoef;
        sustainFast += (sustainEnv - sustainFast) * fastCoef;
        sustainSlow += (sustainEnv - sustainSlow) * slowCoef;

        float gA = 1.0f;
        if (attackFast > attackSlow)
        {
            float v = attackFast / attackSlow;
            if (v > 2.0f)
                v = (v - 2.0f) * (attackCut ? 1.0f : curveSlope) + 2.0f;
            gA = (v - 1.0f) * attackAmount + 1.0f;
        }
        if (attackCut)
            gA = 1.0f / gA;

        const float sr = sustainRamp.advance();
        float gS = 1.0f;
        if (sustainSlow > sustainFast)
        {
            float v = sustainSlow / sustainFast;
            if (v > 2.0f)
                v = (v - 2.0f) * curveSlope + 2.0f;
            gS = (v - 1.0f) * std::fabs((sr - 0.5f) * 10.0f) + 1.0f;
        }
        if (sr < 0.5f)
            gS = 1.0f / gS;

        if (std::fabs(1.0f - gS * gA) > std::fabs(1.0f - gHold))
            gHold = gS * gA;
        outputSmoothed += (outputTarget - outputSmoothed) * smoothingFactor;
        const float g = gA * gS * outputSmoothed;
        float x = l * g, y = r * g;
        float c = 1.0f;
        if (limitOn)
        {
            c = std::max({1.0f, std::fabs(x), std::fabs(y)});
            if (std::fabs(x) > 1.0f)
                x /= std::fabs(x);
            if (std::fabs(y) > 1.0f)
                y /= std::fabs(y);
        }
        lHold = std::min(lHold, 1.0f / c);
        outL[i] = x;
        outR[i] = y;
        pol = std::max(pol, std::fabs(x));
        por = std::max(por, std::fabs(y));
    }
    for (MultimodeFilter* f : {&attackKeyFilter, &sustainKeyFilter})
        for (MultimodeFilter::Section& s : f->sections)
            if (std::fabs(s.s3) < 1e-15f)
                s.s3 = 0.0f;
    meters.raise(pil, pir, pol, por);
    gainHold.set(gHold);
    limitHold.set(lHold);
}

const void* Transient::getData(std::int32_t key, std::int64_t* outSize)
{
    bool known = meters.read(key, meterValue);
    if (!known && (key == fourCC("rmet") || key == fourCC("lmet")))
    {
        meterValue = (key == fourCC("rmet") ? gainHold : limitHold).read(false);
        known = true;
    }
    if (outSize)
        *outSize = known ? 4 : 0;
    return known ? &meterValue : nullptr;
}
} // namespace Olvex::J5M
