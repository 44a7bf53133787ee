#include "engine/content/SampleLoaderThread.h"
#include "engine/instrument/InstrumentServices.h"
#include "engine/modules/MacroVoice.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ModuleTable.h"
#include "engine/sampler/SamplerEngine.h"
#include "engine/sampler/SamplerModules.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"
#include "tests/engine/sampler/SamplerTestSupport.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/engine/InstrumentOnProject.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace SamplerTest;
using Znt::Sampler::Engine;
using Znt::Sampler::SamplerOptions;

namespace
{
struct Deleter
{
    void operator()(Znt::ZntOsc* m) const { m->destroy(); }
};
using EnginePtr = std::unique_ptr<Engine, Deleter>;

EnginePtr makeEngine(Znt::IModuleHost* host = nullptr)
{
    EnginePtr e(new Engine(host, "smp"));
    e->start();
    e->setProcessingLevel(0);
    e->rebuildVoices(false, false);
    return e;
}

picojson::value json(const std::string& text)
{
    picojson::value v;
    const std::string error = Tolvane::JsonText::parse(text, v);
    if (!error.empty())
        throw std::runtime_error(error);
    return v;
}

std::string textOf(const picojson::value& v)
{
    std::string s;
    Znt::serializeJson(v, s);
    return s;
}

/** A layer voice stand-in: the parent whose all-notes-off flag the sampler's voices read. */
class PendingParent : public Tolvane::IVoice, public Znt::MacroVoiceBase
{
public:
    PendingParent() : IVoice(nullptr) {}
    int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float**, float**, int, int) noexcept override { return true; }
    Znt::ILayerHost* getLayer() noexcept override { return nullptr; }
    const std::string& getOwnerUid() const noexcept override { return uid; }
    bool isAllNotesOffPending() const noexcept override { return pending; }

    bool pending = false;
    std::string uid = "layer";
};
} // namespace

TEST(SamplerEngine, RegistersTheSamplerRowAsAnOscillatorOnly)
{
    Znt::registerSamplerModules();
    Znt::registerSamplerModules();
    const Znt::ModuleRow& row = *Znt::findModuleRow("@Sampler");
    std::unique_ptr<Znt::ZntOsc, Deleter> made(Znt::OscsFactory::instance()->createPlugin("@Sampler", nullptr, "s1"));
    ASSERT_NE(made, nullptr);
    ASSERT_NE(dynamic_cast<Engine*>(made.get()), nullptr);
    const Znt::ZntPluginInfo& info = made->getPluginInfo();
    EXPECT_EQ(info.id, "@Sampler");
    EXPECT_EQ(info.name, "Sampler");
    EXPECT_EQ(info.category, "");
    EXPECT_EQ(info.flags, 0x080au);
    EXPECT_EQ(info.flags, row.flags);
    EXPECT_FLOAT_EQ(info.weight, 0.2f);
    EXPECT_EQ(Znt::EffectsFactory::instance()->createPlugin("@Sampler", nullptr, "s2"), nullptr);
}

TEST(SamplerEngine, SamplerOptionComesFromItsSettings)
{
    auto e = makeEngine();
    EXPECT_FALSE(e->getSamplerOption()) << "default";
    ASSERT_TRUE(e->setState(json(R"({"uid":"smp","pluginSettings":{"samplerOption":true}})")));
    EXPECT_TRUE(e->getSamplerOption());
    picojson::value saved;
    e->getState(saved);
    EXPECT_TRUE(Tolvane::Json::getBool(*Tolvane::Json::find(saved, "pluginSettings"), "samplerOption", false));
    ASSERT_TRUE(e->setState(json(R"({"uid":"smp","pluginSettings":{"samplerOption":"yes"}})")));
    EXPECT_FALSE(e->getSamplerOption()) << "a wrong kind reads as the default";
}

TEST(SamplerEngine, StateNamingAMultisampleSavesBackWhatItWasGiven)
{
    FolderPack p;
    auto e = makeEngine();
    e->setSamplePack(p.pack);
    const std::string given =
        R"({"uid":"smp","multisample":"<ABCD>:multisamples/Piano.zntm","baseKeyMode":2,"regionsV9":[{"lo":0,"hi":127,"extra":{"x":1.5}}],)"
        R"("futureFlag":true,"pluginSettings":{"samplerOption":true,"transposeRange":24}})";
    ASSERT_TRUE(e->setState(json(given)));
    EXPECT_EQ(e->getMultisample(), "<ABCD>:multisamples/Piano.zntm");
    EXPECT_EQ(e->getBaseKeyMode(), 2);
    EXPECT_EQ(e->getLastLoadStatus(), Engine::LoadStatus::failed) << "no multisample format to read: nothing loaded";

    picojson::value saved;
    e->getState(saved);
    for (const char* key : {"multisample", "baseKeyMode", "regionsV9", "futureFlag"})
        EXPECT_EQ(textOf(*Tolvane::Json::find(saved, key)), textOf(*Tolvane::Json::find(json(given), key))) << key;

    // The saved state loads into a fresh module and saves the same again.
    auto again = makeEngine();
    again->setSamplePack(p.pack);
    ASSERT_TRUE(again->setState(saved));
    picojson::value resaved;
    again->getState(resaved);
    EXPECT_EQ(textOf(resaved), textOf(saved));

    // A later state without the unknown keys drops them.
    ASSERT_TRUE(again->setState(json(R"({"uid":"smp","multisample":""})")));
    picojson::value plain;
    again->getState(plain);
    EXPECT_EQ(Tolvane::Json::find(plain, "futureFlag"), nullptr);
    EXPECT_EQ(Tolvane::Json::getString(plain, "multisample", "?"), "");
}

