#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntPlugin.h"
#include "kernel/Executionner.h"
#include "kernel/ModulationLinksModel.h"
#include "kernel/TuningScale.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/engine/TestInstrument.h"
#include "tests/support/engine/TestModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using V3Test::TestModule;
using Znt::ZntPlugin;

struct Destroy
{
    void operator()(ZntPlugin* m) const { m->destroy(); }
};
using ModulePtr = std::unique_ptr<TestModule, Destroy>;

/** A layer stand-in: a module with a polyphony and a changed flag. */
struct TestLayer : Znt::ILayerHost
{
    explicit TestLayer(TestModule* module) : module(module) {}
    ZntPlugin& getLayerModule() noexcept override { return *module; }
    unsigned getPolyphony() const noexcept override { return polyphony; }
    void setParametersChanged() noexcept override { changed = true; }
    TestModule* module;
    unsigned polyphony = 8;
    bool changed = false;
};

struct ModuleFixture : ::testing::Test
{
    void SetUp() override { Tolvane::IExecutionner::releaseAll(); }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
    ModulePtr make(const std::string& type, const std::string& uid, std::uint8_t level)
    {
        return ModulePtr(V3Test::makeModule(&host, type, uid, level));
    }
    V3Test::TestInstrument host;
};

TEST_F(ModuleFixture, NewModuleHasBaseParametersAndNoLevel)
{
    V3Test::registerTestModules();
    ModulePtr m(Znt::ModuleFactory<TestModule>::instance()->createPlugin("tBoth", &host, "m"));
    m->start();
    EXPECT_EQ(m->getProcessingLevel(), ZntPlugin::kLevelNotSet);
    EXPECT_EQ(m->getParameterName(0), "Bypass");
    EXPECT_EQ(m->getParameterName(1), "Tempo sync");
    EXPECT_EQ(m->getParameterName(2), "Contextual");
    EXPECT_EQ(m->getParameterValue(0), 1.0f);
    EXPECT_EQ(m->getParameterValue(1), 0.0f);
    EXPECT_EQ(m->getParameterValue(2), 0.0f);
    EXPECT_EQ(m->parameterValueToText(0, m->getParameterValue(0)), "OFF");
    EXPECT_EQ(m->parameterValueToText(1, m->getParameterValue(1)), "OFF");
    EXPECT_EQ(m->getParameterStyle(0), 2);
    EXPECT_EQ(m->getParameterStyle(2), 0);
    EXPECT_EQ(m->getParameterType(4), 0);
    EXPECT_FALSE(m->isBypassed());
    EXPECT_EQ(m->getCachedValue(TestModule::kLevel), 0.25f);
}

TEST_F(ModuleFixture, BypassSwitchesAtHalfAndOnlyOnChange)
{
    auto m = make("tBoth", "m", 0);
    struct Step
    {
        float value;
        float stored;
        bool bypassed;
        int calls;
    };
    const Step steps[] = {{0.5f, 0.0f, true, 1}, {0.2f, 0.0f, true, 1}, {0.51f, 1.0f, false, 2}, {1.0f, 1.0f, false, 2}};
    for (const Step& s : steps)
    {
        m->setParameterValue(0, s.value);
        EXPECT_EQ(m->getParameterValue(0), s.stored) << s.value;
        EXPECT_EQ(m->isBypassed(), s.bypassed) << s.value;
        EXPECT_EQ(m->setBypassedCalls, s.calls) << s.value;
        EXPECT_EQ(m->getCachedValue(0), s.value) << "the cache keeps the raw value";
    }
    EXPECT_EQ(m->parameterValueToText(0, 0.49f), "ON");
    EXPECT_EQ(m->parameterValueToText(1, 0.5f), "OFF");
    EXPECT_EQ(m->parameterValueToText(1, 0.51f), "ON");
}

TEST_F(ModuleFixture, TempoSyncReachesVoicesOnlyWhenItChanges)
{
    auto m = make("tBoth", "m", 0);
    ASSERT_NE(m->noteOn(60, 100, 0, nullptr), nullptr);
    auto* voice = m->activeVoice(0);
    for (float v : {0.5f, 0.51f, 0.9f, 0.2f})
    {
        m->setParameterValue(1, v);
        m->beginBlock();
    }
    EXPECT_EQ(voice->tempoSyncCalls, 2);
    EXPECT_FALSE(m->isTempoSync());
}

