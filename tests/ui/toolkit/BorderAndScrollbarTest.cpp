#include "ui/toolkit/BorderDrawer.h"
#include "ui/toolkit/ScrollbarDrawer.h"

#include "platform/gui/RecordingDrawContext.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

using namespace Tolvane;
using Vgui::CRect;

namespace
{
inline constexpr const char* BoxA = "BoxA";
inline constexpr const char* BoxB = "BoxB";
inline constexpr const char* BoxC = "BoxC";
inline constexpr const char* BoxD = "BoxD";

template <const char* const* C>
class BorderedView : public IBorderDrawer
{
public:
    bool hover = false;
    const BorderValues* getBorderProperties() const override
    {
        if (hover)
            return BorderProperties<C, &VARIANT_HOVER>::get();
        return BorderProperties<C, &VARIANT_NONE>::get();
    }
};

void merge(const char* text)
{
    PropertiesLoader l;
    l.loadText(text);
    GuiProperties::instance()->merge(l);
}
} // namespace

TEST(BorderDrawer, SidesAndNestedRectangles)
{
    V3Test::SingletonReset reset;
    GuiProperties::setScale("", 1.f);
    merge("BoxA.border=3\nBoxA.borderColor=#FF0000\nBoxA.borderMask=tb\n"
          "BoxB.border=3\nBoxB.borderColor=#00FF00\nBoxB.borderMask=TB\n"
          "BoxC.border=2\nBoxC.borderColor=#0000FF\nBoxC.border.hover=1\nBoxC.borderMask.hover=l\n"
          "BoxD.border=0\nBoxD.borderColor=#FFFFFF\n");
    const CRect r(0, 0, 10, 20);
    Vgui::RecordingDrawContext ctx;

    BorderedView<&BoxA>().drawBorder(&ctx, r);
    EXPECT_EQ(ctx.getCallsWithoutState(), (std::vector<std::string>{"drawLine 0 0 10 0", "drawLine 0 20 10 20"}))
        << "tb: two one-unit lines whatever the width";
    EXPECT_NE(ctx.getCalls()[0].find("frame=255,0,0,255 width=1"), std::string::npos);
    EXPECT_NE(ctx.getCalls()[0].find("mode=aliased"), std::string::npos);

    ctx.clear();
    BorderedView<&BoxB>().drawBorder(&ctx, r);
    EXPECT_TRUE(ctx.getCalls().empty()) << "upper-case letters select no side";

    ctx.clear();
    BorderedView<&BoxC> c;
    c.drawBorder(&ctx, r);
    EXPECT_EQ(ctx.getCallsWithoutState(), (std::vector<std::string>{"drawRect 0 0 10 20 stroked", "drawRect 1 1 9 19 stroked"}));
    ctx.clear();
    c.hover = true;
    c.drawBorder(&ctx, r);
    EXPECT_EQ(ctx.getCallsWithoutState(), (std::vector<std::string>{"drawLine 0 0 0 20"}));
    EXPECT_NE(ctx.getCalls()[0].find("frame=255,255,255,0"), std::string::npos)
        << "the hover colour does not fall back to the plain key";

    ctx.clear();
    BorderedView<&BoxD>().drawBorder(&ctx, r);
    EXPECT_TRUE(ctx.getCalls().empty()) << "border 0 draws nothing";

    EXPECT_EQ(IBorderDrawer::parseBorderSides(""), 15);
    EXPECT_EQ(IBorderDrawer::parseBorderSides("lrtbx"), 15);
    EXPECT_EQ(IBorderDrawer::parseBorderSides("X"), 0);
}

TEST(ScrollbarDrawer, RoundPillExtraWidthAndClasslessFallbacks)
{
    V3Test::SingletonReset reset;
    merge("scrollbarBackgroundColor=#101010\n"
          "List.scrollbarRoundStyle=true\nList.scrollerColor=#FF0000\nList.scrollerExtraWidth=2\n"
          "Plain.scrollerFrameColor=#00FF00\nPlain.scrollbarFrameColor=none\n");
    Vgui::RecordingDrawContext ctx;

    ScrollbarDrawer list;
    list.loadProperties("List");
    EXPECT_EQ(list.getBackgroundColor(), Vgui::CColor(16, 16, 16, 255)) << "the class-less key applies";
    list.drawScrollbarScroller(&ctx, CRect(0, 0, 10, 8), Vgui::Direction::kVertical, nullptr);
    ASSERT_EQ(ctx.getCalls().size(), 1u) << "filled only: the frame colour is transparent";
    EXPECT_EQ(ctx.getCallsWithoutState()[0], "drawGraphicsPath filled RR -2 0 12 20 5;")
        << "a pill 20 long with radius 5, 4 wider than the bar";

    ctx.clear();
    ScrollbarDrawer plain;
    plain.loadProperties("Plain");
    plain.drawScrollbarBackground(&ctx, CRect(0, 0, 10, 50), Vgui::Direction::kVertical, nullptr);
    EXPECT_EQ(ctx.getCallsWithoutState(), (std::vector<std::string>{"drawRect 0 0 10 50 filledAndStroked"}));
    ctx.clear();
    plain.drawScrollbarScroller(&ctx, CRect(0, 5.4, 10, 20.6), Vgui::Direction::kVertical, nullptr);
    EXPECT_EQ(ctx.getCallsWithoutState(), (std::vector<std::string>{"drawRect 0 5 10 21 filledAndStroked"}))
        << "edges rounded, halves upward";

    ctx.clear();
    merge("Bare.x=1\n");
    ScrollbarDrawer bare;
    GuiProperties::instance()->getTable().erase("scrollbarBackgroundColor");
    bare.loadProperties("Bare");
    bare.drawScrollbarBackground(&ctx, CRect(0, 0, 10, 50), Vgui::Direction::kVertical, nullptr);
    bare.drawScrollbarScroller(&ctx, CRect(0, 0, 10, 50), Vgui::Direction::kVertical, nullptr);
    EXPECT_TRUE(ctx.getCalls().empty()) << "all transparent draws nothing";

    ctx.setPathsUnavailable(true);
    list.drawScrollbarScroller(&ctx, CRect(0, 0, 10, 8), Vgui::Direction::kVertical, nullptr);
    EXPECT_TRUE(ctx.getCalls().empty()) << "no path, no drawing";
}
