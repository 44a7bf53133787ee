#pragma once

#include <string>

namespace Tolvane
{
/** Short texts for parameter values, shown by the editor and returned to the host.
    Numbers are written in the C locale whatever the process locale is. */

/** "OFF" when v <= 0.5, else "ON". */
[[nodiscard]] std::string formatOnOff(float v);

/** Pan position, v in 0..1: "L", "C", "R" at 0, 50 and 100 percent (after rounding to the
    nearest percent, ties to even), otherwise the left and right shares as "75:25". */
[[nodiscard]] std::string formatPan(float v);

/** formatPan with the percent rounded half away from zero (12.5 to 13) where formatPan rounds
    to even (12.5 to 12): the oscillators' "Pan" text, which has always rounded so. */
[[nodiscard]] std::string formatPanRoundedHalfAway(float v);

/** A percentage cut toward zero, then " %": "73 %" for 73.9, "-5 %" for -5.9 ("0 %" when not
    finite). The modules' plain values and the parameter definitions' link amounts. */
[[nodiscard]] std::string formatPercent(float percent);

/** The pan position a formatPan text (or a number of percent to the right) stands for, 0..1;
    false for a text that is neither. Spaces around it and letter case do not matter. */
[[nodiscard]] bool parsePan(const std::string& text, float& value);

/** Time in seconds: "12.5 ms" below 20 ms, "500 ms" below 1 s, else "2.00 s". */
[[nodiscard]] std::string formatTime(float seconds);

/** Frequency in Hz: "440 Hz" (rounded to whole hertz) below 1 kHz, else "12.35 kHz". */
[[nodiscard]] std::string formatFrequency(float hertz);

/** Level in dB with one decimal: "-6.0 dB" (rounded as formatFixed; "0.0 dB" when not finite).
    The oscillators' and the instrument's "Level" texts. */
[[nodiscard]] std::string formatDecibels(float decibels);

/** Two decimals: "0.25". */
[[nodiscard]] std::string formatTwoDecimals(float v);

/** Normalised v in 0..1 mapped to the integers min..max (rounded to the nearest step) and
    written as the shortest float text: formatIntRange(0.5, 1, 16) gives "9". */
[[nodiscard]] std::string formatIntRange(float v, float min, float max);
} // namespace Tolvane
