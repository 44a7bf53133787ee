#pragma once

#include <string>
#include <string_view>

namespace Tolvane
{
/** Filters for typed text; each changes text in place and answers whether its length changed. */
namespace TextFilters
{
/** Deletes every character of set, keeping the order of the others. */
bool removeCharacters(std::string& text, std::string_view set);
/** Characters a file name in a path cannot hold: \ : * ? " < > (the slash is kept). */
inline constexpr std::string_view fileNameCharacters = "\\:*?\"<>";
/** Characters a plain name cannot hold: the seven above and the slash. */
inline constexpr std::string_view nameCharacters = "\\:*?\"<>/";
bool removeFileNameCharacters(std::string& text);
bool removeNameCharacters(std::string& text);
/** Keeps "0" to "9". */
bool digitsOnly(std::string& text);
/** Keeps "0" to "9" and ".". */
bool decimalOnly(std::string& text);
} // namespace TextFilters
} // namespace Tolvane
