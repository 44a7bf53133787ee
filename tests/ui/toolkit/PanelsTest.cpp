#include "ui/toolkit/Panels.h"

#include "platform/gui/CControl.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/RecordingDrawContext.h"
#include "tests/support/SingletonReset.h"
#include "tests/ui/toolkit/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace Vgui;
using Tolvane::BoxListGeometry;

TEST(BoxListGeometry, ColumnsAndGapsPlaceEntriesAndSizeTheContent)
{
    const BoxListGeometry g{CRect(0, 0, 100, 20), 2, 4, 2};
    EXPECT_EQ(g.itemRect(3), CRect(104, 22, 204, 42));
    EXPECT_EQ(g.itemRect(4), CRect(0, 44, 100, 64));
    EXPECT_EQ(g.contentRect(5), CRect(0, 0, 204, 64));
    EXPECT_EQ(g.contentRect(1), CRect(0, 0, 100, 20)) << "one entry: one column wide";
    EXPECT_EQ(g.contentRect(0), CRect());
}

TEST(BoxListGeometry, OneWheelStepMovesFivePercentOfTheVisiblePart)
{
    EXPECT_FLOAT_EQ(BoxListGeometry::wheelIncrement(100, 400), 0.0125f);
    EXPECT_EQ(BoxListGeometry::wheelIncrement(100, 0), 0.f);
}

TEST(AnimationEffect, EasesOutExponentiallyAndEndsExactly)
{
    EXPECT_EQ(Tolvane::AnimationEffect::exponentialOut(1.f), 1.f);
    EXPECT_EQ(Tolvane::AnimationEffect::exponentialOut(0.f), 0.f);
    EXPECT_NEAR(Tolvane::AnimationEffect::exponentialOut(0.5f), 1.f - 1.f / 32.f, 1e-6f);
    Tolvane::AnimationEffect e(0.2f, 0.8f, &Tolvane::AnimationEffect::exponentialOut, 200);
    EXPECT_FLOAT_EQ(e.getPosition(0), 0.2f);
    EXPECT_FLOAT_EQ(e.getPosition(100), 0.2f + 0.6f * (1.f - 1.f / 32.f));
    EXPECT_FLOAT_EQ(e.getPosition(200), 0.8f);
    EXPECT_FLOAT_EQ(e.getPosition(500), 0.8f) << "held at the end";
    EXPECT_FALSE(e.isDone(199));
    EXPECT_TRUE(e.isDone(200));
    Tolvane::AnimationEffect instant(0.f, 1.f, nullptr, 0);
    EXPECT_FLOAT_EQ(instant.getPosition(0), 1.f) << "a zero duration ends at once";
}

TEST(AbstractPanel, CentresItselfWhenShownModally)
{
    CFrame frame(CRect(0, 0, 301, 200));
    frame.open();
    auto* panel = new Tolvane::AbstractPanel(CRect(0, 0, 100, 50));
    ASSERT_TRUE(frame.setModalView(panel));
    EXPECT_EQ(panel->getViewSize(), CRect(100, 75, 200, 125)) << "left = trunc((301 - 100) / 2)";
    EXPECT_EQ(panel->getMouseableArea(), panel->getViewSize());
    frame.setModalView(nullptr);
}

TEST(AbstractPanel, TransparentBackgroundWithoutBorderDrawsNothing)
{
    Tolvane::AbstractPanel panel(CRect(0, 0, 100, 50));
    panel.setRadius(6);
    RecordingDrawContext ctx;
    panel.drawBackgroundRect(&ctx, CRect(0, 0, 100, 50));
    EXPECT_TRUE(ctx.getCalls().empty());
    panel.setBackgroundColor(CColor(10, 20, 30));
    panel.setBorderWidth(2);
    panel.drawBackgroundRect(&ctx, CRect(0, 0, 100, 50));
    EXPECT_EQ(V3Test::callsStartingWith(ctx.getCalls(), "drawGraphicsPath").size(), 2u) << "filled, then stroked";
}

TEST(ModalObscurer, ColourComesFromModalBackgroundOrItsTemplate)
{
    {
        V3Test::SingletonReset singletons;
        V3Test::mergeSkin("Veil.color=#102030ff\nModalBackground.template=Veil\n");
        EXPECT_EQ(Tolvane::ModalObscurer::getColor(), CColor(0x10, 0x20, 0x30, 0xff));
        V3Test::mergeSkin("ModalBackground.color=#000000ff\n");
        EXPECT_EQ(Tolvane::ModalObscurer::getColor(), CColor(0x10, 0x20, 0x30, 0xff)) << "read once";
    }
    V3Test::SingletonReset singletons;
    EXPECT_EQ(Tolvane::ModalObscurer::getColor(), kMagentaCColor) << "the store's default colour";
}
