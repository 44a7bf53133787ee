#include "engine/instrument/ZntInstrument.h"

#include "engine/content/ZntProject.h"
#include "engine/instrument/HeldSpanPlan.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ModuleKinds.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntUtility.h"
#include "kernel/Json.h"
#include "kernel/MainThread.h"
#include "kernel/MidiEvents.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Znt
{
namespace
{
PluginEvents* hubOf(const InstrumentProject* project) noexcept
{
    return project != nullptr ? project->hub : nullptr;
}

void pause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
} // namespace

// Layer stack -------------------------------------------------------------------------------------------

ZntInstrument::LayerStack::LayerStack(ZntInstrument* owner) : Tolvane::InternalPluginRack<ZntLayer>(owner, nullptr), owner(owner) {}

ZntLayer* ZntInstrument::LayerStack::createPlugin(const std::string&, const std::string& uid)
{
    auto* layer = new ZntLayer(owner, uid);
    layer->start();
    layer->setInstrument(owner);
    layer->getAudioProcessor().setPitchBendSettings(&owner->getAudioProcessor().getPitchBendSettings());
    return layer;
}

// Construction ------------------------------------------------------------------------------------------

ZntInstrument::ZntInstrument(const InstrumentProject* project, const std::string& uid)
    : PluginsRegistryHolder(),
      Tolvane::InternalPlugin(hubOf(project), this, uid),
      project(project),
      blockStartModules(std::make_unique<std::vector<ZntPlugin*>>()),
      layers(this),
      effects(this, nullptr),
      modulators(this, nullptr),
      midiPlayers(this, nullptr),
      utilities(this, nullptr)
{
    tuningScale.setEqualTemperament();
    const std::int64_t poolSize = project != nullptr ? project->getModulationLinksPoolSize() : 512;
    if (poolSize > 0)
        linkPool.grow(static_cast<std::size_t>(poolSize));
    setRenameFunction([](const std::string& taken) { return taken + "_"; });
    audio.setLayerResolver([](ZntLayer* layer, void*) noexcept -> LayerAudioProcessor* { return &layer->getAudioProcessor(); }, nullptr);
}

ZntInstrument::~ZntInstrument()
{
    removeAllModules(false);
    unregisterOwnUid();
    blockStartModules.exchange(nullptr);
}

void ZntInstrument::visitLaterOscillators(const ILayerHost* after, void (*visit)(void* context, ZntOsc& module) noexcept,
                                         void* context) noexcept
{
    {
        auto solo = readSoloLayer();
        if (solo.get() != nullptr)
            return;
    }
    auto list = layers.read();
    if (!list)
        return;
    bool later = false;
    for (ZntLayer* layer : *list)
    {
        if (!later)
        {
            later = static_cast<const ILayerHost*>(layer) == after;
            continue;
        }
        if (layer->isOff)
            continue;
        auto oscs = layer->oscillators.read();
        if (oscs)
            for (ZntOsc* module : *oscs)
                visit(context, *module);
    }
}

void ZntInstrument::release()
{
    removeAllModules(false);
}

// Suspension ------------------------------------------------------------------------------------------------

void ZntInstrument::acquireReader() noexcept
{
    suspendCount.fetch_add(1);
    while (renderBusy.load() != 0)
        pause();
}

void ZntInstrument::releaseReader() noexcept
{
    // Whatever the suspension changed, no voice renders on in a held way it found before.
    layers.forEach([](ZntLayer* layer) { layer->renderEpochs().suspensionEnded(); });
    suspendCount.fetch_sub(1);
}

bool ZntInstrument::enterRender() noexcept
{
    // The writer raises suspendCount before it reads renderBusy, the render the other way round:
    // with sequentially consistent operations one of the two always sees the other.
    renderBusy.fetch_add(1);
    if (suspendCount.load() > 0)
    {
        renderBusy.fetch_sub(1);
        return false;
    }
    return true;
}

void ZntInstrument::leaveRender() noexcept
{
    renderBusy.fetch_sub(1);
}

void ZntInstrument::takeTransport(Transport change) noexcept
{
    if (!enterRender())
    {
        (change == Transport::started ? heldTransportStart : heldTransportStop) = true;
        heldTransportLast = change;
        return;
    }
    applyHeldTransport();
    applyTransport(change);
    leaveRender();
}

void ZntInstrument::applyHeldTransport() noexcept
{
    if (heldTransportLast == Transport::none)
        return;
    if (heldTransportStart && heldTransportStop)
        applyTransport(heldTransportLast == Transport::started ? Transport::stopped : Transport::started);
    applyTransport(heldTransportLast);
    heldTransportStart = heldTransportStop = false;
    heldTransportLast = Transport::none;
}

void ZntInstrument::applyTransport(Transport change) noexcept
{
    if (change == Transport::started)
    {
        noteStarts.store(0, std::memory_order_relaxed);
        audio.transportStarted();
    }
    else if (change == Transport::stopped)
        audio.transportStopped();
}

void ZntInstrument::keepMidi(Tolvane::IMidiEventsSource* events) noexcept
{
    if (events == nullptr)
        return;
    events->rewind();
    while (VstEvent* e = events->next())
    {
        if (e->type != kVstMidiType)
            continue;
        if (keptMidiCount >= kKeptMidiCapacity)
        {
            droppedMidi.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
        std::memcpy(keptMidi[static_cast<std::size_t>(keptMidiCount)].data(), midi->midiData, 4);
        ++keptMidiCount;
    }
}

void ZntInstrument::replayKeptMidi() noexcept
{
    if (keptMidiCount == 0)
        return;
    // A note that began and ended while the render was suspended is not replayed: all of them
    // would otherwise start together at the block's start, a burst far louder than the playing.
    // Walking backwards, a note-off waits for the note-on it closes; a pair found is skipped.
    std::array<std::int16_t, 16 * 128> laterOff;
    laterOff.fill(-1);
    std::array<bool, kKeptMidiCapacity> skip{};
    for (int i = keptMidiCount - 1; i >= 0; --i)
    {
        const auto& m = keptMidi[static_cast<std::size_t>(i)];
        const int type = m[0] & 0xF0;
        const std::size_t slot = static_cast<std::size_t>(m[0] & 0x0F) * 128 + (m[1] & 0x7F);
        if (type == 0x80 || (type == 0x90 && m[2] == 0))
            laterOff[slot] = static_cast<std::int16_t>(i);
        else if (type == 0x90 && laterOff[slot] >= 0)
        {
            skip[static_cast<std::size_t>(i)] = true;
            skip[static_cast<std::size_t>(laterOff[slot])] = true;
            laterOff[slot] = -1;
        }
    }
    for (int i = 0; i < keptMidiCount; ++i)
        if (!skip[static_cast<std::size_t>(i)])
            processMidiMessage(keptMidi[static_cast<std::size_t>(i)].data());
    keptMidiCount = 0;
}

// Rendering (audio thread) --------------------------------------------------------------------------------------

void ZntInstrument::processEventsAndRender(Tolvane::IMidiEventsSource* events, float** inputs, float** outputs, int frames) noexcept
{
    if (outputs != nullptr && frames > 0)
        for (int c = 0; c < 2; ++c)
            if (outputs[c] != nullptr)
                std::fill(outputs[c], outputs[c] + frames, 0.0f);
    processEventsAndRenderAdding(events, inputs, outputs, frames);
}

void ZntInstrument::processEventsAndRenderAdding(Tolvane::IMidiEventsSource* events, float** inputs, float** outputs,
                                                 int frames) noexcept
{
    if (!enterRender())
    {
        // Suspended: silence for this block (the step to it fades), and its MIDI waits for the
        // next rendered one.
        keepMidi(events);
        if (outputs != nullptr && frames > 0)
        {
            takeCut();
            fadeCutTail(outputs, frames);
            renderWasSuspended = true;
        }
        return;
    }
    // A transport change held during a suspension comes first, as it would have come before
    // the block.
    applyHeldTransport();
    // After the host stopped and started the processing the output starts afresh; voices cut
    // between two blocks (a preset load) stopped their sound at the last one; a suspension that
    // cut none ends with the sound it held going on.
    const std::uint64_t cuts = voiceCuts.load(std::memory_order_acquire);
    if (const std::uint64_t stops = hostStops.load(std::memory_order_acquire); stops != hostStopsSeen)
    {
        hostStopsSeen = stops;
        voiceCutsSeen = cuts;
        renderedLast = {};
        cutTail = {};
    }
    else if (cuts != voiceCutsSeen)
    {
        voiceCutsSeen = cuts;
        takeCut();
    }
    else if (renderWasSuspended)
        cutTail = {};
    renderWasSuspended = false;
    if (freshStartRequested.exchange(false, std::memory_order_acq_rel))
    {
        noise.reset();
        noteStarts.store(0, std::memory_order_relaxed);
        restartBlockCountdown();
    }
    Tolvane::Dsp::FastRandom& threadNoise = Tolvane::Dsp::FastRandom::forThread();
    const Tolvane::Dsp::FastRandom outside = threadNoise;
    threadNoise = noise;
    // Host parameter changes held back while the instrument was rebuilt go in before the
    // block's notes, so the notes hear them.
    if (project != nullptr && project->parameterActions != nullptr)
        project->parameterActions->applyHeldParameterChanges();
    // The instrument's own changes (its transpose above all) take effect before the first notes
    // of the block, not at the end of its first control block.
    flushParameterChanges();
    // The preset-change step may stop voices: it runs under the guard, and kept MIDI is
    // replayed only after it, so notes played during a load survive it.
    if (outputs != nullptr && frames > 0 && audio.beginHostBlock(outputs, frames))
    {
        onControlGrid = isStarted();
        followPresetLoads();
        replayKeptMidi();
        Tolvane::InternalPlugin::processEventsAndRenderAdding(events, inputs, outputs, frames);
        onControlGrid = false;
        audio.endHostBlock(outputs, frames);
        renderedLast = {outputs[0][frames - 1], outputs[1][frames - 1]};
    }
    else
        renderedLast = {};
    if (outputs != nullptr && frames > 0)
    {
        const float rate = getSampleRate();
        cutTailDecay = rate > 0.0f ? std::exp(-1000.0f / rate) : 0.0f;
        fadeCutTail(outputs, frames);
    }
    noise = threadNoise;
    threadNoise = outside;
    leaveRender();
}

void ZntInstrument::takeCut() noexcept
{
    cutTail[0] += renderedLast[0];
    cutTail[1] += renderedLast[1];
    renderedLast = {};
}

void ZntInstrument::fadeCutTail(float** outputs, int frames) noexcept
{
    if (cutTail[0] == 0.0f && cutTail[1] == 0.0f)
        return;
    for (int c = 0; c < 2; ++c)
    {
        // Ended at the frame it falls below -80 dB, so it ends alike at every block size.
        float tail = cutTail[static_cast<std::size_t>(c)];
        for (int i = 0; i < frames && tail != 0.0f; ++i)
        {
            outputs[c][i] += tail;
            tail *= cutTailDecay;
            if (std::fabs(tail) < 1.0e-4f)
                tail = 0.0f;
        }
        cutTail[static_cast<std::size_t>(c)] = tail;
    }
}

void ZntInstrument::renderAdding(float** inputs, float** outputs, int start, int count) noexcept
{
    // A span of the kernel's scheduler, which has not yet counted it: its frames to the tick
    // are the countdown.
    audio.renderAdding(inputs, outputs, {start, count, getScheduler().framesToTick()});
}

void ZntInstrument::beginBlock() noexcept
{
    audio.beginBlock();
    // The project's relation actions and trigger resets of the block (relation delays count blocks).
    if (project != nullptr && project->project != nullptr)
    {
        auto& definition = project->project->parametersDefinition;
        if (project->parameterActions != nullptr)
            definition.runPendingActions(*project->parameterActions);
        else
            definition.moveTriggeredToReset();
    }
}

void ZntInstrument::followPresetLoads() noexcept
{
    const std::uint64_t ended = loadsEnded.load();
    const bool running = loadsBegun.load() != ended;
    if (running && !followingLoad)
    {
        struckDuringLoad.fill(0);
        followingLoad = true;
    }
    if (running || !followingLoad)
        return;
    followingLoad = false;
    std::array<bool, 16 * 128> inKept{};
    for (int i = 0; i < keptMidiCount; ++i)
    {
        const auto& m = keptMidi[static_cast<std::size_t>(i)];
        if ((m[0] & 0xF0) == 0x90 || (m[0] & 0xF0) == 0x80)
            inKept[static_cast<std::size_t>(m[0] & 0x0F) * 128 + (m[1] & 0x7F)] = true;
    }
    for (std::size_t slot = 0; slot < struckDuringLoad.size(); ++slot)
        if (struckDuringLoad[slot] != 0 && !inKept[slot])
        {
            const std::uint8_t on[4] = {static_cast<std::uint8_t>(0x90 | (slot / 128)), static_cast<std::uint8_t>(slot % 128),
                                        struckDuringLoad[slot], 0};
            processMidiMessage(on);
        }
}

void ZntInstrument::processMidiMessage(const std::uint8_t* bytes) noexcept
{
    if (followingLoad && bytes != nullptr)
    {
        const int kind = bytes[0] & 0xF0;
        const std::size_t channel = bytes[0] & 0x0F;
        if (kind == 0x90 || kind == 0x80)
            struckDuringLoad[channel * 128 + (bytes[1] & 0x7F)] = kind == 0x90 ? static_cast<std::uint8_t>(bytes[2] & 0x7F) : 0;
        else if (kind == 0xB0 && ((bytes[1] & 0x7F) == 120 || (bytes[1] & 0x7F) == 123))
            std::fill_n(struckDuringLoad.begin() + static_cast<std::ptrdiff_t>(channel * 128), 128, std::uint8_t{0});
    }
    if (onControlGrid && bytes != nullptr && (bytes[0] & 0xF0) == 0x90 && (bytes[2] & 0x7F) != 0)
        restartControlGridIfAtRest();
    audio.processMidiMessage(bytes);
}

void ZntInstrument::restartControlGridIfAtRest() noexcept
{
    if (!audio.isPrimary() || !audio.isAtRest())
        return;
    // Between spans the countdown holds the frames to the next tick: a whole control block
    // means the tick has just run, at this frame.
    if (getBlockCountdown() != getRunningBlockSize())
    {
        beginBlock();
        restartBlockCountdown();
    }
    // Nothing sounds to glide: the layers' level and pan stand at the values this tick gave
    // them. A value the host moved while a layer was silent had glided only as far as that
    // layer's renders went, which the host's blocks decide.
    getLayers().forEach([](ZntLayer* layer) { layer->updateDezipperCoefficients(); });
}

// Parameters ----------------------------------------------------------------------------------------------------

std::string ZntInstrument::getParameterName(int index)
{
    return InstrumentParameters::getName(index, audio.getSettings().isSynth);
}

std::string ZntInstrument::parameterValueToText(int index, float value)
{
    std::string text = InstrumentParameters::valueToText(index, value, 1.0f);
    return text.empty() ? Tolvane::InternalPlugin::parameterValueToText(index, value) : text;
}

float ZntInstrument::textToParameterValue(int index, const std::string& text)
{
    float value = 0.0f;
    return InstrumentParameters::textToValue(index, text, 1.0f, value) ? value : Tolvane::InternalPlugin::textToParameterValue(index, text);
}

void ZntInstrument::parameterChanged(int index, float value) noexcept
{
    audio.parameterChanged(index, value);
    const float before = transpose;
    transpose = audio.getParameters().transpose;
    // Held notes follow the transpose, as they follow the layers' own.
    if (transpose != before)
        layers.forEach([](ZntLayer* layer) { layer->getAudioProcessor().recomputeVoicePitch(); });
}

// Life cycle -------------------------------------------------------------------------------------------------------

int ZntInstrument::getBlockSize()
{
    // Modules size their buffers to the project's block: a longer control block is cut to it.
    const int moduleBlock = project != nullptr ? project->settings.blockSize : ModuleProjectSettings{}.blockSize;
    const int control = audio.getSettings().controlBlockSize;
    return moduleBlock > 0 ? std::min(control, moduleBlock) : control;
}

void ZntInstrument::start()
{
    InstrumentProcessingSettings settings;
    if (project != nullptr)
    {
        settings.readDescription(project->description);
        settings.savePresetsAsParameters = Tolvane::Json::getBool(project->description, "savePresetsAsParameters", false);
        settings.silentDelayMsAfterPresetChanges =
            std::clamp<std::int64_t>(Tolvane::Json::getInt(project->description, "silentDelayMsAfterPresetChanges", 0), 0, 60000);
    }
    settings.savePresetsAsParameters = settings.savePresetsAsParameters || getServices().savePresetsAsParameters();
    exclusiveLayerSolo = settings.exclusiveLayerSolo;
    // The control block comes from the description before the kernel reads getBlockSize().
    audio.start(settings, getSampleRate());
    // The first span ticks before it renders (the kernel ticks at the end of each control block).
    requestFreshStart();
    Tolvane::InternalPlugin::start();
    // The output stage follows the stored values from the first block, also when no state set
    // them (the stage is built at unit gain, the "Level" default is below it).
    for (int i = 0; i < getNumParameters(); ++i)
        audio.parameterChanged(i, getParameterValue(i));
    layerMix.setBlockSize(getBlockSize());
    voiceScratch.setBlockSize(getBlockSize());
}

void ZntInstrument::stop()
{
    Tolvane::InternalPlugin::stop();
}

void ZntInstrument::suspend()
{
    hostStops.fetch_add(1, std::memory_order_release);
    ScopedSuspension suspension(*this);
    audio.suspendModules();
}

void ZntInstrument::resume()
{
    ScopedSuspension suspension(*this);
    audio.resumeModules();
    // The pass after the host's reset starts at the level and pan it is given, as the first
    // did, not on a glide from those of the pass before.
    audio.settleOutputStage();
    requestFreshStart();
}

void ZntInstrument::requestFreshStart() noexcept
{
    audio.requestTick();
    freshStartRequested.store(true, std::memory_order_release);
}

void ZntInstrument::sampleRateChanged(float rate)
{
    if (!(rate > 0.0f) || !audio.takeSampleRate(rate))
        return;
    const auto modules = registeredModules();
    ScopedSuspension suspension(*this);
    audio.start(InstrumentProcessingSettings(audio.getSettings()), rate);
    audio.requestTick();
    for (Tolvane::InternalPlugin* module : modules)
        module->sampleRateChanged(rate);
}

void ZntInstrument::blockSizeChanged(int blockSize)
{
    const auto modules = registeredModules();
    ScopedSuspension suspension(*this);
    for (Tolvane::InternalPlugin* module : modules)
        module->blockSizeChanged(blockSize);
}

std::vector<Tolvane::InternalPlugin*> ZntInstrument::registeredModules() const
{
    // Taken before the calls: a module's answer must not disturb the walk.
    std::vector<Tolvane::InternalPlugin*> modules;
    modules.reserve(size());
    forEach([&](Tolvane::InternalPlugin* plugin) {
        if (plugin != nullptr && plugin != this)
            modules.push_back(plugin);
    });
    return modules;
}

// Modules ----------------------------------------------------------------------------------------------------------

template <typename T, typename Rack>
T* ZntInstrument::addToRack(Rack& rack, const std::string& typeId, const std::string& uid, bool announce)
{
    T* module = rack.addPlugin(typeId, uid.empty() ? generateUid() : uid);
    if (module == nullptr)
        return nullptr;
    module->setProcessingLevel(1);
    module->setLayer(nullptr);
    module->setInstrument(this);
    module->rebuildVoices(announce, true);
    postInstrumentChanged(false);
    return module;
}

ZntEffect* ZntInstrument::addEffect(const std::string& typeId, const std::string& uid)
{
    return addToRack<ZntEffect>(effects, typeId, uid, true);
}

ZntModulator* ZntInstrument::addModulator(const std::string& typeId, const std::string& uid)
{
    return addToRack<ZntModulator>(modulators, typeId, uid, true);
}

ZntMidiPlayer* ZntInstrument::addMidiPlayer(const std::string& typeId, const std::string& uid)
{
    return addToRack<ZntMidiPlayer>(midiPlayers, typeId, uid, false);
}

ZntUtility* ZntInstrument::addUtility(const std::string& typeId, const std::string& uid)
{
    return addToRack<ZntUtility>(utilities, typeId, uid, false);
}

ZntLayer* ZntInstrument::addLayer()
{
    auto* layer = new ZntLayer(this, generateUid());
    layer->start();
    layer->setInstrument(this);
    layer->rebuildVoices(false, false);
    layers.addPlugin(layer);
    return layer;
}

ZntPlugin* ZntInstrument::duplicatePlugin(ZntPlugin* module)
{
    if (module == nullptr)
        return nullptr;
    const std::string typeId = module->getPluginInfo().id;
    ZntPlugin* copy = addModuleOfSameKind<ZntLayer, ZntEffect, ZntModulator, ZntMidiPlayer, ZntUtility>(
        module, Overloaded{[this](ZntLayer*) -> ZntPlugin* { return addLayer(); },
                           [&](ZntEffect*) -> ZntPlugin* { return addEffect(typeId, ""); },
                           [&](ZntModulator*) -> ZntPlugin* { return addModulator(typeId, ""); },
                           [&](ZntMidiPlayer*) -> ZntPlugin* { return addMidiPlayer(typeId, ""); },
                           [&](ZntUtility*) -> ZntPlugin* { return addUtility(typeId, ""); }});
    if (copy == nullptr)
        return nullptr;
    picojson::value state(picojson::object{});
    module->getState(state);
    copy->updateUids(state, "");
    {
        ScopedSuspension suspension(*this);
        copy->setState(state);
    }
    if (module->isSealed())
        copy->setSealed(false);
    postInstrumentChanged(true);
    return copy;
}

void ZntInstrument::killAllVoices() noexcept
{
    voiceCuts.fetch_add(1, std::memory_order_release);
    auto kill = [](ZntPlugin* m) { m->killAllVoices(false); };
    layers.forEach(kill);
    effects.forEach(kill);
    modulators.forEach(kill);
    midiPlayers.forEach(kill);
    utilities.forEach(kill);
}

void ZntInstrument::removeAllModules(bool notify)
{
    {
        ScopedSuspension suspension(*this);
        killAllVoices();
        utilities.clearPlugins();
        modulators.clearPlugins();
        layers.clearPlugins();
        effects.clearPlugins();
        midiPlayers.clearPlugins();
        setSoloLayer(nullptr);
        soloCount.store(0, std::memory_order_relaxed);
    }
    if (notify)
        postInstrumentChanged(true);
}

std::vector<ZntPlugin*> ZntInstrument::getBlockStartModules() const
{
    const auto* list = blockStartModules.writerView();
    return list != nullptr ? *list : std::vector<ZntPlugin*>();
}

void ZntInstrument::editBlockStartModules(const std::function<void(std::vector<ZntPlugin*>&)>& edit)
{
    std::vector<ZntPlugin*>* current = blockStartModules.writerView();
    if (current == nullptr)
        return;
    if (loadingPreset)
    {
        // The preset loader holds the suspension: no render reads the list meanwhile.
        edit(*current);
        return;
    }
    auto fresh = std::make_unique<std::vector<ZntPlugin*>>(*current);
    edit(*fresh);
    blockStartModules.publish(std::move(fresh));
}

void ZntInstrument::registerModule(ZntPlugin* module)
{
    if (module == nullptr || !module->getPluginInfo().has(ZntPluginInfo::FLAG_BUS))
        return;
    editBlockStartModules([module](std::vector<ZntPlugin*>& list) {
        if (std::find(list.begin(), list.end(), module) == list.end())
            list.push_back(module);
    });
}

void ZntInstrument::unregisterModule(ZntPlugin* module)
{
    // The project's parameters must not keep pointing at a module that goes away.
    if (module != nullptr && project != nullptr && project->project != nullptr)
        project->project->parametersDefinition.forgetModule(module);
    const auto* list = blockStartModules.writerView();
    if (module == nullptr || list == nullptr || std::find(list->begin(), list->end(), module) == list->end())
        return;
    editBlockStartModules([module](std::vector<ZntPlugin*>& l) { l.erase(std::remove(l.begin(), l.end(), module), l.end()); });
}

// Solo --------------------------------------------------------------------------------------------------------------

ZntInstrument::SoloReader::SoloReader(ZntInstrument& i) noexcept : instrument(i)
{
    instrument.soloReaders.fetch_add(1);
    layer = instrument.soloLayer.load();
}

ZntInstrument::SoloReader::~SoloReader()
{
    instrument.soloReaders.fetch_sub(1);
}

void ZntInstrument::setSoloLayer(ZntLayer* layer) noexcept
{
    soloLayer.exchange(layer);
    while (soloReaders.load() != 0)
        pause();
}

void ZntInstrument::onLayerSoloChanged(ZntLayer* layer, bool soloed)
{
    if (exclusiveLayerSolo)
    {
        if (soloed)
        {
            if (soloLayer.load() != layer)
            {
                ZntLayer* previous = soloLayer.exchange(layer);
                while (soloReaders.load() != 0)
                    pause();
                if (previous != nullptr)
                    previous->setSolo(false);
            }
            soloCount.store(1, std::memory_order_relaxed);
        }
        else
        {
            if (soloLayer.load() == layer)
            {
                setSoloLayer(nullptr);
                layer->setSolo(false);
            }
            soloCount.store(0, std::memory_order_relaxed);
        }
        return;
    }
    // The calling layer has not stored its new value yet: count it with the value it is taking.
    int count = 0;
    layers.forEach([&](ZntLayer* l) {
        if (l == layer ? soloed : l->isSolo())
            ++count;
    });
    soloCount.store(count, std::memory_order_relaxed);
}

// Events -----------------------------------------------------------------------------------------------------------------

void ZntInstrument::postInstrumentChanged(bool force)
{
    if (!instrumentChanged.hasSubscribers())
        return;
    if (!force && Tolvane::isMainThread())
    {
        instrumentChanged(this);
        return;
    }
    if (PluginEvents* hub = getEventHub())
        hub->postToMainThread([](void* self, void*) {
            auto* instrument = static_cast<ZntInstrument*>(self);
            instrument->instrumentChanged(instrument);
        },
                              this, nullptr);
}

void ZntInstrument::notifyLayoutChanged(bool)
{
    postInstrumentChanged(true);
}

// IModuleHost ------------------------------------------------------------------------------------------------------------

PluginEvents* ZntInstrument::getEventHub() noexcept
{
    return hubOf(project);
}

const ModuleProjectSettings* ZntInstrument::getProjectSettings() const noexcept
{
    return project != nullptr ? &project->settings : nullptr;
}

const picojson::value* ZntInstrument::getOverrideSettings(const std::string& moduleTypeId) const
{
    return project != nullptr ? project->getOverrideSettings(moduleTypeId) : nullptr;
}

FileSystem* ZntInstrument::getMainContentFileSystem() noexcept
{
    ZntProject* loaded = project != nullptr ? project->project : nullptr;
    ZntExpansion* main = loaded != nullptr ? loaded->getExpansion(0) : nullptr;
    return main != nullptr ? main->getFileSystem() : nullptr;
}

FileSystem* ZntInstrument::getUserContentFileSystem() noexcept
{
    return project != nullptr && project->project != nullptr ? project->project->getUserFileSystem() : nullptr;
}

const picojson::value* ZntInstrument::getDescriptionMember(const std::string& key) const
{
    return project != nullptr ? Tolvane::Json::find(project->description, key) : nullptr;
}

ITempoDivisions* ZntInstrument::getTempoDivisions() noexcept
{
    return project != nullptr ? project->tempoDivisions : nullptr;
}

std::unique_ptr<ITempoDivisions> ZntInstrument::createTempoDivisions()
{
    ITempoDivisions* divisions = getTempoDivisions();
    return divisions != nullptr ? divisions->clone() : nullptr;
}

std::string ZntInstrument::generateUid()
{
    return uidGenerator ? uidGenerator() : generatePluginUid();
}
} // namespace Znt
