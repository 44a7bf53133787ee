#include "engine/oscillators/WavetableFrameList.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace Znt::Osc
{
namespace
{
std::atomic<std::uint64_t> nextVersion{1};
}

WavetableFrameList::WavetableFrameList(std::vector<std::unique_ptr<WavetableDefinition>> f, const WavetableCutSettings& s)
    : frames(std::move(f)), settings(s), version(nextVersion.fetch_add(1, std::memory_order_relaxed))
{
    placeTables();
}

namespace
{
/** Tables start on 64 bytes (a cache line). */
constexpr std::size_t tableAlignment = 64;

constexpr std::size_t roundUp(std::size_t n, std::size_t to) noexcept
{
    return (n + to - 1) / to * to;
}

/** For each planned table of d, the octave of the first note that plays it. */
std::vector<unsigned> homeOctaves(const WavetableDefinition& d)
{
    std::vector<unsigned> homes(d.getNumTables(), 0);
    std::vector<bool> seen(d.getNumTables(), false);
    for (unsigned note = 0; note < 128; ++note)
        if (const std::size_t i = d.getTableIndexForNote(note); i < homes.size() && !seen[i])
        {
            seen[i] = true;
            homes[i] = note / 12;
        }
    return homes;
}
} // namespace

void WavetableFrameList::placeTables()
{
    // Octave k's tables of every frame lie together, the octave starting on a large page: building
    // an octave backs one span, wholly in large pages but for its end.
    std::vector<std::vector<std::size_t>> offsets(frames.size());
    std::vector<std::vector<unsigned>> homes(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f)
    {
        homes[f] = homeOctaves(*frames[f]);
        offsets[f].assign(homes[f].size(), 0);
    }
    std::size_t end = 0;
    octaveEnds.clear();
    for (unsigned k = 0; k < numOctaves; ++k)
    {
        if (k > 0)
            octaveEnds.push_back(end);
        end = roundUp(end, Tolvane::Platform::PageRegion::largePageBytes);
        for (std::size_t f = 0; f < frames.size(); ++f)
        {
            const WavetableDefinition& d = *frames[f];
            for (std::size_t i = 0; i < homes[f].size(); ++i)
                if (homes[f][i] == k && d.getTable(i) == nullptr)
                {
                    offsets[f][i] = end + 1; // 0 stays "not placed"
                    end += roundUp(d.getTableLength(i) * sizeof(float), tableAlignment);
                }
        }
    }
    octaveEnds.push_back(end);
    if (end == 0)
        return;
    Tolvane::Platform::PageRegion region(end);
    if (!region.isValid())
        return;
    tableRegion = std::move(region);
    auto* base = static_cast<char*>(tableRegion.data());
    for (std::size_t f = 0; f < frames.size(); ++f)
    {
        std::vector<float*> storage(offsets[f].size(), nullptr);
        for (std::size_t i = 0; i < storage.size(); ++i)
            if (offsets[f][i] != 0)
                storage[i] = reinterpret_cast<float*>(base + offsets[f][i] - 1);
        frames[f]->setTableStorage(std::move(storage));
    }
}

void WavetableFrameList::commitTables(unsigned lowNote, unsigned highNote) const
{
    if (!tableRegion.isValid())
        return;
    // The places of the tables to build, in address order and merged where they touch: an
    // octave's tables of all frames make one span, whatever order the frames list them in.
    constexpr std::size_t largePage = Tolvane::Platform::PageRegion::largePageBytes;
    const auto* base = static_cast<const char*>(tableRegion.data());
    std::vector<std::pair<std::size_t, std::size_t>> places;
    for (const auto& f : frames)
        for (std::size_t i = f->getTableIndexForNote(lowNote); i <= f->getTableIndexForNote(highNote) && i < f->getNumTables(); ++i)
            if (const float* storage = f->getTableStorage(i); storage != nullptr && f->getTable(i) == nullptr)
            {
                const auto first = static_cast<std::size_t>(reinterpret_cast<const char*>(storage) - base);
                places.emplace_back(first, first + roundUp(f->getTableLength(i) * sizeof(float), tableAlignment));
            }
    std::sort(places.begin(), places.end());
    for (std::size_t j = 0; j < places.size();)
    {
        const std::size_t first = places[j].first;
        std::size_t end = places[j].second;
        while (++j < places.size() && places[j].first <= end)
            end = std::max(end, places[j].second);
        // A span of a large page or more that ends its octave takes the unused rest of its last
        // large page too: one large page costs far less to back than the hundreds of small ones
        // it holds, for at most as much memory again as the span's own large pages (smaller
        // spans, like those of a load, stay on small pages and back no more than they use).
        if (end - first >= largePage && std::binary_search(octaveEnds.begin(), octaveEnds.end(), end))
            end = std::min(roundUp(end, largePage), tableRegion.size());
        // Declined: the pages are backed as they are first written instead.
        (void)tableRegion.commit(first, end - first);
    }
}

std::size_t WavetableFrameList::buildTables(unsigned lowNote, unsigned highNote) const
{
    lowNote = std::min(lowNote, 127u);
    highNote = std::min(highNote, 127u);
    if (lowNote > highNote)
        return 0;
    commitTables(lowNote, highNote);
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
