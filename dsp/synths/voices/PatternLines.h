#pragma once

// The "Param %d: %f" pattern files of the step sequencer (.sts), the drum kits (.adss) and the
// ModernAnalogV2 Mod LFO patterns (.lfo): one parameter per line, the row being the index plus
// a file-kind offset.

#include <cstdint>
#include <string>

namespace Olvex::J5M::PatternLines
{
/** Parses one line: "Param", an integer index >= 0, a colon and a number above -1 (spaces
    between the parts are optional, as in the format). False for anything else. */
bool parseLine(const char* begin, const char* end, std::int32_t& index, float& value) noexcept;

/** Called per accepted line; row = index + row offset. */
using Apply = void (*)(void* context, std::int32_t row, float value);

/** Applies every well-formed line of text whose row lies in firstRow..lastRow; answers how many.
    Malformed lines and rows outside the range are skipped. */
int read(const std::string& text, std::int32_t rowOffset, std::int32_t firstRow, std::int32_t lastRow, Apply apply,
         void* context);
/** read() on a file's contents; false (nothing applied) when it cannot be read or exceeds 1 MB. */
bool readFile(const std::string& path, std::int32_t rowOffset, std::int32_t firstRow, std::int32_t lastRow, Apply apply,
              void* context);

/** The value of a row to write. */
using Value = float (*)(void* context, std::int32_t row);
/** The text of rows firstRow..lastRow: one "Param %d: %f" line each (index = row - offset, six
    decimals, '.' whatever the locale). */
std::string format(std::int32_t rowOffset, std::int32_t firstRow, std::int32_t lastRow, Value value, void* context);
/** Writes format()'s text to a temporary file beside path and renames it over path when
    complete; false (path untouched, no temporary left) on any failure, and for a FIFO or socket
    at path (refused at once, never waited on). */
bool writeFile(const std::string& path, std::int32_t rowOffset, std::int32_t firstRow, std::int32_t lastRow, Value value,
               void* context);
} // namespace Olvex::J5M::PatternLines
