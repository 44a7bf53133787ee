#pragma once

namespace Tolvane
{
/** Whether this processor runs AVX (and the system saves its wide registers). */
[[nodiscard]] bool processorRunsAvx() noexcept;

/** The one choice of instruction set for every lane kernel (the span kernels, the filter
    families, the oscillators' lanes): true takes their AVX forms, false their SSE2 baseline.
    Chosen at start-up from processorRunsAvx. Both forms give the same samples bit for bit (no
    fused multiply-add, no contraction), so a test may turn it off to compare them, only while
    nothing renders. A plain flag the loops read without a guard: read before the start-up set it,
    it is false and the baseline runs. */
extern bool laneKernelsUseAvx;
} // namespace Tolvane
