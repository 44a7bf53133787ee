#include "engine/modules/ParallelEffectChain.h"

#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ModuleIds.h"
#include "engine/modules/ParallelChainVoice.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Znt
{
const ZntPluginInfo ParallelEffectChain::info{std::string(ModuleIds::ParallelChain), "FX Group", "Routing", 0x45E, 0, 0.1f};

namespace
{
/** Names of every module of rack (read as one reader; the list is then free to change). */
template <typename Rack>
std::vector<std::string> uidsOf(Rack& rack)
{
    std::vector<std::string> uids;
    rack.forEach([&uids](auto* module) { uids.push_back(module->getUid()); });
    return uids;
}

template <typename Rack>
bool holds(Rack& rack, const ZntPlugin* module)
{
    bool found = false;
    rack.forEach([&](auto* m) { found = found || m == module; });
    return found;
}

const char* const modeTexts[] = {"Parallel", "Feedback (//)", "Feedback (==)", "Serial"};
} // namespace

// Settings ----------------------------------------------------------------------------------------

void ParallelEffectChain::ParallelEffectChainSettings::getState(picojson::value& out)
{
    picojson::object object;
    object["presetsFolder"] = picojson::value(presetsFolder);
    object["preserveDryWetStatus"] = picojson::value(preserveDryWetStatus);
    object["silentMutesOutput"] = picojson::value(silentMutesOutput);
    object["dryWetDezipperTime"] = Tolvane::Json::number(dryWetDezipperTime);
    out = picojson::value(std::move(object));
}

bool ParallelEffectChain::ParallelEffectChainSettings::setState(const picojson::value& value)
{
    resetToDefaults();
    presetsFolder = Tolvane::Json::getString(value, "presetsFolder", "");
    preserveDryWetStatus = Tolvane::Json::getBool(value, "preserveDryWetStatus", false);
    silentMutesOutput = Tolvane::Json::getBool(value, "silentMutesOutput", false);
    const double time = Tolvane::Json::getNumber(value, "dryWetDezipperTime", 0.0);
    dryWetDezipperTime = time >= 0.0 && time <= FLT_MAX ? static_cast<float>(time) : 0.0f;
    return true;
}

void ParallelEffectChain::ParallelEffectChainSettings::resetToDefaults()
{
    presetsFolder.clear();
    preserveDryWetStatus = false;
    silentMutesOutput = false;
    dryWetDezipperTime = 0.0f;
}

// Construction ------------------------------------------------------------------------------------

ParallelEffectChain::ParallelEffectChain(IModuleHost* host, const std::string& uid)
    : ZntEffect(host, uid),
      chainSettingsObject(std::make_unique<ParallelEffectChainSettings>()),
      effects(host, this),
      perVoiceModulators(host, this),
      globalModulators(host, this),
      allModulators(host, this),
      workBuffers(kNumWorkChannels, getBlockSize())
{
    settings = chainSettingsObject.get();
    // The owner of the modulators, kept out of the per-block passes (the views run them).
    allModulators.setBusy(true);
}

ParallelEffectChain::~ParallelEffectChain()
{
    // The chain's voices go first, while the sub-voices they list are alive.
    deleteVoiceManager();
    effects.clearPlugins();
    globalModulators.replaceList({}, false);
    perVoiceModulators.replaceList({}, false);
    allModulators.clearPlugins();
    settings = nullptr;
}

bool ParallelEffectChain::registerType()
{
    return registerModuleType<ZntEffect, ParallelEffectChain>(info);
}

// Module operations -------------------------------------------------------------------------------

void ParallelEffectChain::release()
{
    effects.forEach([](ZntEffect* m) { m->release(); });
    perVoiceModulators.forEach([](ZntModulator* m) { m->release(); });
    globalModulators.forEach([](ZntModulator* m) { m->release(); });
    ZntEffect::release();
}

void ParallelEffectChain::start()
{
    // Starting a started module stops it first; that stop must not leave the contents stopped.
    if (isStarted())
        stop();
    workBuffers.setBlockSize(getBlockSize());
    effects.startPlugins();
    perVoiceModulators.startPlugins();
    globalModulators.startPlugins();
    ZntEffect::start();
    if (PluginEvents* hub = getEventHub())
    {
        subscribe(hub->moduleRemoved, [this](const std::string& uid) { onModuleRemoved(uid); });
        subscribe(hub->modulatorChanged, [this](ZntModulator* modulator) { onModulatorRebuilt(modulator); });
    }
}

void ParallelEffectChain::stop()
{
    ZntEffect::stop();
    allModulators.stopPlugins();
    effects.stopPlugins();
}

void ParallelEffectChain::suspend()
{
    ZntEffect::suspend();
    allModulators.suspendPlugins();
    effects.suspendPlugins();
}

void ParallelEffectChain::resume()
{
    ZntEffect::resume();
    allModulators.resumePlugins();
    effects.resumePlugins();
}

std::string ParallelEffectChain::getParameterName(int index)
{
    switch (index)
    {
    case kMode: return "Mode";
    case kFeedback1: return "Feedback1";
    case kFeedback1Mix: return "Feedback1 Mix";
    case kFeedback2: return "Feedback2";
    case kFeedback2Mix: return "Feedback2 Mix";
    case kFxMix: return "FX Mix";
    case kSilentOut: return "Silent Out";
    default: return ZntEffect::getParameterName(index);
    }
}

float ParallelEffectChain::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kMode:
    case kFeedback1:
    case kFeedback1Mix:
    case kFeedback2:
    case kSilentOut: return 0.0f;
    case kFeedback2Mix: return 1.0f;
    case kFxMix: return 0.5f;
    default: return ZntEffect::getParameterDefaultValue(index);
    }
}

