#include "tests/engine/adapters/AdapterFixture.h"

#include "kernel/Json.h"
#include "kernel/JsonObject.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace V3Test::Adapters
{
namespace
{
picojson::value parse(const std::string& text)
{
    picojson::value value;
    EXPECT_TRUE(Tolvane::JsonText::parse(text, value).empty()) << text;
    return value;
}

std::string settingsText(Znt::ZntPlugin* module)
{
    picojson::value state(picojson::object{});
    module->getState(state);
    const picojson::value* s = Tolvane::Json::find(state, "pluginSettings");
    return s != nullptr ? s->serialize() : std::string();
}
} // namespace

// Construction ---------------------------------------------------------------------------------

TEST_F(AdapterFixture, ConstructionPreparesTheEffectOnceForTheModuleWithoutAPlugin)
{
    ProbeAdapter* fx = create();
    ASSERT_NE(fx, nullptr);
    ProbeEffect& probe = fx->getEffect();
    // T's constructor saw no stream information; the adapter's constructor prepared it once.
    EXPECT_EQ(ProbeEffect::constructedWithInfo, 0);
    ASSERT_EQ(probe.size(), 1u);
    const ProbeCall& prepare = probe[0];
    EXPECT_EQ(prepare.kind, ProbeCall::setStreamInfo);
    EXPECT_EQ(prepare.in, &fx->getStreamInfo());
    EXPECT_EQ(prepare.a, 44100.0);
    EXPECT_EQ(prepare.b, 128.0);
    EXPECT_EQ(prepare.c, 2.0);
    EXPECT_EQ(prepare.d, 2.0);
    EXPECT_EQ(prepare.e, 120.0);
    EXPECT_EQ(fx->getStreamInfo().beatsPerBar, 4.0);

    EXPECT_FALSE(fx->clearsOnTransportStart());
    EXPECT_FALSE(fx->clearsOnTransportStop());
    EXPECT_EQ(fx->getSettings(), &fx->getJ5Settings());

    // The parent answers of the keyed exchange stay the defaults.
    Olvex::J5M::xvDSP_Parent* parent = probe.getParent();
    ASSERT_EQ(parent, static_cast<Olvex::J5M::xvDSP_Parent*>(fx));
    std::int64_t size = 99;
    const int dummy = 1;
    EXPECT_FALSE(parent->setData(7, &dummy, sizeof dummy));
    EXPECT_TRUE(parent->isDataReady(7));
    EXPECT_EQ(parent->getData(7, &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(AdapterFixture, ConstructionWithoutAProjectUsesBlock128AndTwoAdaptersShareNothing)
{
    host.hasProject = false;
    ProbeAdapter* a = create();
    ProbeAdapter* b = create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->getStreamInfo().blockSize, 128);
    EXPECT_NE(&a->getEffect(), &b->getEffect());
    EXPECT_NE(&a->getStreamInfo(), &b->getStreamInfo());
    EXPECT_NE(a->getSettings(), b->getSettings());
    EXPECT_EQ(&a->getPluginInfo(), &b->getPluginInfo());
}

TEST_F(AdapterFixture, AFailingConstructionReachesTheCallerWithNothingLeftBehind)
{
    // Leaks of the adapter's memory or settings show under LeakSanitizer; the effect's own
    // count and the uid registry show them here.
    for (bool* failing : {&ProbeEffect::throwInConstructor, &ProbeEffect::throwInSetStreamInfo})
    {
        SCOPED_TRACE(failing == &ProbeEffect::throwInConstructor ? "effect construction" : "effect preparation");
        const std::string uid = failing == &ProbeEffect::throwInConstructor ? "ctor" : "prepare";
        *failing = true;
        const int live = ProbeEffect::live;
        EXPECT_THROW((void)Znt::EffectsFactory::instance()->createPlugin("@J5Probe", &host, uid), std::runtime_error);
        EXPECT_EQ(ProbeEffect::live, live) << "the effect of the failed adapter was not destroyed";
        EXPECT_EQ(host.registry.findPlugin(uid), nullptr) << "the failed adapter kept its uid";
        *failing = false;
        Znt::ZntEffect* again = Znt::EffectsFactory::instance()->createPlugin("@J5Probe", &host, uid);
        ASSERT_NE(again, nullptr);
        modules.emplace_back(again);
        EXPECT_EQ(again->getUid(), uid);
    }
}

TEST_F(AdapterFixture, AnEffectWithMoreParametersThanAModuleHoldsIsRefused)
{
    const int live = ProbeEffect::live;
    EXPECT_THROW((void)Znt::EffectsFactory::instance()->createPlugin("@J5ProbeWide", &host, "wide"), std::length_error);
    EXPECT_EQ(ProbeEffect::live, live);
}

TEST_F(AdapterFixture, DeletingThroughAnyBaseFreesEverythingOnce)
{
    // Run under AddressSanitizer/LeakSanitizer too: a double free or a leak of the settings
    // fails there; here the effect's own count shows it.
    using Deleter = void (*)(ProbeAdapter*);
    const std::pair<const char*, Deleter> bases[] = {
        {"ZntEffect", [](ProbeAdapter* fx) { delete static_cast<Znt::ZntEffect*>(fx); }},
        {"xvDSP_Parent", [](ProbeAdapter* fx) { delete static_cast<Olvex::J5M::xvDSP_Parent*>(fx); }},
        {"ThrottledRefresh", [](ProbeAdapter* fx) { delete static_cast<Tolvane::ThrottledRefresh*>(fx); }},
        {"MidiEventsProcessor", [](ProbeAdapter* fx) { delete static_cast<Tolvane::MidiEventsProcessor*>(fx); }},
        {"Serializable", [](ProbeAdapter* fx) { delete static_cast<Tolvane::Serializable*>(fx); }},
        {"IVoiceProvider", [](ProbeAdapter* fx) { delete static_cast<Tolvane::IVoiceProvider*>(fx); }},
        {"ZntPluginsContainer", [](ProbeAdapter* fx) { delete static_cast<Znt::ZntPluginsContainer*>(fx); }},
        {"Collapsible", [](ProbeAdapter* fx) { delete static_cast<Znt::Collapsible*>(fx); }},
        {"ScopedCallbacksHolder", [](ProbeAdapter* fx) { delete static_cast<picoevents::ScopedCallbacksHolder*>(fx); }},
    };
    const int live = ProbeEffect::live;
    for (const auto& [name, destroy] : bases)
    {
        auto* fx = static_cast<ProbeAdapter*>(Znt::EffectsFactory::instance()->createPlugin("@J5Probe", &host, name));
        ASSERT_NE(fx, nullptr);
        destroy(fx);
        EXPECT_EQ(ProbeEffect::live, live) << "deleted through " << name;
        EXPECT_EQ(host.registry.findPlugin(name), nullptr) << "deleted through " << name;
    }
}

TEST_F(AdapterFixture, AnActiveAdapterDeletedWithoutStopLeavesNothing)
{
    // The module base deletes a remaining voice manager (checked for leaks under LeakSanitizer).
    const int live = ProbeEffect::live;
    Znt::ZntEffect* fx = Znt::EffectsFactory::instance()->createPlugin("@J5Probe", &host, "active");
    placeModule(fx, &host, 1);
    ASSERT_EQ(fx->readVoiceManager()->getNumActiveVoices(), 1);
    delete fx;
    EXPECT_EQ(ProbeEffect::live, live);
}

TEST_F(AdapterFixture, AnOverAlignedEffectGetsAnAlignedAdapter)
{
    static_assert(alignof(AlignedProbeAdapter) >= 32);
    for (int i = 0; i < 4; ++i)
    {
        AlignedProbeAdapter* fx = create<AlignedProbeAdapter>("@J5ProbeAligned");
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fx) % 32, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&fx->getEffect().lanes[0]) % 32, 0u);
    }
}

