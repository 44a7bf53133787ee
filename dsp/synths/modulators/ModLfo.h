#pragma once

#include "dsp/synths/modulators/ModulatorTypes.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The 16-step modulation LFO: steps of a tempo division or a time in ms, each with one of 29
    segment shapes; a loop section repeats a set number of times, while held or forever; then the
    rest plays once and the output holds. Plain settings and state records; no allocation. */
class ModLfo
{
public:
    static constexpr int valueCount = 44;
    static constexpr int stepCount = 16;
    static constexpr int divisionCount = 23;
    /** Step length in beats per item of the step tempo list ("1/4" is one beat). */
    static const float divisionBeats[divisionCount];
    /** The 21 stepped speed ratios, 1/32 .. 32. */
    static const float speedRatios[21];

    struct Step
    {
        float syncLengthBeats = 0.5f;
        float freeLengthMs = 505.0f;
        std::int32_t shape = 0;
    };

    struct Settings
    {
        float values[valueCount] = {};
        Step steps[stepCount];
        std::int32_t numSteps = 4;
        std::int32_t loopEnd = 4;
        std::int32_t loopStart = 1;
        std::int32_t repeat = 0;   ///< Off, 2 .. 20 (items 1..19), Held (20), Inf (21)
        float rate = 1.0f;
        bool continuousSpeed = false;
        bool sync = true;
        std::int32_t changeCount = 0;
        std::int32_t rateChangeCount = 0;
        std::int32_t lengthChangeCount = 0;
        float drift = 0.0f;
        float smoothHz = 50.0f;    ///< 50 (1 - v)^3; the smoother's corner is 0.1 Hz higher
        float fade = 0.5f;
        std::int32_t trigger = 0;  ///< Free, Beat-Sync, First Note, Note

        void reset() noexcept;
        /** index 0..43; any other index only raises changeCount. */
        void setValue(int index, float value) noexcept;
        [[nodiscard]] int triggerMode() const noexcept { return trigger; }
        /** Preset lists are the engine's (null here); speed, and step lengths by sync. */
        [[nodiscard]] const xvParameterType* parameterType(int index, bool bankA) const noexcept;
        /** speed(v) under the current continuousSpeed flag. */
        [[nodiscard]] float speed(float v) const noexcept;
    };

    struct State
    {
        const Settings* settings = nullptr;
        std::int32_t step = 0;
        float phase = 0.0f;
        float increment = 0.0f;
        float callRate = 1.0f;
        bool released = false;
        bool finished = false;
        float output = 0.0f;
        std::int32_t seenChangeCount = 0, seenRateChangeCount = 0, seenLengthChangeCount = 0;
        float rate = 1.0f;
        bool sync = true;
        float callPeriod = 1.0f;
        float smoothCoefficient = 1.0f;
        ModulatorUnits::Fade fade;
        float rateMultiplier = 1.0f;
        bool rateMultiplierChanged = false;
        std::int32_t repeatCount = 0;
        float cycleBeats = 0.0f, cycleMs = 0.0f;
        bool noFade = false;

        float start(const Settings& s, bool randomStart, bool noFadeWanted, float calls, double tempoBpm,
                    double songPositionBeats) noexcept;
        float startFrom(const State& other) noexcept;
        /** The song position is not used; the tempo is (0 stalls a synced step). */
        float tick(double songPositionBeats, double tempoBpm) noexcept;
        void setRateModulation(float amount) noexcept;
        void markReleased() noexcept { released = true; }
        [[nodiscard]] std::int32_t currentStep() const noexcept { return step; }
        [[nodiscard]] float shapeValue(float x) const noexcept;
        void updateCycleLength() noexcept;
        [[nodiscard]] float value() const noexcept { return fade.level * output; }

    private:
        [[nodiscard]] float incrementFor(int stepIndex, float speed, double tempoBpm) const noexcept;
        [[nodiscard]] float limitedRate() const noexcept;
    };

    [[nodiscard]] static float quantiseRate(float rate) noexcept;
    /** (64/21)(h - 1.5 h^3 + 0.5 h^5): 0 at 0, 1 at 0.5. */
    [[nodiscard]] static float sCurve(float h) noexcept;
    [[nodiscard]] static float shape(int item, float x) noexcept;
    static const xvParameterTypeString& divisionList();
};
} // namespace Olvex::J5M
