#include "engine/adapters/ZntJ5EffectTable.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ParallelEffectChain.h"
#include "engine/registry/ModuleRegistration.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstPlugin.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/engine/adapters/ProbeEffect.h"
#include "tests/support/engine/InstrumentOnProject.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace V3Test::Adapters
{
namespace
{
void registerEverything()
{
    Znt::registerAllModules();
    registerProbes();
}

/** An instrument with "@J5Probe" in its own effect rack ("top") and in a layer ("inner"). */
struct ProbeInstrument
{
    explicit ProbeInstrument(const char* topSettings = "{}", const char* innerSettings = "{}")
    {
        picojson::value document;
        const std::string text = std::string(R"({"path":"@ZntInstrument",
            "layers":[{"path":"@ZntLayer","uid":"L","fxs":{"a":[{"path":"@J5Probe","uid":"inner","pluginSettings":)") +
                                 innerSettings + R"(}]}}],
            "fxs":{"a":[{"path":"@J5Probe","uid":"top","pluginSettings":)" + topSettings + "}]}}";
        EXPECT_TRUE(Tolvane::JsonText::parse(text, document).empty());
        EXPECT_TRUE(on.instrument->setState(document));
        top = dynamic_cast<ProbeAdapter*>(on.instrument->findPlugin("top"));
        inner = dynamic_cast<ProbeAdapter*>(on.instrument->findPlugin("inner"));
    }
    [[nodiscard]] static int prepares(ProbeAdapter* fx) { return fx->getEffect().countOf(ProbeCall::setStreamInfo); }

    InstrumentOnProject on{picojson::value(picojson::object{}), "u", registerEverything};
    ProbeAdapter* top = nullptr;
    ProbeAdapter* inner = nullptr;
};

struct InstrumentFixture : ::testing::Test
{
    void SetUp() override { Tolvane::IExecutionner::releaseAll(); }
    void TearDown() override { Tolvane::IExecutionner::releaseAll(); }
};

TEST_F(InstrumentFixture, TheProbeRunsInTheInstrumentRackInPlace)
{
    ProbeInstrument p;
    ASSERT_NE(p.top, nullptr);
    ASSERT_NE(p.inner, nullptr);
    EXPECT_EQ(p.top->getTypeId(), "@J5Probe");
    EXPECT_EQ(p.top->getProcessingLevel(), 1);
    auto manager = p.top->readVoiceManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->getNumActiveVoices(), 1);
    EXPECT_TRUE(p.top->wantsTransport());

    // The rack renders 128-frame spans in place: one process call per span, same arrays.
    std::vector<float> left(128, 1.0f), right(128, 1.0f);
    float* channels[2] = {left.data(), right.data()};
    ProbeEffect& probe = p.top->getEffect();
    probe.clearLog();
    for (int span = 0; span < 3; ++span)
    {
        p.top->beginBlock();
        p.on.instrument->getEffects().forEach([&](Znt::ZntEffect* fx) { fx->render(channels, channels, 0, 128); });
    }
    ASSERT_EQ(probe.countOf(ProbeCall::process), 3);
    EXPECT_EQ(probe[0].in, static_cast<const void*>(channels));
    EXPECT_EQ(probe[0].out, static_cast<const void*>(channels));
    EXPECT_FLOAT_EQ(left[0], 0.125f);

    picojson::value state(picojson::object{});
    p.top->getState(state);
    const std::string text = state.serialize();
    EXPECT_NE(text.find(R"("pluginSettings":{"clearOnTransportStart":false,"clearOnTransportStop":false})"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("panelVersion"), std::string::npos);
}

TEST_F(InstrumentFixture, TransportClearsFollowPlacementAndSettings)
{
    struct Case
    {
        const char* settings;
        int topOnStart, topOnStop;
        const char* what;
    };
    const Case cases[] = {
        {R"({})", 0, 0, "flags false"},
        {R"({"clearOnTransportStop":true})", 0, 1, "stop only"},
        {R"({"clearOnTransportStart":true})", 1, 0, "start only"},
        {R"({"clearOnTransportStart":true,"clearOnTransportStop":true})", 1, 1, "both"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProbeInstrument p(c.settings, c.settings);
        ASSERT_NE(p.top, nullptr);
        ASSERT_NE(p.inner, nullptr);
        const int top0 = ProbeInstrument::prepares(p.top);
        const int inner0 = ProbeInstrument::prepares(p.inner);
        p.on.instrument->transportStarted();
        EXPECT_EQ(ProbeInstrument::prepares(p.top) - top0, c.topOnStart);
        p.on.instrument->transportStopped();
        EXPECT_EQ(ProbeInstrument::prepares(p.top) - top0, c.topOnStart + c.topOnStop);
        EXPECT_EQ(ProbeInstrument::prepares(p.inner), inner0) << "a module inside a layer was cleared by the transport";
    }
}

TEST_F(InstrumentFixture, AnAdapterInsideAParallelChainIsNotReachedByTheTransport)
{
    // The chain answers the questions for its effects, but the instrument's transport walk only
    // visits modules that latched the transport flag, and the chain's descriptor has none.
    ProbeInstrument p;
    auto* chain = dynamic_cast<Znt::ParallelEffectChain*>(p.on.instrument->addEffect("@ParallelChain", "chain"));
    ASSERT_NE(chain, nullptr);
    auto* inChain = dynamic_cast<ProbeAdapter*>(chain->addEffect("@J5Probe", "inChain"));
    ASSERT_NE(inChain, nullptr);
    inChain->getJ5Settings().setClearOnTransportStop(true);
    EXPECT_TRUE(chain->clearsOnTransportStop());
    EXPECT_FALSE(chain->wantsTransport());
    const int before = ProbeInstrument::prepares(inChain);
    p.on.instrument->transportStopped();
    EXPECT_EQ(ProbeInstrument::prepares(inChain), before);
}

/** A host that answers "sendVstTimeInfo" as told and reports a transport change every block. */
struct TransportHost
{
    static inline bool sendsTimeInfo = false;
    static inline VstTimeInfo time{};
    static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
    {
        if (opcode == audioMasterCanDo)
            return sendsTimeInfo && std::strcmp(static_cast<const char*>(ptr), "sendVstTimeInfo") == 0 ? 1 : 0;
        if (opcode == audioMasterGetTime)
            return reinterpret_cast<VstIntPtr>(&time);
        return 0;
    }
};

TEST_F(InstrumentFixture, OnlyAHostThatSendsTimeInfoCausesTransportClears)
{
    struct Case
    {
        bool sendsTimeInfo;
        int clearsPerBlock;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}})
    {
        SCOPED_TRACE(c.sendsTimeInfo ? "host sends time info" : "host does not");
        ProbeInstrument p(R"({"clearOnTransportStop":true})");
        ASSERT_NE(p.top, nullptr);
        TransportHost::sendsTimeInfo = c.sendsTimeInfo;
        TransportHost::time = VstTimeInfo{};
        TransportHost::time.tempo = 120.0;
        TransportHost::time.flags = kVstTempoValid | kVstTransportChanged; // stopped
        {
            // A named description: only such a plug-in object asks its host what it can do.
            const std::filesystem::path folder = V3Test::testTemp() /
                                                 ("v3-adapters-" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder);
            Tolvane::JsonPluginDescription description(R"({"name":"Test","vendorName":"V3"})");
            description.setDataFolder(folder.string());
            RecordingAlerts alerts;
            Tolvane::VstPlugin plugin(&TransportHost::callback, nullptr, &description, nullptr, p.on.instrument.get());
            plugin.setSampleRate(44100.0f);
            plugin.setBlockSize(128);
            plugin.resume();
            std::vector<float> left(128), right(128);
            float* out[2] = {left.data(), right.data()};
            const int before = ProbeInstrument::prepares(p.top);
            for (int block = 0; block < 3; ++block)
                plugin.processReplacing(out, out, 128);
            EXPECT_EQ(ProbeInstrument::prepares(p.top) - before, 3 * c.clearsPerBlock);
            plugin.setInternalPlugin(nullptr);
            std::filesystem::remove_all(folder);
        }
    }
}

TEST_F(InstrumentFixture, AHostSuspendClearsEveryActiveAdapterInLayersToo)
{
    ProbeInstrument p;
    ASSERT_NE(p.top, nullptr);
    ASSERT_NE(p.inner, nullptr);
    const int top0 = ProbeInstrument::prepares(p.top);
    const int inner0 = ProbeInstrument::prepares(p.inner);
    p.on.instrument->suspend();
    EXPECT_EQ(ProbeInstrument::prepares(p.top), top0 + 1);
    ASSERT_EQ(p.inner->readVoiceManager()->getNumActiveVoices(), 1) << "the layer's adapter has no running voice";
    EXPECT_EQ(ProbeInstrument::prepares(p.inner), inner0 + 1);
}

TEST_F(InstrumentFixture, AnUnknownAdapterIdIsSkippedWithNothingCreated)
{
    ProbeInstrument p;
    EXPECT_EQ(p.on.instrument->addEffect("@J5Nope", "nope"), nullptr);
    EXPECT_EQ(p.on.instrument->findPlugin("nope"), nullptr);
}
} // namespace
} // namespace V3Test::Adapters
