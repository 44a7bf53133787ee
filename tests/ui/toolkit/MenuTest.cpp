#include "ui/toolkit/Menu.h"
#include "ui/toolkit/TreeStructure.h"

#include "platform/gui/CFrame.h"

#include <gtest/gtest.h>

using namespace Tolvane;
using Vgui::CMenuItem;

namespace
{
/** Records what the popped menu looked like, then answers as queued. */
class InspectingMenus : public Vgui::ScriptedPlatformMenus
{
public:
    void popup(Vgui::COptionMenu& menu, Vgui::CFrame* frame, const Vgui::CPoint& where, Done done) override
    {
        shown.clear();
        describe(menu, "");
        ScriptedPlatformMenus::popup(menu, frame, where, std::move(done));
    }
    void describe(const Vgui::COptionMenu& m, const std::string& indent)
    {
        for (int i = 0; i < m.getNbEntries(); ++i)
        {
            const CMenuItem* e = m.getEntry(i);
            if (e->isSeparator())
                shown.push_back(indent + "---");
            else
                shown.push_back(indent + e->getTitle() + " tag=" + std::to_string(e->getTag()) + " flags=" + std::to_string(e->getFlags()));
            if (e->getSubmenu() != nullptr)
                describe(*e->getSubmenu(), indent + "  ");
        }
    }
    std::vector<std::string> shown;
};

const char* const slash = "/";
} // namespace

TEST(TreeStructure, EditsKeepTheirRulesAndNotify)
{
    struct Counting : TreeStructure
    {
        using TreeStructure::TreeStructure;
        void onItemChanged(std::size_t i) override { changed.push_back(i); }
        void onItemsChanged() override { ++listChanged; }
        std::vector<std::size_t> changed;
        int listChanged = 0;
    } tree("");
    tree.addItem("");
    EXPECT_EQ(tree.getCount(), 0u) << "an empty title is ignored";
    tree.addItem("b");
    tree.addItem("a");
    tree.addItem("a");
    EXPECT_EQ(tree.indexOf("a"), 1) << "the first of two";
    EXPECT_EQ(tree.indexOf("z"), -1);
    EXPECT_FALSE(tree.setItem(-1, "x"));
    EXPECT_FALSE(tree.setItem(3, "x"));
    EXPECT_FALSE(tree.setItem(0, ""));
    EXPECT_EQ(tree.getItems(), (std::vector<std::string>{"b", "a", "a"}));
    tree.changed.clear();
    tree.sortItems(0);
    EXPECT_EQ(tree.getItems(), (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(tree.changed, (std::vector<std::size_t>{0, 1, 2}));
    tree.addItem("Loud", "\x01* ");
    EXPECT_EQ(tree.getDisplayTitle(3), "Loud");
    EXPECT_EQ(tree.getDisplayTitle(0), "a");

    TreeStructure paths(slash);
    paths.addItem("x/y/z");
    EXPECT_EQ(paths.getLeafTitle(0), "z");
    std::vector<std::string> parts;
    paths.split("/y/", parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"", "y", ""})) << "empty parts count";
}

TEST(TreeStructure, DataStaysWithItsIndex)
{
    TreeStructureWithData<float> tree("");
    tree.addItem("", 0.5f);
    EXPECT_EQ(tree.getCount(), 0u);
    EXPECT_TRUE(tree.getAllData().empty()) << "0.5 is bound to no reachable index";
    tree.addItem("b", 2.f);
    tree.addItem("a", 1.f);
    tree.sortItems(0);
    EXPECT_EQ(tree.getItem(0), "b") << "entries with values are never sorted";
    EXPECT_EQ(tree.getData(1), 1.f);
    EXPECT_EQ(tree.getData(5), 0.f) << "a missing value reads as zero";
    tree.clear();
    EXPECT_TRUE(tree.getAllData().empty());
}

TEST(Menu, FlagsSeparatorsAndTheCheckedSelection)
{
    InspectingMenus menus;
    const char* titles[] = {"A", "\x01- ", "\x01! B", "C", nullptr};
    TreeStructure tree(titles, "");
    Menu menu;
    menus.queue({3, -1});
    EXPECT_EQ(menu.showTreeMenu(nullptr, Vgui::kLButton, {}, tree, 3), 3) << "choosing C";
    EXPECT_EQ(menus.shown, (std::vector<std::string>{"A tag=0 flags=0", "---", "B tag=2 flags=1", "C tag=3 flags=4"}));
    EXPECT_EQ(menu.getRootMenu(), nullptr) << "the builder is empty again";

    menus.queue({-1, -1});
    EXPECT_EQ(menu.showTreeMenu(nullptr, Vgui::kLButton, {}, tree, -1), -1) << "dismissed";
    TreeStructure empty("");
    EXPECT_EQ(menu.showTreeMenu(nullptr, Vgui::kLButton, {}, empty, -1), -1);

    const char* loud[] = {"\x01*! Loud", nullptr};
    TreeStructure flags(loud, "");
    menu.showTreeMenu(nullptr, 0, {}, flags, -1);
    EXPECT_EQ(menus.shown, std::vector<std::string>{"Loud tag=0 flags=5"}) << "checked and disabled whatever the selection";

    std::string text = "\x01* Loud";
    EXPECT_EQ(menu.parseItemFlags(text), 0) << "no flags outside a build";
    EXPECT_EQ(text, "\x01* Loud");
}

TEST(Menu, PathsBuildSharedSubmenus)
{
    InspectingMenus menus;
    const char* titles[] = {"x/y", "x/z", "x//w", "/v", "x/", nullptr};
    TreeStructure tree(titles, slash);
    Menu menu;
    menus.queue({1, 0});
    EXPECT_EQ(menu.showTreeMenu(nullptr, Vgui::kLButton, {}, tree, -1), 1) << "z inside submenu x";
    EXPECT_EQ(menus.shown, (std::vector<std::string>{"x tag=-1 flags=0", "  y tag=0 flags=0", "  z tag=1 flags=0",
                                                     "  w tag=2 flags=0", " tag=-1 flags=0", "  v tag=3 flags=0"}));

    const char* keyed[] = {"Bass\\Synth\\Acid", "Bass\\Synth\\Deep", nullptr};
    TreeStructure shared(keyed, TreeStructure::backslashSeparator);
    menus.queue({-1, -1});
    menu.showTreeMenu(nullptr, 0, {}, shared, -1);
    EXPECT_EQ(menus.shown, (std::vector<std::string>{"Bass tag=-1 flags=0", "  Synth tag=-1 flags=0", "    Acid tag=0 flags=0",
                                                     "    Deep tag=1 flags=0"}));
}

TEST(Menu, ALateAnswerArrivesThroughTheCallback)
{
    Vgui::ScriptedPlatformMenus menus;
    menus.setHold(true);
    const char* titles[] = {"A", "B", nullptr};
    TreeStructure tree(titles, "");
    std::vector<int> answers;
    {
        Menu menu;
        menus.queue({1, -1});
        EXPECT_EQ(menu.showTreeMenu(nullptr, Vgui::kLButton, {}, tree, -1, [&](int i) { answers.push_back(i); }), -1)
            << "not answered yet";
    }
    menus.release(); // the builder is gone by now: the answer must not touch it
    EXPECT_EQ(answers, std::vector<int>{1});
}
