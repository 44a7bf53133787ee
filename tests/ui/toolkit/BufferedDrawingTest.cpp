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

namespace
{
/** A buffered view that records each refusal it names and shows its persistence image. */
struct Counted : Tolvane::BufferedDrawing<Content>
{
    using BufferedDrawing::BufferedDrawing;
    void offscreenImageRefused(int w, int h, bool persistenceImage) override
    {
        named.push_back(std::to_string(w) + "x" + std::to_string(h) + (persistenceImage ? " persistence" : " kept"));
    }
    [[nodiscard]] Vgui::CBitmap* getPersistence() const noexcept { return persistence.get(); }
    std::vector<std::string> named;
};

/** Sets the process's total of off-screen images for one test. */
struct ScopedOffscreenBudget
{
    explicit ScopedOffscreenBudget(std::uint64_t bytes) { Tolvane::OffscreenImages::setBudget(bytes); }
    ~ScopedOffscreenBudget() { Tolvane::OffscreenImages::setBudget(Tolvane::OffscreenImages::kDefaultBudget); }
};
} // namespace

// Every buffered view's images count against one total for the process: a view past it is
// left blank (its content never drawn, nothing copied) and says so once; room made by another
// view lets it draw again, and every byte is given back when the views go.
TEST(BufferedDrawing, AnImagePastTheProcessTotalIsNotMadeAndTheViewNamesItOnce)
{
    using Tolvane::OffscreenImages;
    RecordingOffscreens offscreens;
    const std::uint64_t one = OffscreenImages::bytesOf(40, 20);
    const std::uint64_t before = OffscreenImages::heldBytes();
    ScopedOffscreenBudget budget(before + 3 * one);
    {
        Counted trail(CRect(0, 0, 40, 20)), plain(CRect(0, 20, 40, 40)), late(CRect(0, 40, 40, 60));
        trail.setPersistence(Vgui::owned(new Vgui::CBitmap(40, 20)), 0.5f);
        Vgui::RecordingDrawContext screen;
        trail.draw(&screen); // its kept image, its persistence image following it
        plain.draw(&screen);
        EXPECT_EQ(OffscreenImages::heldBytes(), before + 3 * one);
        ASSERT_NE(trail.getPersistence(), nullptr);
        EXPECT_EQ(trail.getPersistence()->sharedPlatformBitmap(), trail.getKeptImage()->sharedPlatformBitmap())
            << "the trail takes the frame just drawn";

        screen.clear();
        late.setDirty(true);
        late.draw(&screen);
        late.draw(&screen);
        EXPECT_EQ(late.draws, 0) << "left blank";
        EXPECT_TRUE(screen.getCalls().empty());
        EXPECT_FALSE(late.isDirty());
        EXPECT_EQ(late.getKeptImage(), nullptr);
        EXPECT_EQ(late.named, std::vector<std::string>{"40x20 kept"}) << "named once";

        plain.dropKeptImage();
        late.draw(&screen);
        EXPECT_EQ(late.draws, 1) << "drawn once another view made room";
        EXPECT_NE(late.getKeptImage(), nullptr);

        // A persistence image past the total: the view is drawn without its trail.
        plain.setPersistence(Vgui::owned(new Vgui::CBitmap(40, 20)), 0.5f);
        EXPECT_EQ(plain.getPersistence(), nullptr);
        EXPECT_EQ(plain.named, std::vector<std::string>{"40x20 persistence"});
    }
    EXPECT_EQ(OffscreenImages::heldBytes(), before) << "every image's bytes given back";

    // An image larger than what is left is refused before its pixels are allocated.
    ScopedOffscreenBudget small(before + one);
    EXPECT_FALSE(Tolvane::CountedImage::make(8192, 8192));
    EXPECT_EQ(OffscreenImages::heldBytes(), before);
}
