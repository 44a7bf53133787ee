#include "InstrumentTestKinds.h"
#include "StateTestServices.h"

#include "engine/instrument/JsonHasMember.h"

#include <gtest/gtest.h>

using InstrumentTest::Fixture;
using StateTest::parse;
using StateTest::textOf;
using Znt::ZntLayer;

namespace
{
template <typename Rack>
std::vector<std::string> uidsOf(Rack& rack)
{
    std::vector<std::string> uids;
    rack.forEach([&](Znt::ZntPlugin* m) { uids.push_back(m->getUid()); });
    return uids;
}

picojson::value stateOf(ZntLayer& layer)
{
    picojson::value state(picojson::object{});
    layer.getState(state);
    return state;
}

/** A layer state with the given extra members (a JSON object body without braces). */
picojson::value layerState(const std::string& members)
{
    return parse(R"({"path":"@ZntLayer","uid":"L")" + (members.empty() ? "" : "," + members) + "}");
}

TEST(LayerState, WriteThenReadGivesTheSameLayer)
{
    Fixture a;
    ZntLayer* layer = a.instrument->addLayer();
    layer->addOscillator("iOsc", "osc");
    layer->addEffect("iFx0", "voiceFx");
    layer->addEffect("iFx1", "preFx");
    layer->addEffect("iFx2", "postFx");
    layer->addModulator("iMod", "mod");
    layer->setLayerEnvelope(layer->addModulator("iEnv", "env"));
    layer->addModulator("iGMod", "lfo");
    layer->addMidiPlayer("iMidi", "arp");
    layer->isOff = true;
    layer->getLayerSettings().numClones = 2;
    const picojson::value state = stateOf(*layer);
    EXPECT_EQ(Tolvane::Json::getString(state, "mainEnv", ""), "env");
    EXPECT_EQ(Tolvane::Json::getInt(state, "numClones", 0), 2);
    EXPECT_TRUE(Znt::jsonHasMember<picojson::object>(state, "oscGlobalParameters"));

    Fixture b;
    ZntLayer* copy = b.instrument->addLayer();
    ASSERT_TRUE(copy->setState(state));
    EXPECT_EQ(textOf(stateOf(*copy)), textOf(state));
    EXPECT_EQ(uidsOf(copy->oscillators), std::vector<std::string>{"osc"});
    EXPECT_EQ(uidsOf(copy->effectList), (std::vector<std::string>{"voiceFx", "preFx", "postFx"}));
    EXPECT_EQ(uidsOf(copy->filters), std::vector<std::string>{"voiceFx"});
    EXPECT_EQ(uidsOf(copy->preGainEffects), std::vector<std::string>{"preFx"});
    EXPECT_EQ(uidsOf(copy->postGainEffects), std::vector<std::string>{"postFx"});
    EXPECT_EQ(uidsOf(copy->modulators), (std::vector<std::string>{"mod", "env"}));
    EXPECT_EQ(uidsOf(copy->globalModulators), std::vector<std::string>{"lfo"});
    EXPECT_EQ(uidsOf(copy->midiPlayers), std::vector<std::string>{"arp"});
    ASSERT_NE(copy->getLayerEnvelope(), nullptr);
    EXPECT_EQ(copy->getLayerEnvelope()->getUid(), "env");
    EXPECT_TRUE(copy->isOff);
    ASSERT_NE(copy->getGlobalOscParameters(), nullptr);
    EXPECT_EQ(copy->getGlobalOscParameters()->getUid(), copy->getUid() + ".oscGlobalParameters");
    EXPECT_GT(copy->getWeight(), 0.0f);
    EXPECT_GT(copy->getGlobalWeight(), 0.0f);
}

TEST(LayerState, EffectsAndModulatorsLayouts)
{
    struct Case
    {
        const char* members;
        std::vector<std::string> effectList, filters, preGain, postGain, modulatorList, modulators, global;
    };
    const Case cases[] = {
        // Current layout: each stored global mode places its module.
        {R"("fxs":{"a":[{"path":"iFx2","uid":"A","processingLevel":0},{"path":"iFx0","uid":"B","processingLevel":1},
            {"path":"iFx1","uid":"C","processingLevel":2}]},"mods":[{"path":"iGMod","uid":"G","processingLevel":1},
            {"path":"iMod","uid":"M","processingLevel":0}])",
         {"A", "B", "C"}, {"A"}, {"B"}, {"C"}, {"G", "M"}, {"M"}, {"G"}},
        // Older layout: "filters" per voice, "fxs" pre-gain, whatever their stored modes.
        {R"("filters":[{"path":"iFx2","uid":"A","processingLevel":2}],"fxs":[{"path":"iFx0","uid":"B","processingLevel":0}],
            "gmods":[{"path":"iMod","uid":"G","processingLevel":0}],"mods":[{"path":"iGMod","uid":"M","processingLevel":1}])",
         {"A", "B"}, {"A"}, {"B"}, {}, {"M", "G"}, {"M"}, {"G"}},
        // Wrong kinds are skipped.
        {R"("oscs":3,"midiPlayers":{},"mods":"x","gmods":7,"fxs":5)", {}, {}, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases)
    {
        Fixture f;
        ZntLayer* layer = f.instrument->addLayer();
        ASSERT_TRUE(layer->setState(layerState(c.members))) << c.members;
        EXPECT_EQ(uidsOf(layer->effectList), c.effectList) << c.members;
        EXPECT_EQ(uidsOf(layer->filters), c.filters) << c.members;
        EXPECT_EQ(uidsOf(layer->preGainEffects), c.preGain) << c.members;
        EXPECT_EQ(uidsOf(layer->postGainEffects), c.postGain) << c.members;
        EXPECT_EQ(uidsOf(layer->modulatorList), c.modulatorList) << c.members;
        EXPECT_EQ(uidsOf(layer->modulators), c.modulators) << c.members;
        EXPECT_EQ(uidsOf(layer->globalModulators), c.global) << c.members;
        layer->effectList.forEach([&](Znt::ZntEffect* e) { EXPECT_EQ(e->getLayer(), layer); });
        layer->modulatorList.forEach([&](Znt::ZntModulator* m) { EXPECT_EQ(m->getLayer(), layer); });
    }
}

