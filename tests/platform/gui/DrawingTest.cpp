#include "platform/gui/CBitmap.h"
#include "platform/gui/RecordingDrawContext.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Vgui;

TEST(Drawing, ArcAnglesRunCounterClockwiseFromTheTop)
{
    // The knob's angles: 150 the minimum (lower left), 0 the top, -150 the maximum (lower right).
    struct Case
    {
        double start, end, sweep;
        const char* what;
    } cases[] = {
        {150, 150, 0, "value 0, mode 0: empty"},
        {-150, 150, 300, "value 1, mode 0: the whole travel through the top"},
        {0, 0, 0, "mode 1 at 0.5: empty"},
        {-75, 0, 75, "mode 1 at 0.75: from the right of the top back to it"},
        {360, 75, 75, "mode 1 at 0.25: from the top to the left"},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CDrawContext::arcSweep(c.start, c.end), c.sweep) << c.what;

    const CRect r(0, 0, 100, 100);
    const auto near = [](CPoint a, CPoint b) { return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9; };
    EXPECT_TRUE(near(CDrawContext::arcPoint(r, 0), CPoint(50, 0))) << "0 is the top";
    EXPECT_TRUE(near(CDrawContext::arcPoint(r, 90), CPoint(0, 50))) << "90 is the left";
    EXPECT_TRUE(near(CDrawContext::arcPoint(r, -90), CPoint(100, 50))) << "-90 is the right";
}

TEST(Drawing, RotationAboutAPointKeepsItFixed)
{
    CGraphicsTransform t;
    t.rotate(90, CPoint(10, 10));
    const CPoint fixed = t.transform(CPoint(10, 10));
    EXPECT_NEAR(fixed.x, 10, 1e-9);
    EXPECT_NEAR(fixed.y, 10, 1e-9);
    const CPoint moved = t.transform(CPoint(20, 10));
    EXPECT_NEAR(moved.x, 10, 1e-9) << "clockwise on screen: right of the centre goes below it";
    EXPECT_NEAR(moved.y, 20, 1e-9);
}

TEST(Drawing, RecordingLogsEachCallWithItsState)
{
    RecordingDrawContext ctx;
    ctx.setFrameColor(CColor(255, 0, 0, 255));
    ctx.setLineWidth(2);
    ctx.setLineStyle(CLineStyle::kDashed);
    ctx.drawRect(CRect(0, 0, 10, 10), kDrawStroked);
    ctx.setFillColor(CColor(0, 0, 255, 128));
    ctx.setDrawMode(kAntiAliasing);
    ctx.saveGlobalState();
    CGraphicsTransform t;
    t.translate(5, 5);
    ctx.pushTransform(t);
    auto* path = ctx.createGraphicsPath();
    path->addEllipse(CRect(0, 0, 20, 20));
    path->addRect(CRect(5, 5, 15, 15));
    static_cast<CDrawContext&>(ctx).drawGraphicsPath(*path, CGraphicsPath::kFilledEvenOdd);
    path->forget();
    ctx.popTransform();
    ctx.restoreGlobalState();
    ctx.drawArc(CRect(0, 0, 20, 20), -150, 150, kDrawStroked);

    const auto& calls = ctx.getCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "drawRect 0 0 10 10 stroked | frame=255,0,0,255 width=2 dashed mode=aliased");
    EXPECT_EQ(calls[1], "drawGraphicsPath evenOdd E 0 0 20 20;R 5 5 15 15; | fill=0,0,255,128 mode=antialiased transform=1,0,0,1,5,5");
    EXPECT_EQ(calls[2], "drawArc 0 0 20 20 -150 150 stroked | frame=255,0,0,255 width=2 dashed mode=antialiased")
        << "restoreGlobalState brought the state back, the transform included";
}

TEST(Drawing, GradientStopsStaySorted)
{
    CGradient g;
    g.addColorStop(1, kWhiteCColor);
    g.addColorStop(0, kBlackCColor);
    g.addColorStop(2, kMagentaCColor);
    ASSERT_EQ(g.getColorStops().size(), 3u);
    EXPECT_EQ(g.getColorStops()[0].offset, 0);
    EXPECT_EQ(g.getColorStops()[2].color, kMagentaCColor);
    EXPECT_EQ(g.getColorStops()[2].offset, 1) << "offsets are clamped to 0..1";
    for (int i = 0; i < 1000; ++i)
        g.addColorStop(0.5, kWhiteCColor);
    EXPECT_EQ(g.getColorStops().size(), CGradient::maxColorStops) << "a script's loop of stops stops growing";
}

TEST(Bitmap, BytesThatDoNotDecodeGiveNoBitmap)
{
    const char junk[] = "\x89PNG\r\n\x1a\n not really";
    EXPECT_FALSE(CBitmap::fromMemory(junk, sizeof junk));
    EXPECT_FALSE(CBitmap::fromMemory(nullptr, 0));
    EXPECT_FALSE(CBitmap::fromFile("/nonexistent/none.png"));
}

TEST(Bitmap, BoxBlurLeavesTheSourceAsItWas)
{
    CBitmap source(5, 1);
    source.setPixel(2, 0, CColor(255, 255, 255, 255));
    auto blurred = boxBlur(source, 1);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(source.getPixel(1, 0).alpha, 0) << "the source is never blurred in place";
    EXPECT_EQ(source.getPixel(2, 0).alpha, 255);
    EXPECT_EQ(blurred->getPixel(1, 0).alpha, 85);
    EXPECT_EQ(blurred->getPixel(2, 0).alpha, 85);
    EXPECT_EQ(blurred->getPixel(0, 0).alpha, 0);
}

TEST(Bitmap, BoxBlurSpreadsAnImpulseEvenlyOverItsWindowAndKeepsUniformAreas)
{
    for (int radius : {1, 3, 10})
    {
        SCOPED_TRACE(radius);
        const int n = 2 * 40 + 9, centre = n / 2;
        CBitmap impulse(n, n);
        impulse.setPixel(centre, centre, CColor(255, 255, 255, 255));
        auto blurred = boxBlur(impulse, radius);
        ASSERT_TRUE(blurred);
        const int inside = blurred->getPixel(centre - radius, centre + radius).alpha;
        EXPECT_GT(inside, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                const bool within = std::abs(x - centre) <= radius && std::abs(y - centre) <= radius;
                ASSERT_EQ(blurred->getPixel(x, y).alpha, within ? inside : 0) << x << "," << y;
            }

        // Edges repeat their pixels, so a uniform image stays uniform up to its borders.
        CBitmap flat(23, 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 23; ++x)
                flat.setPixel(x, y, CColor(40, 80, 120, 200));
        auto same = boxBlur(flat, radius * 4); // windows wider than the image too
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 23; ++x)
                ASSERT_EQ(same->getPixel(x, y), flat.getPixel(x, y)) << x << "," << y;
    }
}
