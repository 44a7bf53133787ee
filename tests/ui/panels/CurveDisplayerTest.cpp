#include "ui/panels/CurveDisplayer.h"

#include "platform/gui/RecordingDrawContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Tolvane::ICurveDisplayer;
using Properties = ICurveDisplayer::ICurveDisplayerProperties;

/** Keeps the lines and pixels drawn, with the frame colour of each line. */
class CapturingContext : public Vgui::RecordingDrawContext
{
public:
    struct Line
    {
        Vgui::CPoint from, to;
        Vgui::CColor colour;
    };
    struct Pixel
    {
        Vgui::CPoint at;
        Vgui::CColor colour;
    };
    void drawLine(const Vgui::CPoint& from, const Vgui::CPoint& to) override { lines.push_back({from, to, getFrameColor()}); }
    void drawPoint(const Vgui::CPoint& p, const Vgui::CColor& c) override { pixels.push_back({p, c}); }
    [[nodiscard]] std::size_t linesIn(const Vgui::CColor& c) const
    {
        std::size_t n = 0;
        for (const auto& l : lines)
            n += l.colour == c ? 1 : 0;
        return n;
    }

    std::vector<Line> lines;
    std::vector<Pixel> pixels;
};

/** A displayer of a plain function over a view of the given size at (offsetX, offsetY). */
class FunctionDisplayer : public ICurveDisplayer
{
public:
    FunctionDisplayer(double width, double height, std::function<float(float)> f) : function(std::move(f))
    {
        right = width;
        bottom = height;
        view = {0, 0, width, height};
    }
    int getNumPoints() override { return static_cast<int>(right - left); }
    Vgui::CRect getViewRect() override { return view; }
    float getValue(float position) override
    {
        positions.push_back(position);
        return function(position);
    }
    void beginCurve() override { ++begins; }
    void endCurve() override { ++ends; }

    std::function<float(float)> function;
    Vgui::CRect view;
    std::vector<float> positions;
    int begins = 0, ends = 0;
};

const Vgui::CColor red{255, 0, 0};
const Vgui::CColor blue{0, 0, 255};
const Vgui::CColor green{0, 255, 0};
const Vgui::CColor black{0, 0, 0};
const Vgui::CColor white{250, 250, 250};

TEST(CurveDisplayerTest, ValuesAndPixelsConvertBothWays)
{
    FunctionDisplayer d(101, 21, [](float) { return 0.0f; });
    EXPECT_DOUBLE_EQ(d.valueToX(0.0), 0.0);
    EXPECT_DOUBLE_EQ(d.valueToX(1.0), 100.0);
    EXPECT_DOUBLE_EQ(d.valueToY(-1.0), 20.0) << "the lowest row is bottom - 1";
    EXPECT_DOUBLE_EQ(d.valueToY(1.0), 0.0);
    EXPECT_DOUBLE_EQ(d.valueToY(0.0), 10.0);
    for (const double y : {-1.0, -0.3, 0.0, 0.7, 1.0})
        EXPECT_NEAR(d.yToValue(false, d.valueToY(y)), y, 1e-6) << y;
    EXPECT_FLOAT_EQ(d.xToValue(false, 50.0), 0.5f);
    EXPECT_FLOAT_EQ(d.xToValue(true, 300.0), 1.0f);
    EXPECT_FLOAT_EQ(d.yToValue(true, 500.0), -1.0f);
}

// An inset display rectangle (the output level history's canvas: rows 14..83 of its view) spans
// its own rows, top to bottom - 1, whatever the inset; the mouse maps back the same way.
TEST(CurveDisplayerTest, InsetRectangleSpansItsOwnRows)
{
    struct Case
    {
        double top, bottom;
    };
    for (const Case c : {Case{14, 84}, Case{3, 40}, Case{0, 21}})
    {
        SCOPED_TRACE(c.top);
        FunctionDisplayer d(101, c.bottom, [](float) { return 0.0f; });
        d.top = c.top;
        EXPECT_DOUBLE_EQ(d.valueToY(-1.0), c.bottom - 1) << "the minimum on the lowest row";
        EXPECT_DOUBLE_EQ(d.valueToY(1.0), c.top) << "the maximum on the top row";
        EXPECT_DOUBLE_EQ(d.valueToY(0.0), 0.5 * (c.top + c.bottom - 1)) << "the axis in the middle";
        for (const double y : {-1.0, -0.3, 0.0, 0.7, 1.0})
            EXPECT_NEAR(d.yToValue(false, d.valueToY(y)), y, 1e-6) << y;
        EXPECT_FLOAT_EQ(d.yToValue(true, c.bottom - 1), -1.0f);
        EXPECT_FLOAT_EQ(d.yToValue(true, c.top), 1.0f);
    }
}