TEST_F(AdapterFixture, AnUnknownIdGivesNullAndNoModule)
{
    const int live = ProbeEffect::live;
    EXPECT_EQ(Znt::EffectsFactory::instance()->createPlugin("@J5Nope", &host, "nope"), nullptr);
    EXPECT_EQ(host.registry.findPlugin("nope"), nullptr);
    EXPECT_EQ(ProbeEffect::live, live);
}

// Parameter bridge ------------------------------------------------------------------------------

TEST_F(AdapterFixture, ParameterTableOverEveryRowKind)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    ASSERT_EQ(fx->getNumParameters(), 22);

    struct Case
    {
        int index;
        const char* name;
        float defaultValue;
        int type;
        int style;
        std::pair<float, float> range;
        const char* text0;
        const char* textHalf;
        const char* text1;
        const char* what;
    };
    const Case cases[] = {
        {0, "Bypass", 1.0f, 1, 2, {0.0f, 100.0f}, "ON", "OFF", "OFF", "effect base"},
        {1, "Tempo sync", 0.0f, 1, 2, {0.0f, 100.0f}, "OFF", "OFF", "ON", "effect base"},
        {2, "Contextual", 0.0f, 0, 0, {0.0f, 100.0f}, "0 %", "50 %", "100 %", "effect base"},
        {3, "Dry/Wet", 1.0f, 0, 0, {0.0f, 100.0f}, "0 %", "50 %", "100 %", "effect base"},
        {4, "unused", 0.0f, 0, 0, {0.0f, 100.0f}, "0 %", "50 %", "100 %", "effect base"},
        {5, "Sync", 0.0f, 1, 2, {0.0f, 1.0f}, "Off ", "Off ", "On ", "on/off: trailing blank"},
        {6, "Delay", 0.25f, 0, 0, {1.0f, 1000.0f}, "1.0 ms", "500.5 ms", "1000.0 ms", "ms while free"},
        {7, "Mix", 0.5f, 0, 0, {0.0f, 100.0f}, "0 %", "50 %", "100 %", "percent"},
        {8, "Pan", 0.5f, 0, 0, {-100.0f, 100.0f}, "-100 %", "0 %", "100 %", "signed percent"},
        {9, "Stereo", 1.0f, 1, 2, {0.0f, 1.0f}, "Mono ", "Stereo ", "Stereo ", "two items: a toggle"},
        {10, "Band", 0.5f, 2, 1, {0.0f, 2.0f}, "Low ", "Mid ", "High ", "three items: stepped"},
        {11, "???", 0.0f, 0, 0, {0.0f, 100.0f}, "0 %", "50 %", "100 %", "missing row"},
        {12, "Bit Depth", 1.0f, 23, 1, {1.0f, 24.0f}, "1 ", "13 ", "24 ", "label, not id"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.index) + " " + c.what);
        EXPECT_EQ(fx->getParameterName(c.index), c.name);
        EXPECT_FLOAT_EQ(fx->getParameterDefaultValue(c.index), c.defaultValue);
        EXPECT_EQ(fx->getParameterType(c.index), c.type);
        EXPECT_EQ(fx->getParameterStyle(c.index), c.style);
        EXPECT_EQ(fx->getParameterRange(c.index), c.range);
        EXPECT_FALSE(fx->isParameterBipolar(c.index));
        EXPECT_EQ(fx->getParameterDisplay(c.index, 0.0f), c.text0);
        EXPECT_EQ(fx->getParameterDisplay(c.index, 0.5f), c.textHalf);
        EXPECT_EQ(fx->getParameterDisplay(c.index, 1.0f), c.text1);
    }
    EXPECT_EQ(fx->getParameterDisplay(5, 0.6f), "On ");
}

