#include "engine/instrument/InstrumentAudioProcessor.h"

#include "engine/instrument/SpanKernels.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntUtility.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/AlertBoxes.h"
#include "kernel/IVoiceManager.h"
#include "kernel/MidiEvents.h"
#include "kernel/VstPlugin.h"
#include "platform/vst2/VstInterface.h"

#include <algorithm>
#include <cstring>

namespace Znt
{
namespace
{
using SpanKernels::allFinite;

VstMidiEvent eventOf(const std::uint8_t* message) noexcept
{
    VstMidiEvent e;
    e.flags = 1;
    for (int i = 0; i < 4; ++i)
        e.midiData[i] = static_cast<char>(message[i]);
    return e;
}

/** A message that ends notes: a note off, the sustain pedal's release, all notes off or all
    sound off. */
bool endsNotes(const std::uint8_t* m) noexcept
{
    const std::uint8_t kind = m[0] & 0xF0;
    if (kind == 0x80 || (kind == 0x90 && (m[2] & 0x7F) == 0))
        return true;
    if (kind != 0xB0)
        return false;
    const std::uint8_t controller = m[1] & 0x7F;
    return (controller == 64 && (m[2] & 0x7F) < 64) || controller == 120 || controller == 123;
}

int controlBlockFrom(const picojson::value& description) noexcept
{
    const int fallback = InstrumentProcessingSettings::kDefaultControlBlockSize;
    std::int64_t n = fallback;
    if (description.is<picojson::object>())
    {
        const auto& o = description.get<picojson::object>();
        if (o.count("modulatorsRate") != 0)
            n = Tolvane::Json::getInt(description, "modulatorsRate", fallback);
        else if (o.count("controlRate") != 0)
            n = Tolvane::Json::getInt(description, "controlRate", fallback);
    }
    if (n < 1 || n > InstrumentProcessingSettings::kMaxControlBlockSize)
        return fallback;
    return static_cast<int>(n);
}
} // namespace

void InstrumentProcessingSettings::readDescription(const picojson::value& d)
{
    using Tolvane::Json::getBool;
    isSynth = getBool(d, "isSynth", true);
    dryWetIsMixLevel = getBool(d, "dryWetIsMixLevel", false);
    copyInputsToOutputsBeforeProcessing = getBool(d, "copyInputsToOutputsBeforeProcessing", false);
    exclusiveLayerSolo = getBool(d, "exclusiveLayerSolo", true);
    dontProcessModsOnBypassedLayers = getBool(d, "dontProcessModsOnBypassedLayers", false);
    dontProcessModsOnIdleLayers = getBool(d, "dontProcessModsOnIdleLayers", false);
    dontRenderBypassedLayers = getBool(d, "dontRenderBypassedLayers", true);
    dontRenderIdleLayers = getBool(d, "dontRenderIdleLayers", true);
    controlBlockSize = controlBlockFrom(d);
}

bool filterInstrumentMidi(std::uint8_t* m, bool isPrimary) noexcept
{
    const std::uint8_t kind = m[0] & 0xF0;
    const bool noteOnWithoutVelocity = kind == 0x90 && (m[2] & 0x7F) == 0;
    if (noteOnWithoutVelocity)
    {
        m[0] = static_cast<std::uint8_t>(0x80 | (m[0] & 0x0F));
        m[2] = 127;
        return true;
    }
    if (isPrimary)
        return true;
    if (kind == 0x90)
        return false;
    if (kind == 0xB0)
        return (m[1] & 0x7F) == 64 && (m[2] & 0x7F) < 64;
    return true;
}

InstrumentAudioProcessor::InstrumentAudioProcessor(ZntInstrument& owner) noexcept : instrument(owner) {}

LayerAudioProcessor* InstrumentAudioProcessor::audioOf(ZntLayer* layer) const noexcept
{
    return layerResolver != nullptr ? layerResolver(layer, resolverContext) : nullptr;
}

// Main thread ------------------------------------------------------------------------------------------

void InstrumentAudioProcessor::start(const InstrumentProcessingSettings& newSettings, float rate)
{
    settings = newSettings;
    if (settings.controlBlockSize < 1 || settings.controlBlockSize > InstrumentProcessingSettings::kMaxControlBlockSize)
        settings.controlBlockSize = InstrumentProcessingSettings::kDefaultControlBlockSize;
    sampleRate = rate;
    parameters.setSynth(settings.isSynth);
    declick = {};
    lastOutput = {};
    blockScheduler.start(settings.controlBlockSize, true);
    fadeApplied = false;
    output.outputFade = InstrumentOutputStage::Fade{};
    layerMix.setBlockSize(settings.controlBlockSize);
    output.start(rate, settings.isSynth);
}

bool InstrumentAudioProcessor::takeSampleRate(float rate) noexcept
{
    if (rate == forwardedRate)
        return false;
    forwardedRate = rate;
    sampleRate = rate;
    return true;
}

namespace
{
/** Calls f on every module of the instrument's racks in the order layers, effects, modulators,
    MIDI players, utilities (modulatorsFirst: modulators before the layers). */
template <typename F>
void forEachModule(ZntInstrument& instrument, bool modulatorsFirst, F&& f)
{
    if (modulatorsFirst)
        instrument.getModulators().forEach([&](ZntModulator* m) { f(*m); });
    instrument.getLayers().forEach([&](ZntLayer* m) { f(*m); });
    instrument.getEffects().forEach([&](ZntEffect* m) { f(*m); });
    if (!modulatorsFirst)
        instrument.getModulators().forEach([&](ZntModulator* m) { f(*m); });
    instrument.getMidiPlayers().forEach([&](ZntMidiPlayer* m) { f(*m); });
    instrument.getUtilities().forEach([&](ZntUtility* m) { f(*m); });
}
} // namespace

void InstrumentAudioProcessor::startModules()
{
    forEachModule(instrument, false, [](ZntPlugin& m) { m.start(); });
}

void InstrumentAudioProcessor::stopModules()
{
    forEachModule(instrument, true, [](ZntPlugin& m) { m.stop(); });
}

void InstrumentAudioProcessor::suspendModules()
{
    const std::uint8_t allOff[4] = {0xB0, 123, 0, 0};
    dispatchMidi(allOff);
    heldNotes = 0;
    heldKeys.fill(false);
    forEachModule(instrument, false, [](ZntPlugin& m) { m.suspend(); });
}

void InstrumentAudioProcessor::resumeModules()
{
    forEachModule(instrument, false, [](ZntPlugin& m) { m.resume(); });
}

void InstrumentAudioProcessor::transportStarted() noexcept
{
    forEachModule(instrument, false, [](ZntPlugin& m) {
        if (m.wantsTransport())
            m.transportStarted();
    });
}

void InstrumentAudioProcessor::transportStopped() noexcept
{
    forEachModule(instrument, false, [](ZntPlugin& m) {
        if (m.wantsTransport())
            m.transportStopped();
    });
}

// Host block ---------------------------------------------------------------------------------------------

bool InstrumentAudioProcessor::beginHostBlock(float** outputs, int frames) noexcept
{
    // The primary flag is set on the main thread; the fade it implies is set up here, on the
    // thread that runs it.
    const bool retiring = !isPrimary();
    if (retiring != fadeApplied)
    {
        fadeApplied = retiring;
        if (retiring)
            output.startRetiringFade(sampleRate);
        else
            output.outputFade = InstrumentOutputStage::Fade{};
    }
    const std::int64_t loads = presetLoadCount.load(std::memory_order_acquire);
    if (settings.savePresetsAsParameters && loads != presetLoadSeen)
    {
        presetLoadSeen = loads;
        silentCountdown = static_cast<std::int64_t>(static_cast<float>(settings.silentDelayMsAfterPresetChanges) * (sampleRate * 0.001f));
        declick[0] += lastOutput[0];
        declick[1] += lastOutput[1];
        lastOutput = {};
        instrument.getLayers().forEach([](ZntLayer* layer) { layer->stopAllVoicesNow(); });
    }
    if (declick[0] != 0.0f || declick[1] != 0.0f)
    {
        for (int i = 0; i < frames; ++i)
        {
            outputs[0][i] += declick[0];
            outputs[1][i] += declick[1];
            declick[0] *= 0.98f;
            declick[1] *= 0.98f;
        }
        for (float& d : declick)
            if (d * d < 1e-8f)
                d = 0.0f;
    }
    silentCountdown = std::max<std::int64_t>(silentCountdown - frames, 0);
    if (silentCountdown != 0)
        return false;
    if (tickRequested.exchange(false, std::memory_order_acq_rel))
        controlTick(true);
    return true;
}

void InstrumentAudioProcessor::endHostBlock(float** outputs, int frames) noexcept
{
    if (frames < 1)
        return;
    // The host never sees a non-finite sample: one anywhere (an effect's, say) silences the
    // block and stops every layer's voices.
    if (!allFinite(outputs[0], frames) || !allFinite(outputs[1], frames))
    {
        std::fill(outputs[0], outputs[0] + frames, 0.0f);
        std::fill(outputs[1], outputs[1] + frames, 0.0f);
        declick = {};
        instrument.getLayers().forEach([](ZntLayer* layer) { layer->stopAllVoicesNow(); });
        countNonFiniteBlock();
    }
    lastOutput[0] = outputs[0][frames - 1];
    lastOutput[1] = outputs[1][frames - 1];
}

void InstrumentAudioProcessor::processBlock(Tolvane::IMidiEventsSource* events, float** inputs, float** outputs, int frames) noexcept
{
    if (!beginHostBlock(outputs, frames))
        return;
    struct Client
    {
        InstrumentAudioProcessor& self;
        float** inputs;
        float** outputs;
        void midi(const std::uint8_t* bytes) noexcept { self.processMidiMessage(bytes); }
        void render(Tolvane::Span span) noexcept { self.renderAdding(inputs, outputs, span); }
        void tick() noexcept { self.beginBlock(); }
    } client{*this, inputs, outputs};
    blockScheduler.run(events, frames, client);
    endHostBlock(outputs, frames);
}

// MIDI -----------------------------------------------------------------------------------------------------

void InstrumentAudioProcessor::processMidiMessage(const std::uint8_t* message) noexcept
{
    std::uint8_t m[4] = {message[0], message[1], message[2], message[3]};
    if (!filterInstrumentMidi(m, isPrimary()))
        return;
    const VstMidiEvent e = eventOf(m);
    if (!instrument.getMidiPlayers().processMidi(e, 0, nullptr))
        return;
    dispatchMidi(m);
}

bool InstrumentAudioProcessor::isInactive(ZntLayer& layer, int soloCount) const noexcept
{
    return layer.isBypassed() || (soloCount != 0 && !layer.isSolo());
}

bool InstrumentAudioProcessor::plays(ZntLayer& layer, const ZntLayer* only, int soloCount) const noexcept
{
    if (layer.isOff)
        return false;
    const bool leftOut = only != nullptr ? (&layer != only || layer.isBypassed()) : isInactive(layer, soloCount);
    return !(leftOut && settings.dontRenderBypassedLayers);
}

void InstrumentAudioProcessor::dispatchMidi(const std::uint8_t* m) noexcept
{
    const std::uint8_t kind = m[0] & 0xF0;
    const bool noteOff = kind == 0x80 || (kind == 0x90 && (m[2] & 0x7F) == 0);
    // Held keys, per channel and key: a key struck again before its note-off is one key, and
    // a note-off of a key not held counts nothing. A doubled note-on with a single note-off
    // left the count above 0 for good, and the instrument then never came to rest: every later
    // note after a silence played off the control grid a fresh instance's note starts on.
    bool& keyHeld = heldKeys[static_cast<std::size_t>((m[0] & 0x0F) * 128 + (m[1] & 0x7F))];
    if (kind == 0x90 && !noteOff)
    {
        if (!keyHeld)
        {
            keyHeld = true;
            ++heldNotes;
        }
        ++noteOnCount;
    }
    else if (noteOff && keyHeld)
    {
        keyHeld = false;
        if (heldNotes > 0)
            --heldNotes;
    }
    else if (kind == 0xB0 && ((m[1] & 0x7F) == 120 || (m[1] & 0x7F) == 123))
    {
        heldNotes = 0;
        heldKeys.fill(false);
    }

    auto deliver = [this, m](ZntLayer* layer) {
        if (LayerAudioProcessor* audio = audioOf(layer))
            audio->processMidiMessage(m, true);
        else
            layer->processMidiMessage(m);
    };
    {
        // A layer left out (off, bypassed or outside a solo) keeps its voices, unrendered, until it
        // plays again: what ends notes still reaches it while it holds some, so that none of them
        // sounds on then.
        const bool ends = endsNotes(m);
        auto solo = instrument.readSoloLayer();
        if (ZntLayer* only = solo.get())
        {
            deliver(only);
            if (ends)
                instrument.getLayers().forEach([&](ZntLayer* layer) {
                    if (layer != only && layer->active)
                        deliver(layer);
                });
        }
        else
        {
            const int soloCount = instrument.getSoloCount();
            instrument.getLayers().forEach([&](ZntLayer* layer) {
                if ((!layer->isOff && !isInactive(*layer, soloCount)) || (ends && layer->active))
                    deliver(layer);
            });
        }
    }
    instrument.getEffects().passMidiMessage(m, false);
    instrument.getModulators().passMidiMessage(m, false);
}

// Rendering ---------------------------------------------------------------------------------------------------

void InstrumentAudioProcessor::countNonFiniteBlock() noexcept
{
    nonFiniteBlocks.fetch_add(1, std::memory_order_relaxed);
    if (nonFiniteReported.exchange(true, std::memory_order_acq_rel))
        return;
    if (PluginEvents* hub = instrument.getEventHub())
        hub->postToMainThread([](void*, void*) {
            Tolvane::showAlert("Warning",
                               "The sound produced invalid (non-finite) samples: they were silenced and the voices "
                               "that made them were stopped.",
                               1, false);
        },
                              nullptr, nullptr);
}

void InstrumentAudioProcessor::renderAddingAt(float** inputs, float** outputs, int start, int count, int framesToTick) noexcept
{
    if (count <= 0)
        return;
    ZntMidiPlayersStack& players = instrument.getMidiPlayers();
    bool scheduled = false;
    {
        auto list = players.read();
        if (list)
        {
            for (ZntMidiPlayer* player : *list)
                if (!player->isBypassed())
                    player->renderAdding(outputs, outputs, start, count);
            for (ZntMidiPlayer* player : *list)
                scheduled = scheduled || player->getNumEvents() != 0;
        }
    }
    if (!scheduled)
        // No player holds an event: one span, and no time to move.
        renderSpanAt(inputs, outputs, start, count, std::max(framesToTick, 0));
    else
        renderSpansBetweenEvents(inputs, outputs, {start, count, framesToTick});
    applyOutput(inputs, outputs, start, count);
    if (auto* hook = endOfSpanHook.load(std::memory_order_acquire))
        hook();
}

void InstrumentAudioProcessor::renderSpansBetweenEvents(float** inputs, float** outputs, Tolvane::Span span) noexcept
{
    const int start = span.start;
    const int count = span.count;
    const int framesToTick = span.framesToTick;
    ZntMidiPlayersStack& players = instrument.getMidiPlayers();
    int p = start;
    int previous = 0;
    int remaining = count;
    while (remaining > 0)
    {
        VstMidiEvent event;
        int playerIndex = -1;
        // Each piece is as far from the tick as the span's start, less the frames before it.
        const int toTick = framesToTick > 0 ? framesToTick - (p - start) : 0;
        if (!players.popNextScheduledEvent(event, playerIndex, count))
        {
            renderSpanAt(inputs, outputs, p, remaining, toTick);
            break;
        }
        const int offset = std::clamp(static_cast<int>(event.deltaFrames), previous, count);
        const int n = offset - previous;
        renderSpanAt(inputs, outputs, p, n, toTick);
        p += n;
        previous = offset;
        dispatchMidi(reinterpret_cast<const std::uint8_t*>(event.midiData));
        remaining -= n;
    }
    players.advanceTime(count);
}

std::int32_t InstrumentAudioProcessor::mixFadeFrames() const noexcept
{
    // 4 ms: short enough to follow the switch, long enough to leave no click.
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(sampleRate * 0.004f));
}

