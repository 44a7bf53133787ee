#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** One voice of the Poly-Saw and Poly-Square ensembles. */
struct PolyVoice
{
    float position = 0.0f; ///< (i - 3) / 3: -1..2/3, scales the drift and static detune
    float detune = 1.0f;   ///< static frequency ratio
    // Smoothed random walk: a segment runs from walkValue to walkValue + walkSlope.
    float walkValue = 0.0f;
    float walkSlope = 1.0f;
    float segPos = 1.0f;
    float segRate = 0.0f;
    // Level gate.
    float ampShape = 0.5f;
    float lastFlutter = 0.0f;
    float settle = 0.0f;
    // Oscillator.
    float phase = 0.0f;
    float pending = 0.0f; ///< this sample with its step correction, output one sample later
    float inc = 0.01f;    ///< smoothed increment, at most 0.25
    float amp = 0.0f;     ///< smoothed level
    bool high = false;    ///< square level flag
    float ampK = 0.0f;    ///< 10 Hz at rate / 4
    float incK = 0.0f;    ///< 100 Hz at rate / 4
};

/** "Poly-Saw" (bank model 3) and "Poly-Square" (model 4), sharing one record: a small ensemble
    of band-limited saws (at most 6) or squares (at most 4) with a fixed detune pattern, optional
    octave shifts and a smoothed random pitch walk, which above a threshold also pulses their
    levels. Voices are panned hard left and right: stereo. Included through
    OscillatorModelBank.h. */
struct PolyOscModel
{
    static constexpr float settleDecay = 0.8145062f; ///< per control step
    static constexpr int controlPeriod = 4;

    void start(float rate) noexcept;
    /** p1..p6 in 0..1 (p7 unused); square selects Poly-Square. p1 is read only with reset. */
    void controls(bool reset, const float* p, bool square) noexcept;
    /** One sample of Poly-Saw (square false) or Poly-Square (true); writes both sides and
        answers the mono mix. */
    template <bool square>
    float render(float frequencyHz, float* left, float* right) noexcept;

    float rate = 48000.0f;
    std::int32_t voiceCount = 2;  ///< 2..6 saws, 2..4 squares
    float gainNorm = 0.4f;        ///< 0.5 x 0.8^floor(voiceCount / 2)
    float gainTarget = 1.0f, gain = 1.0f;
    float gainK = 0.0f;           ///< 10 Hz per sample
    float driftRate = 0.0f;       ///< random-walk speed in cycles per sample
    float driftDepth = 0.0f;      ///< p5^3
    float flutter = 0.0f;         ///< level-gate amount; the gate opens from 1 on
    float octave[8] = {1, 1, 1, 1, 1, 1, 1, 1}; ///< per-voice frequency factors
    bool firstTick = true;
    std::int32_t countdown = 1;
    PolyVoice voices[8];

private:
    void controlStep(float noteInc, bool square) noexcept;
};
} // namespace Olvex::J5M
