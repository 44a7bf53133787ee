#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Olvex::J5M
{
struct ModernAnalogV2Settings;
class ModernAnalogV2SettingsHost;

/** The Mod LFO pattern files of ModernAnalogV2 and the names that place them:
    folder + "/LFO/" + bank + "/" + preset + ".lfo", one "Param %d: %f" line per Mod LFO row,
    n = row - 149 (Mod LFO 1) or row - 193 (Mod LFO 2), n in 0..35: step count, repeat, loop
    points and the 16 step lengths and shapes. The engine's data keys 579 (folder), 580/581
    (save) and 582/583 (bank names) call these; the synth reaches the load as
    ModernAnalogV2::loadModLfoPattern.

    Names are checked before they are kept: the folder below 1024 characters without a ".."
    component, each bank name 1..127 characters that is not "." or ".." and holds no separator.
    A refused name answers false and leaves the kept one. Texts live in fixed buffers, so taking
    a name never allocates. */
class ModernAnalogV2Patterns
{
public:
    static constexpr std::size_t folderCapacity = 1024; ///< characters plus terminator
    static constexpr std::size_t bankCapacity = 128;    ///< characters plus terminator
    static constexpr int lastLineNumber = 35;           ///< the Mod LFO's own 36 pattern rows
    /** First pattern row (n = 0) of Mod LFO 1 / 2. */
    static constexpr int firstRow[2] = {149, 193};

    /** Data key 579: the base folder of the pattern files. Empty text is ignored. */
    bool setFolder(const void* data, std::int64_t size) noexcept;
    /** Data keys 582 / 583: the bank name of Mod LFO which (0 or 1); on success also the
        Bank-A flag in settings (the name equals "Bank A"). The engine then re-applies the
        preset row 141 / 185. */
    bool setBankName(int which, const void* data, std::int64_t size, ModernAnalogV2Settings& settings) noexcept;

    [[nodiscard]] const char* folder() const noexcept { return folderText; }
    [[nodiscard]] const char* bankName(int which) const noexcept { return bankText[which == 1 ? 1 : 0]; }

    /** The file of a preset of Mod LFO which; empty while the folder or the bank is not set. */
    [[nodiscard]] std::string path(int which, const char* presetName) const;

    /** The rows of one pattern file, n = 0..35; a row the file does not set is not present. */
    struct Pattern
    {
        float values[lastLineNumber + 1] = {};
        bool present[lastLineNumber + 1] = {};
    };
    /** Reads the named preset's pattern of Mod LFO which into out (lines n in 0..35; others are
        skipped). False when nothing could be read (no folder or bank, missing file). */
    bool read(int which, const char* presetName, Pattern& out) const noexcept;

    /** Loads the named preset's pattern into Mod LFO which: every line n in 0..35 sets row
        firstRow[which] + n through host.setParameterFromEngine, with recallFlag set meanwhile
        (so the step rows keep the preset) and restored afterwards. Other lines are skipped.
        False when nothing could be read (no folder or bank, missing file). */
    bool load(int which, const char* presetName, ModernAnalogV2SettingsHost& host, bool& recallFlag) noexcept;

    /** Data keys 580 / 581: writes the 36 pattern rows of Mod LFO which as "User " + letter
        ('A' + slot, slot 0..7) in the bank, to the path load reads, through a temporary file
        renamed over the old one. False for a slot outside 0..7, no folder or bank, or any write
        failure (the old file is then unchanged). */
    bool save(int which, int slot, const ModernAnalogV2SettingsHost& host) const noexcept;

private:
    char folderText[folderCapacity] = {};
    char bankText[2][bankCapacity] = {};
};
} // namespace Olvex::J5M
