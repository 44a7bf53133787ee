#include "engine/modules/ZntPlugin.h"

#include "engine/content/TempoSyncDivisionsManager.h"
#include "engine/modules/ITempoDivisions.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/GlobalEventsQueue.h"
#include "kernel/IVoiceManager.h"
#include "kernel/JsonObject.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/TuningScale.h"
#include "kernel/ValueTexts.h"
#include "kernel/VstPlugin.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <vector>

namespace Znt
{
namespace
{
/** Feedback plug-ins are effects: by default they come from the effects factory. */
ZntPlugin* createEffectFromFactory(const std::string& typeId, IModuleHost* host, const std::string& uid)
{
    return EffectsFactory::instance()->createPlugin(typeId, host, uid);
}

ZntPlugin::FeedbackEffectCreator feedbackEffectCreator = &createEffectFromFactory;

PluginEvents* hubOf(IModuleHost* host) noexcept
{
    return host != nullptr ? host->getEventHub() : nullptr;
}

PluginsRegistryHolder* registryOf(IModuleHost* host) noexcept
{
    return host != nullptr ? host->getUidRegistry() : nullptr;
}

bool isValidIndex(int index, int size) noexcept
{
    return static_cast<unsigned>(index) < static_cast<unsigned>(size);
}

/** Length of a "_<digits>_" copy prefix at the start of text, or 0. */
std::size_t copyPrefixLength(const std::string& text) noexcept
{
    if (text.size() < 3 || text[0] != '_')
        return 0;
    std::size_t i = 1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == 1 || i >= text.size() || text[i] != '_')
        return 0;
    return i + 1;
}

const ModuleProjectSettings& settingsOf(const IModuleHost* host) noexcept
{
    static const ModuleProjectSettings defaults;
    const ModuleProjectSettings* s = host != nullptr ? host->getProjectSettings() : nullptr;
    return s != nullptr ? *s : defaults;
}
} // namespace

void ZntPlugin::setFeedbackEffectCreator(FeedbackEffectCreator creator) noexcept { feedbackEffectCreator = creator; }

ZntPlugin::FeedbackEffectCreator ZntPlugin::getFeedbackEffectCreator() noexcept { return feedbackEffectCreator; }

namespace
{
ZntPlugin::ScriptDetachHook scriptDetachHook = nullptr;

void detachFromScripts(const ZntPlugin* module) noexcept
{
    if (scriptDetachHook != nullptr)
        scriptDetachHook(static_cast<const void*>(module));
}
} // namespace

void ZntPlugin::setScriptDetachHook(ScriptDetachHook hook) noexcept { scriptDetachHook = hook; }

bool ZntPlugin::setSettingsState(const picojson::value& value)
{
    if (settings == nullptr)
        return false;
    settings->setState(value);
    if (voiceManagerSlot().writerView() != nullptr)
    {
        ScopedRenderSuspension suspension(instrument);
        forEachPoolVoice([](ZntVoice& v) { v.settingsChanged(); });
    }
    return true;
}

ZntPlugin::ZntPlugin(IModuleHost* host, const std::string& uid)
    : Tolvane::InternalSynth(hubOf(host), registryOf(host), uid),
      instrument(host)
{
    bypassModulation = std::make_unique<ZntBypassModulationProcessor>(this);
}

ZntPlugin::~ZntPlugin()
{
    detachFromScripts(this);
    bypassModulation->removeAllLinks();
    // Voices detach from their parents and feedback voices while this module is still whole.
    deleteVoiceManager();
}

// Internal-plug-in operations ----------------------------------------------------------------------

void ZntPlugin::detachModulation()
{
    ScopedRenderSuspension hold(instrument);
    bypassModulation->removeAllLinks();
}

void ZntPlugin::release()
{
    if (instrument != nullptr)
        instrument->unregisterModule(this);
    if (ZntPlugin* feedback = std::exchange(customFeedbackPlugin, nullptr))
    {
        const std::string feedbackUid = feedback->getUid();
        feedback->destroy();
        if (PluginEvents* hub = getEventHub())
            hub->moduleRemoved(feedbackUid);
    }
    InternalSynth::release();
}

