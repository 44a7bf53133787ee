#pragma once

#include "engine/oscillators/WavetableCutSettings.h"
#include "engine/oscillators/WavetableDefinition.h"
#include "platform/os/PageRegion.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Znt::Osc
{
/** The frames of one loaded wavetable: numWavetables definitions, frame i cut from the
    wavetableLength sample frames starting at i x wavetableLength.

    Shared between oscillators, the cache (weakly) and voices (through the oscillator's
    published pointer). Its frames never change once cut; only their note tables fill in, an
    octave (notes 12k..12k+11) at a time: a voice asks for its note's octave (requestNote, on
    the audio thread, without waiting) and the main thread builds what was asked
    (buildRequestedTables). Until then the voice plays the nearest built table. Each list
    gets a process-wide unique version, so a voice that kept a plain pointer can tell a new
    list that happens to occupy the address of an old one.

    The note tables of all frames live in one region of address space reserved with the list,
    laid out octave by octave, and are backed with memory as an octave is built: in large pages,
    so handing over many MiB costs a few faults. Where no region can be reserved, each table is
    allocated on its own. */
class WavetableFrameList
{
public:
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
    /** Samples held by the built tables of all frames. Main thread. */
    [[nodiscard]] std::size_t getTotalTableSamples() const noexcept;

    //==============================================================================
    // Tables built on demand. The list is shared as const: the tables it fills in are a cache
    // of what the frames' spectra already decide, so filling them in is no change of value.

    /** Octaves of 12 notes that cover MIDI notes 0..127. */
    static constexpr int numOctaves = 11;
    /** Notes whose tables a load builds: the octave from middle C, plus the tables of note 0
        (the display's full-band waveform) and of notes 120..127 (the last ones, down to the
        fundamental alone), so every note has a built table with no more harmonics than its
        own to play meanwhile. */
    static constexpr unsigned loadOctaveLowNote = 60;
    static constexpr unsigned loadOctaveHighNote = 71;
    static constexpr unsigned loadTopLowNote = 120;

    /** Asks for the octave of note (limited to 127) to be built when it is not. Audio-thread safe:
        sets a bit, never allocates or waits; while requests are served where they are made
        (BuildOnRequest) it builds the octave at once instead. */
    void requestNote(unsigned note) const noexcept
    {
        const unsigned octave = (note > 127 ? 127 : note) / 12;
        const std::uint32_t bit = 1u << octave;
        if ((builtOctaves.load(std::memory_order_relaxed) & bit) != 0)
            return;
        if (buildOnRequest.load(std::memory_order_relaxed) != 0)
            buildOctaveNow(octave);
        else
            requestedOctaves.fetch_or(bit, std::memory_order_relaxed);
    }

    /** While one lives, every list of the process builds an octave the moment a voice asks for
        it, on the voice's thread: for offline renders, whose audio and main thread are one, so
        no note plays a stand-in table and only the octaves played are built. Never in a
        real-time host: the building allocates and takes milliseconds. Scopes nest. */
    class BuildOnRequest
    {
    public:
        BuildOnRequest() noexcept { buildOnRequest.fetch_add(1, std::memory_order_relaxed); }
        ~BuildOnRequest() { buildOnRequest.fetch_sub(1, std::memory_order_relaxed); }
        BuildOnRequest(const BuildOnRequest&) = delete;
        BuildOnRequest& operator=(const BuildOnRequest&) = delete;
    };
    /** True while a BuildOnRequest lives. */
    [[nodiscard]] static bool buildsOnRequest() noexcept { return buildOnRequest.load(std::memory_order_relaxed) != 0; }
    /** True while some octave was asked for and is not built. */
    [[nodiscard]] bool hasRequests() const noexcept { return requestedOctaves.load(std::memory_order_relaxed) != 0; }

    /** Builds the tables notes lowNote..highNote play in every frame. Main thread. Returns the
        tables rendered. */
    std::size_t buildTables(unsigned lowNote, unsigned highNote) const;
    /** Builds the octaves asked for since the last call. Main thread. */
    std::size_t buildRequestedTables() const;
    /** Builds every table (lists whose table lengths differ by note, owners that have nobody
        to build later). */
    std::size_t buildAllTables() const { return buildTables(0, 127); }
    /** Builds the load set (see loadOctaveLowNote). */
    std::size_t buildLoadTables() const;

    /** True when the frames' tables are kept in the list's region (see the class comment). */
    [[nodiscard]] bool keepsTablesInRegion() const noexcept { return tableRegion.isValid(); }

private:
    /** Builds octave (0..10) at once; out of memory it is asked for instead. */
    void buildOctaveNow(unsigned octave) const noexcept;

    /** Lays out the frames' unbuilt tables in tableRegion and lends them their places. */
    void placeTables();
    /** Backs with memory the places of the tables that building lowNote..highNote will render. */
    void commitTables(unsigned lowNote, unsigned highNote) const;

    static inline std::atomic<int> buildOnRequest{0};

    /** Declared before the frames, so it outlives their tables. */
    Tolvane::Platform::PageRegion tableRegion;
    /** Where each octave's tables end in tableRegion (ascending); the rest to the next large page
        is unused. */
    std::vector<std::size_t> octaveEnds;
    std::vector<std::unique_ptr<WavetableDefinition>> frames;
    WavetableCutSettings settings;
    std::uint64_t version;
    /** Bit k: octave k asked for / built in every frame. */
    mutable std::atomic<std::uint32_t> requestedOctaves{0};
    mutable std::atomic<std::uint32_t> builtOctaves{0};
};

/** Shared ownership of a frame list: whoever holds one keeps every definition alive. */
using WavetableFrames = std::shared_ptr<const WavetableFrameList>;
} // namespace Znt::Osc
