// Compiled for the baseline: the choice runs before anything may take an AVX path.
#include "platform/base/LaneIsa.h"

namespace Tolvane
{
bool processorRunsAvx() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
#else
    return false;
#endif
}

bool laneKernelsUseAvx = processorRunsAvx();
} // namespace Tolvane
