#pragma once

#include "engine/modules/GlideRules.h"
#include "engine/oscillators/WavetableDefinition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace Znt::Osc
{
/** Four-lane one-pole smoother of a wavetable voice (lane levels and lane phase offsets).

    The voice sets targets; the render kernels step it. A lane is settled once it is within
    its threshold of the target; when all four are, kernels use the targets and skip the step. */
struct alignas(16) LaneDezipper
{
    /** Smoothed values, advanced once per kernel step. */
    alignas(16) float current[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    /** One-pole coefficient 0..1; 1 reaches the target in one step. */
    float coefficient = 1.0f;
    /** Values to approach. */
    alignas(16) float target[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    /** Per lane: settled when |target - current| is at most this. */
    alignas(16) float threshold[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    /** Per lane 1.0 (settled) or 0.0 (moving). */
    alignas(16) float settledMask[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    /** All four lanes settled. */
    bool settled = true;

    /** New targets: each lane's threshold becomes 0.001 of its jump, and a lane whose target
        equals its current value counts as settled. */
    void setTargets(const float* newTargets) noexcept
    {
        bool all = true;
        for (int i = 0; i < 4; ++i)
        {
            target[i] = newTargets[i];
            threshold[i] = 0.001f * std::fabs(target[i] - current[i]);
            settledMask[i] = target[i] == current[i] ? 1.0f : 0.0f;
            all = all && settledMask[i] == 1.0f;
        }
        settled = all;
    }

    /** Jumps every lane to its target (the settled flag is left for the next kernel step). */
    void snapToTarget() noexcept
    {
        for (int i = 0; i < 4; ++i)
        {
            current[i] = target[i];
            settledMask[i] = 1.0f;
        }
    }

    /** Coefficient for a smoothing time in ms at a step rate in Hz: 1 − the glide's pole
        (Glide::pole), so 1 (an instant step) for T = 0. */
    static float coefficientFor(float timeMillis, float stepRate) noexcept
    {
        return 1.0f - ::Znt::Glide::pole(timeMillis, stepRate);
    }
};

/** The table player of a wavetable voice: reads one frame's band-limited table for its key,
    four lanes at once, through its installed render kernel (see WavetableRenderKernels).
    Allocate aligned (the class asks for 32 bytes). */
struct alignas(32) WavetablePlayer
{
    /** Four lane values passed by value (detune ratios). */
    using LaneValues = std::array<float, 4>;

    /** Adds count samples of the player's four lanes to left and right, advancing the
        player and the three dezippers (three distinct objects). Returns false, changing
        nothing, when the player has no table to read. */
    using RenderKernel = bool (*)(WavetablePlayer& player, float* left, float* right, LaneDezipper& levelLeft,
                                  LaneDezipper& levelRight, LaneDezipper& phaseShift, LaneValues detune, int count);

    /** Four-lane 19-tap half-band decimator (transposed form): two inputs in, one out. */
    struct alignas(16) HalfBandDecimator
    {
        /** c0, c1, c3, c5, c7, c9 in all four lanes; they sum (c0 + 2 c1 + 2 c3 + ...) to exactly 1. */
        alignas(16) float coefficients[6][4];
        /** R1..R9. */
        alignas(16) float registers[9][4];

        HalfBandDecimator() noexcept;
        void clear() noexcept;
    };

    /** Lane phases in table samples, in [0, table length). */
    alignas(16) float phase[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    /** Target step in table samples per (oversampled) step. */
    float increment = 1.0f;
    /** Second decimation stage (factor 4 only). */
    HalfBandDecimator lowRateDecimator;
    /** The stage at factor 2, first stage at factor 4. */
    HalfBandDecimator highRateDecimator;
    /** The frame read; not owned. */
    const WavetableDefinition* frame = nullptr;
    /** MIDI key that picks the frame's table, 0..127. */
    std::uint8_t key = 0;
    /** One-pole coefficient of the frequency smoothing (50 Hz corner). */
    float incrementSmoothing = 0.0f;
    /** The increment actually used. */
    float smoothedIncrement = 0.0f;
    /** The installed dispatcher; a silent one until a voice installs another, so it is never null. */
    RenderKernel kernel;
    /** The dispatcher's variant for three settled dezippers (what it picks then), installed with it. */
    RenderKernel settledKernel;

    explicit WavetablePlayer(float sampleRate = 44100.0f) noexcept;

    /** Frequency smoothing for a sample rate in Hz: exp(-2 pi / (0.02 rate)). */
    void setIncrementSmoothing(float sampleRate) noexcept;

    /** The table for key in the frame, or null when there is none to read. Audio-thread safe. */
    [[nodiscard]] const WavetableDefinition::Table* getTable() const noexcept
    {
        if (frame == nullptr)
            return nullptr;
        const auto* table = frame->getTableForNote(key);
        return table != nullptr && table->length != 0 && table->samples != nullptr ? table : nullptr;
    }

    /** Starts reading frame for a key (keys above 127 play note 127's table): phases 0, both
        decimators cleared, the frequency gliding from the previous increment to
        normalizedIncrement (cycles per step) x the new table's length. */
    void load(const WavetableDefinition* newFrame, unsigned newKey, float normalizedIncrement) noexcept;

    /** Phases, increments and decimators back to those of a new player; the frame, the key, the
        kernels and the frequency smoothing stay (a note-on loads its own frame). */
    void restart() noexcept
    {
        std::fill_n(phase, 4, 0.0f);
        increment = 1.0f;
        smoothedIncrement = 0.0f;
        lowRateDecimator.clear();
        highRateDecimator.clear();
    }

    /** Forgets the frame (the player then renders nothing). */
    void unload() noexcept { frame = nullptr; }

    /** New pitch in cycles per step; the table stays. */
    void setNormalizedIncrement(float normalizedIncrement) noexcept;

    /** Renders through the installed kernel. */
    bool render(float* left, float* right, LaneDezipper& levelLeft, LaneDezipper& levelRight, LaneDezipper& phaseShift,
                LaneValues detune, int count) noexcept
    {
        return kernel(*this, left, right, levelLeft, levelRight, phaseShift, detune, count);
    }
};

} // namespace Znt::Osc