TEST(SamplerEngine, ScriptMembersAnswerHonestly)
{
    auto e = makeEngine();
    EXPECT_EQ(e->getNumRegions(), 0);
    EXPECT_TRUE(e->getRegion(0).is<picojson::null>());
    EXPECT_FALSE(e->audition(picojson::value()));
    e->setBaseKeyMode(3);
    EXPECT_EQ(e->getBaseKeyMode(), 3);
    EXPECT_TRUE(e->setMultisample(""));
    struct Case
    {
        const char* member;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"getSampleStart", [&] { (void)e->getSampleStart(0); }},
        {"setSampleStart", [&] { e->setSampleStart(0, 10); }},
        {"getSampleEnd", [&] { (void)e->getSampleEnd(0); }},
        {"setSampleEnd", [&] { e->setSampleEnd(0, 10); }},
        {"addRegion", [&] { (void)e->addRegion(picojson::value()); }},
    };
    for (const Case& c : cases)
    {
        try
        {
            c.call();
            ADD_FAILURE() << c.member << " succeeded silently";
        }
        catch (const std::out_of_range& error)
        {
            EXPECT_NE(std::string(error.what()).find(c.member), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("no regions"), std::string::npos) << error.what();
        }
    }
}

TEST(SamplerEngine, OptionsAreReadAndBounded)
{
    struct Case
    {
        const char* description;
        int bits;
        bool addPath;
        bool background;
    };
    const Case cases[] = {
        {R"({})", 18, false, false},
        {R"({"samplerVoiceStreamingBufferBits":16,"addPathToZntr":true})", 16, true, false},
        {R"({"samplerVoiceStreamingBufferBits":-3})", 12, false, false},
        {R"({"samplerVoiceStreamingBufferBits":64})", 20, false, false},
        {R"({"samplerVoiceStreamingBufferBits":1e300,"loadSamplesInBackground":true})", 20, false, true},
        {R"({"samplerVoiceStreamingBufferBits":"big","addPathToZntr":1})", 18, false, false},
    };
    for (const Case& c : cases)
    {
        const picojson::value d = json(c.description);
        const SamplerOptions o = SamplerOptions::read([&](const char* key) { return Tolvane::Json::find(d, key); });
        EXPECT_EQ(o.streamingBufferBits, c.bits) << c.description;
        EXPECT_EQ(o.addPathToZntr, c.addPath) << c.description;
        EXPECT_EQ(o.loadSamplesInBackground, c.background) << c.description;
    }
}

TEST(SamplerEngine, LoadsNowAndKeepsTheSampleOnFailure)
{
    FolderPack p("ABCD");
    p.put("s/a.wav", WavetableAudioFile::writeWav(tone(2, 200), WavetableAudioFile::WavEncoding::pcm16));
    auto e = makeEngine();
    e->setSamplePack(p.pack);
    ASSERT_TRUE(e->loadSample("<ABCD>:s/a.wav")) << e->getLastLoadError();
    EXPECT_EQ(e->getLastLoadStatus(), Engine::LoadStatus::loaded);
    ASSERT_NE(e->getSampleData(), nullptr);
    const auto loaded = e->getSampleData();
    for (const char* bad : {"s/missing.wav", "<ABCD>:../a.wav", "<WXYZ>:s/a.wav", "s/a.txt", "/s/a.wav"})
    {
        EXPECT_FALSE(e->loadSample(bad)) << bad;
        EXPECT_FALSE(e->getLastLoadError().empty()) << bad;
        EXPECT_EQ(e->getSampleData(), loaded) << bad << " left the loaded sample in place";
    }
}

