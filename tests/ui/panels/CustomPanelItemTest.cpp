// The panel item base: mouse dispatch, the timer, geometry, parameter tags and skin look-ups.
#include "tests/ui/panels/PanelTestRig.h"

#include "kernel/MainTimer.h"
#include "platform/gui/CFrame.h"
#include "tests/support/ManualTimer.h"
#include "tests/ui/toolkit/SkinTestSupport.h"
#include "ui/panels/CustomScrollingContainer.h"
#include "ui/panels/PanelItems.h"

#include <chrono>

namespace PanelTest
{
namespace
{
using namespace std::chrono_literals;

class CustomPanelItemTest : public Rig
{
protected:
    /** A knob of class "k" added to the root, its handlers recording into the global log. */
    Tolvane::CustomKnob* knob(const char* extra = "")
    {
        run(std::string("var log = []; var k = new Knob('k', -1); window.addView(k);"
                        "['whenClick','whenDoubleClick','whenRightClick','whenDrag','whenRelease','whenRightRelease']"
                        ".forEach(function(n) { k[n] = function(x, y) { log.push(n + ' ' + x + ',' + y); }; });") +
            extra);
        return native<Tolvane::CustomKnob>("k");
    }
};

TEST_F(CustomPanelItemTest, MouseButtonsChooseTheHandler)
{
    struct Row
    {
        const char* what;
        int event; // 0 down, 1 move, 2 up
        std::int32_t buttons;
        bool result;
        const char* log;
    };
    const Row rows[] = {
        {"left click", 0, Vgui::kLButton, true, "whenClick 3,4"},
        {"left double click", 0, Vgui::kLButton | Vgui::kDoubleClick, true, "whenDoubleClick 3,4"},
        {"right click", 0, Vgui::kRButton, true, "whenRightClick 3,4"},
        {"left and right together", 0, Vgui::kLButton | Vgui::kRButton, false, ""},
        {"middle", 0, Vgui::kMButton, false, ""},
        {"shift drag", 1, Vgui::kLButton | Vgui::kShift, true, "whenDrag 3,4"},
        {"move without a button", 1, 0, false, ""},
        {"left release", 2, Vgui::kLButton, true, "whenRelease 3,4"},
        {"right release with command", 2, Vgui::kRButton | Vgui::kCommand, true, "whenRightRelease 3,4"},
        {"release of a fourth button", 2, Vgui::kButton4, false, ""},
    };
    auto* item = knob();
    ASSERT_NE(item, nullptr);
    for (const Row& r : rows)
    {
        run("log = []");
        const Vgui::CPoint where(3, 4);
        const bool result = r.event == 0   ? item->CustomPanelItem::onMouseDown(where, r.buttons)
                            : r.event == 1 ? item->CustomPanelItem::onMouseMoved(where, r.buttons)
                                           : item->CustomPanelItem::onMouseUp(where, r.buttons);
        EXPECT_EQ(result, r.result) << r.what;
        EXPECT_EQ(run("log.join(';')"), r.log) << r.what;
    }
}

TEST_F(CustomPanelItemTest, TheWheelReachesTheItemsHandlerElseItsParents)
{
    // A knob in a scrolling panel whose content is taller than the panel: a wheel over the knob
    // goes to its "whenWheel"; without one (or when it fails) the panel scrolls instead.
    skin("list.size=100x50\nk.position=10x10\nk.size=20x20\n");
    struct Row
    {
        const char* what;
        const char* handler;
        const char* log;
        bool scrolls;
    };
    const Row rows[] = {
        {"a handler takes it", "function(d) { log.push(d); }", "-2", false},
        {"no handler", "undefined", "", true},
        {"a failing handler", "function(d) { throw new Error('no'); }", "", true},
    };
    for (const Row& r : rows)
    {
        run(std::string("var log = []; var s = new ScrollingPanel('list'); window.addView(s); s.setContainerSize(100, 400);"
                        "var k = new Knob('k', -1); s.addView(k); k.whenWheel = ") + r.handler + ";");
        auto* scroll = native<Tolvane::CustomScrollingContainer>("s");
        ASSERT_NE(scroll, nullptr);
        EXPECT_TRUE(root->onWheel(Vgui::CPoint(20, 20), -2.0f, 0)) << r.what;
        EXPECT_EQ(run("log.join()"), r.log) << r.what;
        EXPECT_EQ(scroll->getScrollOffset().y > 0, r.scrolls) << r.what;
        EXPECT_EQ(run("k.value"), "0") << r.what << ": the knob itself does not step";
        run("window.removeView(s)");
    }
    // Over no item that takes it, the wheel is not taken.
    EXPECT_FALSE(root->onWheel(Vgui::CPoint(500, 500), 1.0f, 0));
}

TEST_F(CustomPanelItemTest, AnItemWithoutOwnerAnswersButCallsNothing)
{
    run("var log = []; var loose = new Knob('loose', 1); loose.whenClick = function() { log.push('x'); };");
    auto* item = native("loose");
    EXPECT_TRUE(item->onMouseDown({0, 0}, Vgui::kLButton));
    EXPECT_EQ(run("log.length"), "0");
}

TEST_F(CustomPanelItemTest, TimerKeepsOneCallAndStopsOnANonBooleanAnswer)
{
    V3Test::ManualTimer clock;
    Tolvane::MainTimer timer(10);
    auto* rootWithTimer = new Tolvane::CustomPluginUI(&listener, &host, &timer);
    rootWithTimer->setHeap(ctx);
    Tolvane::Script::pushPanelItem(ctx, rootWithTimer);
    duk_put_global_string(ctx, "timed");
    run("var ticks = 0; var k = new Knob('k', 1); timed.addView(k); k.onTimer = function() { ticks++; return 1; };"
        "k.addTimer(20); k.addTimer(20);");
    clock.advance(200ms);
    // Two timers would fire twice; one that went on would fire again.
    EXPECT_EQ(run("ticks"), "1") << "one timer, stopped by a number that is not a boolean";

    run("var runs = 0; k.onTimer = function() { runs++; return runs < 3; }; k.addTimer(20);");
    clock.advance(200ms);
    EXPECT_EQ(run("runs"), "3");
    EXPECT_FALSE(native("k")->isTimerRunning());
    rootWithTimer->forget();
}

TEST_F(CustomPanelItemTest, GeometryWritesMoveAndResize)
{
    auto* item = knob("k.x = 0; k.y = 0; k.width = 9; k.height = 7;");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(run("k.xcenter"), "4");
    EXPECT_EQ(run("k.xcenter = 10; k.x"), "6");
    EXPECT_EQ(run("k.ycenter = 10; k.y"), "7");
    EXPECT_EQ(run("k.width = 20; [k.x, k.width].join()"), "6,20");
    EXPECT_EQ(item->getMouseableArea(), item->getViewSize());
}

TEST_F(CustomPanelItemTest, TagsMoveWithParameterAndOffset)
{
    run("var k = new Knob('k', 10); window.addView(k);");
    root->initFromJson({}, picojson::value());
    ASSERT_EQ(root->getNumBound(10), 1u);
    EXPECT_EQ(run("k.vstParameterOffset = 3; k.vstParameter + ':' + k.vstParameterOffset"), "10:3");
    EXPECT_EQ(native<Tolvane::CustomKnob>("k")->getTag(), 13);
    EXPECT_EQ(run("k.vstParameter = 20; k.vstParameter + ':' + k.vstParameterOffset"), "20:3");
    EXPECT_EQ(native<Tolvane::CustomKnob>("k")->getTag(), 23);
    EXPECT_EQ(root->getNumBound(10) + root->getNumBound(13), 0u);
    EXPECT_EQ(root->getNumBound(23), 1u) << "bound under 23 only";
}

TEST_F(CustomPanelItemTest, SkinLookUpsFollowTemplateAndVariant)
{
    skin("knobBase.label=from template\n"
         "knobBase.numFrames=9\n"
         "k1.template=knobBase\n"
         "k1.numFrames=12abc\n"
         "k1.letters=abc\n"
         "k1.blank=\n"
         "k1.align=Center\n"
         "k1.title=plain\n"
         "k1.size.default=5\n");
    Tolvane::CustomKnob item("k1", -1);
    const auto hover = &Tolvane::VARIANT_HOVER;
    EXPECT_EQ(item.getVariantInt("numFrames", 77, hover), 77) << "a variant key does not fall back to the plain key";
    EXPECT_EQ(item.getVariantString("title", hover), "plain") << "the no-default form inherits the plain key";
    EXPECT_EQ(item.getInt("numFrames", 0), 12) << "digits then letters read as the digits";
    EXPECT_EQ(item.getInt("letters", 5), 0) << "letters read as 0, not the default";
    EXPECT_EQ(item.getInt("blank", 5), 5) << "an empty value gives the default";
    EXPECT_EQ(Tolvane::GuiProperties::instance()->getAlignment("k1", "align", Vgui::kRightText), Vgui::kLeftText);
    EXPECT_EQ(run("var k = new Knob('k1', 1); k.getProperty('label')"), "from template");
    EXPECT_EQ(run("k.variant = 'default'; k.variant"), "default");
    EXPECT_EQ(native("k")->getVariantInt("size", 1, native("k")->getItemVariant()), 5)
        << "a script variant reading \"default\" is not the default tag";
}

TEST_F(CustomPanelItemTest, AlignmentKeyRectFontAndBitmapLookUpsFollowTemplateAndVariant)
{
    V3Test::FakeImageFactory images;
    auto* store = Tolvane::GuiProperties::instance();
    Tolvane::CBitmapEx* plain = store->bitmapFromMemory("plain.png", "FAKEIMG 4 4", 11);
    Tolvane::CBitmapEx* hover = store->bitmapFromMemory("hover.png", "FAKEIMG 4 4", 11);
    ASSERT_TRUE(plain != nullptr && hover != nullptr);
    skin("itemBase.align=right\nitemBase.name.position=[2, 3]\nitemBase.name.size=[40, 10]\n"
         "i1.template=itemBase\ni1.name.position=[7, 8]\ni1.title.align=center\n"
         "i1.font=Plain Face-10\ni1.font.selected=Selected Face-11\n"
         "i1.back=plain.png\ni1.back.hover=hover.png\n");
    Tolvane::CustomKnob item("i1", -1);
    EXPECT_EQ(item.getAlignment("align", Vgui::kLeftText), Vgui::kRightText) << "the template's word";
    EXPECT_EQ(item.getAlignment("title.align", Vgui::kLeftText), Vgui::kCenterText);
    EXPECT_EQ(item.getKeyRect("name", Vgui::CRect(0, 0, 1, 1)), Vgui::CRect(7, 8, 47, 18))
        << "the class's position, the template's size";
    EXPECT_EQ(item.getKeyRect("nothing", Vgui::CRect(1, 2, 3, 4)), Vgui::CRect(1, 2, 3, 4));

    const auto name = [](Tolvane::CFontDescEx* f) {
        std::string n = f != nullptr ? f->getName() : "none";
        if (f != nullptr)
            f->forget();
        return n;
    };
    const struct
    {
        Tolvane::SkinVariant::Variant variant;
        const char* font;
        Tolvane::CBitmapEx* bitmap;
    } variants[] = {
        {&Tolvane::VARIANT_NONE, "Plain Face", plain},
        {&Tolvane::VARIANT_SELECTED, "Selected Face", plain},
        {&Tolvane::VARIANT_HOVER, "Plain Face", hover},
        {&Tolvane::VARIANT_SELECTED_HOVER, "Plain Face", plain},
    };
    for (const auto& c : variants)
    {
        EXPECT_EQ(name(item.getVariantFont("font", c.variant)), c.font) << *c.variant << ": the variant's, else the plain key's";
        EXPECT_EQ(item.getVariantBitmapOrPlain("back", c.variant), c.bitmap) << *c.variant;
        EXPECT_EQ(name(item.getVariantFont("nothing", c.variant)), "arial") << *c.variant << ": the store's default font";
        EXPECT_EQ(item.getVariantBitmapOrPlain("nothing", c.variant), nullptr) << *c.variant;
    }
    EXPECT_EQ(name(item.getFont("font", nullptr)), "Plain Face");
    EXPECT_EQ(name(item.getFont("nothing", nullptr)), "none");
}
} // namespace
} // namespace PanelTest

