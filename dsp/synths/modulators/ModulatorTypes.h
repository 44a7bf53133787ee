#pragma once

// Value types and helpers shared by the synth modulation units (SyncLfo, RandomModulator,
// ModLfo): the LFO-rate curve, the fade set-up and the rate-modulation rules.

#include "dsp/core/J5Effect.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <cstdint>

namespace Olvex::J5M
{
namespace ModulatorUnits
{
/** Item of a k-item list for a normalised value: min(k - 1, (int)((k - 1) n + 0.5)), 0 for NaN
    or negative values. */
[[nodiscard]] int listIndex(float normalised, int items) noexcept;

/** Rate-modulation factor of the free rule: 1 + 32 a above 0, 1 / (1 - 32 a) otherwise
    (x1/33 .. x33). The amount is limited to -1..1 first (NaN counts as 0). */
[[nodiscard]] float freeRateFactor(float amount) noexcept;
/** Rate-modulation factor of the synced rule: one of the 12 steps x1 .. x32, or its reciprocal
    for a negative amount. The amount is limited to -1..1 first, so the table is never overrun. */
[[nodiscard]] float syncedRateFactor(float amount) noexcept;

/** The fade every modulation unit sets up at a start. */
struct Fade
{
    bool fading = false;
    float level = 1.0f;
    float target = 1.0f;
    float step = 0.0f;

    /** fade: 0.5 +- 0.005 is no fade; above it a fade-in over (fade - 0.5) x 40 s, below it a
        fade-out over 40 fade^2 s. callPeriod in seconds. */
    void setUp(float fade, bool noFade, float callPeriod) noexcept;
    /** One control period. */
    void tick() noexcept;
};

/** The shared value types, built once on first use. */
const xvParameterTypeLfoRate& lfoRateType();
const xvParameterTypeGlowvaneLFOFade& lfoFadeType();
const xvParameterTypeString& triggerModeList();
} // namespace ModulatorUnits
} // namespace Olvex::J5M
