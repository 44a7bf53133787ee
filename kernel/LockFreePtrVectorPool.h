#pragma once

#include "kernel/DummyMutex.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Tolvane
{
/** A growable pool of preallocated records, last returned first out.

    Taking a record pops the last free one; when none is free the pool first grows by
    kGrowBy zeroed records (value-initialised T). Giving one back pushes it on the free list.
    The pool owns every record for its whole life and never shrinks. With DummyMutex no lock
    is taken: the caller serialises access (one instrument's sources, on one thread at a time). */
template <typename T, typename Mutex = DummyMutex>
class LockFreePtrVectorPool
{
public:
    static constexpr std::size_t kGrowBy = 16;

    LockFreePtrVectorPool() = default;
    ~LockFreePtrVectorPool()
    {
        // A record still bound gives itself back while it is destroyed: keep the free list
        // alive until every record is gone.
        auto owned = std::move(records);
        owned.clear();
    }
    LockFreePtrVectorPool(const LockFreePtrVectorPool&) = delete;
    LockFreePtrVectorPool& operator=(const LockFreePtrVectorPool&) = delete;

    /** Adds count free records (allocates: main thread only). */
    void grow(std::size_t count)
    {
        std::lock_guard<Mutex> lock(mutex);
        growLocked(count);
    }

    /** A free record; grows by kGrowBy when none is free. */
    T* take()
    {
        std::lock_guard<Mutex> lock(mutex);
        if (freeList.empty())
            growLocked(kGrowBy);
        T* record = freeList.back();
        freeList.pop_back();
        ++inUse;
        return record;
    }

    /** Returns a record taken from this pool. */
    void giveBack(T* record) noexcept
    {
        if (record == nullptr)
            return;
        std::lock_guard<Mutex> lock(mutex);
        freeList.push_back(record); // capacity reserved in growLocked: never reallocates here
        if (inUse > 0)
            --inUse;
    }

    /** Records currently handed out. */
    [[nodiscard]] std::size_t getInUseCount() const noexcept { return inUse; }
    /** Records owned by the pool, free or handed out. */
    [[nodiscard]] std::size_t getTotalCount() const noexcept { return records.size(); }
    /** Records free to take without growing. */
    [[nodiscard]] std::size_t getFreeCount() const noexcept { return freeList.size(); }

private:
    void growLocked(std::size_t count)
    {
        records.reserve(records.size() + count);
        freeList.reserve(records.size() + count);
        for (std::size_t i = 0; i < count; ++i)
        {
            records.push_back(std::make_unique<T>());
            freeList.push_back(records.back().get());
        }
    }

    Mutex mutex;
    std::vector<std::unique_ptr<T>> records;
    std::vector<T*> freeList;
    std::size_t inUse = 0;
};
} // namespace Tolvane
