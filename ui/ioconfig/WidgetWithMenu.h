#pragma once

#include "platform/gui/CFrame.h"
#include "platform/gui/CView.h"
#include "ui/toolkit/Menu.h"
#include "ui/toolkit/TreeStructure.h"

#include <memory>
#include <string>

namespace Tolvane
{
/** Mouse buttons that a menu trigger looks at; modifier keys and double clicks are ignored. */
inline constexpr std::int32_t mouseButtonsMask =
    Vgui::kLButton | Vgui::kMButton | Vgui::kRButton | Vgui::kButton4 | Vgui::kButton5;

/** A widget that pops up a menu built from a tree whose entries carry a value of type Data.
    The menu answers in a callback (a native menu may answer later): onMenuResult runs there,
    and only while the widget is alive. */
template <class Base, class Data, class Tree>
class WidgetWithMenu : public Base
{
public:
    using Base::Base;

    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override
    {
        if (isMenuTrigger(where, buttons))
            return showMenu(where, buttons);
        return Vgui::kMouseEventNotImplemented;
    }

    /** The left button alone, among the five mouse buttons. */
    [[nodiscard]] virtual bool isMenuTrigger(const Vgui::CPoint& where, const Vgui::CButtonState& buttons)
    {
        (void)where;
        return (buttons.getButtonState() & mouseButtonsMask) == Vgui::kLButton;
    }
    [[nodiscard]] virtual const char* getMenuSeparators() const { return TreeStructure::backslashSeparator; }
    /** Adds the menu's entries to the fresh root tree. */
    virtual void fillMenu(Tree& tree) = 0;
    /** A chosen entry's value and full title. */
    virtual void onItemSelected(const Data& data, const std::string& title) = 0;
    /** The entry shown checked, -1 none. */
    [[nodiscard]] virtual std::int32_t getSelectedIndex(Tree& tree) { (void)tree; return -1; }
    [[nodiscard]] virtual std::int32_t getMenuStyle() const { return 16; }
    [[nodiscard]] virtual Vgui::CPoint getMenuPosition() const { return menuPoint; }

    /** Remembers the point, builds and fills the tree and pops the menu up at the point in frame
        coordinates. Handled, with no moves or release wanted, whatever the answer. */
    virtual Vgui::CMouseEventResult showMenu(Vgui::CPoint& where, const Vgui::CButtonState& buttons)
    {
        menuPoint = where;
        auto tree = std::make_shared<Tree>(getMenuSeparators());
        fillMenu(*tree);
        const std::int32_t selected = getSelectedIndex(*tree);
        Vgui::CFrame* frame = this->Vgui::CView::getFrame();
        if (frame == nullptr)
            return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        Vgui::CPoint p = getMenuPosition();
        this->localToFrame(p);
        std::weak_ptr<bool> token = alive;
        menu.showTreeMenu(frame, buttons, p, *tree, selected, [this, token, tree](std::int32_t index) {
            if (!token.expired())
                onMenuResult(*tree, index);
        });
        return Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }

    /** A chosen index reaches onItemSelected with its value and title; -1 does nothing. */
    virtual void onMenuResult(Tree& tree, std::int32_t index)
    {
        if (index < 0 || static_cast<std::size_t>(index) >= tree.getCount())
            return;
        const std::string title = tree.getItem(static_cast<std::size_t>(index));
        const Data data = tree.getData(static_cast<std::size_t>(index));
        onItemSelected(data, title);
    }

protected:
    Vgui::CPoint menuPoint{0, 0};

private:
    Menu menu;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
} // namespace Tolvane
