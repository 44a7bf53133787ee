#include "platform/os/PageRegion.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace Tolvane::Platform
{
namespace
{
constexpr std::size_t roundUp(std::size_t n, std::size_t to) noexcept
{
    return (n + to - 1) / to * to;
}
} // namespace

PageRegion::PageRegion(std::size_t wanted) noexcept
{
    if (wanted == 0 || wanted > (std::size_t{1} << 46))
        return;
    const std::size_t length = roundUp(wanted, largePageBytes);
    // Map one large page more than asked and trim both ends, so the region starts on a large page.
    const std::size_t mapped = length + largePageBytes;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = roundUp(start, largePageBytes);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (const std::uintptr_t end = aligned + length; end < start + mapped)
        ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
    base = reinterpret_cast<void*>(aligned);
    bytes = length;
    // Small pages until a span is committed, even where the system would otherwise back any
    // touched range with large ones: only committed spans may take more memory than they use.
    ::madvise(base, bytes, MADV_NOHUGEPAGE);
}

PageRegion::~PageRegion()
{
    release();
}

PageRegion::PageRegion(PageRegion&& other) noexcept
    : base(std::exchange(other.base, nullptr)), bytes(std::exchange(other.bytes, 0))
{
}

PageRegion& PageRegion::operator=(PageRegion&& other) noexcept
{
    if (this != &other)
    {
        release();
        base = std::exchange(other.base, nullptr);
        bytes = std::exchange(other.bytes, 0);
    }
    return *this;
}

void PageRegion::release() noexcept
{
    if (base != nullptr)
        ::munmap(base, bytes);
    base = nullptr;
    bytes = 0;
}

bool PageRegion::commit(std::size_t offset, std::size_t length) const noexcept
{
    if (base == nullptr || offset >= bytes || length == 0)
        return false;
    length = std::min(length, bytes - offset);
    auto* bytesAt = static_cast<char*>(base);
    // Large pages wholly inside the range; the bytes around them stay on small pages, so nothing
    // outside the range is backed.
    const std::size_t largeFirst = roundUp(offset, largePageBytes);
    const std::size_t largeEnd = (offset + length) / largePageBytes * largePageBytes;
    bool ok = true;
    if (largeFirst < largeEnd)
        ok = ::madvise(bytesAt + largeFirst, largeEnd - largeFirst, MADV_HUGEPAGE) == 0;
    const std::size_t first = offset / pageBytes * pageBytes;
    const std::size_t end = std::min(roundUp(offset + length, pageBytes), bytes);
    return ::madvise(bytesAt + first, end - first, MADV_POPULATE_WRITE) == 0 && ok;
}
} // namespace Tolvane::Platform
