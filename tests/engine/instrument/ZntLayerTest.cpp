#include "tests/engine/instrument/InstrumentTestKinds.h"

#include "engine/instrument/LayerGlobalOscParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace InstrumentTest;
using Znt::ZntLayer;
using Znt::ZntPlugin;

struct LayerFixture : Fixture
{
    LayerFixture() { layer = instrument->addLayer(); }
    ZntLayer* layer = nullptr;
};

TEST(ZntLayer, NewLayer)
{
    Fixture f;
    auto* layer = new ZntLayer(f.instrument.get(), "L1");
    EXPECT_EQ(layer->getName(), "Layer");
    EXPECT_EQ(layer->getTypeId(), "@ZntLayer");
    EXPECT_EQ(layer->getDisplayName(), "ZntLayer");
    EXPECT_EQ(layer->getPluginInfo().id, "@Layer");
    EXPECT_EQ(layer->getPluginInfo().name, "Layer");
    EXPECT_FLOAT_EQ(layer->getPluginInfo().weight, 0.1f);
    EXPECT_EQ(layer->getNumParameters(), 16);
    EXPECT_EQ(layer->getProcessingLevel(), 0);
    EXPECT_FALSE(layer->readVoiceManager());

    ZntLayer::LayerGlobalOscParameters* global = layer->getGlobalOscParameters();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->getUid(), "L1.oscGlobalParameters");
    EXPECT_EQ(f.instrument->findPlugin("L1.oscGlobalParameters"), global);
    EXPECT_EQ(global->getTypeId(), "@LayerGlobalOscParameters");
    EXPECT_EQ(global->getDisplayName(), "GlobalOsc");
    EXPECT_EQ(global->getPluginInfo().flags, 10u);
    EXPECT_EQ(global->getNumParameters(), 11);
    EXPECT_EQ(global->getLayer(), layer);
    EXPECT_FLOAT_EQ(layer->globalWeight, global->getGlobalWeight());
    EXPECT_FLOAT_EQ(layer->voiceWeight, 0.0f);
    EXPECT_EQ(layer->oscillators.size() + layer->effectList.size() + layer->modulatorList.size() + layer->midiPlayers.size(), 0u);

    const char* names[16] = {"Bypass", "Tempo sync", "Fadein", "Level", "Pan", "Solo", "Unused", "Unused",
                             "Unused", "Unused", "Unused", "Unused", "Unused", "Unused", "Unused", "Exclusive Zone"};
    const float defaults[16] = {1.0f, 0, 0, 1.0f, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    layer->start();
    EXPECT_TRUE(layer->readVoiceManager());
    for (int i = 0; i < 16; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(layer->getParameterName(i), names[i]);
        EXPECT_FLOAT_EQ(layer->getParameterValue(i), defaults[i]);
        EXPECT_EQ(layer->isParameterBipolar(i), i == ZntLayer::kPan);
    }
    layer->destroy();
    EXPECT_EQ(f.instrument->findPlugin("L1"), nullptr);
    EXPECT_EQ(f.instrument->findPlugin("L1.oscGlobalParameters"), nullptr);
}

TEST(ZntLayer, ParameterTexts)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    ZntPlugin& global = *layer.getGlobalOscParameters();
    struct Case
    {
        ZntPlugin* module;
        int index;
        float value;
        bool fine50;
        const char* text;
    };
    const Case cases[] = {
        {&layer, ZntLayer::kFadein, 1.0f, true, "100 ms"},
        {&layer, ZntLayer::kFadein, 0.5f, true, "12.5 ms"},
        {&layer, ZntLayer::kPan, 0.0f, true, "L"},
        {&layer, ZntLayer::kPan, 0.5f, true, "C"},
        {&layer, ZntLayer::kPan, 1.0f, true, "R"},
        {&layer, ZntLayer::kPan, 0.25f, true, "75:25"},
        {&layer, ZntLayer::kExclusiveZone, 0.0f, true, "None"},
        {&layer, ZntLayer::kExclusiveZone, 1.0f, true, "63"},
        {&layer, ZntPlugin::kBypass, 1.0f, true, "100 %"},
        {&layer, ZntPlugin::kTempoSync, 0.0f, true, "0 %"},
        {&layer, ZntLayer::kLevel, 0.5f, true, "50 %"},
        {&global, Znt::ZntOsc::kTune, 0.75f, true, "25"},
        {&global, Znt::ZntOsc::kTune, 0.75f, false, "50"},
        {&global, Znt::ZntOsc::kTune, 0.25f, true, "-25"},
        {&global, Znt::ZntOsc::kTune, 0.25f, false, "-50"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        layer.getLayerSettings().fineTuneRange50 = c.fine50;
        EXPECT_EQ(c.module->parameterValueToText(c.index, c.value), c.text);
    }
}

