#include "kernel/FastRandom.h"

namespace Tolvane::Dsp
{
FastRandom& FastRandom::forThread() noexcept
{
    thread_local FastRandom generator;
    return generator;
}
} // namespace Tolvane::Dsp