TEST_F(ModuleFixture, ParameterChangedWritesCacheOnlyThroughNewestVoiceAndSkipsModulated)
{
    auto m = make("tBoth", "m", 0);
    m->parameterChanged(TestModule::kLevel, 0.7f);
    EXPECT_EQ(m->getCachedValue(TestModule::kLevel), 0.7f) << "no active voice: the cache takes it";

    m->noteOn(60, 100, 0, nullptr);
    m->noteOn(62, 100, 0, nullptr);
    auto* first = m->activeVoice(0);
    auto* newest = m->activeVoice(1);

    // Modulate the level of the first voice only.
    V3Test::TestSource source(&host.linkPool);
    Tolvane::ModulationLinksModel links;
    links.setLinkParameter(links.addLink(), TestModule::kLevel);
    ASSERT_TRUE(source.popLinkRef()->bind(&source, first, links, 0));
    first->applyModulation();

    const int firstCalls = first->setParameterCalls[TestModule::kLevel];
    const int newestCalls = newest->setParameterCalls[TestModule::kLevel];
    m->parameterChanged(TestModule::kLevel, 0.3f);
    EXPECT_EQ(first->setParameterCalls[TestModule::kLevel], firstCalls) << "a modulated parameter is left alone";
    EXPECT_EQ(newest->setParameterCalls[TestModule::kLevel], newestCalls + 1);
    EXPECT_EQ(newest->getModulatedValue(TestModule::kLevel), 0.3f);
    EXPECT_EQ(m->getCachedValue(TestModule::kLevel), 0.3f);

    m->parameterChanged(TestModule::kLevel, 0.3f);
    EXPECT_EQ(newest->setParameterCalls[TestModule::kLevel], newestCalls + 1) << "an unchanged value is not applied";
    source.removeAllLinks();
}

