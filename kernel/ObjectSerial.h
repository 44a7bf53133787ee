#pragma once

#include <cstdint>

namespace Tolvane
{
/** Increments the process-wide object serial counter and returns its new value (the first call
    returns 1). Link ids and object serial numbers come from it, so they never repeat. */
std::int64_t nextObjectSerial() noexcept;
} // namespace Tolvane
