#pragma once

#include "platform/gui/CBaseObject.h"

#include <functional>
#include <memory>

namespace Tolvane::Platform
{
class MainThreadTimer;
}

namespace Vgui
{
/** A view timer on the main-thread timer of the platform (driven by a manual clock in tests):
    calls its callback every period while running. The callback may stop the timer. */
class CVSTGUITimer : public CBaseObject
{
public:
    CVSTGUITimer(std::function<void(CVSTGUITimer*)> callback, unsigned periodMs, bool startNow = true);
    ~CVSTGUITimer() override;

    bool start();
    bool stop();
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] unsigned getFireTime() const noexcept { return period; }
    void setFireTime(unsigned ms);

private:
    std::function<void(CVSTGUITimer*)> callback;
    unsigned period;
    std::unique_ptr<Tolvane::Platform::MainThreadTimer> timer;
};
} // namespace Vgui
