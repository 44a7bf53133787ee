#include "ui/toolkit/BufferedDrawing.h"

#include "platform/gui/CControl.h"
#include "platform/gui/RecordingDrawContext.h"

#include <gtest/gtest.h>

using Vgui::CRect;

namespace
{
/** Off-screen contexts that record, so drawing into the kept image can be counted. */
struct RecordingOffscreens : Vgui::MemoryPlatformFactory
{
    RecordingOffscreens() : previous(Vgui::setPlatformFactory(this)) {}
    ~RecordingOffscreens() override { Vgui::setPlatformFactory(previous); }
    std::unique_ptr<Vgui::CDrawContext> createBitmapContext(Vgui::CBitmap&) override
    {
        if (!available)
            return nullptr;
        ++made;
        return std::make_unique<Vgui::RecordingDrawContext>();
    }
    Vgui::IPlatformFactory* previous;
    bool available = true;
    int made = 0;
};

struct Content : Vgui::CControl
{
    using CControl::CControl;
    void draw(Vgui::CDrawContext* context) override
    {
        ++draws;
        drawnAt = getViewSize();
        context->drawRect(getViewSize(), Vgui::kDrawFilled);
        setDirty(false);
    }
    int draws = 0;
    CRect drawnAt;
};
} // namespace

TEST(BufferedDrawing, DrawsTheContentOnceThenCopiesTheKeptImage)
{
    RecordingOffscreens offscreens;
    Tolvane::BufferedDrawing<Content> view(CRect(10, 20, 50, 40));
    Vgui::RecordingDrawContext screen;
    view.draw(&screen);
    view.draw(&screen);
    EXPECT_EQ(view.draws, 1);
    EXPECT_EQ(view.drawnAt, CRect(0, 0, 40, 20)) << "drawn at the image's origin";
    EXPECT_EQ(view.getViewSize(), CRect(10, 20, 50, 40)) << "and moved back";
    EXPECT_EQ(screen.getCallsWithoutState(), (std::vector<std::string>(2, "drawBitmap 40x20 10 20 50 40 offset=0,0 alpha=1")));

    view.dropKeptImage();
    view.draw(&screen);
    view.requestRedraw();
    view.draw(&screen);
    EXPECT_EQ(view.draws, 3) << "a dropped image or a requested redraw draws the content again";

    view.setBuffered(false);
    screen.clear();
    view.draw(&screen);
    EXPECT_EQ(view.draws, 4);
    EXPECT_EQ(screen.getCallsWithoutState(), std::vector<std::string>{"drawRect 10 20 50 40 filled"}) << "unbuffered: direct";
}

TEST(BufferedDrawing, WithoutAnOffscreenContextOnlyMarksClean)
{
    RecordingOffscreens offscreens;
    offscreens.available = false;
    Tolvane::BufferedDrawing<Content> view(CRect(0, 0, 10, 10));
    view.setDirty(true);
    Vgui::RecordingDrawContext screen;
    view.draw(&screen);
    EXPECT_TRUE(screen.getCalls().empty());
    EXPECT_FALSE(view.isDirty());
    EXPECT_EQ(view.draws, 0);
}
