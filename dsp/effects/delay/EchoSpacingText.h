#pragma once

#include "dsp/core/J5TextFormat.h"

#include <cstddef>
#include <cstdio>

namespace Olvex::J5M
{
/** The text of a stereo echo's free time shown as the echo spacing, ms milliseconds (half the
    line's time): "1" below 1.5 ms, "%.0f" below 999.5 ms, from there the caller's seconds as
    "%.2f" (each delay works them out in its own arithmetic). */
inline void echoSpacingText(char* out, std::size_t capacity, float ms, float seconds) noexcept
{
    char text[32];
    if (ms < 1.5f)
        std::snprintf(text, sizeof text, "1");
    else if (ms < 999.5f)
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(ms));
    else
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(seconds));
    copyText(out, capacity, text);
}

/** The unit of that text: "ms" below 999.5 ms, else "s". */
[[nodiscard]] inline const char* echoSpacingUnit(float ms) noexcept { return ms < 999.5f ? "ms" : "s"; }
} // namespace Olvex::J5M
