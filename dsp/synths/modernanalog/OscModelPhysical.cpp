#include "dsp/synths/modernanalog/OscModelPhysical.h"

#include "dsp/blocks/Random.h"
#include "dsp/blocks/filters/ZdfSections.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
constexpr float twoPi = 6.2831853f;
constexpr int lineMask = WaveguideString::lineLength - 1;
constexpr int allpassMask = WaveguideString::allpassLength - 1;

/** lo..hi, with NaN taken as lo. */
inline float clampPhysical(float v, float lo, float hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}
} // namespace

float PhysicalLowPass::process(float x) noexcept
{
    return Zdf::stateVariable(x, g, k + g, h, s1, s2).lowpass;
}

// String ----

void WaveguideString::start(float rate) noexcept
{
    for (float& v : line)
        v = 0.0f;
    for (float& v : allpass)
        v = 0.0f;
    writeIndex = 0;
    apIndex = 0;
    delay = 100.0f;
    targetDelay = 100.0f;
    stepAcc = 0.0f;
    stepInc = 1.0f;
    apDelay = 0.0f;
    mainDelay = minDelay;
    allpassActive = false;
    outCur = 0.0f;
    outPrev = 0.0f;
    dcState = 0.0f;
    agcGain = 1.0f;
    firstControl = true;
    tunedX = -1.0f;
    readFor = -1.0f;
    // A new note starts from a silent loop, its low-pass included.
    loopFilter.s1 = 0.0f;
    loopFilter.s2 = 0.0f;
    dcK = smoothingCoefficient(20.0f, rate);
    agcUpK = smoothingCoefficient(5.0f, rate);
    agcDownK = smoothingCoefficient(50.0f, rate);
    delayK = smoothingCoefficient(20.0f, rate / 8.0f);
}

float WaveguideString::filterPhase(float w) const noexcept
{
    const float c1 = std::cos(w), s1 = std::sin(w);
    const float c2 = c1 * c1 - s1 * s1, s2 = 2.0f * c1 * s1;
    // Low-pass g^2 (1 + z^-1)^2 / (a0 + a1 z^-1 + a2 z^-2), the trapezoidal form's transfer.
    const float g = loopFilter.g, k = loopFilter.k, g2 = g * g;
    const float a0 = 1.0f + g * k + g2, a1 = 2.0f * (g2 - 1.0f), a2 = 1.0f - g * k + g2;
    const float nr = 1.0f + 2.0f * c1 + c2, ni = -(2.0f * s1 + s2);
    const float dr = a0 + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
    const float m = g2 / (dr * dr + di * di);
    const float lr = lpBlend * m * (nr * dr + ni * di) + (1.0f - lpBlend);
    const float li = lpBlend * m * (ni * dr - nr * di);
    // DC blocker (1 - z^-1) / (1 - (1 - k) z^-1): a lead that grows toward low notes.
    const float r = 1.0f - dcK;
    const float dc = std::atan2(s1, 1.0f - c1) - std::atan2(r * s1, 1.0f - r * c1);
    return std::atan2(li, lr) + dc;
}

float WaveguideString::allpassPhase(float w) const noexcept
{
    const float t = w * static_cast<float>(static_cast<int>(apDelay));
    return -t - 2.0f * std::atan2(apCoef * std::sin(t), 1.0f - apCoef * std::cos(t));
}

float WaveguideString::readPhaseError(float w, float f) noexcept
{
    // The read's weights on the samples n - 1, n, n + 1 and n + 2 back, phases taken against n.
    const float wm1 = f * (-0.5f + f * (1.0f - 0.5f * f));
    const float w0 = 1.0f + f * f * (-2.5f + 1.5f * f);
    const float w1 = f * (0.5f + f * (2.0f - 1.5f * f));
    const float w2 = f * f * (-0.5f + 0.5f * f);
    const float c1 = std::cos(w), s1 = std::sin(w);
    const float c2 = c1 * c1 - s1 * s1, s2 = 2.0f * c1 * s1;
    const float re = w0 + (wm1 + w1) * c1 + w2 * c2;
    const float im = (wm1 - w1) * s1 - w2 * s2;
    return std::atan2(im, re) + w * f;
}

