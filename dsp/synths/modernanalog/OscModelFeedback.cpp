#include "dsp/synths/modernanalog/OscModelFeedback.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
/** lo..hi, with NaN taken as lo. */
inline float clampFeedback(float v, float lo, float hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}
} // namespace

// Delay line ----

void FeedbackDelayLine::rewind() noexcept
{
    writeIndex = 0;
    oldRead = newRead = 100;
    oldFraction = newFraction = 0.0f;
}

void FeedbackDelayLine::retune(float delaySamples) noexcept
{
    oldRead = newRead;
    oldFraction = newFraction;
    // A period outside the line (a note below rate / 3998 or a modulated delay) is clamped, so
    // the read index stays inside 0..3999.
    const float d = clampFeedback(delaySamples, minDelay, maxDelay);
    const auto whole = static_cast<std::int32_t>(d);
    newFraction = d - static_cast<float>(whole);
    newRead = writeIndex + whole;
    if (newRead > length - 1)
        newRead -= length;
}

float FeedbackDelayLine::read(float fade) noexcept
{
    const float a = data[oldRead] + (data[oldRead + 1] - data[oldRead]) * oldFraction;
    const float b = data[newRead] + (data[newRead + 1] - data[newRead]) * newFraction;
    oldRead = oldRead == 0 ? length - 1 : oldRead - 1;
    newRead = newRead == 0 ? length - 1 : newRead - 1;
    return a * (1.0f - fade) + b * fade;
}

void FeedbackDelayLine::write(float v) noexcept
{
    data[writeIndex] = v;
    if (writeIndex == 0)
    {
        data[length] = data[0];
        writeIndex = length - 1;
    }
    else
        --writeIndex;
}

// Model ----

void FeedbackOscModel::start(float newRate, float startPhase) noexcept
{
    triCore.start(startPhase);
    sawPhase = pulsePhase = startPhase;
    sawPending = pulsePending = 0.0f;
    pulseHigh = startPhase <= 0.5f;
    rate = newRate;
    dcK = smoothingCoefficient(10.0f, rate);
    fbK = smoothingCoefficient(2.0f, rate);
    for (float& v : resonatorLine.data)
        v = 0.0f;
    resonatorLine.rewind();
    feedbackLine.rewind();
    dcState = toneState = 0.0f;
    xfade = 1.0f;
    xfadeStep = 0.0f;
    firstStart = true;
    retune = true;
}

void FeedbackOscModel::controls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept
{
    (void)p7;
    triWeight = p1 < 0.5f ? 1.0f - 2.0f * p1 : 0.0f;
    sawWeight = p1 < 0.5f ? 2.0f * p1 : 2.0f - 2.0f * p1;
    pulseWeight = p1 > 0.5f ? 2.0f * p1 - 1.0f : 0.0f;
    pulseWidth = p2;
    tuneAmount = p3;
    feedbackTarget = p4;
    lineMix = p6;
    fixedDelay = rate / (100.0f * std::pow(20.0f, p3));
    // Above half the rate the one-pole coefficient would leave its stable range (low host rates).
    const float toneHz = 100.0f + 20000.0f * p5 * p5 * p5;
    toneK = smoothingCoefficient(std::fmin(toneHz, 0.5f * rate), rate);
    retune = true;
    if (reset)
    {
        feedbackAmount = p4;
        feedbackLine.rewind();
        dcState = 0.0f;
        if (firstStart)
        {
            resonatorLine.oldRead = resonatorLine.newRead;
            resonatorLine.oldFraction = resonatorLine.newFraction;
        }
        firstStart = false;
    }
}

float FeedbackOscModel::render(float frequencyHz) noexcept
{
    const float x = frequencyHz / rate;
    feedbackAmount += (feedbackTarget - feedbackAmount) * fbK;
    if (retune)
    {
        feedbackLine.retune((1.0f - lineMix) * fixedDelay + lineMix * (0.5f * tuneAmount + 0.5f) / x);
        resonatorLine.retune(1.0f / x);
        xfade = 0.0f;
        xfadeStep = 1.0f / 32.0f;
        retune = false;
    }

    const float inc = clampFeedback(x, 0.000001f, 0.25f);
    const float t = triCore.step(inc);

    // Saw, its wrap corrected over two samples.
    float sawPrev = sawPending;
    float sawCorrection = 0.0f;
    sawPhase += inc;
    if (sawPhase >= 1.0f)
    {
        sawPhase -= 1.0f;
        const float o = sawPhase / inc;
        sawPrev -= 0.5f * o * o;
        sawCorrection = 0.5f * (1.0f - o) * (1.0f - o);
    }
    sawPending = sawPhase + sawCorrection;
    const float saw = 2.0f * sawPrev - 1.0f;

    // Pulse, both edges corrected; the width keeps two increments from either end.
    const float w = clampFeedback(pulseWidth, 2.0f * inc, 1.0f - 2.0f * inc);
    float pulsePrev = pulsePending;
    float pulseCorrection = 0.0f;
    pulsePhase += inc;
    const bool above = pulsePhase >= w;
    if (above != pulseHigh)
    {
        const float o = (pulsePhase - w) / inc;
        if (o >= -1.0f && o <= 1.0f)
        {
            pulsePrev += 0.5f * o * o;
            pulseCorrection = -0.5f * (1.0f - o) * (1.0f - o);
        }
        pulseHigh = above;
    }
    if (pulsePhase >= 1.0f)
    {
        pulsePhase -= 1.0f;
        pulseHigh = false;
        const float o = pulsePhase / inc;
        pulsePrev -= 0.5f * o * o;
        pulseCorrection += 0.5f * (1.0f - o) * (1.0f - o);
    }
    pulsePending = (pulsePhase < w ? 0.0f : 1.0f) + pulseCorrection;
    const float pulse = 2.0f * pulsePrev - 1.0f;

    const float osc = 0.5f * (triWeight * t + sawWeight * saw + pulseWeight * pulse);

    if (xfade < 1.0f)
        xfade += xfadeStep;
    const float r = resonatorLine.read(xfade);
    const float y = feedbackLine.read(xfade);
    dcState += (r - dcState) * dcK;
    const float h = r - dcState;
    toneState += (y - toneState) * toneK;
    feedbackLine.write(h);
    const float v = osc + feedbackAmount * toneState + (0.5f * feedbackAmount + 0.5f) * h;
    resonatorLine.write((std::fabs(v + 0.5f) - std::fabs(v - 0.5f)) * 0.5f); // v clipped to +-0.5
    return h;
}
} // namespace Olvex::J5M