bool ParallelEffectChain::isParameterBipolar(int index)
{
    return index >= kFeedback1 && index <= kFxMix;
}

std::string ParallelEffectChain::parameterValueToText(int index, float value)
{
    if (index == kMode)
        return modeTexts[std::clamp(modeOf(value), 0, 3)];
    if (index > kUnused)
        return Tolvane::InternalPlugin::parameterValueToText(index, value);
    return ZntEffect::parameterValueToText(index, value);
}

bool ParallelEffectChain::applyPresetState(const picojson::value& value, bool fromFullState)
{
    if (!value.is<picojson::object>())
        return false;
    ScopedRenderSuspension suspension(getInstrument());

    picojson::value prefixed;
    const picojson::value* state = &value;
    const float dryWet = getParameterValue(kDryWet);
    const bool preserveDryWet = chainSettings().preserveDryWetStatus;
    if (!fromFullState)
    {
        prefixed = value;
        updateUids(prefixed, getUid() + "_");
        state = &prefixed;
    }

    requestContentDeletion();

    static const picojson::value missing;
    const picojson::value* fxs = Tolvane::Json::find(*state, "fxs");
    const bool effectsRead = effects.setState(fxs != nullptr ? *fxs : missing);
    effects.forEach([this](ZntEffect* m) { adopt(m); });

    const picojson::value* mods = Tolvane::Json::find(*state, "mods");
    const bool modulatorsRead = allModulators.setState(mods != nullptr ? *mods : missing);
    allModulators.forEach([this](ZntModulator* m) { adopt(m); });
    splitModulators();

    const bool baseRead = ZntEffect::applyPresetState(*state, fromFullState);

    if (!fromFullState)
    {
        BypassFader& fader = bypassFader();
        fader.settle();
        ZntPlugin::setBypassed(fader.target == 0.0f);
    }

    if (!fromFullState)
    {
        if (preserveDryWet)
        {
            setParameterValue(kDryWet, dryWet);
            chainSettings().preserveDryWetStatus = true;
        }
        ZntPlugin* top = getTopMostAncestor();
        top->stop();
        top->start();
        top->syncParameterCache(false);
        top->syncParameterCache(true);
    }
    return effectsRead && modulatorsRead && baseRead;
}

void ParallelEffectChain::getPresetState(picojson::value& out, bool skipSelf)
{
    ZntEffect::getPresetState(out, skipSelf);
    auto& object = out.get<picojson::object>();
    picojson::value fxs;
    effects.getState(fxs);
    object["fxs"] = std::move(fxs);
    picojson::value mods;
    allModulators.getState(mods);
    object["mods"] = std::move(mods);
}

void ParallelEffectChain::beginBlock() noexcept
{
    for (ModulatorsStack* rack : {&perVoiceModulators, &globalModulators})
        if (!rack->isBusy())
            if (auto list = rack->read())
                for (ZntModulator* m : *list)
                    m->beginBlock();
    if (!effects.isBusy())
        if (auto list = effects.read())
            for (ZntEffect* m : *list)
                m->beginBlock();
    ZntEffect::beginBlock();
}

void ParallelEffectChain::killAllVoices(bool deferred) noexcept
{
    ZntEffect::killAllVoices(deferred);
    if (auto list = allModulators.read())
        for (ZntModulator* m : *list)
            m->killAllVoices(deferred);
    if (auto list = effects.read())
        for (ZntEffect* m : *list)
            m->killAllVoices(deferred);
}

std::unique_ptr<Tolvane::IVoiceManager> ParallelEffectChain::createVoiceManager()
{
    return makeVoicePool<Voice>(this, getNumOutputChannels());
}

