// The curve displays' own mouse handling, driven through a frame on the fake engine: the
// active-area handles and the whole area follow a plain left drag within 0..1 and never cross,
// a deformer bends the curve while a drag lasts and is committed on release, degenerate view
// sizes give finite positions, and the persistence image follows attach and removal.
#include "ui/panels/DeformableVisualizer.h"

#include "platform/gui/RecordingDrawContext.h"
#include "tests/ui/panels/EngineItemRig.h"
#include "ui/panels/SampleDisplayer.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace PanelTest
{
namespace
{
using Control = Tolvane::CustomPanelItemControl<Tolvane::CurveDisplayerWithActiveArea<&Tolvane::CustomClassName>>;
using Deformer = Tolvane::ICurveDisplayer::Deformer;

/** Sample i of 201 is i / 200: column c of a 201-column canvas reads c / 200. */
class RampProvider : public Tolvane::SampleProvider
{
public:
    std::uint64_t getNumSamples() override { return 201; }
    float getSample(std::uint64_t index) override { return index < 201 ? static_cast<float>(index) / 200.0f : 0.0f; }
};

/** A deformable display that logs its hooks and makes the deformer a test asks for. */
class Visualizer : public Tolvane::DeformableVisualizer<Control>
{
public:
    explicit Visualizer(const Vgui::CRect& r) : DeformableVisualizer(r) {}

    void onActiveAreaStartChanged(float f) override { starts.push_back(f); }
    void onActiveAreaEndChanged(float f) override { ends.push_back(f); }
    std::unique_ptr<Deformer> createDeformer(float x, float y) override
    {
        pressedAt = {x, y};
        return makeDeformer ? makeDeformer() : nullptr;
    }
    void commitDeformer(Deformer& d) override
    {
        if (auto* pwm = dynamic_cast<Tolvane::ICurveDisplayer::PwmDeformer*>(&d))
            committed.push_back(*pwm);
    }

    std::function<std::unique_ptr<Deformer>()> makeDeformer;
    std::vector<float> starts, ends;
    std::vector<Tolvane::ICurveDisplayer::PwmDeformer> committed;
    Vgui::CPoint pressedAt{-9, -9};
};

/** Off-screen contexts that record, so the display keeps a picture between draws. */
struct RecordingOffscreens : V3Test::FakeImageFactory
{
    std::unique_ptr<Vgui::CDrawContext> createBitmapContext(Vgui::CBitmap&) override
    {
        return std::make_unique<Vgui::RecordingDrawContext>();
    }
};

class DeformableVisualizerTest : public EngineRig
{
protected:
    /** A display at (100, 50) of width + 1 pixels, so pixel 100 + f * width is fraction f. */
    Visualizer* show(double width = 200, double height = 101)
    {
        auto* v = new Visualizer(Vgui::CRect(100, 50, 100 + width + 1, 50 + height));
        frame->addView(v);
        return v;
    }
    void down(double f, int buttons = Vgui::kLButton, double y = 100) { frame->platformOnMouseDown({100 + 200 * f, y}, buttons); }
    void move(double f, int buttons = Vgui::kLButton, double y = 100) { frame->platformOnMouseMoved({100 + 200 * f, y}, buttons); }
    void up(double f, int buttons = Vgui::kLButton) { frame->platformOnMouseUp({100 + 200 * f, 100}, buttons); }
};

TEST_F(DeformableVisualizerTest, APlainLeftDragMovesTheNearerHandleWithinTheRangeAndNeverPastTheOtherEnd)
{
    auto* v = show();
    struct Step
    {
        double press;
        std::vector<double> moves;
        std::int32_t mode;
        float start, end;
        const char* what;
    } steps[] = {
        {0.25, {0.1}, Visualizer::dragStart, 0.1f, 0.6f, "near the start: the start follows"},
        {0.15, {0.9}, Visualizer::dragStart, 0.6f, 0.6f, "the start stops at the end"},
        {0.6, {1.5}, Visualizer::dragEnd, 0.6f, 1.0f, "at the shared point the end is taken; past the view: 1"},
        {0.95, {0.2}, Visualizer::dragEnd, 0.6f, 0.6f, "the end stops at the start"},
        {0.6, {-0.5}, Visualizer::dragEnd, 0.6f, 0.6f, "left of the view: still not below the start"},
    };
    v->activeAreaStart = 0.2f;
    v->activeAreaEnd = 0.6f;
    for (const auto& s : steps)
    {
        down(s.press);
        EXPECT_EQ(v->getDragMode(), s.mode) << s.what;
        for (const double m : s.moves)
            move(m);
        up(s.moves.back());
        EXPECT_NEAR(v->activeAreaStart, s.start, 1e-5) << s.what;
        EXPECT_NEAR(v->activeAreaEnd, s.end, 1e-5) << s.what;
        EXPECT_EQ(v->getDragMode(), Visualizer::dragNone) << "released: " << s.what;
    }
    ASSERT_FALSE(v->starts.empty());
    EXPECT_NEAR(v->starts.front(), 0.25f, 1e-5) << "the press drags once where it lands";
    EXPECT_NEAR(v->ends.back(), 0.6f, 1e-5) << "every stored end reaches its hook";
}

TEST_F(DeformableVisualizerTest, APressNearTheMiddleMovesTheWholeAreaKeepingItsWidth)
{
    auto* v = show();
    v->activeAreaStart = 0.2f;
    v->activeAreaEnd = 0.4f;
    down(0.3);
    EXPECT_EQ(v->getDragMode(), Visualizer::dragWhole);
    EXPECT_NEAR(v->activeAreaStart, 0.2f, 1e-5) << "a press at the middle moves nothing";
    // One fast step far past the old end: the area moves, it does not stretch.
    move(0.95);
    EXPECT_NEAR(v->activeAreaStart, 0.8f, 1e-5);
    EXPECT_NEAR(v->activeAreaEnd, 1.0f, 1e-5) << "stopped at the right edge, width kept";
    move(-0.5);
    EXPECT_NEAR(v->activeAreaStart, 0.0f, 1e-5);
    EXPECT_NEAR(v->activeAreaEnd, 0.2f, 1e-5) << "stopped at the left edge, width kept";
    up(-0.5);
    EXPECT_EQ(v->ends.size(), v->starts.size()) << "moving the area reports both ends";

    // An area of 1 % or less is resized, never moved.
    v->activeAreaStart = 0.5f;
    v->activeAreaEnd = 0.505f;
    down(0.5025);
    EXPECT_NE(v->getDragMode(), Visualizer::dragWhole);
    up(0.5025);
}

TEST_F(DeformableVisualizerTest, OtherButtonsAndAHiddenAreaTakeNothing)
{
    auto* v = show();
    v->activeAreaStart = 0.2f;
    v->activeAreaEnd = 0.6f;
    Vgui::CPoint at{150, 100};
    for (const int buttons : {int(Vgui::kRButton), int(Vgui::kLButton | Vgui::kRButton), int(Vgui::kMButton)})
    {
        EXPECT_EQ(v->onMouseDown(at, buttons), Vgui::kMouseDownEventHandledButDontNeedMovedOrUpEvents) << buttons;
        EXPECT_EQ(v->getDragMode(), Visualizer::dragNone) << buttons;
    }
    // A double click is still the left button alone.
    EXPECT_EQ(v->onMouseDown(at, Vgui::kLButton | Vgui::kDoubleClick), Vgui::kMouseEventHandled);
    EXPECT_EQ(v->onMouseUp(at, Vgui::kLButton), Vgui::kMouseEventNotHandled) << "the release is the owner's";

    v->activeAreaVisible = false;
    down(0.25);
    move(0.0);
    up(0.0);
    EXPECT_NEAR(v->activeAreaStart, 0.25f, 1e-5) << "a hidden area is not edited";
    EXPECT_TRUE(v->starts.size() == 1u);
}

TEST_F(DeformableVisualizerTest, ADeformerBendsTheCurveWhileTheDragLastsAndIsCommittedOnRelease)
{
    auto* v = show();
    RampProvider ramp;
    v->setDisplayProvider(&ramp);
    v->activeAreaStart = 0.2f;
    v->activeAreaEnd = 0.6f;
    auto* made = static_cast<Tolvane::ICurveDisplayer::PwmDeformer*>(nullptr);
    v->makeDeformer = [&] {
        auto d = std::make_unique<Tolvane::ICurveDisplayer::PwmDeformer>();
        made = d.get();
        return d;
    };
    EXPECT_NEAR(v->getSample(0.5f), 0.5f, 1e-6) << "undeformed: the provider's sample of the column";
    const float plain = v->getSample(0.25f);

    // Row 100 of a canvas 50..151 tall is its middle: value 0.
    down(0.5);
    ASSERT_TRUE(v->isDeforming());
    EXPECT_NEAR(v->pressedAt.x, 0.5, 1e-6);
    EXPECT_NEAR(made->centre, 0.5f, 1e-6) << "the press sets the reference: centre";
    EXPECT_NEAR(made->referenceLevel, 0.0f, 0.02f) << "and the reference level";
    EXPECT_EQ(v->activeAreaStart, 0.2f) << "a press that makes a deformer leaves the area alone";

    RecordingOffscreens offscreens;
    Vgui::RecordingDrawContext context;
    v->draw(&context);
    ASSERT_NE(v->getKeptImage(), nullptr);
    move(0.25, Vgui::kLButton, 75); // a quarter of the way up: value about 0.5
    EXPECT_EQ(v->getKeptImage(), nullptr) << "a move drops the kept picture";
    EXPECT_NEAR(made->width, 0.25f, 1e-6) << "the move sets the amount: width";
    EXPECT_NEAR(made->level, 0.5f, 0.02f) << "and level";
    Tolvane::ICurveDisplayer::PwmDeformer expected = *made;
    const auto curve = [&](float p) { return v->Tolvane::SampleDisplayer<&Tolvane::CustomClassName>::getSample(p); };
    EXPECT_FLOAT_EQ(v->getSample(0.25f), expected.deform(curve, 0.25f)) << "the curve reads through the deformer";
    EXPECT_NE(v->getSample(0.25f), plain);

    up(0.25);
    EXPECT_FALSE(v->isDeforming());
    EXPECT_EQ(v->getDeformer(), nullptr) << "released: the deformer goes";
    ASSERT_EQ(v->committed.size(), 1u);
    EXPECT_EQ(v->committed[0].width, 0.25f) << "committed as the last move left it";
    EXPECT_FLOAT_EQ(v->getSample(0.25f), plain) << "the plain curve again";

    // Without a deformer a plain press drags the handles.
    v->makeDeformer = nullptr;
    down(0.25);
    EXPECT_EQ(v->getDragMode(), Visualizer::dragStart);
    move(0.1);
    up(0.1);
    EXPECT_NEAR(v->activeAreaStart, 0.1f, 1e-5);
    v->setDisplayProvider(nullptr);
}

TEST_F(DeformableVisualizerTest, RemovingTheViewDropsADragWithoutCommittingIt)
{
    auto* v = show();
    v->makeDeformer = [] { return std::make_unique<Tolvane::ICurveDisplayer::ClipDeformer>(); };
    v->remember(); // kept past the frame's reference
    down(0.5);
    ASSERT_TRUE(v->isDeforming());
    frame->removeView(v, true);
    EXPECT_FALSE(v->isDeforming());
    EXPECT_TRUE(v->committed.empty());
    v->forget();
}

TEST_F(DeformableVisualizerTest, DegenerateSizesGiveFinitePositionsInsideTheRange)
{
    // Views too small to hit through the frame: the handlers are called directly.
    const struct
    {
        double width, height;
    } sizes[] = {{0, 0}, {0, 101}, {200, 0}, {1, 1}, {200, 1}, {-1, 40}};
    for (const auto& s : sizes)
    {
        auto* v = show(s.width - 1, s.height); // a view of exactly width x height pixels
        const std::string what = std::to_string(s.width) + " x " + std::to_string(s.height);
        v->makeDeformer = [] { return std::make_unique<Tolvane::ICurveDisplayer::PwmDeformer>(); };
        Vgui::CPoint a{160, 60}, b{240, 40};
        v->onMouseDown(a, Vgui::kLButton);
        v->onMouseMoved(b, Vgui::kLButton);
        const Vgui::CPoint p = v->pressedAt;
        EXPECT_TRUE(std::isfinite(p.x) && p.x >= 0 && p.x <= 1) << what << ": x " << p.x;
        EXPECT_TRUE(std::isfinite(p.y) && p.y >= -1 && p.y <= 1) << what << ": y " << p.y;
        auto* d = dynamic_cast<Tolvane::ICurveDisplayer::PwmDeformer*>(v->getDeformer());
        ASSERT_NE(d, nullptr) << what;
        EXPECT_TRUE(std::isfinite(d->width) && std::isfinite(d->level)) << what;
        EXPECT_TRUE(std::isfinite(v->getSample(0.5f))) << what;
        v->onMouseUp(b, Vgui::kLButton);

        v->makeDeformer = nullptr;
        v->onMouseDown(a, Vgui::kLButton);
        v->onMouseMoved(b, Vgui::kLButton);
        v->onMouseUp(b, Vgui::kLButton);
        EXPECT_TRUE(std::isfinite(v->activeAreaStart) && std::isfinite(v->activeAreaEnd)) << what;
        EXPECT_GE(v->activeAreaStart, 0.0f) << what;
        EXPECT_LE(v->activeAreaEnd, 1.0f) << what;
        frame->removeView(v, true);
    }
}

TEST_F(DeformableVisualizerTest, ThePersistenceImageFollowsTheAmountAttachAndRemoval)
{
    auto* v = new Visualizer(Vgui::CRect(0, 0, 40, 30)); // this test's reference, lent to the frame
    v->setPersistenceAmount(0.5f);
    EXPECT_TRUE(v->hasPersistenceImage());
    frame->addView(v);
    EXPECT_TRUE(v->hasPersistenceImage()) << "made anew on attach";
    frame->removeView(v, false);
    EXPECT_FALSE(v->hasPersistenceImage()) << "released on removal";
    v->setPersistenceAmount(0.0f);
    frame->addView(v);
    EXPECT_FALSE(v->hasPersistenceImage()) << "amount 0: no trail image";
    frame->removeView(v, false);
    v->forget();
}
} // namespace
} // namespace PanelTest
