#pragma once

#include "engine/oscillators/WavetableCutSettings.h"
#include "engine/oscillators/WavetableDefinition.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Znt::Osc
{
/** The frames of one loaded wavetable: numWavetables definitions, frame i cut from the
    wavetableLength sample frames starting at i x wavetableLength.

    Shared between oscillators, the cache (weakly) and voices (through the oscillator's
    published pointer); never changed after it is built. Each list gets a process-wide unique
    version, so a voice that kept a plain pointer can tell a new list that happens to occupy
    the address of an old one. */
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
    /** Samples held by all tables of all frames. */
    [[nodiscard]] std::size_t getTotalTableSamples() const noexcept;

private:
    std::vector<std::unique_ptr<WavetableDefinition>> frames;
    WavetableCutSettings settings;
    std::uint64_t version;
};

/** Shared ownership of a frame list: whoever holds one keeps every definition alive. */
using WavetableFrames = std::shared_ptr<const WavetableFrameList>;
} // namespace Znt::Osc
