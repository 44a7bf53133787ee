#include "kernel/ThrottledRefresh.h"

namespace Tolvane
{
void ThrottledRefresh::requestRefresh()
{
    if (interval == 0 || mainTimer == nullptr || pendingCall.isActive())
        return;
    pendingCall = mainTimer->scheduleCall(this, &ThrottledRefresh::runRefresh, interval);
}

bool ThrottledRefresh::runRefresh(void*&)
{
    try
    {
        lastResult = refresh();
    }
    catch (...)
    {
    }
    return lastResult;
}
} // namespace Tolvane
