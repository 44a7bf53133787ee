#include "kernel/GlobalEventsQueue.h"

namespace Tolvane
{
GlobalEventsQueue::GlobalEventsQueue(MainTimer* t, std::uint32_t capacity) : timer(t), queue(capacity)
{
    scheduleFlush();
}

GlobalEventsQueue::~GlobalEventsQueue() { flushCall.cancel(); }

void GlobalEventsQueue::scheduleFlush()
{
    if (timer == nullptr)
        return;
    flushCall = timer->addCall([this](void*&) { return queue.flush(); }, 0);
}

void GlobalEventsQueue::flushNow()
{
    flushCall.cancel();
    queue.flush();
    scheduleFlush();
}
} // namespace Tolvane