TEST_F(ModuleFixture, StartedVoiceGetsEveryParameterAndLinksModulationPerVoice)
{
    auto m = make("tBoth", "m", 0);
    m->setParameterValue(TestModule::kLevel, 0.5f);
    m->beginBlock();
    m->noteOn(60, 100, 0, nullptr);
    m->noteOn(64, 100, 0, nullptr);
    auto* a = m->activeVoice(0);
    auto* b = m->activeVoice(1);
    for (int i = 0; i < m->getNumParameters(); ++i)
    {
        EXPECT_EQ(a->setParameterCalls[static_cast<std::size_t>(i)], 1) << i;
        EXPECT_EQ(a->lastPrevious[static_cast<std::size_t>(i)], -1.0f) << i;
    }

    // A source halves voice a's level; voice b keeps the module's value.
    V3Test::TestSource source(&host.linkPool);
    source.value = 0.5f;
    Tolvane::ModulationLinksModel links;
    links.setLinkParameter(links.addLink(), TestModule::kLevel);
    ASSERT_TRUE(source.popLinkRef()->bind(&source, a, links, 0));

    std::vector<float> left(16, 0.0f), right(16, 0.0f);
    float* outs[] = {left.data(), right.data()};
    m->beginBlock();
    {
        V3Test::AllocationCounter allocations;
        m->beginBlock();
        m->renderAdding(nullptr, outs, 0, 16);
        EXPECT_EQ(allocations.count(), 0u);
    }
    EXPECT_FLOAT_EQ(a->getModulatedValue(TestModule::kLevel), 0.25f);
    EXPECT_FLOAT_EQ(b->getModulatedValue(TestModule::kLevel), 0.5f);
    EXPECT_FLOAT_EQ(left[0], 0.75f);

    // Bypassed modules skip voice modulation: the link's source change is not applied.
    source.value = 1.0f;
    m->setParameterValue(0, 0.0f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(a->getModulatedValue(TestModule::kLevel), 0.25f);
    source.removeAllLinks();
}

TEST_F(ModuleFixture, GlobalVoiceStartsOnceAtGlobalLevels)
{
    auto global = make("tGlobal", "g", 1);
    ASSERT_EQ(global->activeVoiceCount(), 1);
    auto* v = global->activeVoice(0);
    EXPECT_EQ(v->getKey(), 255);
    EXPECT_EQ(v->getVelocity(), 127);
    EXPECT_EQ(v->getChannel(), 0);
    global->startGlobalVoice();
    EXPECT_EQ(global->activeVoiceCount(), 1);

    auto perVoice = make("tBoth", "p", 0);
    perVoice->startGlobalVoice();
    EXPECT_EQ(perVoice->activeVoiceCount(), 0);
}

TEST_F(ModuleFixture, ChangeProcessingLevelOnlyForSupportedNewLevels)
{
    auto voiceOnly = make("tVoice", "v", 0);
    const int built = voiceOnly->voiceManagersBuilt;
    voiceOnly->changeProcessingLevel(3);
    voiceOnly->changeProcessingLevel(1);
    EXPECT_EQ(voiceOnly->voiceManagersBuilt, built);
    EXPECT_EQ(voiceOnly->getProcessingLevel(), 0);

    auto both = make("tBoth", "b", 0);
    const int before = both->voiceManagersBuilt;
    both->changeProcessingLevel(1);
    both->changeProcessingLevel(1);
    EXPECT_EQ(both->voiceManagersBuilt, before + 1);
    EXPECT_EQ(both->announcements, 1);
    EXPECT_EQ(host.layoutChanges, 1);
    EXPECT_EQ(both->activeVoiceCount(), 1) << "the global voice runs after the change";
}

TEST(ModuleTexts, DisplayPathsRatesAndNotes)
{
    const std::pair<const char*, const char*> paths[] = {
        {"02-Basics/01-Saw.wav", "Basics/Saw"}, {"Pad-01/x.wav", "Pad-01/x"}, {"a.b/c", "a.b/c"}, {"12-/x", "/x"}};
    for (const auto& [in, out] : paths)
        EXPECT_EQ(ZntPlugin::makeDisplayPath(in), out) << in;

    const std::pair<float, const char*> rates[] = {{0.0f, "/16"}, {0.5f, "x1"}, {1.0f, "x16"}, {-3.0f, "/16"}, {9.0f, "x16"}};
    for (const auto& [v, text] : rates)
        EXPECT_EQ(ZntPlugin::getRateFractionText(v), text) << v;
    EXPECT_EQ(ZntPlugin::mapValueToStepTable(0.06f), 0.0625f);
    EXPECT_EQ(ZntPlugin::mapValueToStepTable(0.07f), 0.125f);
    float divisor = 0.0f;
    EXPECT_EQ(ZntPlugin::mapValueToStepIndex(1.0f, divisor), 8);
    EXPECT_EQ(divisor, 0.0625f);

    V3Test::TestInstrument host;
    host.settings.midiNoteDisplayOffset = -2;
    auto m = ModulePtr(V3Test::makeModule(&host, "tBoth", "n", 0));
    EXPECT_EQ(m->getNoteName(61), "C#3");
    EXPECT_EQ(m->getNoteName(0), "C-2");
    Tolvane::IExecutionner::releaseAll();
}

TEST(ModuleTexts, PanGainsUseTheFoldedSine)
{
    V3Test::TestInstrument host;
    host.settings.panCenterGainCompensation = 2.0f;
    auto m = ModulePtr(V3Test::makeModule(&host, "tBoth", "p", 0));
    float l = 0.0f, r = 0.0f;
    m->computePanGains(0.5f, l, r);
    EXPECT_EQ(l, r);
    EXPECT_NEAR(ZntPlugin::foldedSine(0.5f), std::sqrt(0.5f), 0.001f);
    EXPECT_EQ(l, ZntPlugin::foldedSine(0.5f) * 2.0f);
    m->computePanGains(0.0f, l, r);
    EXPECT_FLOAT_EQ(l, 2.0f);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(ZntPlugin::foldedSine(-0.5f), -ZntPlugin::foldedSine(0.5f));
    EXPECT_EQ(ZntPlugin::foldedSine(1.5f), ZntPlugin::foldedSine(0.5f));
    EXPECT_EQ(ZntPlugin::foldedSine(2.5f), -ZntPlugin::foldedSine(0.5f));
    // The cached gains and the oscillators' uncompensated pair are the same law.
    ZntPlugin::PanGainsCache cache;
    for (float pan : {0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f, -0.25f, 1.5f})
    {
        float cl = 0.0f, cr = 0.0f, ul = 0.0f, ur = 0.0f;
        m->computePanGains(pan, l, r);
        m->computePanGains(pan, cl, cr, cache);
        ZntPlugin::panLaw(pan, ul, ur);
        EXPECT_EQ(cl, l) << pan;
        EXPECT_EQ(cr, r) << pan;
        EXPECT_EQ(ul * 2.0f, l) << pan;
        EXPECT_EQ(ur * 2.0f, r) << pan;
    }
    Tolvane::IExecutionner::releaseAll();
}

TEST(ModuleTexts, FrameCountTruncatesAndCountsNoneOutsideItsRange)
{
    const struct
    {
        float frames;
        std::int32_t count;
    } cases[] = {{0.0f, 0}, {0.99f, 0}, {1.0f, 1}, {4410.7f, 4410}, {1.9e9f, 1900000000}, {-3.0f, 0}, {2.0e9f, 0}, {1e30f, 0}, {INFINITY, 0}, {NAN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ZntPlugin::frameCount(c.frames), c.count) << c.frames;
}

TEST(ModuleTexts, FoldedSineOfAnyValueIsBoundedAndFoldsInConstantTime)
{
    // Huge pan values once folded by recursion, one step of 2 at a time: 1e9 overflowed the stack.
    EXPECT_EQ(ZntPlugin::foldedSine(4000.5f), ZntPlugin::foldedSine(0.5f));
    EXPECT_EQ(ZntPlugin::foldedSine(-4002.5f), ZntPlugin::foldedSine(0.5f));
    for (float x : {1e6f, 1e9f, -1e9f, 4294967296.0f, 1e30f, -1e30f, 3.4e38f, INFINITY, -INFINITY, NAN})
    {
        const float y = ZntPlugin::foldedSine(x);
        EXPECT_TRUE(std::isfinite(y)) << x;
        EXPECT_LE(std::fabs(y), 1.0f) << x;
    }
    EXPECT_EQ(ZntPlugin::foldedSine(NAN), 0.0f);
}

TEST_F(ModuleFixture, RelativeUidResolvesAgainstTheLayer)
{
    V3Test::registerTestModules();
    auto layerModule = make("tBoth", "L1", 0);
    TestLayer layer(layerModule.get());
    auto taken = make("tBoth", "L1-taken", 0);

    std::vector<std::pair<std::string, std::string>> renames;
    host.hub.uidChanged.setEnabled(true);
    auto sub = host.hub.uidChanged.subscribe([&](const std::string& a, const std::string& b) { renames.emplace_back(a, b); });

    struct Case
    {
        const char* uid;
        const char* resolved;
    };
    const Case cases[] = {{"[$]-env", "L1-env"}, {"[$]", "[$]"}, {"[$]-taken", "[$]-taken"}};
    for (const Case& c : cases)
    {
        ModulePtr m(Znt::ModuleFactory<TestModule>::instance()->createPlugin("tBoth", &host, c.uid));
        m->setLayer(&layer);
        EXPECT_EQ(m->getUid(), c.resolved) << c.uid;
        EXPECT_EQ(host.registry.findPlugin(c.resolved), m.get()) << c.uid;
    }
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0].first, "[$]-env");
    EXPECT_EQ(renames[0].second, "L1-env");
}

