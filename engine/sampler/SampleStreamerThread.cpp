#include "engine/sampler/SampleStreamerThread.h"

#include "kernel/Executionner.h"

namespace Znt
{
SampleStreamerThread::SampleStreamerThread() : worker([this] { run(); })
{
}

SampleStreamerThread::~SampleStreamerThread()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    condition.notify_all();
    worker.join();
}

SampleStreamerThread* SampleStreamerThread::existing() noexcept
{
    return Tolvane::Executionner<SampleStreamerThread>::existing();
}

void SampleStreamerThread::wakeIfExists() noexcept
{
    if (auto* streamer = existing())
        streamer->wake();
}

void SampleStreamerThread::wake() noexcept
{
    if (!workFlagged.exchange(false, std::memory_order_acq_rel))
        return;
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock())
    {
        workFlagged.store(true, std::memory_order_release);
        return;
    }
    requested = true;
    lock.unlock();
    condition.notify_one();
}

void SampleStreamerThread::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        condition.wait(lock, [this] { return requested || stopping; });
        if (stopping)
            return;
        requested = false;
        // The refill of the voices' rings goes here once voices stream.
        serviced.fetch_add(1, std::memory_order_acq_rel);
    }
}
} // namespace Znt