void ZntPlugin::start()
{
    InternalSynth::start();
    heardTempo.store(getTempo(), std::memory_order_relaxed); // the voices about to start take the tempo of now
    const ZntPluginInfo& info = getPluginInfo();
    receivesMidi = info.has(ZntPluginInfo::FLAG_RECEIVES_MIDI);
    wantsTransportEvents = info.has(ZntPluginInfo::FLAG_TRANSPORT_EVENTS);
    if (info.has(ZntPluginInfo::FLAG_WANTS_IDLE))
        if (PluginEvents* hub = getEventHub())
            subscribe(hub->idle, [this] { idle(); });
}

void ZntPlugin::stop()
{
    detachFromScripts(this);
    unsubscribeAll();
    {
        // Released voices leave the lists of the layer voices the audio thread renders.
        ScopedRenderSuspension hold(instrument);
        deleteVoiceManager();
    }
    InternalSynth::stop();
}

void ZntPlugin::suspend()
{
    if (auto manager = readVoiceManager())
        manager->suspendVoices();
}

void ZntPlugin::resume()
{
    if (auto manager = readVoiceManager())
        manager->resumeVoices();
}

void ZntPlugin::transportStarted()
{
    if (clearsOnTransportStart())
        clearAllVoices();
}

void ZntPlugin::transportStopped()
{
    if (clearsOnTransportStop())
        clearAllVoices();
}

void ZntPlugin::sampleRateChanged(float sampleRate)
{
    forEachPoolVoice([sampleRate](ZntVoice& v) { v.sampleRateChanged(sampleRate); });
}

void ZntPlugin::blockSizeChanged(int blockSize)
{
    forEachPoolVoice([blockSize](ZntVoice& v) { v.blockSizeChanged(blockSize); });
}

int ZntPlugin::getBlockSize()
{
    const ModuleProjectSettings* s = instrument != nullptr ? instrument->getProjectSettings() : nullptr;
    return s != nullptr && s->blockSize > 0 ? s->blockSize : 128;
}

float ZntPlugin::getInverseBlockSize()
{
    return 1.0f / static_cast<float>(getBlockSize());
}

void ZntPlugin::resizeParameterValues(int count)
{
    InternalSynth::resizeParameterValues(count);
    const int size = std::clamp(count, 0, maxParameters);
    for (int i = 0; i < size; ++i)
        valueCache[static_cast<std::size_t>(i)].store(getParameterValue(i), std::memory_order_relaxed);
    valueCacheSize.store(size, std::memory_order_release);
    // Voices hold one value per parameter: rebuild them for the new count.
    if (voiceManagerSlot().writerView() != nullptr)
        recreateVoiceManager();
}

std::string ZntPlugin::getParameterName(int index)
{
    switch (index)
    {
    case kBypass: return "Bypass";
    case kTempoSync: return "Tempo sync";
    case kContextual: return "Contextual";
    default: return {};
    }
}

float ZntPlugin::getParameterDefaultValue(int index)
{
    if (index == kBypass)
        return 1.0f;
    if (index == kTempoSync || index == kContextual)
        return 0.0f;
    return InternalSynth::getParameterDefaultValue(index);
}

int ZntPlugin::getParameterType(int index)
{
    return (index == kBypass || index == kTempoSync) ? 1 : 0;
}

int ZntPlugin::getParameterStyle(int index)
{
    const int type = getParameterType(index);
    return type == 0 ? 0 : (type == 1 ? 2 : 1);
}

void ZntPlugin::setParameterValue(int index, float value) noexcept
{
    InternalSynth::setParameterValue(index, value);
    storeCachedValue(index, value);
    if (layer != nullptr)
        layer->setParametersChanged();
}

void ZntPlugin::adjustParameterValue(int index, float& value) noexcept
{
    if (index != kBypass)
        return;
    const bool bypass = value <= 0.5f;
    value = bypass ? 0.0f : 1.0f;
    if (bypass != bypassed)
        setBypassed(bypass);
}

