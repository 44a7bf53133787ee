#include "dsp/synths/modulators/SyncLfo.h"

#include "dsp/core/J5Random.h"

#include <cmath>

namespace Olvex::J5M
{
const float SyncLfo::divisionBeats[divisionCount] = {16.0f, 12.0f, 10.0f, 8.0f, 7.0f, 6.0f, 5.0f, 4.0f,
                                                     3.0f, 8.0f / 3.0f, 2.0f, 1.5f, 4.0f / 3.0f, 1.0f, 0.75f, 2.0f / 3.0f,
                                                     0.5f, 0.375f, 1.0f / 3.0f, 0.25f, 0.1875f, 1.0f / 6.0f, 0.125f};

const xvParameterTypeString& SyncLfo::divisionList()
{
    static const xvParameterTypeString type(
        "8/4|6/4|5/4|4/4|7/8|3/4|5/8|2/4|1/4D|1/2T|1/4|1/8D|1/4T|1/8|1/16D|1/8T|1/16|1/32D|1/16T|1/32|1/64D|1/32T|1/64");
    return type;
}

const xvParameterTypeString& SyncLfo::shapeList()
{
    static const xvParameterTypeString type("Sine|Triangle|Square|Ramp Up|Ramp Down");
    return type;
}

// Settings ----

void SyncLfo::Settings::reset() noexcept { values[1] = 0.0f; }

void SyncLfo::Settings::setValue(int index, float value) noexcept
{
    if (index < 0 || index > 4)
        return;
    values[index] = value;
    switch (index)
    {
    case 0:
        sync = value > 0.5f;
        updateRate();
        break;
    case 1: updateRate(); break;
    case 2: shape = ModulatorUnits::listIndex(value, 5); break;
    case 3: trigger = ModulatorUnits::listIndex(value, 4); break;
    default: fade = value; break;
    }
}

void SyncLfo::Settings::updateRate() noexcept
{
    rateHz = ModulatorUnits::lfoRateType().normalisedToValue(values[1]);
    divisionBeats = SyncLfo::divisionBeats[ModulatorUnits::listIndex(values[1], divisionCount)];
}

const xvParameterType* SyncLfo::Settings::parameterType(int index) const noexcept
{
    if (index != 1)
        return nullptr;
    if (sync)
        return &divisionList();
    return &ModulatorUnits::lfoRateType();
}

// Shapes ----

float SyncLfo::sineApprox(float phase) noexcept
{
    const float u = 2.0f * phase - 1.0f;
    const float u3 = u * u * u;
    return 3.047619f * (u - 1.5f * u3 + 0.5f * u3 * u * u);
}

float SyncLfo::shapeValue(int shape, float p) noexcept
{
    switch (shape)
    {
    case 1: return p < 0.5f ? 4.0f * p - 1.0f : 1.0f - 4.0f * (p - 0.5f);
    case 2: return p < 0.5f ? -1.0f : 1.0f;
    case 3: return 2.0f * p - 1.0f;
    case 4: return 1.0f - 2.0f * p;
    default: return sineApprox(p);
    }
}

// State ----

float SyncLfo::State::start(const Settings& s, bool randomPhase, bool noFadeWanted, float calls, double tempoBpm,
                            double songPositionBeats) noexcept
{
    settings = &s;
    callRate = calls > 0.0f ? calls : 1.0f;
    callPeriod = 1.0f / callRate;
    noFade = noFadeWanted;
    rateMultiplier = 1.0f;
    sync = s.sync;
    lastIncrement = 0.0f;
    phase = 0.0f;
    if (s.trigger == 1)
    {
        if (sync)
        {
            if (s.divisionBeats > 0.0f)
                phase = static_cast<float>(std::fmod(songPositionBeats, static_cast<double>(s.divisionBeats)) / s.divisionBeats);
        }
        else if (tempoBpm > 0.0)
            phase = static_cast<float>(std::fmod(songPositionBeats / tempoBpm * 60.0 * s.rateHz, 1.0));
        if (!(phase >= 0.0f && phase < 1.0f))
            phase = phase < 0.0f ? phase + 1.0f : 0.0f; // a negative song position, or rounding up to 1
        if (!(phase >= 0.0f && phase < 1.0f))
            phase = 0.0f;
    }
    else if (s.trigger == 0 && randomPhase)
        phase = randomUnipolar();
    output = shapeValue(s.shape, phase);
    fade.setUp(s.fade, noFade, callPeriod);
    return output * fade.level;
}

float SyncLfo::State::startFrom(const State& other) noexcept
{
    *this = other;
    if (settings)
    {
        sync = settings->sync;
        noFade = false;
        fade.setUp(settings->fade, false, callPeriod);
    }
    return output * fade.level;
}

void SyncLfo::State::setRateModulation(float amount) noexcept
{
    const bool synced = settings ? settings->sync : sync;
    rateMultiplier = synced ? ModulatorUnits::syncedRateFactor(amount) : ModulatorUnits::freeRateFactor(amount);
}

float SyncLfo::State::tick(double tempoBpm) noexcept
{
    if (!settings)
        return 0.0f;
    float increment = lastIncrement;
    if (sync)
    {
        if (tempoBpm > 0.0 && settings->divisionBeats > 0.0f)
            increment = static_cast<float>(tempoBpm / 60.0 / settings->divisionBeats) * callPeriod * rateMultiplier;
    }
    else
        increment = settings->rateHz * callPeriod * rateMultiplier;
    if (!std::isfinite(increment) || increment < 0.0f)
        increment = 0.0f;
    lastIncrement = increment;
    fade.tick();
    phase += increment;
    phase -= std::floor(phase);
    if (!(phase < 1.0f))
        phase = 0.0f; // floor left a value that rounds to 1
    output = shapeValue(settings->shape, phase);
    return output * fade.level;
}
} // namespace Olvex::J5M