TEST(ZntLayer, ParametersDriveSettings)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    std::vector<ZntLayer*> polyphonyEvents;
    auto sub = f.instrument->layerPolyphonyChanged.subscribe([&](ZntLayer* l) { polyphonyEvents.push_back(l); });
    Znt::LayerSettings& s = layer.getLayerSettings();

    // Without the switches the parameters change no setting.
    layer.setParameterValue(ZntLayer::kPolyphonyParameter, 0.0f);
    layer.setParameterValue(ZntLayer::kExclusiveZone, 1.0f);
    layer.flushParameterChanges();
    EXPECT_EQ(s.polyphony, 16);
    EXPECT_EQ(s.exclusiveZone, 0);

    s.useParametersForPolyAndTrueLegato = true;
    s.useParameterForExclusiveZone = true;
    struct Case
    {
        float value;
        std::int64_t polyphony, polyphonyLinux;
    };
    for (const Case& c : {Case{0.5f, 33, 9}, Case{0.0f, 1, 1}, Case{1.0f, 64, 16}})
    {
        SCOPED_TRACE(c.value);
        layer.setParameterValue(ZntLayer::kPolyphonyParameter, c.value);
        layer.flushParameterChanges();
        EXPECT_EQ(s.polyphony, c.polyphony);
        EXPECT_EQ(s.polyphonyLinux, c.polyphonyLinux);
        EXPECT_EQ(layer.getPolyphony(), static_cast<unsigned>(c.polyphony));
    }
    EXPECT_EQ(polyphonyEvents, (std::vector<ZntLayer*>{&layer, &layer, &layer}));

    layer.setParameterValue(ZntLayer::kExclusiveZone, 1.0f);
    layer.setParameterValue(ZntLayer::kTrueLegatoParameter, 0.6f);
    layer.flushParameterChanges();
    EXPECT_EQ(s.exclusiveZone, 63);
    EXPECT_TRUE(s.trueLegato);
    EXPECT_TRUE(layer.hasParametersChanged());

    // The parameters reach the modulation processor unless links drive them.
    layer.setParameterValue(ZntLayer::kLevel, 0.25f);
    layer.flushParameterChanges();
    EXPECT_FLOAT_EQ(layer.getModulatedValue(ZntLayer::kLevel), 0.25f);
}

TEST(ZntLayer, ModulatedBypassSwitchesTheLayer)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    auto* processor = layer.getModulationProcessor();
    ASSERT_NE(processor, nullptr);
    EXPECT_FALSE(layer.isBypassed());
    processor->setModulatedValue(ZntPlugin::kBypass, 0.4f);
    EXPECT_TRUE(layer.isBypassed());
    processor->setModulatedValue(ZntPlugin::kBypass, 0.6f);
    EXPECT_FALSE(layer.isBypassed());
    processor->setModulatedValue(ZntPlugin::kBypass, 0.7f);
    EXPECT_FALSE(layer.isBypassed());
    EXPECT_FLOAT_EQ(layer.getModulatedValue(ZntPlugin::kBypass), 0.7f);
    EXPECT_TRUE(processor->isValueBipolar(ZntLayer::kPan));
    EXPECT_FALSE(processor->isValueBipolar(ZntLayer::kLevel));
}

