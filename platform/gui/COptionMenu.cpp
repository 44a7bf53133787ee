#include "platform/gui/COptionMenu.h"

#include "platform/gui/ModalGuard.h"

namespace Vgui
{
namespace
{
class DismissingMenus : public IPlatformMenus
{
public:
    void popup(COptionMenu&, CFrame*, const CPoint&, Done done) override { done(nullptr, -1); }
};

IPlatformMenus* installedMenus = nullptr;
} // namespace

IPlatformMenus& getPlatformMenus()
{
    static DismissingMenus dismissing;
    return installedMenus != nullptr ? *installedMenus : dismissing;
}

IPlatformMenus* setPlatformMenus(IPlatformMenus* menus)
{
    return std::exchange(installedMenus, menus);
}

CMenuItem::~CMenuItem()
{
    if (submenu != nullptr)
        submenu->forget();
}

void CMenuItem::setSubmenu(COptionMenu* menu)
{
    if (menu != nullptr)
        menu->remember();
    if (submenu != nullptr)
        submenu->forget();
    submenu = menu;
}

COptionMenu::COptionMenu(const CRect& s, IControlListener* l, std::int32_t t, std::int32_t st) : CControl(s, l, t), style(st) {}

COptionMenu::~COptionMenu()
{
    removeAllEntry();
}

CMenuItem* COptionMenu::addEntry(CMenuItem* item)
{
    if (item == nullptr)
        return nullptr;
    items.push_back(item);
    setMax(static_cast<float>(items.size() - 1));
    return item;
}

CMenuItem* COptionMenu::addEntry(const std::string& title, std::int32_t flags)
{
    if (title == "-")
        return addSeparator();
    return addEntry(new CMenuItem(title, flags));
}

CMenuItem* COptionMenu::addEntry(COptionMenu* submenu, const std::string& title)
{
    auto* item = new CMenuItem(title);
    item->setSubmenu(submenu);
    return addEntry(item);
}

CMenuItem* COptionMenu::addSeparator()
{
    return addEntry(new CMenuItem("", CMenuItem::kSeparator));
}

bool COptionMenu::removeEntry(int index)
{
    if (index < 0 || index >= getNbEntries())
        return false;
    items[static_cast<std::size_t>(index)]->forget();
    items.erase(items.begin() + index);
    return true;
}

void COptionMenu::removeAllEntry()
{
    for (auto* i : items)
        i->forget();
    items.clear();
}

CMenuItem* COptionMenu::getEntry(int index) const
{
    return index >= 0 && index < getNbEntries() ? items[static_cast<std::size_t>(index)] : nullptr;
}

bool COptionMenu::checkEntry(int index, bool checked)
{
    auto* item = getEntry(index);
    if (item == nullptr || item->isSeparator())
        return false;
    item->setChecked(checked);
    return true;
}

void COptionMenu::dismiss()
{
    if (poppedUp)
        getPlatformMenus().dismiss(*this);
}

void COptionMenu::popup(CFrame* frame, const CPoint& where, Callback callback)
{
    remember(); // alive until the answer
    auto session = std::make_shared<ModalSession>();
    poppedUp = true;
    getPlatformMenus().popup(*this, frame, where, [this, callback, session](COptionMenu* chosen, int index) mutable {
        session.reset(); // the modal part is over before any handler runs
        poppedUp = false;
        lastMenu = index >= 0 ? chosen : nullptr;
        lastResult = index;
        if (index >= 0 && chosen == this)
            setValue(static_cast<float>(index));
        if (callback)
            callback(lastMenu != nullptr ? lastMenu : this, index);
        if (index >= 0)
            valueChanged();
        forget();
    });
}

void ScriptedPlatformMenus::popup(COptionMenu& menu, CFrame*, const CPoint&, Done done)
{
    ++popups;
    if (hold)
    {
        pending.emplace_back(&menu, std::move(done));
        return;
    }
    answer(menu, done);
}

void ScriptedPlatformMenus::answer(COptionMenu& menu, Done& done)
{
    Answer a;
    if (!answers.empty())
    {
        a = answers.front();
        answers.erase(answers.begin());
    }
    COptionMenu* chosen = &menu;
    if (a.submenuEntry >= 0)
    {
        auto* entry = menu.getEntry(a.submenuEntry);
        chosen = entry != nullptr ? entry->getSubmenu() : nullptr;
    }
    if (chosen == nullptr || chosen->getEntry(a.index) == nullptr || !chosen->getEntry(a.index)->isEnabled()
        || chosen->getEntry(a.index)->isSeparator() || chosen->getEntry(a.index)->isTitle())
        done(nullptr, -1);
    else
        done(chosen, a.index);
}

void ScriptedPlatformMenus::release()
{
    auto open = std::move(pending);
    pending.clear();
    for (auto& [menu, done] : open)
        answer(*menu, done);
}
} // namespace Vgui
