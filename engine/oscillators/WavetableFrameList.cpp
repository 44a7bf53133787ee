#include "engine/oscillators/WavetableFrameList.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace Znt::Osc
{
namespace
{
std::atomic<std::uint64_t> nextVersion{1};

/** Tables start on 64 bytes (a cache line). */
constexpr std::size_t tableAlignment = 64;

constexpr std::size_t roundUp(std::size_t n, std::size_t to) noexcept
{
    return (n + to - 1) / to * to;
}
} // namespace

WavetableFrameList::WavetableFrameList(std::vector<std::unique_ptr<WavetableDefinition>> f, const WavetableCutSettings& s)
    : frames(std::move(f)), settings(s), version(nextVersion.fetch_add(1, std::memory_order_relaxed))
{
    placeTables();
    buildTables();
}

void WavetableFrameList::buildTables()
{
    // The frames are independent: helper threads take work off shared counters beside this
    // thread, and all have finished before the constructor returns. Without helpers (one
    // processor, or none could start) this thread does it all. First the region is backed with
    // memory, a few large pages at a time, so the system's zeroing of them is shared out too
    // (a frame whose pages are not backed yet is backed as it is written).
    const unsigned processors = std::thread::hardware_concurrency();
    const std::size_t helpers = std::min<std::size_t>({processors > 1 ? processors - 1 : 0, maxBuildHelpers,
                                                       tableBytes / bytesPerBuildHelper, frames.size() / 2});
    constexpr std::size_t commitBytes = 2 * Tolvane::Platform::PageRegion::largePageBytes;
    const std::size_t commits = tableRegion.isValid() ? (tableBytes + commitBytes - 1) / commitBytes : 0;
    std::atomic<std::size_t> nextCommit{0};
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&]() noexcept {
        for (std::size_t c = nextCommit.fetch_add(1, std::memory_order_relaxed); c < commits;
             c = nextCommit.fetch_add(1, std::memory_order_relaxed))
            // Declined: the pages are backed as they are first written instead.
            (void)tableRegion.commit(c * commitBytes, std::min(commitBytes, tableBytes - c * commitBytes));
        try
        {
            for (std::size_t f = next.fetch_add(1, std::memory_order_relaxed); f < frames.size();
                 f = next.fetch_add(1, std::memory_order_relaxed))
                frames[f]->buildTables();
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> guard(failureLock);
            if (!failure)
                failure = std::current_exception();
            next.store(frames.size(), std::memory_order_relaxed);
        }
    };
    std::vector<std::thread> threads;
    try
    {
        threads.reserve(helpers);
        for (std::size_t i = 0; i < helpers; ++i)
            threads.emplace_back(work);
    }
    catch (...)
    {
        // Fewer helpers (or none): the frames left are built here.
    }
    work();
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

void WavetableFrameList::placeTables()
{
    std::vector<std::vector<std::size_t>> offsets(frames.size());
    std::size_t end = 0;
    for (std::size_t f = 0; f < frames.size(); ++f)
    {
        const WavetableDefinition& d = *frames[f];
        offsets[f].assign(d.getNumTables(), 0);
        for (std::size_t i = 0; i < d.getNumTables(); ++i)
            if (d.getTable(i) == nullptr)
            {
                offsets[f][i] = end + 1; // 0 stays "not placed"
                end += roundUp(d.getTableLength(i) * sizeof(float), tableAlignment);
            }
    }
    tableBytes = end;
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

std::size_t WavetableFrameList::getTotalTableSamples() const noexcept
{
    std::size_t total = 0;
    for (const auto& f : frames)
        total += f->getTotalTableSamples();
    return total;
}
} // namespace Znt::Osc
