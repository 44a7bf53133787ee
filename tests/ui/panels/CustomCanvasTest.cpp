// The canvas item on a script heap: drawing only inside "draw", transforms popped after each
// rendering, gradients, paths kept across renderings, persistence images, skin fonts and
// bitmaps handed to scripts. Drawing goes to recording contexts; pixels are in the render tests.
#include "ui/panels/CustomCanvas.h"

#include "kernel/Executionner.h"
#include "platform/gui/RecordingDrawContext.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/ui/panels/PanelTestRig.h"
#include "ui/toolkit/OffscreenImages.h"

#include <cmath>

using Tolvane::CustomCanvas;

namespace
{
/** Off-screen contexts that record (the memory backend draws no raster). */
struct RecordingOffscreens : Vgui::MemoryPlatformFactory
{
    RecordingOffscreens() : previous(Vgui::setPlatformFactory(this)) {}
    ~RecordingOffscreens() override { Vgui::setPlatformFactory(previous); }
    std::unique_ptr<Vgui::CDrawContext> createBitmapContext(Vgui::CBitmap&) override
    {
        return std::make_unique<Vgui::RecordingDrawContext>();
    }
    Vgui::IPlatformFactory* previous;
};

/** Records the transform in force at each line drawn. */
struct TransformProbe : Vgui::RecordingDrawContext
{
    void drawLine(const Vgui::CPoint& from, const Vgui::CPoint& to) override
    {
        seen.push_back(getCurrentTransform());
        RecordingDrawContext::drawLine(from, to);
    }
    std::vector<Vgui::CGraphicsTransform> seen;
};

class CanvasTest : public PanelTest::Rig
{
protected:
    CanvasTest()
    {
        skin("cv.size=100x60\n");
        run("var c = new Canvas('cv', -1); window.addView(c); var runs = 0;");
        canvas = native<CustomCanvas>("c");
    }
    /** One rendering: the canvas's content drawn into context (its "draw" handler runs). */
    void render(Vgui::CDrawContext& context) { canvas->drawContent(&context); }
    std::vector<std::string> callsOf(const std::string& drawBody)
    {
        run("c.draw = function() { " + drawBody + " };");
        Vgui::RecordingDrawContext rec;
        render(rec);
        return rec.getCallsWithoutState();
    }

    CustomCanvas* canvas = nullptr;
};

bool hasCallStarting(const std::vector<std::string>& calls, const std::string& prefix)
{
    for (const auto& c : calls)
        if (c.rfind(prefix, 0) == 0)
            return true;
    return false;
}
} // namespace

TEST_F(CanvasTest, IsATextBoxWithTheCanvasMembers)
{
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(run("c instanceof Canvas && c instanceof TextBox"), "true");
    EXPECT_EQ(run("typeof c.createGradient + typeof c.blur + typeof c.getFont"), "functionfunctionfunction");
    EXPECT_EQ(run("try { Canvas('x', 1); } catch (e) { e.message }"), "Constructor must be called with new T().");
    EXPECT_EQ(run("try { c.drawRect('a', 0, 1, 1); } catch (e) { e.message }"), "Argument 0: expected float, got string");
    EXPECT_EQ(run("try { c.fillPathLinearGradient(c, 0, 0, 1, 1); } catch (e) { e.message }"),
              "Argument 0: wrong type of native object");
}

TEST_F(CanvasTest, DrawingMembersOutsideDrawDoNothingAndCreateGradientIsNull)
{
    // No context exists outside "draw": none of these may reach one.
    EXPECT_EQ(run("c.setFillColor(255, 0, 0, 255); c.drawRect(0, 0, 10, 10); c.drawLine(0, 0, 5, 5); c.blur(3);"
                  " c.translate(1, 1); c.startPath(); String(c.createGradient(0, 0, 0, 0, 255, 1, 255, 255, 255, 255))"),
              "null");
    EXPECT_EQ(canvas->getCurrentPath(), nullptr);
    EXPECT_EQ(canvas->getNumPushedTransforms(), 0u);
    EXPECT_EQ(canvas->getNumGradients(), 0u);

    const auto calls = callsOf("c.setFillColor(255, 0, 0, 255); c.drawRect(10, 10, 20, 20);");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "drawRect 10 10 30 30 filledAndStroked");
}

