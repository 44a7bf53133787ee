#pragma once

namespace Vgui
{
/** Marks a modal interaction (a menu or dialog waiting for the user) as in progress. While one
    is, the frame's idle, view timers and meter ticks are deferred (skipped until a later tick),
    so no script handler runs inside another. Main thread only; sessions nest. */
class ModalSession
{
public:
    ModalSession() { ++depth; }
    ~ModalSession() { --depth; }
    ModalSession(const ModalSession&) = delete;
    ModalSession& operator=(const ModalSession&) = delete;

    [[nodiscard]] static bool isModalInProgress() noexcept { return depth > 0; }

private:
    inline static int depth = 0;
};
} // namespace Vgui