void InstrumentAudioProcessor::renderLayer(ZntLayer& layer, float** inputs, float** outputs, int p, int n, int framesToTick,
                                           bool plays, bool& rendered) noexcept
{
    ZntLayer::MixFade& fade = layer.mixFade;
    const std::int32_t fadeFrames = mixFadeFrames();
    fade.position = std::min(fade.position, fadeFrames);
    const bool idle = !layer.active && !layer.getLayerSettings().alwaysPlaying;
    if (idle && settings.dontRenderIdleLayers)
    {
        // Nothing sounds to fade.
        fade.position = plays ? fadeFrames : 0;
        return;
    }
    if (!plays && fade.position == 0)
        return;
    float** mix = layerMix.getChannels();
    // The layer renders into the mix from its first frame.
    const Tolvane::Span inMix{0, n, framesToTick};
    if (LayerAudioProcessor* audio = audioOf(&layer))
        audio->render(inputs, mix, inMix);
    else
    {
        ILayerHost::SpanClock clock(layer);
        clock.begin(inMix);
        std::fill(mix[0], mix[0] + n, 0.0f);
        std::fill(mix[1], mix[1] + n, 0.0f);
        layer.renderAdding(inputs, mix, 0, n);
    }
    if (fade.position != (plays ? fadeFrames : 0))
    {
        const float inverse = 1.0f / static_cast<float>(fadeFrames);
        const std::int32_t step = plays ? 1 : -1;
        for (int i = 0; i < n; ++i)
        {
            fade.position = std::clamp(fade.position + step, 0, fadeFrames);
            const float gain = static_cast<float>(fade.position) * inverse;
            mix[0][i] *= gain;
            mix[1][i] *= gain;
        }
    }
    rendered = true;
    const bool mixes = !layer.getLayerSettings().dontMixIntoOutput;
    if (n == 1 && mixes)
    {
        // A host's one-frame call: the checks and sums below on one pair, without their loops.
        const float left = mix[0][0];
        const float right = mix[1][0];
        if ((left - left) + (right - right) == 0.0f)
        {
            resetLayerMixFillCounts();
            outputs[0][p] += left;
            outputs[1][p] += right;
            return;
        }
    }
    // A layer whose voices produced a non-finite sample is silenced for the span and its voices
    // are stopped; the other layers play on.
    if (mixes ? SpanKernels::addPairIfFinite(mix[0], mix[1], outputs[0] + p, outputs[1] + p, n) : allFinite(mix[0], n) && allFinite(mix[1], n))
    {
        if (mixes)
            resetLayerMixFillCounts();
        return;
    }
    std::fill(mix[0], mix[0] + n, 0.0f);
    std::fill(mix[1], mix[1] + n, 0.0f);
    layer.stopAllVoicesNow();
    countNonFiniteBlock();
}

