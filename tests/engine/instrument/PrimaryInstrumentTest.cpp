#include "InstrumentTestKinds.h"
#include "StateTestServices.h"

#include "kernel/Configuration.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

using InstrumentTest::Fixture;
using Znt::ZntInstrument;
using Znt::ZntLayer;

namespace
{
struct PrimaryFixture : Fixture
{
    PrimaryFixture()
    {
        instrument->setServices(&services);
        holder.subscribe(instrument->instrumentChanged, [this](ZntInstrument*) { ++changes; });
        holder.subscribe(hub.moduleRemoved, [this](const std::string& uid) {
            removed.push_back(uid);
            suspendedWhileRemoved.push_back(instrument->isRenderSuspended());
        });
    }
    ~PrimaryFixture() { holder.unsubscribeAll(); }

    /** Subscriber counts of the thirteen answered events, in subscription order. */
    std::vector<std::size_t> answerCounts()
    {
        Znt::InstrumentEvents& e = services.events;
        return {e.queryInstrument.size(),          hub.newerPanelLoaded.size(),      e.setModuleParameter.size(),
                hub.linkRequested.size(),          hub.linkRecordRequested.size(),   hub.linkRemovalRequested.size(),
                hub.linkRangeChanged.size(),       e.patchFormatUpgrade.size(),      hub.deleteModuleRequested.size(),
                hub.moduleRemoved.size() - 1,      e.effectGlobalModeChanged.size(), e.modulatorGlobalModeChanged.size(),
                e.saveQuickSlotPreset.size()};
    }

