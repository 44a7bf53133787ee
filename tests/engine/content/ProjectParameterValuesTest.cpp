// The definition carrying engine values into module parameters and link properties and back,
// with a fake instrument: modules found by uid in a registry, modulators with a links model.

#include "engine/content/ZntProject.h"
#include "kernel/InternalPlugin.h"
#include "kernel/ModulationLinksModel.h"
#include "kernel/ModulationSource.h"
#include "kernel/PluginsRegistryHolder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Definition = Znt::ZntProject::ParametersDefinition;
using Host = Znt::ParameterTargetsHost;

namespace
{
/** A module with eight parameters, recording edits. Parameter 3 shows as "<value> Hz". */
class FakeModule : public Tolvane::InternalPlugin
{
public:
    FakeModule(Znt::PluginsRegistryHolder& registry, const std::string& uid) : InternalPlugin(nullptr, &registry, uid)
    {
        resizeParameterValues(8);
    }
    std::string getTypeId() override { return "fake"; }
    int getNumInputChannels() override { return 0; }
    int getNumOutputChannels() override { return 2; }
    std::string getDisplayName() override { return "Fake"; }
    int getNumParameters() override { return 8; }
    std::string getParameterName(int index) override { return "M" + std::to_string(index); }
    float getParameterDefaultValue(int index) override { return 0.125f * static_cast<float>(index); }
    int getParameterType(int index) override { return index == 2 ? 5 : 0; }
    void parameterChanged(int, float) noexcept override {}
    void render(float**, float**, int, int) noexcept override {}
    void renderAdding(float**, float**, int, int) noexcept override {}
    void beginParameterEdit(int index) override { edits.push_back("begin" + std::to_string(index)); }
    void endParameterEdit(int index) override { edits.push_back("end" + std::to_string(index)); }
    std::string parameterValueToText(int index, float value) override
    {
        return index == 3 ? std::to_string(static_cast<int>(value * 1000.0f)) + " Hz" : InternalPlugin::parameterValueToText(index, value);
    }

    std::vector<std::string> edits;
    Tolvane::ModulationLinksModel links; ///< used when the fake treats this module as a modulator
};

/** The fake instrument: a registry, and the modules whose uid starts with "mod" are modulators. */
class FakeInstrument : public Host
{
public:
    FakeModule& add(const std::string& uid)
    {
        modules[uid] = std::make_unique<FakeModule>(registry, uid);
        return *modules[uid];
    }
    void remove(const std::string& uid) { modules.erase(uid); }

    Tolvane::InternalPlugin* findModule(const std::string& uid) noexcept override
    {
        ++lookUps;
        return registry.findPlugin(uid);
    }
    const Tolvane::ModulationLinksModel* getModulationLinks(Tolvane::InternalPlugin* module) noexcept override
    {
        auto* fake = static_cast<FakeModule*>(module);
        return fake->getUid().rfind("mod", 0) == 0 ? &fake->links : nullptr;
    }
    void setLinkProperty(Tolvane::InternalPlugin* modulator, std::int32_t link, LinkProperty property, float value) noexcept override
    {
        auto& m = *static_cast<FakeModule*>(modulator)->links.getLinkModel(link);
        switch (property)
        {
        case LinkEnabled: m.enabled = value > 0.5f; break;
        case LinkMin: m.min = value; break;
        case LinkMax: m.max = value; break;
        case LinkAmount: m.amount = value; break;
        case LinkMode: m.mode = static_cast<std::int32_t>(value); break;
        case LinkCurve: m.curve = static_cast<std::int32_t>(value); break;
        case LinkCurveAmount: m.curveAmount = value; break;
        }
    }

    Znt::PluginsRegistryHolder registry;
    std::map<std::string, std::unique_ptr<FakeModule>> modules;
    int lookUps = 0;
};

/** A definition from text, a fake instrument and the engine values. */
struct Values : ::testing::Test
{
    V3Test::RecordingAlerts alerts;
    Znt::ZntProject project;
    Definition& d = project.parametersDefinition;
    FakeInstrument instrument;
    std::vector<float> values;

