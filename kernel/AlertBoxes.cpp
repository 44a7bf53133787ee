#include "kernel/AlertBoxes.h"

#include "platform/os/Alerts.h"
#include "platform/os/SystemOpen.h"

namespace Tolvane
{
bool showAlert(const std::string& title, const std::string& message, unsigned level, bool withCancel)
{
    using Platform::AlertLevel;
    Platform::AlertRequest request;
    request.title = title;
    request.message = message;
    request.level = level == 1 ? AlertLevel::caution : level == 2 ? AlertLevel::plain : AlertLevel::note;
    request.buttons.emplace_back("OK");
    if (withCancel)
        request.buttons.emplace_back("Cancel");
    const int answer = Platform::showAlert(std::move(request));
    return withCancel && answer != Platform::kAlertDefaultButton;
}

bool showAlert(const char* title, const char* message, unsigned level, bool withCancel)
{
    return showAlert(std::string(title != nullptr ? title : ""), std::string(message != nullptr ? message : ""),
                     level, withCancel);
}

int showAlertWithButtons(const std::string& title, const std::string& message, unsigned level,
                         const std::vector<std::string>& buttonTitles)
{
    using Platform::AlertLevel;
    Platform::AlertRequest request;
    request.title = title;
    request.message = message;
    request.level = level == 1 ? AlertLevel::caution : level == 2 ? AlertLevel::stop : AlertLevel::note;
    request.buttons = buttonTitles;
    return Platform::showAlert(std::move(request));
}

bool openWithSystem(const std::string& path)
{
    return Platform::openWithSystem(path);
}

std::string cutUtf8(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the lead byte of the cut sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}
} // namespace Tolvane