TEST_F(ModuleFixture, ParameterListsAreUpgradedAndBounded)
{
    auto m = make("tBoth", "m", 0);
    auto apply = [&](const char* list, const char* state) {
        picojson::value l, s;
        ASSERT_TRUE(picojson::parse(l, list).empty());
        ASSERT_TRUE(picojson::parse(s, state).empty());
        m->setParametersFromList(l, s);
    };
    // Written with two common parameters: "-" goes in at index 2, the rest moves up.
    apply("[1.0, 0.0, 0.8, 0.9]", R"({"ncpp": 2})");
    EXPECT_EQ(m->getParameterValue(2), 0.0f);
    EXPECT_EQ(m->getParameterValue(3), 0.8f);
    EXPECT_EQ(m->getParameterValue(4), 0.9f);
    // ncpp 3 or missing: unchanged; a short list sets the rest to defaults.
    apply("[1.0, 0.0, 0.1, 0.6]", R"({"ncpp": 3})");
    EXPECT_EQ(m->getParameterValue(2), 0.1f);
    EXPECT_EQ(m->getParameterValue(4), 0.5f);
    apply("[1.0, 0.0, 0.3]", "{}");
    EXPECT_EQ(m->getParameterValue(3), 0.25f);
    // A newer layout with four common parameters: the extra one is dropped.
    apply("[1.0, 0.0, 0.0, 0.77, 0.4, 0.6]", R"({"ncpp": 4})");
    EXPECT_EQ(m->getParameterValue(3), 0.4f);
    EXPECT_EQ(m->getParameterValue(4), 0.6f);

    // Values are normalised: a stored value outside 0..1 is clamped into it.
    apply("[1e9, -1e30, 4294967296, 2.0, -0.25]", "{}");
    for (const auto& [index, expected] : {std::pair{0, 1.0f}, {1, 0.0f}, {2, 1.0f}, {3, 1.0f}, {4, 0.0f}})
        EXPECT_EQ(m->getParameterValue(index), expected) << index;

    // A list far longer than the module (and than 128): the excess is ignored.
    picojson::array huge(300, picojson::value(0.5));
    m->takeChangedParameters();
    m->beginBlock();
    m->setParametersFromList(picojson::value(huge), picojson::value());
    const auto dirty = m->peekFirstChangedSet();
    EXPECT_EQ(dirty[0] & ~std::uint64_t{0x1f}, 0u);
    EXPECT_EQ(dirty[1], 0u);
    EXPECT_EQ(m->getNumParameterValues(), m->getNumParameters());
    EXPECT_EQ(m->getValueCacheSize(), m->getNumParameters());
}