TEST_F(CanvasTest, ColoursAndRectanglesReachTheContext)
{
    run("c.draw = function() { c.setFillColor(300, -5, 7, 128); c.setFrameColor(1, 2, 3, 4); c.setLineWidth(3);"
        " c.drawEllipse(5, 6, 10, 20); };");
    Vgui::RecordingDrawContext rec;
    render(rec);
    EXPECT_EQ(rec.getFillColor(), (Vgui::CColor{255, 0, 7, 128})); // components clamped to 0..255
    EXPECT_EQ(rec.getFrameColor(), (Vgui::CColor{1, 2, 3, 4}));
    EXPECT_EQ(rec.getLineWidth(), 3);
    EXPECT_EQ(rec.getCallsWithoutState(), std::vector<std::string>{"drawEllipse 5 6 15 26 filledAndStroked"});
}

TEST_F(CanvasTest, TransformsArePushedAsGivenAndAllPoppedWhenDrawReturns)
{
    const struct
    {
        const char* calls;
        Vgui::CGraphicsTransform expected;
    } cases[] = {
        {"c.rotate(90, 10, 10);", {0, 1, -1, 0, 20, 0}},
        {"c.translate(3, 4);", {1, 0, 0, 1, 3, 4}},
        {"c.setScale(2, 3);", {2, 0, 0, 3, 0, 0}},
        {"c.translate(1, 2); c.translate(10, 20); c.popTransform();", {1, 0, 0, 1, 1, 2}},
        {"c.popTransform(); c.translate(5, 6); c.popTransform(); c.popTransform();", {1, 0, 0, 1, 0, 0}},
        // Nesting stops at 1024 (each level holds a copy of the context's state: a loop of
        // pushes took gigabytes); the pushes past it pop first, so pops still pair.
        {"for (var i = 0; i < 5000; i++) c.translate(1, 0);", {1, 0, 0, 1, 1024, 0}},
        {"for (var i = 0; i < 2000; i++) c.translate(1, 0); for (var i = 0; i < 1990; i++) c.popTransform();", {1, 0, 0, 1, 10, 0}},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.calls);
        run(std::string("c.draw = function() { ") + tc.calls + " c.drawLine(0, 0, 1, 1); };");
        TransformProbe probe;
        render(probe);
        ASSERT_EQ(probe.seen.size(), 1u);
        const auto& t = probe.seen[0];
        EXPECT_NEAR(t.m11, tc.expected.m11, 1e-6);
        EXPECT_NEAR(t.m12, tc.expected.m12, 1e-6);
        EXPECT_NEAR(t.m21, tc.expected.m21, 1e-6);
        EXPECT_NEAR(t.m22, tc.expected.m22, 1e-6);
        EXPECT_NEAR(t.dx, tc.expected.dx, 1e-5);
        EXPECT_NEAR(t.dy, tc.expected.dy, 1e-5);
        // Whatever is still pushed is gone once "draw" returns.
        EXPECT_TRUE(probe.getCurrentTransform().isIdentity());
        EXPECT_EQ(canvas->getNumPushedTransforms(), 0u);
    }
}

TEST_F(CanvasTest, AFailingDrawHandlerStillEndsCleanly)
{
    run("c.draw = function() { c.translate(4, 4); c.drawLine(0, 0, 1, 1); throw new Error('boom'); };");
    TransformProbe probe;
    render(probe);
    EXPECT_EQ(probe.seen.size(), 1u);
    EXPECT_TRUE(probe.getCurrentTransform().isIdentity());
    EXPECT_EQ(canvas->getCurrentContext(), nullptr);
}

