#include "platform/gui/juce/JucePlatformMenus.h"

#include "platform/gui/juce/FrameComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace Vgui
{
namespace
{
struct Choice
{
    SharedPointer<COptionMenu> menu;
    int index;
};

// Builds the JUCE menu; every entry gets the next id (from 1), recorded in choices.
juce::PopupMenu build(COptionMenu& menu, std::vector<Choice>& choices)
{
    juce::PopupMenu out;
    const int perColumn = menu.getNbItemsPerColumn();
    for (int i = 0; i < menu.getNbEntries(); ++i)
    {
        if (perColumn > 0 && i > 0 && i % perColumn == 0)
            out.addColumnBreak();
        CMenuItem* item = menu.getEntry(i);
        const juce::String title = juce::String::fromUTF8(item->getTitle().c_str());
        if (item->isSeparator())
            out.addSeparator();
        else if (item->isTitle())
            out.addSectionHeader(title);
        else if (item->getSubmenu() != nullptr)
            out.addSubMenu(title, build(*item->getSubmenu(), choices), item->isEnabled());
        else
        {
            choices.push_back({SharedPointer<COptionMenu>(&menu), i});
            out.addItem(static_cast<int>(choices.size()), title, item->isEnabled(), item->isChecked());
        }
    }
    return out;
}
void describeInto(const juce::PopupMenu& menu, const std::string& indent, std::vector<std::string>& out)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        const std::string text = item.text.toStdString();
        if (item.isSeparator)
            out.push_back(indent + "---");
        else if (item.isSectionHeader)
            out.push_back(indent + "[" + text + "]");
        else if (item.subMenu != nullptr)
        {
            out.push_back(indent + "> " + text + (item.isEnabled ? "" : " disabled"));
            describeInto(*item.subMenu, indent + "  ", out);
        }
        else
            out.push_back(indent + std::to_string(item.itemID) + " " + text + (item.isEnabled ? "" : " disabled") + (item.isTicked ? " ticked" : ""));
        if (item.shouldBreakAfter)
            out.push_back(indent + "|");
    }
}

void answer(const std::vector<Choice>& choices, int result, const IPlatformMenus::Done& done)
{
    if (result >= 1 && result <= static_cast<int>(choices.size()))
    {
        const Choice& c = choices[static_cast<std::size_t>(result - 1)];
        done(c.menu.get(), c.index);
    }
    else
        done(nullptr, -1);
}
} // namespace

std::vector<std::string> JucePlatformMenus::describe(COptionMenu& menu)
{
    std::vector<Choice> choices;
    std::vector<std::string> out;
    describeInto(build(menu, choices), "", out);
    return out;
}

void JucePlatformMenus::resolve(COptionMenu& menu, int result, const Done& done)
{
    std::vector<Choice> choices;
    static_cast<void>(build(menu, choices));
    answer(choices, result, done);
}

void JucePlatformMenus::popup(COptionMenu& menu, CFrame* frame, const CPoint&, Done done)
{
    auto choices = std::make_shared<std::vector<Choice>>();
    juce::PopupMenu popupMenu = build(menu, *choices);
    // At the mouse, drawn at the scale the frame's window is drawn at (the host's content scale).
    auto options = juce::PopupMenu::Options();
    if (auto* component = FrameComponent::componentOf(frame))
        options = options.withTargetComponent(component);
    options = options.withMousePosition();
    popupMenu.showMenuAsync(options, [choices, done = std::move(done)](int result) { answer(*choices, result, done); });
}

void JucePlatformMenus::dismiss(COptionMenu&)
{
    juce::PopupMenu::dismissAllActiveMenus();
}
} // namespace Vgui
