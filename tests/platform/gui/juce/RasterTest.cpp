#include "platform/gui/CDrawContext.h"
#include "platform/gui/CFrame.h"
#include "platform/gui/CTextEdit.h"
#include "platform/gui/FontRegistry.h"
#include "platform/gui/juce/JuceDrawContext.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Vgui;
namespace Probe = V3Test::PixelProbes;

namespace
{
class RasterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juceGui = new juce::ScopedJuceInitialiser_GUI();
        factory = new JuceGraphicsFactory();
        FontRegistry::instance().registerFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    }
    static void TearDownTestSuite()
    {
        delete factory;
        delete juceGui;
    }
    static inline juce::ScopedJuceInitialiser_GUI* juceGui = nullptr;
    static inline JuceGraphicsFactory* factory = nullptr;
};

class Painter : public CView
{
public:
    Painter(const CRect& r, std::function<void(CDrawContext*)> f) : CView(r), paint(std::move(f)) {}
    void draw(CDrawContext* c) override { paint(c); }
    std::function<void(CDrawContext*)> paint;
};

SharedPointer<CBitmap> render(int w, int h, const CColor& background, std::function<void(CDrawContext*)> paint)
{
    CFrame frame(CRect(0, 0, w, h));
    frame.setBackgroundColor(background);
    frame.addView(new Painter(CRect(0, 0, w, h), std::move(paint)));
    return frame.renderToImage();
}
} // namespace

TEST_F(RasterTest, ABoxIsFoundAtItsRectangle)
{
    CFrame frame(CRect(0, 0, 120, 80));
    frame.setBackgroundColor(kWhiteCColor);
    auto* box = new CViewContainer(CRect(10, 20, 60, 50));
    box->setBackgroundColor(CColor(200, 30, 40, 255));
    frame.addView(box);
    auto image = frame.renderToImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 120);
    const auto found = Probe::boundingBoxOf(*image, CColor(200, 30, 40, 255));
    EXPECT_EQ(found.left, 10);
    EXPECT_EQ(found.top, 20);
    EXPECT_EQ(found.right, 60);
    EXPECT_EQ(found.bottom, 50);
    EXPECT_EQ(found.count, 50 * 30);
}

TEST_F(RasterTest, AFramePaintedThroughAScaledWindowFillsItsBackground)
{
    // A window drawn at a host's content scale hands the frame a Graphics that already scales:
    // what the frame draws with no clip of its own (its background) fills the scaled area too.
    for (const float scale : {1.0f, 1.5f, 2.0f})
    {
        SCOPED_TRACE(scale);
        CFrame frame(CRect(0, 0, 100, 60));
        frame.setBackgroundColor(CColor(30, 140, 90, 255));
        frame.addView(new CViewContainer(CRect(10, 10, 30, 30)));
        const int w = static_cast<int>(100 * scale), h = static_cast<int>(60 * scale);
        juce::Image image(juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(scale));
            JuceDrawContext context(g, nullptr);
            frame.drawAll(&context);
        }
        int filled = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                filled += image.getPixelAt(x, y) == juce::Colour(30, 140, 90) ? 1 : 0;
        EXPECT_EQ(filled, w * h);
    }
}

TEST_F(RasterTest, AliasedOnePixelLinesAndNestedRectanglesArePixelExact)
{
    auto image = render(40, 40, kWhiteCColor, [](CDrawContext* c) {
        c->setFrameColor(kBlackCColor);
        c->setLineWidth(1);
        c->setDrawMode(kAliasing);
        c->drawRect(CRect(5, 5, 35, 35), kDrawStroked);
        c->drawRect(CRect(6, 6, 34, 34), kDrawStroked);
        c->drawLine(CPoint(0, 20), CPoint(3, 20));
    });
    ASSERT_TRUE(image);
    const auto ink = Probe::boundingBoxOf(*image, kBlackCColor, 0);
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 5);
    EXPECT_EQ(ink.right, 35);
    EXPECT_EQ(ink.bottom, 35);
    EXPECT_EQ(ink.count, (30 * 4 - 4) + (28 * 4 - 4) + 3) << "two one-pixel outlines and a 3-pixel line, no blur";
}

