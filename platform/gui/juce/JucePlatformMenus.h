#pragma once

#include "platform/gui/COptionMenu.h"

#include <string>
#include <vector>

namespace Vgui
{
/** Option menus as juce::PopupMenu, shown asynchronously at the mouse; the answer continues in
    the menu's callback. Installed while an object lives. */
class JucePlatformMenus : public IPlatformMenus
{
public:
    JucePlatformMenus() : previous(setPlatformMenus(this)) {}
    ~JucePlatformMenus() override { setPlatformMenus(previous); }
    void popup(COptionMenu& menu, CFrame* frame, const CPoint& where, Done done) override;
    /** Closes the open JUCE pop-ups: JUCE names none singly, and a user has one open at a time. */
    void dismiss(COptionMenu& menu) override;

    /** The JUCE menu built for menu, one line per item: "id text" with " disabled" and
        " ticked" where they apply, "---" separators, "[title]" section headers, "|" column
        breaks, and submenu items indented under "> text". */
    [[nodiscard]] static std::vector<std::string> describe(COptionMenu& menu);
    /** Tells done what JUCE's result id (0 when dismissed) of the menu built for menu chose. */
    static void resolve(COptionMenu& menu, int result, const Done& done);

private:
    IPlatformMenus* previous;
};
} // namespace Vgui