TEST_F(AdapterFixture, PlainValuesAndTextsToNormalisedValues)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    fx->setParameterValue(7, 0.25f);  // "Mix" current value
    fx->setParameterValue(10, 0.5f);  // "Band" current value ("Mid")

    struct PlainCase
    {
        int index;
        float plain;
        float expected;
        const char* what;
    };
    const PlainCase plains[] = {
        {5, 1.0f, 1.0f, "on/off 1"},
        {5, 0.5f, 1.0f, "on/off: a digit 1-9 in 0.500000"},
        {5, 0.0f, 0.0f, "on/off 0"},
        {7, 150.0f, 1.0f, "percent clamps high"},
        {7, -5.0f, 0.0f, "percent clamps low"},
        {7, 50.0f, 0.5f, "percent"},
        {10, 7.0f, 0.5f, "list: printed number matches no item, current kept"},
        {11, 50.0f, 0.5f, "missing row: plain / 100"},
        {3, 50.0f, 0.5f, "Dry/Wet"},
    };
    for (const PlainCase& c : plains)
        EXPECT_FLOAT_EQ(fx->normalizeParameterValue(c.index, c.plain), c.expected) << c.what;

    struct TextCase
    {
        int index;
        const char* text;
        float expected;
        const char* what;
    };
    const TextCase texts[] = {
        {5, "on", 1.0f, "on/off"},  {5, "1", 1.0f, "on/off"},   {5, "off", 0.0f, "on/off"},
        {5, "0", 0.0f, "on/off"},   {5, "", 0.0f, "on/off"},    {7, "", 0.25f, "percent keeps current"},
        {7, "abc", 0.25f, "percent keeps current"},             {7, "75", 0.75f, "percent"},
        {10, "high", 1.0f, "list"}, {10, "zzz", 0.5f, "list keeps current"},
        {3, "25", 0.25f, "Dry/Wet"}, {3, "x", 0.0f, "Dry/Wet unreadable"},
    };
    for (const TextCase& c : texts)
        EXPECT_FLOAT_EQ(fx->textToParameterValue(c.index, c.text), c.expected) << c.what << " '" << c.text << "'";
}

