#pragma once

#include "dsp/core/xvEvent.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The notes whose keys are down, oldest first, as copies of the events that started them (at
    most 16; a 17th drops the oldest). It answers whether a new note takes over under the
    note-priority mode, and which held note to fall back to on a release. No allocation: audio
    thread, one owner. */
class HeldNoteStack
{
public:
    static constexpr int capacity = 16;
    /** Items of the note-priority list; any other value acts as last. */
    enum Mode : std::int32_t
    {
        last = 0,
        first = 1,
        lowest = 2,
        highest = 3
    };

    /** Entries stay as they are. */
    void setMode(std::int32_t newMode) noexcept { mode = newMode; }
    [[nodiscard]] std::int32_t getMode() const noexcept { return mode; }
    /** Adds the note (an earlier entry of its key moves to the newest place); true when it
        should sound under the mode. */
    bool push(const xvEvent* event) noexcept;
    /** Removes the key; the entry to fall back to under the mode, or null when none is held.
        Pointers stay valid until the next change. */
    const xvEvent* release(std::int32_t key) noexcept;
    /** Removes the key. */
    void remove(std::int32_t key) noexcept;
    /** The entry at index (0 oldest), or null. */
    [[nodiscard]] const xvEvent* entryAt(std::int32_t index) const noexcept;
    /** Empties the stack; the mode stays. */
    void clear() noexcept { held = 0; }
    [[nodiscard]] std::int32_t count() const noexcept { return held; }

private:
    std::int32_t mode = last;
    xvEvent entries[capacity];
    std::int32_t held = 0;
};
} // namespace Olvex::J5M