void InstrumentAudioProcessor::renderSpanAt(float** inputs, float** outputs, int p, int count, int framesToTick) noexcept
{
    const int n = std::min(count, layerMix.getBlockSize());
    if (n <= 0)
        return;
    const bool haveInputs = inputs != nullptr && inputs[0] != nullptr && inputs[1] != nullptr;
    if (settings.copyInputsToOutputsBeforeProcessing && haveInputs)
        for (int c = 0; c < 2; ++c)
            std::copy(inputs[c] + p, inputs[c] + p + n, outputs[c] + p);

    {
        auto list = instrument.getModulators().read();
        if (list)
            for (ZntModulator* m : *list)
                if (!m->isBypassed())
                    m->renderAdding(outputs, outputs, p, n);
    }

    bool rendered = false;
    {
        // A layer that stops playing renders on until its fade out ends (renderLayer).
        auto solo = instrument.readSoloLayer();
        ZntLayer* only = solo.get();
        const int soloCount = only == nullptr ? instrument.getSoloCount() : 0;
        auto layers = instrument.getLayers().read();
        if (layers)
        {
            const std::int32_t fadeFrames = mixFadeFrames();
            for (ZntLayer* layer : *layers)
            {
                const bool on = plays(*layer, only, soloCount);
                ZntLayer::MixFade& fade = layer->mixFade;
                if (!fade.primed)
                {
                    // A layer starts where it stands, without a fade.
                    fade.primed = true;
                    fade.position = on ? fadeFrames : 0;
                    fade.frames = fadeFrames;
                }
                else if (fade.frames != fadeFrames)
                {
                    fade.position = static_cast<std::int32_t>(static_cast<std::int64_t>(fade.position) * fadeFrames / std::max(fade.frames, 1));
                    fade.frames = fadeFrames;
                }
                if (on || fade.position > 0)
                    renderLayer(*layer, inputs, outputs, p, n, framesToTick, on, rendered);
            }
        }
        else if (only != nullptr && plays(*only, only, 0))
            renderLayer(*only, inputs, outputs, p, n, framesToTick, true, rendered);
    }

    if (!rendered && haveInputs && !settings.isSynth)
        for (int c = 0; c < 2; ++c)
            std::copy(inputs[c] + p, inputs[c] + p + n, outputs[c] + p);

    instrument.getEffects().renderInPlace(outputs, p, n);
}

