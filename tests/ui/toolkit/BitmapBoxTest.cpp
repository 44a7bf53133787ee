#include "ui/toolkit/BitmapBox.h"

#include "platform/gui/RecordingDrawContext.h"
#include "tests/support/SingletonReset.h"
#include "tests/ui/toolkit/SkinTestSupport.h"
#include "tests/ui/toolkit/WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace Tolvane;
using Vgui::CRect;

namespace
{
/** A bitmap box over a bitmap of its own. */
class StripBox : public AbstractBitmapBox
{
public:
    StripBox(const CRect& r, Vgui::CBitmap* b, bool crossfade = false) : AbstractBitmapBox(r, nullptr, 0), bitmap(b, true), fades(crossfade)
    {
        updateFrame();
    }
    Vgui::CBitmap* getBitmap() const override { return bitmap.get(); }
    bool crossfadesFrames() const override { return fades; }
    bool usesPixelHitTest() const override { return pixelHits; }
    Vgui::SharedPointer<Vgui::CBitmap> bitmap;
    bool fades;
    bool pixelHits = false;
};

Vgui::CBitmap* strip(int w, int h)
{
    return new Vgui::CBitmap(w, h);
}

inline constexpr const char* Filmstrip = "Filmstrip";
inline constexpr const char* Bare = "Bare";
} // namespace

TEST(BitmapBox, FramesFollowTheValueAndTheValueFollowsFrames)
{
    auto box = Vgui::owned(new StripBox(CRect(0, 0, 40, 20), strip(40, 100)));
    EXPECT_EQ(box->getFrameCount(), 5) << "100 pixels of bitmap on a 20-pixel view";
    const struct
    {
        float value;
        int frame;
    } cases[] = {{0.5f, 2}, {0.6f, 2}, {0.65f, 3}, {1.f, 4}, {0.f, 0}, {7.f, 4}};
    for (const auto& c : cases)
    {
        box->setValue(c.value);
        EXPECT_EQ(box->getFrame(), c.frame) << "value " << c.value;
    }
    box->setFrame(7);
    EXPECT_EQ(box->getFrame(), 4);
    EXPECT_EQ(box->getValue(), 1.f);
    box->setFrame(-3);
    EXPECT_EQ(box->getFrame(), 0);
    EXPECT_EQ(box->getValue(), 0.f);

    Vgui::RecordingDrawContext ctx;
    box->setValue(0.5f);
    box->draw(&ctx);
    EXPECT_EQ(ctx.getCallsWithoutState(), std::vector<std::string>{"drawBitmap 40x100 0 0 40 20 offset=0,40 alpha=1"});
}

TEST(BitmapBox, ShortOrMissingBitmapsDrawFrameZeroOrNothing)
{
    auto shortBox = Vgui::owned(new StripBox(CRect(0, 0, 40, 20), strip(40, 10)));
    EXPECT_EQ(shortBox->getFrameCount(), 0);
    EXPECT_FALSE(shortBox->hasFrames());
    shortBox->setValue(0.7f);
    EXPECT_EQ(shortBox->getFrame(), 0);

    auto none = Vgui::owned(new StripBox(CRect(0, 0, 40, 20), nullptr));
    Vgui::RecordingDrawContext ctx;
    none->draw(&ctx);
    EXPECT_TRUE(ctx.getCalls().empty());
    EXPECT_TRUE(none->hitTest(Vgui::CPoint(5, 5), Vgui::kLButton)) << "no bitmap: a hit";
}

TEST(BitmapBox, CrossfadeDrawsTheLowerFrameThenTheUpperAtItsShare)
{
    auto box = Vgui::owned(new StripBox(CRect(0, 0, 40, 20), strip(40, 100), true));
    Vgui::RecordingDrawContext ctx;
    box->setValue(0.6f);
    box->draw(&ctx);
    const auto calls = ctx.getCallsWithoutState();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "drawBitmap 40x100 0 0 40 20 offset=0,40 alpha=1");
    EXPECT_NE(calls[1].find("offset=0,60 alpha=0.4"), std::string::npos) << calls[1];

    ctx.clear();
    box->setValue(1.f);
    box->draw(&ctx);
    EXPECT_EQ(ctx.getCallsWithoutState(), std::vector<std::string>{"drawBitmap 40x100 0 0 40 20 offset=0,80 alpha=1"});
}

TEST(BitmapBox, PixelHitTestReadsTheFirstFrame)
{
    auto* b = strip(10, 20);
    b->setPixel(2, 3, Vgui::CColor(255, 0, 0, 255));
    auto box = Vgui::owned(new StripBox(CRect(100, 100, 110, 110), b));
    box->pixelHits = true;
    box->setValue(1.f);
    EXPECT_TRUE(box->hitTest(Vgui::CPoint(102, 103), Vgui::kLButton));
    EXPECT_FALSE(box->hitTest(Vgui::CPoint(104, 104), Vgui::kLButton)) << "transparent pixel";
    EXPECT_FALSE(box->hitTest(Vgui::CPoint(50, 50), Vgui::kLButton)) << "outside the view";
}

TEST(BitmapBox, NamedBoxTakesItsSizeFromTheBitmapAndFrames)
{
    V3Test::SingletonReset reset;
    V3Test::FakeImageFactory images;
    V3Test::TempFolder folder("bitmapbox");
    const std::string path = folder.write("strip.png", "FAKEIMG 40 160");
    GuiProperties::setScale("", 1.f);
    V3Test::mergeSkin("Filmstrip.backgroundBitmap=" + path + "\nFilmstrip.position=[5, 6]\nFilmstrip.hasHover=false\n");

    BitmapBox<&Filmstrip> box(4);
    EXPECT_EQ(box.getViewSize(), CRect(5, 6, 45, 46)) << "40 x 40, moved by \"position\"";
    EXPECT_EQ(box.getFrameCount(), 4);
    EXPECT_FALSE(box.isHoverEnabled());
    EXPECT_TRUE(box.isTypeOf("BitmapBox<name>"));
    EXPECT_EQ(box.newCopy(), nullptr) << "bitmap boxes make no copies";
    EXPECT_EQ(box.getBitmap(&VARIANT_HOVER), nullptr) << "no hover bitmap, no fall-back";

    BitmapBox<&Bare> bare(4);
    EXPECT_EQ(bare.getViewSize(), CRect(0, 0, 1, 1));
}