    void build(const std::string& text)
    {
        d.init(text);
        values.assign(d.getParameters().size(), 0.0f);
    }
    float set(int index, float v) { return d.setParameterValue(&instrument, values, index, v); }
    float read(int index) { return d.readParameterValue(&instrument, values, index); }
    std::string display(int index, float v) { return d.getParameterDisplay(&instrument, values, index, v); }
    FakeModule& modulatorWithLinks(const std::string& uid, int count)
    {
        auto& m = instrument.add(uid);
        for (int i = 0; i < count; ++i)
            m.links.addLink();
        return m;
    }
};

TEST_F(Values, TargetMappingBothWays)
{
    build(R"([{"id":"a","m":{"t":"osc","p":1,"l":0.2,"h":0.8}},
              {"id":"b","m":{"t":"osc","p":2,"l":0.2,"h":0.8,"x1":0.25,"x2":0.75}}])");
    auto& osc = instrument.add("osc");
    struct Case
    {
        int parameter;
        float engine;
        float module;
        const char* what;
    };
    for (const Case& c : {Case{0, 0.5f, 0.5f, "middle"}, Case{0, 1.0f, 0.8f, "top is high"}, Case{0, 0.0f, 0.2f, "bottom is low"},
                          Case{1, 0.1f, 0.2f, "below from is low"}, Case{1, 0.9f, 0.8f, "above to is high"},
                          Case{1, 0.5f, 0.5f, "middle of the part"}})
    {
        EXPECT_FLOAT_EQ(set(c.parameter, c.engine), c.engine) << c.what;
        EXPECT_NEAR(osc.getParameterValue(c.parameter + 1), c.module, 1e-6f) << c.what;
        EXPECT_FLOAT_EQ(values[static_cast<std::size_t>(c.parameter)], c.engine) << c.what;
        EXPECT_TRUE(d.isChanged(c.parameter)) << c.what;
    }
    osc.setParameterValue(1, 0.8f);
    EXPECT_NEAR(read(0), 1.0f, 1e-6f);
    osc.setParameterValue(1, 1.0f); // beyond high: clamped to 1
    EXPECT_FLOAT_EQ(read(0), 1.0f);
}

TEST_F(Values, FlatTargetReadsBackWithoutDividingByZero)
{
    build(R"([{"id":"a","m":{"t":"osc","p":0,"l":0.4,"h":0.4,"x1":0.3,"x2":0.6}}])");
    instrument.add("osc").setParameterValue(0, 0.9f);
    EXPECT_FLOAT_EQ(read(0), 0.3f);
}

TEST_F(Values, LinkPropertiesSetAndReadBack)
{
    build(R"([{"id":"on","m":{"t":"mod1","ml":1,"p":0}},
              {"id":"min","m":{"t":"mod1","ml":1,"p":1}},
              {"id":"mode","m":{"t":"mod1","ml":1,"p":4}},
              {"id":"curve","m":{"t":"mod1","ml":1,"p":5}},
              {"id":"far","m":{"t":"mod1","ml":7,"p":1}},
              {"id":"odd","m":{"t":"mod1","ml":0,"p":9}},
              {"id":"notMod","m":{"t":"osc","ml":0,"p":1}}])");
    auto& mod = modulatorWithLinks("mod1", 2);
    auto& osc = instrument.add("osc");
    const auto& link = *mod.links.getLinkModel(1);

    set(0, 0.4f);
    EXPECT_FALSE(link.enabled);
    set(1, 0.3f);
    EXPECT_FLOAT_EQ(link.min, 0.3f);
    set(2, 0.45f);
    EXPECT_EQ(link.mode, 2) << "integer part of 0.45 x 5 + 0.5";
    set(3, 1.0f);
    EXPECT_EQ(link.curve, 14);
    // Read back from the field each property set.
    EXPECT_FLOAT_EQ(read(2), 0.4f);
    EXPECT_FLOAT_EQ(read(3), 1.0f);
    EXPECT_FLOAT_EQ(read(0), 0.0f);

    set(4, 0.9f); // link 7 of two: nothing happens
    EXPECT_FLOAT_EQ(read(4), 0.0f);
    set(5, 0.9f); // property 9: nothing
    set(6, 0.9f); // not a modulator: skipped
    EXPECT_FLOAT_EQ(osc.getParameterValue(1), 0.125f) << "still the module's default";
    EXPECT_FLOAT_EQ(read(6), 0.9f) << "nothing holds it: the engine keeps the value it was set to";
}

