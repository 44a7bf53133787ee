#pragma once

#include <cstddef>

namespace Tolvane::Platform
{
/** A span of address space reserved at once and backed by memory page by page as it is first
    written, for large tables that grow in parts: reserving costs no memory, and the parts are
    backed by large (2 MiB) pages where the system offers them, so filling many MiB costs a few
    faults instead of one per 4 KiB page. Memory is returned to the system when the region goes.

    Not thread-safe; the memory itself may be read from any thread once written. */
class PageRegion
{
public:
    /** Size and alignment of a large page, and of the system page. */
    static constexpr std::size_t largePageBytes = std::size_t{2} << 20;
    static constexpr std::size_t pageBytes = 4096;

    PageRegion() noexcept = default;
    /** Reserves bytes (rounded up to whole large pages), aligned to a large page. On failure (no
        address space, a size beyond what the system maps) the region is empty: see isValid. */
    explicit PageRegion(std::size_t bytes) noexcept;
    ~PageRegion();

    PageRegion(PageRegion&& other) noexcept;
    PageRegion& operator=(PageRegion&& other) noexcept;
    PageRegion(const PageRegion&) = delete;
    PageRegion& operator=(const PageRegion&) = delete;

    [[nodiscard]] bool isValid() const noexcept { return base != nullptr; }
    /** The first byte (null when empty); reads of untouched bytes give 0. */
    [[nodiscard]] void* data() const noexcept { return base; }
    [[nodiscard]] std::size_t size() const noexcept { return bytes; }

    /** Asks for large pages over the whole large pages inside [offset, offset + length), and
        backs [offset, offset + length) with memory now, in one call rather than a fault per page.
        Bytes outside the region are ignored. False when the system declined (the memory is then
        backed on first write as usual, and stays usable). */
    bool commit(std::size_t offset, std::size_t length) const noexcept;

private:
    void release() noexcept;

    void* base = nullptr;
    std::size_t bytes = 0;
};
} // namespace Tolvane::Platform