void ZntPlugin::parameterChanged(int index, float value) noexcept
{
    auto manager = readVoiceManager();
    if (index == kTempoSync)
    {
        const bool on = value > 0.5f;
        if (on != tempoSync.load(std::memory_order_relaxed))
        {
            tempoSync.store(on, std::memory_order_relaxed);
            forEachActiveVoice([on](ZntVoice& v) { v.setTempoSync(on); });
            tempoSyncChanged();
        }
    }
    if (!manager)
        return;
    if (manager->getNumActiveVoices() == 0)
    {
        storeCachedValue(index, value);
        return;
    }
    const bool inRange = isValidIndex(index, Tolvane::ModulationTarget::kMaxParameters);
    for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
    {
        auto* voice = static_cast<ZntVoice*>(manager->getVoice(i));
        if (voice == nullptr || (inRange && voice->getModulatedLastPass().test(static_cast<std::size_t>(index))))
            continue;
        const float old = voice->getModulatedValue(index);
        if (value == old)
            continue;
        voice->Tolvane::ModulationTarget::setModulatedValue(index, value);
        voice->setParameter(index, value, old);
        storeVoiceValue(voice, index, value);
    }
}

std::string ZntPlugin::parameterValueToText(int index, float value)
{
    if (index == kBypass)
        return value >= 0.5f ? "OFF" : "ON";
    if (index == kTempoSync)
        return value > 0.5f ? "ON" : "OFF";
    return InternalSynth::parameterValueToText(index, value);
}

void ZntPlugin::recreateVoiceManager()
{
    std::unique_ptr<Tolvane::IVoiceManager> fresh = createVoiceManager();
    ScopedRenderSuspension suspension(instrument);
    voiceManagerSlot().exchange(std::move(fresh)).reset();
}

void ZntPlugin::beginBlock() noexcept
{
    // The host's flag is news for one control tick only: a module whose layer skipped that tick
    // (off, or left out by a solo) also takes a tempo other than the one it last had.
    const float tempo = getTempo();
    const bool missed = std::bit_cast<std::uint32_t>(tempo) != std::bit_cast<std::uint32_t>(heardTempo.load(std::memory_order_relaxed));
    heardTempo.store(tempo, std::memory_order_relaxed);
    if (tempoSync.load(std::memory_order_relaxed) && (hasTempoChanged() || missed))
        forEachActiveVoice([tempo](ZntVoice& v) { v.setTempo(tempo); });
    flushParameterChanges();
    if (!bypassed)
        forEachActiveVoice([](ZntVoice& v) { v.applyModulation(); });
    bypassModulation->applyModulation();
    if (customFeedbackPlugin != nullptr)
        customFeedbackPlugin->beginBlock();
}

void ZntPlugin::setParametersFromList(const picojson::value& list)
{
    static const picojson::value none;
    setParametersFromList(list, listState != nullptr ? *listState : none);
}

void ZntPlugin::setParametersFromList(const picojson::value& list, const picojson::value& state)
{
    if (!list.is<picojson::array>())
        return;
    // Defaults fill in behind the list as applied: an upgraded list is longer than the stored
    // one, and its last entries are real values, not missing ones.
    std::size_t given = list.get<picojson::array>().size();
    if (needsParameterListUpgrade(list, state))
    {
        picojson::array copy = list.get<picojson::array>();
        upgradeParameterList(copy, state);
        given = copy.size();
        InternalSynth::setParametersFromList(picojson::value(std::move(copy)));
    }
    else
    {
        InternalSynth::setParametersFromList(list);
    }
    const int count = std::min(getNumParameters(), maxParameters);
    const int filled = static_cast<int>(std::min<std::size_t>(given, maxParameters));
    for (int i = filled; i < count; ++i)
        setParameterValue(i, getParameterDefaultValue(i));
    boundParameterValues(std::min(filled, count));
}

// Own operations ----------------------------------------------------------------------------------

void ZntPlugin::setBypassed(bool shouldBeBypassed) noexcept
{
    bypassed = shouldBeBypassed;
    notifyVoicesBypass();
}

