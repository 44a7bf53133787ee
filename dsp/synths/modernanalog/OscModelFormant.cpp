#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <cmath>

namespace Olvex::J5M
{
namespace formantDetail
{
// sin(2 pi x) for any x, from the shared table.
float sinCycles(float x) noexcept { return readSine1024(x - std::floor(x)); }
} // namespace formantDetail

void FormantOscModel::start(float newRate, float startPhase) noexcept
{
    notePhase = grainPhase = formantPhase = startPhase;
    pendingOut = 0.0f;
    formantInc = 0.0f;
    firstSample = true;
    lastP4 = lastP5 = lastP6 = 0.0f;
    rate = newRate;
    smoothK = smoothingCoefficient(20.0f, rate);
    dcK = smoothingCoefficient(10.0f, rate);
    dcState = 0.0f;
}

void FormantOscModel::controls(bool reset, const float* p) noexcept
{
    ratioTarget = semitoneRatio(96.0f * p[0]); // eight octaves
    formantStepTarget = 100.0f * ratioTarget / rate;
    p3Target = p[2];
    p4Target = p[3];
    p5Target = p[4];
    p6Target = p[5];
    sweepPole = p[1] > 0.0f ? 1.0f - smoothingCoefficient(200.0f * p[1] * p[1] + 1.0f, rate) : 1.0f;
    if (reset)
    {
        ratio = ratioTarget;
        formantStep = formantStepTarget;
        p3 = p3Target;
        p4 = p4Target;
        p5 = p5Target;
        p6 = p6Target;
    }
}

float FormantOscModel::grainValue(float n, float q, float phi, float c, float d, float g) noexcept
{
    using formantDetail::sinCycles;
    float h = 0.5f * (1.0f + sinCycles(0.5f * q + 0.25f)); // 1 at the grain start, 0 at its end
    float l, base;
    if (d < 0.333f)
    {
        l = 1.5f * d + 0.25f;
        base = 1.0f;
    }
    else
    {
        l = 0.7495f - 0.75f * (d - 0.33f);
        base = d < 0.666f ? -sinCycles(l) : 0.001f;
    }
    const float s = sinCycles(l + phi);
    float mod;
    if (c < 0.5f)
    {
        mod = 1.0f + (sinCycles(n + 0.25f) - 1.0f) * 2.0f * c;
        // The grain of the second half of the note period, including its start value at n = 0.5:
        // a silenced grain (c = 0) must not begin with a step correction of a full grain.
        if (n >= 0.5f)
            h *= 2.0f * c;
    }
    else
        mod = sinCycles(0.5f * c + n);
    return ((s + base) * h - base) * (1.0f - g + g * mod);
}

float FormantOscModel::grainStep(float a, float b, float c, float d, float e, float g) noexcept
{
    float prev = pendingOut;
    a = a < 0.125f ? a : 0.125f;
    b = b < 0.25f ? b : 0.25f;
    grainPhase += 2.0f * a;
    notePhase += a;
    formantInc *= e;
    if (firstSample)
    {
        formantInc = b;
        firstSample = false;
    }
    float corr = 0.0f;
    if (grainPhase >= 1.0f)
    {
        formantInc = b;
        grainPhase -= 1.0f;
        const float o = grainPhase / (2.0f * a); // part of a sample since the grain start
        const float t = 1.0f - o;
        const bool periodEnd = notePhase >= 1.0f;
        const float u = grainValue(periodEnd ? 1.0f : 0.5f, 1.0f, formantPhase + b * t, lastP4 + (c - lastP4) * t,
                                   lastP5 + (d - lastP5) * t, lastP6 + (g - lastP6) * t);
        const float v = grainValue(periodEnd ? 0.0f : 0.5f, 0.0f, 0.0f, c, d, g);
        const float jump = v - u;
        prev += 0.5f * o * o * jump;
        corr = -0.5f * t * t * jump;
        formantPhase = o * b;
        if (notePhase > 1.0f)
            notePhase = 0.5f * grainPhase; // re-locks the note phase to the grains
    }
    else
    {
        formantPhase += formantInc;
        if (formantPhase > 1.0f)
            formantPhase -= 1.0f;
    }
    if (notePhase >= 1.0f)
        notePhase -= 1.0f;
    pendingOut = corr + grainValue(notePhase, grainPhase, formantPhase, c, d, g);
    lastP4 = c;
    lastP5 = d;
    lastP6 = g;
    return prev;
}

float FormantOscModel::render(float f) noexcept
{
    p4 += (p4Target - p4) * smoothK;
    p5 += (p5Target - p5) * smoothK;
    ratio += (ratioTarget - ratio) * smoothK;
    formantStep += (formantStepTarget - formantStep) * smoothK;
    p3 += (p3Target - p3) * smoothK;
    p6 += (p6Target - p6) * smoothK;
    const float noteInc = f / rate;
    // The blend reads the p3 target; the fixed step and ratio their smoothed values.
    const float b = (1.0f - p3Target) * formantStep + p3Target * noteInc * ratio;
    const float y = grainStep(noteInc, b, p4, p5, sweepPole, p6);
    dcState += (y - dcState) * dcK;
    return (y - dcState) * 0.5f;
}
} // namespace Olvex::J5M