TEST_F(Values, DisplayTexts)
{
    build(R"([{"id":"on","m":{"t":"mod1","ml":0,"p":0}},
              {"id":"amount","m":{"t":"mod1","ml":0,"p":3}},
              {"id":"odd","m":{"t":"mod1","ml":0,"p":9}},
              {"id":"mode","m":{"t":"mod1","ml":0,"p":4}},
              {"id":"texts","m":{"t":"osc","p":0},"cd":["low","mid","high"]},
              {"id":"freq","m":{"t":"osc","p":3,"l":0.5,"h":1},"u":"!"},
              {"id":"mirror","M":["freq"]},
              {"id":"gone","m":{"t":"missing","p":0}}])");
    modulatorWithLinks("mod1", 1);
    instrument.add("osc").setParameterValue(3, 0.25f);
    EXPECT_EQ(display(0, 0.5f), "OFF");
    EXPECT_EQ(display(0, 0.51f), "ON");
    EXPECT_EQ(display(1, 0.456f), "45 %");
    EXPECT_EQ(display(2, 0.5f), "??");
    EXPECT_EQ(display(3, 0.45f), Tolvane::ModulationSource::getSourceModeName(2));
    EXPECT_EQ(display(4, 0.0f), "low");
    EXPECT_EQ(display(4, 0.75f), "high");
    EXPECT_EQ(display(5, 0.5f), "750 Hz!") << "the value goes through the target's mapping";
    EXPECT_EQ(display(5, -1.0f), "250 Hz!") << "the module's current value is shown as it is";
    EXPECT_EQ(display(6, 0.5f), "750 Hz!") << "a parameter with masters shows its first master";
    EXPECT_EQ(display(7, 0.5f), "");
    EXPECT_EQ(display(8, 0.5f), "");
    EXPECT_EQ(display(-1, 0.5f), "");
}

TEST_F(Values, TextToValue)
{
    build(R"([{"id":"free"},{"id":"mapped","m":{"t":"osc","p":1,"l":0.2,"h":0.8}}])");
    instrument.add("osc");
    struct Case
    {
        int index;
        const char* text;
        float value;
    };
    for (const Case& c : {Case{0, "50", 0.5f}, Case{0, "250", 1.0f}, Case{0, "abc", 0.0f}, Case{0, " 7x", 0.07f},
                          Case{0, "-20", 0.0f}, Case{0, "99999999999999999999", 1.0f}, Case{9, "30", 0.3f},
                          Case{1, "50", 0.5f}})
        EXPECT_NEAR(d.textToParameterValue(&instrument, c.index, c.text), c.value, 1e-6f) << c.text;
}

TEST_F(Values, DefaultsNamesAndSteps)
{
    build(R"([{"id":"d","d":0.25,"m":{"t":"osc","p":4}},
              {"id":"link","m":{"t":"mod1","ml":0,"p":1}},
              {"id":"mod","m":{"t":"osc","p":4}},
              {"id":"viaMaster","M":["mod"]},
              {"id":"named","n":"Cutoff","m":{"t":"osc","p":2}},
              {"id":"sw","fl":1},
              {"id":"steps","st":7,"m":{"t":"osc","p":2}},
              {"id":"direct","du":"osc","dp":2}])");
    modulatorWithLinks("mod1", 1);
    instrument.add("osc");
    EXPECT_FLOAT_EQ(d.getParameterDefault(&instrument, 0), 0.25f);
    EXPECT_FLOAT_EQ(d.getParameterDefault(&instrument, 1), 0.0f) << "link property 1 defaults to 0";
    EXPECT_FLOAT_EQ(d.getParameterDefault(&instrument, 2), 0.5f) << "the module's default";
    EXPECT_FLOAT_EQ(d.getParameterDefault(&instrument, 3), 0.5f) << "through the master";
    EXPECT_FLOAT_EQ(d.getParameterDefault(&instrument, 99), 0.0f);

    EXPECT_EQ(d.getParameterName(&instrument, 4), "Cutoff");
    EXPECT_EQ(d.getParameterName(&instrument, 2), "M4");
    EXPECT_EQ(d.getParameterName(&instrument, 3), "M4");
    EXPECT_EQ(d.getParameterName(&instrument, 1), "");

    EXPECT_EQ(d.getParameterNumSteps(&instrument, 5), 2);
    EXPECT_EQ(d.getParameterNumSteps(&instrument, 6), 7);
    EXPECT_EQ(d.getParameterNumSteps(&instrument, 4), 5) << "the module's step count";
    EXPECT_EQ(d.getParameterNumSteps(&instrument, 7), 5) << "the direct module parameter";
    EXPECT_EQ(d.getParameterNumSteps(&instrument, 8), -1);
}

