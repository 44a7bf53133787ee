#include "dsp/synths/modulators/ModLfo.h"

#include "dsp/core/J5Random.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
const float ModLfo::divisionBeats[divisionCount] = {0.0625f, 1.0f / 12.0f, 0.09375f, 0.125f, 1.0f / 6.0f, 0.1875f,
                                                    0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f,
                                                    1.0f, 4.0f / 3.0f, 1.5f, 2.0f, 2.5f, 3.0f,
                                                    3.5f, 4.0f, 5.0f, 6.0f, 8.0f};

const float ModLfo::speedRatios[21] = {1.0f / 32, 1.0f / 24, 1.0f / 16, 1.0f / 12, 1.0f / 8, 1.0f / 6, 1.0f / 4,
                                       1.0f / 3, 1.0f / 2, 2.0f / 3, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f,
                                       12.0f, 16.0f, 24.0f, 32.0f};

namespace
{
constexpr float ratioTable[11] = {1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 24.0f, 32.0f};

int integer1to16(float v) noexcept { return 1 + ModulatorUnits::listIndex(v, 16); }

/** One-pole coefficient with its corner at smoothHz + 0.1 Hz; 1 (no smoothing) above 49 Hz. */
float smoothing(float smoothHz, float callPeriod) noexcept
{
    if (smoothHz > 49.0f)
        return 1.0f;
    const float h = (smoothHz + 0.1f) * callPeriod;
    return ((h * h - h) * 17.7f + 6.28f) * h;
}

const xvParameterTypeLFORateMod& continuousSpeedType()
{
    static const xvParameterTypeLFORateMod type(true);
    return type;
}
const xvParameterTypeLFORateMod& steppedSpeedType()
{
    static const xvParameterTypeLFORateMod type(false);
    return type;
}
const xvParameterTypeFloat& freeLengthType()
{
    static const xvParameterTypeFloat type("%.0f ms", nullptr, 10.0f, 1000.0f);
    return type;
}
} // namespace

const xvParameterTypeString& ModLfo::divisionList()
{
    static const xvParameterTypeString type(
        "1/64|1/32T|1/64D|1/32|1/16T|1/32D|1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|2/4|5/8|3/4|7/8|4/4|5/4|6/4|8/4");
    return type;
}

float ModLfo::sCurve(float h) noexcept
{
    const float h3 = h * h * h;
    return (64.0f / 21.0f) * (h - 1.5f * h3 + 0.5f * h3 * h * h);
}

float ModLfo::shape(int item, float x) noexcept
{
    const float a = sCurve(x * 0.5f);
    const float b = sCurve((1.0f - x) * 0.5f);
    switch (item)
    {
    case 0: return 0.0f;
    case 1: return 1.0f;
    case 2: return -1.0f;
    case 3: return x;
    case 4: return x - 1.0f;
    case 5: return 2.0f * x - 1.0f;
    case 6: return 1.0f - x;
    case 7: return -x;
    case 8: return 1.0f - 2.0f * x;
    case 9: return a;
    case 10: return a - 1.0f;
    case 11: return 2.0f * a - 1.0f;
    case 12: return b;
    case 13: return b - 1.0f;
    case 14: return 2.0f * b - 1.0f;
    case 15: return 1.0f - a;
    case 16: return -a;
    case 17: return 1.0f - 2.0f * a;
    case 18: return 1.0f - b;
    case 19: return -b;
    case 20: return 1.0f - 2.0f * b;
    case 21: return x < 0.125f ? 1.0f : 0.0f;
    case 22: return x < 0.125f ? 1.0f : -1.0f;
    case 23: return x < 0.125f ? -1.0f : 0.0f;
    case 24: return x < 0.125f ? -1.0f : 1.0f;
    case 25: return x < 0.25f ? 1.0f : 0.0f;
    case 26: return x < 0.25f ? 1.0f : -1.0f;
    case 27: return x < 0.25f ? -1.0f : 0.0f;
    case 28: return x < 0.25f ? -1.0f : 1.0f;
    default: return 0.0f;
    }
}

float ModLfo::quantiseRate(float r) noexcept
{
    float best = 1.0f;
    if (!(r >= speedRatios[0]))
        return best;
    for (float ratio : speedRatios)
        if (ratio <= r)
            best = ratio;
    return best;
}

// Settings ----

void ModLfo::Settings::reset() noexcept
{
    changeCount = rateChangeCount = 0;
}