TEST_F(RasterTest, EvenOddFillLeavesTheInnerShapeEmpty)
{
    for (const bool evenOdd : {true, false})
    {
        auto image = render(40, 40, kWhiteCColor, [&](CDrawContext* c) {
            c->setFillColor(kBlackCColor);
            auto* path = c->createGraphicsPath();
            path->addRect(CRect(0, 0, 40, 40));
            path->addRect(CRect(10, 10, 30, 30));
            c->drawGraphicsPath(*path, evenOdd ? CGraphicsPath::kFilledEvenOdd : CGraphicsPath::kFilled);
            path->forget();
        });
        ASSERT_TRUE(image);
        EXPECT_EQ(Probe::near(image->getPixel(20, 20), kWhiteCColor, 0), evenOdd) << "the centre is a hole only with even-odd";
        EXPECT_TRUE(Probe::near(image->getPixel(2, 2), kBlackCColor, 0));
    }
}

TEST_F(RasterTest, ArcsRunCounterClockwiseFromTheTop)
{
    // 0 to 90: from the top to the left, so the ink is in the upper-left quarter only.
    auto image = render(100, 100, kWhiteCColor, [](CDrawContext* c) {
        c->setFrameColor(kBlackCColor);
        c->setLineWidth(4);
        c->setDrawMode(kAntiAliasing);
        c->drawArc(CRect(10, 10, 90, 90), 0, 90, kDrawStroked);
    });
    ASSERT_TRUE(image);
    const auto ink = Probe::inkBounds(*image, kWhiteCColor, 40);
    EXPECT_FALSE(ink.empty());
    EXPECT_LE(ink.right, 52);
    EXPECT_LE(ink.bottom, 52);
    EXPECT_GE(ink.left, 7);
}

TEST_F(RasterTest, PointsWriteThroughThePixelsWithTheTransform)
{
    auto image = render(10, 10, kWhiteCColor, [](CDrawContext* c) {
        CGraphicsTransform t;
        t.translate(2, 3);
        c->pushTransform(t);
        c->drawPoint(CPoint(1, 1), CColor(255, 0, 0, 255));
        c->drawPoint(CPoint(50, 50), CColor(255, 0, 0, 255)); // outside: ignored
        c->popTransform();
    });
    ASSERT_TRUE(image);
    EXPECT_TRUE(Probe::near(image->getPixel(3, 4), CColor(255, 0, 0, 255), 0));
    EXPECT_EQ(Probe::boundingBoxOf(*image, CColor(255, 0, 0, 255)).count, 1);
}

TEST_F(RasterTest, TextInkMatchesTheMeasuredWidthInTheBundledFont)
{
    auto font = owned(new CFontDesc("arial", 16));
    EXPECT_EQ(font->getPlatformFont()->getFamily(), "DejaVu Sans") << "arial falls back to the bundled sans";
    double measured = 0;
    auto image = render(200, 40, kWhiteCColor, [&](CDrawContext* c) {
        c->setFont(font.get());
        c->setFontColor(kBlackCColor);
        measured = c->getStringWidth("Hello skin");
        c->drawString("Hello skin", CRect(10, 5, 190, 35), kLeftText);
    });
    ASSERT_TRUE(image);
    const auto ink = Probe::inkBounds(*image, kWhiteCColor, 60);
    ASSERT_FALSE(ink.empty());
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 190);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 35);
    EXPECT_NEAR(ink.width(), measured, 2.0) << "ink width vs getStringWidth";
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 20.0, 3.0) << "vertically centred";
}

