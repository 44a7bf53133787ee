#pragma once

#include "platform/os/Alerts.h"

#include <atomic>
#include <functional>
#include <memory>

namespace juce
{
class Component;
class MessageBoxOptions;
} // namespace juce

namespace Tolvane::Platform
{
/** Alert boxes as JUCE alert windows, for the plug-in.

    A question (two or more buttons) asked on the JUCE message thread waits for its answer: the
    box opens modal over the editor and the message loop runs (the editor keeps painting and its
    timers fire, but takes no input) until a button is pressed, so the caller acts on what the
    user chose. A note (one button), or a question from another thread, is posted to the message
    thread and answered with the default button at once. Where JUCE knows no display (a headless
    host) the box is written to standard error and answered with the default button. A JUCE
    message manager must exist; without one the box goes to standard error at once. At most
    maxOpenNotes posted boxes are open or waiting to open at a time; a note past them goes to
    standard error (a script that calls alert() in a loop would open a window for each). */
class JuceAlertBackend final : public AlertBackend
{
public:
    /** Opens one box on the message thread and calls answered once it is closed, with the index
        of the pressed button or kAlertCancelled. The default opens a juce::AlertWindow centred
        over the editor (the window with the keyboard focus, else the first one showing). */
    using Presenter = std::function<void(const juce::MessageBoxOptions& options, std::function<void(int)> answered)>;
    /** Runs the message loop until done() holds. The default dispatches JUCE's messages, one
        at a time, as the host's loop would. */
    using MessageLoop = std::function<void(const std::function<bool()>& done)>;

    JuceAlertBackend();
    explicit JuceAlertBackend(Presenter presenter, MessageLoop loop = {});

    int show(const AlertRequest& request) override;

    /** Posted boxes open or waiting to open at most. */
    static constexpr int maxOpenNotes = 8;

private:
    Presenter presenter;
    MessageLoop loop;
    /** Posted boxes not yet closed; shared with the posted messages, which may outlive this. */
    std::shared_ptr<std::atomic<int>> openNotes = std::make_shared<std::atomic<int>>(0);
};

/** The box JUCE shows for a request: its title, message, buttons in order, and an icon for
    the level (note: info, caution and stop: warning, plain: none). */
[[nodiscard]] juce::MessageBoxOptions toMessageBoxOptions(const AlertRequest& request);

/** The window an alert centres over: the top-level window of the component with the keyboard
    focus, else the first window on the desktop that is showing and is no alert; null when none. */
[[nodiscard]] juce::Component* alertParentWindow();
} // namespace Tolvane::Platform
