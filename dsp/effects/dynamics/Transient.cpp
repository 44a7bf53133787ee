#include "Transient.h"

#include "dsp/core/Denormals.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include <emmintrin.h>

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
    const auto rateCoef = [fs](float x) { return x < 0.001f ? 1.0f : coefficientOfRate(std::exp(12.0f - 12.0f * x), fs); };
    switch (index)
    {
    case attack:
        attackAmount = std::fabs((n - 0.5f) * 5.0f);
        attackCut = n < 0.5f;
        break;
    case attackLength:
        attackFastCoef = coefficientOfRate(std::exp(12.0f - (0.14f * n + 0.43f) * 12.0f), fs);
        attackSlowCoef = coefficientOfRate(std::exp(12.0f - (0.16f * n + 0.54f) * 12.0f), fs);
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
    spareSections[0] = spareSections[1] = MultimodeFilter::Section{};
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
    // At no attack, no sustain and 0 dB the gain is exactly 1 whatever the detectors read, so
    // only the detectors (which a later change reads) and the limiter run.
    const bool unity = attackAmount == 0.0f && sustainRamp.current == 0.5f && sustainRamp.step == 0.0f && outputSmoothed == 1.0f &&
                       outputTarget == 1.0f && passThroughDetection();
    unity ? renderFrames<true>(in, out, frames, offset) : renderFrames<false>(in, out, frames, offset);
    for (MultimodeFilter* f : {&attackKeyFilter, &sustainKeyFilter})
        for (MultimodeFilter::Section& s : f->sections)
            flushTiny(s.s3);
}