float ModLfo::Settings::speed(float v) const noexcept
{
    if (continuousSpeed)
        return std::exp2(5.0f * (2.0f * std::clamp(v, 0.0f, 1.0f) - 1.0f));
    const int k = std::clamp(static_cast<int>(20.9f * std::clamp(v, 0.0f, 1.0f)), 0, 20);
    return k < 10 ? 1.0f / ratioTable[10 - k] : ratioTable[k - 10];
}

void ModLfo::Settings::setValue(int index, float v) noexcept
{
    if (index >= 0 && index < valueCount)
    {
        values[index] = v;
        switch (index)
        {
        case 0: break;
        case 1: sync = v > 0.5f; break;
        case 2:
            rate = speed(v);
            ++rateChangeCount;
            ++lengthChangeCount;
            break;
        case 3:
            continuousSpeed = v > 0.5f;
            rate = speed(values[2]);
            ++rateChangeCount;
            ++lengthChangeCount;
            ++changeCount;
            break;
        case 4: drift = v; break;
        case 5: trigger = ModulatorUnits::listIndex(v, 4); break;
        case 6:
        {
            const float inverse = 1.0f - v;
            smoothHz = 50.0f * inverse * inverse * inverse;
            break;
        }
        case 7: fade = v; break;
        case 8: numSteps = integer1to16(v); break;
        case 9: repeat = ModulatorUnits::listIndex(v, 22); break;
        case 10: loopStart = integer1to16(v); break;
        case 11:
            loopEnd = integer1to16(v);
            ++lengthChangeCount;
            break;
        default:
        {
            Step& s = steps[(index - 12) / 2];
            if (index % 2 == 0)
            {
                s.syncLengthBeats = divisionBeats[ModulatorUnits::listIndex(v, divisionCount)];
                s.freeLengthMs = 10.0f + 990.0f * std::clamp(v, 0.0f, 1.0f);
                ++lengthChangeCount;
            }
            else
                s.shape = ModulatorUnits::listIndex(v, 29);
            break;
        }
        }
    }
    ++changeCount;
}

const xvParameterType* ModLfo::Settings::parameterType(int index, bool bankA) const noexcept
{
    (void)bankA; // the preset lists belong to the engine
    if (index == 2)
        return continuousSpeed ? &continuousSpeedType() : &steppedSpeedType();
    if (index >= 12 && index <= 42 && index % 2 == 0)
        return sync ? static_cast<const xvParameterType*>(&divisionList()) : &freeLengthType();
    return nullptr;
}

// State ----

float ModLfo::State::shapeValue(float x) const noexcept
{
    return ModLfo::shape(settings->steps[std::clamp(step, 0, stepCount - 1)].shape, x);
}

void ModLfo::State::updateCycleLength() noexcept
{
    const Settings& s = *settings;
    float beats = 0.0f, ms = 0.0f;
    const float r = s.rate > 0.0f ? s.rate : 1.0f;
    for (int i = 0; i < std::clamp(s.loopEnd, 1, stepCount); ++i)
    {
        beats += s.steps[i].syncLengthBeats / r;
        ms += s.steps[i].freeLengthMs / r;
    }
    cycleBeats = beats;
    cycleMs = ms;
}

float ModLfo::State::incrementFor(int stepIndex, float speed, double tempoBpm) const noexcept
{
    const Step& s = settings->steps[std::clamp(stepIndex, 0, stepCount - 1)];
    float inc;
    if (sync)
        inc = s.syncLengthBeats > 0.0f && tempoBpm > 0.0
                  ? static_cast<float>(speed * tempoBpm / (callRate * 60.0) / s.syncLengthBeats)
                  : 0.0f;
    else
        inc = s.freeLengthMs > 0.0f ? speed * callPeriod * 1000.0f / s.freeLengthMs : 0.0f;
    return std::isfinite(inc) ? inc : 0.0f;
}

float ModLfo::State::limitedRate() const noexcept
{
    float r = std::clamp(rate * rateMultiplier, 0.02f, 50.0f);
    if (!settings->continuousSpeed)
        r = quantiseRate(r);
    return r;
}

