#include "ui/toolkit/VstEditor.h"

#include "kernel/LocalEvents.h"
#include "kernel/ParametersDescription.h"
#include "kernel/PluginDescription.h"
#include "platform/gui/ModalGuard.h"
#include "tests/support/SingletonReset.h"
#include "tests/ui/toolkit/ShellTestSupport.h"
#include "ui/toolkit/GuiProperties.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Vgui;
using Tolvane::VstEditor;

namespace
{
using V3Test::ShellHost;
using FakePlugin = V3Test::FakeShellPlugin;

struct ShellFixture : ::testing::Test
{
    explicit ShellFixture(const std::string& description = R"({"editorWidth":900,"editorHeight":600})")
        : description(description),
          parameters(R"([{"n":"A"},{"n":"B"},{"n":"C"},{"n":"D"}])")
    {
        ShellHost::current = &host;
        plugin = std::make_unique<FakePlugin>(&this->description, &parameters);
        editor = std::make_unique<VstEditor>(plugin.get());
    }
    ~ShellFixture() override
    {
        editor.reset();
        plugin.reset();
        ShellHost::current = nullptr;
    }
    [[nodiscard]] std::pair<int, int> rect() const
    {
        ERect* r = nullptr;
        editor->getRect(&r);
        return {r->right, r->bottom};
    }
    [[nodiscard]] std::pair<int, int> frameSize() const
    {
        return {static_cast<int>(editor->getFrame()->getWidth()), static_cast<int>(editor->getFrame()->getHeight())};
    }

    V3Test::SingletonReset singletons;
    ShellHost host;
    Tolvane::JsonPluginDescription description;
    Tolvane::JsonParametersDescription parameters;
    std::unique_ptr<FakePlugin> plugin;
    std::unique_ptr<VstEditor> editor;
    int parent = 0; ///< stands for the host's window
};

using Pair = std::pair<int, int>;
} // namespace

TEST(VstEditorScale, DescriptionSizeIsScaledAndTheMinimumIsNot)
{
    V3Test::SingletonReset singletons;
    Tolvane::GuiProperties::setScale("", 1.5f);
    ShellHost host;
    ShellHost::current = &host;
    Tolvane::JsonPluginDescription d(R"({"editorWidth":900,"editorHeight":600})");
    FakePlugin plugin(&d, nullptr);
    VstEditor editor(&plugin);
    ERect* r = nullptr;
    ASSERT_TRUE(editor.getRect(&r));
    EXPECT_EQ(r->right, 1350);
    EXPECT_EQ(r->bottom, 900);
    EXPECT_EQ(editor.getMinimumWidth(), 900);
    EXPECT_EQ(editor.getMinimumHeight(), 600);
    Tolvane::GuiProperties::setScale("", 1.0f);
    ShellHost::current = nullptr;
}

TEST_F(ShellFixture, ResizeRequestIsClampedAndAppliedOnlyAtIdle)
{
    ASSERT_TRUE(editor->open(&parent));
    EXPECT_FALSE(editor->isInactive());
    editor->getFrame()->setViewSize(CRect(0, 0, 200, 100));
    EXPECT_EQ(rect(), Pair(900, 600)) << "clamped to the minimum";
    EXPECT_EQ(editor->getFrame()->getObscurer()->getViewSize(), CRect(0, 0, 900, 600));

    editor->getFrame()->setViewSize(CRect(0, 0, 1000, 700));
    editor->getFrame()->setViewSize(CRect(0, 0, 1200, 800));
    EXPECT_EQ(frameSize(), Pair(900, 600)) << "nothing changes before idle";
    EXPECT_TRUE(host.sizes.empty());
    editor->idle();
    EXPECT_EQ(frameSize(), Pair(1200, 800));
    EXPECT_EQ(host.sizes, (std::vector<Pair>{{1200, 800}})) << "only the last request reaches the host";
    editor->idle();
    EXPECT_EQ(host.sizes.size(), 1u) << "nothing pending";
}

TEST_F(ShellFixture, HostThatCanSizeWindowIsAskedTwice)
{
    host.canSizeWindow = true;
    ASSERT_TRUE(editor->open(&parent));
    editor->getFrame()->setViewSize(CRect(0, 0, 1000, 700));
    editor->idle();
    EXPECT_EQ(host.sizes, (std::vector<Pair>{{1000, 700}, {1000, 700}}));
}

