#pragma once

#include "engine/oscillators/WavetablePlayer.h"

namespace Znt::Osc
{
/** The 36 render kernels of the wavetable voice: interpolation (0 linear, 1 cubic Hermite,
    2 second-order) x oversampling factor (1, 2, 4) x four variants that skip the dezippers
    already settled. One dispatcher per (interpolation, factor) picks the variant per call. */
class WavetableRenderKernels
{
public:
    /** The dispatcher of a pair, or null for a pair outside the family (the voice then keeps
        the kernel it has). */
    [[nodiscard]] static WavetablePlayer::RenderKernel select(int interpolation, int oversamplingFactor) noexcept;

    /** One variant of the family, for tests and benchmarks; null outside it. */
    [[nodiscard]] static WavetablePlayer::RenderKernel variant(int interpolation, int oversamplingFactor, bool levelsSettled,
                                                              bool phaseSettled) noexcept;

    /** The kernel a player has before any note: adds nothing, changes nothing, returns false. */
    static bool silent(WavetablePlayer& player, float* left, float* right, LaneDezipper& levelLeft, LaneDezipper& levelRight,
                       LaneDezipper& phaseShift, WavetablePlayer::LaneValues detune, int count) noexcept;
};
} // namespace Znt::Osc
