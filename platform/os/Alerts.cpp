#include "platform/os/Alerts.h"

#include <atomic>
#include <cstdio>

namespace Tolvane::Platform
{
namespace
{
StandardErrorAlertBackend standardErrorBackend;
std::atomic<AlertBackend*> current{&standardErrorBackend};
std::atomic<AlertWaitListener*> waitListener{nullptr};
} // namespace

AlertWaitListener* setAlertWaitListener(AlertWaitListener* listener) noexcept
{
    return waitListener.exchange(listener);
}

ScopedAlertWait::ScopedAlertWait() : listener(waitListener.load())
{
    if (listener != nullptr)
        listener->waitBegins();
}

ScopedAlertWait::~ScopedAlertWait()
{
    if (listener != nullptr)
        listener->waitEnds();
}

int StandardErrorAlertBackend::show(const AlertRequest& request)
{
    std::string line = request.title + ": " + request.message + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return kAlertDefaultButton;
}

AlertBackend* setAlertBackend(AlertBackend* backend) noexcept
{
    AlertBackend* previous = current.exchange(backend != nullptr ? backend : &standardErrorBackend);
    return previous == &standardErrorBackend ? nullptr : previous;
}

AlertBackend& alertBackend() noexcept
{
    return *current.load();
}

int showAlert(AlertRequest request)
{
    if (request.buttons.empty())
        request.buttons.emplace_back("OK");
    if (request.buttons.size() > 3)
        request.buttons.resize(3);
    const int answer = alertBackend().show(request);
    if (answer >= 0 && answer < static_cast<int>(request.buttons.size()))
        return answer;
    return kAlertCancelled;
}
} // namespace Tolvane::Platform
