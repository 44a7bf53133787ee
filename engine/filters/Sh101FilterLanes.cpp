// The SH101 voices' lane kernels for the SSE2 baseline (four voices a vector).
#include "engine/filters/Sh101FilterLanesKernels.h"

namespace Znt::Filter::Sh101Lanes
{
Kernel kernelSse2(int oversampling, Tolvane::Dsp::RateBand band) noexcept
{
    return kernelFor(oversampling, band);
}

DrawJump drawJumpOf(std::uint64_t frames) noexcept
{
    DrawJump jump;
    std::uint64_t a = Tolvane::Dsp::FastRandom::multiplier; // the step 2^k times as one
    std::uint64_t c = Tolvane::Dsp::FastRandom::increment;
    for (std::uint64_t k = frames; k != 0; k >>= 1)
    {
        if ((k & 1u) != 0)
        {
            jump.multiplier *= a;
            jump.increment = jump.increment * a + c;
        }
        c *= a + 1;
        a *= a;
    }
    return jump;
}
} // namespace Znt::Filter::Sh101Lanes