TEST_F(AdapterFixture, ASwitchedRowIsAskedForInEveryCall)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    const float stored = 0.5f;
    EXPECT_EQ(fx->getParameterDisplay(6, stored), "500.5 ms");
    EXPECT_EQ(fx->getParameterType(6), 0);
    fx->getEffect().setParameter(0, 1.0f); // "Sync" on: "Delay" becomes a list of divisions
    EXPECT_EQ(fx->getParameterDisplay(6, stored), "1/8 ");
    EXPECT_EQ(fx->getParameterType(6), 2);
    EXPECT_EQ(fx->getParameterStyle(6), 1);
    EXPECT_EQ(fx->getParameterRange(6), (std::pair<float, float>{0.0f, 2.0f}));
}

TEST_F(AdapterFixture, IndicesOutsideTheTableGetTheMissingRowAnswers)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    for (int index : {-1, -1000, 22, 10000, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()})
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(fx->getParameterName(index), "???");
        EXPECT_EQ(fx->getParameterDefaultValue(index), 0.0f);
        EXPECT_EQ(fx->getParameterType(index), 0);
        EXPECT_EQ(fx->getParameterStyle(index), 0);
        EXPECT_FALSE(fx->isParameterBipolar(index));
        EXPECT_EQ(fx->getParameterRange(index), (std::pair<float, float>{0.0f, 100.0f}));
        EXPECT_FLOAT_EQ(fx->normalizeParameterValue(index, 50.0f), 0.5f);
        EXPECT_FALSE(fx->getParameterDisplay(index, 0.5f).empty());
    }
    // The voice ignores indices at or beyond the count: nothing reaches the effect.
    auto manager = fx->readVoiceManager();
    auto* voice = static_cast<ProbeAdapter::Voice*>(manager->getVoice(0));
    ProbeEffect& probe = fx->getEffect();
    probe.clearLog();
    for (int index : {-1, 4, 22, 10000})
        voice->setParameter(index, 0.7f, 0.0f);
    EXPECT_EQ(probe.countOf(ProbeCall::setParameter), 0);
    voice->setParameter(5, 0.7f, 0.0f);
    ASSERT_EQ(probe.countOf(ProbeCall::setParameter), 1);
    EXPECT_EQ(probe[0].a, 0.0);
    EXPECT_FLOAT_EQ(static_cast<float>(probe[0].b), 0.7f);
}

// Voices and rendering --------------------------------------------------------------------------

TEST_F(AdapterFixture, GlobalModeRunsOneVoiceThatPushesEveryParameterThenPrepares)
{
    ProbeAdapter* fx = create();
    ASSERT_NE(fx, nullptr);
    ProbeEffect& probe = fx->getEffect();
    probe.clearLog();
    placeModule(fx, &host, 1);
    auto manager = fx->readVoiceManager();
    ASSERT_EQ(manager->getPoolSize(), 1);
    EXPECT_EQ(manager->getNumOutputChannels(), 2);
    ASSERT_EQ(manager->getNumActiveVoices(), 1);
    const Tolvane::IVoice* voice = manager->getVoice(0);
    EXPECT_EQ(voice->getKey(), 255);
    EXPECT_EQ(voice->getVelocity(), 127);
    EXPECT_EQ(voice->getChannel(), 0);

    // Every DSP parameter (17), then one preparation, last.
    EXPECT_EQ(probe.countOf(ProbeCall::setParameter), 17);
    EXPECT_EQ(probe.countOf(ProbeCall::setStreamInfo), 1);
    EXPECT_GT(probe.lastOf(ProbeCall::setStreamInfo), probe.lastOf(ProbeCall::setParameter));
    EXPECT_EQ(probe.size(), 18u);
}

TEST_F(AdapterFixture, PerVoiceModeBuildsThePoolFromTheProject)
{
    host.settings.maxPolyphony = 64; // the description's defaults
    host.settings.voiceManagerPolyphonyScaling = 4;
    ProbeAdapter* fx = make("@J5Probe", 0);
    ASSERT_NE(fx, nullptr);
    auto manager = fx->readVoiceManager();
    EXPECT_EQ(manager->getPoolSize(), 256);
    EXPECT_EQ(manager->getNumActiveVoices(), 0);
}

