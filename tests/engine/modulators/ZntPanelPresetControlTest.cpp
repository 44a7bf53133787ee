#include "engine/modulators/ZntPanelPresetControl.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/MainThread.h"
#include "kernel/RunnableQueues.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"
#include "tests/support/AllocationCounter.h"

#include <thread>

namespace
{
using namespace V3Test;
using Control = Znt::ZntPanelPresetControl;

/** Panel presets of every module: the names given per uid; applications are recorded. */
struct PresetsDouble : Control::PanelPresets
{
    std::vector<std::string> list(Znt::ZntPlugin& target) override { return names[target.getUid()]; }
    void apply(Znt::ZntPlugin& target, const std::string& name) override { applied.push_back(target.getUid() + "/" + name); }
    std::map<std::string, std::vector<std::string>> names;
    std::vector<std::string> applied;
};

struct PanelPresetTest : ValueModulatorsFixture
{
    void SetUp() override
    {
        ValueModulatorsFixture::SetUp();
        Tolvane::setMainThread();
        Control::setPanelPresets(&presets);
        presets.names["fx"] = {"a", "b", "c", "d", "e"};
        presets.names["single"] = {"only"};
        fx = place(new KindsEffect(&inst, "fx"), 1);
    }
    void TearDown() override { Control::setPanelPresets(nullptr); }
    /** A control whose state names targetUid, resolved as after a state load. */
    Control* control(const std::string& targetUid, const std::string& uid = "ctl")
    {
        auto* c = make<Control>(uid);
        picojson::value state;
        c->getState(state);
        state.get<picojson::object>()["targetPlugin"] = picojson::value(targetUid);
        EXPECT_TRUE(c->setState(state));
        c->syncParameterCache(false);
        c->syncParameterCache(true);
        return c;
    }
    static bool savesTarget(Control* c)
    {
        picojson::value state;
        c->getState(state);
        return Tolvane::Json::find(state, "targetPlugin") != nullptr;
    }

    PresetsDouble presets;
    KindsEffect* fx = nullptr;
};

TEST_F(PanelPresetTest, ValueSelectsAPresetByRoundedIndex)
{
    Control* c = control("fx");
    const struct
    {
        float value;
        const char* name;
    } cases[] = {{0.0f, "a"}, {0.124f, "a"}, {0.125f, "b"}, {0.374f, "b"}, {0.375f, "c"}, {0.874f, "d"}, {0.875f, "e"}, {1.0f, "e"}};
    for (const auto& k : cases)
        EXPECT_EQ(c->parameterValueToText(Control::kPreset, k.value), k.name) << k.value;
    place(new KindsEffect(&inst, "single"), 1);
    Control* one = control("single", "one");
    for (float v : {0.0f, 0.6f, 1.0f})
        EXPECT_EQ(one->parameterValueToText(Control::kPreset, v), "only");
    EXPECT_EQ(c->getParameterName(3), "Preset");
}

TEST_F(PanelPresetTest, AppliesOnTheMainThreadAtOnceAndElsewhereOnDrain)
{
    auto* unbound = make<Control>("unbound");
    unbound->setParameterValue(Control::kPreset, 0.5f);
    EXPECT_TRUE(presets.applied.empty()) << "no target: only the value is stored";
    EXPECT_FLOAT_EQ(unbound->getParameterValue(Control::kPreset), 0.5f);

    Control* c = control("fx");
    c->setParameterValue(Control::kPreset, 0.25f);
    EXPECT_EQ(presets.applied, (std::vector<std::string>{"fx/b"})) << "main thread: at once";

    Tolvane::MainThreadRunnableQueue queue(16);
    inst.getEventHub()->setThreadQueues(&queue, nullptr);
    std::uint64_t allocations = 1;
    std::thread host([&] {
        AllocationCounter counter;
        c->setParameterValue(Control::kPreset, 1.0f);
        allocations = counter.count();
    });
    host.join();
    EXPECT_EQ(allocations, 0u) << "the post allocates nothing";
    EXPECT_EQ(presets.applied.size(), 1u) << "another thread: not yet";
    queue.drain();
    EXPECT_EQ(presets.applied.back(), "fx/e");

    // A record whose control is destroyed before the drain does nothing.
    Control* doomed = control("fx", "doomed");
    std::thread([&] { doomed->setParameterValue(Control::kPreset, 0.0f); }).join();
    modules.pop_back();
    queue.drain();
    EXPECT_EQ(presets.applied.size(), 2u);

    // During a preset load: at once, on the loading thread.
    inst.loadingPreset = true;
    std::thread([&] { c->setParameterValue(Control::kPreset, 0.5f); }).join();
    EXPECT_EQ(presets.applied.back(), "fx/c");
    inst.loadingPreset = false;
    inst.getEventHub()->setThreadQueues(nullptr, nullptr);
}

TEST_F(PanelPresetTest, TargetIsSavedOnlyWhileResolvedAndFollowsItsModule)
{
    Control* missing = control("nobody", "missing");
    EXPECT_EQ(missing->getTargetPlugin(), "");
    EXPECT_FALSE(savesTarget(missing));
    EXPECT_EQ(missing->parameterValueToText(Control::kPreset, 0.5f), "");

    Control* c = control("fx");
    EXPECT_TRUE(savesTarget(c));
    ASSERT_TRUE(fx->renameUid("fx2"));
    EXPECT_EQ(c->getTargetPlugin(), "fx2");
    picojson::value state;
    c->getState(state);
    EXPECT_EQ(Tolvane::Json::getString(state, "targetPlugin", ""), "fx2");

    inst.getEventHub()->moduleRemoved("fx2");
    EXPECT_EQ(c->getTarget(), nullptr);
    EXPECT_EQ(c->parameterValueToText(Control::kPreset, 0.5f), "");
    EXPECT_FALSE(savesTarget(c));
    const std::size_t applied = presets.applied.size();
    c->setParameterValue(Control::kPreset, 0.3f);
    EXPECT_EQ(presets.applied.size(), applied);

    // A state without "targetPlugin" leaves the control without target.
    Control* none = make<Control>("none");
    none->syncParameterCache(true);
    EXPECT_EQ(none->getTarget(), nullptr);
}
} // namespace
