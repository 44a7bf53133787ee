#include "engine/modulators/ZntMacroControl.h"
#include "engine/modules/PluginEvents.h"
#include "engine/script/ScriptBinding.h"
#include "kernel/MainThread.h"
#include "kernel/RunnableQueues.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <thread>

namespace
{
using namespace V3Test;
using Znt::ZntMacroControl;

struct MacroTest : ValueModulatorsFixture
{
    void SetUp() override
    {
        ValueModulatorsFixture::SetUp();
        Tolvane::setMainThread();
        holder.subscribe(inst.getEventHub()->runScript, [this](const std::string& text) { scripts.push_back(text); });
    }
    ZntMacroControl* macro(const std::string& settingsJson = "{}")
    {
        auto* m = make<ZntMacroControl>("mac" + std::to_string(++count));
        m->getSettings()->setState(parse(settingsJson));
        m->rebuildVoices(false, true);
        m->beginBlock();
        scripts.clear();
        return m;
    }
    static void set(ZntMacroControl* m, int control, float value)
    {
        m->setParameterValue(ZntMacroControl::kFirstControl + control, value);
        m->beginBlock();
    }
    static ZntMacroControl::Voice* voice(ZntMacroControl* m) { return voiceOf<ZntMacroControl::Voice>(m); }

