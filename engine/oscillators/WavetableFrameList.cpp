#include "engine/oscillators/WavetableFrameList.h"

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

std::size_t WavetableFrameList::getTotalTableSamples() const noexcept
{
    std::size_t total = 0;
    for (const auto& f : frames)
        total += f->getTotalTableSamples();
    return total;
}
} // namespace Znt::Osc
