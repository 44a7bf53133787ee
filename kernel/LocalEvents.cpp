#include "kernel/LocalEvents.h"

namespace Tolvane
{
LocalEvents::LocalEvents(VstPlugin* p) : plugin(p) {}

LocalEvents::~LocalEvents() = default;

void LocalEvents::setThreadQueues(MainThreadRunnableQueue* m, AudioThreadRunnableQueue* a) noexcept
{
    mainQueue = m;
    audioQueue = a;
}

bool LocalEvents::postToMainThread(Function function, void* a, void* b) noexcept
{
    if (mainQueue != nullptr)
        return mainQueue->post(function, a, b);
    if (!isMainThread())
        return false;
    if (function != nullptr)
    {
        try
        {
            function(a, b);
        }
        catch (...)
        {
        }
    }
    return true;
}

bool LocalEvents::postToAudioThread(Function function, void* a, void* b) noexcept
{
    return audioQueue != nullptr && audioQueue->post(function, a, b);
}
} // namespace Tolvane