void WaveguideString::control(float x, float a) noexcept
{
    const float e = (2.0f - a) * a * 0.225f;
    apCoef = -0.618f * a / (std::fabs(a) + 0.15f);

    // The line is the period less the filters' phase delay at the note, so the whole loop turns
    // one cycle there. Below about rate / 1020 the loop keeps its longest line and runs slower
    // than the rate (stepInc < 1), exactly as much slower as keeps the note: the step comes from
    // the same balance, solved for the rate, from the last one (it moves little per step).
    constexpr float longest = maxDelay - 1.0f; // room for the read's own correction
    if (x != tunedX || loopFilter.g != tunedG || lpBlend != tunedBlend || dcK != tunedDcK)
    {
        float step = 1.0f;
        float w = twoPi * x;
        float n = (twoPi + filterPhase(w)) / w;
        if (n > longest)
        {
            step = stepInc > 0.0f && stepInc < 1.0f ? stepInc : x * longest;
            for (int i = 0; i < 3; ++i)
            {
                w = twoPi * x / step;
                step = clampPhysical(x * (longest - filterPhase(w) / w), 1e-6f, 1.0f);
            }
            if (step >= 0.9999f)
                step = 1.0f;
            w = twoPi * x / step;
            n = (twoPi + filterPhase(w)) / w;
        }
        tunedX = x;
        tunedG = loopFilter.g;
        tunedBlend = lpBlend;
        tunedDcK = dcK;
        tunedStep = step;
        tunedTarget = clampPhysical(n, minDelay, maxDelay);
        tunedW = w;
        readFor = -1.0f;
    }
    const float step = tunedStep, w = tunedW, n = tunedTarget;
    targetDelay = n;
    stepInc = step;
    if (step == 1.0f)
        stepAcc = 1.0f;

    delay = firstControl ? n : delay + (n - delay) * delayK;
    firstControl = false;
    if (delay == readFor && apCoef == readCoef)
        return; // the read is set for this delay already
    readFor = delay;
    readCoef = apCoef;

    apDelay = e * delay;
    // The read takes out what the all-pass delays at the note (once it is 4 samples or more and
    // leaves a line of 4), and its own interpolation's error.
    float read = delay;
    allpassActive = false;
    if (apDelay >= minDelay)
    {
        const float shortened = delay + allpassPhase(w) / w;
        allpassActive = shortened >= minDelay;
        if (allpassActive)
            read = shortened;
    }
    const float fraction = read - std::floor(read);
    mainDelay = clampPhysical(read + readPhaseError(w, fraction) / w, minDelay, maxDelay + 1.0f);
}

float WaveguideString::readLoop() noexcept
{
    // 4-point cubic Hermite at the fractional delay.
    const int n = static_cast<int>(mainDelay);
    const float f = mainDelay - static_cast<float>(n);
    const float xm1 = line[(writeIndex + n - 1) & lineMask];
    const float x0 = line[(writeIndex + n) & lineMask];
    const float x1 = line[(writeIndex + n + 1) & lineMask];
    const float x2 = line[(writeIndex + n + 2) & lineMask];
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    const float x = ((c3 * f + c2) * f + c1) * f + x0;
    if (!allpassActive)
        return x;
    const float ap = allpass[(static_cast<int>(apDelay) + apIndex) & allpassMask];
    const float y = apCoef * ap + x;
    allpass[apIndex] = y;
    apIndex = (apIndex - 1) & allpassMask;
    return ap - apCoef * y;
}

float WaveguideString::process(float e1, float e2) noexcept
{
    stepAcc += stepInc;
    if (stepAcc > 1.0f)
    {
        stepAcc -= 1.0f;
        const float read = readLoop();
        const float lp = loopFilter.process(read);
        float v = lpBlend * lp + (1.0f - lpBlend) * read + e1 + e2;
        dcState += (v - dcState) * dcK;
        v -= dcState;
        line[writeIndex] = v;
        writeIndex = (writeIndex - 1) & lineMask;

        const float magnitude = std::fabs(v);
        if (magnitude > 1.0f)
        {
            const float target = 1.0f / magnitude;
            agcGain += (target - agcGain) * (agcGain > target ? agcDownK : agcUpK);
        }
        else
            agcGain += (1.0f - agcGain) * agcUpK;
        // A short loop (a high note) can grow several-fold within the limiter's 3 ms attack:
        // above the ceiling the gain follows at once, so the model never exceeds +-3.5.
        if (magnitude * agcGain > outputCeiling)
            agcGain = outputCeiling / magnitude;
        outPrev = outCur;
        outCur = v * agcGain;
    }
    return (1.0f - stepAcc) * outPrev + stepAcc * outCur;
}

