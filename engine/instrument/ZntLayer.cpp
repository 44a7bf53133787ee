#include "engine/instrument/ZntLayer.h"

#include "engine/instrument/LayerAudioProcessor.h"
#include "engine/instrument/LayerGlobalOscParameters.h"
#include "engine/instrument/LayerVoice.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/GlideRules.h"
#include "engine/modules/ModuleKinds.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntOsc.h"
#include "kernel/IVoice.h"
#include "kernel/IVoiceManager.h"
#include "kernel/MainThread.h"
#include "kernel/ValueTexts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Znt
{
namespace
{
/** A module of a rack whose name equals name, or null (main thread: the writer's view). */
template <typename Rack>
ZntPlugin* findByName(Rack& rack, const std::string& name)
{
    for (std::size_t i = 0, n = rack.size(); i < n; ++i)
        if (ZntPlugin* m = rack.at(i); m != nullptr && m->getName() == name)
            return m;
    return nullptr;
}

template <typename Rack>
void collectUids(Rack& rack, std::vector<std::string>& uids)
{
    rack.forEach([&uids](auto* m) { uids.push_back(m->getUid()); });
}

/** Publishes an empty list and frees the old one without destroying its modules. */
template <typename Rack>
void emptyWithoutDestroying(Rack& rack)
{
    rack.replaceList({}, false);
    rack.pluginListChanged();
}

/** The uid a module added without one gets: the instrument's fresh uid. */
std::string uidFor(IModuleHost* host, const std::string& uid)
{
    return uid.empty() && host != nullptr ? host->generateUid() : uid;
}

/** Grows the voices' sub-voice lists to the racks after a module was added, under the owning
    instrument's render suspension (the lists are read by voices that may be rendering). */
void reserveVoicesForRacks(ZntLayer& layer)
{
    ZntInstrument* instrument = layer.getOwningInstrument();
    if (instrument != nullptr)
        instrument->acquireReader();
    if (auto* manager = dynamic_cast<LayerVoiceManager*>(layer.voiceManagerSlot().writerView()))
        manager->reserveForRacks(layer);
    if (instrument != nullptr)
        instrument->releaseReader();
}

std::int64_t scaled(std::int64_t range, float value) noexcept
{
    return static_cast<std::int64_t>(static_cast<float>(range) * value + 0.5f);
}
} // namespace

const ZntPluginInfo& ZntLayer::info() noexcept
{
    static const ZntPluginInfo descriptor{"@Layer", "Layer", "", 0, 0, 0.1f};
    return descriptor;
}

ZntLayer::ZntLayer(IModuleHost* host, const std::string& uid)
    : ZntPlugin(host, uid),
      oscillators(host, this),
      effectList(host, this),
      modulatorList(host, this),
      preGainEffects(host, this),
      postGainEffects(host, this),
      filters(host, this),
      modulators(host, this),
      globalModulators(host, this),
      midiPlayers(host, this),
      layerSettings(this)
{
    // The two lists only mirror the racks that own the modules: rack-wide passes skip them.
    effectList.setBusy(true);
    modulatorList.setBusy(true);
    setProcessingLevel(0);
    layerSettings.setPolyphonyLimit(getMaxVoices());
    layerSettings.reset();
    settings = &layerSettings;
    modulationProcessor = new ZntLayerModulationProcessor(this);
    for (int i = 0; i < kNumLayerParameters; ++i)
        modulatedValues[static_cast<std::size_t>(i)].store(getParameterDefaultValue(i), std::memory_order_relaxed);
    recreateGlobalOscParameters();
    setName("Layer");
    updateWeights();
    audio = std::make_unique<LayerAudioProcessor>(*this, levelSmoothers);
    enableRenderEpochs();
}

ZntLayer::~ZntLayer()
{
    // An owner that deletes a layer without releasing it must not leak or strand modules.
    if (globalOscParameters != nullptr || oscillators.size() + effectList.size() + modulatorList.size() + midiPlayers.size() != 0)
    {
        if (globalOscParameters != nullptr)
            std::exchange(globalOscParameters, nullptr)->destroy();
        clearModules(false);
    }
    delete std::exchange(modulationProcessor, nullptr);
    settings = nullptr;
}

// Module operations ----------------------------------------------------------------------------------

void ZntLayer::release()
{
    if (globalOscParameters != nullptr)
        std::exchange(globalOscParameters, nullptr)->destroy();
    clearModules(false);
    ZntPlugin::release();
}

void ZntLayer::start()
{
    renderEpochs().layerChanged();
    heldNotes = 0;
    heldKeys.fill(0);
    noteOnCount = 0;
    monoGlideOffset = 0.0f;
    clearTail();
    ZntPlugin::start();
    recreateVoiceManager();
    vuMeter.setRange(layerSettings.dbMin, layerSettings.dbMax);
    vuMeter.setDbMode(layerSettings.dbMode);
    if (modulationProcessor != nullptr)
        for (int i = 0; i < kNumLayerParameters; ++i)
            modulationProcessor->setModulatedValue(i, i < getValueCacheSize() ? getCachedValue(i) : 0.0f);
    if (globalOscParameters != nullptr)
        globalOscParameters->start();
    oscillators.startPlugins();
    filters.startPlugins();
    preGainEffects.startPlugins();
    postGainEffects.startPlugins();
    modulators.startPlugins();
    globalModulators.startPlugins();
    midiPlayers.startPlugins();
    updateDezipperCoefficients();
}

void ZntLayer::stop()
{
    renderEpochs().layerChanged();
    modulatorList.stopPlugins();
    if (globalOscParameters != nullptr)
        globalOscParameters->stop();
    oscillators.stopPlugins();
    effectList.stopPlugins();
    midiPlayers.stopPlugins();
    ZntPlugin::stop();
}

void ZntLayer::suspend()
{
    renderEpochs().layerChanged();
    ZntPlugin::suspend();
    oscillators.suspendPlugins();
    filters.suspendPlugins();
    preGainEffects.suspendPlugins();
    postGainEffects.suspendPlugins();
    modulators.suspendPlugins();
    globalModulators.suspendPlugins();
    midiPlayers.suspendPlugins();
    ZntPlugin::killAllVoices(false);
    // Nothing of the pass before is heard, glided from, bent or held by the pedal in the pass
    // after the host's reset.
    monoGlideOffset = 0.0f;
    // The voices killed above may have moved their oscillators' last note again.
    oscillators.forEach([](ZntOsc* m) { m->forgetLastNote(); });
    clearTail();
    audio->resetPerformance();
}

void ZntLayer::resume()
{
    renderEpochs().layerChanged();
    ZntPlugin::resume();
    oscillators.resumePlugins();
    filters.resumePlugins();
    preGainEffects.resumePlugins();
    postGainEffects.resumePlugins();
    modulators.resumePlugins();
    globalModulators.resumePlugins();
    midiPlayers.resumePlugins();
}

void ZntLayer::sampleRateChanged(float sampleRate)
{
    renderEpochs().layerChanged();
    heldNotes = 0;
    heldKeys.fill(0);
    noteOnCount = 0;
    clearTail();
    updateDezipperCoefficients();
    ZntPlugin::sampleRateChanged(sampleRate);
}

std::string ZntLayer::getParameterName(int index)
{
    switch (index)
    {
    case kBypass:
    case kTempoSync: return ZntPlugin::getParameterName(index);
    case kFadein: return "Fadein";
    case kLevel: return "Level";
    case kPan: return "Pan";
    case kSolo: return "Solo";
    case kExclusiveZone: return "Exclusive Zone";
    default: return index > kSolo && index < kExclusiveZone ? "Unused" : std::string();
    }
}

float ZntLayer::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kBypass:
    case kTempoSync:
    case kFadein: return ZntPlugin::getParameterDefaultValue(index);
    case kLevel: return 1.0f;
    case kPan:
    case kPolyphonyParameter: return 0.5f;
    default: return 0.0f;
    }
}