TEST_F(AdapterFixture, RenderReachesProcessWithSwappedCountsAndAZeroFlagsWord)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    ProbeEffect& probe = fx->getEffect();
    StereoBuffer buffer(128, 1.0f);
    probe.clearLog();
    auto manager = fx->readVoiceManager();
    Tolvane::IVoice* voice = manager->getVoice(0);
    EXPECT_TRUE(voice->render(buffer.channels(), buffer.channels(), 64, 32));
    EXPECT_TRUE(voice->render(buffer.channels(), buffer.channels(), 64, 32)); // the probe set 0xF0 last time
    EXPECT_TRUE(voice->render(buffer.channels(), buffer.channels(), 10, 0));
    ASSERT_EQ(probe.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(probe[i].kind, ProbeCall::process);
        EXPECT_EQ(probe[i].b, 0.0) << "flags word not 0 on entry of call " << i;
        EXPECT_EQ(probe[i].in, buffer.pointers);
        EXPECT_EQ(probe[i].out, buffer.pointers);
    }
    EXPECT_EQ(probe[0].a, 32.0);
    EXPECT_EQ(probe[0].c, 64.0);
    EXPECT_EQ(probe[2].a, 0.0);
    EXPECT_EQ(probe[2].c, 10.0);
    EXPECT_EQ(buffer.left[63], 1.0f);
    EXPECT_EQ(buffer.left[64], 0.25f); // processed twice in place
    EXPECT_EQ(buffer.left[96], 1.0f);
}

TEST_F(AdapterFixture, ALongSpanIsCutAtThePreparedBlockSize)
{
    host.settings.blockSize = 64;
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    ProbeEffect& probe = fx->getEffect();
    StereoBuffer buffer(300, 1.0f);
    probe.clearLog();
    fx->render(buffer.channels(), buffer.channels(), 10, 150);
    ASSERT_EQ(probe.countOf(ProbeCall::process), 3);
    const double expected[][2] = {{64, 10}, {64, 74}, {22, 138}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(probe[static_cast<std::size_t>(i)].a, expected[i][0]) << i;
        EXPECT_EQ(probe[static_cast<std::size_t>(i)].c, expected[i][1]) << i;
    }
    EXPECT_EQ(buffer.left[9], 1.0f);
    EXPECT_EQ(buffer.left[10], 0.5f);
    EXPECT_EQ(buffer.left[159], 0.5f);
    EXPECT_EQ(buffer.left[160], 1.0f);
}

TEST_F(AdapterFixture, BaseParametersNeverReachTheEffectAndDoNotChangeTheOutput)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    ProbeEffect& probe = fx->getEffect();
    StereoBuffer buffer(128, 1.0f);
    renderSpan(fx, buffer.channels(), 0, 128);
    probe.clearLog();
    fx->setParameterValue(Znt::ZntEffect::kDryWet, 0.0f);
    fx->setParameterValue(Znt::ZntEffect::kUnused, 1.0f);
    fx->setParameterValue(Znt::ZntPlugin::kContextual, 1.0f);
    StereoBuffer again(128, 1.0f);
    renderSpan(fx, again.channels(), 0, 128);
    EXPECT_EQ(probe.countOf(ProbeCall::setParameter), 0);
    EXPECT_EQ(again.left, buffer.left);

    fx->setParameterValue(7, 0.9f); // "Mix": reaches the effect at the next span
    renderSpan(fx, again.channels(), 0, 128);
    ASSERT_EQ(probe.countOf(ProbeCall::setParameter), 1);
    EXPECT_EQ(probe[static_cast<std::size_t>(probe.lastOf(ProbeCall::setParameter))].a, 2.0);
}

TEST_F(AdapterFixture, AFadeOutChangesNothingAndAKillEndsTheVoiceOnTheNextPass)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    auto manager = fx->readVoiceManager();
    auto* voice = static_cast<Tolvane::IVoiceWithFadeout*>(manager->getVoice(0));
    voice->startFadeout(0.01f);
    StereoBuffer buffer(128, 1.0f);
    for (int i = 0; i < 200; ++i)
        fx->render(buffer.channels(), buffer.channels(), 0, 128);
    EXPECT_EQ(manager->getNumActiveVoices(), 1) << "a fade-out ended the voice";
    StereoBuffer one(128, 1.0f);
    fx->render(one.channels(), one.channels(), 0, 128);
    EXPECT_EQ(one.left[0], 0.5f) << "the fade gain reached the output";

    fx->killAllVoices(true);
    fx->render(one.channels(), one.channels(), 0, 128);
    EXPECT_EQ(manager->getNumActiveVoices(), 0);
}

// Timing ----------------------------------------------------------------------------------------

