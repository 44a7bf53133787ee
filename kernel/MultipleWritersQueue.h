#pragma once

#include "platform/base/LockFreeQueue.h"

namespace Tolvane
{
/** Bounded ring from any number of producer threads to one consumer thread: the runnable
    queues' name for the one lock-free multi-producer ring (per-slot sequence numbers, see
    LockFreeQueue). No poster ever waits, neither for the consumer nor for another poster that
    stopped half way through its push (the audio thread posts here too): a push into a full ring
    fails at once, the newest item is dropped and counted, and items already queued are kept.

    capacity: number of slots, 3 or more (smaller values count as 3); it holds capacity - 1
    items. The ring is allocated once, at construction. */
template <typename T>
using MultipleWritersQueue = LockFreeQueue<T>;
} // namespace Tolvane
