#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Tolvane
{
/** An object that the audio thread reads and the main thread replaces as a whole.

    Readers add 1 to a reader count, load the pointer, use the object and subtract 1; they
    never wait and never allocate. A writer exchanges the pointer, then spins until the
    reader count is zero before it frees the old object, so no reader can still hold it.
    Used for racks, voice managers, frame lists, tuning tables and parked chunks.

    Only one writer at a time (the main thread); any number of concurrent readers. */
template <typename T>
class PublishedPtr
{
public:
    PublishedPtr() noexcept = default;
    explicit PublishedPtr(std::unique_ptr<T> initial) noexcept : object(initial.release()) {}
    ~PublishedPtr() { delete object.exchange(nullptr); }

    PublishedPtr(const PublishedPtr&) = delete;
    PublishedPtr& operator=(const PublishedPtr&) = delete;

    /** A reader's hold on the current object; keep it only for the span of one use. */
    class Reader
    {
    public:
        explicit Reader(PublishedPtr& p) noexcept : owner(&p)
        {
            owner->readers.fetch_add(1, std::memory_order_seq_cst);
            ptr = owner->object.load(std::memory_order_seq_cst);
        }
        ~Reader() { release(); }
        Reader(Reader&& other) noexcept : owner(std::exchange(other.owner, nullptr)), ptr(other.ptr) {}
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        Reader& operator=(Reader&&) = delete;

        [[nodiscard]] T* get() const noexcept { return ptr; }
        T* operator->() const noexcept { return ptr; }
        T& operator*() const noexcept { return *ptr; }
        explicit operator bool() const noexcept { return ptr != nullptr; }

        /** Ends the hold early. */
        void release() noexcept
        {
            if (owner != nullptr)
                owner->readers.fetch_sub(1, std::memory_order_seq_cst);
            owner = nullptr;
            ptr = nullptr;
        }

    private:
        PublishedPtr* owner;
        T* ptr = nullptr;
    };

    /** Takes a reader's hold (audio thread safe: no wait, no allocation). */
    [[nodiscard]] Reader read() noexcept { return Reader(*this); }

    /** The current object without a hold: only for the writer's own thread. */
    [[nodiscard]] T* writerView() const noexcept { return object.load(std::memory_order_acquire); }

    /** Publishes next and returns the previous object once no reader can still see it. */
    std::unique_ptr<T> exchange(std::unique_ptr<T> next) noexcept
    {
        T* old = object.exchange(next.release(), std::memory_order_seq_cst);
        waitForReaders();
        return std::unique_ptr<T>(old);
    }

    /** Publishes next and frees the previous object. */
    void publish(std::unique_ptr<T> next) noexcept { exchange(std::move(next)).reset(); }

    /** Spins until no reader holds any object (writer side). */
    void waitForReaders() const noexcept
    {
        while (readers.load(std::memory_order_seq_cst) != 0)
        {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
        }
    }

private:
    std::atomic<T*> object{nullptr};
    mutable std::atomic<std::int64_t> readers{0};
};
} // namespace Tolvane
