#pragma once

#include <string>
#include <vector>

namespace Tolvane
{
/** Alert boxes for every error or question a user must see, and opening with the system.
    They go through the platform's one replaceable alert backend (platform/os/Alerts.h).
    Main thread or the host's message thread only; never the audio thread. */

/** Shows title and message with a default button (OK) and, when withCancel, a "Cancel" button.
    level: 0 note, 1 caution, 2 plain; any other value note. Returns true when the box was
    closed with any answer other than the default button (Cancel), so always false without
    Cancel. A backend that cannot wait answers the default button. */
bool showAlert(const std::string& title, const std::string& message, unsigned level, bool withCancel);

/** As above, for null-terminated texts (null reads as empty). */
bool showAlert(const char* title, const char* message, unsigned level, bool withCancel);

/** Shows a box with one to three named buttons: buttonTitles[0] is the default button, [1] the
    alternate, [2] the other one (more titles are ignored; none gives one "OK" button).
    level: 0 note, 1 caution, 2 stop; any other value note. Returns 0 for the default button,
    1 alternate, 2 other, 3 when the box was closed otherwise. */
int showAlertWithButtons(const std::string& title, const std::string& message, unsigned level,
                         const std::vector<std::string>& buttonTitles);

/** Opens a file, folder or address with the system's default application. The path is passed
    to the opener as one argument, never through a shell. Returns true when the opener ran and
    reported success. */
bool openWithSystem(const std::string& path);

/** Cuts text to at most maxBytes bytes without splitting a UTF-8 sequence (alert messages are
    formatted into fixed-size buffers, and a cut sequence is not valid text). */
[[nodiscard]] std::string cutUtf8(const std::string& text, std::size_t maxBytes);
} // namespace Tolvane