TEST_F(CanvasTest, PathsNeedACurrentPathAndOutliveTheRendering)
{
    // Without a current path the path members do nothing.
    EXPECT_EQ(callsOf("c.addRect(0, 0, 5, 5); c.fillPath(); c.drawPath();"), std::vector<std::string>{});

    // Made in one rendering, extended outside "draw", filled in the next.
    callsOf("c.startPath(); c.beginSubpath(1, 1); c.addLine(5, 1);");
    ASSERT_NE(canvas->getCurrentPath(), nullptr);
    run("c.addRect(0, 0, 4, 4); c.closeSubpath();");
    EXPECT_EQ(canvas->getCurrentPath()->getElements().size(), 4u);
    const auto calls = callsOf("c.setFillEvenOdd(true); c.fillPath(); c.drawPath();");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0].find("evenOdd"), std::string::npos) << calls[0];
    EXPECT_EQ(calls[1].find("evenOdd"), std::string::npos) << calls[1];

    run("c.endPath();");
    EXPECT_EQ(canvas->getCurrentPath(), nullptr);
}

TEST_F(CanvasTest, GradientsOutliveTheirRenderingUntilForgottenOrTheCanvasDies)
{
    callsOf("g = c.createGradient(0, 255, 0, 0, 255, 1, 0, 0, 255, 255); g.addColorStop(0.5, 0, 255, 0, 255);");
    EXPECT_EQ(canvas->getNumGradients(), 1u);
    EXPECT_EQ(run("g === null"), "false");

    // A later rendering fills with it; without a path or gradient nothing is filled.
    const auto calls = callsOf("c.fillPathLinearGradient(g, 0, 0, 10, 0); c.startPath(); c.addRect(0, 0, 10, 10);"
                               " c.fillPathLinearGradient(null, 0, 0, 1, 1); c.fillPathLinearGradient(g, 0, 0, 10, 0);"
                               " c.fillPathRadialGradient(g, 5, 5, 3);");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(hasCallStarting(calls, "fillLinearGradient"));
    EXPECT_TRUE(hasCallStarting(calls, "fillRadialGradient"));

    run("g.forget();");
    EXPECT_EQ(canvas->getNumGradients(), 0u);
    EXPECT_EQ(run("try { g.addColorStop(0, 0, 0, 0, 0); } catch (e) { e.message }"), "Invalid native object for 'this'");

    // Gradients still held by a destroyed canvas are deleted with it and their objects detached.
    callsOf("h = c.createGradient(0, 0, 0, 0, 255, 1, 0, 0, 0, 0);");
    run("c.destroy();");
    EXPECT_EQ(run("try { h.addColorStop(0, 0, 0, 0, 0); } catch (e) { e.message }"), "Invalid native object for 'this'");
}

TEST_F(CanvasTest, PathsGradientsAndStopsStopGrowingAtTheirBounds)
{
    // Loops of additions in a draw handler held gigabytes outside the script heap.
    callsOf("c.startPath(); for (var i = 0; i < 300000; i++) c.addLine(i, 1);"
            " g = c.createGradient(0, 0, 0, 0, 255, 1, 0, 0, 0, 0); for (var i = 0; i < 1000; i++) g.addColorStop(0.5, 0, 0, 0, 0);");
    ASSERT_NE(canvas->getCurrentPath(), nullptr);
    EXPECT_EQ(canvas->getCurrentPath()->getElements().size(), Vgui::CGraphicsPath::maxElements);
    EXPECT_EQ(canvas->getCurrentPath()->getElements().back().p1.x, Vgui::CGraphicsPath::maxElements - 1.0);
    // A fill still reads the stops kept.
    const auto calls = callsOf("c.fillPathLinearGradient(g, 0, 0, 10, 0);");
    EXPECT_TRUE(hasCallStarting(calls, "fillLinearGradient"));

    callsOf("made = 1; while (c.createGradient(0, 0, 0, 0, 255, 1, 0, 0, 0, 0) !== null) made++;");
    EXPECT_EQ(run("made"), std::to_string(Tolvane::CustomCanvas::maxGradients));
    EXPECT_EQ(canvas->getNumGradients(), Tolvane::CustomCanvas::maxGradients);
    run("g.forget();");
    EXPECT_EQ(callsOf("k = c.createGradient(0, 0, 0, 0, 255, 1, 0, 0, 0, 0);").size(), 0u);
    EXPECT_EQ(run("k === null"), "false") << "a forgotten gradient makes room";
}

