#include "engine/modules/PluginEvents.h"
#include "kernel/PluginsRegistryHolder.h"
#include "tests/engine/modules/ContainersTestKinds.h"

namespace
{
using namespace V3Test;
using namespace V3Test::Containers;
using Chain = Znt::ParallelEffectChain;

picojson::value parse(const std::string& text)
{
    picojson::value v;
    const std::string error = picojson::parse(v, text);
    EXPECT_TRUE(error.empty()) << error;
    return v;
}

TEST_F(ContainerFixture, ChainDescriptorParametersAndTexts)
{
    Chain* chain = makeChain();
    const Znt::ZntPluginInfo& info = chain->getPluginInfo();
    EXPECT_EQ(info.id, "@ParallelChain");
    EXPECT_EQ(info.name, "FX Group");
    EXPECT_EQ(info.category, "Routing");
    EXPECT_EQ(info.flags, 0x45Eu);
    EXPECT_EQ(chain->getTypeId(), "@ParallelChain");
    EXPECT_EQ(chain->getDisplayName(), "FX Group");
    EXPECT_TRUE(chain->usesBypassFade());
    EXPECT_TRUE(chain->processesWhenBypassed());

    ASSERT_EQ(chain->getNumParameters(), 12);
    struct Row
    {
        const char* name;
        float defaultValue;
        bool bipolar;
    };
    const Row rows[] = {{"Bypass", 1.0f, false},        {"Tempo sync", 0.0f, false},   {"Contextual", 0.0f, false},
                        {"Dry/Wet", 1.0f, false},       {"unused", 0.0f, false},       {"Mode", 0.0f, false},
                        {"Feedback1", 0.0f, true},      {"Feedback1 Mix", 0.0f, true}, {"Feedback2", 0.0f, true},
                        {"Feedback2 Mix", 1.0f, true},  {"FX Mix", 0.5f, true},        {"Silent Out", 0.0f, false}};
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(chain->getParameterName(i), rows[i].name);
        EXPECT_FLOAT_EQ(chain->getParameterDefaultValue(i), rows[i].defaultValue) << i;
        EXPECT_EQ(chain->isParameterBipolar(i), rows[i].bipolar) << i;
    }
    struct Text
    {
        float value;
        const char* text;
    };
    for (const Text t : {Text{0.0f, "Parallel"}, {0.2f, "Feedback (//)"}, {0.5f, "Feedback (==)"}, {1.0f, "Serial"}})
        EXPECT_EQ(chain->parameterValueToText(Chain::kMode, t.value), t.text);
    EXPECT_EQ(chain->parameterValueToText(Chain::kFxMix, 0.5f), chain->Tolvane::InternalPlugin::parameterValueToText(Chain::kFxMix, 0.5f));
    EXPECT_EQ(chain->parameterValueToText(Znt::ZntPlugin::kBypass, 1.0f), "OFF");
}

TEST_F(ContainerFixture, ChainSettingsReadWriteAndWrongKinds)
{
    Chain::ParallelEffectChainSettings s;
    picojson::value out;
    s.getState(out);
    EXPECT_EQ(out.serialize(), R"({"dryWetDezipperTime":0,"preserveDryWetStatus":false,"presetsFolder":"","silentMutesOutput":false})");

    EXPECT_TRUE(s.setState(parse(R"({"presetsFolder":"p","preserveDryWetStatus":true,"silentMutesOutput":true,"dryWetDezipperTime":12.5})")));
    EXPECT_EQ(s.presetsFolder, "p");
    EXPECT_TRUE(s.preserveDryWetStatus);
    EXPECT_TRUE(s.silentMutesOutput);
    EXPECT_FLOAT_EQ(s.dryWetDezipperTime, 12.5f);

    // Reading starts from the defaults; wrong kinds and out-of-range times keep them.
    EXPECT_TRUE(s.setState(parse(R"({"presetsFolder":3,"silentMutesOutput":"yes","dryWetDezipperTime":1e300})")));
    EXPECT_EQ(s.presetsFolder, "");
    EXPECT_FALSE(s.preserveDryWetStatus);
    EXPECT_FALSE(s.silentMutesOutput);
    EXPECT_FLOAT_EQ(s.dryWetDezipperTime, 0.0f);

    Chain* chain = makeChain();
    chain->setPanelPresetVariant("folder/x");
    EXPECT_EQ(chain->getPanelPresetVariant(), "folder/x");
    EXPECT_EQ(chain->chainSettings().presetsFolder, "folder/x");
}