TEST_F(HostedAdapterFixture, TempoReachesTheEffectOnlyWhenItChanged)
{
    Tolvane::VstPlugin& plugin = host.plugin;
    ASSERT_TRUE(plugin.hasTempoChanged());
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    ProbeEffect& probe = fx->getEffect();
    StereoBuffer buffer(128, 1.0f);
    probe.clearLog();

    // First block after the plug-in object was made: told even though the tempo is the one held.
    fx->setParameterValue(7, 0.9f);
    renderSpan(fx, buffer.channels(), 0, 128);
    plugin.clearTempoChanged();
    ASSERT_EQ(probe.countOf(ProbeCall::tempoChanged), 1);
    const ProbeCall& first = probe[static_cast<std::size_t>(probe.lastOf(ProbeCall::tempoChanged))];
    EXPECT_EQ(first.a, 0x20);
    EXPECT_EQ(first.b, 0.0);
    // The tempo comes before the span's parameter changes.
    EXPECT_LT(probe.lastOf(ProbeCall::tempoChanged), probe.lastOf(ProbeCall::setParameter));

    for (int i = 0; i < 5; ++i)
        renderSpan(fx, buffer.channels(), 0, 128);
    EXPECT_EQ(probe.countOf(ProbeCall::tempoChanged), 1);

    plugin.updateTempo(90.0f);
    renderSpan(fx, buffer.channels(), 0, 128);
    plugin.clearTempoChanged();
    renderSpan(fx, buffer.channels(), 0, 128);
    EXPECT_EQ(probe.countOf(ProbeCall::tempoChanged), 2);
    EXPECT_EQ(fx->getStreamInfo().tempo, 90.0);
}

// A module the tick of a tempo change passed by (its layer was off then) hears of the tempo at its
// next tick, once.
TEST_F(HostedAdapterFixture, ATempoChangeWhoseTickPassedTheModuleByReachesItLater)
{
    Tolvane::VstPlugin& plugin = host.plugin;
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    ProbeEffect& probe = fx->getEffect();
    StereoBuffer buffer(128, 1.0f);
    renderSpan(fx, buffer.channels(), 0, 128);
    plugin.clearTempoChanged();
    probe.clearLog();

    plugin.updateTempo(90.0f);
    plugin.clearTempoChanged(); // the tick that carried the change, without this module
    renderSpan(fx, buffer.channels(), 0, 128);
    renderSpan(fx, buffer.channels(), 0, 128);
    EXPECT_EQ(probe.countOf(ProbeCall::tempoChanged), 1);
    EXPECT_EQ(fx->getStreamInfo().tempo, 90.0);
}

TEST_F(HostedAdapterFixture, TheEffectGetsAFiniteTempoWithinRange)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    struct Case
    {
        float host;
        double effect;
    };
    const Case cases[] = {{0.0f, 1.0f}, {-5.0f, 1.0f}, {5000.0f, 999.0},
                          {std::numeric_limits<float>::infinity(), 120.0}, {std::nanf(""), 120.0}, {133.0f, 133.0}};
    for (const Case& c : cases)
    {
        host.plugin.updateTempo(c.host);
        fx->beginBlock();
        EXPECT_EQ(fx->getStreamInfo().tempo, c.effect) << c.host;
        EXPECT_GT(fx->getStreamInfo().beatsPerSample, 0.0) << c.host;
    }
}

TEST_F(AdapterFixture, WithoutAPluginObjectTheTempoIsNeverForwarded)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    StereoBuffer buffer(128, 1.0f);
    for (int i = 0; i < 4; ++i)
        renderSpan(fx, buffer.channels(), 0, 128);
    EXPECT_EQ(fx->getEffect().countOf(ProbeCall::tempoChanged), 0);
    EXPECT_EQ(fx->getStreamInfo().tempo, 120.0);
}

TEST_F(AdapterFixture, SampleRateChangesPrepareAgainAndUnusableRatesAreIgnored)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    ProbeEffect& probe = fx->getEffect();
    probe.clearLog();
    fx->setSampleRate(44100.0f); // unchanged rate: still prepared again
    fx->setSampleRate(96000.0f);
    ASSERT_EQ(probe.countOf(ProbeCall::setStreamInfo), 2);
    EXPECT_EQ(probe[1].a, 96000.0);
    EXPECT_EQ(probe[1].b, 128.0) << "a rate change keeps the block size";
    EXPECT_DOUBLE_EQ(fx->getStreamInfo().beatsPerSample, 120.0 / (96000.0 * 60.0));

    for (float rate : {0.0f, -44100.0f, std::numeric_limits<float>::infinity(), std::nanf("")})
    {
        fx->setSampleRate(rate);
        EXPECT_EQ(fx->getStreamInfo().sampleRate, 96000.0f) << rate;
    }
    EXPECT_EQ(probe.countOf(ProbeCall::setStreamInfo), 2) << "an unusable rate reached the effect";

    // The stream information's own rule for a rate of 0 stays: everything derived is 0.
    Olvex::J5M::xvStreamInfo info;
    info.setSampleRate(0.0f);
    EXPECT_EQ(info.inverseSampleRate, 0.0f);
    EXPECT_EQ(info.beatsPerSample, 0.0);
    EXPECT_EQ(info.samplesPerBeat, 0.0);
}