TEST_F(CanvasTest, DrawRunsAgainOnlyAfterRefreshOrANewValue)
{
    RecordingOffscreens offscreens;
    run("c.draw = function() { runs++; };");
    Vgui::RecordingDrawContext screen;
    canvas->draw(&screen);
    canvas->draw(&screen);
    EXPECT_EQ(run("runs"), "1");
    // Drawing from a click handler is outside "draw": nothing; refresh then renders anew.
    run("c.whenClick = function() { c.drawRect(0, 0, 5, 5); c.refresh(); }; c.click();");
    canvas->draw(&screen);
    EXPECT_EQ(run("runs"), "2");
    run("c.value = 0.5;");
    canvas->draw(&screen);
    EXPECT_EQ(run("runs"), "3");
    EXPECT_FLOAT_EQ(canvas->getValue(), 0.5f);
}

TEST_F(CanvasTest, PersistenceImagesFollowTheAmount)
{
    EXPECT_EQ(canvas->getPersistenceImage(), nullptr);
    run("c.setPersistenceAmount(0.5);");
    ASSERT_NE(canvas->getPersistenceImage(), nullptr);
    EXPECT_EQ(canvas->getPersistenceImage()->getWidth(), 100);
    EXPECT_EQ(canvas->getPersistenceImage()->getHeight(), 60);
    run("c.setPersistenceAmount(0);");
    EXPECT_EQ(canvas->getPersistenceImage(), nullptr);
    run("c.setPersistenceAmount(0.5); c.setPersistenceAmount(NaN);"); // not a fade: none
    EXPECT_EQ(canvas->getPersistenceImage(), nullptr);
    EXPECT_EQ(canvas->getPersistenceAmount(), 0.f);

    // The skin's amount is read at init; removing the canvas releases the image.
    skin("faded.size=40x30\nfaded.persistenceAmount=0.25\n");
    run("var f = new Canvas('faded', -1); window.addView(f);");
    auto* faded = native<CustomCanvas>("f");
    EXPECT_FLOAT_EQ(faded->getPersistenceAmount(), 0.25f);
    ASSERT_NE(faded->getPersistenceImage(), nullptr);
    EXPECT_EQ(faded->getPersistenceImage()->getWidth(), 40);
    run("window.removeView(f);");
}