TEST_F(ContainerFixture, ContentsTakeTheChainsPlaceAndLevel)
{
    Chain* chain = makeChain(1);
    auto* fx = static_cast<RouteFx*>(chain->addEffect("rFx", ""));
    auto* lfo = chain->addModulator("kLfo", "");
    ASSERT_NE(fx, nullptr);
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(chain->addEffect("nope", ""), nullptr);
    EXPECT_EQ(chain->getEffects().size(), 1u);
    for (Znt::ZntPlugin* m : {static_cast<Znt::ZntPlugin*>(fx), static_cast<Znt::ZntPlugin*>(lfo)})
    {
        EXPECT_EQ(m->getContainerModule(), chain);
        EXPECT_EQ(m->getInstrument(), &host);
        EXPECT_EQ(m->getProcessingLevel(), 1);
    }
    EXPECT_EQ(chain->getGlobalModulators().size(), 1u);
    EXPECT_EQ(chain->getPerVoiceModulators().size(), 0u);
    EXPECT_TRUE(chain->getAllModulators().isBusy());

    // The one chain voice holds the effect's running voice and links the global modulator.
    auto manager = chain->readVoiceManager();
    ASSERT_EQ(manager->getNumActiveVoices(), 1);
    auto* voice = static_cast<Chain::Voice*>(manager->getVoice(0));
    ASSERT_EQ(voice->getEffectVoices().size(), 1u);
    EXPECT_EQ(voice->getEffectVoices()[0], fx->voice());
    EXPECT_EQ(fx->voice()->getParentVoice(), voice);
}

TEST_F(ContainerFixture, ModulatorMovesBetweenViewsWithItsLevel)
{
    Chain* chain = makeChain(0);
    auto* lfo = chain->addModulator("kLfo", "");
    ASSERT_NE(lfo, nullptr);
    const bool startsGlobal = lfo->getProcessingLevel() != 0;
    EXPECT_EQ(chain->getGlobalModulators().size(), startsGlobal ? 1u : 0u);
    lfo->changeProcessingLevel(startsGlobal ? 0 : 1);
    EXPECT_EQ(chain->getGlobalModulators().size(), startsGlobal ? 0u : 1u);
    EXPECT_EQ(chain->getPerVoiceModulators().size(), startsGlobal ? 1u : 0u);
    EXPECT_EQ(chain->getAllModulators().size(), 1u);
}

TEST_F(ContainerFixture, PresetStateRoundTrip)
{
    Chain* chain = makeChain(1);
    addFx(chain, 0.5f);
    addFx(chain, 0.25f, "rAna");
    chain->addModulator("kLfo", "");
    set(chain, Chain::kMode, 1.0f);
    picojson::value state(picojson::object{});
    chain->getPresetState(state, true);
    ASSERT_TRUE(state.get("fxs").is<picojson::object>()) << "effects wrapped under \"a\"";
    EXPECT_EQ(state.get("fxs").get("a").get<picojson::array>().size(), 2u);
    EXPECT_EQ(state.get("mods").get<picojson::array>().size(), 1u);

    Chain* copy = makeChain(1, "copy");
    EXPECT_TRUE(copy->applyPresetState(state, false));
    ASSERT_EQ(copy->getEffects().size(), 2u);
    EXPECT_EQ(copy->getEffects().at(0)->getTypeId(), "rFx");
    EXPECT_EQ(copy->getEffects().at(1)->getTypeId(), "rAna");
    EXPECT_EQ(copy->getAllModulators().size(), 1u);
    EXPECT_EQ(copy->getEffects().at(0)->getContainerModule(), copy);
    EXPECT_EQ(copy->getEffects().at(0)->getUid().rfind("copy_", 0), 0u) << "uids take the chain's prefix";
    EXPECT_FLOAT_EQ(copy->getParameterValue(Chain::kMode), 1.0f);

    StereoBuffer in(16, 1.0f), out(16);
    renderSpan(copy, in.channels(), out.channels(), 0, 16);
    EXPECT_FLOAT_EQ(out.left[7], 0.5f);
}

TEST_F(ContainerFixture, BadContentKeysReportFalseAndApplyTheRest)
{
    struct Case
    {
        const char* name;
        const char* state;
        bool result;
        std::size_t effects;
        std::size_t modulators;
    };
    const Case cases[] = {
        {"missing fxs", R"({"mods":[],"parameters":[1,0,0,0.5,0,1]})", false, 0, 0},
        {"fxs not an array", R"({"fxs":5,"mods":[{"path":"kLfo","uid":"m"}],"parameters":[1,0,0,0.5,0,1]})", false, 0, 1},
        {"mods not an array", R"({"fxs":[{"path":"rFx","uid":"e"}],"mods":{"x":1},"parameters":[1,0,0,0.5,0,1]})", false, 1, 0},
        {"unknown effect id skipped",
         R"({"fxs":[{"path":"nope","uid":"u1"},{"path":"rFx","uid":"u2"}],"mods":[],"parameters":[1,0,0,0.5,0,1]})", true, 1, 0},
    };
    for (const Case& c : cases)
    {
        Chain* chain = makeChain(1, std::string("c") + c.name);
        chain->addEffect("rFx", "");
        chain->addModulator("kLfo", "");
        // The old contents are deleted through the hub first.
        EXPECT_EQ(chain->applyPresetState(parse(c.state), true), c.result) << c.name;
        EXPECT_EQ(chain->getEffects().size(), c.effects) << c.name;
        EXPECT_EQ(chain->getAllModulators().size(), c.modulators) << c.name;
        EXPECT_FLOAT_EQ(chain->getParameterValue(Znt::ZntEffect::kDryWet), 0.5f) << c.name << ": parameters applied";
        EXPECT_FLOAT_EQ(chain->getParameterValue(Chain::kMode), 1.0f) << c.name;
    }
    Chain* chain = makeChain(1, "plain");
    EXPECT_FALSE(chain->applyPresetState(picojson::value(3.0), false));
}