std::string ZntLayer::parameterValueToText(int index, float value)
{
    switch (index)
    {
    case kFadein: return Tolvane::formatTime(fadeinSeconds(value));
    case kPan: return Tolvane::formatPan(value);
    case kExclusiveZone:
    {
        const std::int64_t zone = scaled(layerSettings.maxExclusiveZones - 1, value);
        return zone == 0 ? std::string("None") : std::to_string(zone);
    }
    default: return Tolvane::InternalPlugin::parameterValueToText(index, value);
    }
}

float ZntLayer::textToParameterValue(int index, const std::string& text)
{
    float value = 0.0f;
    if (index == kPan && Tolvane::parsePan(text, value))
        return value;
    return Tolvane::InternalPlugin::textToParameterValue(index, text);
}

void ZntLayer::instrumentSoloChange(bool soloed)
{
    if (ZntInstrument* instrument = getOwningInstrument())
        instrument->onLayerSoloChanged(this, soloed);
}

void ZntLayer::setParameterValue(int index, float value) noexcept
{
    if (index == kSolo)
    {
        const bool on = value > 0.5f;
        if (getValueCacheSize() > kSolo ? on != (getCachedValue(kSolo) > 0.5f) : on)
            instrumentSoloChange(on);
    }
    ZntPlugin::setParameterValue(index, value);
    setParametersChanged();
}