// Model ----

void PhysicalOscModel::start(float newRate, float startPhase) noexcept
{
    (void)startPhase;
    countdown = 1;
    period = 8;
    rate = newRate;
    smoothK = smoothingCoefficient(2.0f, rate / 8.0f);
    string.start(rate);
    pluckFilter.s1 = pluckFilter.s2 = 0.0f;
    sustainFilter.s1 = sustainFilter.s2 = 0.0f;
    exciterCore.phase = 0.0f;
    exciterCore.pending = 0.0f;
    exciterCore.rising = true;
}

void PhysicalOscModel::controls(bool reset, float p1, float p2, float p3, float p4, float p5, float p6, float p7) noexcept
{
    stiffnessTarget = p1;
    pluckNoise = p4;
    exciterRatioTarget = semitoneRatio(60.0f * p6);
    exciterCutoffRatio = semitoneRatio(72.0f * p5 + 12.0f);

    // Loop low-pass from the brightness: c semitones above the start frequency.
    const float a = (1.0f - p3) * 0.65f;
    const float c = std::fmin(100.0f, 24.0f + 88.0f * (1.0f - a));
    const float b = std::fmin(0.5f, semitoneRatio(c) * p7 / rate);
    const float g = (b * b * (55.787395f * b * b + 10.1080475f) + 3.1415927f) * b; // tan(pi b)
    string.loopFilter.setCoefficients(g, 2.5f);
    string.lpBlend = a < 0.05f ? 20.0f * a : 1.0f;

    sustainNoise = p2 > 0.5f ? 3.0f * (p2 - 0.5f) * (p2 - 0.5f) : 0.0f;
    sustainTri = p2 <= 0.5f ? (0.5f - p2) * (0.5f - p2) : 0.0f;

    if (reset)
    {
        stiffness = stiffnessTarget;
        exciterRatio = exciterRatioTarget;
        burstCount = static_cast<std::int32_t>(clampPhysical(rate / p7, 0.0f, 1e9f));
        burstGain = 1.0f;
    }
    filterDirty = true;
    countdown = 1;
}

void PhysicalOscModel::controlStep(float frequencyHz) noexcept
{
    const float x = clampPhysical(frequencyHz, 1.0f, 0.5f * rate) / rate;
    stiffness += (stiffnessTarget - stiffness) * smoothK;
    exciterRatio += (exciterRatioTarget - exciterRatio) * smoothK;
    exciterInc = clampPhysical(exciterRatio * x, 0.000001f, 0.25f);

    string.control(x, stiffness);

    if (filterDirty)
    {
        const float c = std::fmin(0.499f, 4.0f * x * exciterCutoffRatio);
        const float g = (11.583946f * c * c + 3.1415927f) * c;
        pluckFilter.setCoefficients(g, 1.0f);
        sustainFilter.setCoefficients(g, 3.3333333f);
        filterDirty = false;
    }
}

float PhysicalOscModel::render(float frequencyHz) noexcept
{
    if (--countdown <= 0)
    {
        countdown = period;
        controlStep(frequencyHz);
    }
    const float t = exciterCore.step(exciterInc);
    const float n = 2.0f * randomUnipolar();
    const float l1 = pluckFilter.process(pluckNoise * n + (1.0f - pluckNoise) * t);
    const float l2 = sustainFilter.process(sustainTri * t + sustainNoise * n);

    if (burstCount >= 1)
        --burstCount;
    else if (burstGain > 1e-30f)
        burstGain *= 0.98f;
    else
        burstGain = 0.0f; // the decay ends at 0 instead of running through denormals
    return 0.7f * string.process(l1 * burstGain, l2 * (1.0f - burstGain));
}
} // namespace Olvex::J5M