    StateTest::Services services;
    V3Test::RecordingAlerts alerts;
    picoevents::ScopedCallbacksHolder holder;
    int changes = 0;
    std::vector<std::string> removed;
    std::vector<bool> suspendedWhileRemoved;
};

TEST(PrimaryInstrument, SubscribesEveryAnswerThenAnnouncesItself)
{
    PrimaryFixture f;
    std::vector<std::size_t> seenAtAnnouncement;
    f.holder.subscribe(f.services.events.primaryInstrumentChanged, [&](ZntInstrument* i) {
        EXPECT_EQ(i, f.instrument.get());
        seenAtAnnouncement = f.answerCounts();
    });
    f.instrument->makePrimary(true);
    EXPECT_TRUE(f.instrument->getIsPrimary());
    EXPECT_EQ(seenAtAnnouncement, std::vector<std::size_t>(13, 1));
    ZntInstrument* answer = nullptr;
    f.services.events.queryInstrument(answer);
    EXPECT_EQ(answer, f.instrument.get());

    f.instrument->makePrimary(false);
    EXPECT_FALSE(f.instrument->getIsPrimary());
    EXPECT_EQ(f.answerCounts(), std::vector<std::size_t>(13, 0));
}

TEST(PrimaryInstrument, RetiringFadesOutOverOneSecond)
{
    PrimaryFixture f;
    f.instrument->start();
    // Never primary: still retires and stores false; the audio road fades over one second.
    f.instrument->makePrimary(false);
    EXPECT_FALSE(f.instrument->getIsPrimary());
    EXPECT_FALSE(f.instrument->getAudioProcessor().isPrimary());
    std::array<float, 64> left{}, right{};
    float* outs[2] = {left.data(), right.data()};
    f.instrument->processEventsAndRender(nullptr, nullptr, outs, 64);
    const auto& fade = f.instrument->getAudioProcessor().getOutputStage().outputFade;
    const auto n = static_cast<std::int64_t>(f.instrument->getSampleRate());
    EXPECT_EQ(fade.length, n);
    EXPECT_EQ(fade.target, 0.0f);
    EXPECT_LT(fade.remaining, n);
    EXPECT_GT(fade.remaining, n - 128);
    f.instrument->makePrimary(true);
    EXPECT_TRUE(f.instrument->getAudioProcessor().isPrimary());
    f.instrument->makePrimary(false);
    f.instrument->stop();

    // Without a hub nothing happens, not even the flag.
    Znt::InstrumentProject bare;
    ZntInstrument lone(&bare, "lone");
    lone.makePrimary(false);
    EXPECT_FALSE(lone.getIsPrimary());
    EXPECT_TRUE(lone.getAudioProcessor().isPrimary());
}

TEST(PrimaryInstrument, RemovingAnUnknownUidOnlyAnnouncesIt)
{
    PrimaryFixture f;
    f.instrument->makePrimary(true);
    f.hub.deleteModuleRequested("nobody");
    EXPECT_EQ(f.removed, std::vector<std::string>{"nobody"});
    EXPECT_EQ(f.changes, 0);
}

// The removal edits sub-voice lists the audio thread walks: it runs under the suspension.
TEST(PrimaryInstrument, RemovesModulesUnderTheSuspension)
{
    PrimaryFixture f;
    f.instrument->makePrimary(true);
    f.instrument->addEffect("iFx1", "fx");
    ZntLayer* layer = f.instrument->addLayer();
    layer->addOscillator("iOsc", "osc");
    layer->setLayerEnvelope(layer->addModulator("iEnv", "env"));
    const std::string global = layer->getGlobalOscParameters()->getUid();
    f.changes = 0;
    const int destroyedBefore = InstrumentTest::destroyedModules();

    for (const char* uid : {"fx", "osc", "env"})
        f.hub.deleteModuleRequested(uid);
    EXPECT_EQ(f.removed, (std::vector<std::string>{"fx", "osc", "env"}));
    EXPECT_EQ(f.suspendedWhileRemoved, std::vector<bool>(3, true));
    EXPECT_FALSE(f.instrument->isRenderSuspended());
    EXPECT_EQ(InstrumentTest::destroyedModules() - destroyedBefore, 3);
    EXPECT_EQ(f.instrument->getEffects().size(), 0u);
    EXPECT_EQ(layer->oscillators.size(), 0u);
    EXPECT_EQ(layer->getLayerEnvelope(), nullptr);
    EXPECT_EQ(f.instrument->findPlugin("osc"), nullptr);
    EXPECT_EQ(f.changes, 1); // only the instrument-level module was in a rack of the instrument

    // The layer's global oscillator parameters leave only with their layer.
    f.removed.clear();
    f.hub.deleteModuleRequested(global);
    EXPECT_TRUE(f.removed.empty());
    EXPECT_EQ(layer->getGlobalOscParameters()->getUid(), global);
}

TEST(PrimaryInstrument, RemovingASoloedLayerLowersTheSoloCount)
{
    PrimaryFixture f;
    f.instrument->setExclusiveLayerSolo(false);
    f.instrument->makePrimary(true);
    ZntLayer* soloed = f.instrument->addLayer();
    ZntLayer* other = f.instrument->addLayer();
    ZntLayer* third = f.instrument->addLayer();
    soloed->setSolo(true);
    third->setSolo(true);
    ASSERT_EQ(f.instrument->getSoloCount(), 2);
    f.changes = 0;

    f.hub.deleteModuleRequested(other->getUid());
    EXPECT_EQ(f.instrument->getSoloCount(), 2);
    f.hub.deleteModuleRequested(soloed->getUid());
    EXPECT_EQ(f.instrument->getSoloCount(), 1);
    EXPECT_EQ(f.instrument->getLayers().size(), 1u);
    EXPECT_EQ(f.changes, 2);
}

TEST(PrimaryInstrument, RemovingTheExclusiveSoloLayerForgetsIt)
{
    PrimaryFixture f;
    f.instrument->makePrimary(true);
    ZntLayer* layer = f.instrument->addLayer();
    f.instrument->addLayer();
    layer->setSolo(true);
    ASSERT_EQ(f.instrument->getSoloLayer(), layer);
    f.hub.deleteModuleRequested(layer->getUid());
    EXPECT_EQ(f.instrument->getSoloLayer(), nullptr);
    EXPECT_EQ(f.instrument->getSoloCount(), 0);
}

TEST(PrimaryInstrument, PanelUpdateWarningIsThrottled)
{
    PrimaryFixture f;
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    ZntInstrument::setWarningClock([&now] { return now; });
    f.instrument->makePrimary(true);
    struct Step
    {
        int advanceMs;
        bool shown;
    };
    // The first request of the process is shown; then one per 2001 ms at most.
    const Step steps[] = {{0, true}, {0, false}, {2000, false}, {1, true}, {1500, false}, {501, true}};
    std::size_t shown = 0;
    for (const Step& s : steps)
    {
        now += std::chrono::milliseconds(s.advanceMs);
        f.hub.newerPanelLoaded("Filter");
        shown += s.shown ? 1 : 0;
        EXPECT_EQ(f.alerts.count(), shown) << s.advanceMs;
    }
    const auto alert = f.alerts.alerts().front();
    EXPECT_EQ(alert.title, "Warning");
    EXPECT_EQ(alert.message, "This preset requires an update to the Filter panel");
    ZntInstrument::setWarningClock({});
}

TEST(PrimaryInstrument, QuickSlotWritesExactlyTwoKeys)
{
    PrimaryFixture f;
    f.instrument->makePrimary(true);
    f.services.events.saveQuickSlotPreset("slot1"); // no configuration: nothing happens

    const std::string folder = testing::TempDir() + "primary-instrument-quick-slot";
    std::filesystem::create_directories(folder);
    Tolvane::Configuration* configuration = Tolvane::Configuration::forFolder(folder);
    ASSERT_NE(configuration, nullptr);
    f.services.configuration = configuration;
    ASSERT_TRUE(f.instrument->setState(StateTest::parse(R"({"path":"@ZntInstrument","stash":"s"})")));
    // The load stored the bend settings in the configuration.
    EXPECT_EQ(configuration->getInt("bendSteps", 0), 64);
    picojson::value empty(picojson::object{});
    configuration->setState(empty);
    f.instrument->setName("Pad");

    f.services.events.saveQuickSlotPreset("slot1");
    picojson::value held;
    configuration->getState(held);
    const auto& members = held.get<picojson::object>();
    EXPECT_EQ(members.size(), 2u);
    EXPECT_EQ(configuration->getStringProperty("slot1", ""), "Pad");
    EXPECT_EQ(configuration->getStringProperty("slot1.state", ""), f.instrument->Tolvane::Serializable::getState(false));
    configuration->setState(empty);
}

TEST(PrimaryInstrument, RefreshProjectSettingsLoadsTheInitialPreset)
{
    struct Case
    {
        std::vector<std::string> presets;
        std::string initial;
        bool expansions;
        std::vector<std::string> loaded;
        int changes;
    };
    const Case cases[] = {
        {{}, "", false, {}, 0},
        {{"a", "b"}, "", false, {}, 0},
        {{"a", "b"}, "", true, {"a"}, 1},
        {{"a"}, "init", true, {"init"}, 1},
        {{}, "", true, {}, 1},
    };
    for (const Case& c : cases)
    {
        PrimaryFixture f;
        f.services.ignoreSamples = true;
        f.services.presetList = c.presets;
        f.services.initialPreset = c.initial;
        if (c.expansions)
            f.services.packs[""] = {};
        std::vector<std::string> loaded;
        f.holder.subscribe(f.services.events.loadExpansionPreset, [&](const std::string& expansion, const std::string& name) {
            EXPECT_EQ(expansion, "");
            EXPECT_TRUE(f.instrument->isIgnoringSampleLoads());
            loaded.push_back(name);
        });
        f.instrument->refreshProjectSettings();
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(f.changes, c.changes);
        EXPECT_FALSE(f.instrument->isIgnoringSampleLoads());
    }
}

TEST(PrimaryInstrument, ModuleRequests)
{
    PrimaryFixture f;
    f.instrument->makePrimary(true);
    ZntLayer* layer = f.instrument->addLayer();
    Znt::ZntEffect* effect = layer->addEffect("iFx1", "fx");
    Znt::ZntModulator* modulator = layer->addModulator("iMod", "mod");

    // Parameters by uid, with the index checked.
    f.services.events.setModuleParameter("fx", Znt::ZntPlugin::kTempoSync, 1.0f);
    EXPECT_EQ(effect->getParameterValue(Znt::ZntPlugin::kTempoSync), 1.0f);
    for (const int index : {-1, 99, 1000})
        f.services.events.setModuleParameter("fx", index, 0.5f);
    f.services.events.setModuleParameter("nobody", 0, 0.5f);
    f.services.events.setModuleParameter(f.instrument->getUid(), 0, 0.5f);

    // Global modes regroup the layer's racks.
    ASSERT_EQ(layer->preGainEffects.size(), 1u);
    effect->setProcessingLevel(2);
    f.services.events.effectGlobalModeChanged(effect);
    EXPECT_EQ(layer->preGainEffects.size(), 0u);
    EXPECT_EQ(layer->postGainEffects.size(), 1u);
    modulator->setProcessingLevel(1);
    f.services.events.modulatorGlobalModeChanged(modulator);
    EXPECT_EQ(layer->globalModulators.size(), 1u);
    f.services.events.effectGlobalModeChanged(nullptr);
    f.hub.linkRemovalRequested(nullptr, 0);
    f.hub.linkRequested(nullptr, effect, 0, 0);
}
} // namespace