TEST(ZntLayer, EffectsAndModulatorsGoToTheRackOfTheirLevel)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    Znt::ZntEffect* fx0 = layer.addEffect("iFx0", "");
    Znt::ZntEffect* fx1 = layer.addEffect("iFx1", "");
    Znt::ZntEffect* fx2 = layer.addEffect("iFx2", "");
    ASSERT_TRUE(fx0 && fx1 && fx2);
    EXPECT_EQ(modulesOf(layer.effectList), (std::vector<Znt::ZntEffect*>{fx0, fx1, fx2}));
    EXPECT_EQ(modulesOf(layer.filters), (std::vector<Znt::ZntEffect*>{fx0}));
    EXPECT_EQ(modulesOf(layer.preGainEffects), (std::vector<Znt::ZntEffect*>{fx1}));
    EXPECT_EQ(modulesOf(layer.postGainEffects), (std::vector<Znt::ZntEffect*>{fx2}));
    EXPECT_EQ(fx1->getLayer(), &layer);

    fx0->setProcessingLevel(3);
    fx2->setProcessingLevel(0);
    layer.regroupEffects();
    EXPECT_EQ(modulesOf(layer.filters), (std::vector<Znt::ZntEffect*>{fx2}));
    EXPECT_EQ(modulesOf(layer.postGainEffects), (std::vector<Znt::ZntEffect*>{fx0}));
    EXPECT_EQ(modulesOf(layer.preGainEffects), (std::vector<Znt::ZntEffect*>{fx1}));

    Znt::ZntModulator* perVoice = layer.addModulator("iMod", "");
    Znt::ZntModulator* global = layer.addModulator("iGMod", "");
    ASSERT_TRUE(perVoice && global);
    EXPECT_EQ(modulesOf(layer.modulators), (std::vector<Znt::ZntModulator*>{perVoice}));
    EXPECT_EQ(modulesOf(layer.globalModulators), (std::vector<Znt::ZntModulator*>{global}));
    perVoice->setProcessingLevel(1);
    layer.regroupModulators();
    EXPECT_TRUE(layer.modulators.size() == 0);
    EXPECT_EQ(modulesOf(layer.globalModulators), (std::vector<Znt::ZntModulator*>{perVoice, global}));

    // Unknown type ids change nothing.
    EXPECT_EQ(layer.addEffect("nope", ""), nullptr);
    EXPECT_EQ(layer.addOscillator("iFx0", ""), nullptr);
    EXPECT_EQ(layer.addModulator("iOsc", ""), nullptr);
    EXPECT_EQ(layer.addMidiPlayer("nope", ""), nullptr);
    EXPECT_EQ(layer.effectList.size(), 3u);
    EXPECT_EQ(layer.modulatorList.size(), 2u);
}

TEST(ZntLayer, AddEffectWithATakenUidLeavesNoDestroyedEffectInARack)
{
    for (const char* type : {"iFx0", "iFx1", "iFx2"})
    {
        SCOPED_TRACE(type);
        LayerFixture f;
        ZntLayer& layer = *f.layer;
        Znt::ZntEffect* other = layer.addEffect(type, "other");
        layer.addEffect(type, "fx");
        const int destroyedBefore = destroyedModules();
        Znt::ZntEffect* replacement = layer.addEffect(type, "fx");
        ASSERT_NE(replacement, nullptr);
        EXPECT_EQ(destroyedModules(), destroyedBefore + 1);
        EXPECT_EQ(modulesOf(layer.effectList), (std::vector<Znt::ZntEffect*>{other, replacement}));
        EXPECT_EQ(layer.filters.size() + layer.preGainEffects.size() + layer.postGainEffects.size(), 2u);
        for (auto* rack : {&layer.filters, &layer.preGainEffects, &layer.postGainEffects})
            for (Znt::ZntEffect* e : modulesOf(*rack))
                EXPECT_TRUE(e == other || e == replacement);

        // A failed replacement keeps the old effect in both lists, under a fresh uid.
        EXPECT_EQ(layer.addEffect("nope", "fx"), nullptr);
        EXPECT_EQ(layer.effectList.size(), 2u);
        EXPECT_EQ(layer.filters.size() + layer.preGainEffects.size() + layer.postGainEffects.size(), 2u);
        EXPECT_NE(replacement->getUid(), "fx");
    }
}