// One parameter may name the modules of several presets, each instrument holding only some of
// them: a target whose module is absent is passed over, so the first target found drives, shows,
// reads, names, defaults and steps the parameter; with none found the value is the engine's own.
TEST_F(Values, TargetsWhoseModuleIsAbsentArePassedOver)
{
    build(R"([{"id":"cut","m":[{"t":"filter","p":3},{"t":"osc","p":3,"l":0.5,"h":1}]},
              {"id":"stepped","m":[{"t":"filter","p":0},{"t":"osc","p":2}]},
              {"id":"none","m":[{"t":"filter","p":1},{"t":"gone","p":1}]}])");
    auto& osc = instrument.add("osc");
    d.attachToInstrument(&instrument);

    set(0, 0.5f);
    EXPECT_FLOAT_EQ(osc.getParameterValue(3), 0.75f);
    EXPECT_FLOAT_EQ(read(0), 0.5f);
    EXPECT_EQ(display(0, 0.5f), "750 Hz") << "the present target's text and mapping";
    EXPECT_EQ(display(0, -1.0f), "750 Hz");
    EXPECT_NEAR(d.textToParameterValue(&instrument, 0, "80"), 0.6f, 1e-6f) << "read by the present target's module";
    EXPECT_FLOAT_EQ(d.getParameterDefault(&instrument, 1), 0.25f);
    EXPECT_EQ(d.getParameterName(&instrument, 1), "M2");
    EXPECT_EQ(d.getParameterNumSteps(&instrument, 1), 5);
    EXPECT_FALSE(d.drivesNothing(&instrument, 0));

    // Nothing of the third is here: its value is kept as set, and it shows no text.
    EXPECT_TRUE(d.drivesNothing(&instrument, 2));
    set(2, 0.4f);
    d.updateAllParameterValues(&instrument, values);
    EXPECT_FLOAT_EQ(values[2], 0.4f) << "reading the modules back keeps a value nothing holds";
    EXPECT_EQ(display(2, 0.4f), "");
    EXPECT_FLOAT_EQ(d.getParameterDefault(&instrument, 2), 0.0f);

    // With the first target's module present again, it leads.
    d.forgetModules();
    instrument.add("filter").setParameterValue(3, 0.25f);
    d.attachToInstrument(&instrument);
    EXPECT_EQ(display(0, -1.0f), "250 Hz");
    set(0, 0.5f);
    EXPECT_FLOAT_EQ(instrument.modules["filter"]->getParameterValue(3), 0.5f);
    EXPECT_FLOAT_EQ(osc.getParameterValue(3), 0.75f) << "every target found gets the value";
    EXPECT_FALSE(d.drivesNothing(&instrument, 2));
    EXPECT_FALSE(d.drivesNothing(&instrument, 99));
}

TEST_F(Values, MastersRelationsAndReappliedParameters)
{
    build(R"({"p":[{"id":"a","m":{"t":"osc","p":0}},
                   {"id":"B","M":["a"],"pa":[2]},
                   {"id":"c","m":{"t":"osc","p":1}}],
              "pr":[{"src":"B","dst":"c","full":true},{"src":"a","dst":"c","mode":3,"delay":2,"endEdit":true}]})");
    auto& osc = instrument.add("osc");
    values[2] = 0.7f;
    set(1, 0.3f);
    EXPECT_FLOAT_EQ(osc.getParameterValue(0), 0.3f) << "the master's target";
    EXPECT_FLOAT_EQ(values[0], 0.3f);
    EXPECT_FLOAT_EQ(values[1], 0.3f);
    EXPECT_FLOAT_EQ(osc.getParameterValue(1), 0.7f) << "re-applied with its engine value";
    EXPECT_TRUE(d.isChanged(0) && d.isChanged(1) && d.isChanged(2));
    EXPECT_EQ(d.getPendingSlot(2).action, 1);
    values[0] = 0.6f;
    EXPECT_FLOAT_EQ(read(1), 0.6f) << "B reads its master's engine value";

    d.clearPendingRelations();
    EXPECT_EQ(d.getPendingSlot(2).action, 0);
    d.beginParameterEdit(&instrument, 1);
    d.endParameterEdit(&instrument, 1);
    EXPECT_EQ(osc.edits, (std::vector<std::string>{"begin0", "end0"}));
    EXPECT_EQ(d.getPendingSlot(2).action, 3) << "the master's end-of-edit relation";
    EXPECT_EQ(d.getPendingSlot(2).delay, 2);

    std::vector<int> changed;
    d.takeChanged([&](int i) { changed.push_back(i); });
    EXPECT_EQ(changed, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(d.isChanged(0));
}

