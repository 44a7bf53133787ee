#include "engine/instrument/InstrumentOutputStage.h"

#include "engine/instrument/SpanKernels.h"
#include "engine/modules/GlideRules.h"

#include <cmath>
#include <initializer_list>

namespace Znt
{
void InstrumentOutputStage::Smoother::setTarget(float value) noexcept
{
    // The threshold is 0.2 % of the jump, taken when the target moves: recomputed from the
    // shrinking remaining distance, it would let the float one-pole stall just outside it.
    if (value != target)
    {
        const double distance = std::fabs(static_cast<double>(value) - static_cast<double>(current)) * 0.002;
        threshold = distance < 1e-6 ? 1e-6f : static_cast<float>(distance);
    }
    target = value;
    settled = target == current;
}

void InstrumentOutputStage::Smoother::snap() noexcept
{
    if (!settled)
        settled = Glide::settle(current, target, threshold);
}

void InstrumentOutputStage::start(float sampleRate, bool isSynth) noexcept
{
    const float w = Glide::pole(20.0f, sampleRate);
    for (Smoother* s : {&left, &right})
    {
        s->coefficient = w;
        s->current = s->target;
        s->settled = true;
    }
    if (!isSynth)
    {
        wet.coefficient = w;
        wet.current = wet.target;
        wet.settled = true;
    }
    takeFirstTargets = true;
}

void InstrumentOutputStage::snap(bool isSynth) noexcept
{
    if (!isSynth)
        wet.snap();
    left.snap();
    right.snap();
}

void InstrumentOutputStage::startRetiringFade(float sampleRate) noexcept
{
    const auto frames = static_cast<std::int64_t>(sampleRate > 0.0f ? sampleRate : 0.0f);
    outputFade.target = 0.0f;
    if (frames <= 0)
    {
        outputFade.value = 0.0f;
        outputFade.remaining = 0;
        outputFade.step = 0.0f;
        return;
    }
    outputFade.value = 1.0f;
    outputFade.length = frames;
    outputFade.inverseLength = 1.0f / static_cast<float>(frames);
    outputFade.remaining = frames;
    outputFade.step = (outputFade.target - outputFade.value) * outputFade.inverseLength;
}

void InstrumentOutputStage::apply(const float* const* inputs, float** outputs, int p, int n, float levelGain, float panLeft,
                                  float panRight, bool fading, Mode mode) noexcept
{
    left.setTarget(levelGain * panLeft);
    right.setTarget(levelGain * panRight);
    if (takeFirstTargets)
    {
        // The first span after a start plays at the gains it is given, as an instance that has
        // run for a while does: a glide from the built values would fade in the first notes of
        // a fresh instance and of no later pass.
        takeFirstTargets = false;
        for (Smoother* s : {&left, &right, &wet})
        {
            s->current = s->target;
            s->settled = true;
        }
    }
    const bool glideLeft = left.current != left.target;
    const bool glideRight = right.current != right.target;
    const bool glideWet = !mode.isSynth && !wet.settled;
    const bool mixLevel = mode.dryWetIsMixLevel && !fading;

    float* out0 = outputs[0] + p;
    float* out1 = outputs[1] + p;
    if (mode.isSynth && !fading && !glideLeft && !glideRight)
    {
        // The usual case: each channel times its settled gain.
        SpanKernels::scale(out0, left.target, n);
        SpanKernels::scale(out1, right.target, n);
        return;
    }
    const float* in0 = inputs != nullptr && inputs[0] != nullptr ? inputs[0] + p : nullptr;
    const float* in1 = inputs != nullptr && inputs[1] != nullptr ? inputs[1] + p : nullptr;
    for (int i = 0; i < n; ++i)
    {
        float f = 1.0f;
        if (fading)
        {
            if (outputFade.remaining > 0)
            {
                --outputFade.remaining;
                outputFade.value = outputFade.target - static_cast<float>(outputFade.remaining) * outputFade.step;
            }
            f = outputFade.value;
        }
        float y0 = out0[i];
        float y1 = out1[i];
        if (!mode.isSynth)
        {
            float w = wet.target;
            if (glideWet)
            {
                wet.current = Glide::step(wet.current, wet.target, wet.coefficient);
                w = wet.current;
            }
            const float d0 = in0 != nullptr ? in0[i] : 0.0f;
            const float d1 = in1 != nullptr ? in1[i] : 0.0f;
            y0 = mixLevel ? y0 * w + d0 : d0 + (y0 - d0) * w;
            y1 = mixLevel ? y1 * w + d1 : d1 + (y1 - d1) * w;
        }
        float gL = left.target;
        if (glideLeft)
        {
            left.current = Glide::step(left.current, left.target, left.coefficient);
            gL = left.current;
        }
        float gR = right.target;
        if (glideRight)
        {
            right.current = Glide::step(right.current, right.target, right.coefficient);
            gR = right.current;
        }
        out0[i] = fading ? y0 * gL * f : y0 * gL;
        out1[i] = fading ? y1 * gR * f : y1 * gR;
    }
}
} // namespace Znt
