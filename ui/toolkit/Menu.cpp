#include "ui/toolkit/Menu.h"

namespace Tolvane
{
Menu::CrossPlatformMenu::CrossPlatformMenu(std::int32_t perColumn) : COptionMenu(Vgui::CRect(), nullptr, -1, 0x401)
{
    setNbItemsPerColumn(perColumn);
    setDirty(false);
}

Menu::~Menu()
{
    *alive = false;
    // A menu still open goes with its builder (the control that showed it was rebuilt).
    if (rootMenu != nullptr)
        rootMenu->dismiss();
    release();
}

void Menu::release()
{
    for (auto& [key, menu] : submenus)
        menu->forget();
    submenus.clear();
    if (rootMenu != nullptr)
        std::exchange(rootMenu, nullptr)->forget();
}

std::int32_t Menu::flagsOf(std::string& text)
{
    if (text.empty() || text[0] != '\x01')
        return 0;
    std::int32_t flags = 0;
    std::size_t i = 1;
    for (; i < text.size() && text[i] != ' '; ++i)
        switch (text[i])
        {
        case '!': flags |= Vgui::CMenuItem::kDisabled; break;
        case 'T': flags |= Vgui::CMenuItem::kTitle; break;
        case '*': flags |= Vgui::CMenuItem::kChecked; break;
        case '-': flags |= Vgui::CMenuItem::kSeparator; break;
        default: break;
        }
    text.erase(0, i < text.size() ? i + 1 : i);
    return flags;
}

std::int32_t Menu::parseItemFlags(std::string& text) const
{
    if (rootMenu == nullptr)
        return 0;
    return flagsOf(text);
}

void Menu::build(const TreeStructure& tree, std::int32_t selectedIndex)
{
    rootMenu = new CrossPlatformMenu(itemsPerColumn);
    const bool hasPaths = *tree.getSeparators() != '\0';
    for (std::size_t i = 0; i < tree.getCount(); ++i)
    {
        const std::string& item = tree.getItem(i);
        std::string title = item.substr(0, item.find('\0'));
        Vgui::COptionMenu* parent = rootMenu;
        std::string text = title;
        if (hasPaths)
        {
            std::vector<std::string> parts;
            tree.split(title, parts);
            std::string key;
            for (std::size_t p = 0; p + 1 < parts.size(); ++p)
            {
                key += parts[p];
                auto it = submenus.find(key);
                if (it == submenus.end())
                {
                    auto* sub = new CrossPlatformMenu(itemsPerColumn);
                    parent->addEntry(sub, parts[p]);
                    it = submenus.emplace(key, sub).first;
                }
                parent = it->second;
            }
            text = parts.back();
        }
        if (text.empty())
            continue;
        std::int32_t flags = parseItemFlags(text);
        if (flags & Vgui::CMenuItem::kSeparator)
        {
            parent->addSeparator();
            continue;
        }
        if (static_cast<std::int64_t>(i) == selectedIndex)
            flags |= Vgui::CMenuItem::kChecked;
        parent->addEntry(new Vgui::CMenuItem(text, flags, static_cast<std::int32_t>(i)));
    }
}

std::int32_t Menu::showTreeMenu(Vgui::CFrame* frame, const Vgui::CButtonState&, const Vgui::CPoint& where,
                                const TreeStructure& tree, std::int32_t selectedIndex, Done done)
{
    release();
    build(tree, selectedIndex);
    struct Answer
    {
        std::int32_t tag = -1;
        bool returned = false; // showTreeMenu has returned: the answer comes late
    };
    auto answer = std::make_shared<Answer>();
    auto token = alive;
    auto* root = rootMenu;
    root->popup(frame, where, [this, token, answer, done = std::move(done), root](Vgui::COptionMenu* chosen, int index) {
        std::int32_t tag = -1;
        if (index >= 0 && chosen != nullptr)
            if (const Vgui::CMenuItem* entry = chosen->getEntry(index))
                tag = entry->getTag();
        if (!answer->returned)
            answer->tag = tag;
        // The builder may be gone or building another menu by the time a late answer comes.
        if (*token && rootMenu == root)
            release();
        if (done)
            done(tag);
    });
    answer->returned = true;
    return answer->tag;
}
} // namespace Tolvane