TEST(ZntLayer, AddOscillatorWithATakenUidReplacesInPlace)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    Znt::ZntOsc* a = layer.addOscillator("iOsc", "a");
    Znt::ZntOsc* b = layer.addOscillator("iOsc", "b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getProcessingLevel(), 0);
    EXPECT_EQ(a->getLayer(), &layer);
    const int destroyedBefore = destroyedModules();
    Znt::ZntOsc* a2 = layer.addOscillator("iOsc", "a");
    EXPECT_EQ(modulesOf(layer.oscillators), (std::vector<Znt::ZntOsc*>{a2, b}));
    EXPECT_EQ(destroyedModules(), destroyedBefore + 1);
    EXPECT_EQ(f.instrument->findPlugin("a"), a2);
}

TEST(ZntLayer, WeightsFollowTheRacks)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    const float global = layer.globalWeight;
    layer.addOscillator("iOsc", "");
    EXPECT_FLOAT_EQ(layer.voiceWeight, Infos::osc.weight);
    EXPECT_FLOAT_EQ(layer.globalWeight, global);
    layer.addEffect("iFx1", "");
    EXPECT_FLOAT_EQ(layer.globalWeight, global + Infos::fx1.weight);
    layer.addEffect("iFx0", "");
    EXPECT_FLOAT_EQ(layer.voiceWeight, Infos::osc.weight + Infos::fx0.weight);
    EXPECT_FLOAT_EQ(layer.getTotalWeight(), 16.0f * layer.voiceWeight + layer.globalWeight);
    EXPECT_FLOAT_EQ(layer.getWeight(), layer.voiceWeight);
}

TEST(ZntLayer, ClearModulesRaisesRemovalsLast)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    layer.addMidiPlayer("iMidi", "m");
    layer.addModulator("iGMod", "g");
    layer.addModulator("iMod", "v");
    layer.addEffect("iFx0", "f0");
    layer.addEffect("iFx2", "f2");
    layer.addEffect("iFx1", "f1");
    layer.addOscillator("iOsc", "o");
    const std::string globalUid = layer.getGlobalOscParameters()->getUid();
    std::vector<std::string> removed;
    auto sub = f.hub.deleteModuleRequested.subscribe([&](const std::string& uid) {
        // Raised after every module is gone.
        EXPECT_EQ(f.instrument->findPlugin(uid), nullptr);
        removed.push_back(uid);
    });
    layer.clearModules(true);
    EXPECT_EQ(removed, (std::vector<std::string>{"o", "f1", "f2", "f0", "v", "g", "m", globalUid}));
    EXPECT_EQ(layer.getGlobalOscParameters(), nullptr);
    EXPECT_EQ(layer.getModulationProcessor(), nullptr);
    EXPECT_EQ(layer.effectList.size() + layer.modulatorList.size(), 0u);

    LayerFixture quiet;
    quiet.layer->addOscillator("iOsc", "");
    std::vector<std::string> none;
    auto sub2 = quiet.hub.deleteModuleRequested.subscribe([&](const std::string& uid) { none.push_back(uid); });
    quiet.layer->clearModules(false);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(quiet.layer->oscillators.size(), 0u);
}

