#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// clang's ThreadSanitizer runtime is linked statically with a global operator new of its own,
// so there the allocations are counted by the runtime's allocation hook (every malloc and new).
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define V3_COUNT_BY_SANITIZER_HOOK 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace
{
thread_local std::uint64_t allocationsOnThisThread = 0;

#if !V3_COUNT_BY_SANITIZER_HOOK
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
#endif
} // namespace

namespace V3Test
{
AllocationCounter::AllocationCounter() noexcept : start(allocationsOnThisThread) {}
std::uint64_t AllocationCounter::count() const noexcept { return allocationsOnThisThread - start; }
std::uint64_t AllocationCounter::threadTotal() noexcept { return allocationsOnThisThread; }
} // namespace V3Test

#if V3_COUNT_BY_SANITIZER_HOOK
namespace
{
void onMalloc(const volatile void*, std::size_t) { ++allocationsOnThisThread; }
void onFree(const volatile void*) {}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace
#else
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
#endif