TEST_F(ContainerFixture, PreserveDryWetKeepsTheValue)
{
    for (const bool preserve : {true, false})
    {
        Chain* chain = makeChain(1, preserve ? "p1" : "p0");
        chain->chainSettings().preserveDryWetStatus = preserve;
        chain->setParameterValue(Znt::ZntEffect::kDryWet, 0.3f);
        const std::string settings = preserve ? R"("pluginSettings":{"preserveDryWetStatus":true},)" : "";
        EXPECT_TRUE(chain->applyPresetState(parse("{" + settings + R"("fxs":[],"mods":[],"parameters":[1,0,0,0.9]})"), false));
        EXPECT_FLOAT_EQ(chain->getParameterValue(Znt::ZntEffect::kDryWet), preserve ? 0.3f : 0.9f);
        EXPECT_EQ(chain->chainSettings().preserveDryWetStatus, preserve);
    }
}

TEST_F(ContainerFixture, GetModuleByNameMatchesExactlyEffectsFirst)
{
    Chain* chain = makeChain();
    Znt::ZntEffect* a = chain->addEffect("rFx", "");
    Znt::ZntEffect* b = chain->addEffect("rFx", "");
    Znt::ZntModulator* m = chain->addModulator("kLfo", "");
    a->setInstanceName("Echo");
    b->setInstanceName("");
    m->setInstanceName("Wobble");
    EXPECT_EQ(chain->getModuleByName("Echo"), a);
    EXPECT_EQ(chain->getModuleByName(""), b);
    EXPECT_EQ(chain->getModuleByName("Wobble"), m);
    EXPECT_EQ(chain->getModuleByName("echo"), nullptr);
    m->setInstanceName("Echo");
    EXPECT_EQ(chain->getModuleByName("Echo"), a);
}

TEST_F(ContainerFixture, DeletingOneModuleRestartsTheVoices)
{
    Chain* chain = makeChain(1);
    RouteFx* first = addFx(chain, 0.5f);
    addFx(chain, 0.25f);
    const std::string uid = first->getUid();
    const int destroyedBefore = RouteFx::destroyed;
    host.hub.deleteModuleRequested(uid);
    EXPECT_EQ(RouteFx::destroyed, destroyedBefore + 1);
    EXPECT_EQ(chain->getEffects().size(), 1u);
    EXPECT_EQ(host.registry.findPlugin(uid), nullptr);
    auto manager = chain->readVoiceManager();
    ASSERT_EQ(manager->getNumActiveVoices(), 1);
    EXPECT_EQ(static_cast<Chain::Voice*>(manager->getVoice(0))->getEffectVoices().size(), 1u);
    host.hub.moduleRemoved("not-held");
    EXPECT_EQ(chain->getEffects().size(), 1u);
}

TEST_F(ContainerFixture, DeletingTheChainDeletesItsContents)
{
    auto* chain = placeModule(new Chain(&host, "doomed"), &host, 1);
    bool chainHeld = true;
    host.addDetacher([&](const std::string& uid) -> Znt::ZntPlugin* {
        if (chainHeld && uid == "doomed")
        {
            chainHeld = false;
            return chain;
        }
        return chain->detachModule(uid);
    });
    const std::string fxUid = chain->addEffect("rFx", "")->getUid();
    const std::string lfoUid = chain->addModulator("kLfo", "")->getUid();
    std::vector<std::string> removed;
    picoevents::ScopedCallbacksHolder watch;
    watch.subscribe(host.hub.moduleRemoved, [&](const std::string& uid) { removed.push_back(uid); });
    host.hub.deleteModuleRequested("doomed");
    EXPECT_EQ(host.registry.findPlugin("doomed"), nullptr);
    EXPECT_EQ(host.registry.findPlugin(fxUid), nullptr);
    EXPECT_EQ(host.registry.findPlugin(lfoUid), nullptr);
    EXPECT_NE(std::find(removed.begin(), removed.end(), fxUid), removed.end());
}

TEST_F(ContainerFixture, DuplicateChildCopiesIntoTheChain)
{
    Chain* chain = makeChain(1);
    RouteFx* fx = addFx(chain, 0.25f);
    auto* copy = static_cast<RouteFx*>(chain->duplicateChild(fx));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getUid(), fx->getUid());
    EXPECT_EQ(chain->getEffects().size(), 2u);
    EXPECT_FLOAT_EQ(copy->getParameterValue(RouteFx::kGain), fx->getParameterValue(RouteFx::kGain));
    EXPECT_EQ(copy->getContainerModule(), chain);
}

} // namespace
