#pragma once

#include "dsp/synths/modulators/ModulatorTypes.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The tempo-syncable LFO of the synth engines: plain settings (one per LFO of an engine) and a
    running state (one per LFO at engine level and per voice), ticked once per control period.
    Output: a bipolar shape value times a fade gain. No allocation, no locks; both records may be
    copied byte for byte. */
class SyncLfo
{
public:
    static constexpr int divisionCount = 23;
    /** Cycle length in beats per item of the tempo list ("1/4" is two beats). */
    static const float divisionBeats[divisionCount];

    struct Settings
    {
        float values[5] = {};
        bool sync = false;
        float rateHz = 1.0f;        ///< Hz, through the LFO-rate type (0.01..60, 1 at 0.5)
        float divisionBeats = 2.0f; ///< beats per cycle while synced
        int shape = 0;              ///< Sine, Triangle, Square, Ramp Up, Ramp Down
        int trigger = 0;            ///< Free, Beat-Sync, First Note, Note
        float fade = 0.5f;          ///< normalised; 0.5 is no fade

        /** Clears the stored Rate value; engines then apply every index. */
        void reset() noexcept;
        /** index 0..4 (others are ignored). */
        void setValue(int index, float value) noexcept;
        void updateRate() noexcept;
        [[nodiscard]] int triggerMode() const noexcept { return trigger; }
        /** Rate's type (the tempo list while synced, else the LFO-rate type); null otherwise. */
        [[nodiscard]] const xvParameterType* parameterType(int index) const noexcept;
    };

    struct State
    {
        const Settings* settings = nullptr;
        float callRate = 1.0f;
        float callPeriod = 1.0f;
        float output = 0.0f;
        bool sync = false;
        ModulatorUnits::Fade fade;
        float phase = 0.0f;
        float rateMultiplier = 1.0f;
        bool noFade = false;
        /** The last phase step, kept while the tempo or the division reads 0. */
        float lastIncrement = 0.0f;

        /** Starts at the phase the trigger mode asks for; returns output x fade level. A
            Beat-Sync start at tempo 0 starts at phase 0. */
        float start(const Settings& s, bool randomPhase, bool noFadeWanted, float calls, double tempoBpm,
                    double songPositionBeats) noexcept;
        /** A copy of other with the fade restarted. */
        float startFrom(const State& other) noexcept;
        /** amount -1..1 (limited): x1/33 .. x33 free, x1/32 .. x32 synced. */
        void setRateModulation(float amount) noexcept;
        /** One control period. A synced tick at tempo 0 (or a division of 0) keeps the last step. */
        float tick(double tempoBpm) noexcept;
        [[nodiscard]] float value() const noexcept { return output * fade.level; }
    };

    [[nodiscard]] static float shapeValue(int shape, float phase) noexcept;
    /** 64/21 (u - 1.5 u^3 + 0.5 u^5) with u = 2p - 1: a sine that starts downward. */
    [[nodiscard]] static float sineApprox(float phase) noexcept;
    /** The shared tempo list and the shape list. */
    static const xvParameterTypeString& divisionList();
    static const xvParameterTypeString& shapeList();
};
} // namespace Olvex::J5M
