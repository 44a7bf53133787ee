#pragma once

#include "engine/oscillators/WavetablePlayer.h"

#include <cstdint>

namespace Znt::Osc
{
/** The 36 render kernels of the wavetable voice: interpolation (0 linear, 1 cubic Hermite,
    2 second-order) x oversampling factor (1, 2, 4) x four variants that skip the dezippers
    already settled. One dispatcher per (interpolation, factor) picks the variant per call; one
    held-span kernel per pair renders the spans of a hold from a state prepared once. */
class WavetableRenderKernels
{
public:
    /** The dispatcher of a pair, or null for a pair outside the family (the voice then keeps
        the kernel it has). */
    [[nodiscard]] static WavetablePlayer::RenderKernel select(int interpolation, int oversamplingFactor) noexcept;

    /** One variant of the family, for tests and benchmarks; null outside it. */
    [[nodiscard]] static WavetablePlayer::RenderKernel variant(int interpolation, int oversamplingFactor, bool levelsSettled,
                                                              bool phaseSettled) noexcept;

    /** What a span of a player with three settled dezippers reads besides the player's phases,
        increment and decimators, taken once (prepareHeldSpan) for the spans of a hold, in
        which none of it changes. */
    struct alignas(16) HeldSpanState
    {
        alignas(16) std::int32_t mask[4];      ///< the table's index mask
        alignas(16) std::int32_t lastInner[4]; ///< mask - 2: the last index with three neighbours inside
        alignas(16) float length[4];           ///< the table length in samples
        alignas(16) float detune[4];           ///< lane increment ratios
        alignas(16) float gainLeft[4];         ///< the left level targets
        alignas(16) float gainRight[4];        ///< the right level targets
        alignas(16) float shift[4];            ///< the phase offset targets x length, in samples
        const float* samples;
        float increment; ///< the player's target increment
        float smoothing; ///< the player's increment smoothing
        bool runs;       ///< four-tap reads may load runs
        /** The player the spans advance, and where they render (not owned). */
        WavetablePlayer* player;
        float* left;
        float* right;
    };

    /** Renders count samples of each of the n states' players, as the settled variant of the
        pair would add them to cleared buffers, into the states' left and right (replaced). */
    using HeldSpanKernel = void (*)(const HeldSpanState* const* states, int n, int count) noexcept;

    /** The held-span kernel of a pair, or null outside the family. */
    [[nodiscard]] static HeldSpanKernel heldSpan(int interpolation, int oversamplingFactor) noexcept;

    /** Fills state for the player's table and the dezippers' targets, to render into left and
        right; false (state unusable) when the player has no table to read. */
    [[nodiscard]] static bool prepareHeldSpan(HeldSpanState& state, WavetablePlayer& player, const LaneDezipper& levelLeft,
                                              const LaneDezipper& levelRight, const LaneDezipper& phaseShift,
                                              WavetablePlayer::LaneValues detune, float* left, float* right) noexcept;

    /** The kernel a player has before any note: adds nothing, changes nothing, returns false. */
    static bool silent(WavetablePlayer& player, float* left, float* right, LaneDezipper& levelLeft, LaneDezipper& levelRight,
                       LaneDezipper& phaseShift, WavetablePlayer::LaneValues detune, int count) noexcept;
};
} // namespace Znt::Osc