TEST(LayerState, MainEnvelopeComesOnlyFromPerVoiceModulators)
{
    const char* mods = R"("mods":[{"path":"iEnv","uid":"E","processingLevel":0},{"path":"iGMod","uid":"G","processingLevel":1}])";
    struct Case
    {
        const char* mainEnv;
        const char* expected;
    };
    const Case cases[] = {{R"("E")", "E"}, {R"("G")", nullptr}, {R"("nobody")", nullptr}, {R"("")", nullptr}, {"5", nullptr}};
    for (const Case& c : cases)
    {
        Fixture f;
        ZntLayer* layer = f.instrument->addLayer();
        ASSERT_TRUE(layer->setState(layerState(std::string(mods) + R"(,"mainEnv":)" + c.mainEnv)));
        if (c.expected == nullptr)
            EXPECT_EQ(layer->getLayerEnvelope(), nullptr) << c.mainEnv;
        else
            ASSERT_NE(layer->getLayerEnvelope(), nullptr) << c.mainEnv;
    }
}

TEST(LayerState, OffSwitchAndExclusiveZone)
{
    struct Case
    {
        const char* members;
        bool off;
        std::int64_t zone;
    };
    const Case cases[] = {
        {R"("isOff":true)", true, 0},
        {R"("isOff":"yes")", false, 0},
        {R"("pluginSettings":{"exclusiveZone":3})", false, 3},
        {R"("pluginSettings":{"exclusiveZone":3},"exclusiveZone":5)", false, 5},
        {R"("pluginSettings":{"exclusiveZone":3},"exclusiveZone":5.0)", false, 3},
    };
    for (const Case& c : cases)
    {
        Fixture f;
        ZntLayer* layer = f.instrument->addLayer();
        layer->isOff = true;
        ASSERT_TRUE(layer->setState(layerState(c.members))) << c.members;
        EXPECT_EQ(layer->isOff, c.off) << c.members;
        EXPECT_EQ(layer->getLayerSettings().exclusiveZone, c.zone) << c.members;
    }
}