// A window the host gave another size (larger than asked, or smaller): the frame takes it as it
// is, asks the host nothing (an answer would fight the host's choice), keeps a modal box centred
// and lets the editor lay out anew.
TEST_F(ShellFixture, AWindowSizeTheHostChoseIsTakenWithoutAskingTheHost)
{
    struct Editor : VstEditor
    {
        using VstEditor::VstEditor;
        void frameSizeChanged() override { ++layouts; }
        int layouts = 0;
    };
    host.canSizeWindow = true;
    Editor own(plugin.get());
    ASSERT_TRUE(own.open(&parent));
    auto* frame = own.getFrame();
    const auto size = [&] { return Pair(static_cast<int>(frame->getWidth()), static_cast<int>(frame->getHeight())); };
    SharedPointer<CView> box = owned(new CView(CRect(0, 0, 100, 50)));
    ASSERT_TRUE(frame->setModalView(box.get()));
    frame->takeWindowSize(1300, 840);
    EXPECT_EQ(size(), Pair(1300, 840));
    EXPECT_EQ(frame->getObscurer()->getViewSize(), CRect(0, 0, 1300, 840));
    EXPECT_EQ(box->getViewSize(), CRect(600, 395, 700, 445)) << "centred in the new size";
    EXPECT_EQ(own.layouts, 1);
    frame->takeWindowSize(700, 400);
    EXPECT_EQ(size(), Pair(700, 400)) << "below the minimum too: the window is what the host shows";
    frame->takeWindowSize(700, 400);
    EXPECT_EQ(own.layouts, 2) << "the same size again lays out nothing";
    own.idle();
    EXPECT_TRUE(host.sizes.empty()) << "the host was asked for a size it chose itself";
    frame->setModalView(nullptr);
    own.close();
}

TEST_F(ShellFixture, IdleWaitsWhileAModalDialogRuns)
{
    ASSERT_TRUE(editor->open(&parent));
    editor->getFrame()->setViewSize(CRect(0, 0, 1000, 700));
    {
        Vgui::ModalSession dialog;
        editor->idle();
        EXPECT_EQ(frameSize(), Pair(900, 600)) << "no resize from inside a modal loop";
    }
    editor->idle();
    EXPECT_EQ(frameSize(), Pair(1000, 700));
}

TEST_F(ShellFixture, ReopeningStartsAtDescriptionSizeThenTheSavedSizeAtIdle)
{
    ASSERT_TRUE(editor->open(&parent));
    editor->restoreState(); // first opening: no saved size
    editor->idle();
    EXPECT_EQ(frameSize(), Pair(900, 600));
    editor->getFrame()->setViewSize(CRect(0, 0, 1100, 650));
    editor->idle();
    editor->saveState();
    editor->close();
    EXPECT_TRUE(editor->isInactive());
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(rect(), Pair(900, 600)) << "closing goes back to the description's size";

    ASSERT_TRUE(editor->open(&parent));
    EXPECT_EQ(frameSize(), Pair(900, 600));
    editor->restoreState();
    EXPECT_EQ(frameSize(), Pair(900, 600));
    editor->idle();
    EXPECT_EQ(frameSize(), Pair(1100, 650));

    // A size the host gave the window is the one the next opening takes.
    editor->getFrame()->takeWindowSize(1300, 840);
    editor->saveState();
    editor->close();
    ASSERT_TRUE(editor->open(&parent));
    editor->restoreState();
    editor->idle();
    EXPECT_EQ(frameSize(), Pair(1300, 840));
    ASSERT_FALSE(host.sizes.empty());
    EXPECT_EQ(host.sizes.back(), Pair(1300, 840)) << "the host is asked for the window's size";
}

TEST_F(ShellFixture, StateKeepsSubscriberKeysAndRefusesBadValues)
{
    auto id = plugin->getEventsHub()->saveEditorState.subscribe([](picojson::value& v) {
        v.get<picojson::object>()["mine"] = picojson::value(true);
    });
    picojson::value s;
    editor->storeState(s);
    ASSERT_TRUE(s.is<picojson::object>());
    EXPECT_TRUE(s.get("mine").is<bool>());
    EXPECT_EQ(s.get("editorWidth").get<std::int64_t>(), 900);

    ASSERT_TRUE(editor->open(&parent));
    const char* bad[] = {R"([1,2])", R"({"editorWidth":"1000","editorHeight":700})", R"({"editorWidth":1000.5})",
                         R"({"editorHeight":700})", R"(17)"};
    for (const char* text : bad)
    {
        picojson::value v;
        ASSERT_TRUE(picojson::parse(v, text).empty()) << text;
        editor->loadState(v);
        EXPECT_FALSE(editor->isResizePending()) << text;
    }
    picojson::value v;
    picojson::parse(v, R"({"editorWidth":1000})");
    editor->loadState(v);
    editor->idle();
    EXPECT_EQ(frameSize(), Pair(1000, 600)) << "a missing height reads 0, then the minimum";
}

