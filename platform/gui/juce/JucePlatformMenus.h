#pragma once

#include "platform/gui/COptionMenu.h"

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

private:
    IPlatformMenus* previous;
};
} // namespace Vgui
