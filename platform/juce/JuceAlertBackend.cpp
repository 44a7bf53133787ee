#include "platform/juce/JuceAlertBackend.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace juce
{
// JUCE's own pass of the message loop (Linux): dispatches one message, waiting for one if none
// is pending. The loop that a question waits in; JUCE's modal loops are not built.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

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

/** JUCE's look with the alert's icon beside its text: the default draws a large faint icon
    under the title, so the title reads over it. */
class AlertLook final : public juce::LookAndFeel_V4
{
public:
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override
    {
        const auto bounds = alert.getLocalBounds().toFloat();
        g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
        g.fillRoundedRectangle(bounds, 4.0f);
        g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
        g.drawRoundedRectangle(bounds.reduced(1.0f), 4.0f, 2.0f);

        // The window keeps iconSpace (80 pixels) left of the text when it has an icon.
        int textLeft = textArea.getX();
        if (const auto type = alert.getAlertType(); type != juce::MessageBoxIconType::NoIcon)
        {
            const juce::Rectangle<float> icon(static_cast<float>(textArea.getX()) + 12.0f, static_cast<float>(textArea.getY()) + 12.0f,
                                              44.0f, 44.0f);
            juce::Path shape;
            juce::juce_wchar mark = '!';
            juce::Colour colour(0xffe8a33c);
            if (type == juce::MessageBoxIconType::WarningIcon)
                shape.addTriangle(icon.getCentreX(), icon.getY(), icon.getRight(), icon.getBottom(), icon.getX(), icon.getBottom());
            else
            {
                shape.addEllipse(icon);
                mark = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
                colour = juce::Colour(0xff3a9ca3);
            }
            g.setColour(colour);
            g.fillPath(shape.createPathWithRoundedCorners(4.0f));
            g.setColour(juce::Colours::white);
            g.setFont(juce::Font(26.0f, juce::Font::bold));
            g.drawText(juce::String::charToString(mark), icon.withTrimmedTop(type == juce::MessageBoxIconType::WarningIcon ? 10.0f : 0.0f),
                       juce::Justification::centred, false);
            textLeft += 80;
        }
        g.setColour(alert.findColour(juce::AlertWindow::textColourId));
        const juce::Rectangle<int> text(textLeft, textArea.getY() + 14, alert.getWidth() - textLeft - textArea.getX(),
                                        alert.getHeight() - getAlertWindowButtonHeight() - 34);
        textLayout.draw(g, text.toFloat());
    }
};

juce::LookAndFeel& alertLook()
{
    static AlertLook look;
    return look;
}

void openAlertWindow(const juce::MessageBoxOptions& options, std::function<void(int)> answered)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        showOnStandardError(options);
        answered(kAlertDefaultButton);
        return;
    }
    auto* window = new juce::AlertWindow(options.getTitle(), options.getMessage(), options.getIconType(), alertParentWindow());
    window->setLookAndFeel(&alertLook());
    const int buttons = std::max(1, options.getNumButtons());
    for (int i = 0; i < buttons; ++i)
    {
        // Return presses the default button, Escape the last one (Cancel, or the only button).
        const juce::KeyPress returnKey = i == 0 ? juce::KeyPress(juce::KeyPress::returnKey) : juce::KeyPress();
        const juce::KeyPress escapeKey = i == buttons - 1 ? juce::KeyPress(juce::KeyPress::escapeKey) : juce::KeyPress();
        const juce::String text = i < options.getNumButtons() ? options.getButtonText(i) : juce::String("OK");
        window->addButton(text, i + 1, returnKey, escapeKey);
    }
    // Results are button + 1; 0 is a box dismissed another way (deleted while it was modal).
    window->enterModalState(true, juce::ModalCallbackFunction::create([answered = std::move(answered)](int result) {
                                answered(result >= 1 ? result - 1 : kAlertCancelled);
                            }),
                            true);
}

void runMessagesUntil(const std::function<bool()>& done)
{
    while (!done())
        juce::dispatchNextMessageOnSystemQueue(false);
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

juce::Component* alertParentWindow()
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && focused->isShowing())
        return focused->getTopLevelComponent();
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->isShowing() && dynamic_cast<juce::AlertWindow*>(c) == nullptr)
            return c;
    return nullptr;
}

JuceAlertBackend::JuceAlertBackend() : JuceAlertBackend(&openAlertWindow) {}

JuceAlertBackend::JuceAlertBackend(Presenter p, MessageLoop l)
    : presenter(std::move(p)), loop(l ? std::move(l) : MessageLoop(&runMessagesUntil))
{
}

int JuceAlertBackend::show(const AlertRequest& request)
{
    const auto options = toMessageBoxOptions(request);
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr)
    {
        showOnStandardError(options);
        return kAlertDefaultButton;
    }
    if (request.buttons.size() > 1 && messages->isThisTheMessageThread())
    {
        auto answer = std::make_shared<std::optional<int>>();
        const ScopedAlertWait waiting;
        presenter(options, [answer](int a) { *answer = a; });
        loop([&answer] { return answer->has_value(); });
        return answer->value_or(kAlertCancelled);
    }
    if (openNotes->fetch_add(1) >= maxOpenNotes)
    {
        openNotes->fetch_sub(1);
        showOnStandardError(options);
        return kAlertDefaultButton;
    }
    if (!messages->callAsync([present = presenter, options, open = openNotes] {
            present(options, [open](int) { open->fetch_sub(1); });
        }))
    {
        openNotes->fetch_sub(1);
        showOnStandardError(options);
    }
    return kAlertDefaultButton;
}
} // namespace Tolvane::Platform