void ZntLayer::setSolo(bool on)
{
    if (getValueCacheSize() > kSolo ? on != (getCachedValue(kSolo) > 0.5f) : on)
        instrumentSoloChange(on);
    ZntPlugin::setParameterValue(kSolo, on ? 1.0f : 0.0f);
    setParametersChanged();
}

bool ZntLayer::isSolo() const noexcept
{
    return getValueCacheSize() > kSolo && getCachedValue(kSolo) > 0.5f;
}

int ZntLayer::maxPolyphony() const noexcept
{
    const ModuleProjectSettings* s = getInstrument() != nullptr ? getInstrument()->getProjectSettings() : nullptr;
    return std::max(1, s != nullptr ? s->maxPolyphony : ModuleProjectSettings{}.maxPolyphony);
}

void ZntLayer::parameterChanged(int index, float value) noexcept
{
    ZntPlugin::parameterChanged(index, value);
    LayerSettings& s = layerSettings;
    if (index == kExclusiveZone && s.useParameterForExclusiveZone)
        s.exclusiveZone = scaled(s.maxExclusiveZones - 1, value);
    if (index == kTrueLegatoParameter && s.useParametersForPolyAndTrueLegato)
    {
        s.trueLegato = value > 0.5f;
        auto manager = readVoiceManager();
        if (auto* layerManager = dynamic_cast<LayerVoiceManager*>(manager.get()))
            layerManager->setMonoMode(s.monoBehavior, s.trueLegato);
    }
    if (index == kPolyphonyParameter && s.useParametersForPolyAndTrueLegato)
    {
        const std::int64_t limit = s.getPolyphonyLimit();
        int linuxMax = 16;
        if (ZntInstrument* instrument = getOwningInstrument(); instrument != nullptr && instrument->getProject() != nullptr)
            linuxMax = std::max(1, instrument->getProject()->maxLinuxPolyphony);
        s.polyphony = std::clamp<std::int64_t>(scaled(maxPolyphony() - 1, value) + 1, 1, limit);
        s.polyphonyLinux = std::clamp<std::int64_t>(scaled(linuxMax - 1, value) + 1, 1, limit);
        // Applying a polyphony may reserve memory: it runs on the main thread.
        // The layer may be gone when the main thread gets to it: it is found again by its serial
        // number in the instrument's layer stack.
        if (Tolvane::isMainThread())
            runApplyPolyphony();
        else if (PluginEvents* hub = getEventHub(); hub != nullptr && getOwningInstrument() != nullptr)
            hub->postToMainThread(
                [](void* owner, void* serial) {
                    const auto wanted = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(serial));
                    static_cast<ZntInstrument*>(owner)->getLayers().forEach([wanted](ZntLayer* l) {
                        if (l->getSerialNumber() == wanted)
                            l->applyPolyphony(l->getPolyphony());
                    });
                },
                getOwningInstrument(), reinterpret_cast<void*>(static_cast<std::intptr_t>(getSerialNumber())));
    }
    if (index < 0 || index >= kNumLayerParameters)
        return;
    if (modulationProcessor != nullptr && !modulationProcessor->getModulatedLastPass().test(static_cast<std::size_t>(index)))
        modulationProcessor->setModulatedValue(index, value);
}

