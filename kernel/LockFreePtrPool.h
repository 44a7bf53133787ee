#pragma once

#include "kernel/DummyMutex.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace Tolvane
{
/** A fixed pool of object pointers, last returned first out.

    The array holds every object of the pool: entries below the free count are free, the
    entries from the free count to the size are handed out. Taking an object pops the entry
    below the free count; returning one swaps it down to the free-count position, so the
    most recently returned object is the next one handed out. The pool does not own the
    objects; its user deletes them. With DummyMutex no lock is taken. Sized once: no
    allocation after construction. */
template <typename T, typename Mutex = DummyMutex>
class LockFreePtrPool
{
public:
    /** A pool of size entries, all null and handed out until filled with set(). */
    explicit LockFreePtrPool(std::size_t size) : items(size, nullptr) {}

    LockFreePtrPool(const LockFreePtrPool&) = delete;
    LockFreePtrPool& operator=(const LockFreePtrPool&) = delete;

    /** Stores object at index (construction time only). */
    void set(std::size_t index, T* object) noexcept { items[index] = object; }
    /** Marks every entry free. */
    void setAllFree() noexcept { freeCount = items.size(); }

    /** The next free object, or null when none is free. The entry itself may be null. */
    T* pop() noexcept
    {
        std::lock_guard<Mutex> lock(mutex);
        if (freeCount == 0)
            return nullptr;
        return items[--freeCount];
    }

    /** Returns a handed-out object; an object that is not handed out is left alone. */
    void push(T* object) noexcept
    {
        std::lock_guard<Mutex> lock(mutex);
        for (std::size_t i = freeCount; i < items.size(); ++i)
        {
            if (items[i] != object)
                continue;
            if (i != freeCount)
                std::swap(items[i], items[freeCount]);
            ++freeCount;
            return;
        }
    }

    /** Entry at index, free or handed out. */
    [[nodiscard]] T* get(std::size_t index) const noexcept { return index < items.size() ? items[index] : nullptr; }
    [[nodiscard]] std::size_t getFreeCount() const noexcept { return freeCount; }
    [[nodiscard]] std::size_t size() const noexcept { return items.size(); }

private:
    std::vector<T*> items;
    std::size_t freeCount = 0;
    Mutex mutex;
};
} // namespace Tolvane
