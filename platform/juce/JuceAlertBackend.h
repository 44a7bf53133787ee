#pragma once

#include "platform/os/Alerts.h"

#include <functional>

namespace juce
{
class MessageBoxOptions;
}

namespace Tolvane::Platform
{
/** Alert boxes as asynchronous JUCE alert windows, for the plug-in.

    show() never waits and never opens a window inside the caller: it posts the box to the JUCE
    message thread and answers the default button at once (a plug-in may not run a modal loop).
    Where JUCE knows no display (a headless host) the box is written to standard error instead.
    A JUCE message manager must exist; without one the box goes to standard error at once. */
class JuceAlertBackend final : public AlertBackend
{
public:
    /** Shows one box on the message thread. The default opens a juce::AlertWindow. */
    using Presenter = std::function<void(const juce::MessageBoxOptions&)>;

    JuceAlertBackend();
    explicit JuceAlertBackend(Presenter presenter);

    int show(const AlertRequest& request) override;

private:
    Presenter presenter;
};

/** The box JUCE shows for a request: its title, message, buttons in order, and an icon for
    the level (note: info, caution and stop: warning, plain: none). */
[[nodiscard]] juce::MessageBoxOptions toMessageBoxOptions(const AlertRequest& request);
} // namespace Tolvane::Platform
