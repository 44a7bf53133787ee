#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Tolvane
{
/** Locale-independent number text. A host may run under a comma-decimal locale; states and
    displayed values must not change with it, so nothing here uses printf or strtod. */

/** Fixed-point text with the given number of decimals, like "%.*f" in the C locale.
    Non-finite values are written as 0 (JSON has no text for them). */
[[nodiscard]] std::string formatFixed(double value, int decimals);

/** Appends formatFixed(value, decimals) to text. */
void appendFixed(std::string& text, double value, int decimals);

/** Integer text, like "%lld". */
[[nodiscard]] std::string formatInt(std::int64_t value);

/** Parses a whole decimal number (optional leading spaces and '+', C-locale syntax).
    Returns false and leaves result unchanged when text is not a finite number. */
[[nodiscard]] bool parseDouble(std::string_view text, double& result) noexcept;

/** Parses the longest number prefix of text (after leading spaces), like strtod in the C locale.
    Returns the count of characters consumed, 0 when none. */
std::size_t parseDoublePrefix(std::string_view text, double& result) noexcept;

/** Parses a whole decimal integer. Returns false when text is not one. */
[[nodiscard]] bool parseInt(std::string_view text, std::int64_t& result) noexcept;
} // namespace Tolvane