TEST(CurveDisplayerTest, DegenerateViewsDivideByNothing)
{
    // One column: no width to span; a zero-height view: no vertical range.
    FunctionDisplayer d(1, 1, [](float x) { return x; });
    EXPECT_TRUE(std::isfinite(d.xToValue(false, 0.5)));
    EXPECT_TRUE(std::isfinite(d.yToValue(false, 0.5)));
    d.verticalScale = 0.0f;
    EXPECT_TRUE(std::isfinite(d.yToValue(false, 0.5)));
    CapturingContext context;
    Properties p;
    p.curveColor = red;
    d.drawCurve(&context, p);
    ASSERT_EQ(d.positions.size(), 1u);
    EXPECT_FLOAT_EQ(d.positions[0], 0.0f) << "a single column reads the start";
}

TEST(CurveDisplayerTest, WithoutColumnsOnlyGridAndAxesAreDrawn)
{
    FunctionDisplayer d(0, 20, [](float) { return 0.5f; });
    Properties p;
    p.curveColor = red;
    p.fillColor = blue;
    p.gridColor = green;
    p.gridSize = {4, 2};
    p.horizontalAxisColor = black;
    p.verticalAxisColor = white;
    CapturingContext context;
    d.drawCurve(&context, p);
    EXPECT_TRUE(d.positions.empty());
    EXPECT_EQ(context.linesIn(red) + context.linesIn(blue), 0u);
    EXPECT_EQ(context.linesIn(green), 3u + 1u);
    EXPECT_EQ(context.linesIn(black), 1u);
    EXPECT_EQ(context.linesIn(white), 1u);
    EXPECT_EQ(d.begins, 1);
    EXPECT_EQ(d.ends, 1);
}

TEST(CurveDisplayerTest, GridDrawsInnerLinesOrTheFrameToo)
{
    struct Case
    {
        Vgui::CPoint size;
        bool frame;
        std::size_t lines;
    };
    for (const Case c : {Case{{4, 0}, false, 3}, Case{{4, 0}, true, 5}, Case{{0, 3}, false, 2}, Case{{1, 0}, false, 0},
                         Case{{1, 1}, true, 4}, Case{{-4, 0}, true, 0}})
    {
        FunctionDisplayer d(40, 20, [](float) { return 0.0f; });
        Properties p;
        p.gridColor = green;
        p.gridSize = c.size;
        p.drawGridFrame = c.frame;
        CapturingContext context;
        d.drawCurve(&context, p);
        EXPECT_EQ(context.linesIn(green), c.lines) << c.size.x << "x" << c.size.y << " frame " << c.frame;
    }
    // The vertical lines sit at whole pixels across the columns.
    FunctionDisplayer d(41, 20, [](float) { return 0.0f; });
    Properties p;
    p.gridColor = green;
    p.gridSize = {4, 0};
    CapturingContext context;
    d.drawCurve(&context, p);
    ASSERT_EQ(context.lines.size(), 3u);
    EXPECT_DOUBLE_EQ(context.lines[0].from.x, 10.0);
    EXPECT_DOUBLE_EQ(context.lines[1].from.x, 20.0);
    EXPECT_DOUBLE_EQ(context.lines[2].from.x, 30.0);
}

TEST(CurveDisplayerTest, CurveJoinsOnePointPerColumnAndFillsFromTheZeroLine)
{
    // A view at (5, 7) in its parent: every point moves by its top-left.
    FunctionDisplayer d(5, 21, [](float x) { return x; });
    d.view = {5, 7, 10, 28};
    Properties p;
    p.curveColor = red;
    p.fillColor = blue;
    CapturingContext context;
    d.drawCurve(&context, p);
    ASSERT_EQ(d.positions.size(), 5u);
    EXPECT_FLOAT_EQ(d.positions[4], 1.0f);
    ASSERT_EQ(context.linesIn(blue), 5u);
    ASSERT_EQ(context.linesIn(red), 4u);
    const auto& lastFill = context.lines[context.lines.size() - 2];
    EXPECT_EQ(lastFill.colour, blue);
    EXPECT_DOUBLE_EQ(lastFill.from.x, 9.0);
    EXPECT_DOUBLE_EQ(lastFill.from.y, 17.0) << "the zero line (row 10) moved by the view's top";
    EXPECT_DOUBLE_EQ(lastFill.to.y, 7.0) << "value 1 is the top row";
    EXPECT_DOUBLE_EQ(context.lines.back().to.x, 9.0);
}

TEST(CurveDisplayerTest, EveryColourTransparentDrawsNothing)
{
    FunctionDisplayer d(30, 20, [](float x) { return x; });
    CapturingContext context;
    d.drawCurve(&context, Properties{});
    EXPECT_TRUE(context.lines.empty());
    EXPECT_TRUE(context.pixels.empty());
}

