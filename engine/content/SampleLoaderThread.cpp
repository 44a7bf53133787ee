#include "engine/content/SampleLoaderThread.h"

#include <algorithm>
#include <chrono>

namespace Znt
{
SampleLoaderThread::~SampleLoaderThread()
{
    if (worker.joinable())
    {
        // A separate flag, not a stop entry: a full queue cannot keep the destructor waiting.
        {
            const std::lock_guard<std::mutex> lock(wakeMutex);
            stopping.store(true, std::memory_order_release);
        }
        wake.notify_all();
        worker.join();
    }
    discardPending();
}

std::int64_t SampleLoaderThread::clampQueueSize(std::int64_t asked) noexcept
{
    return std::clamp(asked, minQueueSize, maxQueueSize);
}

void SampleLoaderThread::start(std::int64_t size)
{
    if (!queue)
    {
        // The ring holds capacity - 1 items: one slot more gives the entries asked for.
        const std::int64_t entries = clampQueueSize(size);
        queue = std::make_unique<Tolvane::LockFreeQueue<Request>>(static_cast<std::uint32_t>(entries + 1));
        queueSize = entries;
    }
    if (!worker.joinable())
    {
        ++threadStarts;
        worker = std::thread([this] { run(); });
    }
}

bool SampleLoaderThread::post(Request request) noexcept
{
    if (!queue || request.function == nullptr || stopping.load(std::memory_order_acquire) || !queue->push(request))
        return false;
    // Posting may come from the audio thread: never wait for the lock.
    std::unique_lock<std::mutex> lock(wakeMutex, std::try_to_lock);
    if (lock.owns_lock())
    {
        lock.unlock();
        wake.notify_one();
    }
    return true;
}

void SampleLoaderThread::run()
{
    for (;;)
    {
        Request request;
        while (!stopping.load(std::memory_order_acquire) && queue->pop(request))
            request.function(request.context);
        if (stopping.load(std::memory_order_acquire))
            return;
        std::unique_lock<std::mutex> lock(wakeMutex);
        wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopping.load(std::memory_order_acquire); });
    }
}

void SampleLoaderThread::discardPending() noexcept
{
    if (!queue)
        return;
    Request request;
    while (queue->pop(request))
        if (request.discard != nullptr)
            request.discard(request.context);
}
} // namespace Znt
