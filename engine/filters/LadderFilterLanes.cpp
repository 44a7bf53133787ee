// The Darnex Moog ladder voices' lane kernels for the SSE2 baseline (four voices a vector), and the
// soft knee the rare lanes beyond it take (the voice's and the kernels').
#include "engine/filters/LadderFilterLanesKernels.h"

namespace Znt::Filter
{
void Darnex2::softKneeValues(float* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        values[i] = static_cast<float>(::Darnex::VAMoogFilter::softKnee(static_cast<double>(values[i])));
}

LadderLanes::Kernel LadderLanes::kernelSse2(int mode) noexcept
{
    return kernelFor(mode);
}
} // namespace Znt::Filter