void InstrumentAudioProcessor::applyOutput(float** inputs, float** outputs, int p, int n) noexcept
{
    const bool fading = (noLayerTicked || alwaysPlayingTicked) && !isPrimary();
    const float* const* dry = inputs;
    output.apply(dry, outputs, p, n, parameters.levelGain, parameters.panLeft, parameters.panRight, fading,
                 {settings.isSynth, settings.dryWetIsMixLevel});
}

// Control tick ------------------------------------------------------------------------------------------------

void InstrumentAudioProcessor::tickLayer(ZntLayer& layer, bool full) noexcept
{
    LayerAudioProcessor* audio = audioOf(&layer);
    if (full)
    {
        if (audio != nullptr)
            audio->beginBlock();
        else
            layer.beginBlock();
    }
    else if (audio != nullptr)
        audio->beginBlockLight();
}

void InstrumentAudioProcessor::controlTick(bool everyLayer) noexcept
{
    output.snap(settings.isSynth);
    instrument.flushParameterChanges();
    instrument.getModulators().beginBlockPlugins();
    instrument.getMidiPlayers().beginBlockPlugins();
    instrument.getUtilities().beginBlockPlugins();

    {
        auto solo = instrument.readSoloLayer();
        if (ZntLayer* only = solo.get())
        {
            bool skip = false;
            const bool fading = fadesOut(*only, only, 0);
            if (only->isOff && !fading)
                skip = true;
            else if (settings.dontProcessModsOnBypassedLayers && only->isBypassed() && !fading)
                skip = true;
            else if (settings.dontProcessModsOnIdleLayers && !only->active)
                skip = !only->getLayerSettings().alwaysPlaying;
            if (skip && !everyLayer)
            {
                tickLayer(*only, false);
                noLayerTicked = true;
                alwaysPlayingTicked = false;
            }
            else
            {
                tickLayer(*only, true);
                noLayerTicked = false;
                alwaysPlayingTicked = only->getLayerSettings().alwaysPlaying;
            }
            // Layers the solo left out tick on while their fade out lasts.
            instrument.getLayers().forEach([&](ZntLayer* layer) {
                if (layer != only && fadesOut(*layer, only, 0))
                    tickLayer(*layer, true);
            });
        }
        else
        {
            noLayerTicked = true;
            alwaysPlayingTicked = false;
            const int soloCount = instrument.getSoloCount();
            auto layers = instrument.getLayers().read();
            if (layers)
                for (ZntLayer* layer : *layers)
                {
                    const bool fading = fadesOut(*layer, nullptr, soloCount);
                    if (layer->isOff && !fading)
                        continue;
                    bool skip = false;
                    if (!layer->hasParametersChanged())
                    {
                        if (settings.dontProcessModsOnBypassedLayers && layer->isBypassed() && !fading)
                            skip = true;
                        else if (settings.dontProcessModsOnIdleLayers && !layer->active)
                            skip = !layer->getLayerSettings().alwaysPlaying;
                    }
                    if (soloCount != 0 && !layer->isSolo() && !fading)
                        skip = true;
                    if (skip && !everyLayer)
                        tickLayer(*layer, false);
                    else
                    {
                        tickLayer(*layer, true);
                        noLayerTicked = false;
                        if (layer->getLayerSettings().alwaysPlaying)
                            alwaysPlayingTicked = true;
                    }
                }
        }
    }

    instrument.getEffects().beginBlockPlugins();
    // Every module has had this tick: a tempo change is news for one tick only, or each tick
    // would hand it on again (a synced delay would restart its crossfade every 128 frames).
    if (Tolvane::VstPlugin* plugin = instrument.getVstPlugin())
        plugin->clearTempoChanged();
    if (notifications != nullptr && notificationTarget != nullptr)
        notifications->tick(*notificationTarget);
}