RenderEpochs& ZntLayer::renderEpochs() noexcept
{
    return audio->epochs();
}

void ZntLayer::sharedSourceBroken() noexcept
{
    renderEpochs().sourceEnded();
}

void ZntLayer::runApplyPolyphony()
{
    applyPolyphony(getPolyphony());
}

void ZntLayer::killAllVoices(bool deferred) noexcept
{
    renderEpochs().voicesChanged();
    modulators.forEach([deferred](ZntModulator* m) { m->killAllVoices(deferred); });
    globalModulators.forEach([deferred](ZntModulator* m) { m->killAllVoices(deferred); });
    if (globalOscParameters != nullptr)
        globalOscParameters->killAllVoices(deferred);
    oscillators.forEach([deferred](ZntOsc* m) { m->killAllVoices(deferred); });
    filters.forEach([deferred](ZntEffect* m) { m->killAllVoices(deferred); });
    preGainEffects.forEach([deferred](ZntEffect* m) { m->killAllVoices(deferred); });
    postGainEffects.forEach([deferred](ZntEffect* m) { m->killAllVoices(deferred); });
    midiPlayers.forEach([deferred](ZntMidiPlayer* m) { m->killAllVoices(deferred); });
    ZntPlugin::killAllVoices(deferred);
}

std::unique_ptr<Tolvane::IVoiceManager> ZntLayer::createVoiceManager()
{
    return std::make_unique<LayerVoiceManager>(this, 2, getMaxVoices());
}

float ZntLayer::getTotalWeight()
{
    return static_cast<float>(getPolyphony()) * voiceWeight + globalWeight;
}

void ZntLayer::rebuildVoices(bool announce, bool startGlobal)
{
    ZntPlugin::rebuildVoices(announce, startGlobal);
    if (globalOscParameters != nullptr)
        globalOscParameters->rebuildVoices(announce, startGlobal);
}

void ZntLayer::setSealed(bool sealed)
{
    ZntPlugin::setSealed(sealed);
    midiPlayers.forEach([sealed](ZntMidiPlayer* m) { m->setSealed(sealed); });
    oscillators.forEach([sealed](ZntOsc* m) { m->setSealed(sealed); });
    preGainEffects.forEach([sealed](ZntEffect* m) { m->setSealed(sealed); });
    postGainEffects.forEach([sealed](ZntEffect* m) { m->setSealed(sealed); });
    filters.forEach([sealed](ZntEffect* m) { m->setSealed(sealed); });
    modulators.forEach([](ZntModulator* m) { m->setSealed(false); });
    globalModulators.forEach([sealed](ZntModulator* m) { m->setSealed(sealed); });
}

void ZntLayer::syncParameterCache(bool fromVoices)
{
    ZntPlugin::syncParameterCache(fromVoices);
    midiPlayers.forEach([fromVoices](ZntMidiPlayer* m) { m->syncParameterCache(fromVoices); });
    oscillators.forEach([fromVoices](ZntOsc* m) { m->syncParameterCache(fromVoices); });
    filters.forEach([fromVoices](ZntEffect* m) { m->syncParameterCache(fromVoices); });
    modulators.forEach([fromVoices](ZntModulator* m) { m->syncParameterCache(fromVoices); });
    preGainEffects.forEach([fromVoices](ZntEffect* m) { m->syncParameterCache(fromVoices); });
    postGainEffects.forEach([fromVoices](ZntEffect* m) { m->syncParameterCache(fromVoices); });
    globalModulators.forEach([fromVoices](ZntModulator* m) { m->syncParameterCache(fromVoices); });
    if (globalOscParameters != nullptr)
        globalOscParameters->syncParameterCache(fromVoices);
}

void ZntLayer::notifyValue(int value)
{
    oscillators.notifyPlugins(value);
}

bool ZntLayer::renderSpan(float** inputs, float** outputs, int p, int k) noexcept
{
    return audio->renderSpan(inputs, outputs, p, k);
}

void ZntLayer::renderAdding(float** inputs, float** outputs, int start, int count) noexcept
{
    ZntPlugin::renderAdding(inputs, outputs, start, count);
}

void ZntLayer::processMidiMessage(const std::uint8_t* bytes) noexcept
{
    audio->processMidiMessage(bytes, true);
}

