#pragma once

#include "kernel/Json.h"
#include "platform/base/AtomicFile.h"

#include <string>
#include <string_view>

namespace Tolvane
{
/** One JSON object with typed getters that take a default, typed setters, and reading from
    and writing to files. Configuration files and the instrument's settings use it.

    Not thread-safe: the held value and the process-wide last error (picojson's) are used on
    one thread at a time, the main thread in this system. */
class JsonObject
{
public:
    /** Starts with an empty object. */
    JsonObject();
    virtual ~JsonObject() = default;

    JsonObject(const JsonObject&) = default;
    JsonObject& operator=(const JsonObject&) = default;

    /** Parses text into the held value, replacing it whatever its kind. Returns true when the
        text parses; otherwise the held value is unchanged and lastError() says why. */
    bool parse(const std::string& text);

    /** Reads a JSON file into the held value. False with lastError() "File not found" when the
        file cannot be opened, the parser's message when it does not parse (held value
        unchanged), or "File is not a json object" when the root is another kind (the held
        value then keeps what was read). */
    bool loadFromFile(const std::string& path);

    /** Writes the held value to path in the engine's JSON layout, replacing the file.
        False with lastError() "File not found" when the file cannot be opened, or
        "Unable to write file" when not every byte reached the file. */
    bool saveToFile(const std::string& path) const;

    /** The member's integer (its low 32 bits); a number member is truncated toward zero when it
        fits an int. The default when the key is missing or holds another kind. */
    [[nodiscard]] int getInt(const std::string& key, int def) const;

    /** The member's number (or integer) as float; the default when missing, of another kind, or
        beyond the float range. */
    [[nodiscard]] float getFloat(const std::string& key, float def) const;

    /** The member's boolean; the default when missing or of another kind. */
    [[nodiscard]] bool getBool(const std::string& key, bool def) const;

    /** Member key := 64-bit integer (sign-extended), replacing any member of that key. */
    void setInt(const std::string& key, int value);

    /** Member key := number (the float widened to double); NaN and infinities are stored as 0,
        the value they are written as. */
    void setFloat(const std::string& key, float value);

    /** Member key := boolean. */
    void setBool(const std::string& key, bool value);

    /** The held value: an object, unless parse or loadFromFile read another kind. */
    [[nodiscard]] const picojson::value& getValue() const noexcept { return value; }

    /** The process-wide last error of JSON reading and of this class's file operations. */
    [[nodiscard]] static const std::string& lastError();

protected:
    /** Member key := v. A held value that is not an object is first replaced by an empty one. */
    void setMember(const std::string& key, picojson::value v);

    picojson::value value;
};

/** JSON text and file helpers shared by the kernel's JSON classes. */
namespace JsonText
{
/** Largest JSON file read, in bytes: far above any state, and a device or a runaway file must
    not exhaust memory. */
inline constexpr std::size_t kMaxFileSize = 256u * 1024u * 1024u;

/** Deepest nesting of arrays and objects read or written. The shipped states nest under ten
    levels; each level costs the recursive reader and writer stack, so a hostile text of
    100,000 levels must be refused before it can exhaust the stack. */
inline constexpr std::size_t kMaxDepth = 256;

/** Most values (numbers, strings, arrays, objects...) read from one text. A state holds a few
    thousand; each value costs 16 to 80 bytes once parsed, so without a count a text within the
    size limits (an inflated state of 256 MiB, from a stream of 250 KB, of "{}," pieces) would
    take gigabytes. At the limit a text of empty objects takes some 400 MB. */
inline constexpr std::size_t kMaxValues = std::size_t{4} << 20;

/** Characters of the input that a parse error quotes at most. */
inline constexpr std::size_t kMaxQuotedInput = 80;

/** Parses one JSON value from text (trailing text after the value is ignored); the one entry
    through which every JSON text of the system is read. Never throws: picojson throws on a
    number beyond the double range ("1e999"), which is reported as a parse error here; arrays
    and objects nested deeper than kMaxDepth are refused ("nesting deeper than 256 levels at
    line N"), and so is a text of more than kMaxValues values ("more than 4194304 values at
    line N"). Returns the error message ("syntax error at line N near: " and at most
    kMaxQuotedInput characters of the input), empty on success; out changes only on success. */
[[nodiscard]] std::string parse(std::string_view text, picojson::value& out);

enum class FileResult
{
    ok,
    cannotOpen,
    tooLarge,
    ioError,
};

/** Reads a whole regular file (or a link to one; binary) of at most kMaxFileSize bytes. A FIFO,
    device, socket or folder is cannotOpen, found without blocking. */
[[nodiscard]] FileResult readFile(const std::string& path, std::string& out);

/** Writes bytes to path through a temporary file renamed over it when complete (AtomicFileWriter):
    ok only when every byte was written and synced; on failure the old file is untouched. The
    product's own files ("config.json", states) refuse a FIFO or socket in their place
    (cannotOpen), never waiting on one; a tool writing where its user says passes
    StreamTargets::writtenInPlace. */
[[nodiscard]] FileResult writeFile(const std::string& path, std::string_view bytes,
                                   StreamTargets streams = StreamTargets::refused);
} // namespace JsonText
} // namespace Tolvane
