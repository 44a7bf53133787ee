#include "dsp/blocks/filters/SaturationFilterCore.h"
#include "dsp/core/Denormals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

namespace Olvex::J5M
{
SaturationFilterCore::SaturationFilterCore() noexcept
{
    setFeedbackSections();
    outLp.setLowpass(1400.0f / 44100.0f);
    outHp.setHighpass(600.0f / 44100.0f);
}

void SaturationFilterCore::clearStates() noexcept
{
    stage1 = stage2 = stage3 = stage4 = previousStage4 = feedbackSignal = 0.0f;
    for (SaturationSection* s : {&feedbackHp, &inputHp, &outLp, &outHp})
        s->clearHistory();
}

void SaturationFilterCore::setRateGlides() noexcept
{
    cutoffGlide = RateGlide::forPeriod(0.95f, 0.05f, samplePeriod);
    biasGlide = RateGlide::forPeriod(1.0f - 1e-4f, 1e-4f, samplePeriod);
}

void SaturationFilterCore::setSampleRate(float rate) noexcept
{
    sampleRate = rate;
    samplePeriod = 1.0f / rate;
    setRateGlides();
    setLoopCorrection();
    clearStates();
    setFeedbackSections();
    outHp.setHighpass(600.0f * samplePeriod);
    outLp.setLowpass(1400.0f * samplePeriod);
    appliedFilterType = appliedSaturationType = -1;
}

bool SaturationFilterCore::setSamplePeriod(float T) noexcept
{
    samplePeriod = T;
    setRateGlides();
    setLoopCorrection();
    setFeedbackSections();
    appliedSaturationType = -1;
    outLp.clearHistory();
    outHp.clearHistory();
    postBias = preBias = 0.0f;
    stage1 = stage2 = stage3 = stage4 = previousStage4 = feedbackSignal = 0.0f;
    return true;
}

void SaturationFilterCore::setFeedbackSections() noexcept
{
    feedbackHp.setHighpass(20.0f * samplePeriod, false);
    inputHp.setHighpass(80.0f * samplePeriod, false);
}

namespace
{
/** The loop-gain polynomial of processSample at a normalised cutoff b. */
double loopPolynomial(double b) noexcept
{
    const double m = 1.0 - b, m4 = m * m * m * m;
    return (1.0 - m4) * (1.8 - 1.2 * b) + 4.5 * m * m4;
}

/** The gain at which the loop of four stages and its frame of delay would oscillate at a
    normalised cutoff b: 1 / |stage|^4 where the loop's phase reaches -pi. */
double oscillationGain(double b) noexcept
{
    const double h = (-1.16 * b * b + 3.1416) * b, l = 0.5 * h, a = 1.0 - h;
    const auto phase = [a](double w) { return 3.0 * w + 4.0 * std::atan2(a * std::sin(w), 1.0 - a * std::cos(w)); };
    double lo = 0.0, hi = 3.141592653589793;
    for (int i = 0; i < 48; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (phase(mid) < 3.141592653589793 ? lo : hi) = mid;
    }
    const double w = 0.5 * (lo + hi);
    const double stage = l * 2.0 * std::cos(0.5 * w) / std::sqrt(std::max(1.0 - 2.0 * a * std::cos(w) + a * a, 1e-30));
    return 1.0 / std::max(stage * stage * stage * stage, 1e-30);
}
} // namespace

void SaturationFilterCore::setLoopCorrection() noexcept
{
    // The polynomial is fitted to 44.1 kHz's cutoffs: at another rate the same cutoff in Hz
    // has another b, and the loop came nearer to oscillation (at full resonance it rang 2.4
    // times as long at 96 kHz, half as long at 22.05 kHz). The loop gain takes the ratio of
    // 44.1 kHz's distance to oscillation to the rate's for the cutoff.
    loopCorrection = 1.0f;
    const float frames = 44100.0f * samplePeriod;
    if (frames == 1.0f || !(frames > 0.0f))
        return;
    const double b = cutoff, b44 = std::clamp(b / frames, 4e-6, 0.99);
    const double here = loopPolynomial(b) / oscillationGain(b), there = loopPolynomial(b44) / oscillationGain(b44);
    if (here > 0.0 && there > 0.0)
        loopCorrection = static_cast<float>(there / here);
}

void SaturationFilterCore::setNormalisedCutoff(float x) noexcept
{
    cutoff = std::fmin(0.99f, std::fmax(4e-6f, 1.95f * std::cbrt(x)));
    setLoopCorrection();
}

void SaturationFilterCore::setCutoffLinear(float x) noexcept
{
    cutoff = std::fmin(0.99f, std::fmax(4e-6f, 1.95f * x));
    setLoopCorrection();
}

void SaturationFilterCore::setResonance(float x) noexcept
{
    const float y = 0.8f * std::fmin(1.0f, std::fmax(0.0f, x));
    resonanceCurve = (2.0f - y) * y;
    resonanceFeedback = 1.1f * resonanceCurve;
}

void SaturationFilterCore::setDriveAmount(float x) noexcept { drive = std::fmin(1.0f, std::fmax(0.0f, x)); }

void SaturationFilterCore::setMode() noexcept
{
    if (saturationType != appliedSaturationType)
    {
        appliedSaturationType = saturationType;
        const SaturationTypeSetting s = saturationTypeSetting(saturationType);
        if (!s.keepsBiases)
        {
            postBiasTarget = s.postBiasTarget;
            preBiasTarget = s.preBiasTarget;
            // A bias left far out by bit crushing jumps rather than glides for seconds.
            if (std::fabs(postBias) > 1.0f)
                postBias = postBiasTarget;
            if (std::fabs(preBias) > 1.0f)
                preBias = preBiasTarget;
            biasGliding = 1;
        }
        mask = s.mask;
        setOutputHighpass(2.0f * s.outputHighpassHz * samplePeriod);
        setOutputLowpass(2.0f * s.outputLowpassHz * samplePeriod);
    }
    if (filterType != appliedFilterType)
    {
        appliedFilterType = filterType;
        saturationTapWeights(filterType, tapWeights);
    }
    for (float* v : {&stage1, &stage2, &stage3, &stage4, &previousStage4, &feedbackSignal, &feedbackHp.x, &feedbackHp.y, &inputHp.x,
                     &inputHp.y, &outLp.x, &outLp.y, &outHp.x, &outHp.y})
        flushTiny(*v, saturationStateFloor);
}

void SaturationFilterCore::applySaturationType() noexcept
{
    const float d = drive, g = baseInputGain * (1.0f + resonanceCurve), T = samplePeriod;
    directWeight = heldWeight = rectifierGain = holdRate = 0.0f;
    switch (appliedSaturationType)
    {
    case 0: // Resample
        inputGain = g;
        cleanGain = 4.0f;
        shaperGain = 0.0f;
        heldWeight = 1.0f;
        holdRate = d > 0.1f ? std::fmax(4e-6f, (1.0f - d) * T * 4000.0f)
                            : std::fmin(1.0f, (1.0f - d) * T * (40000.0f * (1.0f - 10.0f * d) + 4000.0f));
        break;
    case 1: // Bit Crush
    {
        inputGain = g;
        cleanGain = 0.0f;
        shaperGain = 1.0f;
        const float K = 1050000.0f * d * d;
        postBiasTarget = postBias = K;
        preBiasTarget = preBias = -K;
        directWeight = 10.0f;
        break;
    }
    case 2: // Rectify
        inputGain = g;
        cleanGain = 4.0f * (1.0f - d);
        shaperGain = 0.0f;
        directWeight = 1.0f;
        rectifierGain = 8.0f * d;
        break;
    case 3: // Hard Clip
        cleanGain = 4.0f - 4.0f * d;
        shaperGain = 500.0f * d * d * d * d;
        inputGain = (1.0f + 0.4f * d) * g;
        directWeight = 1.0f;
        break;
    case 4: // Distort
        cleanGain = 4.0f - 3.5f * d;
        shaperGain = 100.0f * d * d;
        inputGain = (1.0f + d) * g;
        directWeight = 1.0f;
        break;
    case 5: // Overdrive
        cleanGain = 4.0f - 2.5f * d;
        shaperGain = 100.0f * d * d;
        inputGain = (1.0f + d) * g;
        directWeight = 1.0f;
        break;
    default: // silent
        break;
    }
}

float SaturationFilterCore::processSample(float x) noexcept
{
    if (biasGliding)
    {
        postBias += (postBiasTarget - postBias) * biasGlide.take;
        preBias += (preBiasTarget - preBias) * biasGlide.take;
        if (std::fabs(postBias - postBiasTarget) <= 1e-5f && std::fabs(preBias - preBiasTarget) <= 1e-5f)
        {
            postBias = postBiasTarget;
            preBias = preBiasTarget;
            biasGliding = 0;
        }
    }

    smoothedCutoff = cutoffGlide.keep * smoothedCutoff + cutoffGlide.take * cutoff;
    const float b = smoothedCutoff;
    const float h = (-1.16f * b * b + 3.1416f) * b;
    const float l = h * 0.5f;
    const float m = 1.0f - b;
    const float m4 = m * m * m * m;

    const float k = ((1.0f - m4) * (feedbackCurve[1] + feedbackCurve[2] * b) + feedbackCurve[0] * m * m4) * (-0.85f * resonanceFeedback) *
                    feedbackSignal * loopCorrection;
    float o = k + (x * inputGain + 1e-10f - 1e-10f);
    o = (std::fabs(o + 0.5f) + 0.2f - std::fabs(o - 0.7f)) * 0.5f; // clip to -0.5..0.7
    o = o + o * o * (0.3f - o);

    const float r = stage1 + l * o;
    const float u = stage2 + l * r;
    const float w = stage3 + l * u;
    const float C = stage4 + l * w;
    const float h1 = 1.0f - h;
    stage1 = h1 * r + l * o;
    stage2 = l * r + h1 * u;
    stage3 = l * u + h1 * w;
    stage4 = l * w + h1 * C;

    feedbackHp.x = previousStage4;
    feedbackSignal = feedbackHp.highpass(C);
    previousStage4 = C;

    const float y = tapWeights[0] * o + tapWeights[1] * r + tapWeights[2] * u + tapWeights[3] * w + tapWeights[4] * C;
    const float H = outLp.lowpass(y);
    float s = std::bit_cast<float>(std::bit_cast<std::int32_t>(shaperGain * H + preBias) & mask) + postBias;
    s = std::fabs(1.0f + s) - std::fabs(s - 1.0f);
    const float H2 = std::fabs(H * rectifierGain) + (12.0f - s * s) * 0.015f * s;
    const float J = outHp.highpass(H2);

    const float z = y * cleanGain + J;
    holdPhase += holdRate;
    if (holdPhase >= 0.5f)
    {
        holdPhase -= 1.0f;
        heldValue = z;
    }
    return (heldValue * heldWeight + z * directWeight) * 4.15f;
}
} // namespace Olvex::J5M