void ZntLayer::beginBlock() noexcept
{
    audio->beginBlock();
}

void ZntLayer::beginBlockLight() noexcept
{
    audio->beginBlockLight();
}

void ZntLayer::render(float** inputs, float** outputs, int start, int count) noexcept
{
    // Outside the instrument's spans: the layer's count of frames to the tick as it stands.
    audio->render(inputs, outputs, {start, count, getFramesToTick()});
}

// ILayerHost ------------------------------------------------------------------------------------------

unsigned ZntLayer::getPolyphony() const noexcept
{
    return static_cast<unsigned>(static_cast<std::uint64_t>(layerSettings.polyphony) & 0xFFFFFFFFu);
}

ZntInstrument* ZntLayer::getOwningInstrument() const noexcept
{
    return getInstrument() != nullptr ? getInstrument()->asInstrument() : nullptr;
}

float ZntLayer::getModulatedValue(int index) const noexcept
{
    return index >= 0 && index < kNumLayerParameters ? modulatedValues[static_cast<std::size_t>(index)].load(std::memory_order_relaxed)
                                                     : 0.0f;
}

void ZntLayer::storeModulatedValue(int index, float value) noexcept
{
    if (index >= 0 && index < kNumLayerParameters)
        modulatedValues[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
}

// Module management -----------------------------------------------------------------------------------

ZntOsc* ZntLayer::addOscillator(const std::string& typeId, const std::string& uid)
{
    ZntOsc* osc = oscillators.addPlugin(typeId, uidFor(getInstrument(), uid));
    if (osc == nullptr)
        return nullptr;
    osc->setLayer(this);
    osc->setProcessingLevel(0);
    osc->rebuildVoices(false, false);
    updateWeights();
    reserveVoicesForRacks(*this);
    return osc;
}

ZntEffect* ZntLayer::addEffect(const std::string& typeId, const std::string& requestedUid)
{
    const std::string uid = uidFor(getInstrument(), requestedUid);
    // An effect that already holds uid is destroyed by the effect list's replace: take it out of
    // its level rack first, so no rack the audio thread walks still lists it afterwards.
    EffectsStack* oldRack = nullptr;
    ZntEffect* old = nullptr;
    int oldIndex = -1;
    for (EffectsStack* rack : {&preGainEffects, &postGainEffects, &filters})
        for (std::size_t i = 0, n = rack->size(); i < n && old == nullptr; ++i)
            if (ZntEffect* e = rack->at(i); e != nullptr && e->getUid() == uid)
            {
                oldRack = rack;
                old = e;
                oldIndex = static_cast<int>(i);
            }
    if (old != nullptr)
        oldRack->detachPlugin(uid);
    ZntEffect* effect = effectList.addPlugin(typeId, uid);
    if (effect == nullptr)
    {
        // Nothing replaced it: the old effect (now under a fresh uid) goes back where it was.
        if (old != nullptr)
        {
            oldRack->modifyPluginList([old, oldIndex](EffectsStack::List* list) {
                list->insert(list->begin() + std::min<std::ptrdiff_t>(oldIndex, static_cast<std::ptrdiff_t>(list->size())), old);
            });
            oldRack->pluginListChanged();
        }
        return nullptr;
    }
    const std::uint8_t level = effect->getProcessingLevel();
    effect->setLayer(this);
    effect->setGlobalMode(effect->getDefaultProcessingLevel());
    EffectsStack& rack = level == 1 ? preGainEffects : (level == 0 ? filters : postGainEffects);
    rack.insertEffect([effect](EffectsStack::List* list) { list->push_back(effect); });
    rack.pluginListChanged();
    effect->rebuildVoices(true, true);
    updateWeights();
    reserveVoicesForRacks(*this);
    return effect;
}

ZntModulator* ZntLayer::addModulator(const std::string& typeId, const std::string& uid)
{
    ZntModulator* modulator = globalModulators.createPlugin(typeId, uidFor(getInstrument(), uid));
    if (modulator == nullptr)
        return nullptr;
    modulator->setName(modulator->getDisplayName());
    modulatorList.addPlugin(modulator);
    modulator->setLayer(this);
    modulator->setProcessingLevel(modulator->getDefaultProcessingLevel());
    (modulator->isGlobalLevel() ? globalModulators : modulators).addPlugin(modulator);
    modulator->rebuildVoices(true, true);
    if (layerEnvelope == nullptr && modulator->isLayerEnvelope())
        setLayerEnvelope(modulator);
    updateWeights();
    reserveVoicesForRacks(*this);
    return modulator;
}

ZntMidiPlayer* ZntLayer::addMidiPlayer(const std::string& typeId, const std::string& uid)
{
    ZntMidiPlayer* player = midiPlayers.addPlugin(typeId, uidFor(getInstrument(), uid));
    if (player == nullptr)
        return nullptr;
    player->setLayer(this);
    player->setProcessingLevel(player->getDefaultProcessingLevel());
    player->rebuildVoices(true, true);
    updateWeights();
    return player;
}

ZntPlugin* ZntLayer::duplicateModule(ZntPlugin* module)
{
    if (module == nullptr || module == globalOscParameters)
        return nullptr;
    const std::string typeId = module->getPluginInfo().id;
    ZntPlugin* copy = addModuleOfSameKind<ZntOsc, ZntEffect, ZntModulator, ZntMidiPlayer>(
        module, Overloaded{[&](ZntOsc*) -> ZntPlugin* { return addOscillator(typeId, ""); },
                           [&](ZntEffect*) -> ZntPlugin* { return addEffect(typeId, ""); },
                           [&](ZntModulator*) -> ZntPlugin* { return addModulator(typeId, ""); },
                           [&](ZntMidiPlayer*) -> ZntPlugin* { return addMidiPlayer(typeId, ""); }});
    if (copy == nullptr)
        return nullptr;
    picojson::value state(picojson::object{});
    module->getState(state);
    copy->updateUids(state, "");
    copy->setState(state);
    if (module->isSealed())
        copy->setSealed(false);
    updateWeights();
    return copy;
}

void ZntLayer::detachModule(ZntPlugin* module)
{
    if (module == nullptr)
        return;
    if (module == layerEnvelope)
    {
        // The envelope's voices go away with it: the layer voices must not follow them.
        if (auto manager = readVoiceManager())
            for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
                if (auto* voice = dynamic_cast<IEnvelopeVoiceHolder*>(manager->getVoice(i)))
                    voice->forgetEnvelopeVoice();
        layerEnvelope = nullptr;
    }
    const std::string& uid = module->getUid();
    bool detached = false;
    if (effectList.detachPlugin(uid) != nullptr)
    {
        detached = true;
        if (preGainEffects.detachPlugin(uid) == nullptr && postGainEffects.detachPlugin(uid) == nullptr)
            filters.detachPlugin(uid);
    }
    else if (modulatorList.detachPlugin(uid) != nullptr)
    {
        detached = true;
        if (modulators.detachPlugin(uid) == nullptr)
            globalModulators.detachPlugin(uid);
    }
    else if (midiPlayers.detachPlugin(uid) != nullptr || oscillators.detachPlugin(uid) != nullptr)
    {
        detached = true;
    }
    if (detached)
        updateWeights();
}

void ZntLayer::regroupEffects()
{
    std::vector<ZntEffect*> byLevel[3];
    effectList.forEach([this, &byLevel](ZntEffect* e) {
        e->setLayer(this);
        const std::uint8_t level = e->getProcessingLevel();
        byLevel[level == 0 ? 0 : (level == 1 ? 1 : 2)].push_back(e);
    });
    filters.replaceList(byLevel[0], false);
    filters.pluginListChanged();
    preGainEffects.replaceList(byLevel[1], false);
    preGainEffects.pluginListChanged();
    postGainEffects.replaceList(byLevel[2], false);
    postGainEffects.pluginListChanged();
}

void ZntLayer::regroupModulators()
{
    std::vector<ZntModulator*> perVoice;
    std::vector<ZntModulator*> global;
    modulatorList.forEach([this, &perVoice, &global](ZntModulator* m) {
        m->setLayer(this);
        (m->isGlobalLevel() ? global : perVoice).push_back(m);
    });
    modulators.replaceList(perVoice, false);
    modulators.pluginListChanged();
    globalModulators.replaceList(global, false);
    globalModulators.pluginListChanged();
}

void ZntLayer::clearModules(bool notify)
{
    std::vector<std::string> uids;
    if (notify)
    {
        uids.reserve(256);
        collectUids(oscillators, uids);
        collectUids(preGainEffects, uids);
        collectUids(postGainEffects, uids);
        collectUids(filters, uids);
        collectUids(modulators, uids);
        collectUids(globalModulators, uids);
        collectUids(midiPlayers, uids);
    }
    layerEnvelope = nullptr;
    // The mirror lists go first, so no list ever names a destroyed module.
    emptyWithoutDestroying(effectList);
    emptyWithoutDestroying(modulatorList);
    oscillators.clearPlugins();
    preGainEffects.clearPlugins();
    postGainEffects.clearPlugins();
    filters.clearPlugins();
    modulators.clearPlugins();
    globalModulators.clearPlugins();
    midiPlayers.clearPlugins();
    delete std::exchange(modulationProcessor, nullptr);
    if (globalOscParameters != nullptr)
    {
        if (notify)
            uids.push_back(globalOscParameters->getUid());
        std::exchange(globalOscParameters, nullptr)->destroy();
    }
    PluginEvents* hub = getEventHub();
    if (notify && hub != nullptr && !uids.empty() && hub->deleteModuleRequested.hasSubscribers())
        for (const std::string& uid : uids)
            hub->deleteModuleRequested(uid);
}

void ZntLayer::restoreModulationProcessor(ZntLayerModulationProcessor* processor) noexcept
{
    if (processor != modulationProcessor)
        delete std::exchange(modulationProcessor, processor);
}

void ZntLayer::recreateGlobalOscParameters()
{
    if (globalOscParameters != nullptr)
        return;
    globalOscParameters = new LayerGlobalOscParameters(getInstrument(), this);
    if (isStarted())
    {
        globalOscParameters->start();
        globalOscParameters->rebuildVoices(false, false);
    }
    globalOscParameters->setLayer(this);
    globalOscParameters->setContainerModule(this);
}

void ZntLayer::setLayerEnvelope(ZntModulator* modulator)
{
    layerEnvelope = modulator;
    if (ZntInstrument* instrument = getOwningInstrument())
        instrument->layerEnvelopeAssigned(this, modulator);
}

void ZntLayer::updateWeights()
{
    float perVoice = 0.0f;
    float global = globalOscParameters != nullptr ? globalOscParameters->getGlobalWeight() : 0.0f;
    auto add = [&](auto& rack, bool voices) {
        rack.forEach([&](ZntPlugin* m) {
            if (voices)
                perVoice += m->getWeight();
            global += m->getGlobalWeight();
        });
    };
    add(midiPlayers, true);
    add(oscillators, true);
    add(filters, true);
    add(modulators, true);
    add(preGainEffects, false);
    add(postGainEffects, false);
    add(globalModulators, false);
    voiceWeight = perVoice;
    globalWeight = global;
}

// Voices --------------------------------------------------------------------------------------------

void ZntLayer::applyPolyphony(unsigned n)
{
    renderEpochs().layerChanged();
    if (Tolvane::IVoiceManager* manager = voiceManagerSlot().writerView())
    {
        if (auto* layerManager = dynamic_cast<LayerVoiceManager*>(manager))
            layerManager->setPolyphony(n);
        if (n == 1)
            fadeOutAllVoices();
    }
    if (ZntInstrument* instrument = getOwningInstrument())
        instrument->layerPolyphonyChanged(this);
}

void ZntLayer::fadeOutAllVoices() noexcept
{
    renderEpochs().voicesChanged();
    Tolvane::IVoiceManager* manager = voiceManagerSlot().writerView();
    if (manager == nullptr)
        return;
    for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
        if (Tolvane::IVoice* v = manager->getVoice(i))
            if (Tolvane::IVoiceWithFadeout* f = v->getFadeout(); f != nullptr && !f->isFadingOut())
                f->startFadeout(f->getKillFadeStep());
}

void ZntLayer::stopAllVoicesNow() noexcept
{
    renderEpochs().voicesChanged();
    if (Tolvane::IVoiceManager* manager = voiceManagerSlot().writerView())
        manager->killAllVoices(false);
}

void ZntLayer::applySettings()
{
    renderEpochs().layerChanged();
    LayerSettings& s = layerSettings;
    vuMeter.setRange(s.dbMin, s.dbMax);
    vuMeter.setDbMode(s.dbMode);
    if (s.useParametersForPolyAndTrueLegato)
    {
        ZntPlugin::setParameterValue(kTrueLegatoParameter, s.trueLegato ? 1.0f : 0.0f);
        const int maxPoly = maxPolyphony();
        ZntPlugin::setParameterValue(kPolyphonyParameter,
                                     maxPoly == 1 ? 0.0f : static_cast<float>(s.polyphony - 1) / static_cast<float>(maxPoly - 1));
    }
    applyPolyphony(getPolyphony());
    {
        auto manager = readVoiceManager();
        if (auto* layerManager = dynamic_cast<LayerVoiceManager*>(manager.get()))
            layerManager->setMonoMode(s.monoBehavior, s.trueLegato);
    }
    s.exclusiveZone = static_cast<std::int64_t>(static_cast<std::uint64_t>(s.exclusiveZone) & 0xFFFFFFFFu);
    updateDezipperCoefficients();
    if (globalOscParameters != nullptr)
        globalOscParameters->takeRanges(s);
}

float ZntLayer::levelDezipperPole() const noexcept
{
    return Glide::poleRateFirst(getSampleRate(), layerSettings.levelDezipperTimeMs);
}

void ZntLayer::updateDezipperCoefficients() noexcept
{
    const float coefficient = levelDezipperPole();
    const float level = modulationProcessor != nullptr ? getModulatedValue(kLevel) : 0.0f;
    const float pan = modulationProcessor != nullptr ? getModulatedValue(kPan) : 0.5f;
    float left = 0.0f;
    float right = 0.0f;
    computePanGains(pan, left, right);
    const float targets[2] = {left * level, right * level};
    for (std::size_t c = 0; c < 2; ++c)
    {
        LevelSmoother& smoother = levelSmoothers[c];
        smoother.coefficient = coefficient;
        smoother.snapStep = Glide::snapThreshold(smoother.current, targets[c]);
        smoother.target = targets[c];
        smoother.current = targets[c];
        smoother.settled = true;
    }
}

// Script lookups ------------------------------------------------------------------------------------------

ZntPlugin* ZntLayer::scriptGetModuleByName(const std::string& name)
{
    if (ZntPlugin* m = findByName(oscillators, name))
        return m;
    if (ZntPlugin* m = findByName(preGainEffects, name))
        return m;
    if (ZntPlugin* m = findByName(postGainEffects, name))
        return m;
    if (ZntPlugin* m = findByName(filters, name))
        return m;
    if (ZntPlugin* m = findByName(modulators, name))
        return m;
    if (ZntPlugin* m = findByName(globalModulators, name))
        return m;
    return findByName(midiPlayers, name);
}

void ZntLayer::scriptSetPolyphony(int n)
{
    layerSettings.polyphony = std::clamp(n, 1, maxPolyphony());
    applyPolyphony(getPolyphony());
}

unsigned ZntLayer::scriptGetExclusiveZone() const noexcept
{
    return static_cast<unsigned>(static_cast<std::uint64_t>(layerSettings.exclusiveZone) & 0xFFFFFFFFu);
}

void ZntLayer::scriptSetExclusiveZone(unsigned zone) noexcept
{
    layerSettings.exclusiveZone = zone;
}

// Modulation processor ----------------------------------------------------------------------------------

void ZntLayer::ZntLayerModulationProcessor::setModulatedValue(int index, float value) noexcept
{
    Tolvane::ModulationTarget::setModulatedValue(index, value);
    layer->storeModulatedValue(index, value);
    if (index == kBypass)
    {
        const bool bypass = value <= 0.5f;
        if (bypass != layer->isBypassed())
            layer->setBypassed(bypass);
    }
}

float ZntLayer::ZntLayerModulationProcessor::getUnmodulatedValue(int index) noexcept
{
    return index >= 0 && index < layer->getNumParameterValues() ? layer->getParameterValue(index) : 0.0f;
}
} // namespace Znt
