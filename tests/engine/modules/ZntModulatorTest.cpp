#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntModulator.h"
#include "kernel/IVoiceManager.h"
#include "tests/support/engine/KindsFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace V3Test;
using Znt::ZntModulator;

struct ModulatorFixture : ::testing::Test
{
    void SetUp() override
    {
        registerTestModules();
        registerKindsModules();
    }

    KindsLfo* lfo(const std::string& uid, std::uint8_t level, Znt::ILayerHost* layer = nullptr)
    {
        auto* m = placeModule(new KindsLfo(&inst, uid), &inst, level, layer);
        modules.emplace_back(m);
        return m;
    }
    KindsEffect* fx(const std::string& uid, std::uint8_t level, Znt::ILayerHost* layer = nullptr)
    {
        auto* m = placeModule(new KindsEffect(&inst, uid), &inst, level, layer);
        modules.emplace_back(m);
        return m;
    }
    int dataChanges(KindsLfo* m)
    {
        auto counter = std::make_shared<int>(0);
        holder.subscribe(m->getLinksModel().dataChanged, [counter](int) { ++*counter; });
        counters.push_back(counter);
        return static_cast<int>(counters.size()) - 1;
    }
    /** The modulator's state with its "links" replaced by links. */
    static picojson::value stateWithLinks(ZntModulator* m, picojson::array links)
    {
        picojson::value state;
        m->getState(state);
        state.get<picojson::object>()["links"] = picojson::value(std::move(links));
        return state;
    }
    static picojson::value linkJson(const std::string& uid, int p, bool removable)
    {
        picojson::object o;
        o["uid"] = picojson::value(uid);
        o["p"] = picojson::value(static_cast<std::int64_t>(p));
        o["s"] = picojson::value(static_cast<std::int64_t>(0));
        o["x"] = picojson::value(removable);
        o["k"] = picojson::value(0.5);
        return picojson::value(std::move(o));
    }

    KindsInstrument inst;
    std::vector<ModulePtr<Znt::ZntPlugin>> modules;
    picoevents::ScopedCallbacksHolder holder;
    std::vector<std::shared_ptr<int>> counters;
};

// Parameters, level, freeze -------------------------------------------------------------------------

TEST_F(ModulatorFixture, ReportsItsSevenParametersWithTextsAndPolarity)
{
    KindsLfo* m = lfo("lfo", 1);
    EXPECT_EQ(m->ZntModulator::getNumParameters(), 7);
    const char* names[] = {"Bypass", "Tempo sync", "Contextual", "Mod amount", "Freeze", "unused", "unused"};
    const float defaults[] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(m->getParameterName(i), names[i]) << i;
        EXPECT_FLOAT_EQ(m->getParameterDefaultValue(i), defaults[i]) << i;
    }
    EXPECT_EQ(m->getNumInputChannels(), 0);
    EXPECT_EQ(m->getNumOutputChannels(), 1);
    EXPECT_EQ(m->parameterValueToText(4, 0.5f), "OFF");
    EXPECT_EQ(m->parameterValueToText(4, 0.51f), "ON");

    EXPECT_EQ(m->parameterValueToText(3, 0.75f), "75 %");
    m->setPolarity(1);
    EXPECT_TRUE(m->isParameterBipolar(3));
    EXPECT_EQ(m->parameterValueToText(3, 0.75f), "50 %");
    for (int i : {0, 1, 2, 4, 5, 6})
        EXPECT_FALSE(m->isParameterBipolar(i)) << i;
    EXPECT_FLOAT_EQ(m->getWeight(), 0.5f / 128.0f);
}

TEST_F(ModulatorFixture, BypassedVoiceIsNeutralWhateverItsAmount)
{
    struct Case
    {
        int polarity;
        bool bypassed;
        float expected;
    } cases[] = {{0, true, 0.0f}, {1, true, 0.5f}, {2, true, 0.5f}, {0, false, 0.8f}, {1, false, 0.8f}};
    int n = 0;
    for (const Case& c : cases)
    {
        KindsLfo* m = lfo("lfo" + std::to_string(++n), 1);
        m->setPolarity(c.polarity);
        m->setParameterValue(ZntModulator::kModAmount, 0.8f);
        m->beginBlock();
        m->setParameterValue(Znt::ZntPlugin::kBypass, c.bypassed ? 0.0f : 1.0f);
        ASSERT_NE(m->voice(), nullptr);
        EXPECT_FLOAT_EQ(m->voice()->getLevel(), c.expected) << c.polarity << c.bypassed;
        EXPECT_EQ(m->voice()->active, !c.bypassed);
    }
}

