#include "dsp/synths/modernanalog/OscModelPhysical.h"

#include "dsp/blocks/Random.h"
#include "dsp/blocks/filters/ZdfSections.h"

#include <cmath>

namespace Olvex::J5M
{
namespace
{
// Fraction of a note period that the loop line holds, by the loop low-pass cut-off in semitones
// above the note: the rest of the period is the low-pass's phase delay at the fundamental.
constexpr float loopCorrectionTable[104] = {
    0.75000f, 0.75919f, 0.76835f, 0.77744f, 0.78645f, 0.79534f, 0.80409f, 0.81267f, 0.82106f, 0.82925f, 0.83721f,
    0.84494f, 0.85242f, 0.85964f, 0.86661f, 0.87331f, 0.87975f, 0.88592f, 0.89183f, 0.89748f, 0.90287f, 0.90801f,
    0.91292f, 0.91758f, 0.92202f, 0.92624f, 0.93024f, 0.93404f, 0.93765f, 0.94107f, 0.94431f, 0.94737f, 0.95028f,
    0.95303f, 0.95563f, 0.95809f, 0.96042f, 0.96262f, 0.96470f, 0.96666f, 0.96852f, 0.97028f, 0.97194f, 0.97351f,
    0.97499f, 0.97638f, 0.97771f, 0.97895f, 0.98013f, 0.98124f, 0.98229f, 0.98329f, 0.98422f, 0.98511f, 0.98594f,
    0.98673f, 0.98747f, 0.98818f, 0.98884f, 0.98947f, 0.99006f, 0.99061f, 0.99114f, 0.99164f, 0.99211f, 0.99255f,
    0.99297f, 0.99336f, 0.99373f, 0.99409f, 0.99442f, 0.99473f, 0.99503f, 0.99531f, 0.99557f, 0.99582f, 0.99605f,
    0.99627f, 0.99648f, 0.99668f, 0.99687f, 0.99704f, 0.99721f, 0.99737f, 0.99751f, 0.99765f, 0.99778f, 0.99791f,
    0.99803f, 0.99814f, 0.99824f, 0.99834f, 0.99843f, 0.99852f, 0.99860f, 0.99868f, 0.99876f, 0.99883f, 0.99889f,
    0.99895f, 0.99901f, 0.99907f, 0.99912f, 0.99917f};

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
    outCur = 0.0f;
    outPrev = 0.0f;
    dcState = 0.0f;
    agcGain = 1.0f;
    firstControl = true;
    // A new note starts from a silent loop, its low-pass included.
    loopFilter.s1 = 0.0f;
    loopFilter.s2 = 0.0f;
    dcK = smoothingCoefficient(20.0f, rate);
    agcUpK = smoothingCoefficient(5.0f, rate);
    agcDownK = smoothingCoefficient(50.0f, rate);
    delayK = smoothingCoefficient(20.0f, rate / 8.0f);
}

void WaveguideString::control(float x, float a, float rate) noexcept
{
    // Below rate / 1020 the loop keeps its longest length and runs slower than the rate, so
    // neither the line nor its 4-point read ever reach past their ends.
    const float n = clampPhysical(loopCorrection / x, minDelay, maxDelay);
    targetDelay = n;
    const float d = clampPhysical(160.0f * n / rate, 1.0f, 2.1f);
    const float e = (2.0f - a) * a * 0.225f;
    apCoef = -0.618f * a / (std::fabs(a) + 0.15f);
    // The line holds loopCorrection of a period and the loop low-pass delays by the rest, so at
    // full rate the loop sounds the note. Only a loop clamped at 1020 runs slower (below 1), and
    // then exactly as much slower as keeps its pitch on the note.
    stepInc = x * n / loopCorrection;
    if (stepInc >= 0.9999f)
    {
        stepInc = 1.0f;
        stepAcc = 1.0f;
    }
    apDelay = e * delay;
    mainDelay = delay - e * delay * (0.408f - 0.308f * e) * d;
    delay = firstControl ? n : delay + (n - delay) * delayK;
    firstControl = false;
}

float WaveguideString::readLoop() noexcept
{
    if (apDelay >= 4.0f && mainDelay >= 4.0f)
    {
        const float x = line[(writeIndex + static_cast<int>(mainDelay)) & lineMask];
        const float ap = allpass[(static_cast<int>(apDelay) + apIndex) & allpassMask];
        const float y = apCoef * ap + x;
        allpass[apIndex] = y;
        apIndex = (apIndex - 1) & allpassMask;
        return ap - apCoef * y;
    }
    // 4-point cubic Hermite at the fractional delay.
    const int n = static_cast<int>(delay);
    const float f = delay - static_cast<float>(n);
    const float xm1 = line[(writeIndex + n - 1) & lineMask];
    const float x0 = line[(writeIndex + n) & lineMask];
    const float x1 = line[(writeIndex + n + 1) & lineMask];
    const float x2 = line[(writeIndex + n + 2) & lineMask];
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * f + c2) * f + c1) * f + x0;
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

float PhysicalOscModel::loopCorrectionAt(float semitones) noexcept
{
    const float c = clampPhysical(semitones, 0.0f, 102.0f);
    const int i = static_cast<int>(c);
    const float f = c - static_cast<float>(i);
    return loopCorrectionTable[i] + (loopCorrectionTable[i + 1] - loopCorrectionTable[i]) * f;
}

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
    string.loopCorrection = loopCorrectionAt(c);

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

    string.control(x, stiffness, rate);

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