namespace
{
// A module's state reader asks for the warning while the load holds the suspension: the alert
// waits until the render runs again.
TEST(PrimaryInstrument, PanelWarningOfALoadIsShownAfterTheSuspension)
{
    PrimaryFixture f;
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(2);
    ZntInstrument::setWarningClock([&now] { return now; });
    f.instrument->makePrimary(true);

    class SuspensionProbe : public Tolvane::Platform::AlertBackend
    {
    public:
        explicit SuspensionProbe(ZntInstrument& i) : instrument(i), previous(Tolvane::Platform::setAlertBackend(this)) {}
        ~SuspensionProbe() override { Tolvane::Platform::setAlertBackend(previous); }
        int show(const Tolvane::Platform::AlertRequest& request) override
        {
            messages.push_back(request.message);
            suspended.push_back(instrument.isRenderSuspended());
            return 0;
        }
        ZntInstrument& instrument;
        Tolvane::Platform::AlertBackend* previous;
        std::vector<std::string> messages;
        std::vector<bool> suspended;
    } probe(*f.instrument);

    ASSERT_TRUE(f.instrument->setState(StateTest::parse(R"({"path":"@ZntInstrument","fxs":[
        {"path":"iFx1","uid":"a","panelVersion":5},{"path":"iFx2","uid":"b","panelVersion":5}]})")));
    EXPECT_EQ(probe.messages, std::vector<std::string>{"This preset requires an update to the Fx Pre panel"});
    EXPECT_EQ(probe.suspended, std::vector<bool>{false});
    ZntInstrument::setWarningClock({});
}
} // namespace