TEST_F(AdapterFixture, SongPositionMovesWithTheRenderedFramesAndRestartsOnAPreparation)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    ProbeEffect& probe = fx->getEffect();
    StereoBuffer buffer(128, 1.0f);
    const double beatsPerSample = 120.0 / (44100.0 * 60.0);
    probe.clearLog();
    for (int i = 0; i < 3; ++i)
        fx->render(buffer.channels(), buffer.channels(), 0, 128);
    ASSERT_EQ(probe.countOf(ProbeCall::process), 3);
    EXPECT_DOUBLE_EQ(probe[0].d, 0.0);
    EXPECT_DOUBLE_EQ(probe[2].d, 256.0 * beatsPerSample);
    EXPECT_DOUBLE_EQ(fx->getStreamInfo().songPosition, 384.0 * beatsPerSample);

    // Bar start is the last whole bar: 4 beats of 4/4 at 120 BPM are 88200 frames.
    for (int i = 3; i < 700; ++i)
        fx->render(buffer.channels(), buffer.channels(), 0, 128);
    EXPECT_NEAR(fx->getStreamInfo().songPosition, 700.0 * 128.0 * beatsPerSample, 1e-9);
    EXPECT_EQ(fx->getStreamInfo().barStart, 4.0);

    fx->setSampleRate(44100.0f);
    EXPECT_EQ(fx->getStreamInfo().songPosition, 0.0);
    EXPECT_EQ(fx->getStreamInfo().barStart, 0.0);
}

// Settings and state ----------------------------------------------------------------------------

TEST_F(AdapterFixture, SettingsRoundTripThroughTheModuleState)
{
    struct Case
    {
        const char* state;      ///< members of the module state besides "uid"
        const char* overrides;  ///< the description's "overrideSettings" entry for "@J5Probe", or ""
        bool stop;
        bool start;
        const char* what;
    };
    const Case cases[] = {
        {R"("pluginSettings":{"clearOnTransportStop":true})", "", true, false, "one key"},
        {R"("pluginSettings":{"clearOnTransportStop":true,"clearOnTransportStart":false})",
         R"({"clearOnTransportStart":true})", true, true, "override wins key by key"},
        {R"("x":1)", R"({"clearOnTransportStart":true})", false, true, "override without pluginSettings"},
        {R"("x":1)", "", false, false, "no settings: reset"},
        {R"("pluginSettings":{"clearOnTransportStop":"yes","clearOnTransportStart":1})", "", false, false,
         "wrong kinds count as absent"},
        {R"("pluginSettings":[true])", "", false, false, "not an object: absent"},
        {R"("pluginSettings":{"clearOnTransportStop":true})", R"(["clearOnTransportStart"])", true, false,
         "an override that is not an object: absent"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        host.overrideSettings = picojson::value(picojson::object{});
        if (*c.overrides != 0)
            host.overrideSettings.get<picojson::object>()["@J5Probe"] = parse(c.overrides);
        ProbeAdapter* fx = make();
        ASSERT_NE(fx, nullptr);
        fx->getJ5Settings().setClearOnTransportStart(true);
        fx->getJ5Settings().setClearOnTransportStop(true);
        ASSERT_TRUE(fx->setState(parse(std::string(R"({"uid":")") + fx->getUid() + "\"," + c.state + "}")));
        EXPECT_EQ(fx->clearsOnTransportStop(), c.stop);
        EXPECT_EQ(fx->clearsOnTransportStart(), c.start);
    }
}

TEST_F(AdapterFixture, ANewModuleSavesBothFlagsAndNoPanelVersion)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(settingsText(fx), R"({"clearOnTransportStart":false,"clearOnTransportStop":false})");
    picojson::value state(picojson::object{});
    fx->getState(state);
    EXPECT_EQ(Tolvane::Json::find(state, "panelVersion"), nullptr);

    // save keeps foreign keys; load ignores them.
    Znt::ZntJ5Settings settings;
    picojson::value object = parse(R"({"other":3,"clearOnTransportStop":true})");
    settings.save(object);
    EXPECT_EQ(object.serialize(), R"({"clearOnTransportStart":false,"clearOnTransportStop":false,"other":3})");
    EXPECT_TRUE(settings.load(parse(R"({"other":3,"clearOnTransportStart":true})")));
    EXPECT_TRUE(settings.clearsOnTransportStart());
    EXPECT_FALSE(settings.clearsOnTransportStop());
    EXPECT_TRUE(settings.load(parse("null")));
    EXPECT_FALSE(settings.clearsOnTransportStart());
}