void ZntPlugin::notifyVoicesBypass() noexcept
{
    const bool b = bypassed;
    forEachActiveVoice([b](ZntVoice& v) { v.setBypassed(b); });
}

void ZntPlugin::noteOffVoice(Tolvane::IVoice* voice) noexcept
{
    if (voice == nullptr)
        return;
    if (auto manager = readVoiceManager())
        manager->noteOff(voice->getKey(), 0, static_cast<std::uint8_t>(voice->getChannel()));
}

void ZntPlugin::forwardNoteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept
{
    if (auto manager = readVoiceManager())
        manager->noteOn(key, static_cast<std::int8_t>(velocity), channel, nullptr);
}

void ZntPlugin::forwardNoteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept
{
    if (auto manager = readVoiceManager())
        manager->noteOff(key, velocity, channel);
}

void ZntPlugin::forwardAllNotesOff(int channel) noexcept
{
    if (auto manager = readVoiceManager())
        manager->allNotesOff(channel);
}

void ZntPlugin::forwardPitchBend(std::uint8_t channel, float value) noexcept
{
    if (auto manager = readVoiceManager())
        manager->pitchBend(channel, value);
}

void ZntPlugin::forwardSustain(std::uint8_t channel, bool down) noexcept
{
    if (auto manager = readVoiceManager())
        manager->setSustain(channel, down);
}

void ZntPlugin::killAllVoices(bool deferred) noexcept
{
    if (auto manager = readVoiceManager())
        manager->killAllVoices(deferred);
}

void ZntPlugin::setLayer(ILayerHost* newLayer)
{
    layer = newLayer;
    if (customFeedbackPlugin != nullptr)
        customFeedbackPlugin->setLayer(newLayer);
    if (newLayer != nullptr)
        setInstrument(newLayer->getLayerModule().getInstrument());
}

void ZntPlugin::setInstrument(IModuleHost* newHost)
{
    instrument = newHost;
    if (customFeedbackPlugin != nullptr)
        customFeedbackPlugin->setInstrument(newHost);
    if (newHost != nullptr)
        newHost->registerModule(this);

    const std::string& current = getUid();
    if (current.size() >= 4 && current.compare(0, 3, "[$]") == 0)
    {
        ZntPlugin* base = container != nullptr ? container : (layer != nullptr ? &layer->getLayerModule() : nullptr);
        if (base != nullptr)
            renameUid(base->getUid() + current.substr(3));
    }
}

bool ZntPlugin::supportsProcessingLevel(std::uint8_t level)
{
    const ZntPluginInfo& info = getPluginInfo();
    if (level == 0)
        return info.has(ZntPluginInfo::FLAG_VOICE_LEVEL);
    if (level == 1 || level == 2)
        return info.has(ZntPluginInfo::FLAG_GLOBAL_LEVELS);
    return false;
}

bool ZntPlugin::processesWhenBypassed()
{
    return getPluginInfo().has(ZntPluginInfo::FLAG_PROCESSES_WHEN_BYPASSED);
}

float ZntPlugin::getGlobalWeight()
{
    return isGlobalLevel() ? getWeight() : 0.0f;
}

float ZntPlugin::getWeight()
{
    float w = getPluginInfo().weight;
    if (customFeedbackPlugin != nullptr)
        w += customFeedbackPlugin->getWeight();
    return w;
}

float ZntPlugin::getTotalWeight()
{
    float w = getGlobalWeight();
    if (layer != nullptr && !isGlobalLevel())
        w += getWeight() * static_cast<float>(layer->getPolyphony());
    return w;
}

bool ZntPlugin::acceptsFeedbackPlugin()
{
    return getPluginInfo().has(ZntPluginInfo::FLAG_ACCEPTS_FEEDBACK_PLUGIN);
}

ZntPlugin* ZntPlugin::duplicate()
{
    if (container != nullptr)
        return container->duplicateChild(this);
    if (layer != nullptr)
        return layer->getLayerModule().duplicateChild(this);
    if (instrument != nullptr)
        return instrument->duplicateModule(this);
    return nullptr;
}