namespace PanelTest
{
namespace
{
class PanelItemDragTest : public Rig
{
};

TEST_F(PanelItemDragTest, AnItemDraggedOntoAnotherReachesItsDropHandlers)
{
    skin("src.position=0x0\nsrc.size=20x20\ndst.position=50x0\ndst.size=50x50\n");
    auto* frame = new Vgui::CFrame(Vgui::CRect(0, 0, 200, 100));
    frame->open();
    root->remember();
    frame->addView(root);
    root->setViewSize(Vgui::CRect(0, 0, 200, 100));
    run("var log = []; var src = new Knob('src', 1); var dst = new Panel('dst'); window.addView(src); window.addView(dst);"
        "dst.acceptDrop = true; src.whenClick = function() { src.startDrag(); };"
        "dst.whenDragEnter = function(s) { log.push('enter ' + (s === src)); };"
        "dst.whenDragLeave = function(s) { log.push('leave'); };"
        "dst.whenItemDropped = function(s) { log.push('dropped ' + s.className); };");
    frame->platformOnMouseDown({10, 10}, Vgui::kLButton);
    frame->platformOnMouseMoved({70, 20}, Vgui::kLButton);
    frame->platformOnMouseMoved({75, 25}, Vgui::kLButton);
    frame->platformOnMouseUp({75, 25}, Vgui::kLButton);
    EXPECT_EQ(run("log.join()"), "enter true,dropped src");
    EXPECT_EQ(root->getDragPackage().item, nullptr) << "the package is emptied after the drop";
    frame->removeAll();
    frame->forget();
}
} // namespace
} // namespace PanelTest
