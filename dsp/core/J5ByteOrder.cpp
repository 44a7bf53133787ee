#include "J5ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace Olvex::J5M
{
void reverseBytes(void* bytes, int n) noexcept
{
    if (bytes && n > 1)
        std::reverse(static_cast<unsigned char*>(bytes), static_cast<unsigned char*>(bytes) + n);
}

void swapBytes16(void* values, std::int64_t count) noexcept
{
    auto* p = static_cast<unsigned char*>(values);
    for (std::int64_t i = 0; p && i < count; ++i, p += 2)
        std::swap(p[0], p[1]);
}

void swapBytes32(void* values, std::int64_t count) noexcept
{
    auto* p = static_cast<unsigned char*>(values);
    for (std::int64_t i = 0; p && i < count; ++i, p += 4)
    {
        std::swap(p[0], p[3]);
        std::swap(p[1], p[2]);
    }
}

std::uint16_t swapInPlace16(std::uint16_t* value) noexcept
{
    *value = static_cast<std::uint16_t>((*value >> 8) | (*value << 8));
    return *value;
}

std::uint32_t swapInPlace32(std::uint32_t* value) noexcept
{
    const std::uint32_t v = *value;
    *value = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    return *value;
}
} // namespace Olvex::J5M