TEST(ZntLayer, LayerEnvelopeIsTheFirstEnvelopeModulator)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    std::vector<Znt::ZntModulator*> assigned;
    auto sub = f.instrument->layerEnvelopeAssigned.subscribe([&](ZntLayer* l, Znt::ZntModulator* m) {
        EXPECT_EQ(l, &layer);
        assigned.push_back(m);
    });
    layer.addModulator("iMod", "");
    EXPECT_EQ(layer.getLayerEnvelope(), nullptr);
    Znt::ZntModulator* env = layer.addModulator("iEnv", "env1");
    Znt::ZntModulator* env2 = layer.addModulator("iEnv", "env2");
    EXPECT_EQ(layer.getLayerEnvelope(), env);
    ASSERT_FALSE(assigned.empty());
    EXPECT_EQ(assigned.front(), env);
    EXPECT_EQ(assigned.back(), env);

    layer.detachModule(env);
    EXPECT_EQ(layer.getLayerEnvelope(), nullptr);
    EXPECT_EQ(modulesOf(layer.modulators).size(), 2u);
    EXPECT_EQ(layer.modulatorList.size(), 2u);
    const float weight = layer.voiceWeight;
    env->destroy();

    // Detaching a module the layer does not hold changes nothing.
    Znt::ZntEffect* outside = f.instrument->addEffect("iFx0", "");
    layer.detachModule(outside);
    EXPECT_FLOAT_EQ(layer.voiceWeight, weight);
    EXPECT_EQ(layer.modulatorList.size(), 2u);
    (void)env2;
}

TEST(ZntLayer, DuplicatesModulesUnsealedAndRefusesOtherKinds)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    Znt::ZntOsc* osc = layer.addOscillator("iOsc", "src");
    osc->setParameterValue(Znt::ZntOsc::kLevel, 0.125f);
    osc->setSealed(true);
    ZntPlugin* copy = osc->duplicate();
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isSealed());
    EXPECT_FLOAT_EQ(copy->getParameterValue(Znt::ZntOsc::kLevel), 0.125f);
    EXPECT_EQ(layer.oscillators.size(), 2u);
    EXPECT_NE(copy->getUid(), "src");

    Znt::ZntEffect* fx = layer.addEffect("iFx1", "");
    EXPECT_NE(layer.duplicateModule(fx), nullptr);
    EXPECT_EQ(layer.preGainEffects.size(), 2u);
    EXPECT_NE(layer.duplicateModule(layer.addModulator("iGMod", "")), nullptr);
    EXPECT_NE(layer.duplicateModule(layer.addMidiPlayer("iMidi", "")), nullptr);

    EXPECT_EQ(layer.duplicateModule(nullptr), nullptr);
    EXPECT_EQ(layer.duplicateModule(f.instrument->addUtility("iUtil", "")), nullptr);
    EXPECT_EQ(layer.duplicateModule(f.instrument->addLayer()), nullptr);
    EXPECT_EQ(layer.duplicateModule(layer.getGlobalOscParameters()), nullptr);
}

TEST(ZntLayer, GlobalOscFollowsTheLayerUid)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    ZntLayer* other = f.instrument->addLayer();
    ZntPlugin* global = layer.getGlobalOscParameters();
    std::vector<std::pair<std::string, std::string>> renames;
    auto sub = f.hub.uidChanged.subscribe([&](const std::string& a, const std::string& b) { renames.emplace_back(a, b); });
    const std::string before = global->getUid();
    const std::string otherGlobal = other->getGlobalOscParameters()->getUid();

    ASSERT_TRUE(layer.renameUid("lead"));
    EXPECT_EQ(global->getUid(), "lead.oscGlobalParameters");
    EXPECT_EQ(f.instrument->findPlugin("lead.oscGlobalParameters"), global);
    EXPECT_EQ(f.instrument->findPlugin(before), nullptr);
    ASSERT_EQ(renames.size(), 2u);
    // The module's own rename is raised from inside the layer's, so this later subscriber sees it first.
    EXPECT_EQ(renames[0], std::make_pair(before, std::string("lead.oscGlobalParameters")));
    EXPECT_EQ(renames[1].second, "lead");
    EXPECT_EQ(other->getGlobalOscParameters()->getUid(), otherGlobal);

    // Another module's rename is not the layer's.
    Znt::ZntOsc* osc = layer.addOscillator("iOsc", "");
    osc->renameUid("osc");
    EXPECT_EQ(global->getUid(), "lead.oscGlobalParameters");
}

