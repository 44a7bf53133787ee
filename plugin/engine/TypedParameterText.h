#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Znt
{
/** The number a display text holds first, in its unit's base: a unit beginning with k reads
    x1000, milli- and microseconds read as seconds ("1.20 kHz" 1200, "-6.0 dB" -6, "25 ms"
    0.025, "2 s" 2), "-oo" and "-inf" minus infinity; NaN when the text holds no number. */
[[nodiscard]] double numberOfDisplayText(std::string_view text);

/** The normalised value of a parameter whose texts display(v) shows, for a text a host typed
    or sent back: fallback (the module's own reading) where display shows that very text for
    it, else the middle of the span where display shows the text, else the value
    where display's number reaches the typed one (found by bisection; the texts rise or fall
    with the value, an end may be named in words), as the editor reads a typed value. A number
    typed without its unit is milliseconds where an end of the range reads in ms. fallback when
    the text says nothing the texts can show, and for a pan ("L" to "R"), whose own reader
    takes a bare share. Not for the audio thread. */
[[nodiscard]] float valueForTypedText(const std::function<std::string(float)>& display, std::string_view typed, float fallback);
} // namespace Znt
