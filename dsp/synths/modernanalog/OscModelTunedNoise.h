#pragma once

#include "dsp/blocks/filters/OnePole.h"

#include <cstdint>

namespace Olvex::J5M
{
/** "Tuned Noise" (bank model 10): steady noise, random clicks and sparse crackles feed two
    paths mixed at the output: a resonant four-stage ladder tuned to the note (the pitch) and a
    stereo one-pole low-pass at a fixed tone frequency. Clicks and crackles are panned at
    random: stereo. Included through OscillatorModelBank.h. */
struct TunedNoiseOscModel
{
    static constexpr int controlPeriod = 8;
    /** Highest ladder tuning 2 f / rate: the loop stays stable up to about 0.44 at full
        resonance, so notes above rate / 5 keep the tuning of rate / 5. */
    static constexpr float maxTuning = 0.4f;
    /** Bound of each output: full-level crackles would otherwise reach about 120. */
    static constexpr float outputLimit = 4.0f;

    /** One channel of the ladder: four stages, each fed the sum of its input's new and old value. */
    struct Ladder
    {
        float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
        float inPrev = 0.0f;
        /** One sample at coefficient g and feedback k; answers the tap s4 - s2. */
        float process(float v, float g, float k) noexcept;
    };

    void start(float rate) noexcept;
    /** p1..p6 in 0..1 (p7 unused). */
    void controls(bool reset, const float* p) noexcept;
    float render(float frequencyHz, float* left, float* right) noexcept;

    float rate = 48000.0f;
    std::int32_t countdown = 1;
    OnePole tone; ///< stereo low-pass, coefficient gliding at 10 Hz
    Ladder ladderLeft, ladderRight;
    float ladderG = 0.0f; ///< sin(pi f / rate), f up to rate / 5
    float ladderK = 0.0f; ///< feedback

    // Levels.
    float noiseToTone = 0.0f, noiseToLadder = 0.0f;
    float clickToTone = 0.0f, clickToLadder = 0.0f, clickDensity = 0.003f;
    float crackleToTone = 0.0f, crackleToLadder = 0.0f;
    float resonanceBase = 0.8f, toneGain = 1.0f, ladderGain = 0.0f;

    // Crackles.
    float crackleInterval = 0.0f; ///< samples
    std::int32_t crackleCountdown = 0;
    std::int32_t burstLeft = 0;
    float crackleValue = 0.0f;
    float burstScale = 1.98f; ///< rate / 48000 x 6 x 0.33
};
} // namespace Olvex::J5M
