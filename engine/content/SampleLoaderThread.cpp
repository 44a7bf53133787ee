#include "engine/content/SampleLoaderThread.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace Znt
{
SampleLoaderThread::~SampleLoaderThread()
{
    if (worker.joinable())
    {
        // The stop entry goes through the queue so that every request posted before it runs.
        while (!queue->push(Request{}))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            const std::lock_guard<std::mutex> lock(wakeMutex);
            stopping.store(true, std::memory_order_release);
        }
        wake.notify_all();
        worker.join();
    }
}

void SampleLoaderThread::start(std::int64_t size)
{
    if (!queue)
    {
        // The ring holds capacity - 1 items: one slot more gives the entries asked for.
        const auto entries = std::clamp<std::int64_t>(size, 1, std::numeric_limits<std::uint32_t>::max() - 1);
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
    return queue && request.function != nullptr && queue->push(request);
}

void SampleLoaderThread::run()
{
    for (;;)
    {
        Request request;
        while (queue->pop(request))
        {
            if (request.function == nullptr)
                return;
            request.function(request.context);
        }
        // Posting never takes the lock (the audio thread posts): the worker polls instead.
        std::unique_lock<std::mutex> lock(wakeMutex);
        wake.wait_for(lock, std::chrono::milliseconds(5), [this] { return stopping.load(std::memory_order_acquire); });
    }
}
} // namespace Znt
