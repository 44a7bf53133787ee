#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::uint64_t allocationsOnThisThread = 0;

void* countedAlloc(std::size_t size)
{
    ++allocationsOnThisThread;
    if (size == 0)
        size = 1;
    if (void* p = std::malloc(size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc(std::size_t size, std::align_val_t align)
{
    ++allocationsOnThisThread;
    auto a = static_cast<std::size_t>(align);
    if (size == 0)
        size = a;
    size = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace V3Test
{
AllocationCounter::AllocationCounter() noexcept : start(allocationsOnThisThread) {}
std::uint64_t AllocationCounter::count() const noexcept { return allocationsOnThisThread - start; }
std::uint64_t AllocationCounter::threadTotal() noexcept { return allocationsOnThisThread; }
} // namespace V3Test

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAlloc(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return countedAlignedAlloc(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