// A face whose name table reads but which FreeType refuses (JUCE's typeface then read a null
// face and crashed) is refused, and the family registered before it still draws.
TEST_F(RasterTest, AFaceFreeTypeRefusesIsNotRegistered)
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The offset of a table's record in the table directory (tag, checksum, offset, length).
    const auto record = [&](const char* tag) -> std::size_t {
        const std::size_t count = (static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]);
        for (std::size_t i = 0; i < count; ++i)
            if (font.compare(12 + 16 * i, 4, tag) == 0)
                return 12 + 16 * i;
        return 0;
    };
    const auto tableAt = [&](std::size_t rec) {
        std::size_t offset = 0;
        for (int k = 8; k < 12; ++k)
            offset = (offset << 8) | static_cast<unsigned char>(font[rec + k]);
        return offset;
    };
    ASSERT_NE(record("head"), 0u);
    std::string zeroEm = font; // the head table's units per em
    zeroEm[tableAt(record("head")) + 18] = zeroEm[tableAt(record("head")) + 19] = 0;
    std::string noHead = font;
    noHead.replace(record("head"), 4, "xead");
    for (const auto* bytes : {&zeroEm, &noHead})
    {
        ASSERT_EQ(FontRegistry::readFamilyName(*bytes).value_or(""), "DejaVu Sans") << "its name reads";
        EXPECT_FALSE(FontRegistry::instance().registerData(*bytes));
    }
    auto sans = owned(new CFontDesc("DejaVu Sans", 16));
    auto image = render(120, 30, kWhiteCColor, [&](CDrawContext* c) {
        c->setFont(sans.get());
        c->setFontColor(kBlackCColor);
        c->drawString("Skin", CRect(5, 5, 115, 25), kLeftText);
    });
    ASSERT_TRUE(image);
    EXPECT_FALSE(Probe::inkBounds(*image, kWhiteCColor, 60).empty());
}

TEST_F(RasterTest, PngRoundTripAndUndecodableBytes)
{
    auto image = render(8, 6, CColor(10, 20, 30, 255), [](CDrawContext*) {});
    ASSERT_TRUE(image);
    const std::string png = encodePng(*image);
    ASSERT_FALSE(png.empty());
    auto back = CBitmap::fromMemory(png.data(), png.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getWidth(), 8);
    EXPECT_TRUE(Probe::near(back->getPixel(3, 3), CColor(10, 20, 30, 255), 0));
    const std::string truncated = png.substr(0, png.size() / 2);
    EXPECT_FALSE(CBitmap::fromMemory(truncated.data(), truncated.size()));
    EXPECT_FALSE(CBitmap::fromMemory("GIF89a", 6));
    EXPECT_FALSE(writePng(*image, "/nonexistent/folder/x.png"));
}

TEST_F(RasterTest, ATextEditOpenedOverAValueShowsOnlyItsOwnText)
{
    // The value a box shows, and the in-place edit opened over it with what the user typed: a
    // render of the two must show the edit's rectangle exactly as the edit alone shows it.
    const CRect box(10, 8, 110, 30);
    const auto renderEdit = [&](bool overValue) {
        CFrame frame(CRect(0, 0, 120, 40));
        frame.setBackgroundColor(CColor(40, 44, 52, 255));
        if (overValue)
            frame.addView(new Painter(CRect(0, 0, 120, 40), [&](CDrawContext* c) {
                c->setFontColor(kWhiteCColor);
                c->drawString("1000", box, kCenterText);
            }));
        auto* edit = new CTextEdit(box, nullptr, -1, "405 Hz");
        edit->setBackColor(CColor(21, 23, 27, 255));
        edit->setFontColor(CColor(240, 180, 60, 255));
        edit->setHoriAlign(kCenterText);
        frame.addView(edit);
        return frame.renderToImage();
    };
    const auto over = renderEdit(true);
    const auto alone = renderEdit(false);
    ASSERT_TRUE(over && alone);
    const auto changed = Probe::changedPixels(*over, *alone, 2);
    EXPECT_TRUE(changed.empty()) << "the old value shows through the edit at " << changed.left << "," << changed.top;
    EXPECT_FALSE(Probe::boundingBoxOf(*alone, CColor(240, 180, 60, 255), 60).empty()) << "the typed text is drawn";
}