TEST_F(ShellFixture, ModalStackPopsBackToThePreviousViewThenRemovesTheObscurer)
{
    ASSERT_TRUE(editor->open(&parent));
    auto* frame = editor->getFrame();
    auto* under = new CView(CRect(0, 0, 900, 600));
    frame->addView(under);
    SharedPointer<CView> a = owned(new CView(CRect(0, 0, 100, 50)));
    SharedPointer<CView> b = owned(new CView(CRect(0, 0, 200, 100)));

    ASSERT_TRUE(frame->setModalView(a.get()));
    EXPECT_EQ(a->getViewSize(), CRect(400, 275, 500, 325)) << "centred in the frame";
    EXPECT_TRUE(frame->getObscurer()->isAttached());
    ASSERT_TRUE(frame->setModalView(b.get()));
    EXPECT_EQ(frame->getModalView(), b.get());
    EXPECT_TRUE(a->isAttached()) << "A stays under B";
    EXPECT_FALSE(frame->setModalView(b.get())) << "a view that already has a parent is refused";

    EXPECT_FALSE(frame->setModalView(nullptr)) << "A comes back but is still attached";
    EXPECT_EQ(frame->getModalView(), a.get());
    EXPECT_FALSE(b->isAttached());
    EXPECT_TRUE(frame->getObscurer()->isAttached());

    EXPECT_TRUE(frame->setModalView(nullptr));
    EXPECT_EQ(frame->getModalView(), nullptr);
    EXPECT_FALSE(frame->getObscurer()->isAttached());
    EXPECT_FALSE(a->isAttached());
    EXPECT_EQ(frame->getNbViews(), 1u);
    EXPECT_TRUE(frame->setModalView(nullptr)) << "nothing to clear";
}

TEST_F(ShellFixture, ClosingWithModalViewsTakesThemAway)
{
    ASSERT_TRUE(editor->open(&parent));
    SharedPointer<CView> a = owned(new CView(CRect(0, 0, 10, 10)));
    SharedPointer<CView> b = owned(new CView(CRect(0, 0, 10, 10)));
    editor->getFrame()->setModalView(a.get());
    editor->getFrame()->setModalView(b.get());
    editor->close();
    EXPECT_FALSE(a->isAttached());
    EXPECT_FALSE(b->isAttached());
    EXPECT_EQ(a->getNbReference(), 1);
}

TEST_F(ShellFixture, ControlClickArrivesAsRightClick)
{
    ASSERT_TRUE(editor->open(&parent));
    struct Probe : CView
    {
        using CView::CView;
        CMouseEventResult onMouseDown(CPoint&, const CButtonState& b) override
        {
            seen = b.getButtonState();
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        std::int32_t seen = 0;
    };
    auto* p = new Probe(CRect(0, 0, 100, 100));
    editor->getFrame()->addView(p);
    struct Case { std::int32_t in, out; };
    for (const Case c : {Case{kLButton | kControl, kRButton}, Case{kLButton | kControl | kShift, kRButton | kShift},
                         Case{kLButton, kLButton}, Case{kControl | kRButton, kControl | kRButton}})
    {
        editor->getFrame()->platformOnMouseDown(CPoint(10, 10), c.in);
        EXPECT_EQ(p->seen, c.out) << "buttons " << c.in;
    }
}

TEST_F(ShellFixture, BusyShowsTheWaitCursorOnlyWhileOpen)
{
    plugin->getEventsHub()->stateBusy.fire(true); // closed: nothing, no crash
    ASSERT_TRUE(editor->open(&parent));
    auto& services = editor->getFrame()->getServices();
    plugin->getEventsHub()->stateBusy.fire(true);
    EXPECT_EQ(services.getCursor(), kCursorWait);
    plugin->getEventsHub()->stateBusy.fire(false);
    EXPECT_EQ(services.getCursor(), kCursorDefault);
}

TEST_F(ShellFixture, ControlChangesAutomateOnlyThePluginsParameters)
{
    for (int tag : {-1, 0, 3, 4, 1000})
    {
        CControl c(CRect(0, 0, 10, 10), editor.get(), tag);
        c.setValue(0.5f);
        editor->valueChanged(&c);
    }
    EXPECT_EQ(host.automated, (std::vector<int>{0, 3}));
}

TEST_F(ShellFixture, SuspendAndResumeMarkTheEditor)
{
    ASSERT_TRUE(editor->open(&parent));
    editor->pluginSuspended();
    EXPECT_TRUE(editor->isInactive());
    editor->pluginResumed();
    EXPECT_FALSE(editor->isInactive());
}

TEST_F(ShellFixture, FailedFrameCreationFailsTheOpen)
{
    struct NoFrame : VstEditor
    {
        using VstEditor::VstEditor;
        VstEditorFrame* createFrame(const CRect&, Tolvane::VstPlugin*) override { return nullptr; }
    };
    NoFrame e(plugin.get());
    EXPECT_FALSE(e.open(&parent));
    EXPECT_FALSE(e.isOpen());
    EXPECT_TRUE(e.isInactive());
}