    std::vector<std::string> scripts;
    picoevents::ScopedCallbacksHolder holder;
    int count = 0;
};

TEST_F(MacroTest, TypesSnapAndMarkBipolarControls)
{
    ZntMacroControl* m = macro(R"({"k1": 1, "k2": 3, "k3": 5, "k4": 4})");
    const struct
    {
        int control;
        float in, out;
    } cases[] = {{0, 0.5f, 0.0f}, {0, 0.51f, 1.0f}, {0, 0.2f, 0.0f}, {1, 0.5f, 0.5f}, {3, 0.7f, 0.7f}};
    for (const auto& c : cases)
    {
        m->setParameterValue(ZntMacroControl::kFirstControl + c.control, c.in);
        EXPECT_FLOAT_EQ(m->getParameterValue(ZntMacroControl::kFirstControl + c.control), c.out) << c.control << " " << c.in;
    }
    EXPECT_FALSE(m->isParameterBipolar(7));
    EXPECT_TRUE(m->isParameterBipolar(8));
    EXPECT_TRUE(m->isParameterBipolar(9));
    EXPECT_FALSE(m->isParameterBipolar(10));
    EXPECT_FLOAT_EQ(m->getParameterDefaultValue(8), 0.0f) << "a bipolar control still defaults to 0";
    EXPECT_EQ(m->getParameterName(7), "V1");
    m->setCustomOutputNames({"Cutoff"});
    EXPECT_EQ(m->getParameterName(7), "Cutoff");
    EXPECT_EQ(m->getModulationOutputName(3), "V4");

    // A type change leaves the current value; later values snap.
    m->setParameterValue(10, 0.7f);
    m->setControlTypes({3, 2, 5, 1});
    EXPECT_FLOAT_EQ(m->getParameterValue(10), 0.7f);
    m->setParameterValue(10, 0.7f);
    EXPECT_FLOAT_EQ(m->getParameterValue(10), 1.0f);
}

TEST_F(MacroTest, SmoothingFollowsTheTimeAtTheBlockRate)
{
    ZntMacroControl* m = macro(R"({"t2": 100})");
    set(m, 0, 0.4f);
    EXPECT_FLOAT_EQ(m->getModulatorOutput(0), 0.4f) << "no smoothing: the value in the same block";
    // 100 ms with 32-frame blocks: exp(-2π / (0.1 × rate / 32)); at 48 kHz that is
    // exp(-2π / 150) ≈ 0.959 (the module here runs at its host-less 44.1 kHz).
    inst.settings.blockSize = 32;
    voice(m)->prepareSmoothing();
    const float blockRate = m->getSampleRate() / 32.0f;
    EXPECT_NEAR(voice(m)->getCoefficient(1), std::exp(-6.2831855f / (0.1f * blockRate)), 1e-6f);
    EXPECT_NEAR(std::exp(-6.2831855f / (0.1f * 48000.0f / 32.0f)), 0.959f, 5e-4f);
    set(m, 1, 1.0f);
    const float first = m->getModulatorOutput(1);
    EXPECT_GT(first, 0.0f);
    EXPECT_LT(first, 0.1f);
}

TEST_F(MacroTest, StepLabelsRoundHalfToEven)
{
    ZntMacroControl* m = macro(R"({"d1": "[\"Off\",\"Low\",\"High\"]", "d2": "[10, 20]", "d3": "[1.5, 2]", "d4": "[\"Only\"]"})");
    const struct
    {
        int index;
        float value;
        const char* text;
    } cases[] = {{7, 0.0f, "Off"},  {7, 0.25f, "Off"}, {7, 0.26f, "Low"}, {7, 0.74f, "Low"}, {7, 0.75f, "High"},
                 {8, 0.2f, "10"},   {8, 0.9f, "20"},   {9, 0.1f, "10 %"}, {10, 0.9f, "Only"}};
    for (const auto& c : cases)
        EXPECT_EQ(m->parameterValueToText(c.index, c.value), c.text) << c.index << " " << c.value;
    EXPECT_EQ(m->getControlSteps(), (std::vector<std::int32_t>{2, 1, 1, 0}));
    ZntMacroControl* plain = macro(R"({"d1": "not json"})");
    EXPECT_EQ(plain->getControlSteps(), (std::vector<std::int32_t>{100, 100, 100, 100}));
}

TEST_F(MacroTest, LinkedModeMakesControlThreeFollowControlTwo)
{
    ZntMacroControl* m = macro(R"J({"linkedMode": true, "s1": "one()", "s2": "two()", "s3": "three()"})J");
    set(m, 1, 0.3f);
    scripts.clear();
    set(m, 0, 1.0f);
    EXPECT_FLOAT_EQ(m->getModulatorOutput(2), 0.3f) << "control 1 on: control 3 takes control 2's output";
    EXPECT_EQ(scripts, (std::vector<std::string>{"one()"}));
    scripts.clear();
    set(m, 1, 0.7f);
    EXPECT_FLOAT_EQ(m->getModulatorOutput(1), 0.7f);
    EXPECT_FLOAT_EQ(m->getModulatorOutput(2), 0.7f);
    EXPECT_EQ(scripts, (std::vector<std::string>{"three()", "two()"}));
    set(m, 2, 0.2f);
    EXPECT_FLOAT_EQ(m->getModulatorOutput(2), 0.7f) << "control 3 is disconnected while linked";

    ZntMacroControl* connected = macro(R"({"linkedMode": true, "disconnectKnob2InLinkedMode": false})");
    set(connected, 0, 1.0f);
    set(connected, 2, 0.2f);
    EXPECT_FLOAT_EQ(connected->getModulatorOutput(2), 0.2f);
    EXPECT_FLOAT_EQ(connected->getModulatorOutput(1), 0.0f);
}

TEST_F(MacroTest, ControlScriptsLeaveTheAudioThreadAsRecords)
{
    ZntMacroControl* m = macro(R"J({"s1": "macro()"})J");
    set(m, 0, 0.6f);
    set(m, 0, 0.7f);
    set(m, 0, 0.4f);
    EXPECT_EQ(scripts.size(), 2u) << "every change above 0.5 posts";

    Tolvane::MainThreadRunnableQueue queue(64);
    inst.getEventHub()->setThreadQueues(&queue, nullptr);
    scripts.clear();
    std::uint64_t allocations = 1;
    m->setParameterValue(ZntMacroControl::kFirstControl, 0.9f);
    std::thread audio([&] {
        AllocationCounter counter;
        m->beginBlock();
        allocations = counter.count();
    });
    audio.join();
    EXPECT_EQ(allocations, 0u) << "posting copies no script";
    EXPECT_TRUE(scripts.empty()) << "runs on the main thread only";
    m->getMacroSettings().scriptText[0] = "changed()";
    queue.drain();
    EXPECT_EQ(scripts, (std::vector<std::string>{"changed()"})) << "the text is the current one";

    // A record whose macro is gone does nothing.
    m->setParameterValue(ZntMacroControl::kFirstControl, 0.8f);
    std::thread([&] { m->beginBlock(); }).join();
    modules.clear();
    scripts.clear();
    queue.drain();
    EXPECT_TRUE(scripts.empty());
    inst.getEventHub()->setThreadQueues(nullptr, nullptr);
}

TEST_F(MacroTest, ScriptPropertiesReadAndWriteTheControlTypes)
{
    ZntMacroControl* m = macro(R"({"d2": "[\"a\",\"b\"]"})");
    duk_context* ctx = duk_create_heap_default();
    ASSERT_NE(ctx, nullptr);
    ZntMacroControl::registerScriptApi(ctx);
    Znt::ScriptBinding::registerGlobalObject(ctx, "macro", m);
    auto run = [&](const std::string& code) {
        const bool ok = duk_peval_lstring(ctx, code.data(), code.size()) == 0;
        std::string text = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return std::make_pair(ok, text);
    };
    EXPECT_EQ(run("macro.controlTypes = [1, 2, 3, 4, 5, 0]; macro.controlTypes.join(',')").second, "1,2,3,4");
    EXPECT_EQ(run("macro.controlTypes = [3]; macro.controlTypes.join(',')").second, "3,2,3,4");
    EXPECT_EQ(run("macro.controlTypes = []; macro.controlTypes.join(',')").second, "3,2,3,4");
    EXPECT_EQ(run("macro.controlSteps.join(',')").second, "100,1,100,100");
    const auto notArray = run("macro.controlTypes = 5");
    EXPECT_FALSE(notArray.first);
    EXPECT_NE(notArray.second.find("expected array, got number"), std::string::npos) << notArray.second;
    const auto notNumber = run("macro.controlTypes = ['x']");
    EXPECT_FALSE(notNumber.first);
    EXPECT_NE(notNumber.second.find("expected int32_t, got"), std::string::npos) << notNumber.second;
    const auto readOnly = run("macro.controlSteps = [1]");
    EXPECT_FALSE(readOnly.first);
    EXPECT_NE(readOnly.second.find("Property does not have getter or setter."), std::string::npos) << readOnly.second;
    Znt::ScriptBinding::destroyHeap(ctx);
}

TEST_F(MacroTest, SettingsRoundTripAndWrongKindsKeepDefaults)
{
    ZntMacroControl* m = macro(R"J({"k3": 5, "s2": "x()", "t4": 12.5, "dtp1": 4, "linkedMode": true})J");
    picojson::object saved = savedSettings(m);
    EXPECT_EQ(saved["k3"].get<std::int64_t>(), 5);
    EXPECT_EQ(saved["s2"].get<std::string>(), "x()");
    EXPECT_DOUBLE_EQ(saved["t4"].get<double>(), 12.5);
    EXPECT_EQ(saved["dtp1"].get<std::int64_t>(), 4);
    EXPECT_TRUE(saved["linkedMode"].get<bool>());
    EXPECT_TRUE(saved["disconnectKnob2InLinkedMode"].get<bool>());
    m->getSettings()->setState(parse(R"({"k1": "3", "linkedMode": 1, "disconnectKnob2InLinkedMode": "no", "t1": -50})"));
    EXPECT_EQ(m->getControlType(0), 0);
    EXPECT_FALSE(m->getMacroSettings().linkedMode.load());
    EXPECT_TRUE(m->getMacroSettings().disconnectKnob2InLinkedMode.load());
    EXPECT_FLOAT_EQ(m->getMacroSettings().smoothingTimeMs[0].load(), 0.0f);
}
} // namespace