void ParallelEffectChain::setLayer(ILayerHost* newLayer)
{
    ZntEffect::setLayer(newLayer);
    allModulators.forEach([newLayer](ZntModulator* m) { m->setLayer(newLayer); });
    effects.forEach([newLayer](ZntEffect* m) { m->setLayer(newLayer); });
}

void ParallelEffectChain::setInstrument(IModuleHost* newHost)
{
    allModulators.forEach([newHost](ZntModulator* m) { m->setInstrument(newHost); });
    effects.forEach([newHost](ZntEffect* m) { m->setInstrument(newHost); });
    ZntEffect::setInstrument(newHost);
}

ZntPlugin* ParallelEffectChain::duplicateChild(ZntPlugin* child)
{
    if (child == nullptr)
        return nullptr;
    picojson::value state(picojson::object{});
    child->getState(state);
    const std::string typeId = child->getPluginInfo().id;
    ZntPlugin* copy = nullptr;
    if (dynamic_cast<ZntModulator*>(child) != nullptr)
        copy = addModulator(typeId, "");
    else if (dynamic_cast<ZntEffect*>(child) != nullptr)
        copy = addEffect(typeId, "");
    if (copy == nullptr)
        return nullptr;
    updateUids(state, "");
    // The copy keeps the uid it was created with; the state's own uid would name the original.
    state.get<picojson::object>()["uid"] = picojson::value(copy->getUid());
    copy->setState(state);
    return copy;
}

void ParallelEffectChain::setProcessingLevel(std::uint8_t level)
{
    effects.forEach([level](ZntEffect* m) { m->setProcessingLevel(level); });
    if (level != 0)
        allModulators.forEach([](ZntModulator* m) { m->setProcessingLevel(1); });
    ZntEffect::setProcessingLevel(level);
}

void ParallelEffectChain::rebuildVoices(bool announce, bool startGlobal)
{
    ZntEffect::rebuildVoices(announce, false);
    effects.forEach([announce](ZntEffect* m) { m->rebuildVoices(announce, false); });
    allModulators.forEach([announce](ZntModulator* m) { m->rebuildVoices(announce, false); });
    // Reserved before the global voice starts.
    reserveVoiceLists();
    if (startGlobal)
        startGlobalVoice();
}

void ParallelEffectChain::reserveVoiceLists()
{
    const std::size_t effectCount = effects.size();
    const std::size_t modulatorCount = perVoiceModulators.size();
    ScopedRenderSuspension suspension(getInstrument());
    if (auto manager = readVoiceManager())
        for (int i = 0, n = manager->getPoolSize(); i < n; ++i)
            if (auto* voice = dynamic_cast<Voice*>(manager->getPoolVoice(i)))
                voice->reserveSubVoices(0, effectCount, modulatorCount);
}

bool ParallelEffectChain::clearsOnTransportStart()
{
    bool any = false;
    effects.forEach([&any](ZntEffect* m) { any = any || m->clearsOnTransportStart(); });
    return any;
}

bool ParallelEffectChain::clearsOnTransportStop()
{
    bool any = false;
    effects.forEach([&any](ZntEffect* m) { any = any || m->clearsOnTransportStop(); });
    return any;
}

void ParallelEffectChain::setSealed(bool sealed)
{
    ZntEffect::setSealed(sealed);
    effects.forEach([sealed](ZntEffect* m) { m->setSealed(sealed); });
    perVoiceModulators.forEach([sealed](ZntModulator* m) { m->setSealed(sealed); });
    globalModulators.forEach([sealed](ZntModulator* m) { m->setSealed(sealed); });
}

ZntPlugin* ParallelEffectChain::createFeedbackEffect(const ZntPluginInfo& effectInfo, const std::string&)
{
    return addEffect(effectInfo.id, "");
}

void ParallelEffectChain::startGlobalVoice()
{
    globalModulators.forEach([](ZntModulator* m) { m->startGlobalVoice(); });
    effects.forEach([](ZntEffect* m) {
        if (m->isGlobalLevel())
            m->startGlobalVoice();
    });
    ZntEffect::startGlobalVoice();
}

void ParallelEffectChain::syncParameterCache(bool fromVoices)
{
    effects.forEach([fromVoices](ZntEffect* m) { m->syncParameterCache(fromVoices); });
    perVoiceModulators.forEach([fromVoices](ZntModulator* m) { m->syncParameterCache(fromVoices); });
    globalModulators.forEach([fromVoices](ZntModulator* m) { m->syncParameterCache(fromVoices); });
    ZntEffect::syncParameterCache(fromVoices);
}

void ParallelEffectChain::processMidiMessage(const std::uint8_t* bytes) noexcept
{
    if (auto list = allModulators.read())
        for (ZntModulator* m : *list)
            if (m->receivesMidiMessages())
                m->processMidiMessage(bytes);
    if (auto list = effects.read())
        for (ZntEffect* m : *list)
            if (m->receivesMidiMessages())
                m->processMidiMessage(bytes);
    ZntEffect::processMidiMessage(bytes);
}

