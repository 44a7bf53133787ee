#pragma once

#include "platform/gui/CControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vgui
{
class COptionMenu;
class CFrame;

/** One entry of an option menu: a title, flags and an optional submenu (one reference held). */
class CMenuItem : public CBaseObject
{
public:
    enum Flags : std::int32_t
    {
        kNoFlags = 0,
        kDisabled = 1,
        kTitle = 2,
        kChecked = 4,
        kSeparator = 8,
    };
    CMenuItem(std::string title, std::int32_t flags = kNoFlags, std::int32_t tag = -1) : title(std::move(title)), flags(flags), tag(tag) {}
    ~CMenuItem() override;

    [[nodiscard]] const std::string& getTitle() const noexcept { return title; }
    [[nodiscard]] std::int32_t getFlags() const noexcept { return flags; }
    [[nodiscard]] std::int32_t getTag() const noexcept { return tag; }
    [[nodiscard]] bool isEnabled() const noexcept { return (flags & kDisabled) == 0; }
    [[nodiscard]] bool isChecked() const noexcept { return (flags & kChecked) != 0; }
    [[nodiscard]] bool isSeparator() const noexcept { return (flags & kSeparator) != 0; }
    [[nodiscard]] bool isTitle() const noexcept { return (flags & kTitle) != 0; }
    void setChecked(bool c) { flags = c ? (flags | kChecked) : (flags & ~kChecked); }
    void setEnabled(bool e) { flags = e ? (flags & ~kDisabled) : (flags | kDisabled); }
    /** Sets the submenu (a new reference is taken). */
    void setSubmenu(COptionMenu* menu);
    [[nodiscard]] COptionMenu* getSubmenu() const noexcept { return submenu; }

private:
    std::string title;
    std::int32_t flags;
    std::int32_t tag;
    COptionMenu* submenu = nullptr;
};

/** Shows a menu and answers later: the backend calls done with the chosen menu (the menu or one
    of its submenus) and the index in it, or with -1 when dismissed. */
class IPlatformMenus
{
public:
    virtual ~IPlatformMenus() = default;
    using Done = std::function<void(COptionMenu* chosenMenu, int index)>;
    virtual void popup(COptionMenu& menu, CFrame* frame, const CPoint& where, Done done) = 0;
    /** Closes the open pop-up of menu, if any, as dismissed (its answer is -1). */
    virtual void dismiss(COptionMenu& menu) { (void)menu; }
};

/** The installed menu backend (headless default: every menu is dismissed); setPlatformMenus
    returns the previous one; null restores the default. */
[[nodiscard]] IPlatformMenus& getPlatformMenus();
IPlatformMenus* setPlatformMenus(IPlatformMenus* menus);

/** A pop-up menu of entries (with submenus and columns). popup continues in a callback, in the
    order: the menu's value and last result are set, then the callback runs, then the listener
    hears valueChanged (when an entry was chosen). A dismissed menu gives -1. While the menu is
    open a modal session is in progress. */
class COptionMenu : public CControl
{
public:
    explicit COptionMenu(const CRect& size = {}, IControlListener* listener = nullptr, std::int32_t tag = -1, std::int32_t style = 0);
    ~COptionMenu() override;

    CMenuItem* addEntry(CMenuItem* item);
    CMenuItem* addEntry(const std::string& title, std::int32_t flags = CMenuItem::kNoFlags);
    CMenuItem* addEntry(COptionMenu* submenu, const std::string& title);
    CMenuItem* addSeparator();
    bool removeEntry(int index);
    void removeAllEntry();
    [[nodiscard]] int getNbEntries() const noexcept { return static_cast<int>(items.size()); }
    [[nodiscard]] CMenuItem* getEntry(int index) const;
    bool checkEntry(int index, bool checked);
    void setNbItemsPerColumn(int n) { itemsPerColumn = n; }
    [[nodiscard]] int getNbItemsPerColumn() const noexcept { return itemsPerColumn; }
    [[nodiscard]] std::int32_t getStyle() const noexcept { return style; }

    using Callback = std::function<void(COptionMenu* menu, int index)>;
    /** Pops the menu up at where (frame coordinates); callback(menu, index) follows, later or at
        once depending on the backend. The menu is kept alive until then. */
    void popup(CFrame* frame, const CPoint& where, Callback callback = {});
    [[nodiscard]] int getLastResult() const noexcept { return lastResult; }
    [[nodiscard]] COptionMenu* getLastItemMenu() const noexcept { return lastMenu; }
    /** Closes the menu if it is popped up, as dismissed: for an owner that goes while it is
        open (its control rebuilt by a preset load), so no menu of it stays on the screen. */
    void dismiss();

    bool isTypeOf(const char* s) const override { return std::strcmp(s, "COptionMenu") == 0 || CControl::isTypeOf(s); }

private:
    std::vector<CMenuItem*> items;
    int itemsPerColumn = -1;
    std::int32_t style;
    int lastResult = -1;
    COptionMenu* lastMenu = nullptr;
    bool poppedUp = false;
};

/** A menu backend for tests and tools: answers from a queue (an index into the popped menu, or
    into a submenu given by its entry index), at once or when release is called. */
class ScriptedPlatformMenus : public IPlatformMenus
{
public:
    struct Answer
    {
        int index = -1;          ///< -1: dismissed
        int submenuEntry = -1;   ///< >= 0: the index is in the submenu of this entry
    };
    ScriptedPlatformMenus() : previous(setPlatformMenus(this)) {}
    ~ScriptedPlatformMenus() override { setPlatformMenus(previous); }
    void queue(Answer a) { answers.push_back(a); }
    /** Hold answers until release() (a menu left open). */
    void setHold(bool h) { hold = h; }
    void release();
    void popup(COptionMenu& menu, CFrame* frame, const CPoint& where, Done done) override;
    [[nodiscard]] int popupCount() const noexcept { return popups; }

private:
    void answer(COptionMenu& menu, Done& done);
    IPlatformMenus* previous;
    std::vector<Answer> answers;
    std::vector<std::pair<COptionMenu*, Done>> pending;
    bool hold = false;
    int popups = 0;
};
} // namespace Vgui