TEST_F(ModuleFixture, BypassModulationProcessorSwitchesAtHalf)
{
    auto m = make("tBoth", "m", 0);
    auto* processor = m->getBypassModulationProcessor(false);
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(m->getBypassModulationProcessor(true), nullptr);
    EXPECT_TRUE(processor->isValueBipolar(0));
    const std::pair<float, bool> steps[] = {{0.5f, true}, {0.4f, true}, {0.51f, false}, {1.0f, false}};
    for (const auto& [value, bypassed] : steps)
    {
        processor->setModulatedValue(0, value);
        EXPECT_EQ(m->isBypassed(), bypassed) << value;
    }
    EXPECT_EQ(m->setBypassedCalls, 2);
}

TEST_F(ModuleFixture, FeedbackPluginFollowsTheVoicesAndGoesWithTheModule)
{
    auto plain = make("tBoth", "plain", 0);
    EXPECT_EQ(plain->createFeedbackEffect(V3Test::TestInfos::both, "x"), nullptr);

    auto m = make("tFeedback", "host", 0);
    m->noteOn(60, 100, 0, nullptr);
    auto* voice = m->activeVoice(0);
    EXPECT_EQ(voice->getLinkedVoice(), nullptr);

    ZntPlugin* fx = m->createFeedbackEffect(V3Test::TestInfos::both, "ignored");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(m->getCustomFeedbackPlugin(), fx);
    EXPECT_EQ(fx->getContainerModule(), m.get());
    EXPECT_EQ(fx->getInstanceName(), "Test Both");
    ASSERT_NE(voice->getLinkedVoice(), nullptr) << "attaching links the running voices";
    EXPECT_EQ(voice->findVoiceOfModule(fx->getSerialNumber()), voice->getLinkedVoice());
    EXPECT_FLOAT_EQ(m->getWeight(), 0.25f + 0.1f);

    const int destroyedBefore = TestModule::destroyed;
    m->setCustomFeedbackPlugin(fx);
    EXPECT_EQ(TestModule::destroyed, destroyedBefore) << "attaching the attached plug-in changes nothing";

    std::vector<std::string> removed;
    auto sub = host.hub.moduleRemoved.subscribe([&](const std::string& uid) { removed.push_back(uid); });
    const std::string fxUid = fx->getUid();
    m.reset();
    EXPECT_EQ(TestModule::destroyed, destroyedBefore + 2);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], fxUid);
}

TEST_F(ModuleFixture, WeightsFollowLevelAndLayerPolyphony)
{
    auto layerModule = make("tBoth", "L", 0);
    TestLayer layer(layerModule.get());
    auto perVoice = make("tBoth", "a", 0);
    auto global = make("tGlobal", "b", 1);
    perVoice->setLayer(&layer);
    global->setLayer(&layer);
    EXPECT_FLOAT_EQ(perVoice->getTotalWeight(), 0.1f * 8.0f);
    EXPECT_FLOAT_EQ(global->getTotalWeight(), 0.2f);
    perVoice->setParameterValue(3, 0.4f);
    EXPECT_TRUE(layer.changed);
}

