#include "platform/gui/CVSTGUITimer.h"

#include "platform/gui/ModalGuard.h"
#include "platform/os/MainThreadTimer.h"

#include <algorithm>

namespace Vgui
{
CVSTGUITimer::CVSTGUITimer(std::function<void(CVSTGUITimer*)> cb, unsigned periodMs, bool startNow)
    : callback(std::move(cb)), period(std::max(1u, periodMs))
{
    timer = Tolvane::Platform::createMainThreadTimer([this] {
        if (ModalSession::isModalInProgress())
            return; // deferred: no handler runs inside a modal interaction
        // Keep the timer alive while its callback runs: the callback may forget it.
        remember();
        if (callback)
            callback(this);
        forget();
    });
    if (startNow)
        start();
}

CVSTGUITimer::~CVSTGUITimer()
{
    if (timer)
        timer->stop();
}

bool CVSTGUITimer::start()
{
    timer->start(period);
    return true;
}

bool CVSTGUITimer::stop()
{
    timer->stop();
    return true;
}

bool CVSTGUITimer::isRunning() const
{
    return timer->isRunning();
}

void CVSTGUITimer::setFireTime(unsigned ms)
{
    period = std::max(1u, ms);
    if (timer->isRunning())
        timer->start(period);
}
} // namespace Vgui
