#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** Byte-order helpers for big-endian file data; buffers are the caller's, swapped in place.
    A count of 0 or less does nothing. */

/** Reverses n bytes (the byte swap of one value of any width). */
void reverseBytes(void* bytes, int n) noexcept;

/** Swaps the two bytes of each of count 16-bit values. */
void swapBytes16(void* values, std::int64_t count) noexcept;

/** Swaps the four bytes of each of count 32-bit values. */
void swapBytes32(void* values, std::int64_t count) noexcept;

/** Swaps one value in place and returns the swapped value. */
std::uint16_t swapInPlace16(std::uint16_t* value) noexcept;
std::uint32_t swapInPlace32(std::uint32_t* value) noexcept;
} // namespace Olvex::J5M
