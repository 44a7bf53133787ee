#pragma once

#include "engine/oscillators/WavetableCutSettings.h"
#include "engine/oscillators/WavetableDefinition.h"
#include "platform/os/PageRegion.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Znt::Osc
{
/** The frames of one loaded wavetable: numWavetables definitions, frame i cut from the
    wavetableLength sample frames starting at i x wavetableLength.

    Shared between oscillators, the cache (weakly) and voices (through the oscillator's
    published pointer). The list is complete when it is made: the constructor, on the thread
    that loads, builds every note table of every frame (with helper threads that end before it
    returns) before any voice can see the list, and nothing changes afterwards, so every note
    plays its own table from its first sample.
    Each list gets a process-wide unique version, so a voice that kept a plain pointer can tell
    a new list that happens to occupy the address of an old one.

    The note tables of all frames live in one region of address space, backed with memory in
    large pages, so handing over many MiB costs a few faults. Where no region can be reserved,
    each table is allocated on its own. */
class WavetableFrameList
{
public:
    /** frames: analysed definitions whose note tables are planned (WavetableDefinition::
        planTables); the constructor builds their tables. Allocates; throws what allocation
        throws. */
    WavetableFrameList(std::vector<std::unique_ptr<WavetableDefinition>> frames, const WavetableCutSettings& settings);

    WavetableFrameList(const WavetableFrameList&) = delete;
    WavetableFrameList& operator=(const WavetableFrameList&) = delete;

    /** Number of frames. */
    [[nodiscard]] int size() const noexcept { return static_cast<int>(frames.size()); }
    /** Frame index, or null for an index outside the list. Audio-thread safe. */
    [[nodiscard]] const WavetableDefinition* frameAt(int index) const noexcept
    {
        return index >= 0 && static_cast<std::size_t>(index) < frames.size() ? frames[static_cast<std::size_t>(index)].get() : nullptr;
    }
    /** Unique, never 0. */
    [[nodiscard]] std::uint64_t getVersion() const noexcept { return version; }
    [[nodiscard]] const WavetableCutSettings& getSettings() const noexcept { return settings; }
    /** Samples held by the tables of all frames. */
    [[nodiscard]] std::size_t getTotalTableSamples() const noexcept;

    /** True when the frames' tables are kept in the list's region (see the class comment). */
    [[nodiscard]] bool keepsTablesInRegion() const noexcept { return tableRegion.isValid(); }

    /** Threads that help the loading thread build the tables: one per bytesPerBuildHelper of
        tables, at most maxBuildHelpers, and fewer on machines with fewer processors. */
    static constexpr std::size_t maxBuildHelpers = 7;
    static constexpr std::size_t bytesPerBuildHelper = std::size_t{4} << 20;

private:
    /** Lays out the frames' planned tables in tableRegion and lends the tables their places. */
    void placeTables();
    /** Backs tableRegion with memory and builds every frame's planned tables; rethrows the
        first failure once all have stopped. */
    void buildTables();

    /** Declared before the frames, so it outlives their tables. */
    Tolvane::Platform::PageRegion tableRegion;
    /** Bytes the tables take (in tableRegion, when there is one). */
    std::size_t tableBytes = 0;
    std::vector<std::unique_ptr<WavetableDefinition>> frames;
    WavetableCutSettings settings;
    std::uint64_t version;
};

/** Shared ownership of a frame list: whoever holds one keeps every definition alive. */
using WavetableFrames = std::shared_ptr<const WavetableFrameList>;
} // namespace Znt::Osc