TEST(ZntLayer, ScriptLookupByName)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    Znt::ZntMidiPlayer* player = layer.addMidiPlayer("iMidi", "");
    Znt::ZntEffect* filter = layer.addEffect("iFx0", "");
    Znt::ZntEffect* pre = layer.addEffect("iFx1", "");
    Znt::ZntOsc* osc = layer.addOscillator("iOsc", "");
    Znt::ZntModulator* mod = layer.addModulator("iMod", "");
    player->setName("same");
    pre->setName("same");
    filter->setName("twin");
    osc->setName("twin");
    mod->setName("");
    layer.getGlobalOscParameters()->setName("GlobalOsc");
    struct Case
    {
        const char* name;
        ZntPlugin* found;
    };
    const Case cases[] = {{"twin", osc}, {"same", pre}, {"", mod}, {"TWIN", nullptr}, {"GlobalOsc", nullptr}, {"Layer", nullptr}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layer.scriptGetModuleByName(c.name), c.found);
    }
}

TEST(ZntLayer, ScriptProperties)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    for (auto [in, out] : {std::pair{0, 1}, {-5, 1}, {1000, 64}, {8, 8}})
    {
        layer.scriptSetPolyphony(in);
        EXPECT_EQ(layer.scriptGetPolyphony(), out);
    }
    layer.scriptSetExclusiveZone(5);
    EXPECT_EQ(layer.scriptGetExclusiveZone(), 5u);
    layer.scriptSetEnabled(false);
    EXPECT_TRUE(layer.isOff);
    EXPECT_FALSE(layer.scriptGetEnabled());
}

TEST(ZntLayer, SealingSkipsPerVoiceModulators)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    std::vector<ZntPlugin*> sealed{layer.addOscillator("iOsc", ""), layer.addEffect("iFx0", ""), layer.addEffect("iFx1", ""),
                                   layer.addEffect("iFx2", ""), layer.addModulator("iGMod", ""), layer.addMidiPlayer("iMidi", "")};
    ZntPlugin* perVoice = layer.addModulator("iMod", "");
    perVoice->setSealed(true);
    layer.setSealed(true);
    EXPECT_TRUE(layer.isSealed());
    for (ZntPlugin* m : sealed)
        EXPECT_TRUE(m->isSealed()) << m->getPluginInfo().id;
    EXPECT_FALSE(perVoice->isSealed());
}

TEST(ZntLayer, ApplySettingsSetsParametersAndRanges)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    Znt::LayerSettings& s = layer.getLayerSettings();
    s.useParametersForPolyAndTrueLegato = true;
    s.polyphony = 33;
    s.trueLegato = true;
    s.globalTransposeRange = 24;
    s.globalPitchShiftRange = 5;
    layer.applySettings();
    EXPECT_FLOAT_EQ(layer.getParameterValue(ZntLayer::kPolyphonyParameter), 32.0f / 63.0f);
    EXPECT_FLOAT_EQ(layer.getParameterValue(ZntLayer::kTrueLegatoParameter), 1.0f);
    auto& osc = layer.getGlobalOscParameters()->getOscSettings();
    EXPECT_EQ(osc.transposeMin, -24);
    EXPECT_EQ(osc.transposeMax, 24);
    EXPECT_EQ(osc.pitchMin, -5);
    EXPECT_EQ(osc.pitchMax, 5);
}
} // namespace

namespace
{
TEST(ZntLayer, LevelSmoothingFollowsTheSettings)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    float left = 0.0f;
    float right = 0.0f;
    layer.computePanGains(0.5f, left, right);
    const auto& s = layer.getLevelSmoothers();
    EXPECT_FLOAT_EQ(s[0].coefficient, std::exp(-2.0f * 3.14159265358979f / (44100.0f * 10.0f * 0.001f)));
    EXPECT_FLOAT_EQ(s[0].current, left);
    EXPECT_FLOAT_EQ(s[1].target, right);
    EXPECT_TRUE(s[0].settled);

