#pragma once

#include "ui/panels/CustomTextBox.h"
#include "ui/toolkit/Menu.h"
#include "ui/toolkit/TreeStructure.h"

#include <memory>
#include <string>

namespace Tolvane
{
/** "DropDown": a text box with a list of entries, each a title and a value, offered in a
    pop-up menu. Choosing an entry shows its title and sets its value (the listener and
    "whenChanged" hear it); a value set from outside picks the entry whose value is nearest.
    A click matching "menuButton" opens the menu ("whenShowing" first), one matching
    "editButton" the in-place editor; other clicks, and choosing the current entry again,
    run "onMenuClosed". Main thread only. */
class CustomDropDownMenu : public CustomEditableVectorBox
{
public:
    /** The entries: titles with submenu paths split at the item's separators, and values. */
    class Model : public TreeStructureWithData<float>
    {
    public:
        Model() : TreeStructureWithData<float>("") {}
        /** The separators used when the menu is built; text must outlive the model's use. */
        void useSeparators(const char* text) noexcept { separators = text; }
    };

    /** new DropDown(className, vstParameter); editable. */
    CustomDropDownMenu(const char* className, std::int32_t tag);
    ~CustomDropDownMenu() override;

    /** Entries from the description's "labels" and "values" (when both are arrays), then the
        text box steps. */
    Vgui::CView* init(const picojson::value& json, const std::string& name, const std::string& className,
                      CustomPluginUI* owner) override;

    /** prefix + text; never trimmed. */
    void adjustDisplayedText(std::string& text) override;
    [[nodiscard]] bool usesSelectedVariant() const override { return false; }
    Vgui::CMouseEventResult onMouseDown(Vgui::CPoint& where, const Vgui::CButtonState& buttons) override;
    /** Stores the value and redraws; with entries, the nearest entry (lowest index on a tie)
        becomes current and shows its title. */
    virtual void setMenuValue(float value);
    void setValue(float value) override { setMenuValue(value); }
    /** Shows title as the box's text. */
    virtual void showEntryTitle(const std::string& title);

    // Script members ----
    /** Appends an entry (none for an empty label); the value binds to the last entry unless it has one. */
    void addEntry(const std::string& label, float value);
    /** The stored title, or "" outside the list. */
    [[nodiscard]] std::string getEntry(std::int32_t index) const;
    /** Removes every title and value; current stays. */
    void clearEntries();
    /** The value of the current entry, 0 when it has none. */
    [[nodiscard]] float getCurrentValue() const;
    [[nodiscard]] std::int32_t getNumEntries() const noexcept { return static_cast<std::int32_t>(model.getCount()); }
    [[nodiscard]] std::int32_t getCurrent() const noexcept { return current; }
    /** Stores index; inside the list the box shows that entry's title without its flags. */
    void setCurrent(std::int32_t index);
    [[nodiscard]] const std::string& getPrefix() const noexcept { return prefix; }
    void setPrefix(std::string text);
    [[nodiscard]] const std::string& getSeparators() const noexcept { return separators; }
    void setSeparators(std::string text) { separators = std::move(text); }

    std::int32_t menuButton = -1;       ///< button bits that open the menu; -1 every click
    std::int32_t editButton = 0;        ///< button bits that open the editor; 0 none
    std::int32_t numItemsPerColumn = 16; ///< menu entries per column

    [[nodiscard]] const Model& getModel() const noexcept { return model; }

private:
    /** The menu's answer: -1 dismissed, else the chosen index. */
    void menuAnswered(std::int32_t index);

    std::string separators;
    Model model;
    std::int32_t current = -1;
    std::string prefix;
    std::unique_ptr<Menu> menu;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true); // late menu answers check it
};

namespace Script
{
/** "DropDown" on "TextBox", with its entry members. */
void registerDropDownType(duk_context* ctx);
} // namespace Script
} // namespace Tolvane