/** Records what the pending walk carried out, one text per block start. */
struct ActionLog : Znt::ParameterActionTarget
{
    std::string log;
    void notifyParameterChanged(std::int32_t i) noexcept override { log += "n" + std::to_string(i); }
    void reportAutomation(std::int32_t i) noexcept override { log += "a" + std::to_string(i); }
    void refreshHostDisplay() noexcept override { log += "r"; }
    void beginEdit(std::int32_t i) noexcept override { log += "b" + std::to_string(i); }
    void endEdit(std::int32_t i) noexcept override { log += "e" + std::to_string(i); }
};

TEST_F(Values, BlockStartRunsDelayedRelationsAndResetsTriggers)
{
    build(R"({"p":[{"id":"go","fl":1,"tr":true},{"id":"x"},{"id":"y"}],
              "pr":[{"src":"go","dst":"x","delay":2,"mode":258},{"src":"go","dst":"y","mode":3}]})");
    set(0, 1.0f);
    EXPECT_TRUE(d.isTriggered(0));
    EXPECT_FALSE(d.isReset(0));

    ActionLog target;
    std::vector<std::string> blocks;
    for (int block = 0; block < 4; ++block)
    {
        target.log.clear();
        d.runPendingActions(target);
        blocks.push_back(target.log);
        if (block == 0)
        {
            EXPECT_TRUE(d.isReset(0)) << "the trigger is in the reset set after the next block start";
            EXPECT_FALSE(d.isTriggered(0));
        }
    }
    EXPECT_EQ(blocks, (std::vector<std::string>{"b2e2", "", "n1a1r", ""})) << "delay 2 runs at the third block start";
    std::vector<int> reset;
    d.takeReset([&](int i) { reset.push_back(i); });
    EXPECT_EQ(reset, (std::vector<int>{0}));
    EXPECT_FALSE(d.isPending());
}

TEST_F(Values, ModuleCachesAttachForgetAndRemoval)
{
    build(R"([{"id":"a","cba":false,"m":{"t":"osc","p":0}},{"id":"b","m":{"t":"osc","p":1}}])");
    instrument.add("osc");
    d.attachToInstrument(&instrument);
    const int afterAttach = instrument.lookUps;
    set(0, 0.5f);
    set(1, 0.5f);
    EXPECT_EQ(instrument.lookUps, afterAttach) << "targets resolved at attach are cached";

    d.setCanBeAutomated(0, true);
    EXPECT_FALSE(d.canBeAutomated(0)) << "answers from the cache while attached";
    d.forgetModules();
    EXPECT_TRUE(d.canBeAutomated(0)) << "the file's flag once the modules are forgotten";

    d.attachToInstrument(&instrument);
    // A removed module's bindings are dropped: nothing points at the deleted module.
    d.forgetModule(instrument.modules["osc"].get());
    instrument.remove("osc");
    for (const auto& parameter : d.getParameters())
        for (const auto& target : parameter.targets)
            EXPECT_EQ(target.module, nullptr);
    EXPECT_FLOAT_EQ(set(0, 0.9f), 0.9f);
    EXPECT_FLOAT_EQ(read(0), 0.9f) << "with its module gone the value is the engine's own";
    EXPECT_EQ(display(0, 0.5f), "");
}

TEST_F(Values, OutOfRangeIndicesAreNoOps)
{
    build(R"([{"id":"a","r":"grp","m":{"t":"osc","p":0}},{"id":"b"}])");
    instrument.add("osc");
    std::vector<float> shorter(1, 0.0f);
    EXPECT_FLOAT_EQ(d.setParameterValue(&instrument, shorter, 1, 0.4f), 0.4f);
    EXPECT_FALSE(d.isChanged(1));
    EXPECT_FLOAT_EQ(set(-1, 0.4f), 0.4f);
    EXPECT_FLOAT_EQ(read(5), 0.0f);
    d.updateParameterValue(&instrument, values, 7);
    d.markParameterChanged(-3);
    d.beginParameterEdit(&instrument, 9);
    d.endParameterEdit(&instrument, -1);
    EXPECT_EQ(d.getParameterNumSteps(&instrument, 2), -1);
    EXPECT_TRUE(d.isInRandomGroup(0, "*"));
    EXPECT_TRUE(d.isInRandomGroup(0, "grp"));
    EXPECT_FALSE(d.isInRandomGroup(1, "*"));
    EXPECT_FALSE(d.isInRandomGroup(4, "*"));
    // No instrument: nothing is found, nothing crashes.
    EXPECT_FLOAT_EQ(d.setParameterValue(nullptr, values, 0, 0.2f), 0.2f);
    EXPECT_EQ(d.getParameterDisplay(nullptr, values, 0, 0.2f), "");
}