TEST_F(ModulatorFixture, FreezeAboveHalfHoldsTheOutputs)
{
    KindsLfo* m = lfo("lfo", 1);
    m->beginBlock();
    const float before = m->getModulatorOutput(0);
    m->setParameterValue(ZntModulator::kFreeze, 0.6f);
    m->beginBlock();
    m->beginBlock();
    EXPECT_FLOAT_EQ(m->getModulatorOutput(0), before);
    m->setParameterValue(ZntModulator::kFreeze, 0.5f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(m->getModulatorOutput(0), before + 0.1f);
}

TEST_F(ModulatorFixture, OutputsWithoutVoiceAndDisplayNames)
{
    KindsLfo* m = lfo("lfo", 1);
    m->deleteVoiceManager();
    EXPECT_FLOAT_EQ(m->getModulatorOutput(0), 0.0f);

    m->setCustomOutputNames({"Custom", ""});
    EXPECT_EQ(m->getOutputDisplayName(0), "Ramp");
    m->customNames = true;
    EXPECT_EQ(m->getOutputDisplayName(0), "Custom");
    EXPECT_EQ(m->getOutputDisplayName(1), "Inverse");
    EXPECT_EQ(m->getCustomOutputName(2), "");
}

TEST_F(ModulatorFixture, ChangingToTheSameLevelStillRebuildsAndAnnounces)
{
    KindsLfo* m = lfo("lfo", 1);
    int announced = 0;
    holder.subscribe(inst.hub.modulatorChanged, [&](ZntModulator* x) { announced += x == m; });
    KindsLfo::Voice* old = m->voice();
    m->changeProcessingLevel(1);
    EXPECT_EQ(announced, 1);
    EXPECT_NE(m->voice(), nullptr);
    EXPECT_NE(m->voice(), old);
}

TEST_F(ModulatorFixture, LayerEnvelopeIsOfferedOnlyToAnEmptyLayer)
{
    KindsLayer layer(&inst);
    auto* first = new KindsLfo(&inst, "env1");
    first->envelopeKind = true;
    placeModule(first, &inst, 0, &layer);
    modules.emplace_back(first);
    auto* second = new KindsLfo(&inst, "env2");
    second->envelopeKind = true;
    placeModule(second, &inst, 0, &layer);
    modules.emplace_back(second);
    EXPECT_EQ(layer.envelope, first);
}

// State -------------------------------------------------------------------------------------------

TEST_F(ModulatorFixture, StateKeysAndPolarityReading)
{
    KindsLfo* m = lfo("lfo", 1);
    picojson::value state;
    m->getState(state);
    for (const char* key : {"links", "o", "bp"})
        EXPECT_NE(Tolvane::Json::find(state, key), nullptr) << key;
    EXPECT_EQ(Tolvane::Json::find(state, "customOutputs"), nullptr);

    struct Case
    {
        const char* bp; // JSON text, or null for no key
        int expected;
    } cases[] = {{"true", 1}, {"false", 0}, {"2", 2}, {nullptr, 0}, {"\"x\"", 0}, {"4294967297", 1}};
    for (const Case& c : cases)
    {
        m->setPolarity(5);
        picojson::value s = state;
        if (c.bp != nullptr)
        {
            picojson::value bp;
            ASSERT_TRUE(picojson::parse(bp, c.bp).empty());
            s.get<picojson::object>()["bp"] = bp;
        }
        else
        {
            s.get<picojson::object>().erase("bp");
        }
        ASSERT_TRUE(m->setState(s));
        EXPECT_EQ(m->getPolarity(), c.expected) << (c.bp ? c.bp : "absent");
    }
}

TEST_F(ModulatorFixture, StateWithWrongKindsKeepsDefaults)
{
    KindsLfo* m = lfo("lfo", 1);
    picojson::value state;
    m->getState(state);
    auto& o = state.get<picojson::object>();
    o["o"] = picojson::value(std::string("seven"));
    o["links"] = picojson::value(picojson::object{});
    o["customOutputs"] = picojson::value(std::string("names"));
    ASSERT_TRUE(m->setState(state));
    EXPECT_EQ(m->getStoredOption(), 0);
    EXPECT_FALSE(m->hasPendingLinks());
    EXPECT_TRUE(m->getCustomOutputNames().empty());

    o["links"] = picojson::value(picojson::array{});
    picojson::array names{picojson::value(std::string("A")), picojson::value(3.0), picojson::value(std::string("B"))};
    o["customOutputs"] = picojson::value(names);
    o["o"] = picojson::value(static_cast<std::int64_t>(9));
    ASSERT_TRUE(m->setState(state));
    EXPECT_FALSE(m->hasPendingLinks());
    EXPECT_EQ(inst.pendingLinks, 0);
    EXPECT_EQ(m->getStoredOption(), 9);
    EXPECT_EQ(m->getCustomOutputNames(), (std::vector<std::string>{"A", "B"}));

    picojson::value again;
    m->getState(again);
    EXPECT_TRUE(Tolvane::Json::getAs<picojson::array>(again, "customOutputs") != nullptr);
}

TEST_F(ModulatorFixture, LinksComeBackAfterStateReloadWithTheirSettings)
{
    KindsLfo* m = lfo("lfo", 1);
    KindsEffect* target = fx("fx", 1);
    m->addModulationLink(target, 3, 1);
    m->setLinkAmount(0, 0.25f);
    m->setLinkCurve(0, 3);
    picojson::value state;
    m->getState(state);

    ASSERT_TRUE(m->setState(state));
    EXPECT_EQ(m->getNumLinks(), 0);
    EXPECT_TRUE(m->hasPendingLinks());
    EXPECT_EQ(inst.pendingLinks, 1);
    m->syncParameterCache(false);
    EXPECT_EQ(m->getNumLinks(), 0);
    m->syncParameterCache(true);
    ASSERT_EQ(m->getNumLinks(), 1);
    EXPECT_FALSE(m->hasPendingLinks());
    const auto& links = m->getLinksModel();
    EXPECT_EQ(links.getLinkTargetUid(0), "fx");
    EXPECT_EQ(links.getLinkSourceOutput(0), 1);
    EXPECT_FLOAT_EQ(links.getLinkK(0), 0.25f);
    EXPECT_EQ(links.getLinkCurve(0), 3);
    // The global target is bound at once.
    EXPECT_NE(target->voice()->getFirstLink(), nullptr);
}

// A state's links beyond the limit are neither kept nor counted for the link pool: the
// modulator (and each of its clones) holds the valid ones up to kMaxLinks, in order.
TEST_F(ModulatorFixture, AStateGivesAtMostTheLinkLimit)
{
    KindsLfo* m = lfo("lfo", 1);
    fx("fx", 1);
    picojson::array links{picojson::value(std::int64_t{7})};
    for (int i = 0; i < 20000; ++i)
        links.push_back(linkJson("fx", i % 100, true));
    ASSERT_TRUE(m->setState(stateWithLinks(m, std::move(links))));
    EXPECT_EQ(inst.pendingLinks, Tolvane::ModulationLinksModel::kMaxLinks);
    m->syncParameterCache(true);
    ASSERT_EQ(m->getNumLinks(), Tolvane::ModulationLinksModel::kMaxLinks);
    EXPECT_EQ(m->getLinksModel().getLinkParameter(Tolvane::ModulationLinksModel::kMaxLinks - 1), 55);
}

// Links -------------------------------------------------------------------------------------------

TEST_F(ModulatorFixture, ScriptCreateLinkAnswersMinusOneOrTheNewCount)
{
    KindsLfo* m = lfo("lfo", 1);
    fx("fx", 1);
    EXPECT_EQ(m->scriptCreateLink(0, "nobody", 3), -1);
    EXPECT_EQ(m->getNumLinks(), 0);

    const int count = m->scriptCreateLink(1, "fx", 3);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(m->scriptGetLinkTarget(count - 1), "fx");
    EXPECT_EQ(m->scriptGetLinkTargetParameter(count - 1), 3);
    EXPECT_EQ(m->scriptGetLinkSource(count - 1), 1);

    inst.primary = false;
    EXPECT_EQ(m->scriptCreateLink(0, "fx", 3), 1);
}

TEST_F(ModulatorFixture, LinkModeFollowsTheTargetParameter)
{
    KindsLfo* m = lfo("lfo", 1);
    auto* osc = placeModule(new KindsSineOsc(&inst, "osc"), &inst, 1);
    modules.emplace_back(osc);
    m->addModulationLink(osc, Znt::ZntOsc::kPan, 0);
    m->addModulationLink(osc, Znt::ZntOsc::kLevel, 0);
    EXPECT_EQ(m->getLinksModel().getLinkMode(0), 1);
    EXPECT_EQ(m->getLinksModel().getLinkMode(1), 0);
    // A parameter no module can hold is refused.
    m->addModulationLink(osc, 128, 0);
    m->addModulationLink(nullptr, 3, 0);
    EXPECT_EQ(m->getNumLinks(), 2);
}

TEST_F(ModulatorFixture, RemoveLinkHonoursTheRemovableFlag)
{
    KindsLfo* m = lfo("lfo", 1);
    fx("fx", 1);
    ASSERT_TRUE(m->setState(stateWithLinks(m, {linkJson("fx", 3, false), linkJson("fx", 3, true)})));
    m->syncParameterCache(true);
    ASSERT_EQ(m->getNumLinks(), 2);

    m->scriptRemoveLink(0);
    EXPECT_EQ(m->getNumLinks(), 2);
    EXPECT_EQ(inst.linkRemovedEvents, 0);
    m->scriptRemoveLink(1);
    EXPECT_EQ(m->getNumLinks(), 1);
    EXPECT_EQ(inst.linkRemovedEvents, 1);
    EXPECT_FALSE(m->getLinksModel().getLinkRemovable(0));
}

TEST_F(ModulatorFixture, OnlySetLinkRangeRaisesTheRangeEvent)
{
    KindsLfo* m = lfo("lfo", 1);
    m->addModulationLink(fx("fx", 1), 3, 0);
    m->scriptSetLinkMin(0, 0.1f);
    m->scriptSetLinkMax(0, 0.9f);
    EXPECT_EQ(inst.linkRangeEvents, 0);
    m->scriptSetLinkRange(0, 0.2f, 0.8f);
    EXPECT_EQ(inst.linkRangeEvents, 1);
    EXPECT_FLOAT_EQ(m->scriptGetLinkMin(0), 0.2f);
    EXPECT_FLOAT_EQ(m->scriptGetLinkMax(0), 0.8f);
}

TEST_F(ModulatorFixture, ScriptLinkIndexOutOfRangeIsAScriptErrorAndChangesNothing)
{
    KindsLfo* m = lfo("lfo", 1);
    m->addModulationLink(fx("fx", 1), 3, 0);
    picojson::value before;
    m->getLinksModel().getState(before);
    const std::function<void(int)> calls[] = {
        [&](int i) { m->scriptEnableLink(i, false); },      [&](int i) { (void)m->scriptIsLinkEnabled(i); },
        [&](int i) { (void)m->scriptGetLinkAmount(i); },    [&](int i) { m->scriptSetLinkAmount(i, 0.3f); },
        [&](int i) { (void)m->scriptGetLinkSource(i); },    [&](int i) { (void)m->scriptGetLinkTarget(i); },
        [&](int i) { (void)m->scriptGetLinkTargetParameter(i); }, [&](int i) { (void)m->scriptGetLinkMin(i); },
        [&](int i) { (void)m->scriptGetLinkMax(i); },       [&](int i) { m->scriptSetLinkMin(i, 0.3f); },
        [&](int i) { m->scriptSetLinkMax(i, 0.3f); },       [&](int i) { m->scriptSetLinkRange(i, 0.3f, 0.4f); },
        [&](int i) { m->scriptRemoveLink(i); }};
    for (int bad : {-1, 1, 1000})
        for (const auto& call : calls)
            EXPECT_THROW(call(bad), ZntModulator::ScriptError) << bad;
    picojson::value after;
    m->getLinksModel().getState(after);
    EXPECT_EQ(before.serialize(), after.serialize());
    EXPECT_EQ(inst.linkRangeEvents, 0);
    // The plain setters ignore such indexes.
    m->setLinkAmount(5, 0.1f);
    m->enableLink(-1, false);
    EXPECT_EQ(m->getNumLinks(), 1);
}

TEST_F(ModulatorFixture, PerVoiceRebuildDropsLinksToUnsuitableTargets)
{
    KindsLayer layerA(&inst);
    KindsLayer layerB(&inst);
    KindsLfo* m = lfo("lfo", 0, &layerA);
    KindsEffect* keep = fx("keep", 0, &layerA);
    KindsEffect* bypassTarget = fx("bypass", 0, &layerA);
    KindsEffect* otherLayer = fx("other", 0, &layerB);
    KindsEffect* global = fx("global", 1, &layerA);
    m->addModulationLink(keep, 3, 0);
    m->addModulationLink(bypassTarget, 3, 0);
    m->addModulationLink(bypassTarget, 0, 0);
    m->addModulationLink(otherLayer, 3, 0);
    m->addModulationLink(global, 3, 0);
    m->addModulationLink(&layerA.getLayerModule(), 3, 0);
    ASSERT_EQ(m->getNumLinks(), 6);

    m->rebuildVoices(false, true);
    ASSERT_EQ(m->getNumLinks(), 1);
    EXPECT_EQ(m->getLinksModel().getLinkTargetUid(0), "keep");
}

TEST_F(ModulatorFixture, GlobalModulatorKeepsLinksAndBindsGlobalTargetsAtOnce)
{
    KindsLayer layerA(&inst);
    KindsLayer layerB(&inst);
    KindsLfo* m = lfo("lfo", 1, &layerA);
    KindsEffect* global = fx("global", 1, &layerB);
    KindsEffect* bypassTarget = fx("bypass", 0, &layerA);
    m->addModulationLink(global, 3, 0);
    m->addModulationLink(bypassTarget, 0, 0);
    m->rebuildVoices(true, true);
    ASSERT_EQ(m->getNumLinks(), 2);

    // Live at once: the modulator's ramp drives the global effect's "Dry/Wet".
    ASSERT_NE(global->voice()->getFirstLink(), nullptr);
    ASSERT_NE(bypassTarget->getBypassModulationProcessor(false)->getFirstLink(), nullptr);
    m->setParameterValue(KindsLfo::kRate, 0.25f);
    m->beginBlock();
    m->beginBlock();
    global->beginBlock();
    EXPECT_FLOAT_EQ(global->voice()->getModulatedValue(Znt::ZntEffect::kDryWet), 0.5f);
    EXPECT_EQ(m->getLinkedParameterText(0, 0.25f), "25 %");
    EXPECT_EQ(m->getLinkedParameterText(1, 0.25f), "");
}

TEST_F(ModulatorFixture, ModulatorDrivesAnOscillatorPitch)
{
    KindsLfo* m = lfo("lfo", 1);
    auto* osc = placeModule(new KindsSineOsc(&inst, "osc"), &inst, 1);
    modules.emplace_back(osc);
    m->addModulationLink(osc, Znt::ZntOsc::kPitch, 0);
    const float before = osc->voice()->totalRatio;
    m->setParameterValue(KindsLfo::kRate, 0.75f);
    m->beginBlock();
    osc->beginBlock();
    EXPECT_GT(osc->voice()->totalRatio, before);
    EXPECT_TRUE(osc->voice()->pitchDirty);
}

TEST_F(ModulatorFixture, RenamesRemovalsAndNotices)
{
    KindsLfo* m = lfo("lfo", 1);
    KindsEffect* a = fx("a", 1);
    KindsEffect* b = fx("b", 1);
    m->addModulationLink(a, 3, 0);
    m->addModulationLink(b, 3, 0);
    m->addModulationLink(a, 4, 0);
    const int counter = dataChanges(m);

    inst.hub.uidChanged("a", "a2");
    EXPECT_EQ(m->getLinksModel().getLinkTargetUid(0), "a2");
    EXPECT_EQ(m->getLinksModel().getLinkTargetUid(1), "b");
    EXPECT_EQ(m->getLinksModel().getLinkTargetUid(2), "a2");
    EXPECT_EQ(*counters[counter], 0);

    inst.hub.moduleRemoved("nobody");
    EXPECT_EQ(*counters[counter], 0);
    inst.hub.moduleRemoved("a2");
    EXPECT_EQ(*counters[counter], 1);
    ASSERT_EQ(m->getNumLinks(), 1);
    EXPECT_EQ(m->getLinksModel().getLinkTargetUid(0), "b");
}

TEST_F(ModulatorFixture, RecreatedLinksGetNewIdsAndKeepTheirSettings)
{
    KindsLfo* m = lfo("lfo", 1);
    KindsEffect* target = fx("fx", 1);
    m->addModulationLink(target, 3, 1);
    auto& l = m->getLinksModel();
    l.setLinkK(0, 0.3f);
    l.setLinkMin(0, 0.1f);
    l.setLinkMax(0, 0.7f);
    l.setLinkMode(0, 4);
    l.setLinkEnabled(0, false);
    l.setLinkOneShot(0, true);
    l.setLinkRemovable(0, false);
    l.setLinkCurve(0, 5);
    l.setLinkCurveAmount(0, 0.4f);
    const std::int64_t id = l.getLinkId(0);

    target->changeProcessingLevel(1); // raises effectChanged
    ASSERT_EQ(m->getNumLinks(), 1);
    EXPECT_NE(l.getLinkId(0), id);
    EXPECT_FLOAT_EQ(l.getLinkK(0), 0.3f);
    EXPECT_FLOAT_EQ(l.getLinkMin(0), 0.1f);
    EXPECT_FLOAT_EQ(l.getLinkMax(0), 0.7f);
    EXPECT_EQ(l.getLinkMode(0), 4);
    EXPECT_FALSE(l.isLinkEnabled(0));
    EXPECT_TRUE(l.isLinkOneShot(0));
    EXPECT_FALSE(l.getLinkRemovable(0));
    EXPECT_EQ(l.getLinkCurve(0), 5);
    EXPECT_FLOAT_EQ(l.getLinkCurveAmount(0), 0.4f);
    EXPECT_NE(target->voice()->getFirstLink(), nullptr);

    // A target no longer registered is dropped silently.
    l.setLinkTargetUid(0, "gone");
    ZntModulator::recreateLinks(m, Tolvane::ModulationLinksModel(l));
    EXPECT_EQ(m->getNumLinks(), 0);
}

TEST_F(ModulatorFixture, PerVoiceModulatorDropsLinksToATargetThatTurnsGlobal)
{
    KindsLfo* m = lfo("lfo", 0);
    KindsEffect* target = fx("fx", 0);
    m->addModulationLink(target, 3, 0);
    const int counter = dataChanges(m);
    target->changeProcessingLevel(1);
    EXPECT_EQ(m->getNumLinks(), 0);
    EXPECT_EQ(*counters[counter], 1);
}

TEST_F(ModulatorFixture, CopyIsLinkedToTheSameTargets)
{
    KindsLfo* m = lfo("lfo", 1);
    m->addModulationLink(fx("fx", 1), 3, 1);
    m->setLinkAmount(0, 0.6f);
    inst.duplicator = [this](Znt::ZntPlugin*) -> Znt::ZntPlugin* { return placeModule(new KindsLfo(&inst, "copy"), &inst, 1); };
    ModulePtr<Znt::ZntPlugin> copy(m->duplicate());
    auto* lfoCopy = dynamic_cast<KindsLfo*>(copy.get());
    ASSERT_NE(lfoCopy, nullptr);
    ASSERT_EQ(lfoCopy->getNumLinks(), 1);
    EXPECT_EQ(lfoCopy->getLinksModel().getLinkTargetUid(0), "fx");
    EXPECT_EQ(lfoCopy->getLinksModel().getLinkSourceOutput(0), 1);
    EXPECT_FLOAT_EQ(lfoCopy->getLinksModel().getLinkK(0), 0.6f);
    EXPECT_EQ(m->getNumLinks(), 1);
}

TEST_F(ModulatorFixture, ParameterLinksQueryHandsOutRecordsWithDefaultCurve)
{
    KindsLfo* m = lfo("lfo", 1);
    KindsEffect* target = fx("fx", 1);
    m->addModulationLink(target, 3, 1);
    m->addModulationLink(target, 4, 0);
    m->addModulationLink(fx("other", 1), 3, 0);
    m->setLinkCurve(0, 3);
    m->setLinkCurveAmount(0, 0.5f);

    std::vector<Tolvane::ModulationLinkModel> all;
    inst.hub.parameterLinksQuery("fx", -1, all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].secondText, "lfo");
    EXPECT_EQ(all[0].sourceOutput, 1);
    EXPECT_EQ(all[0].curve, 0);
    EXPECT_FLOAT_EQ(all[0].curveAmount, 1.0f);
    EXPECT_EQ(all[0].targetSerial, 0);

    std::vector<Tolvane::ModulationLinkModel> one;
    inst.hub.parameterLinksQuery("fx", 4, one);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].parameterIndex, 4);
}

