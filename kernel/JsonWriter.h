#pragma once

#include "kernel/Json.h"

#include <string>

namespace Znt
{
/** The engine's JSON text writer. Its layout is fixed because stored states, presets and
    chunks rely on it:
    - object: "{", line feed, then each member in key order as <indent>"key":value, members
      joined by "," and a line feed, then a line feed, the enclosing indentation and "}";
      one tab of indentation per open object; the empty object is "{\n\n}";
    - array: "[" elements joined by "," "]" with no spaces or line feeds;
    - strings through writeJsonString, everything else through jsonValueToText;
    - an array or object nested deeper than the reader accepts (JsonText::kMaxDepth) is
      written as null.
    Every call starts at the outer level: the indentation lives in the call, not in a
    process-wide string, so a failed or concurrent write cannot shift later texts. */
void serializeJson(const picojson::value& value, std::string& text);

/** Every text already starts at the outer level; callers that begin a new text may still
    say so. Does nothing. */
inline void resetJsonIndentation() noexcept {}

/** Text of one scalar: "null", "true", "false"; a number as "%.8f" (C locale) with trailing
    zeros cut down to one digit after the point ("2.0", "0.1", 1e-9 -> "0.0"); NaN and
    infinities as "0.0" (JSON has no text for them); an integer as "%lld"; a string's bytes
    unquoted; an array "array"; an object "object". */
[[nodiscard]] std::string jsonValueToText(const picojson::value& value);

/** Appends string as a quoted JSON string: \b \t \n \f \r, \" \/ \\ escaped; other bytes
    below 0x20 and 0x7f as \u00xx (lower-case hex); every other byte, UTF-8 included, unchanged. */
void writeJsonString(const std::string& string, std::string& text);
} // namespace Znt
