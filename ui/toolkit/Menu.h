#pragma once

#include "platform/gui/COptionMenu.h"
#include "ui/toolkit/TreeStructure.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Tolvane
{
/** Turns a TreeStructure into a pop-up menu (submenus from the title paths, flags from the
    prefixes), shows it and answers the index in the tree of the chosen entry, or -1. */
class Menu
{
public:
    /** A menu that is only ever popped up: it draws nothing, takes presses without action and
        handles no keys. */
    class CrossPlatformMenu : public Vgui::COptionMenu
    {
    public:
        explicit CrossPlatformMenu(std::int32_t itemsPerColumn);
        void draw(Vgui::CDrawContext* context) override { (void)context; }
        Vgui::CMouseEventResult onMouseDown(Vgui::CPoint&, const Vgui::CButtonState&) override { return Vgui::kMouseEventHandled; }
        std::int32_t onKeyDown(std::int32_t, std::int32_t) override { return -1; }
    };

    /** Told the chosen index (or -1) once the menu is answered. */
    using Done = std::function<void(std::int32_t index)>;

    /** itemsPerColumn: the most entries per column of every menu built (-1 no limit). */
    explicit Menu(std::int32_t itemsPerColumn = -1) : itemsPerColumn(itemsPerColumn) {}
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    /** Builds the menu of tree (selectedIndex shown checked, -1 none), pops it up at where
        (frame coordinates) and returns the chosen entry's index in tree, or -1 when dismissed.
        A backend that answers later (a native menu) gives -1 here and the answer through done;
        done hears every answer. */
    std::int32_t showTreeMenu(Vgui::CFrame* frame, const Vgui::CButtonState& buttons, const Vgui::CPoint& where,
                              const TreeStructure& tree, std::int32_t selectedIndex, Done done = {});
    /** While a menu is being built and text starts with 0x01: reads the flag letters, moves text
        past the space that ends them and returns the flags; otherwise 0, text unchanged. */
    std::int32_t parseItemFlags(std::string& text) const;

    [[nodiscard]] Vgui::COptionMenu* getRootMenu() const noexcept { return rootMenu; }

    /** The flags of a prefix's letters, whatever the build state. */
    static std::int32_t flagsOf(std::string& text);

private:
    void build(const TreeStructure& tree, std::int32_t selectedIndex);
    void release();

    Vgui::COptionMenu* rootMenu = nullptr;
    std::map<std::string, Vgui::COptionMenu*> submenus;
    std::int32_t itemsPerColumn;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
} // namespace Tolvane
