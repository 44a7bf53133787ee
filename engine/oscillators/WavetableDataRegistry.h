#pragma once

#include "engine/oscillators/WavetableFrameList.h"

#include <map>
#include <memory>
#include <string>

namespace Znt::Osc
{
/** What a cached frame list is filed under: the path as the oscillator asked for it, plus
    the settings the file was cut and analysed with (an oscillator with other settings must
    not get a list cut for someone else's frame count and length). */
struct WavetableCacheKey
{
    std::string path;
    WavetableCutSettings settings;

    auto operator<=>(const WavetableCacheKey&) const = default;
};

/** The process-wide cache of loaded wavetables: weak references only, so a frame list lives
    exactly as long as some oscillator holds it. Created on first use through
    Tolvane::Executionner and cleared at teardown. Main thread only: no lock. */
class WavetableDataRegistry
{
public:
    WavetableDataRegistry() = default;
    ~WavetableDataRegistry();
    WavetableDataRegistry(const WavetableDataRegistry&) = delete;
    WavetableDataRegistry& operator=(const WavetableDataRegistry&) = delete;

    /** The process-wide registry, created on first use. */
    static WavetableDataRegistry& instance();

    /** Files list under key. A live entry already there is kept; a dead one is replaced.
        Dead entries of other keys are dropped on the way. */
    void add(const WavetableCacheKey& key, const std::weak_ptr<const WavetableFrameList>& list);

    /** The live list filed under key, or null (a dead entry counts as absent). */
    [[nodiscard]] WavetableFrames find(const WavetableCacheKey& key) const;

    /** Entries held, live or dead. */
    [[nodiscard]] std::size_t size() const noexcept { return entries.size(); }

    /** Drops every entry. */
    void clear() noexcept;

private:
    std::map<WavetableCacheKey, std::weak_ptr<const WavetableFrameList>> entries;
};
} // namespace Znt::Osc