TEST(SamplerEngine, SkipsLoadsWhileTheInstrumentIgnoresThem)
{
    struct Services : Znt::InstrumentServices
    {
        bool ignoreSampleLoadsWhenLoadingTemplatePreset() const override { return true; }
        bool hasExpansions() const override { return true; }
        std::string getInitialPresetName() override { return "init"; }
    } services;
    V3Test::InstrumentOnProject rig(picojson::value(picojson::object{}), "u", [] { Znt::registerSamplerModules(); });
    rig.instrument->setServices(&services);
    FolderPack p;
    p.put("a.wav", WavetableAudioFile::writeWav(tone(1, 64), WavetableAudioFile::WavEncoding::pcm16));
    auto e = makeEngine(rig.instrument.get());
    e->setSamplePack(p.pack);

    bool ran = false;
    picoevents::ScopedCallbacksHolder holder;
    holder.subscribe(services.events.loadExpansionPreset, [&](const std::string&, const std::string&) {
        ran = true;
        EXPECT_TRUE(e->setState(json(R"({"uid":"smp","multisample":"a.wav"})")));
        EXPECT_TRUE(e->loadSample("nowhere/missing.wav")) << "callers rely on success while loads are skipped";
    });
    rig.instrument->refreshProjectSettings();
    ASSERT_TRUE(ran);
    EXPECT_EQ(e->getSkippedLoadCount(), 2);
    EXPECT_EQ(e->getLastLoadStatus(), Engine::LoadStatus::skipped);
    EXPECT_EQ(e->getSampleData(), nullptr) << "no file was read";
    picojson::value saved;
    e->getState(saved);
    EXPECT_EQ(Tolvane::Json::getString(saved, "multisample", ""), "a.wav") << "the skipped path is still saved";

    // Outside the template load the same path loads.
    EXPECT_TRUE(e->loadSample("a.wav"));
    EXPECT_EQ(e->getLastLoadStatus(), Engine::LoadStatus::loaded);
}

TEST(SamplerEngine, VoicesSkipTheirRestartWhileAllNotesOffIsPending)
{
    PendingParent parent; // outlives the engine, whose voices leave it when they are freed
    auto e = makeEngine();
    parent.pending = true;
    auto* voice = static_cast<Engine::Voice*>(e->noteOn(60, 100, 0, &parent));
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->isAllNotesOffPending());
    EXPECT_EQ(voice->getRestartCount(), 0) << "started while the layer's all-notes-off was pending";
    voice->setKeyAndVelocity(62, 100, false);
    EXPECT_EQ(voice->getRestartCount(), 0) << "retriggered while pending";

    parent.pending = false;
    voice->setKeyAndVelocity(64, 100, false);
    EXPECT_EQ(voice->getRestartCount(), 1) << "retriggered after the flag cleared";
    auto* next = static_cast<Engine::Voice*>(e->noteOn(65, 100, 0, &parent));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->getRestartCount(), 1);

    // Outside a layer there is no flag to wait for.
    auto* alone = static_cast<Engine::Voice*>(e->noteOn(67, 100, 0, nullptr));
    ASSERT_NE(alone, nullptr);
    EXPECT_FALSE(alone->isAllNotesOffPending());
    EXPECT_GE(alone->getRestartCount(), 1);
}

TEST(SamplerEngine, BackgroundLoadsComeBackOnTheMainThreadAndDieWithTheirModule)
{
    FolderPack p;
    p.put("a.wav", WavetableAudioFile::writeWav(tone(1, 4000), WavetableAudioFile::WavEncoding::pcm16));
    p.put("b.wav", WavetableAudioFile::writeWav(tone(2, 100), WavetableAudioFile::WavEncoding::pcm16));
    // The options come from the instrument's plug-in description.
    V3Test::InstrumentOnProject rig(json(R"({"loadSamplesInBackground":true})"), "u", [] {});
    auto* loader = Tolvane::Executionner<Znt::SampleLoaderThread>::instance();
    loader->start(8);

    auto e = makeEngine(rig.instrument.get());
    ASSERT_TRUE(e->getOptions().loadSamplesInBackground);
    e->setSamplePack(p.pack);
    ASSERT_TRUE(e->loadSample("a.wav"));
    EXPECT_EQ(e->getLastLoadStatus(), Engine::LoadStatus::pending);
    ASSERT_TRUE(V3Test::waitUntil([&] { return e->processLoadResults() > 0; })) << "the loader's result never came back";
    EXPECT_EQ(e->getLastLoadStatus(), Engine::LoadStatus::loaded);
    ASSERT_NE(e->getSampleData(), nullptr);
    EXPECT_EQ(e->getSampleData()->getNumFrames(), 4000);

    // A module destroyed with its load still queued: the load is dropped, nothing is filed.
    {
        auto gone = makeEngine(rig.instrument.get());
        gone->setSamplePack(p.pack);
        ASSERT_TRUE(gone->loadSample("b.wav"));
    }
    // Once the loader has drained, nothing of b.wav sits in the process-wide cache.
    std::atomic<bool> drained{false};
    struct Flag
    {
        static void run(void* c) noexcept { static_cast<std::atomic<bool>*>(c)->store(true); }
    };
    ASSERT_TRUE(loader->post({&Flag::run, &drained, nullptr}));
    ASSERT_TRUE(V3Test::waitUntil([&] { return drained.load(); })) << "the loader never drained";
    EXPECT_EQ(Znt::InMemorySampleDataRegistry::instance().find("b.wav"), nullptr);
    Tolvane::IExecutionner::releaseAll();
}