    layer.getLayerSettings().levelDezipperTimeMs = 0.0f;
    layer.setParameterValue(ZntLayer::kLevel, 0.5f);
    layer.flushParameterChanges();
    layer.applySettings();
    EXPECT_FLOAT_EQ(s[0].coefficient, 0.0f);
    EXPECT_FLOAT_EQ(s[0].target, left * 0.5f);
}
} // namespace

namespace
{
TEST(ZntLayer, SoloBeforeStartTellsOnlyWhenOn)
{
    Fixture f;
    auto* layer = new ZntLayer(f.instrument.get(), "S");
    ASSERT_LE(layer->getValueCacheSize(), ZntLayer::kSolo);
    layer->setParameterValue(ZntLayer::kSolo, 0.3f);
    EXPECT_EQ(f.instrument->getSoloLayer(), nullptr);
    layer->setParameterValue(ZntLayer::kSolo, 0.9f);
    EXPECT_EQ(f.instrument->getSoloLayer(), layer);
    EXPECT_EQ(f.instrument->getSoloCount(), 1);
    f.instrument->removeAllModules(false);
    layer->destroy();
}
} // namespace

namespace
{
TEST(ZntLayer, StateLoadSeamsKeepProcessorAndRebuildGlobalOsc)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    const std::string globalUid = layer.getGlobalOscParameters()->getUid();
    auto* processor = layer.takeModulationProcessor();
    ASSERT_NE(processor, nullptr);
    layer.clearModules(false);
    EXPECT_EQ(f.instrument->findPlugin(globalUid), nullptr);
    layer.restoreModulationProcessor(processor);
    layer.recreateGlobalOscParameters();
    EXPECT_EQ(layer.getModulationProcessor(), processor);
    ASSERT_NE(layer.getGlobalOscParameters(), nullptr);
    EXPECT_EQ(f.instrument->findPlugin(globalUid), layer.getGlobalOscParameters());
    EXPECT_TRUE(layer.getGlobalOscParameters()->isStarted());
}
} // namespace

#include "engine/instrument/LayerVoice.h"

namespace
{
TEST(ZntLayer, DetachingTheEnvelopeLeavesNoVoiceFollowingIt)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    layer.addOscillator("iOsc", "");
    Znt::ZntModulator* env = layer.addModulator("iEnv", "env");
    ASSERT_EQ(layer.getLayerEnvelope(), env);
    layer.noteOn(0, 60, 100);
    layer.noteOn(0, 64, 100);
    std::vector<Znt::LayerVoice*> voices;
    {
        auto manager = layer.readVoiceManager();
        ASSERT_TRUE(manager);
        for (int i = 0; i < manager->getNumActiveVoices(); ++i)
            voices.push_back(static_cast<Znt::LayerVoice*>(manager->getVoice(i)));
    }
    ASSERT_EQ(voices.size(), 2u);
    for (Znt::LayerVoice* v : voices)
        EXPECT_NE(v->getEnvelopeVoice(), nullptr);
    {
        Znt::ZntInstrument::ScopedSuspension suspension(*f.instrument);
        layer.detachModule(env);
    }
    EXPECT_EQ(layer.getLayerEnvelope(), nullptr);
    for (Znt::LayerVoice* v : voices)
        EXPECT_EQ(v->getEnvelopeVoice(), nullptr);
    layer.stopAllVoicesNow();
    env->destroy();
}

TEST(ZntLayer, MonoPolyphonyFadesTheSoundingVoices)
{
    LayerFixture f;
    ZntLayer& layer = *f.layer;
    layer.addOscillator("iOsc", "");
    layer.noteOn(0, 60, 100);
    layer.noteOn(0, 62, 100);
    layer.applyPolyphony(1);
    auto manager = layer.readVoiceManager();
    ASSERT_EQ(manager->getNumActiveVoices(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(manager->getVoice(i)->getFadeout()->isFadingOut());
    EXPECT_EQ(static_cast<Znt::LayerVoiceManager*>(manager.get())->getPolyphony(), 1);
}
} // namespace
