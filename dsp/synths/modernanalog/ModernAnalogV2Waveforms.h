#pragma once

#include <array>
#include <cstdint>

namespace Olvex::J5M
{
/** The band-limited per-sample waveform routines of the ModernAnalogV2 oscillator unit (types
    "Saw" .. "Sine"), with the phase stretch in front and the clip and quantiser stages behind.
    Edges are written as band-limited impulses into a 16-entry ring and the naive waveform's
    changes 8 entries ahead, so every routine (smooth ones too) outputs its wave 8 samples late
    and all shapes line up. The ModernAnalogV2 synth reaches these as ModernAnalogV2::plainSaw
    etc. by deriving from this struct. */
struct ModernAnalogV2Waveforms
{
    /** State of one routine slot (the unit's main or second waveform). */
    struct WaveState
    {
        std::int32_t ringIndex = 0; ///< 0..15, the entry that leaves at this call
        float ring[16] = {};        ///< pending changes, one per coming sample
        float lastPhase = 1.0f;     ///< phase of the previous call (1 after a reset: "just wrapped")
        float level = 0.0f;         ///< the value the ring's contents lead to
        float sum = 0.0f;           ///< running sum: the output
        float pulseLevel = 0.0f;    ///< pulse part of "Saw+Pulse 1" (-1/+1), gate of "Saw*Pulse" (0/1)
        float pulsePhase = 1.0f;    ///< the pulse part's phase as last seen
        float multiplier = 2.0f;    ///< pulse rate multiple of "Saw*Pulse" (2, 3, 4), set by the unit

        /** Note-start reset; the multiplier keeps its value. */
        void reset() noexcept;
    };

    /** Values the unit derives from its parameters for the routines and stages. */
    struct Coefficients
    {
        float k = 1.0f;  ///< curve of the curved saw and triangle: 100 (1 - P1)^3 + 1
        float w = 0.5f;  ///< width of the width square (P1 / 2), pulse and pulse mixes (P1)
        float curve[4] = {1.0f, 1.0f, 1.0f, 0.0f}; ///< stretch block (l, h, l h, 1 - h)
        // Clip block (see setClip).
        float clipOffset = 0.0f, clipScale = 1.0f, clipKnee = 0.0f, clipGain = 1.0f;
        // Quantiser: q = 24 (1 - P6)^2 + 1 and r = q rounded.
        float q = 1.0f, r = 1.0f;

        /** k from P1 for the curved shapes. */
        void setCurve(float p1) noexcept;
        /** The stretch block for a stretch value s >= 1 (h = 1 / s). */
        void setStretch(float s) noexcept;
        /** The clip block from clip value c (0.01..1) and knee companion kn (held at 1). */
        void setClip(float c, float kn = 1.0f) noexcept;
        /** q and r from P6. */
        void setQuantise(float p6) noexcept;
    };

    using WaveRoutine = float (*)(WaveState&, const Coefficients&, float phase, float inc) noexcept;
    using StretchRoutine = float (*)(const Coefficients&, float phase) noexcept;
    using SampleStage = void (*)(float& sample, const Coefficients&) noexcept;

    static constexpr int impulsePoints = 1025;
    /** Band-limited impulse of 16 samples' span, 64 points per sample, plus a closing 0. Every
        sub-sample row of 16 taps adds up to 0.97512, not 1. */
    [[nodiscard]] static const std::array<float, impulsePoints>& bandLimitedImpulseTable() noexcept;

    // Waveform routines ----
    static float plainSaw(WaveState&, const Coefficients&, float p, float inc) noexcept;
    static float curvedSaw(WaveState&, const Coefficients&, float p, float inc) noexcept;
    static float plainSquare(WaveState&, const Coefficients&, float p, float inc) noexcept;
    static float widthSquare(WaveState&, const Coefficients&, float p, float inc) noexcept;
    static float pulse(WaveState&, const Coefficients&, float p, float inc) noexcept;
    static float sawPlusPulse(WaveState&, const Coefficients&, float p, float inc) noexcept;
    static float sawTimesPulse(WaveState&, const Coefficients&, float p, float inc) noexcept;
    static float plainTriangle(WaveState&, const Coefficients&, float p, float inc) noexcept;
    static float curvedTriangle(WaveState&, const Coefficients&, float p, float inc) noexcept;
    static float plainSine(WaveState&, const Coefficients&, float p, float inc) noexcept;
    static float stretchedSine(WaveState&, const Coefficients&, float p, float inc) noexcept;

    // Phase stages ----
    /** curve(x) = l h / (-2 (1 - h) x - h) + l: 0 at 0, 1 at 1, steep at first for small h. */
    [[nodiscard]] static float curve(const Coefficients& c, float x) noexcept
    {
        return c.curve[2] / (-2.0f * c.curve[3] * x - c.curve[1]) + c.curve[0];
    }
    static float stretchRise(const Coefficients& c, float p) noexcept { return curve(c, p); }
    static float stretchFall(const Coefficients& c, float p) noexcept { return 1.0f - curve(c, 1.0f - p); }
    static float noStretch(const Coefficients&, float p) noexcept { return p; }

    // Sample stages ----
    static void softClip(float& x, const Coefficients& c) noexcept;
    static void noClip(float&, const Coefficients&) noexcept {}
    static void quantise(float& x, const Coefficients& c) noexcept
    {
        x = static_cast<float>(static_cast<int>(c.q * x + 0.5f)) / c.r;
    }
    static void noQuantise(float&, const Coefficients&) noexcept {}

    /** Writes a band-limited jump from the state's level to target for an edge t phase units
        old at increment inc (the pulse part of "Saw*Pulse" passes its sub-cycle increment);
        answers the sum of the 16 taps written. */
    static float writeEdge(WaveState& s, float t, float inc, float target) noexcept;
};
} // namespace Olvex::J5M
