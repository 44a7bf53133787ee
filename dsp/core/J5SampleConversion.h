#pragma once

#include <cstdint>

namespace Olvex::J5M
{
// Conversions between the integer sample formats of audio files and the library's float
// samples (-1..1). Float destinations take a stride, so one channel of an interleaved buffer can
// be filled. Counts of 0 or less do nothing. No allocation: players call them on the audio thread.

/** out[i x stride] = in[i] x 2^-15. */
void int16ToFloat(float* out, const std::int16_t* in, std::int64_t count, std::int64_t stride = 1) noexcept;
/** out[i x stride] += in[i] x 2^-15. */
void addInt16ToFloat(float* out, const std::int16_t* in, std::int64_t count, std::int64_t stride = 1) noexcept;
/** Packed signed 24-bit values (3 bytes each; most significant first when bigEndian) x 2^-23. */
void int24ToFloat(float* out, const std::uint8_t* in, std::int64_t count, bool bigEndian, std::int64_t stride = 1) noexcept;
void addInt24ToFloat(float* out, const std::uint8_t* in, std::int64_t count, bool bigEndian, std::int64_t stride = 1) noexcept;
/** 3 x count bytes, least significant first: v x 2^23, with dither the difference of two
    successive unipolar random values added, truncated; negative values store n - 1 and both ends
    saturate (1.0 gives 8388607, -1.0 gives -8388608). */
void floatToInt24(std::uint8_t* out, const float* in, std::int64_t count, bool dither) noexcept;
/** False when some value is not 0 but smaller than 1e-7 in magnitude. */
[[nodiscard]] bool hasNoTinyValues(const float* values, std::int64_t count) noexcept;
} // namespace Olvex::J5M