// Contents ----------------------------------------------------------------------------------------

void ParallelEffectChain::adopt(ZntPlugin* module)
{
    module->setContainerModule(this);
    module->setLayer(getLayer());
    module->setInstrument(getInstrument());
}

void ParallelEffectChain::splitModulators()
{
    ModulatorsStack::List perVoice;
    ModulatorsStack::List global;
    allModulators.forEach([&](ZntModulator* m) { (m->isGlobalLevel() ? global : perVoice).push_back(m); });
    perVoiceModulators.replaceList(perVoice, false);
    globalModulators.replaceList(global, false);
}

void ParallelEffectChain::restartVoices()
{
    ScopedRenderSuspension suspension(getInstrument());
    killAllVoices(false);
    getTopMostAncestor()->rebuildVoices(true, true);
}

ZntEffect* ParallelEffectChain::addEffect(const std::string& typeId, const std::string& uid)
{
    // A replaced module dies inside addPlugin while voices may list its voices.
    ScopedRenderSuspension suspension(getInstrument());
    ZntEffect* effect = effects.addPlugin(typeId, uid.empty() ? effects.freshUid() : uid);
    if (effect == nullptr)
        return nullptr;
    effect->setProcessingLevel(getProcessingLevel());
    adopt(effect);
    restartVoices();
    return effect;
}

ZntModulator* ParallelEffectChain::addModulator(const std::string& typeId, const std::string& uid)
{
    ScopedRenderSuspension suspension(getInstrument());
    ZntModulator* modulator = allModulators.addPlugin(typeId, uid.empty() ? allModulators.freshUid() : uid);
    if (modulator == nullptr)
        return nullptr;
    if (isGlobalLevel())
        modulator->setProcessingLevel(getProcessingLevel());
    adopt(modulator);
    // Also drops from the views a module that addPlugin replaced (it held uid).
    splitModulators();
    restartVoices();
    return modulator;
}

ZntPlugin* ParallelEffectChain::detachModule(const std::string& uid)
{
    // Leaving the lists is safe while voices render; only the voices need the suspension.
    ZntPlugin* module = effects.detachPlugin(uid);
    if (module == nullptr)
    {
        module = allModulators.detachPlugin(uid);
        if (module != nullptr)
            splitModulators();
    }
    if (module == nullptr)
        return nullptr;
    ScopedRenderSuspension suspension(getInstrument());
    module->killAllVoices(false);
    module->setContainerModule(nullptr);
    restartVoices();
    return module;
}

void ParallelEffectChain::requestContentDeletion()
{
    PluginEvents* hub = getEventHub();
    if (hub == nullptr)
        return;
    // Collected first: each deletion edits the racks, which waits for their readers.
    for (const std::string& uid : uidsOf(effects))
        hub->deleteModuleRequested(uid);
    for (const std::string& uid : uidsOf(allModulators))
        hub->deleteModuleRequested(uid);
}

ZntPlugin* ParallelEffectChain::getModuleByName(const std::string& name)
{
    ZntPlugin* found = nullptr;
    effects.forEach([&](ZntEffect* m) {
        if (found == nullptr && m->getInstanceName() == name)
            found = m;
    });
    if (found == nullptr)
        allModulators.forEach([&](ZntModulator* m) {
            if (found == nullptr && m->getInstanceName() == name)
                found = m;
        });
    return found;
}

ZntPlugin* ParallelEffectChain::getTopMostAncestor() noexcept
{
    ZntPlugin* top = this;
    while (top->getContainerModule() != nullptr)
        top = top->getContainerModule();
    return top;
}

void ParallelEffectChain::onModuleRemoved(const std::string& uid)
{
    if (uid == getUid())
    {
        requestContentDeletion();
        return;
    }
    detachModule(uid);
}

void ParallelEffectChain::onModulatorRebuilt(ZntModulator* modulator)
{
    if (modulator == nullptr)
        return;
    const bool global = modulator->isGlobalLevel();
    ModulatorsStack& from = global ? perVoiceModulators : globalModulators;
    ModulatorsStack& to = global ? globalModulators : perVoiceModulators;
    if (!holds(from, modulator))
        return;
    from.modifyPluginList([modulator](ModulatorsStack::List* list) { std::erase(*list, modulator); });
    to.modifyPluginList([modulator](ModulatorsStack::List* list) { list->push_back(modulator); });
    from.pluginListChanged();
    to.pluginListChanged();
    // A note-on must find room for the modulator's sub-voice without allocating.
    reserveVoiceLists();
}
} // namespace Znt