TEST_F(ModulatorFixture, LinkRecordRequestUsesTheRecordSettings)
{
    KindsLfo* m = lfo("lfo", 1);
    fx("fx", 1);
    Tolvane::ModulationLinkModel record;
    record.secondText = "lfo";
    record.targetUid = "fx";
    record.parameterIndex = 3;
    record.mode = 2;
    record.amount = 0.4f;
    record.removable = false;
    inst.hub.linkRecordRequested(record);
    record.targetUid = "nobody";
    inst.hub.linkRecordRequested(record);
    ASSERT_EQ(m->getNumLinks(), 1);
    EXPECT_EQ(m->getLinksModel().getLinkMode(0), 2);
    EXPECT_FLOAT_EQ(m->getLinksModel().getLinkK(0), 0.4f);
    EXPECT_FALSE(m->getLinksModel().getLinkRemovable(0));
}

TEST_F(ModulatorFixture, RemovingAllLinksEndsWithoutAPrimaryInstrument)
{
    // Without a primary instrument nobody answers a removal request. A modulator that kept
    // asking would never return: past the bound the guard answers, so the test ends and fails.
    constexpr int requestBound = 16;
    int unansweredRequests = 0;
    picoevents::ScopedCallbacksHolder guard;
    guard.subscribe(inst.hub.linkRemovalRequested, [&](Znt::ZntModulator* modulator, int index) {
        if (!inst.primary && ++unansweredRequests > requestBound && modulator != nullptr)
            modulator->removeModulationLink(index);
    });

    KindsLfo* m = lfo("lfo", 1);
    KindsEffect* target = fx("fx", 1);
    m->addModulationLink(target, 3, 0);
    m->addModulationLink(target, 4, 0);
    inst.primary = false;
    m->removeAllModulationLinks();
    EXPECT_LE(unansweredRequests, requestBound) << "removeAllModulationLinks kept requesting removals nobody answers";
    EXPECT_EQ(m->getNumLinks(), 0);
    EXPECT_EQ(target->voice()->getFirstLink(), nullptr);

    // setState removes the links the same way.
    inst.primary = true;
    m->addModulationLink(target, 3, 0);
    inst.primary = false;
    unansweredRequests = 0;
    picojson::value state;
    m->getState(state);
    EXPECT_TRUE(m->setState(state));
    EXPECT_LE(unansweredRequests, requestBound) << "setState kept requesting removals nobody answers";
    EXPECT_EQ(m->getNumLinks(), 0);
}

TEST_F(ModulatorFixture, RemovedLinkUnbindsItsLiveLinks)
{
    KindsLfo* m = lfo("lfo", 1);
    KindsEffect* target = fx("fx", 1);
    m->addModulationLink(target, 3, 0);
    ASSERT_NE(target->voice()->getFirstLink(), nullptr);
    const int suspensions = inst.suspensions;
    m->removeModulationLink(0);
    EXPECT_EQ(target->voice()->getFirstLink(), nullptr);
    EXPECT_EQ(inst.linkRemovedEvents, 1);
    EXPECT_GT(inst.suspensions, suspensions);
    EXPECT_EQ(inst.suspensionDepth, 0);
    m->removeModulationLink(3);
    EXPECT_EQ(inst.linkRemovedEvents, 1);
}
} // namespace
