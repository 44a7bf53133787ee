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
    (tools), a recording backend in tests, an asynchronous JUCE alert in the plug-in.

    show() is called on the main thread (or the host's message thread), never on the audio
    thread, and returns the answer: the index of the pressed button (0..buttons.size()-1) or
    kAlertCancelled. A backend that cannot wait for the user (no modal loop allowed, as in a
    plug-in) shows the box and returns kAlertDefaultButton at once. */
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