// A script's canvases together may hold no more off-screen images than the process's total
// (each could be 8192 x 8192, 256 MiB, and a script makes as many as it likes): those past it
// are left blank, their "draw" never run, and the first is named in one "Script Error" box.
TEST_F(CanvasTest, CanvasesPastTheTotalOfOffscreenImagesAreLeftBlankAndNamedInOneBox)
{
    using Tolvane::OffscreenImages;
    RecordingOffscreens offscreens;
    V3Test::RecordingAlerts alerts;
    const std::uint64_t before = OffscreenImages::heldBytes();
    OffscreenImages::setBudget(before + 2 * OffscreenImages::bytesOf(100, 60) + OffscreenImages::bytesOf(100, 59));
    run("var many = []; for (var i = 0; i < 4; i++) { var m = new Canvas('cv', -1); m.runs = 0;"
        " m.draw = function() { this.runs++; }; window.addView(m); many.push(m); }"
        " function runs() { return many.map(function(m) { return m.runs; }).join(); }");
    const auto drawAll = [&] {
        for (int i = 0; i < 4; ++i)
        {
            run("var drawn = many[" + std::to_string(i) + "];");
            Vgui::RecordingDrawContext screen;
            native<CustomCanvas>("drawn")->draw(&screen);
        }
    };
    drawAll();
    drawAll();
    OffscreenImages::setBudget(OffscreenImages::kDefaultBudget);
    EXPECT_EQ(run("runs()"), "1,1,0,0");
    const auto boxes = alerts.alerts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Script Error");
    EXPECT_EQ(boxes[0].message, "Canvas \"cv\": its off-screen image of 100 x 60 is not made (the editor's off-screen"
                                " images would hold more than 0 MiB); it is left blank");

    drawAll();
    EXPECT_EQ(run("runs()"), "1,1,1,1") << "drawn once the total has room";
    run("for (var i = 0; i < 4; i++) window.removeView(many[i]);");
}

TEST_F(CanvasTest, SkinFontsAndBitmapsReachScriptsOrNull)
{
    skin("cv.font=DejaVu Sans-13\n");
    EXPECT_EQ(run("String(c.getFont('missing')) + String(c.getBitmap('missing'))"), "nullnull");
    EXPECT_EQ(run("var f = c.getFont('font'); typeof f"), "object");
    EXPECT_EQ(run("Object.getOwnPropertyNames(Object.getPrototypeOf(f)).length"), "0");
    EXPECT_EQ(run("try { c.drawText(c, 'x', 0, 0, 1, 1, 0, true); } catch (e) { e.message }"),
              "Argument 0: wrong type of native object");

    // The heap keeps the font alive after the skin store (and its font cache) is gone.
    Tolvane::IExecutionner::releaseAll();
    duk_get_global_string(ctx, "f");
    duk_get_prop_string(ctx, -1, Znt::ScriptBinding::kObjPtrKey);
    auto* font = static_cast<Vgui::CFontDesc*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    ASSERT_NE(font, nullptr);
    EXPECT_GE(font->getNbReference(), 1);
    EXPECT_EQ(font->getName(), "DejaVu Sans");

    const auto calls = callsOf("c.drawText(null, 'none', 0, 0, 50, 20, 0, true); c.drawText(f, 'Hi', 0, 0, 50, 20, 2, true);");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("Hi"), std::string::npos) << calls[0];
    EXPECT_EQ(callsOf("c.drawBitmap(null, 0, 0, 1, 1, 0, 0, 1); c.startTextPath(null, 'x');"), std::vector<std::string>{});
    EXPECT_EQ(canvas->getCurrentPath(), nullptr);
}

TEST_F(CanvasTest, NativeHandlersWithoutACanvasReachNoContext)
{
    struct Handler : CustomCanvas::NativeHandler
    {
        void update() override { ++updates; }
        void draw(CustomCanvas* c, Vgui::CDrawContext* context) override
        {
            ++draws;
            lastCanvas = c;
            lastContext = context;
        }
        int updates = 0, draws = 0;
        CustomCanvas* lastCanvas = nullptr;
        Vgui::CDrawContext* lastContext = nullptr;
    };
    auto* handler = new Handler();
    Znt::ScriptBinding::pushNativeObject<CustomCanvas::NativeHandler>(ctx, handler);
    duk_put_global_string(ctx, "h");
    run("h.update(); h.draw(null); h.draw(c);");
    EXPECT_EQ(handler->updates, 1);
    EXPECT_EQ(handler->draws, 1);
    EXPECT_EQ(handler->lastCanvas, canvas);
    EXPECT_EQ(handler->lastContext, nullptr); // outside "draw"
    run("h.forget();");
    EXPECT_EQ(run("try { h.update(); } catch (e) { e.message }"), "Invalid native object for 'this'");
}
