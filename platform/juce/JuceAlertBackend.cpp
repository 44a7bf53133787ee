#include "platform/juce/JuceAlertBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <utility>

namespace Tolvane::Platform
{
namespace
{
juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

juce::MessageBoxIconType iconFor(AlertLevel level)
{
    switch (level)
    {
        case AlertLevel::note: return juce::MessageBoxIconType::InfoIcon;
        case AlertLevel::caution: return juce::MessageBoxIconType::WarningIcon;
        case AlertLevel::stop: return juce::MessageBoxIconType::WarningIcon;
        case AlertLevel::plain: return juce::MessageBoxIconType::NoIcon;
    }
    return juce::MessageBoxIconType::InfoIcon;
}

void showOnStandardError(const juce::MessageBoxOptions& options)
{
    const auto line = options.getTitle() + ": " + options.getMessage() + "\n";
    std::fputs(line.toRawUTF8(), stderr);
    std::fflush(stderr);
}

void showAlertWindow(const juce::MessageBoxOptions& options)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        showOnStandardError(options);
        return;
    }
    juce::AlertWindow::showAsync(options, nullptr);
}
} // namespace

juce::MessageBoxOptions toMessageBoxOptions(const AlertRequest& request)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType(iconFor(request.level))
                       .withTitle(fromUtf8(request.title))
                       .withMessage(fromUtf8(request.message));
    for (const auto& button : request.buttons)
        options = options.withButton(fromUtf8(button));
    return options;
}

JuceAlertBackend::JuceAlertBackend() : JuceAlertBackend(&showAlertWindow) {}

JuceAlertBackend::JuceAlertBackend(Presenter p) : presenter(std::move(p)) {}

int JuceAlertBackend::show(const AlertRequest& request)
{
    auto options = toMessageBoxOptions(request);
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr
        || !juce::MessageManager::callAsync([present = presenter, options] { present(options); }))
        showOnStandardError(options);
    return kAlertDefaultButton;
}
} // namespace Tolvane::Platform