TEST_F(ModuleFixture, IdleAndBusFlagsAreWiredAtStartAndAttach)
{
    auto idle = make("tIdle", "i", 1);
    EXPECT_TRUE(idle->receivesMidiMessages());
    EXPECT_TRUE(idle->wantsTransport());
    host.hub.idle();
    EXPECT_EQ(idle->idles, 1);
    idle->stop();
    host.hub.idle();
    EXPECT_EQ(idle->idles, 1);

    auto bus = make("tBus", "bus", 1);
    ASSERT_EQ(host.registeredBuses.size(), 1u);
    EXPECT_EQ(host.registeredBuses[0], bus.get());
    bus.reset();
    EXPECT_TRUE(host.registeredBuses.empty()) << "release unregisters the module";
}

TEST_F(ModuleFixture, TransportStartClearsVoicesWhenTheModuleAsks)
{
    auto m = make("tBoth", "m", 0);
    m->noteOn(60, 100, 0, nullptr);
    auto* v = m->activeVoice(0);
    const int clears = v->clears;
    m->transportStarted();
    EXPECT_EQ(v->clears, clears + 1);
    m->transportStopped();
    EXPECT_EQ(v->clears, clears + 1);
}
/** A module type with more parameters than an object can store, and two preset-parameter sets. */
struct WideModule : TestModule
{
    WideModule(Znt::IModuleHost* host, const std::string& uid) : TestModule(host, uid, V3Test::TestInfos::both) {}
    int getNumParameters() override { return 200; }
    int getNumPresetParameters() override { return 2; }
    std::string getPresetParametersName(int index) override { return "P" + std::to_string(index); }
    std::string getPresetParametersText(int index) override
    {
        return index == 0 ? R"({"parameters": [1.0, 0.0, 0.0, 0.125]})" : "{not json";
    }
    void onPresetApplied() override { ++presetsApplied; }
    int presetsApplied = 0;
};

TEST_F(ModuleFixture, ParametersBeyondTheStorageAreIgnored)
{
    ModulePtr m(new WideModule(&host, "wide"));
    m->start();
    m->setProcessingLevel(0);
    m->rebuildVoices(false, false);
    EXPECT_EQ(m->getNumParameterValues(), Tolvane::InternalPlugin::maxParameters);
    EXPECT_EQ(m->getValueCacheSize(), Tolvane::InternalPlugin::maxParameters);

    m->setParametersFromList(picojson::value(picojson::array(300, picojson::value(0.75))), picojson::value());
    EXPECT_EQ(m->getParameterValue(127), 0.75f);
    EXPECT_EQ(m->getParameterValue(128), 0.0f);
    m->setParameterValue(150, 0.5f);
    m->parameterChanged(150, 0.5f);
    EXPECT_EQ(m->getCachedValue(150), 0.0f);

    ASSERT_NE(m->noteOn(60, 100, 0, nullptr), nullptr);
    EXPECT_EQ(m->activeVoice(0)->getNumValues(), Tolvane::InternalPlugin::maxParameters);
}

TEST_F(ModuleFixture, PresetParameterSetsApplyOnlyValidText)
{
    ModulePtr m(new WideModule(&host, "p"));
    m->start();
    auto* wide = static_cast<WideModule*>(m.get());
    m->setPresetParameters(1);
    EXPECT_EQ(m->getCurrentPresetParameters(), -1);
    EXPECT_EQ(wide->presetsApplied, 1);
    m->setPresetParameters(0);
    EXPECT_EQ(m->getCurrentPresetParameters(), 0);
    EXPECT_EQ(m->getName(), "P0");
    EXPECT_EQ(m->getParameterValue(TestModule::kLevel), 0.125f);
    EXPECT_EQ(m->getParameterValue(TestModule::kLevel + 1), 0.5f) << "missing entries take their defaults";
    EXPECT_EQ(wide->presetsApplied, 2);
}

TEST_F(ModuleFixture, DuplicateAsksTheHolderAndVoicesFallBackToTheDefaultScale)
{
    auto m = make("tBoth", "m", 0);
    std::vector<ZntPlugin*> asked;
    host.duplicator = [&](ZntPlugin* original) -> ZntPlugin* {
        asked.push_back(original);
        return nullptr;
    };
    EXPECT_EQ(m->duplicate(), nullptr);
    EXPECT_EQ(asked, std::vector<ZntPlugin*>{m.get()});

    m->noteOn(60, 100, 0, nullptr);
    EXPECT_EQ(&m->activeVoice(0)->getTuningScale(), &Tolvane::TuningScale::getDefault());
    Tolvane::TuningScale own;
    host.tuningScale = &own;
    EXPECT_EQ(&m->activeVoice(0)->getTuningScale(), &own);
    host.tuningScale = nullptr;
}
} // namespace
