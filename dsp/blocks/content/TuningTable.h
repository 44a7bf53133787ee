#pragma once

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** The binary tuning table that ".tun" and ".scl" texts become, kept as a plain content item of
    648 bytes in host byte order. */
struct TuningTable
{
    /** ".tun": the highest note number defined; ".scl": the number of scale degrees. */
    std::int32_t count = 0;
    std::int32_t reserved = 0;
    /** Offset of each entry in semitones from equal temperament (MIDI note n for ".tun", scale
        degree n for ".scl"). */
    float offsets[128] = {};
    /** NUL-terminated, at most 127 characters. */
    char name[128] = {};
};
static_assert(sizeof(TuningTable) == 648);

/** Converts ".tun" text (notes in cents with an optional base frequency) into a table; size is
    set to 648. Numbers are read locale-independently. Never fails: unreadable lines are skipped. */
std::unique_ptr<std::uint8_t[]> convertTun(const char* text, std::int32_t& size);

/** Converts ".scl" text (a description, a degree count, then one degree per line in cents or as
    a ratio) into a table; size is set to 648. A bare integer is read as cents, unlike the Scala
    rule the kernel's TuningScale follows. Degrees beyond entry 127 are ignored; a negative count
    reads no degrees. */
std::unique_ptr<std::uint8_t[]> convertScl(const char* text, std::int32_t& size);
} // namespace Olvex::J5M
