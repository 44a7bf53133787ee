#pragma once

#include "dsp/synths/modulators/ModulatorTypes.h"

namespace Olvex::J5M
{
/** The smoothed random modulator: draws a value at a rate in milliseconds, in tempo divisions,
    on the song's beat grid or once per note; the value decays toward 0 and a one-pole smooths
    it. Plain settings and state records; no allocation, no locks. */
class RandomModulator
{
public:
    static constexpr int divisionCount = 23;
    /** Beats per draw for each item of the tempo list ("1/4" is one beat). */
    static const float divisionBeats[divisionCount];

    struct Settings
    {
        float values[7] = {};
        int mode = 0;              ///< Time, Sync, Beat-Sync, Note
        int polarity = 0;          ///< Bipolar, Up, Down
        float divisionBeats = 1.0f;
        float timeMs = 707.1068f;  ///< 50000 x (10 / 50000)^v
        float drift = 0.0f;
        float decayHz = 0.0f;      ///< 50 (1 - v)^3
        float fade = 0.5f;
        float smoothHz = 50.0f;    ///< 50 (1 - v)^3

        void reset() noexcept;
        /** index 0..6 (others are ignored). */
        void setValue(int index, float value) noexcept;
        [[nodiscard]] bool isNoteMode() const noexcept { return mode == 3; }
        [[nodiscard]] const xvParameterType* parameterType(int index) const noexcept;
    };

    struct State
    {
        const Settings* settings = nullptr;
        float counter = 0.0f;
        float step = 0.0f;
        float callRate = 1.0f, callPeriod = 1.0f;
        float beatsPerCall = 0.0f;
        float smoothed = 0.0f;
        float drawn = 0.0f;
        float target = 0.0f;
        float smoothHzSeen = 0.0f, smoothCoef = 1.0f;
        float decayHzSeen = 0.0f, decayFactor = 1.0f;
        ModulatorUnits::Fade fade;
        float driftFactor = 1.0f;
        float gridMultiple = 1.0f;
        float beatLength = 1.0f;
        int mode = 0;
        bool noFade = false;
        float rateMultiplier = 1.0f;

        /** firstNote and songPositionBeats do not change the result (same arguments as the LFO). */
        float start(const Settings& s, bool firstNote, bool noFadeWanted, float calls, double tempoBpm,
                    double songPositionBeats) noexcept;
        /** A plain copy of other, nothing restarted. */
        float startFrom(const State& other) noexcept;
        float tick(double songPositionBeats, double tempoBpm) noexcept;
        /** amount -1..1 (limited): the free rule in Time and Note, the 12 steps in Sync and Beat-Sync. */
        void setRateModulation(float amount) noexcept;
        [[nodiscard]] float output() const noexcept { return fade.level * smoothed; }

    private:
        void draw() noexcept;
        void applyDrift(float scale) noexcept;
    };

    /** c(f) = ((y^2 - y) 17.7 + 6.28) y with y = f / callRate. */
    [[nodiscard]] static float onePole(float hz, float callRate) noexcept;
    static const xvParameterTypeString& divisionList();
    static const xvParameterTypeExp& timeType();
};
} // namespace Olvex::J5M
