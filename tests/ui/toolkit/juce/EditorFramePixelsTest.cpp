// The editor frame rendered offscreen with a fake plug-in: modal panel over the obscurer, resizing
// at idle, a grid of coloured boxes and a drag between two targets, checked with pixel probes.

#include "kernel/ParametersDescription.h"
#include "kernel/PluginDescription.h"
#include "platform/gui/CControl.h"
#include "platform/gui/CDrawContext.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "tests/support/PixelProbes.h"
#include "tests/support/SingletonReset.h"
#include "tests/ui/toolkit/ShellTestSupport.h"
#include "tests/ui/toolkit/WidgetTestSupport.h"
#include "ui/toolkit/DragAndDrop.h"
#include "ui/toolkit/Panels.h"
#include "ui/toolkit/VstEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

using namespace Vgui;
namespace Probe = V3Test::PixelProbes;

namespace
{
constexpr CColor backdrop{20, 20, 20};
constexpr CColor veil{32, 64, 96};
constexpr CColor red{220, 30, 30};

/** A view filled with one colour. */
struct Fill : CView
{
    Fill(const CRect& r, CColor c) : CView(r), colour(c) {}
    void draw(CDrawContext* c) override
    {
        c->setFillColor(colour);
        c->drawRect(getViewSize(), kDrawFilled); // views draw in their parent's coordinates
        setDirty(false);
    }
    CColor colour;
};

class EditorFramePixels : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juceGui = new juce::ScopedJuceInitialiser_GUI();
        factory = new JuceGraphicsFactory();
    }
    static void TearDownTestSuite()
    {
        delete factory;
        delete juceGui;
    }

    EditorFramePixels()
    {
        V3Test::ShellHost::current = &host;
        V3Test::mergeSkin("Veil.color=#204060ff\nModalBackground.template=Veil\nDragBox.backgroundColor=#F0F0F0\n");
        plugin = std::make_unique<V3Test::FakeShellPlugin>(&description, &parameters);
        editor = std::make_unique<Tolvane::VstEditor>(plugin.get());
        int parent = 0;
        EXPECT_TRUE(editor->open(&parent));
        editor->getFrame()->addView(new Fill(CRect(0, 0, 300, 200), backdrop));
    }
    ~EditorFramePixels() override
    {
        editor.reset();
        plugin.reset();
        V3Test::ShellHost::current = nullptr;
    }
    SharedPointer<CBitmap> render() { return editor->getFrame()->renderToImage(1.0); }

    static inline juce::ScopedJuceInitialiser_GUI* juceGui = nullptr;
    static inline JuceGraphicsFactory* factory = nullptr;
    V3Test::SingletonReset singletons;
    V3Test::ShellHost host;
    Tolvane::JsonPluginDescription description{R"({"editorWidth":300,"editorHeight":200})"};
    Tolvane::JsonParametersDescription parameters{"[]"};
    std::unique_ptr<V3Test::FakeShellPlugin> plugin;
    std::unique_ptr<Tolvane::VstEditor> editor;
};
} // namespace

TEST_F(EditorFramePixels, ModalPanelIsCentredOverTheObscurer)
{
    auto panel = owned(new Tolvane::AbstractPanel(CRect(0, 0, 100, 50)));
    panel->setBackgroundColor(red);
    ASSERT_TRUE(editor->getFrame()->setModalView(panel.get()));
    auto image = render();
    ASSERT_TRUE(image);
    const Probe::Box veilBox = Probe::boundingBoxOf(*image, veil);
    EXPECT_EQ(veilBox.count, 300L * 200 - 100 * 50) << "the veil covers everything but the panel";
    const Probe::Box panelBox = Probe::boundingBoxOf(*image, red);
    EXPECT_EQ(panelBox.left, 100);
    EXPECT_EQ(panelBox.top, 75);
    EXPECT_EQ(panelBox.width(), 100);
    EXPECT_EQ(panelBox.height(), 50);

    editor->getFrame()->setModalView(nullptr);
    image = render();
    EXPECT_TRUE(Probe::boundingBoxOf(*image, veil).empty()) << "the obscurer is gone";
}

TEST_F(EditorFramePixels, ResizeShowsInTheRenderOnlyAfterIdle)
{
    editor->getFrame()->setViewSize(CRect(0, 0, 400, 250));
    auto before = render();
    ASSERT_TRUE(before);
    EXPECT_EQ(static_cast<int>(before->getWidth()), 300);
    EXPECT_EQ(static_cast<int>(before->getHeight()), 200);
    editor->idle();
    auto after = render();
    EXPECT_EQ(static_cast<int>(after->getWidth()), 400);
    EXPECT_EQ(static_cast<int>(after->getHeight()), 250);
    EXPECT_EQ(host.sizes, (std::vector<std::pair<int, int>>{{400, 250}}));
}