// A NaN reached every target as it was (a module parameter of NaN) and stood as the engine's
// value; now it changes nothing. Infinities are held at the targets' spans.
TEST_F(Values, NaNChangesNothingAndInfinitiesStayWithinTheSpan)
{
    build(R"([{"id":"a","m":{"t":"osc","p":1,"l":0.2,"h":0.8}},{"id":"b"}])");
    auto& osc = instrument.add("osc");
    EXPECT_FLOAT_EQ(set(0, 0.5f), 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const int index : {0, 1})
    {
        EXPECT_FLOAT_EQ(set(index, nan), values[static_cast<std::size_t>(index)]) << index;
        EXPECT_FLOAT_EQ(osc.getParameterValue(1), 0.5f) << index;
        EXPECT_TRUE(std::isfinite(values[static_cast<std::size_t>(index)])) << index;
    }
    set(0, std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(osc.getParameterValue(1), 0.8f);
    set(0, -std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(osc.getParameterValue(1), 0.2f);
}

TEST_F(Values, SettingAValueAllocatesNothing)
{
    // The host may set parameters on its audio thread: four targets, a link, a master, relations
    // and re-applied parameters, then the block-start walk, all without the heap.
    build(R"({"p":[{"id":"a","m":[{"t":"o1","p":0},{"t":"o2","p":1,"l":0.2,"h":0.9},{"t":"mod1","ml":0,"p":3},{"t":"o1","p":2,"x1":0.5}],"pa":[2]},
                   {"id":"b","M":["a"]},{"id":"c","m":{"t":"o2","p":3}},{"id":"go","fl":1,"tr":true}],
              "pr":[{"src":"a","dst":"c","delay":1,"mode":1},{"src":"b","dst":"c","full":false}]})");
    instrument.add("o1");
    instrument.add("o2");
    modulatorWithLinks("mod1", 1);
    d.attachToInstrument(&instrument);
    struct Silent : Znt::ParameterActionTarget
    {
        void notifyParameterChanged(std::int32_t) noexcept override {}
        void reportAutomation(std::int32_t) noexcept override {}
        void refreshHostDisplay() noexcept override {}
        void beginEdit(std::int32_t) noexcept override {}
        void endEdit(std::int32_t) noexcept override {}
    } target;
    set(1, 0.1f); // first pass fills the caches
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 10000; ++i)
    {
        set(i % 2, static_cast<float>(i % 100) * 0.01f);
        set(3, (i & 1) != 0 ? 1.0f : 0.0f);
        d.runPendingActions(target);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_FLOAT_EQ(instrument.modules["o1"]->getParameterValue(0), 0.99f);
}

TEST_F(Values, LongMasterChainIsCutAtItsDepth)
{
    // A chain deeper than the walk follows: setting its head stops early instead of running
    // the host thread out of stack.
    std::string text = "[";
    const int count = 5000;
    for (int i = 0; i < count; ++i)
        text += (i > 0 ? "," : "") + std::string(R"({"id":"p)") + std::to_string(i) + "\""
                + (i + 1 < count ? R"(,"M":["p)" + std::to_string(i + 1) + "\"]" : std::string(R"(,"m":{"t":"osc","p":0})")) + "}";
    text += "]";
    build(text);
    auto& osc = instrument.add("osc");
    set(0, 0.6f);
    EXPECT_FLOAT_EQ(values[0], 0.6f);
    EXPECT_FLOAT_EQ(osc.getParameterValue(0), 0.0f);
    set(count - 2, 0.6f);
    EXPECT_FLOAT_EQ(osc.getParameterValue(0), 0.6f);
    EXPECT_EQ(display(0, 0.6f), "60 %") << "the display follows the first master iteratively";
}
} // namespace