TEST(CurveDisplayerTest, GradientStepsByColumnLengthOrByViewHeight)
{
    // Zero line at row 10 of a 21-row view; a value of 1 is 10 pixels above it.
    const Vgui::CColor from{0, 0, 0};
    const Vgui::CColor to{200, 100, 250};
    struct Case
    {
        double height;
        bool uniform;
        double step;
        std::size_t rows;
    };
    // 21 rows: zero line at row 10, so a column of 10 pixels; 100 rows: a column of 50.
    for (const Case c : {Case{21, false, 0.1, 10}, Case{100, true, 0.02, 50}})
    {
        FunctionDisplayer d(1, c.height, [](float) { return 1.0f; });
        Properties p;
        p.fillWithGradient = true;
        p.uniformGradient = c.uniform;
        p.fillColor = from;
        p.fillColorGradientEnd = to;
        CapturingContext context;
        d.drawCurve(&context, p);
        ASSERT_EQ(context.pixels.size(), c.rows) << "one pixel per row of the column";
        for (std::size_t k = 0; k < c.rows; ++k)
        {
            // The position accumulates step by step; the channel is truncated, so allow one unit.
            const double g = c.step * static_cast<double>(k);
            EXPECT_NEAR(context.pixels[k].colour.red, 200 * g, 1.01) << "pixel " << k;
            EXPECT_NEAR(context.pixels[k].colour.blue, 250 * g, 1.01) << "pixel " << k;
        }
        EXPECT_DOUBLE_EQ(context.pixels.front().at.y, static_cast<double>(c.rows) - 1) << "the first move comes before the first pixel";
        EXPECT_DOUBLE_EQ(context.pixels.back().at.y, 0.0);
        EXPECT_NEAR(context.pixels.back().colour.red, 200 * c.step * static_cast<double>(c.rows - 1), 1.01) << "the last pixel";
    }
    // A column of zero length draws its single pixel in the start colour.
    FunctionDisplayer flat(1, 21, [](float) { return 0.0f; });
    Properties p;
    p.fillWithGradient = true;
    p.fillColor = red;
    CapturingContext context;
    flat.drawCurve(&context, p);
    ASSERT_EQ(context.pixels.size(), 1u);
    EXPECT_EQ(context.pixels[0].colour, red);
}

TEST(CurveDisplayerTest, RandomSequenceIsTheDisplayersOwnLinearCongruentialSequence)
{
    ICurveDisplayer::RandomGenerator a, b;
    std::uint64_t state = 568731;
    double sum = 0;
    const int draws = 20000;
    for (int i = 0; i < draws; ++i)
    {
        state = state * 1664525u + 1013904223u;
        const float expected = (static_cast<float>((state >> 16) & 0xFFFF) - 32768.0f) / 32768.0f;
        const float v = a.next();
        ASSERT_FLOAT_EQ(v, expected) << "draw " << i;
        ASSERT_GE(v, -1.0f);
        ASSERT_LT(v, 1.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / draws, 0.0, 0.02) << "draws centre on 0";
    // Two displayers dither independently: drawing one never moves another's sequence.
    EXPECT_EQ(b.getState(), ICurveDisplayer::RandomGenerator::seed);

    FunctionDisplayer d(3, 21, [](float) { return 1.0f; });
    Properties p;
    p.fillWithGradient = true;
    p.fillColor = black;
    p.fillColorGradientEnd = white;
    p.gradientRandomization = 0.5;
    CapturingContext context;
    d.drawCurve(&context, p);
    b.reset();
    for (int i = 0; i < 6; ++i) // two draws per column
        (void)b.next();
    EXPECT_EQ(d.random.getState(), b.getState());
}

TEST(CurveDisplayerTest, DeformersBendTheCurve)
{
    const auto identity = [](float x) { return x; };
    ICurveDisplayer::PwmDeformer pwm;
    pwm.setAmount(0.25f, 0.0f);
    pwm.setReference(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(pwm.deform(identity, 0.25f), 0.5f);
    EXPECT_FLOAT_EQ(pwm.deform(identity, 0.625f), 0.75f);
    pwm.setAmount(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(pwm.width, 0.25f) << "a width of exactly 1 is refused";
    pwm.setAmount(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(pwm.width, 0.25f) << "a width of exactly 0 is refused";
    pwm.setAmount(0.25f, 4.0f);
    EXPECT_FLOAT_EQ(pwm.deform(identity, 0.5f), 1.0f) << "the bump is limited to 1";

    ICurveDisplayer::SyncDeformer sync;
    sync.setAmount(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(sync.deform(identity, 0.25f), 0.25f);
    EXPECT_FLOAT_EQ(sync.deform(identity, 0.75f), 0.5f);

    const auto sine = [](float x) { return std::sin(6.2831853f * x); };
    ICurveDisplayer::ClipDeformer clip;
    clip.setAmount(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(clip.deform(sine, 0.25f), 0.0f);
    EXPECT_FLOAT_EQ(clip.deform(sine, 0.75f), -1.0f) << "c = 0 keeps the negative half";
    clip.setAmount(0.0f, -0.5f);
    EXPECT_FLOAT_EQ(clip.deform(sine, 0.75f), -0.5f);
    EXPECT_FLOAT_EQ(clip.deform(sine, 0.25f), 1.0f);
}
} // namespace
