#include "plugin/bridge/RecursivePriorityMutex.h"

namespace ZntBridge
{
RecursivePriorityMutex::RecursivePriorityMutex() noexcept
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    // Some kernels refuse priority inheritance; the mutex then stays an ordinary recursive one.
    if (pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) != 0
        || pthread_mutex_init(&mutex, &attributes) != 0)
    {
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_NONE);
        pthread_mutex_init(&mutex, &attributes);
    }
    pthread_mutexattr_destroy(&attributes);
}

RecursivePriorityMutex::~RecursivePriorityMutex()
{
    pthread_mutex_destroy(&mutex);
}

void RecursivePriorityMutex::lock() noexcept
{
    pthread_mutex_lock(&mutex);
}

void RecursivePriorityMutex::unlock() noexcept
{
    pthread_mutex_unlock(&mutex);
}

bool RecursivePriorityMutex::try_lock() noexcept
{
    return pthread_mutex_trylock(&mutex) == 0;
}
} // namespace ZntBridge