void ZntPlugin::setProcessingLevel(std::uint8_t level)
{
    processingLevel = level;
    if (customFeedbackPlugin != nullptr)
        customFeedbackPlugin->setProcessingLevel(level);
}

void ZntPlugin::rebuildVoices(bool announce, bool startGlobal)
{
    recreateVoiceManager();
    if (customFeedbackPlugin != nullptr)
        customFeedbackPlugin->rebuildVoices(announce, startGlobal);
    if (startGlobal && isGlobalLevel() && container == nullptr)
        startGlobalVoice();
    if (announce)
        announceRebuild();
}

std::uint8_t ZntPlugin::getDefaultProcessingLevel()
{
    return supportsProcessingLevel(1) ? 1 : 0;
}

void ZntPlugin::setSealed(bool shouldBeSealed)
{
    sealed = shouldBeSealed;
    if (customFeedbackPlugin != nullptr)
        customFeedbackPlugin->setSealed(shouldBeSealed);
}

ZntPlugin* ZntPlugin::createFeedbackEffect(const ZntPluginInfo& info, const std::string& name)
{
    if (!acceptsFeedbackPlugin() || feedbackEffectCreator == nullptr)
        return nullptr;
    ZntPlugin* effect = feedbackEffectCreator(info.id, instrument, std::string());
    if (effect == nullptr)
        return nullptr;
    effect->setInstanceName(info.name);
    setCustomFeedbackPlugin(effect);
    return effect;
}

void ZntPlugin::startGlobalVoice()
{
    if (!isGlobalLevel())
        return;
    ScopedRenderSuspension suspension(instrument);
    auto manager = readVoiceManager();
    if (!manager || manager->getNumActiveVoices() != 0)
        return;
    if (Tolvane::IVoice* voice = manager->noteOn(255, 127, 0, nullptr))
        static_cast<ZntVoice*>(voice)->applyInitialModulation();
}

ZntPlugin::ZntBypassModulationProcessor* ZntPlugin::getBypassModulationProcessor(bool forVoice) noexcept
{
    return forVoice ? nullptr : bypassModulation.get();
}

void ZntPlugin::renderBypassed(float** buffers, int offset, int count) noexcept
{
    forEachActiveVoice([=](ZntVoice& v) { v.renderBypassed(buffers, offset, count); });
}

void ZntPlugin::setPresetParameters(int index)
{
    const std::string text = getPresetParametersText(index);
    if (!text.empty())
    {
        picojson::value parsed;
        if (Tolvane::JsonText::parse(text, parsed).empty())
        {
            currentPresetParameters = index;
            if (const picojson::value* list = Tolvane::Json::find(parsed, "parameters"))
                setParametersFromList(*list, parsed);
            setName(getPresetParametersName(index));
        }
    }
    onPresetApplied();
}

void ZntPlugin::syncParameterCache(bool fromVoices)
{
    if (customFeedbackPlugin != nullptr)
        customFeedbackPlugin->syncParameterCache(fromVoices);
    if (!fromVoices)
        rebuildVoices(false, true);
    for (int i = 0, n = getValueCacheSize(); i < n; ++i)
        valueCache[static_cast<std::size_t>(i)].store(getParameterValue(i), std::memory_order_relaxed);
}

void ZntPlugin::detachFeedbackPlugin(ZntPlugin* module)
{
    if (module == nullptr || module != customFeedbackPlugin)
        return;
    customFeedbackPlugin = nullptr;
    if (instrument != nullptr)
        instrument->notifyLayoutChanged(true);
}

void ZntPlugin::resetAllVoices()
{
    ScopedRenderSuspension suspension(instrument);
    forEachPoolVoice([](ZntVoice& v) { v.resetState(); });
}

void ZntPlugin::refreshVoices()
{
    ScopedRenderSuspension suspension(instrument);
    // A pooled voice takes the values when it starts; a sounding one takes them now.
    forEachActiveVoice([this](ZntVoice& v) {
        for (int i = 0, n = v.getNumValues(); i < n; ++i)
            v.setModulatedValue(i, getParameterValue(i));
    });
    forEachPoolVoice([](ZntVoice& v) { v.resetState(); });
}

