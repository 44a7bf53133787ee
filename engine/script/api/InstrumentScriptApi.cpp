#include "engine/script/api/InstrumentScriptApi.h"

#include "engine/content/ZntExpansion.h"
#include "engine/content/ZntProject.h"
#include "engine/instrument/ProjectInstrumentServices.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntUtility.h"
#include "engine/script/ScriptBinding.h"
#include "engine/script/api/ModuleScriptApi.h"
#include "kernel/JsonWriter.h"
#include "kernel/PluginDescription.h"
#include "kernel/Serializable.h"
#include "kernel/TuningScale.h"
#include "platform/base/RegularFile.h"

#include <filesystem>

namespace Znt
{
// Named rather than anonymous: unity builds join these files into one unit.
namespace InstrumentMembers
{
ZntProject* projectOf(ZntInstrument* i)
{
    const InstrumentProject* p = i->getProject();
    return p != nullptr ? p->project : nullptr;
}

ParameterTargetsHost* targetsOf(ZntInstrument* i)
{
    auto* services = dynamic_cast<ProjectInstrumentServices*>(&i->getServices());
    return services != nullptr ? services->getTargets() : nullptr;
}

// Project and parameters ----

ZntProject* getProject(ZntInstrument* i) { return projectOf(i); }
std::vector<std::string> getTags(ZntInstrument* i) { return i->tags; }
void setTags(ZntInstrument* i, std::vector<std::string> tags) { i->tags = std::move(tags); }

std::string getParameterName(ZntInstrument* i, std::int32_t index)
{
    ZntProject* p = projectOf(i);
    if (index < 0 || p == nullptr)
        return {};
    return p->parametersDefinition.getParameterName(targetsOf(i), index);
}

std::string getParameterGroupName(ZntInstrument* i, std::int32_t index)
{
    ZntProject* p = projectOf(i);
    return p != nullptr ? p->parametersDefinition.getParameterGroupName(index) : std::string();
}

std::int32_t getParameterGroup(ZntInstrument* i, std::int32_t index)
{
    ZntProject* p = projectOf(i);
    return p != nullptr ? p->parametersDefinition.getParameterGroup(index) : -1;
}

std::int32_t numParameters(ZntInstrument* i)
{
    ZntProject* p = projectOf(i);
    return p != nullptr ? p->parametersDefinition.getNumParameters() : 0;
}

std::int32_t numParameterGroups(ZntInstrument* i)
{
    ZntProject* p = projectOf(i);
    return p != nullptr ? p->parametersDefinition.getNumParameterGroups() : 0;
}

/** A JSON value as a Serializable, so it takes the state's text form (compressed or not). */
class StateText final : public Tolvane::Serializable
{
public:
    explicit StateText(picojson::value v) : value(std::move(v)) {}
    using Serializable::getState;
    using Serializable::setState;
    void getState(picojson::value& out) override { out = value; }
    bool setState(const picojson::value&) override { return false; }

private:
    picojson::value value;
};

void saveParamsState(ZntInstrument* i)
{
    ZntProject* p = projectOf(i);
    if (p == nullptr)
        return;
    ZntExpansion* target = p->getUserExpansion();
    if (target == nullptr || target->getFileSystem() == nullptr)
        target = p->getExpansion(0);
    if (target == nullptr)
        return;
    picojson::value state;
    i->getState(state, true);
    std::string name = i->getName() + "-params";
    ZntExpansion::removeInvalidFileNameChars(name);
    const Tolvane::PluginDescription* description = p->getPluginDescription();
    const bool compressed = description != nullptr && description->useCompression();
    (void)target->savePreset(name, StateText(std::move(state)).getState(compressed), false);
}

// Lookups ----

template <typename T>
T* lookup(ZntInstrument* i, const std::string& uid)
{
    if (uid.empty())
        return nullptr;
    return dynamic_cast<T*>(i->findPlugin(uid));
}

ModuleRef getModule(ZntInstrument* i, std::string uid) { return {lookup<ZntPlugin>(i, uid)}; }
ModuleRef getModulator(ZntInstrument* i, std::string uid) { return {lookup<ZntModulator>(i, uid)}; }
ModuleRef getOscillator(ZntInstrument* i, std::string uid) { return {lookup<ZntOsc>(i, uid)}; }
ModuleRef getEffect(ZntInstrument* i, std::string uid) { return {lookup<ZntEffect>(i, uid)}; }
ModuleRef getMidiPlayer(ZntInstrument* i, std::string uid) { return {lookup<ZntMidiPlayer>(i, uid)}; }
ModuleRef getUtility(ZntInstrument* i, std::string uid) { return {lookup<ZntUtility>(i, uid)}; }
ModuleRef getLayer(ZntInstrument* i, std::string uid) { return {lookup<ZntLayer>(i, uid)}; }

void removeModule(ZntInstrument* i, std::string uid)
{
    if (PluginEvents* hub = i->getEventHub())
        hub->deleteModuleRequested(uid);
}

// Adds ----

/** An instrument-level module takes the wanted uid only when nobody holds it: it never
    displaces another module, and keeps its generated uid otherwise. */
ZntPlugin* applyWantedUid(ZntInstrument* i, ZntPlugin* module, const std::string& uid)
{
    if (module != nullptr && !uid.empty() && i->findPlugin(uid) == nullptr)
        module->assignUid(uid);
    return module;
}

ModuleRef addOscillator(ZntInstrument* i, std::string id, std::string uid, std::string layer)
{
    if (layer.empty())
        return {}; // oscillators live only in layers
    ZntLayer* target = lookup<ZntLayer>(i, layer);
    return {target != nullptr ? target->addOscillator(id, uid) : nullptr};
}

ModuleRef addEffect(ZntInstrument* i, std::string id, std::string uid, std::string layer)
{
    if (!layer.empty())
    {
        ZntLayer* target = lookup<ZntLayer>(i, layer);
        return {target != nullptr ? target->addEffect(id, uid) : nullptr};
    }
    return {applyWantedUid(i, i->addEffect(id, {}), uid)};
}

ModuleRef addModulator(ZntInstrument* i, std::string id, std::string uid, std::string layer)
{
    if (!layer.empty())
    {
        ZntLayer* target = lookup<ZntLayer>(i, layer);
        return {target != nullptr ? target->addModulator(id, uid) : nullptr};
    }
    return {applyWantedUid(i, i->addModulator(id, {}), uid)};
}

ModuleRef addMidiPlayer(ZntInstrument* i, std::string id, std::string uid, std::string layer)
{
    if (!layer.empty())
    {
        ZntLayer* target = lookup<ZntLayer>(i, layer);
        return {target != nullptr ? target->addMidiPlayer(id, uid) : nullptr};
    }
    return {applyWantedUid(i, i->addMidiPlayer(id, {}), uid)};
}

ModuleRef addUtility(ZntInstrument* i, std::string id, std::string uid)
{
    return {applyWantedUid(i, i->addUtility(id, {}), uid)};
}

/** The first argument must be a string and is not used. */
ModuleRef addLayer(ZntInstrument* i, std::string /*unused*/, std::string uid)
{
    return {applyWantedUid(i, i->addLayer(), uid)};
}

// Script data ----

std::string getStash(ZntInstrument* i) { return i->stash; }
void setStash(ZntInstrument* i, std::string text) { i->stash = std::move(text); }
std::string getSourceProject(ZntInstrument* i) { return i->sourceProject; }

ZntExpansion* getPresetExpansion(ZntInstrument* i)
{
    ZntProject* p = projectOf(i);
    if (p == nullptr)
        return nullptr;
    return i->currentPresetExpansion.empty() ? p->getExpansion(0) : p->getExpansionById(i->currentPresetExpansion);
}

// Tuning and bend ----

std::string getTuningScale(ZntInstrument* i) { return i->getTuning().getName(); }

/** "" gives equal temperament; otherwise a scale file on disk. A file that does not read as a
    scale changes nothing. */
void setTuningScale(ZntInstrument* i, std::string path)
{
    if (path.empty())
    {
        (void)i->setTuningScale({});
        return;
    }
    Tolvane::TuningScale candidate = i->getTuning();
    std::string text;
    if (!candidate.loadScaleFile(path) || !Tolvane::readRegularFile(path, Tolvane::kMaxContentFileBytes, text))
        return;
    {
        // The voices read the scale on the audio thread: swap it in while they are held.
        ZntInstrument::ScopedSuspension hold(*i);
        i->getTuning() = candidate;
    }
    // Stores the scale text in the configuration and announces the change; the name stays the
    // file's.
    (void)i->setTuningScale(text);
}

std::string getTuningDescription(ZntInstrument* i) { return i->getTuning().getDescription(); }
std::int32_t getTuningBaseNote(ZntInstrument* i) { return i->getTuning().getReferenceNote(); }
void setTuningBaseNote(ZntInstrument* i, std::int32_t note) { i->setTuningBaseNote(note); }
float getTuningBaseFrequency(ZntInstrument* i) { return i->getTuning().getReferenceFrequency(); }
void setTuningBaseFrequency(ZntInstrument* i, float hz) { i->setTuningBaseFrequency(hz); }
bool getTuningLocked(ZntInstrument* i) { return i->tuningLocked; }
void setTuningLocked(ZntInstrument* i, bool locked) { i->setTuningLocked(locked); }
float getMasterFineTune(ZntInstrument* i) { return i->getMasterFineTune(); }
void setMasterFineTune(ZntInstrument* i, float semitones) { i->setMasterFineTuneSetting(semitones); }
std::int32_t getBendUp(ZntInstrument* i) { return static_cast<std::int32_t>(i->bendRangeUp); }
void setBendUp(ZntInstrument* i, std::int32_t semitones) { i->setBendUp(semitones); }
std::int32_t getBendDown(ZntInstrument* i) { return static_cast<std::int32_t>(i->bendRangeDown); }
void setBendDown(ZntInstrument* i, std::int32_t semitones) { i->setBendDown(semitones); }
bool getBendLocked(ZntInstrument* i) { return i->bendLocked; }
void setBendLocked(ZntInstrument* i, bool locked) { i->setBendLocked(locked); }
std::int32_t getBendSteps(ZntInstrument* i) { return static_cast<std::int32_t>(i->bendSmoothSteps); }
void setBendSteps(ZntInstrument* i, std::int32_t steps) { i->setBendSteps(steps); }
} // namespace InstrumentMembers

void registerInstrumentScriptApi(duk_context* ctx)
{
    using namespace InstrumentMembers;
    using namespace ScriptBinding;
    using I = ZntInstrument;
    registerProperty<I>(ctx, "project", &getProject, nullptr);
    registerProperty<I>(ctx, "tags", &getTags, &setTags);
    registerMethod(ctx, "getParameterName", &getParameterName);
    registerMethod(ctx, "getParameterGroupName", &getParameterGroupName);
    registerMethod(ctx, "getParameterGroup", &getParameterGroup);
    registerProperty<I>(ctx, "numParameters", &numParameters, nullptr);
    registerProperty<I>(ctx, "numParameterGroups", &numParameterGroups, nullptr);
    registerMethod(ctx, "saveParamsState", &saveParamsState);
    registerMethod(ctx, "getModule", &getModule);
    registerMethod(ctx, "getModulator", &getModulator);
    registerMethod(ctx, "getOscillator", &getOscillator);
    registerMethod(ctx, "getEffect", &getEffect);
    registerMethod(ctx, "getMidiPlayer", &getMidiPlayer);
    registerMethod(ctx, "getUtility", &getUtility);
    registerMethod(ctx, "getLayer", &getLayer);
    registerMethod(ctx, "removeModule", &removeModule);
    registerMethod(ctx, "addOscillator", &addOscillator);
    registerMethod(ctx, "addEffect", &addEffect);
    registerMethod(ctx, "addModulator", &addModulator);
    registerMethod(ctx, "addMidiPlayer", &addMidiPlayer);
    registerMethod(ctx, "addUtility", &addUtility);
    registerMethod(ctx, "addLayer", &addLayer);
    registerProperty<I>(ctx, "stash", &getStash, &setStash);
    registerProperty<I>(ctx, "currentPresetSourceProject", &getSourceProject, nullptr);
    registerProperty<I>(ctx, "currentPresetExpansion", &getPresetExpansion, nullptr);
    registerProperty<I>(ctx, "tuningScale", &getTuningScale, &setTuningScale);
    registerProperty<I>(ctx, "tuningDescription", &getTuningDescription, nullptr);
    registerProperty<I>(ctx, "tuningBaseNote", &getTuningBaseNote, &setTuningBaseNote);
    registerProperty<I>(ctx, "tuningBaseFrequency", &getTuningBaseFrequency, &setTuningBaseFrequency);
    registerProperty<I>(ctx, "tuningLocked", &getTuningLocked, &setTuningLocked);
    registerProperty<I>(ctx, "masterFineTune", &getMasterFineTune, &setMasterFineTune);
    registerProperty<I>(ctx, "bendUp", &getBendUp, &setBendUp);
    registerProperty<I>(ctx, "bendDown", &getBendDown, &setBendDown);
    registerProperty<I>(ctx, "bendLocked", &getBendLocked, &setBendLocked);
    registerProperty<I>(ctx, "bendSteps", &getBendSteps, &setBendSteps);
}
} // namespace Znt
