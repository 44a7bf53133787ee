#pragma once

#include <string>
#include <vector>

namespace Tolvane::Platform
{
/** Alert level of a box. */
enum class AlertLevel
{
    note,
    caution,
    plain,
    stop,
};

/** Answers of an alert box: the button pressed, or closed otherwise. */
inline constexpr int kAlertDefaultButton = 0;
inline constexpr int kAlertAlternateButton = 1;
inline constexpr int kAlertOtherButton = 2;
inline constexpr int kAlertCancelled = 3;

/** One alert box to show. Texts are UTF-8. */
struct AlertRequest
{
    std::string title;
    std::string message;
    AlertLevel level = AlertLevel::note;
    /** One to three titles: the default button, then the alternate, then the other button. */
    std::vector<std::string> buttons;
};

/** Where alert boxes go. The process has one current backend: standard error by default
    (tools), a recording backend in tests, JUCE alert windows in the plug-in.

    show() is called on the main thread (or the host's message thread), never on the audio
    thread, and returns the answer: the index of the pressed button (0..buttons.size()-1) or
    kAlertCancelled. A question (two or more buttons) is answered by the user: the backend waits
    for it, holding a ScopedAlertWait meanwhile. Where it cannot wait (another thread than the
    one that runs its windows, no display) it returns kAlertDefaultButton at once; so does a
    note (one button), which nothing waits for. */
class AlertBackend
{
public:
    virtual ~AlertBackend() = default;
    virtual int show(const AlertRequest& request) = 0;
};

/** Prints "<title>: <message>" and a line feed to standard error; answers the default button. */
class StandardErrorAlertBackend final : public AlertBackend
{
public:
    int show(const AlertRequest& request) override;
};

/** Installs backend as the current one (null: the standard-error backend) and returns the one
    it replaces. The caller keeps ownership and keeps it alive while it is installed. */
AlertBackend* setAlertBackend(AlertBackend* backend) noexcept;

/** The current backend. */
[[nodiscard]] AlertBackend& alertBackend() noexcept;

/** Shows the request on the current backend. An empty button list gets one "OK" button, a
    list longer than three is cut to three, and an answer outside the buttons (and not
    kAlertCancelled) is taken as kAlertCancelled. */
int showAlert(AlertRequest request);

/** Hears, on the thread that asked, when a backend starts and stops waiting for the user to
    answer a question: the script heaps stop their clocks meanwhile, since the time a user
    takes to answer is no script's. */
class AlertWaitListener
{
public:
    virtual ~AlertWaitListener() = default;
    virtual void waitBegins() = 0;
    virtual void waitEnds() = 0;
};

/** Installs the one listener (null: none) and returns the one it replaces. */
AlertWaitListener* setAlertWaitListener(AlertWaitListener* listener) noexcept;

/** Held by a backend for as long as it waits for an answer: tells the listener. */
class ScopedAlertWait
{
public:
    ScopedAlertWait();
    ~ScopedAlertWait();
    ScopedAlertWait(const ScopedAlertWait&) = delete;
    ScopedAlertWait& operator=(const ScopedAlertWait&) = delete;

private:
    AlertWaitListener* listener;
};

/** Installs a backend for the life of the scope, then puts the previous one back. */
class ScopedAlertBackend
{
public:
    explicit ScopedAlertBackend(AlertBackend& backend) noexcept : previous(setAlertBackend(&backend)) {}
    ~ScopedAlertBackend() { setAlertBackend(previous); }
    ScopedAlertBackend(const ScopedAlertBackend&) = delete;
    ScopedAlertBackend& operator=(const ScopedAlertBackend&) = delete;

private:
    AlertBackend* previous;
};
} // namespace Tolvane::Platform
