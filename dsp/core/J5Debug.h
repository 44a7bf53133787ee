#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** The library's diagnostics: one print with a level mask and a replaceable output.
    Levels: 0 failures (always printed), 1 object life, 4 patch state reading, 32 content files.
    Never called on the audio thread. Safe from several threads at once: each call formats into
    its own buffer, so concurrent prints never mix their texts. */
class J5Debug
{
public:
    /** Receives one formatted text (without "[J5] " or the line end). */
    using OutputCallback = void (*)(const char* text);

    /** Texts are cut to this many characters. */
    static constexpr int maxTextLength = 1022;

    /** Formats (printf) and passes the text to the output when level is 0 or shares a bit with
        the mask; otherwise does nothing. */
    static void print(int level, const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));

    static void setLevelMask(std::uint32_t mask) noexcept;
    [[nodiscard]] static std::uint32_t getLevelMask() noexcept;

    /** Replaces the output; null restores the default, which prints "[J5] %s\n" to standard output. */
    static void setOutputCallback(OutputCallback callback) noexcept;
    static void defaultOutput(const char* text) noexcept;
};
} // namespace Olvex::J5M
