#pragma once

// The patch's flat part list as MIDI parts read it: one entry per part, each followed
// depth-first by the entries nested under it.

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvEvent.h"

#include <cstdint>

namespace Olvex::J5M
{
/** One part of a patch. Categories: 0 and 1 MIDI parts, 2 synth engines, 3 note-taking
    processors, 4 effects and plain parts. */
struct J5PartRecord
{
    xvDSP* node = nullptr;
    std::int32_t category = 2;
    std::uint8_t muted = 0;
    std::uint8_t soloed = 0;
    /** Patch-wide voice limit; 0 = none (the test patch's own use). */
    int polyphonyLimit = 0;
    std::uint8_t takesEvents = 1;
};

/** One entry of the flat list (16 bytes): nestedCount entries follow it, depth-first. */
struct J5PartEntry
{
    J5PartRecord* part = nullptr;
    std::int32_t reserved = 0;
    std::int32_t nestedCount = 0;
};
static_assert(sizeof(J5PartEntry) == 16);

/** True when list (size bytes) is a whole slice headed by owner's own entry: the header names
    owner, its nested count fits the bytes given, and every entry's subtree stays inside it. */
bool isValidPartSlice(const xvDSP* owner, const void* list, std::int64_t size) noexcept;

/** Renders one part in place into out: nothing when it is muted, or when some part is soloed
    (anySoloed) and it is not. */
void renderPartEntry(float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset, const J5PartEntry* entry,
                     bool anySoloed) noexcept;
/** Hands an event to the entries nested directly under entry: each that takes events and is
    not muted gets it; a muted MIDI part (category 1) passes it on to its own nested entries. */
void deliverToNested(const J5PartEntry* entry, const xvEvent* event) noexcept;
} // namespace Olvex::J5M
