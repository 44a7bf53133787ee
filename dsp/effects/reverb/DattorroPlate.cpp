#include "DattorroPlate.h"

#include "dsp/core/J5Effect.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <algorithm>

namespace Olvex::J5M
{
namespace
{
/** Lengths at 29761 Hz: input allpasses 1..4, then per half allpass A, delay 1, allpass B, delay 2. */
constexpr float inputLengths[4] = {142.0f, 107.0f, 379.0f, 277.0f};
constexpr float leftLengths[4] = {672.0f, 4453.0f, 1800.0f, 3720.0f};
constexpr float rightLengths[4] = {908.0f, 4217.0f, 2656.0f, 3163.0f};
/** Output taps at 29761 Hz, in the order render reads them. */
constexpr float tapOffsets[14] = {266.0f, 2974.0f, 1913.0f, 1996.0f, 1990.0f, 187.0f, 1066.0f,
                                  353.0f, 3627.0f, 1228.0f, 2673.0f, 2111.0f, 335.0f, 121.0f};
constexpr float lfoRatios[4] = {1.0f, 1.13f, 1.11f, 1.17f};
} // namespace

DattorroPlate::DattorroPlate() noexcept = default;

void DattorroPlate::prepare(float fs)
{
    preDelayLine.resize(static_cast<std::int32_t>(0.25f * fs));
    for (int s = 0; s < 4; ++s)
        inputAllpass[s].resize(scaled(inputLengths[s], fs));
    for (auto [half, lengths] : {std::pair{&left, leftLengths}, std::pair{&right, rightLengths}})
    {
        half->allpassA.resize(scaled(lengths[0], fs));
        half->delayA = static_cast<float>(half->allpassA.n);
        half->delay1.resize(scaled(lengths[1], fs));
        half->allpassB.resize(scaled(lengths[2], fs));
        half->delayB = static_cast<float>(half->allpassB.n);
        half->delay2.resize(scaled(lengths[3], fs));
    }
    for (int t = 0; t < 14; ++t)
        taps[t] = scaled(tapOffsets[t], fs);
    preDelayLine.clear();
    for (PlateLine& line : inputAllpass)
        line.clear();
    for (Half* h : {&left, &right})
    {
        h->allpassA.clear();
        h->allpassB.clear();
        h->delay1.clear();
        h->delay2.clear();
        h->lowState = h->highState = 0.0f;
    }
    inputLow = inputHigh = 0.0f;
}

void DattorroPlate::apply(Row row, float n, float inverseRate) noexcept
{
    const auto lowCut = [&] { return J5Effect::onePoleCoefficient(lowFreqType.normalisedToValue(n) * inverseRate); };
    const auto highCut = [&] { return J5Effect::onePoleCoefficient(highFreqType.normalisedToValue(n) * inverseRate); };
    switch (row)
    {
    case Row::preDelay: setPreDelay(n); break;
    case Row::preLowCut: setInputLowCut(lowCut()); break;
    case Row::preHighCut: setInputHighCut(highCut()); break;
    case Row::diffusion: setDiffusion(n); break;
    case Row::dampingLowCut: setDampingLowCut(lowCut()); break;
    case Row::dampingHighCut: setDampingHighCut(highCut()); break;
    case Row::modulationSpeed: setModulationSpeed(0.01f + 9.99f * n * n, inverseRate); break;
    case Row::modulationAmount: setModulationTarget(n); break;
    case Row::mix: setMixTarget(n); break;
    }
}

void DattorroPlate::snapGlides() noexcept
{
    rampActive = false;
    mixCurrent = mixTarget;
    modulationCurrent = modulationTarget;
    mixStep = modulationStep = 0.0f;
}

void DattorroPlate::setPreDelay(float n) noexcept
{
    preDelay = static_cast<std::int32_t>(static_cast<float>(preDelayLine.n - 1) * n + 1.0f);
    preDelay = std::clamp(preDelay, 1, std::max(1, preDelayLine.n));
}

void DattorroPlate::setDiffusion(float n) noexcept
{
    const float d = n - 0.5f;
    inputDiffusionA = 0.76f + 0.2f * d;
    inputDiffusionB = 0.666f + 0.2f * d;
    decayDiffusionA = 0.707f + 0.1f * d;
    decayDiffusionB = 0.571f + 0.1f * d;
}

void DattorroPlate::setDampingLowCut(float coefficient) noexcept { left.lowCoefficient = right.lowCoefficient = coefficient; }

void DattorroPlate::setDampingHighCut(float coefficient) noexcept { left.highCoefficient = right.highCoefficient = coefficient; }

void DattorroPlate::setModulationSpeed(float hz, float inverseRate) noexcept
{
    for (int j = 0; j < 4; ++j)
        increment[j] = hz * inverseRate * 0.5f * lfoRatios[j];
}

void DattorroPlate::beginBlock(float smoothing) noexcept { rampSmoothing = smoothing; }

void DattorroPlate::stepRamp(float& mix, float& mod) noexcept
{
    mixStep = glideStep(mix, mixTarget, rampSmoothing);
    modulationStep = glideStep(mod, modulationTarget, rampSmoothing * 0.5f);
    mix += mixStep;
    mod += modulationStep;
    rampActive = mixStep != 0.0f || modulationStep != 0.0f;
}
} // namespace Olvex::J5M
