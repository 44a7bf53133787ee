// The layer's state: its racks, envelope, off switch, global oscillator parameters and clone
// reference, with the two older layouts it still reads.
#include "engine/instrument/JsonHasMember.h"
#include "engine/instrument/LayerGlobalOscParameters.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"

#include <utility>
#include <vector>

namespace Znt
{
void ZntLayer::getState(picojson::value& state)
{
    if (!state.is<picojson::object>())
        state = picojson::value(picojson::object{});
    if (!cloneSource.empty())
    {
        // A clone is rebuilt from its source's "numClones": only the reference is kept.
        auto& o = state.get<picojson::object>();
        o["clonedFrom"] = picojson::value(cloneSource);
        o["cloneIndex"] = picojson::value(cloneIndex);
        o["uid"] = picojson::value(getUid());
        layerSettings.numClones = 0;
        return;
    }
    ZntPlugin::getState(state);
    auto& o = state.get<picojson::object>();
    if (layerSettings.numClones != 0)
        o["numClones"] = picojson::value(layerSettings.numClones);
    oscillators.getState(o["oscs"]);
    midiPlayers.getState(o["midiPlayers"]);
    effectList.getState(o["fxs"]);
    modulatorList.getState(o["mods"]);
    o["mainEnv"] = picojson::value(layerEnvelope != nullptr ? layerEnvelope->getUid() : std::string());
    o["isOff"] = picojson::value(isOff);
    picojson::value global(picojson::object{});
    if (globalOscParameters != nullptr)
        globalOscParameters->getState(global);
    o["oscGlobalParameters"] = std::move(global);
}

bool ZntLayer::setState(const picojson::value& state)
{
    return setState(state, true);
}

bool ZntLayer::setState(const picojson::value& state, bool asLoaded)
{
    heldNotes = 0;
    heldKeys.fill(0);
    bool result = false;
    if (asLoaded)
    {
        result = readState(state, true);
    }
    else
    {
        killAllVoices(false);
        picojson::value copy = state;
        updateUids(copy, "");
        result = readState(copy, false);
        syncParameterCache(false);
        syncParameterCache(true);
    }
    updateWeights();
    return result;
}

bool ZntLayer::readState(const picojson::value& state, bool keepUids)
{
    if (Tolvane::Json::find(state, "clonedFrom") != nullptr)
        return true;
    if (!ZntPlugin::setState(state))
        return false;

    // Everything is replaced except the modulation processor.
    ZntLayerModulationProcessor* processor = takeModulationProcessor();
    clearModules(!keepUids);
    restoreModulationProcessor(processor);

    cloneSource = Tolvane::Json::getString(state, "clonedFrom_", "");
    cloneIndex = jsonHasMember<std::int64_t>(state, "cloneIndex_") ? state.get("cloneIndex_").get<std::int64_t>() : 0;

    recreateGlobalOscParameters();
    if (const auto* global = Tolvane::Json::find(state, "oscGlobalParameters"); global != nullptr && global->is<picojson::object>())
    {
        // Its uid always follows the layer's, whatever an edited or cloned entry says.
        picojson::value own = *global;
        own.get<picojson::object>()["uid"] = picojson::value(getUid() + LayerGlobalOscParameters::kUidSuffix);
        globalOscParameters->setState(own);
    }

    if (const auto* players = Tolvane::Json::getAs<picojson::array>(state, "midiPlayers"))
    {
        midiPlayers.setState(picojson::value(*players));
        midiPlayers.forEach([this](ZntMidiPlayer* m) { m->setLayer(this); });
    }
    if (const auto* oscs = Tolvane::Json::getAs<picojson::array>(state, "oscs"))
    {
        oscillators.setState(picojson::value(*oscs));
        // The layer plays its oscillators through its own voices only: level 0, as adding one
        // places it, whatever level the state holds (at any other the oscillator would build one
        // voice, taken by its global voice, and fall silent).
        oscillators.forEach([this](ZntOsc* m) {
            m->setLayer(this);
            m->setProcessingLevel(0);
        });
    }

    const picojson::value* fxs = Tolvane::Json::find(state, "fxs");
    if (const picojson::value* oldFilters = Tolvane::Json::find(state, "filters"))
    {
        // Older layout: per-voice effects apart, "fxs" the layer's pre-gain effects.
        filters.setState(*oldFilters);
        if (fxs != nullptr)
            preGainEffects.setState(*fxs);
        std::vector<ZntEffect*> all;
        auto collect = [this, &all](ZntEffect* e) {
            e->setLayer(this);
            all.push_back(e);
        };
        filters.forEach(collect);
        preGainEffects.forEach(collect);
        effectList.replaceList(all, false);
    }
    else
    {
        if (fxs != nullptr)
            effectList.setState(*fxs);
        regroupEffects();
    }

    const auto* mods = Tolvane::Json::getAs<picojson::array>(state, "mods");
    if (Tolvane::Json::find(state, "gmods") != nullptr)
    {
        // Older layout: global modulators apart, "mods" the per-voice ones.
        if (const auto* gmods = Tolvane::Json::getAs<picojson::array>(state, "gmods"))
            globalModulators.setState(picojson::value(*gmods));
        if (mods != nullptr)
            modulators.setState(picojson::value(*mods));
        std::vector<ZntModulator*> all;
        auto collect = [this, &all](ZntModulator* m) {
            m->setLayer(this);
            all.push_back(m);
        };
        modulators.forEach(collect);
        globalModulators.forEach(collect);
        modulatorList.replaceList(all, false);
    }
    else
    {
        if (mods != nullptr)
            modulatorList.setState(picojson::value(*mods));
        regroupModulators();
    }

    if (const auto* envelope = Tolvane::Json::getAs<std::string>(state, "mainEnv"))
    {
        ZntModulator* found = nullptr;
        modulators.forEach([&](ZntModulator* m) {
            if (found == nullptr && m->getUid() == *envelope)
                found = m;
        });
        if (found != nullptr)
            setLayerEnvelope(found);
    }
    isOff = Tolvane::Json::getBool(state, "isOff", false);
    if (jsonHasMember<std::int64_t>(state, "exclusiveZone"))
        layerSettings.exclusiveZone = state.get("exclusiveZone").get<std::int64_t>();
    applySettings();
    updateDezipperCoefficients();
    return true;
}
} // namespace Znt