TEST(LayerState, CloneReferenceIsNeitherReadNorWrittenInFull)
{
    Fixture f;
    ZntLayer* layer = f.instrument->addLayer();
    layer->addOscillator("iOsc", "osc");
    const std::string before = textOf(stateOf(*layer));
    for (const char* clone : {R"({"clonedFrom":"X","cloneIndex":1,"uid":"Y"})", R"({"clonedFrom":3,"path":"@ZntLayer","uid":"Z"})"})
    {
        EXPECT_TRUE(layer->setState(parse(clone))) << clone;
        EXPECT_EQ(textOf(stateOf(*layer)), before) << clone;
    }

    // A clone (read from a rack entry with "clonedFrom_") writes only its reference.
    ZntLayer* clone = f.instrument->addLayer();
    ASSERT_TRUE(clone->setState(layerState(R"("clonedFrom_":"L0","cloneIndex_":2,"oscs":[{"path":"iOsc","uid":"o2"}])")));
    clone->getLayerSettings().numClones = 4;
    const picojson::value state = stateOf(*clone);
    EXPECT_EQ(textOf(state), "{\n\t\"cloneIndex\":2,\n\t\"clonedFrom\":\"L0\",\n\t\"uid\":\"" + clone->getUid() + "\"\n}");
    EXPECT_EQ(clone->getLayerSettings().numClones, 0);
}

TEST(LayerState, CopyRenamesUidsAndRemovesTheOldModules)
{
    Fixture f;
    std::vector<std::string> removals;
    picoevents::ScopedCallbacksHolder holder;
    holder.subscribe(f.hub.deleteModuleRequested, [&](const std::string& uid) { removals.push_back(uid); });
    ZntLayer* source = f.instrument->addLayer();
    source->addOscillator("iOsc", "osc");
    source->setLayerEnvelope(source->addModulator("iEnv", "env"));
    const picojson::value state = stateOf(*source);

    ZntLayer* target = f.instrument->addLayer();
    target->addEffect("iFx1", "old");
    const std::string oldGlobal = target->getGlobalOscParameters()->getUid();
    removals.clear();
    ASSERT_TRUE(target->setState(state, false));
    EXPECT_EQ(removals, (std::vector<std::string>{"old", oldGlobal}));
    ASSERT_EQ(target->oscillators.size(), 1u);
    const std::string osc = target->oscillators.at(0)->getUid();
    EXPECT_EQ(osc.substr(0, 1), "_");
    EXPECT_EQ(osc.substr(osc.size() - 4), "_osc");
    ASSERT_NE(target->getLayerEnvelope(), nullptr);
    EXPECT_NE(target->getLayerEnvelope()->getUid(), "env");
    // The source keeps its modules and uids.
    EXPECT_EQ(source->oscillators.at(0)->getUid(), "osc");

    // As loaded: uids kept, nothing raised.
    Fixture g;
    std::vector<std::string> none;
    picoevents::ScopedCallbacksHolder holder2;
    holder2.subscribe(g.hub.deleteModuleRequested, [&](const std::string& uid) { none.push_back(uid); });
    ZntLayer* loaded = g.instrument->addLayer();
    loaded->addEffect("iFx1", "old");
    ASSERT_TRUE(loaded->setState(state));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(loaded->oscillators.at(0)->getUid(), "osc");
}

TEST(LayerState, RefusedStateKeepsTheModules)
{
    Fixture f;
    ZntLayer* layer = f.instrument->addLayer();
    layer->addOscillator("iOsc", "osc");
    const std::string before = textOf(stateOf(*layer));
    for (const char* bad : {"3", "[]", R"({"path":"@ZntLayer"})"})
    {
        EXPECT_FALSE(layer->setState(parse(bad))) << bad;
        EXPECT_EQ(textOf(stateOf(*layer)), before) << bad;
    }
}
} // namespace

namespace
{
TEST(LayerState, CopyStopsTheLayerVoicesFirst)
{
    Fixture f;
    f.instrument->start();
    ZntLayer* source = f.instrument->addLayer();
    source->addOscillator("iOsc", "osc");
    const picojson::value state = stateOf(*source);
    ZntLayer* target = f.instrument->addLayer();
    target->addOscillator("iOsc", "playing");
    target->forwardNoteOn(0, 60, 100);
    auto active = [](ZntLayer* layer) {
        auto manager = layer->readVoiceManager();
        return manager ? manager->getNumActiveVoices() : -1;
    };
    ASSERT_GT(active(target), 0);
    ASSERT_TRUE(target->setState(state, false));
    EXPECT_EQ(active(target), 0);
    f.instrument->stop();
}
} // namespace