void ZntPlugin::upgradeParameterList(picojson::array& list, const picojson::value& state)
{
    const std::int64_t n = Tolvane::Json::getInt(state, "ncpp", kNumBaseParameters);
    if (n < 0)
        return;
    if (n < kNumBaseParameters)
    {
        // An older layout had fewer common parameters: the kind's own ones move up behind ours.
        const auto at = std::min<std::size_t>(static_cast<std::size_t>(n), list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::size_t>(kNumBaseParameters - n),
                    picojson::value(std::string("-")));
    }
    else if (n > kNumBaseParameters)
    {
        // A newer layout had more common parameters: drop the ones we do not have, so the kind's
        // own parameters line up again.
        const auto from = std::min<std::size_t>(kNumBaseParameters, list.size());
        const auto to = std::min<std::size_t>(static_cast<std::size_t>(std::min<std::int64_t>(n, 1 << 20)), list.size());
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(from), list.begin() + static_cast<std::ptrdiff_t>(to));
    }
}

bool ZntPlugin::needsParameterListUpgrade(const picojson::value& list, const picojson::value& state)
{
    const picojson::value* ncpp = Tolvane::Json::find(state, "ncpp");
    return ncpp != nullptr && ncpp->is<std::int64_t>() && ncpp->get<std::int64_t>() != kNumBaseParameters;
}

void ZntPlugin::changeProcessingLevel(std::uint8_t level)
{
    if (!supportsProcessingLevel(level) || level == processingLevel)
        return;
    setProcessingLevel(level);
    rebuildVoices(true, true);
    if (instrument != nullptr)
        instrument->notifyLayoutChanged(true);
}

// Non-virtual ------------------------------------------------------------------------------------

void ZntPlugin::setCustomFeedbackPlugin(ZntPlugin* module)
{
    if (module == customFeedbackPlugin)
        return;
    if (module != nullptr)
    {
        module->setLayer(layer);
        module->setInstrument(instrument);
        module->container = this;
        module->start();
        module->setProcessingLevel(processingLevel);
        module->rebuildVoices(true, true);
    }
    ZntPlugin* previous = customFeedbackPlugin;
    relinkFeedbackVoices(module);
    if (previous != nullptr)
    {
        try
        {
            previous->destroy();
        }
        catch (...)
        {
        }
    }
}

void ZntPlugin::relinkFeedbackVoices(ZntPlugin* module)
{
    customFeedbackPlugin = module;
    ScopedRenderSuspension suspension(instrument);
    forEachActiveVoice([](ZntVoice& v) {
        if (v.isFadingOut())
            return;
        v.releaseLinkedVoice();
        v.linkFeedbackVoice();
    });
}

void ZntPlugin::clearAllVoices() noexcept
{
    forEachPoolVoice([](ZntVoice& v) { v.clearState(); });
}

bool ZntPlugin::renameUid(const std::string& newUid)
{
    if (newUid == getUid())
        return false;
    PluginsRegistryHolder* registry = getUidRegistry();
    if (registry != nullptr && registry->findPlugin(newUid) != nullptr)
        return false;
    if (PluginEvents* hub = getEventHub())
        hub->uidChanged(getUid(), newUid);
    replaceUid(newUid);
    return true;
}

void ZntPlugin::assignUid(const std::string& newUid)
{
    replaceUid(newUid);
}

