#include "dsp/blocks/filters/SaturationModel.h"
#include "dsp/core/Denormals.h"

#include <bit>
#include <cmath>
#include <initializer_list>

namespace Olvex::J5M
{
SaturationModel::SaturationModel() noexcept
{
    // Sections for 44100 Hz in the Overdrive setting.
    inHp.setHighpass(80.0f / 44100.0f, false);
    outLp.setLowpass(1400.0f / 44100.0f);
    outHp.setHighpass(600.0f / 44100.0f);
}

bool SaturationModel::setSamplePeriod(float T) noexcept
{
    samplePeriod = T;
    cutoffGlide = RateGlide::forPeriod(0.95f, 0.05f, T);
    biasGlide = RateGlide::forPeriod(1.0f - 1e-4f, 1e-4f, T);
    energyGlide = RateGlide::forPeriod(0.995f, 0.005f, T);
    lowCutoffThreshold = 200.0f * T;
    inHp.setHighpass(80.0f * T, false);
    appliedSaturationType = -1;
    outLp.clearHistory();
    outHp.clearHistory();
    return true;
}

void SaturationModel::setNormalisedCutoff(float x) noexcept
{
    const float c = 1.95f * std::pow(x, 0.33f);
    cutoff = std::fmin(0.99f, std::fmax(4e-6f, c)); // fmax drops a NaN
}

void SaturationModel::setResonance(float x) noexcept
{
    const float y = 0.8f * std::fmin(1.0f, std::fmax(0.0f, x));
    resonanceCurve = ((y - 3.0f) * y + 3.0f) * y;
    resonanceFeedback = resonanceCurve + 0.042f;
}

void SaturationModel::setDriveAmount(float x) noexcept { drive = std::fmin(1.0f, std::fmax(0.0f, x)); }

void SaturationModel::applySaturationType() noexcept
{
    const float d = drive, b = baseInputGain;
    rectifierGain = directWeight = heldWeight = holdRate = 0.0f;
    switch (appliedSaturationType)
    {
    case 0: // Resample
        inputGain = b;
        cleanGain = 4.0f;
        shaperGain = 0.0f;
        heldWeight = 1.0f;
        holdRate = d > 0.1f ? std::fmax(4e-6f, (1.0f - d) * samplePeriod * 4000.0f)
                            : std::fmin(1.0f, (1.0f - d) * samplePeriod * ((1.0f - 10.0f * d) * 40000.0f + 4000.0f));
        break;
    case 1: // Bit Crush: -q before the shaper and +q after quantise to the float spacing at q
    {
        inputGain = b;
        cleanGain = 0.0f;
        shaperGain = 1.0f;
        directWeight = 10.0f;
        const float q = d * d * 1050000.0f;
        postBiasTarget = postBias = q;
        preBiasTarget = preBias = -q;
        break;
    }
    case 2: // Rectify
        inputGain = b;
        cleanGain = 4.0f * (1.0f - d);
        shaperGain = 0.0f;
        rectifierGain = 8.0f * d;
        directWeight = 1.0f;
        break;
    case 3: // Hard Clip
        inputGain = b * (1.0f + 0.4f * d);
        cleanGain = 4.0f - 4.0f * d;
        shaperGain = 500.0f * d * d * d * d;
        directWeight = 1.0f;
        break;
    case 4: // Distort
        inputGain = b * (1.0f + d);
        cleanGain = 4.0f - 3.5f * d;
        shaperGain = 100.0f * d * d;
        directWeight = 1.0f;
        break;
    case 5: // Overdrive
        inputGain = b * (1.0f + d);
        cleanGain = 4.0f - 2.5f * d;
        shaperGain = 100.0f * d * d;
        directWeight = 1.0f;
        break;
    default: // silent
        break;
    }
    inputOffset = inputOffset > 0.0f ? -1e-15f : 1e-15f;
}

void SaturationModel::setMode() noexcept
{
    if (saturationType != appliedSaturationType)
    {
        appliedSaturationType = saturationType;
        const SaturationTypeSetting s = saturationTypeSetting(saturationType);
        if (!s.keepsBiases)
        {
            postBiasTarget = s.postBiasTarget;
            preBiasTarget = s.preBiasTarget;
            biasGliding = 1;
            // Left from bit crushing: jump rather than glide for seconds.
            if (std::fabs(postBias) > 1.0f)
            {
                postBias = postBiasTarget;
                preBias = preBiasTarget;
            }
        }
        mask = s.mask;
        setOutputHighpass(2.0f * s.outputHighpassHz * samplePeriod);
        setOutputLowpass(2.0f * s.outputLowpassHz * samplePeriod);
        outLp.clearHistory();
        outHp.clearHistory();
    }
    if (filterType != appliedFilterType)
    {
        appliedFilterType = filterType;
        saturationTapWeights(filterType, tapWeights);
    }
    for (float* v : {&stage1, &stage2, &stage3, &stage4, &feedback1, &feedback2, &inHp.y, &outLp.y, &outHp.y})
        flushTiny(*v, saturationStateFloor);
}

void SaturationModel::updateCoefficients() noexcept
{
    applySaturationType();
    lastOutput = smoothedCutoff = cutoff;
    lowCutoffBias = lowCutoffThreshold > cutoff ? 1.0f : 0.001f;
    setPoleTerms(cutoff);
}

void SaturationModel::setPoleTerms(float c) noexcept
{
    // A polynomial close to cos(pi c).
    const float u = c - 0.5f;
    const float u2 = u * u;
    const float p = (u2 * (-2.200619f * u2 - 1.1424173f) - 1.576857f) * u;
    pole = p;
    poleA = (1.0f - p) * 0.5f;
    poleB = (1.0f - p * p) * 0.5f;
    twoPole = 2.0f * p;
    negPoleSquared = -p * p;
}

void SaturationModel::glideBiases() noexcept
{
    if (!biasGliding)
        return;
    postBias += (postBiasTarget - postBias) * biasGlide.take;
    preBias += (preBiasTarget - preBias) * biasGlide.take;
    if (std::fabs(postBias - postBiasTarget) <= 1e-4f && std::fabs(preBias - preBiasTarget) <= 1e-4f)
    {
        postBias = postBiasTarget;
        preBias = preBiasTarget;
        biasGliding = 0;
    }
}

float SaturationModel::filter(float xIn) noexcept
{
    const float R = (0.96f * resonanceFeedback - 0.04f * energy) * poleB;
    const float f = (2.72f * R + 0.64f) * R + 1.0f;
    const float k = R * f * (2.0f + R * f - f);

    const float y = (xIn + feedback1) * k;
    const float z = feedback1 + y;
    const float e = (std::fabs(z + 4.0f) - std::fabs(z - 4.0f)) * 0.5f;
    feedback1 = twoPole * e + feedback2;
    feedback2 = negPoleSquared * e - y;

    const float s0 = xIn + e;
    energy = energyGlide.keep * energy + energyGlide.take * (e * e + lowCutoffBias);

    const float a = poleA;
    const float old1 = stage1, old2 = stage2, old3 = stage3;
    stage1 = (stageInput + s0 - 2.0f * stage1) * a + stage1;
    stageInput = s0;
    stage2 = (old1 + stage1 - 2.0f * stage2) * a + stage2;
    stage3 = (old2 + stage2 - 2.0f * stage3) * a + stage3;
    stage4 = (old3 + stage3 - 2.0f * stage4) * a + stage4;

    return tapWeights[0] * s0 + tapWeights[1] * stage1 + tapWeights[2] * stage2 + tapWeights[3] * stage3 + tapWeights[4] * stage4;
}

float SaturationModel::shape(float y2, bool useMask) const noexcept
{
    float s = shaperGain * y2 + preBias;
    if (useMask)
        s = std::bit_cast<float>(std::bit_cast<std::int32_t>(s) & mask);
    const float v = s + postBias;
    const float h = std::fabs(v + 1.0f) - std::fabs(v - 1.0f);
    return 0.015f * h * (12.0f - h * h);
}

float SaturationModel::processSample(float x) noexcept
{
    glideBiases();
    smoothedCutoff = cutoffGlide.keep * smoothedCutoff + cutoffGlide.take * cutoff;
    lowCutoffBias = lowCutoffThreshold > smoothedCutoff ? 1.0f : 0.001f;
    setPoleTerms(smoothedCutoff);

    const float mix = filter(x * inputGain + inputOffset);
    const float t = 0.2f * inHp.highpass(mix);
    const float y2 = outLp.lowpass(t);
    const float r = std::fabs(y2 * rectifierGain) + shape(y2, true);
    const float o = t * cleanGain + outHp.highpass(r);

    holdPhase += holdRate;
    if (holdPhase >= 0.5f)
    {
        holdPhase -= 1.0f;
        heldValue = o;
    }
    lastOutput = (directWeight * o + heldWeight * heldValue) * 5.4f;
    return lastOutput;
}

float SaturationModel::processSampleFixed(float x) noexcept
{
    glideBiases();
    const float xIn = x * inputGain + inputOffset;
    lastOutput = xIn;
    const float mix = filter(xIn);
    const float t = 0.2f * inHp.highpass(mix);
    const float y2 = outLp.lowpass(t);
    const float r = std::fabs(y2 * rectifierGain) + shape(y2, false);
    const float o = t * cleanGain + outHp.highpass(r);
    lastOutput = o * directWeight * 5.4f;
    return lastOutput;
}

float SaturationModel::processSampleLean(float x) noexcept
{
    glideBiases();
    smoothedCutoff = cutoffGlide.keep * smoothedCutoff + cutoffGlide.take * cutoff;
    lowCutoffBias = lowCutoffThreshold > smoothedCutoff ? 1.0f : 0.001f;
    setPoleTerms(smoothedCutoff);

    const float mix = filter(x * inputGain + inputOffset);
    const float t = 0.2f * mix;
    const float y2 = outLp.lowpass(t);
    const float o = t * cleanGain + outHp.highpass(shape(y2, false));
    return (directWeight + heldWeight) * o * 5.4f;
}
} // namespace Olvex::J5M