float ModLfo::State::start(const Settings& s, bool randomStart, bool noFadeWanted, float calls, double tempoBpm,
                           double songPositionBeats) noexcept
{
    released = finished = false;
    rateMultiplierChanged = false;
    noFade = noFadeWanted;
    settings = &s;
    callRate = calls > 0.0f ? calls : 1.0f;
    callPeriod = 1.0f / callRate;
    sync = s.sync;
    repeatCount = 0;
    output = 0.0f;
    updateCycleLength();
    step = 0;
    phase = 0.0f;
    const float r = s.rate > 0.0f ? s.rate : 1.0f;
    const int lastLoopStep = std::clamp(s.loopEnd, 1, stepCount);
    auto walk = [&](double p, bool beats) {
        double sum = 0.0;
        for (int i = 0; i < lastLoopStep; ++i)
        {
            const double length = (beats ? s.steps[i].syncLengthBeats : s.steps[i].freeLengthMs) / r;
            if (sum + length > p)
            {
                step = i;
                phase = length > 0.0 ? static_cast<float>((p - sum) / length) : 0.0f;
                return;
            }
            sum += length;
        }
    };
    if (s.trigger == 1)
    {
        if (sync && cycleBeats > 0.0f)
        {
            double p = std::fmod(songPositionBeats, static_cast<double>(cycleBeats));
            walk(p < 0.0 ? p + cycleBeats : p, true);
        }
        else if (!sync && cycleMs > 0.0f && tempoBpm > 0.0)
        {
            double p = std::fmod(songPositionBeats / tempoBpm * 60.0 * 1000.0, static_cast<double>(cycleMs));
            walk(p < 0.0 ? p + cycleMs : p, false);
        }
    }
    else if (s.trigger == 0 && randomStart)
    {
        const float u1 = randomUnipolar();
        const float u2 = randomUnipolar();
        step = s.loopStart - 1 + static_cast<int>(static_cast<float>(s.loopEnd - s.loopStart + 1) * u1);
        step = std::clamp(step, 0, stepCount - 1); // a loop start after its end
        phase = u2;
    }
    increment = incrementFor(step, s.rate, tempoBpm);
    smoothCoefficient = smoothing(s.smoothHz, callPeriod);
    output = smoothCoefficient * shapeValue(phase);
    seenChangeCount = s.changeCount;
    seenRateChangeCount = s.rateChangeCount;
    seenLengthChangeCount = s.lengthChangeCount;
    rate = s.rate;
    rateMultiplier = 1.0f;
    fade.setUp(s.fade, noFade, callPeriod);
    return fade.level * output;
}

float ModLfo::State::startFrom(const State& other) noexcept
{
    *this = other;
    if (settings)
        fade.setUp(settings->fade, noFade, callPeriod);
    return fade.level * output;
}

void ModLfo::State::setRateModulation(float amount) noexcept
{
    const float m = ModulatorUnits::freeRateFactor(amount);
    if (m != rateMultiplier)
    {
        rateMultiplier = m;
        rateMultiplierChanged = true;
    }
}

float ModLfo::State::tick(double songPositionBeats, double tempoBpm) noexcept
{
    (void)songPositionBeats;
    if (!settings)
        return 0.0f;
    const Settings& s = *settings;
    if (s.lengthChangeCount != seenLengthChangeCount)
    {
        seenLengthChangeCount = s.lengthChangeCount;
        updateCycleLength();
    }
    fade.tick();
    if (finished)
        return fade.level * output;
    output += (shapeValue(phase) - output) * smoothCoefficient;
    phase += increment;
    if (phase > 1.0f)
    {
        ++step;
        const float q = randomBipolar();
        const float d = 2.0f * s.drift * q;
        rate = q > 0.0f ? (1.0f + d) * rate : rate / (1.0f - d);
        rate = 0.75f * rate + 0.25f * s.rate;
        const float r = limitedRate();
        const bool repeating = s.repeat == 21 || (s.repeat == 20 && !released) ||
                               (s.repeat >= 1 && s.repeat <= 19 && repeatCount < s.repeat);
        if (repeating && step >= s.loopEnd)
        {
            step = s.loopStart - 1;
            ++repeatCount;
        }
        step = std::clamp(step, 0, stepCount); // stepCount itself means "past the last step"
        if (step >= s.numSteps || step >= stepCount)
            finished = true;
        else
        {
            const float oldIncrement = increment;
            increment = incrementFor(step, r, tempoBpm);
            phase = oldIncrement > 0.0f ? (phase - 1.0f) / oldIncrement * increment : 0.0f;
            if (!(phase >= 0.0f) || !std::isfinite(phase))
                phase = 0.0f;
        }
    }
    if (s.changeCount != seenChangeCount || rateMultiplierChanged)
    {
        if (s.rateChangeCount != seenRateChangeCount)
        {
            seenRateChangeCount = s.rateChangeCount;
            rate = s.rate;
        }
        smoothCoefficient = smoothing(s.smoothHz, callPeriod);
        if (!finished)
            increment = incrementFor(step, limitedRate(), tempoBpm);
        seenChangeCount = s.changeCount;
        rateMultiplierChanged = false;
    }
    return fade.level * output;
}
} // namespace Olvex::J5M
