// The XPander voices' lane kernels for the SSE2 baseline (four voices a vector).
#include "engine/filters/XPanderFilterLanesKernels.h"

namespace Znt::Filter::XPanderLanes
{
Kernel kernelSse2(int oversampling, int saturator, int first) noexcept { return kernelFor(oversampling, saturator, first); }
} // namespace Znt::Filter::XPanderLanes