TEST_F(AdapterFixture, ProcessingLevelComesFromTheStateAndIsNotBlockedByTheFlags)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    ASSERT_TRUE(fx->setState(parse(std::string(R"({"uid":")") + fx->getUid() + R"(","processingLevel":0})")));
    EXPECT_EQ(fx->getProcessingLevel(), 0);
    ProbeAdapter* other = make();
    ASSERT_TRUE(other->setState(parse(std::string(R"({"uid":")") + other->getUid() + R"("})")));
    EXPECT_EQ(other->getProcessingLevel(), 1);
}

// Idle ------------------------------------------------------------------------------------------

TEST_F(AdapterFixture, IdleReachesOnlyEffectsWithTheIdleFlagWhileStarted)
{
    IdleProbeAdapter* withIdle = make<IdleProbeAdapter>("@J5ProbeIdle");
    ProbeAdapter* without = make();
    ASSERT_NE(withIdle, nullptr);
    ASSERT_NE(without, nullptr);
    withIdle->getEffect().clearLog();
    without->getEffect().clearLog();
    // One 50 ms tick fires the idle event twice.
    for (int tick = 0; tick < 3; ++tick)
    {
        host.hub.idle();
        host.hub.idle();
    }
    EXPECT_EQ(withIdle->getEffect().countOf(ProbeCall::idle), 6);
    EXPECT_EQ(without->getEffect().countOf(ProbeCall::idle), 0);
    withIdle->stop();
    host.hub.idle();
    EXPECT_EQ(withIdle->getEffect().countOf(ProbeCall::idle), 6);
}

// Transport, suspend --------------------------------------------------------------------------

TEST_F(AdapterFixture, ATransportClearPreparesOncePerAdapterWhateverThePool)
{
    struct Case
    {
        std::uint8_t level;
        bool start, stop;
        int preparesOnStart, preparesOnStop;
    };
    const Case cases[] = {
        {1, false, false, 0, 0}, {1, false, true, 0, 1}, {1, true, false, 1, 0}, {1, true, true, 1, 1},
        {0, true, true, 1, 1}, // 256 pooled voices, one effect: one preparation
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.level) + (c.start ? " start" : "") + (c.stop ? " stop" : ""));
        ProbeAdapter* fx = make("@J5Probe", c.level);
        ASSERT_NE(fx, nullptr);
        fx->getJ5Settings().setClearOnTransportStart(c.start);
        fx->getJ5Settings().setClearOnTransportStop(c.stop);
        ProbeEffect& probe = fx->getEffect();
        probe.clearLog();
        fx->transportStarted();
        EXPECT_EQ(probe.countOf(ProbeCall::setStreamInfo), c.preparesOnStart);
        probe.clearLog();
        fx->transportStopped();
        EXPECT_EQ(probe.countOf(ProbeCall::setStreamInfo), c.preparesOnStop);
    }
}

TEST_F(AdapterFixture, ActivationPreparesTheEffectUnderTheRenderSuspension)
{
    ProbeAdapter* fx = create();
    ASSERT_NE(fx, nullptr);
    int depthAtPrepare = -1;
    fx->getEffect().onPrepare = [&] { depthAtPrepare = host.suspensionDepth; };
    placeModule(fx, &host, 1);
    EXPECT_GT(depthAtPrepare, 0) << "the global voice started while the audio thread could render";
    fx->getEffect().onPrepare = nullptr;
}

// Audio path ------------------------------------------------------------------------------------

TEST_F(HostedAdapterFixture, TheAudioPathAllocatesNothing)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    fx->getJ5Settings().setClearOnTransportStop(true);
    StereoBuffer buffer(128, 1.0f);
    renderSpan(fx, buffer.channels(), 0, 128); // warm-up
    AllocationCounter counter;
    for (int i = 0; i < 64; ++i)
    {
        if (i % 8 == 0)
            host.plugin.updateTempo(100.0f + static_cast<float>(i)); // beginBlock with a tempo change
        fx->setParameterValue(5 + i % 17, static_cast<float>(i % 10) * 0.1f);
        renderSpan(fx, buffer.channels(), 0, 128);
        host.plugin.clearTempoChanged();
        fx->renderAdding(buffer.channels(), buffer.channels(), 0, 128);
    }
    fx->transportStopped();
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace V3Test::Adapters
