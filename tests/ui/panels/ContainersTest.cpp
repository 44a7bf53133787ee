// Panels, tabbed panels and scrolling panels: building from descriptions, grids, hover,
// clicks, tabs and scroll styles.
#include "tests/ui/panels/PanelTestRig.h"

#include "kernel/JsonObject.h"
#include "platform/gui/CFrame.h"
#include "ui/panels/CustomScrollList.h"
#include "ui/panels/CustomScrollingContainer.h"
#include "ui/panels/PanelItems.h"

namespace PanelTest
{
namespace
{
picojson::value json(const std::string& text)
{
    picojson::value v;
    const std::string error = Tolvane::JsonText::parse(text, v);
    EXPECT_TRUE(error.empty()) << error;
    return v;
}

class ContainersTest : public Rig
{
protected:
    void enterKnobCreator()
    {
        Tolvane::PanelItemFactory::instance()->add("Knob", [] { return new Tolvane::CustomKnob("", -1); });
    }
};

TEST_F(ContainersTest, TheEmptyRegistryBuildsNothingButNoneStillTakesACell)
{
    skin("mixer.size=100x100\nmixer.grid=2x2\n");
    Tolvane::CustomContainer panel("mixer");
    panel.init(json(R"({"items":[{"type":"Knob"},{"type":"none"}]})"), {}, "mixer", nullptr);
    EXPECT_EQ(panel.getNbViews(), 0u);
    EXPECT_EQ(panel.getStrategy().getCurrentColumn(), 1) << "the none entry advanced the cell";
}

TEST_F(ContainersTest, CreatorsBuildItemsWithNumberedClassesModalsAndCells)
{
    skin("mixer.size=100x100\nmixer.grid=2x2\nmixer.1.size=10x10\nmixer.2.size=10x10\n");
    enterKnobCreator();
    auto* mixer = new Tolvane::CustomContainer();
    mixer->init(json(R"({"items":[{"type":"Knob"},{"type":"none"},
        {"type":"Knob","modal":true},{"type":"Knob"},{"type":"Knob","x":10}]})"), {}, "mixer", root);
    root->addView(mixer);
    ASSERT_EQ(mixer->getNbViews(), 3u);
    auto* first = dynamic_cast<Tolvane::CustomKnob*>(mixer->getView(0));
    auto* last = dynamic_cast<Tolvane::CustomKnob*>(mixer->getView(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(first->getClassName(), "mixer.1");
    EXPECT_EQ(last->getClassName(), "mixer.2") << "the modal knob is no child, so the count stayed 1";
    EXPECT_EQ(root->getControls("mixer.2").size(), 2u) << "the modal knob is registered";
    // 50 x 50 cells, each 10 x 10 knob centred in its cell.
    EXPECT_EQ(first->getViewSize().getTopLeft(), Vgui::CPoint(20, 20));
    EXPECT_EQ(last->getViewSize().getTopLeft(), Vgui::CPoint(20, 70)) << "third cell: the none entry skipped one";
    auto* xOnly = mixer->getView(2);
    // Class mixer.3 has no size: a point centred in the fourth cell.
    EXPECT_EQ(xOnly->getViewSize().getTopLeft(), Vgui::CPoint(75, 75)) << "\"x\" without \"y\" keeps the grid cell";
}

TEST_F(ContainersTest, GridNeedsColumnsAndRows)
{
    skin("a.grid=3x0\nb.grid=3x2\n");
    Tolvane::CustomContainer a("a"), b("b");
    EXPECT_FALSE(a.getStrategy().isEnabled());
    EXPECT_TRUE(b.getStrategy().isEnabled());
}

TEST_F(ContainersTest, HoverWithoutHoverKeysTurnsTransparent)
{
    skin("h.backgroundColor=#102030\nh.hasHover=true\n");
    run("var h = new Panel('h'); var seen = []; h.whenEnter = function() { seen.push('enter'); }; window.addView(h);");
    auto* panel = native<Tolvane::CustomContainer>("h");
    EXPECT_EQ(panel->getBackgroundColor(), Vgui::CColor(0x10, 0x20, 0x30, 255));
    Vgui::CPoint p(1, 1);
    panel->onMouseEntered(p, 0);
    EXPECT_EQ(panel->getBackgroundColor().alpha, 0);
    EXPECT_TRUE(panel->getTransparency());
    EXPECT_EQ(run("seen.join()"), "enter");
}

TEST_F(ContainersTest, AClickOnEmptySpaceReachesThePanelAndAHandledOneDoesNot)
{
    skin("p.size=100x100\nchild.position=0x0\nchild.size=10x10\n");
    run("var p = new Panel('p'); window.addView(p); var c = new Knob('child', 1); p.addView(c);"
        "var log = []; p.whenClick = function(x, y) { log.push('panel'); }; c.whenClick = function() { log.push('child'); };");
    auto* panel = native<Tolvane::CustomContainer>("p");
    Vgui::CPoint empty(50, 50), onChild(5, 5);
    EXPECT_EQ(panel->onMouseDown(empty, Vgui::kLButton), Vgui::kMouseEventHandled);
    EXPECT_EQ(panel->onMouseDown(onChild, Vgui::kLButton), Vgui::kMouseEventHandled);
    EXPECT_EQ(run("log.join()"), "panel,child");
}

TEST_F(ContainersTest, TabsSwitchAndReadBeforeAttach)
{
    run("var t = new TabbedPanel('t'); var tabs = [new Panel('a'), new Panel('b'), new Panel('c')];"
        "tabs.forEach(function(x) { t.addTab(x); }); t.activeTab = 2;");
    EXPECT_EQ(run("t.activeTab + ':' + t.numTabs"), "2:3") << "the request reads back at once";
    EXPECT_EQ(run("[t.getTab(-1), t.getTab(3)].join() + (t.getTab(1) === tabs[1])"), ",true");
    run("window.addView(t);");
    auto* tabbed = native<Tolvane::CustomTabContainer>("t");
    ASSERT_EQ(tabbed->getNbViews(), 1u);
    EXPECT_EQ(run("t.getTab(2).className"), "c");
    EXPECT_EQ(run("t.activeTab = 0; t.activeTab = -1; t.activeTab = 3; t.activeTab"), "0");
    EXPECT_EQ(tabbed->getView(0), tabbed->getTabView(0));
}

TEST_F(ContainersTest, ATabbedPanelWithoutBackgroundColourIsMagenta)
{
    auto* tabbed = new Tolvane::CustomTabContainer("plain");
    tabbed->init(json("{}"), {}, "plain", root);
    EXPECT_EQ(tabbed->getBackgroundColor(), Vgui::kMagentaCColor);
    root->addView(tabbed);
}

TEST_F(ContainersTest, AnotherRecordTypeOfTheSameClassLeavesThePanelRecordAlive)
{
    struct Other : Tolvane::Named::NamedProperties
    {
        Other(const Tolvane::Named&, const std::string&) {}
    };
    Tolvane::CustomContainer panel("shared");
    const auto* before = panel.getProperties(&Tolvane::VARIANT_NONE);
    (void)Tolvane::Named::Registry::instance()->getProperties<Other>(panel, Tolvane::VARIANT_NONE);
    EXPECT_EQ(panel.getProperties(&Tolvane::VARIANT_NONE), before) << "the panel record was replaced and freed";
}

// The scroll list keeps its "rows" description and makes each row box through the registry: of
// the row type, in the row class, with the list's name and owner, sized to the box it is given.
TEST_F(ContainersTest, ScrollListMakesRowBoxesOfItsRowsDescription)
{
    skin("tracks.size=100x80\nrow.size=90x20\n");
    Tolvane::PanelItemFactory::instance()->add("Panel", [] { return new Tolvane::CustomContainer(); });
    auto* list = new Tolvane::CustomScrollList();
    list->init(json(R"({"rows":{"type":"Panel","class":"row"}})"), "mixer", "tracks", root);
    root->addView(list);
    EXPECT_EQ(list->getViewSize(), Vgui::CRect(0, 0, 100, 80));
    EXPECT_EQ(list->getRowBoxRect(), Vgui::CRect(0, 0, 90, 20));
    EXPECT_EQ(list->getBoxRect(), list->getRowBoxRect());
    EXPECT_EQ(list->getRowName(), "mixer");
    Vgui::CView* box = list->createBox(Vgui::CRect(0, 24, 90, 44), 1);
    ASSERT_NE(box, nullptr);
    auto* row = dynamic_cast<Tolvane::CustomContainer*>(box);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->getClassName(), "row");
    EXPECT_EQ(row->getOwner(), root);
    EXPECT_EQ(box->getViewSize(), Vgui::CRect(0, 24, 90, 44));
    EXPECT_EQ(box->getMouseableArea(), Vgui::CRect(0, 24, 90, 44));
    list->addView(box);

    struct Case
    {
        const char* json;
        const char* what;
    } cases[] = {
        {R"({"rows":{"type":"Nope","class":"row"}})", "a type the registry does not know"},
        {R"({})", "no rows"},
        {R"({"rows":"Panel"})", "rows that are no object"},
    };
    for (const Case& c : cases)
    {
        Tolvane::CustomScrollList other;
        other.init(json(c.json), "x", "tracks", nullptr);
        EXPECT_EQ(other.createRowBox(Vgui::CRect(0, 0, 10, 10)), nullptr) << c.what;
    }
}

TEST_F(ContainersTest, ScrollingPanelStylesClassesAndTransparency)
{
    skin("list.size=100x80\nlist.backgroundColor=#FFFFFFFE\nopaque.backgroundColor=#FFFFFF\n");
    Tolvane::PanelItemFactory::instance()->add("Panel", [] { return new Tolvane::CustomContainer(); });
    auto* scroll = new Tolvane::CustomScrollingContainer("list");
    scroll->init(json(R"({"content":{"type":"Panel"}})"), {}, "list", root);
    root->addView(scroll);
    ASSERT_EQ(scroll->getContent()->getNbViews(), 1u);
    EXPECT_EQ(dynamic_cast<Tolvane::CustomContainer*>(scroll->getContent()->getView(0))->getClassName(), "list.4");
    EXPECT_EQ(scroll->getStyle(), 7);
    EXPECT_TRUE(scroll->getTransparency()) << "alpha 254";
    scroll->setScrollbar(Vgui::CScrollView::kVerticalScrollbar, false);
    EXPECT_EQ(scroll->getStyle(), 5);
    auto* opaque = new Tolvane::CustomScrollingContainer("opaque");
    opaque->init(json(R"({"content":{"type":"Panel","modal":true}})"), {}, "opaque", root);
    EXPECT_FALSE(opaque->getTransparency());
    EXPECT_EQ(opaque->getContent()->getNbViews(), 0u) << "modal content is not shown";
    root->addView(opaque);

    run("var s = new ScrollingPanel('list'); window.addView(s); var log = [];"
        "s.whenClick = function() { log.push('click'); };");
    auto* scripted = native<Tolvane::CustomScrollingContainer>("s");
    Vgui::CPoint p(10, 10);
    EXPECT_EQ(scripted->onMouseDown(p, Vgui::kLButton), Vgui::kMouseEventHandled);
    EXPECT_EQ(run("log.join() + ':' + s.hasVerticalScrollbar"), "click:true");
}
} // namespace
} // namespace PanelTest