void ZntPlugin::updateUids(picojson::value& state, std::string prefix)
{
    if (prefix.empty())
    {
        static std::int64_t counterWithoutHost = 0;
        const std::int64_t n = instrument != nullptr ? instrument->nextUidCopyCounter() : ++counterWithoutHost;
        updateUids(state, "_" + std::to_string(n) + "_");
        return;
    }
    std::map<std::string, std::string> renamed;
    std::string old;
    if (const auto* self = Tolvane::Json::getAs<std::string>(state, "self"))
        old = *self;
    else if (const auto* own = Tolvane::Json::getAs<std::string>(state, "uid"))
        old = *own;
    if (!old.empty())
        renamed[old] = getUid();

    Tolvane::Serializable::updateValueForKeys(state, {"uid", "mainEnv"}, [&](std::string& text) {
        if (auto it = renamed.find(text); it != renamed.end())
        {
            text = it->second;
            return;
        }
        const std::string original = text;
        text = prefix + text.substr(copyPrefixLength(text));
        renamed[original] = text;
    });
}

void ZntPlugin::restartGlobalVoiceChain()
{
    if (instrument != nullptr)
        instrument->acquireReader();
    ZntPlugin* outer = this;
    while (outer->container != nullptr)
        outer = outer->container;
    outer->rebuildVoices(false, false);
    outer->startGlobalVoice();
    if (instrument != nullptr)
        instrument->releaseReader();
}

void ZntPlugin::requestRefreshOnMainThread()
{
    PluginEvents* hub = getEventHub();
    if (hub == nullptr)
        return;
    hub->postToMainThread([](void* self, void*) { static_cast<ZntPlugin*>(self)->requestRefresh(); }, this, nullptr);
}

int ZntPlugin::getMaxVoices() const noexcept
{
    const ModuleProjectSettings& s = settingsOf(instrument);
    return std::max(1, s.maxPolyphony * s.voiceManagerPolyphonyScaling);
}

int ZntPlugin::getMaxPolyphony() const noexcept
{
    return settingsOf(instrument).maxPolyphony;
}

int ZntPlugin::getMaxLinuxPolyphony() const noexcept
{
    return settingsOf(instrument).maxLinuxPolyphony;
}

float ZntPlugin::foldedSine(float x) noexcept
{
    if (!std::isfinite(x))
        return 0.0f;
    // Odd with period 4: reduce |x| into [0, 4) in one exact step, so a huge value costs no more
    // than a small one.
    const float sign = x < 0.0f ? -1.0f : 1.0f;
    x = std::fabs(x);
    if (x >= 4.0f)
        x = std::fmod(x, 4.0f);
    if (x > 2.0f)
        return -sign * foldedSine(x - 2.0f);
    if (x > 1.0f)
        x = 2.0f - x;
    return sign * (3.1415927f - x * x * (1.2831855f + (-0.14159274f) * x * x)) * 0.5f * x;
}

void ZntPlugin::computePanGains(float pan, float& left, float& right) const noexcept
{
    const float c = settingsOf(instrument).panCenterGainCompensation;
    panLaw(pan, left, right);
    left *= c;
    right *= c;
}

void ZntPlugin::computePanGains(float pan, float& left, float& right, PanGainsCache& cache) const noexcept
{
    const float c = settingsOf(instrument).panCenterGainCompensation;
    const auto panBits = std::bit_cast<std::uint32_t>(pan);
    const auto centreBits = std::bit_cast<std::uint32_t>(c);
    if (!cache.valid || cache.panBits != panBits || cache.centreBits != centreBits)
    {
        panLaw(pan, cache.left, cache.right);
        cache.left *= c;
        cache.right *= c;
        cache.panBits = panBits;
        cache.centreBits = centreBits;
        cache.valid = true;
    }
    left = cache.left;
    right = cache.right;
}

void ZntPlugin::computeLinearPanGains(float pan, float& left, float& right) const noexcept
{
    const float c = settingsOf(instrument).linearPanCenterGainCompensation;
    left = (1.0f - pan) * c;
    right = pan * c;
}

int ZntPlugin::mapValueToStepIndex(float value, float& divisor) noexcept
{
    const float scaled = value * 8.0f + 0.5f;
    const int index = std::isfinite(scaled) ? std::clamp(static_cast<int>(scaled), 0, 8) : 0;
    divisor = 16.0f / static_cast<float>(1 << index);
    return index;
}

float ZntPlugin::mapValueToStepTable(float value) noexcept
{
    float divisor = 0.0f;
    const int index = mapValueToStepIndex(value, divisor);
    return std::ldexp(1.0f, index - 4);
}

