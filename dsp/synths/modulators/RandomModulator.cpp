#include "dsp/core/TempoTime.h"
#include "dsp/synths/modulators/RandomModulator.h"

#include "dsp/core/J5Random.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
const float RandomModulator::divisionBeats[divisionCount] = {8.0f, 6.0f, 5.0f, 4.0f, 3.5f, 3.0f, 2.5f, 2.0f,
                                                             1.5f, 4.0f / 3.0f, 1.0f, 0.75f, 2.0f / 3.0f, 0.5f, 0.375f, 1.0f / 3.0f,
                                                             0.25f, 0.1875f, 1.0f / 6.0f, 0.125f, 0.09375f, 1.0f / 12.0f, 0.0625f};

const xvParameterTypeString& RandomModulator::divisionList()
{
    static const xvParameterTypeString type(
        "8/4|6/4|5/4|4/4|7/8|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|1/32D|1/16T|1/32|1/64D|1/32T|1/64");
    return type;
}

const xvParameterTypeExp& RandomModulator::timeType()
{
    static const xvParameterTypeExp type(nullptr, "%.0f ms", 50000.0f, 10.0f);
    return type;
}

float RandomModulator::onePole(float hz, float callRate) noexcept
{
    const float y = hz / callRate;
    return ((y * y - y) * 17.7f + 6.28f) * y;
}

// Settings ----

void RandomModulator::Settings::reset() noexcept
{
    *this = Settings();
}

void RandomModulator::Settings::setValue(int index, float v) noexcept
{
    if (index < 0 || index > 6)
        return;
    values[index] = v;
    const float inverse = 1.0f - v;
    switch (index)
    {
    case 0: mode = ModulatorUnits::listIndex(v, 4); break;
    case 1: polarity = ModulatorUnits::listIndex(v, 3); break;
    case 2:
        divisionBeats = RandomModulator::divisionBeats[ModulatorUnits::listIndex(v, divisionCount)];
        timeMs = 50000.0f * std::pow(10.0f / 50000.0f, std::clamp(v, 0.0f, 1.0f));
        break;
    case 3: drift = v; break;
    case 4: decayHz = 50.0f * inverse * inverse * inverse; break;
    case 5: fade = v; break;
    default: smoothHz = 50.0f * inverse * inverse * inverse; break;
    }
}

const xvParameterType* RandomModulator::Settings::parameterType(int index) const noexcept
{
    if (index != 2)
        return nullptr;
    if (mode == 1 || mode == 2)
        return &divisionList();
    return &timeType();
}

// State ----

void RandomModulator::State::draw() noexcept
{
    float v = drawn;
    switch (settings->polarity)
    {
    case 0: v = randomBipolar(); break;
    case 1: v = randomUnipolar(); break;
    case 2: v = -randomUnipolar(); break;
    default: break;
    }
    drawn = target = v;
}

void RandomModulator::State::applyDrift(float scale) noexcept
{
    const float r = randomBipolar();
    const float d = scale * settings->drift * r;
    if (r > 0.0f)
        driftFactor = (1.0f + d) * driftFactor;
    else
        driftFactor = driftFactor / (1.0f - d);
    driftFactor = std::clamp(0.75f * driftFactor + 0.25f, 0.02f, 50.0f);
}

float RandomModulator::State::start(const Settings& s, bool firstNote, bool noFadeWanted, float calls, double tempoBpm,
                                    double songPositionBeats) noexcept
{
    (void)firstNote, (void)songPositionBeats;
    settings = &s;
    counter = 0.0f;
    callRate = calls > 0.0f ? calls : 1.0f;
    callPeriod = 1.0f / callRate;
    rateMultiplier = 1.0f;
    noFade = noFadeWanted;
    mode = s.mode;
    beatsPerCall = tempoBpm > 0.0 ? static_cast<float>(beatsPerFrameOfTempo(tempoBpm, callRate)) : 0.0f;
    step = s.timeMs > 0.0f ? 1000.0f * callPeriod / s.timeMs : 0.0f;
    smoothHzSeen = s.smoothHz;
    smoothCoef = s.smoothHz > 49.0f ? 1.0f : onePole(s.smoothHz + 0.1f, callRate);
    decayHzSeen = s.decayHz;
    decayFactor = s.decayHz < 0.1f ? 1.0f : 1.0f - onePole(s.decayHz, callRate);
    drawn = 0.0f;
    draw();
    smoothed = target = drawn;
    driftFactor = 1.0f;
    gridMultiple = 1.0f;
    beatLength = s.divisionBeats;
    fade.setUp(s.fade, noFade, callPeriod);
    return drawn * fade.level;
}

float RandomModulator::State::startFrom(const State& other) noexcept
{
    *this = other;
    return output();
}

void RandomModulator::State::setRateModulation(float amount) noexcept
{
    const int m = settings ? settings->mode : mode;
    rateMultiplier = (m == 1 || m == 2) ? ModulatorUnits::syncedRateFactor(amount) : ModulatorUnits::freeRateFactor(amount);
}

float RandomModulator::State::tick(double songPositionBeats, double tempoBpm) noexcept
{
    if (!settings)
        return 0.0f;
    const Settings& s = *settings;
    mode = s.mode;
    fade.tick();
    if (mode == 3)
        return output();
    beatLength = gridMultiple * s.divisionBeats / rateMultiplier;
    beatsPerCall = tempoBpm > 0.0 ? static_cast<float>(beatsPerFrameOfTempo(tempoBpm, callRate)) : 0.0f;
    if (mode == 0)
        step = s.timeMs > 0.0f ? rateMultiplier * driftFactor * callPeriod * 1000.0f / s.timeMs : 0.0f;
    else if (mode == 1)
        step = s.divisionBeats > 0.0f ? rateMultiplier * driftFactor * beatsPerCall / s.divisionBeats : 0.0f;
    else
        step = 0.0f;
    if (s.smoothHz != smoothHzSeen)
    {
        smoothHzSeen = s.smoothHz;
        smoothCoef = s.smoothHz > 49.0f ? 1.0f : onePole(s.smoothHz + 0.1f, callRate);
    }
    if (s.decayHz != decayHzSeen)
    {
        decayHzSeen = s.decayHz;
        decayFactor = s.decayHz < 0.1f ? 1.0f : 1.0f - onePole(s.decayHz, callRate);
    }
    target *= decayFactor;
    smoothed += (target - smoothed) * smoothCoef;
    if (mode == 2)
    {
        // A grid of 0 beats (or a stopped tempo) draws nothing rather than dividing by it.
        if (beatLength > 0.0f && std::isfinite(beatLength))
        {
            const double before = (songPositionBeats - beatsPerCall) / beatLength;
            const double now = songPositionBeats / beatLength;
            if (static_cast<long long>(before) != static_cast<long long>(now))
            {
                draw();
                applyDrift(2.0f);
                gridMultiple = driftFactor > 3.0f ? 4.0f : driftFactor > 1.5f ? 2.0f : driftFactor < 0.33f ? 0.25f
                             : driftFactor < 0.666f                           ? 0.5f
                                                                               : 1.0f;
                beatLength = gridMultiple * s.divisionBeats;
            }
        }
    }
    else
    {
        counter += step;
        if (counter > 1.0f)
        {
            draw();
            applyDrift(4.0f);
            counter -= 1.0f;
            if (mode == 1)
                driftFactor = driftFactor >= 1.0f ? std::round(driftFactor) : 1.0f / std::round(1.0f / driftFactor);
        }
    }
    return output();
}
} // namespace Olvex::J5M