void InstrumentAudioProcessor::parameterChanged(int index, float value) noexcept
{
    // The views refresh from the main thread; the audio thread only raises a flag.
    refresh.request();
    if (parameters.apply(index, value, outputGain))
        output.wet.setTarget(parameters.wetTarget);
}

bool InstrumentAudioProcessor::isIdle() const noexcept
{
    return isPrimary() ? noLayerTicked : output.outputFade.remaining == 0;
}

bool InstrumentAudioProcessor::isAtRest() noexcept
{
    if (!settings.isSynth || heldNotes != 0)
        return false;
    bool rest = true;
    instrument.getLayers().forEach([&rest](ZntLayer* layer) {
        if (!rest || (layer->isOff && layer->mixFade.position == 0))
            return;
        if (layer->hasTail() || layer->getLayerSettings().alwaysPlaying)
        {
            rest = false;
            return;
        }
        auto manager = layer->readVoiceManager();
        if (!manager)
            return;
        // Voices that ended stay listed until the next tick or note event releases them.
        for (int i = 0, n = manager->getNumActiveVoices(); i < n && rest; ++i)
        {
            const Tolvane::IVoice* voice = manager->getVoice(i);
            rest = voice->isFinished() || voice->isMarkedFinished();
        }
    });
    return rest;
}
} // namespace Znt
