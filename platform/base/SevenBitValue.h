#pragma once

#include <concepts>

namespace Tolvane
{
/** A 7-bit MIDI data value 0..127 (a velocity, a controller, a pressure, a note number) as
    0..1: value / 127, converted from the value's own integer type. Callers that must drop bits
    above the seventh mask them first. */
template <std::integral T>
[[nodiscard]] constexpr float unitOfSevenBits(T value) noexcept
{
    return static_cast<float>(value) / 127.0f;
}
} // namespace Tolvane
