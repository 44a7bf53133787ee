// The fader item on a script heap with the fake host: every value change reaches the owner's
// listener and "whenChanged"; a Command-click sets the parameter's default; its geometry and
// step count come from its skin class.
#include "ui/panels/CustomFader.h"

#include "tests/ui/panels/PanelTestRig.h"

#include <cmath>
#include <string>

using Tolvane::CustomFader;

namespace
{
/** A root whose parameters all default to 0.4. */
class DefaultsRoot : public Tolvane::CustomPluginUI
{
public:
    using CustomPluginUI::CustomPluginUI;
    float getParameterDefault(std::int32_t) override { return 0.4f; }
};

class FaderTest : public PanelTest::Rig
{
protected:
    FaderTest()
    {
        Tolvane::GuiProperties::setScale("", 1.f);
        // A horizontal track of 100 pixels: the handle range is the whole rectangle.
        skin("f.position=[0, 0]\nf.size=104x20\nf.handleSize=[4, 20]\n");
    }
    CustomFader* fader(const std::string& cls = "f", std::int32_t tag = 2)
    {
        run("var changed = []; var f = new Fader('" + cls + "', " + std::to_string(tag)
            + "); window.addView(f); f.whenChanged = function(v) { changed.push(Math.round(v * 100) / 100); };");
        return native<CustomFader>("f");
    }
};
} // namespace

TEST_F(FaderTest, EveryDragStepReachesTheParameterAndWhenChanged)
{
    CustomFader* f = fader();
    ASSERT_NE(f, nullptr);
    Vgui::CPoint down(2, 10), a(27, 10), b(52, 10);
    f->onMouseDown(down, Vgui::kLButton);
    f->onMouseMoved(a, Vgui::kLButton);
    f->onMouseMoved(b, Vgui::kLButton);
    f->onMouseUp(b, Vgui::kLButton);
    // The press on the value the fader has (0) changes nothing and is not heard.
    ASSERT_EQ(listener.changes.size(), 2u);
    EXPECT_EQ(listener.changes.back().first, 2);
    EXPECT_EQ(run("changed.join(',')"), "0.25,0.5");
    EXPECT_EQ(listener.begins, std::vector<std::int32_t>{2});
    EXPECT_EQ(listener.ends, std::vector<std::int32_t>{2});
    run("f.wantChangesNotifications = false;");
    f->onMouseDown(a, Vgui::kLButton);
    f->onMouseUp(a, Vgui::kLButton);
    EXPECT_EQ(listener.changes.size(), 3u);
    EXPECT_EQ(run("changed.length"), "2") << "the listener still hears, the script does not";
    // A press released where the value is: no gesture at all.
    f->onMouseDown(a, Vgui::kLButton);
    f->onMouseUp(a, Vgui::kLButton);
    EXPECT_EQ(listener.begins.size(), 2u);
    EXPECT_EQ(listener.ends.size(), 2u);
}

TEST_F(FaderTest, ValuesPushedForTheParameterMoveTheFaderSilently)
{
    CustomFader* f = fader();
    const double before = f->getHandleRect().left;
    root->initFromJson({}, picojson::value()); // binds the tags
    root->pushParameter(2, 1.f);
    EXPECT_FLOAT_EQ(f->getValue(), 1.f);
    EXPECT_GT(f->getHandleRect().left, before);
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_EQ(run("changed.length"), "0");
}

TEST(FaderDefaults, ACommandClickSetsTheDefaultAndCallsWhenChangedOnce)
{
    V3Test::SingletonReset singletons;
    PanelTest::RecordingListener listener;
    PanelTest::FakeHost host;
    duk_context* ctx = duk_create_heap_default();
    Tolvane::Script::registerUserInterfaceTypes(ctx);
    auto* root = new DefaultsRoot(&listener, &host, nullptr);
    root->setHeap(ctx);
    Tolvane::Script::pushPanelItem(ctx, root);
    duk_put_global_string(ctx, "window");
    const struct
    {
        std::int32_t tag;
        float expected;
        const char* what;
    } cases[] = {{2, 0.4f, "bound: the parameter's default"}, {-1, 0.5f, "unbound: the control's default"}};
    for (const auto& c : cases)
    {
        const std::string text = "var n = 0; var f = new Fader('d', " + std::to_string(c.tag)
                                 + "); window.addView(f); f.whenChanged = function() { n++; };";
        ASSERT_EQ(duk_peval_string(ctx, text.c_str()), 0);
        duk_pop(ctx);
        duk_get_global_string(ctx, "f");
        duk_get_prop_string(ctx, -1, Znt::ScriptBinding::kObjPtrKey);
        auto* f = dynamic_cast<CustomFader*>(static_cast<Tolvane::CustomPanelItem*>(duk_get_pointer(ctx, -1)));
        duk_pop_2(ctx);
        ASSERT_NE(f, nullptr);
        f->setValue(0.9f);
        Vgui::CPoint p(1, 1);
        f->onMouseDown(p, Vgui::kLButton | Vgui::kCommand);
        EXPECT_FLOAT_EQ(f->getValue(), c.expected) << c.what;
        ASSERT_EQ(duk_peval_string(ctx, "n"), 0);
        EXPECT_EQ(duk_get_int(ctx, -1), 1) << c.what;
        duk_pop(ctx);
    }
    root->forget();
    Znt::ScriptBinding::destroyHeap(ctx);
}

TEST_F(FaderTest, StepCountsAndBipolarComeFromTheClass)
{
    const struct
    {
        const char* keys;
        double x;
        float expected;
        const char* what;
    } cases[] = {
        {"numSteps=1", 39, 0.37f, "one step is continuous"},
        {"numSteps=0", 39, 0.37f, "no steps is continuous"},
        {"numSteps=5", 39, 0.25f, "five positions"},
        {"numSteps=3", 80, 1.f, "three positions"},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string cls = "s" + std::to_string(n++);
        skin(cls + ".size=104x20\n" + cls + ".handleSize=[4, 20]\n" + cls + "." + c.keys + "\n");
        CustomFader* f = fader(cls);
        Vgui::CPoint p(c.x, 10);
        f->onMouseDown(p, Vgui::kLButton);
        f->onMouseUp(p, Vgui::kLButton);
        EXPECT_NEAR(f->getValue(), c.expected, 1e-6) << c.what;
        run("window.removeView(f);");
    }
    skin("bip.size=104x20\nbip.bipolar=true\n");
    EXPECT_TRUE(fader("bip")->getState());
}
