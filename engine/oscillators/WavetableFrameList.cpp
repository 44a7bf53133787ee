#include "engine/oscillators/WavetableFrameList.h"

#include <algorithm>
#include <atomic>

namespace Znt::Osc
{
namespace
{
std::atomic<std::uint64_t> nextVersion{1};
}

WavetableFrameList::WavetableFrameList(std::vector<std::unique_ptr<WavetableDefinition>> f, const WavetableCutSettings& s)
    : frames(std::move(f)), settings(s), version(nextVersion.fetch_add(1, std::memory_order_relaxed))
{
}

std::size_t WavetableFrameList::buildTables(unsigned lowNote, unsigned highNote) const
{
    lowNote = std::min(lowNote, 127u);
    highNote = std::min(highNote, 127u);
    if (lowNote > highNote)
        return 0;
    std::size_t built = 0;
    for (const auto& f : frames)
        built += f->buildTables(lowNote, highNote);
    // An octave counts as built when it lies wholly inside the range.
    std::uint32_t octaves = 0;
    for (unsigned k = 0; k < numOctaves; ++k)
        if (lowNote <= 12 * k && std::min(12 * k + 11, 127u) <= highNote)
            octaves |= 1u << k;
    builtOctaves.fetch_or(octaves, std::memory_order_relaxed);
    requestedOctaves.fetch_and(~octaves, std::memory_order_relaxed);
    return built;
}

std::size_t WavetableFrameList::buildRequestedTables() const
{
    const std::uint32_t asked = requestedOctaves.exchange(0, std::memory_order_relaxed) & ~builtOctaves.load(std::memory_order_relaxed);
    std::size_t built = 0;
    for (unsigned k = 0; k < numOctaves; ++k)
        if ((asked & (1u << k)) != 0)
            built += buildTables(12 * k, 12 * k + 11);
    return built;
}

void WavetableFrameList::buildOctaveNow(unsigned octave) const noexcept
{
    try
    {
        buildTables(12 * octave, 12 * octave + 11);
    }
    catch (...)
    {
        requestedOctaves.fetch_or(1u << octave, std::memory_order_relaxed);
    }
}

std::size_t WavetableFrameList::buildLoadTables() const
{
    // Lists whose tables change length from octave to octave are built whole: a voice sets its
    // step from the length of the table it starts on, so a stand-in of another length would
    // play at the wrong pitch.
    if (!settings.fixedTableSize)
        return buildAllTables();
    return buildTables(loadOctaveLowNote, loadOctaveHighNote) + buildTables(0, 0) + buildTables(loadTopLowNote, 127);
}

std::size_t WavetableFrameList::getTotalTableSamples() const noexcept
{
    std::size_t total = 0;
    for (const auto& f : frames)
        total += f->getTotalTableSamples();
    return total;
}
} // namespace Znt::Osc