template <bool Unity>
void Transient::renderFrames(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept
{
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float pil = 0.0f, pir = 0.0f, pol = 0.0f, por = 0.0f;
    float gHold = gainHold.get();
    float cMax = 1.0f; // the limiter's largest input: its smallest gain is 1 / cMax

    // The key filters' sections side by side, each lane doing what step6 does for its section:
    // the first stages [attack left 1, sustain left, attack right 1, sustain right], then the
    // second attack stages in lanes 0 and 2 (lanes 1 and 3 run on and are not read).
    MultimodeFilter& ak = attackKeyFilter;
    MultimodeFilter& sk = sustainKeyFilter;
    MultimodeFilter::Section* first[4] = {&ak.sections[0], &sk.sections[0], &ak.sections[2], &sk.sections[1]};
    MultimodeFilter::Section* second[4] = {&ak.sections[1], &spareSections[0], &ak.sections[3], &spareSections[1]};
    const auto gather = [](MultimodeFilter::Section* const* ss, float MultimodeFilter::Section::*field) {
        return _mm_setr_ps(ss[0]->*field, ss[1]->*field, ss[2]->*field, ss[3]->*field);
    };
    const auto scatter = [](MultimodeFilter::Section* const* ss, float MultimodeFilter::Section::*field, __m128 v) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, v);
        for (int k = 0; k < 4; ++k)
            ss[k]->*field = lanes[k];
    };
    __m128 p1 = gather(first, &MultimodeFilter::Section::p), lo1 = gather(first, &MultimodeFilter::Section::s1);
    __m128 bp1 = gather(first, &MultimodeFilter::Section::s2), hp1 = gather(first, &MultimodeFilter::Section::s3);
    __m128 p2 = gather(second, &MultimodeFilter::Section::p), lo2 = gather(second, &MultimodeFilter::Section::s1);
    __m128 bp2 = gather(second, &MultimodeFilter::Section::s2), hp2 = gather(second, &MultimodeFilter::Section::s3);
    const __m128 d1 = _mm_setr_ps(ak.d, sk.d, ak.d, sk.d), f1 = _mm_setr_ps(ak.F, sk.F, ak.F, sk.F);
    const __m128 g1 = _mm_setr_ps(ak.F2, sk.F2, ak.F2, sk.F2);
    const __m128 k1 = _mm_setr_ps(1.9f - ak.k, 1.9f - sk.k, 1.9f - ak.k, 1.9f - sk.k);
    const __m128 d2 = _mm_set1_ps(ak.d), f2 = _mm_set1_ps(ak.F), g2 = _mm_set1_ps(ak.F2), k2 = _mm_set1_ps(1.9f - ak.k);
    const __m128 guard = _mm_set1_ps(1e-8f), half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 oddLanes = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, -1));
    // The envelopes, lane 0 attack and lane 1 sustain.
    __m128 env = _mm_setr_ps(attackEnv, sustainEnv, 1.0f, 1.0f);
    __m128 fast = _mm_setr_ps(attackFast, sustainFast, 1.0f, 1.0f);
    __m128 slow = _mm_setr_ps(attackSlow, sustainSlow, 1.0f, 1.0f);
    const __m128 smoothK = _mm_set1_ps(smoothCoef);
    const __m128 fastK = _mm_setr_ps(attackFastCoef, fastCoef, 0.0f, 0.0f);
    const __m128 slowK = _mm_setr_ps(attackSlowCoef, slowCoef, 0.0f, 0.0f);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = inL[i];
        const float r = inR[i];
        pil = std::max(pil, std::fabs(l));
        pir = std::max(pir, std::fabs(r));

        // hp = x - s1 - d s2 + p; s2 += F hp; s1 += F2 s2; s3 += (hp - s3)(1.9 - k); p = x + 1e-8.
        const __m128 x1 = _mm_setr_ps(l, l, r, r);
        const __m128 h1 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(x1, lo1), _mm_mul_ps(d1, bp1)), p1);
        bp1 = _mm_add_ps(bp1, _mm_mul_ps(f1, h1));
        lo1 = _mm_add_ps(lo1, _mm_mul_ps(g1, bp1));
        hp1 = _mm_add_ps(hp1, _mm_mul_ps(_mm_sub_ps(h1, hp1), k1));
        p1 = _mm_add_ps(x1, guard);
        const __m128 y1 = _mm_mul_ps(half, hp1);
        const __m128 h2 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(y1, lo2), _mm_mul_ps(d2, bp2)), p2);
        bp2 = _mm_add_ps(bp2, _mm_mul_ps(f2, h2));
        lo2 = _mm_add_ps(lo2, _mm_mul_ps(g2, bp2));
        hp2 = _mm_add_ps(hp2, _mm_mul_ps(_mm_sub_ps(h2, hp2), k2));
        p2 = _mm_add_ps(y1, guard);
        const __m128 y2 = _mm_mul_ps(half, hp2);
        // [attack left, sustain left, attack right, sustain right]; the sustain keys are doubled.
        const __m128 keys = _mm_and_ps(_mm_or_ps(_mm_and_ps(oddLanes, _mm_mul_ps(two, y1)), _mm_andnot_ps(oddLanes, y2)), magnitude);
        // m = max(|right|, |left| + 1e-8) as std::max picks: the right unless it is below.
        const __m128 right = _mm_movehl_ps(keys, keys);
        const __m128 left = _mm_add_ps(keys, guard);
        const __m128 below = _mm_cmplt_ps(right, left);
        const __m128 m = _mm_or_ps(_mm_and_ps(below, left), _mm_andnot_ps(below, right));
        const __m128 rising = _mm_cmpgt_ps(m, env);
        env = _mm_or_ps(_mm_and_ps(rising, m), _mm_andnot_ps(rising, _mm_add_ps(env, _mm_mul_ps(_mm_sub_ps(m, env), smoothK))));
        fast = _mm_add_ps(fast, _mm_mul_ps(_mm_sub_ps(env, fast), fastK));
        slow = _mm_add_ps(slow, _mm_mul_ps(_mm_sub_ps(env, slow), slowK));
        float x = l, y = r;
        if constexpr (!Unity)
        {
            float gA = 1.0f;
            alignas(16) float f[4], w[4];
            _mm_store_ps(f, fast);
            _mm_store_ps(w, slow);
            const float aFast = f[0], sFast = f[1], aSlow = w[0], sSlow = w[1];
            if (aFast > aSlow)
            {
                float v = aFast / aSlow;
                if (v > 2.0f)
                    v = (v - 2.0f) * (attackCut ? 1.0f : curveSlope) + 2.0f;
                gA = (v - 1.0f) * attackAmount + 1.0f;
            }
            if (attackCut)
                gA = 1.0f / gA;

            const float sr = sustainRamp.advance();
            float gS = 1.0f;
            if (sSlow > sFast)
            {
                float v = sSlow / sFast;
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
            x *= g;
            y *= g;
        }
        if (limitOn)
        {
            cMax = std::max({cMax, std::fabs(x), std::fabs(y)});
            if (std::fabs(x) > 1.0f)
                x /= std::fabs(x);
            if (std::fabs(y) > 1.0f)
                y /= std::fabs(y);
        }
        outL[i] = x;
        outR[i] = y;
        pol = std::max(pol, std::fabs(x));
        por = std::max(por, std::fabs(y));
    }
    scatter(first, &MultimodeFilter::Section::p, p1);
    scatter(first, &MultimodeFilter::Section::s1, lo1);
    scatter(first, &MultimodeFilter::Section::s2, bp1);
    scatter(first, &MultimodeFilter::Section::s3, hp1);
    scatter(second, &MultimodeFilter::Section::p, p2);
    scatter(second, &MultimodeFilter::Section::s1, lo2);
    scatter(second, &MultimodeFilter::Section::s2, bp2);
    scatter(second, &MultimodeFilter::Section::s3, hp2);
    alignas(16) float e[4], f[4], w[4];
    _mm_store_ps(e, env);
    _mm_store_ps(f, fast);
    _mm_store_ps(w, slow);
    attackEnv = e[0];
    sustainEnv = e[1];
    attackFast = f[0];
    sustainFast = f[1];
    attackSlow = w[0];
    sustainSlow = w[1];
    meters.raise(pil, pir, pol, por);
    gainHold.set(gHold);
    limitHold.set(std::min(limitHold.get(), 1.0f / cMax));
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