TEST_F(EditorFramePixels, GridOfFourBoxesLandsInItsCells)
{
    using Grid = Tolvane::StrategyContainer<Tolvane::GridLayoutStrategy, CViewContainer>;
    auto* grid = new Grid(CRect(0, 0, 200, 100));
    editor->getFrame()->addView(grid);
    grid->getStrategy().setGrid(2, 2);
    const CColor colours[] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {250, 250, 0}};
    for (const CColor& c : colours)
        grid->addView(new Fill(CRect(0, 0, 30, 21), c));
    auto image = render();
    ASSERT_TRUE(image);
    const int lefts[] = {35, 135, 35, 135};
    const int tops[] = {15, 15, 65, 65};
    // A 21-pixel height in a 50-pixel cell: top 14.5 rounds to 15.
    for (int i = 0; i < 4; ++i)
    {
        const Probe::Box b = Probe::boundingBoxOf(*image, colours[i]);
        EXPECT_EQ(b.left, lefts[i]) << "box " << i;
        EXPECT_EQ(b.top, tops[i]) << "box " << i;
        EXPECT_EQ(b.width(), 30) << "box " << i;
        EXPECT_EQ(b.height(), 21) << "box " << i;
    }
}

namespace
{
struct DropTarget : Fill, Tolvane::IDropable
{
    using Fill::Fill;
    bool acceptDrop(IDataPackage*) override { return true; }
    bool onDrop(IDataPackage*, const CPoint&) override
    {
        colour = CColor(0, 200, 0);
        invalid();
        return true;
    }
};

struct DragSource : Fill, Tolvane::IDragable
{
    using Fill::Fill;
    CMouseEventResult onMouseDown(CPoint& w, const CButtonState& b) override { return onDragMouseDown(w, b); }
    CMouseEventResult onMouseMoved(CPoint& w, const CButtonState& b) override { return onDragMouseMoved(w, b); }
    CMouseEventResult onMouseUp(CPoint& w, const CButtonState& b) override { return onDragMouseUp(w, b); }
    std::uint32_t getCount() const override { return 1; }
    Type getDataType(std::uint32_t) const override { return kText; }
    std::string getData(std::uint32_t, Type& t) const override { t = kText; return "box"; }
    void onDragStart(const CPoint&, const CButtonState&) override {}
    void onDragEnd(const CPoint&, const CButtonState&) override
    {
        colour = CColor(90, 90, 90);
        invalid();
    }
    void onDragFinished() override {}
    bool getDragRepresentation(CRect& r, std::string& t) override
    {
        r = CRect(0, 0, 20, 10);
        t = "box";
        return true;
    }
    CView* getView() override { return this; }
    bool isTypeOf(const char* s) const override { return CView::isTypeOf(s); }
};
} // namespace

TEST_F(EditorFramePixels, DragOntoATargetChangesOnlyTheTwoViews)
{
    auto* source = new DragSource(CRect(10, 10, 50, 50), CColor(200, 120, 0));
    auto* a = new DropTarget(CRect(100, 10, 140, 50), CColor(0, 0, 200));
    auto* b = new DropTarget(CRect(200, 120, 240, 160), CColor(0, 0, 200));
    auto* frame = editor->getFrame();
    frame->addView(source);
    frame->addView(a);
    frame->addView(b);
    auto before = render();
    ASSERT_TRUE(before);
    frame->platformOnMouseDown(CPoint(20, 20), kLButton);
    frame->platformOnMouseMoved(CPoint(110, 20), kLButton); // over A
    frame->platformOnMouseMoved(CPoint(210, 130), kLButton); // onto B
    auto during = render();
    EXPECT_FALSE(Probe::changedPixels(*before, *during).empty()) << "the drag box shows";
    frame->platformOnMouseUp(CPoint(210, 130), kLButton);
    auto after = render();
    const auto outside = Probe::boxWhere(*before, [&](int x, int y) {
        const bool inside = source->getViewSize().pointInside(CPoint(x, y)) || b->getViewSize().pointInside(CPoint(x, y));
        return !inside && !Probe::near(before->getPixel(x, y), after->getPixel(x, y), 0);
    });
    EXPECT_EQ(outside.count, 0) << "changed pixels outside the source and B";
    EXPECT_EQ(Probe::boundingBoxOf(*after, CColor(0, 200, 0)).left, 200) << "B took the drop";
    EXPECT_EQ(Probe::boundingBoxOf(*after, CColor(90, 90, 90)).left, 10) << "the source shows the drag ended";
}
