#include "engine/instrument/SpanKernels.h"

namespace Znt::SpanKernels
{
bool cpuRunsAvx() noexcept
{
    static const bool runs = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return runs;
}

const bool runsAvx = cpuRunsAvx();
} // namespace Znt::SpanKernels
