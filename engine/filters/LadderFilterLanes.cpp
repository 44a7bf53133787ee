// The Darnex Moog ladder voices' lane kernels for the SSE2 baseline (four voices a vector), and the
// soft knee their rare lanes beyond it take.
#include "engine/filters/LadderFilterLanesKernels.h"

namespace Znt::Filter
{
void Darnex2::softKneeValues(double* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        values[i] = ::Darnex::VAMoogFilter::softKnee(values[i]);
}

LadderLanes::Kernel LadderLanes::kernelSse2(int mode) noexcept
{
    return kernelFor(mode);
}
} // namespace Znt::Filter