std::string ZntPlugin::getRateFractionText(float value)
{
    static const char* const labels[] = {"/16", "/8", "/4", "/2", "x1", "x2", "x4", "x8", "x16"};
    float divisor = 0.0f;
    return labels[mapValueToStepIndex(value, divisor)];
}

std::string ZntPlugin::getNoteName(std::uint8_t note) const
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const int octave = note / 12 + settingsOf(instrument).midiNoteDisplayOffset;
    return std::string(names[note % 12]) + std::to_string(octave);
}

std::string ZntPlugin::makeDisplayPath(const std::string& contentPath)
{
    std::string path = contentPath;
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.erase(dot);

    std::string result;
    std::size_t start = 0;
    while (true)
    {
        const auto end = path.find('/', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::size_t digits = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9')
            ++digits;
        if (digits > 0 && digits < part.size() && part[digits] == '-')
            part.erase(0, digits + 1);
        if (start != 0)
            result += '/';
        result += part;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return result;
}

std::string ZntPlugin::getPanText(float value)
{
    return Tolvane::formatPan(value);
}

ITempoDivisions* ZntPlugin::getTempoSyncDivisions() noexcept
{
    if (tempoDivisions != nullptr)
        return tempoDivisions.get();
    return instrument != nullptr ? instrument->getTempoDivisions() : nullptr;
}

ITempoDivisions* ZntPlugin::setCustomTempoDivisions(bool enable, const std::function<void(ITempoDivisions&)>& onCreated)
{
    if (enable && tempoDivisions == nullptr)
    {
        ITempoDivisions* project = instrument != nullptr ? instrument->getTempoDivisions() : nullptr;
        if (project != nullptr)
        {
            tempoDivisions = project->clone();
            if (tempoDivisions != nullptr && onCreated)
                onCreated(*tempoDivisions);
        }
    }
    return tempoDivisions.get();
}

float ZntPlugin::getTempoSyncedValue(float value) noexcept
{
    ITempoDivisions* table = getTempoSyncDivisions();
    return table != nullptr ? TempoSyncDivisionsManager::syncedRate(getTempo(), table->getFactor(value)) : 0.0f;
}

float ZntPlugin::getTempoSyncedTime(float value) noexcept
{
    ITempoDivisions* table = getTempoSyncDivisions();
    return table != nullptr ? table->getSyncedTime(value, getInverseTempo()) : 0.0f;
}

float ZntPlugin::getTempoSyncDivision(float value) noexcept
{
    ITempoDivisions* table = getTempoSyncDivisions();
    return table != nullptr ? table->getDivision(value) : 0.0f;
}

std::string ZntPlugin::getTempoSyncDivisionName(float value)
{
    ITempoDivisions* table = getTempoSyncDivisions();
    return table != nullptr ? table->getDivisionName(value) : std::string();
}

int ZntPlugin::findTempoSyncDivision(float key)
{
    ITempoDivisions* table = getTempoSyncDivisions();
    return table != nullptr ? table->findDivision(key) : -1;
}

PluginEvents* ZntPlugin::getEventHub() const noexcept
{
    // The hub a module is built with is always the engine's PluginEvents (see the constructor).
    return static_cast<PluginEvents*>(InternalSynth::getEventsHub());
}

float ZntPlugin::getCachedValue(int index) const noexcept
{
    return isValidIndex(index, getValueCacheSize()) ? valueCache[static_cast<std::size_t>(index)].load(std::memory_order_relaxed)
                                                     : 0.0f;
}

void ZntPlugin::storeCachedValue(int index, float value) noexcept
{
    if (isValidIndex(index, getValueCacheSize()))
        valueCache[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
}

void ZntPlugin::storeVoiceValue(const ZntVoice* voice, int index, float value) noexcept
{
    auto manager = readVoiceManager();
    if (!manager)
        return;
    if (manager->getNumActiveVoices() == 0 || manager->getLastVoice() == voice)
        storeCachedValue(index, value);
}
} // namespace Znt
