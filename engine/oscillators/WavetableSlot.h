#pragma once

#include "engine/oscillators/WavetableLoader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Znt::Osc
{
/** Which wavetable an oscillator plays, and the hand-over of a new one to the audio thread.

    The main thread selects (setWavetable) and swaps; the audio thread only brackets each
    use with acquireReader / releaseReader (or a ScopedReader). A swap exchanges the published
    pointer first, waits until no reader is left and only then drops the old list, so a
    voice never reads a freed frame. */
class WavetableSlot
{
public:
    /** Reads a file for setWavetable: (path, true for the ".znts" route) -> bytes, or nothing
        when the file is missing or unreadable. The route decides where the caller looks
        (a ".znts" path may carry a content-pack prefix; plain audio comes from the main pack). */
    using FileReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& path, bool sampleFileRoute)>;

    WavetableSlot() = default;
    /** Releases the strong reference without a swap: by then nothing renders the owner. */
    ~WavetableSlot() = default;
    WavetableSlot(const WavetableSlot&) = delete;
    WavetableSlot& operator=(const WavetableSlot&) = delete;

    //==============================================================================
    // Main thread

    /** Selects a wavetable by path. The same path as last time does nothing; an empty path
        only stores the path; a live cached list for {path, settings} is taken without a
        load; otherwise the file is read through readFile and loaded. A plain audio file that
        is not a wavetable raises the "Error" / "This file is not a wavetable" alert and
        keeps the list in use. The path is stored in every case. */
    WavetableLoadResult setWavetable(const std::string& path, bool forceSampleFile, const WavetableCutSettings& settings,
                                     const FileReader& readFile);

    /** Publishes next, waits for the audio thread to leave the old list, then releases it;
        increments the display version. */
    void swapWavetables(WavetableFrames next);

    [[nodiscard]] const WavetableFrames& getWavetables() const noexcept { return wavetables; }
    [[nodiscard]] const std::string& getWavetablePath() const noexcept { return wavetablePath; }
    /** Starts at 1; incremented whenever the frame list changes, so displays redraw. */
    [[nodiscard]] std::uint32_t getDisplayVersion() const noexcept { return displayVersion; }
    /** Samples held by all tables of the current list (0 without one). */
    [[nodiscard]] std::size_t getTotalTableSamples() const noexcept { return wavetables ? wavetables->getTotalTableSamples() : 0; }

    //==============================================================================
    // Audio thread

    /** Enters a reader and returns the published list (may be null). Every call must be
        matched by releaseReader; calls may nest. */
    const WavetableFrameList* acquireReader() noexcept
    {
        wavetableReaders.fetch_add(1, std::memory_order_seq_cst);
        return audioWavetables.load(std::memory_order_seq_cst);
    }
    void releaseReader() noexcept { wavetableReaders.fetch_sub(1, std::memory_order_seq_cst); }

    /** acquireReader / releaseReader for one scope. */
    class ScopedReader
    {
    public:
        explicit ScopedReader(WavetableSlot& s) noexcept : slot(s), list(s.acquireReader()) {}
        ~ScopedReader() { slot.releaseReader(); }
        ScopedReader(const ScopedReader&) = delete;
        ScopedReader& operator=(const ScopedReader&) = delete;
        [[nodiscard]] const WavetableFrameList* get() const noexcept { return list; }

    private:
        WavetableSlot& slot;
        const WavetableFrameList* list;
    };

private:
    WavetableFrames wavetables;
    std::atomic<const WavetableFrameList*> audioWavetables{nullptr};
    std::atomic<std::int64_t> wavetableReaders{0};
    std::string wavetablePath;
    std::uint32_t displayVersion = 1;
};
} // namespace Znt::Osc
