#include "engine/instrument/LayerAudioProcessor.h"

#include "engine/instrument/LayerGlobalOscParameters.h"
#include "engine/instrument/LayerVoice.h"
#include "engine/instrument/SpanKernels.h"
#include "engine/modules/GlideRules.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "kernel/IVoiceManager.h"
#include "kernel/MidiEventsProcessor.h"
#include "platform/base/FastPathCheck.h"
#include "platform/vst2/VstInterface.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Znt
{
namespace
{
VstMidiEvent makeEvent(const std::uint8_t* message) noexcept
{
    VstMidiEvent e;
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = 0;
    e.flags = 1; // real-time
    for (int i = 0; i < 4; ++i)
        e.midiData[i] = static_cast<char>(message[i]);
    return e;
}

const std::uint8_t* bytesOf(const VstMidiEvent& e) noexcept
{
    return reinterpret_cast<const std::uint8_t*>(e.midiData);
}

const PitchBendSettings kDefaultBend{};
} // namespace

LayerAudioProcessor::LayerAudioProcessor(ZntLayer& owner, std::array<ZntLayer::LevelSmoother, 2>& levelSmoothers) noexcept
    : layer(owner), spanClock(owner), smoothers(levelSmoothers), plan(owner)
{
}

const PitchBendSettings& LayerAudioProcessor::bendSettingsOrDefault() const noexcept
{
    return bendSettings != nullptr ? *bendSettings : kDefaultBend;
}

// MIDI ------------------------------------------------------------------------------------------------

void LayerAudioProcessor::processMidiMessage(const std::uint8_t* message, bool throughPlayers) noexcept
{
    plan.epochs().midiMessage();
    VstMidiEvent e = makeEvent(message);
    const LayerSettings& s = layer.getLayerSettings();
    if (throughPlayers)
    {
        bool pending = false;
        if (!layer.midiPlayers.processMidi(e, 0, &pending))
        {
            layer.active = layer.active || pending;
            if (!layer.active && !s.alwaysPlaying)
                layer.getVuMeterProvider().reset(true);
            return;
        }
    }

    // Held notes count the message as it arrived, not as a player changed it.
    const std::uint8_t status = message[0];
    const std::uint8_t kind = status & 0xF0;
    const std::uint8_t data1 = message[1] & 0x7F;
    const std::uint8_t data2 = message[2] & 0x7F;
    std::uint8_t& keyHeld = layer.heldKeys[(status & 0x0F) * 128 + data1];
    if (kind == 0xB0 && (data1 == 123 || data1 == 120))
    {
        layer.heldNotes = 0;
        layer.heldKeys.fill(0);
    }
    else if (kind == 0x90 && data2 > 0)
    {
        if (layer.heldNotes == 0)
        {
            BendRamp& r = bendChannels[status & 0x0F];
            r.current = r.target;
            r.remaining = 0;
            r.step = 0.0f;
            layer.channelBend[status & 0x0F] = r.current;
        }
        // A key struck again before its note-off is still one held key: its one note-off
        // releases every voice it started, so counting it twice would leave a key held with
        // nothing sounding (legato glides and first-key triggers on every later note).
        if (keyHeld == 0)
        {
            keyHeld = 1;
            ++layer.heldNotes;
        }
        ++layer.noteOnCount;
    }
    else if ((kind == 0x90 || kind == 0x80) && keyHeld > 0)
    {
        keyHeld = 0;
        if (layer.heldNotes > 0)
            --layer.heldNotes;
    }

    layer.active = true;
    if (s.passMidiToGlobalEffects)
    {
        layer.preGainEffects.passMidiMessage(bytesOf(e), false);
        layer.postGainEffects.passMidiMessage(bytesOf(e), false);
    }
    if (s.passMidiToGlobalModulators)
        layer.globalModulators.passMidiMessage(bytesOf(e), false);
    const VstMidiEvent* outer = std::exchange(decoding, &e);
    Tolvane::MidiEventsProcessor::processMidiMessage(bytesOf(e));
    decoding = outer;
}

void LayerAudioProcessor::noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept
{
    auto manager = layer.readVoiceManager();
    if (!manager)
        return;
    // A key starts at most one voice in a control block (2.7 ms at 48 kHz): voices of one pitch
    // started a few frames apart sum in phase, and a burst of such notes, each stolen by the next
    // before it has sounded, would stack far above the level of any steady playing. A one-voice
    // layer retriggers its voice as it always does.
    std::uint32_t& started = keyStartTicks[channel & 15][key & 127];
    if (started == tickSerial && layer.getPolyphony() != 1)
        return;
    started = tickSerial;
    if (layer.getLayerSettings().stealRepeatedVoices)
        for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
        {
            Tolvane::IVoice* v = manager->getVoice(i);
            Tolvane::IVoiceWithFadeout* f = v->getFadeout();
            if (f != nullptr && v->getKey() == key && !f->isFadingOut())
                f->startFadeout(f->getKillFadeStep());
        }
    manager->noteOn(key, static_cast<std::int8_t>(velocity), channel, nullptr);
}

void LayerAudioProcessor::noteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept
{
    auto manager = layer.readVoiceManager();
    if (manager)
        manager->noteOff(key, velocity, channel);
}

void LayerAudioProcessor::allNotesOff(int channel) noexcept
{
    layer.allNotesOffPending = true;
    {
        auto manager = layer.readVoiceManager();
        if (manager)
            manager->allNotesOff(channel);
    }
    layer.allNotesOffPending = false;
}

void LayerAudioProcessor::sustain(std::uint8_t channel, bool down) noexcept
{
    auto manager = layer.readVoiceManager();
    if (manager)
        manager->setSustain(channel, down);
}

void LayerAudioProcessor::controlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) noexcept
{
    Tolvane::MidiEventsProcessor::controlChange(channel, controller, value);
    passToVoiceModules(*decoding);
}

void LayerAudioProcessor::polyPressure(std::uint8_t, std::uint8_t, std::uint8_t) noexcept { passToVoiceModules(*decoding); }

void LayerAudioProcessor::channelPressure(std::uint8_t, std::uint8_t) noexcept { passToVoiceModules(*decoding); }

void LayerAudioProcessor::pitchBend(std::uint8_t channel, float value) noexcept
{
    bendTo(channel, value);
    passToVoiceModules(*decoding);
}

void LayerAudioProcessor::resetPerformance() noexcept
{
    bendChannels.fill(BendRamp{});
    layer.channelBend.fill(0.0f);
    if (auto manager = layer.readVoiceManager())
        for (std::uint8_t channel = 0; channel < 16; ++channel)
            manager->setSustain(channel, false);
}

void LayerAudioProcessor::bendTo(std::uint8_t channel, float value) noexcept
{
    const PitchBendSettings& b = bendSettingsOrDefault();
    BendRamp& r = bendChannels[channel & 15];
    const float range = static_cast<float>(value > 0.5f ? b.rangeUp : b.rangeDown);
    r.target = range * (2.0f * value - 1.0f);
    const PitchBendSettings::GlideTicks glide = b.glideAt(layer.getSampleRate());
    r.stepCount = glide.ticks;
    r.inverseStepCount = glide.inverseTicks;
    r.remaining = r.stepCount;
    if (r.stepCount != 0)
    {
        r.step = r.inverseStepCount * (r.target - r.current);
        return;
    }
    r.current = r.target;
    r.step = 0.0f;
    layer.channelBend[channel & 15] = r.current;
    refreshVoicePitch(1u << (channel & 15));
}

void LayerAudioProcessor::passToVoiceModules(const VstMidiEvent& e) noexcept
{
    layer.modulators.passMidiMessage(bytesOf(e), true);
    layer.globalModulators.passMidiMessage(bytesOf(e), true);
    layer.effectList.passMidiMessage(bytesOf(e), true);
}

void LayerAudioProcessor::refreshVoicePitch(std::uint32_t channelMask) noexcept
{
    if (channelMask == 0)
        return;
    auto manager = layer.readVoiceManager();
    if (!manager)
        return;
    for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
    {
        Tolvane::IVoice* v = manager->getVoice(i);
        if ((channelMask >> (static_cast<std::uint32_t>(v->getChannel()) & 15u) & 1u) == 0)
            continue;
        if (auto* macro = dynamic_cast<MacroVoiceBase*>(v))
            macro->refreshKeyTracking();
    }
}

void LayerAudioProcessor::recomputeVoicePitch() noexcept
{
    auto manager = layer.readVoiceManager();
    if (!manager)
        return;
    for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
        if (auto* voice = dynamic_cast<LayerVoice*>(manager->getVoice(i)))
            voice->globalPitchChanged();
}

// Control tick --------------------------------------------------------------------------------------------

void LayerAudioProcessor::beginBlock() noexcept
{
    ++tickSerial;
    plan.epochs().tick();
    releaseEndedVoices();
    if (ZntLayer::LayerGlobalOscParameters* global = layer.getGlobalOscParameters())
        global->beginBlock();

    for (ZntLayer::LevelSmoother& sm : smoothers)
        if (!sm.settled)
            sm.settled = Glide::settle(sm.current, sm.target, sm.snapStep);

    std::uint32_t moved = 0;
    for (std::size_t c = 0; c < bendChannels.size(); ++c)
    {
        BendRamp& r = bendChannels[c];
        if (r.remaining == 0)
            continue;
        --r.remaining;
        r.current = r.target - static_cast<float>(r.remaining) * r.step;
        layer.channelBend[c] = r.current;
        moved |= 1u << c;
    }
    refreshVoicePitch(moved);

    layer.globalModulators.beginBlockPlugins();
    layer.preGainEffects.beginBlockPlugins();
    layer.postGainEffects.beginBlockPlugins();
    layer.midiPlayers.beginBlockPlugins();
    layer.modulators.beginBlockPlugins();
    layer.oscillators.beginBlockPlugins();
    layer.filters.beginBlockPlugins();
    layer.ZntPlugin::beginBlock();
    layer.clearParametersChanged();
    if (ZntLayer::ZntLayerModulationProcessor* processor = layer.getModulationProcessor())
        processor->applyModulation();
}

void LayerAudioProcessor::beginBlockLight() noexcept
{
    ++tickSerial;
    plan.epochs().tick();
    releaseEndedVoices();
    if (ZntLayer::LayerGlobalOscParameters* global = layer.getGlobalOscParameters())
        global->beginBlock();
    if (ZntLayer::ZntLayerModulationProcessor* processor = layer.getModulationProcessor())
        processor->applyModulation();
}

void LayerAudioProcessor::releaseEndedVoices() noexcept
{
    auto manager = layer.readVoiceManager();
    if (auto* voices = dynamic_cast<LayerVoiceManager*>(manager.get()))
        voices->releaseEndedVoices();
}

// Rendering ---------------------------------------------------------------------------------------------------

bool LayerAudioProcessor::renderHeldLayer(float** outputs, int offset, int count) noexcept
{
    auto manager = layer.readVoiceManager();
    if (!manager || !plan.isFor(*manager))
        return false;
    V3_FAST_PATH_EXPECTS(plan.isCurrent() && count > 0 && count <= plan.getMaxFrames());
    // renderSpan's steps: the racks that were not empty when the hold began (one filled since
    // starts at the next tick), the voices' plan, the level and pan settled at these gains; no
    // tail sounds.
    if (heldLayerRacks.globalModulators)
        renderGlobalModulators(outputs, offset, count);
    ++layer.spanSerial;
    plan.render(outputs, offset, count);
    if (heldLayerRacks.preGainEffects)
        layer.preGainEffects.renderInPlace(outputs, offset, count);
    SpanKernels::scale(outputs[0] + offset, heldLayerGains[0], count);
    SpanKernels::scale(outputs[1] + offset, heldLayerGains[1], count);
    if (heldLayerRacks.postGainEffects)
        layer.postGainEffects.renderInPlace(outputs, offset, count);
    countSpanToTick(count);
    layer.getVuMeterProvider().process(outputs, offset, count);
    layer.active = true;
    return true;
}

void LayerAudioProcessor::renderGlobalModulators(float** outputs, int p, int k) noexcept
{
    auto list = layer.globalModulators.read();
    if (list)
        for (ZntModulator* m : *list)
            if (!m->isBypassed())
                m->renderAdding(outputs, outputs, p, k);
}

void LayerAudioProcessor::holdLayerIfSteady(bool sounded) noexcept
{
    // The whole span path holds with the voices' plan when nothing changes the layer's level or
    // its way: no automatic note, no tail, the level and pan settled. MIDI players run in each
    // held render, which holds while none of their events falls in it (a rack filled since
    // the hold began starts at the next tick, the latest).
    heldLayerEpoch = 0;
    const std::uint64_t epoch = layer.getRenderEpoch();
    if (!sounded || epoch == 0 || plan.getEpoch() != epoch || layer.getLayerSettings().autoTriggerNoteNum >= 0 || layer.hasTail())
        return;
    for (const ZntLayer::LevelSmoother& sm : smoothers)
        if (!(sm.target == sm.current))
            return;
    const auto empty = [](auto& rack) {
        auto list = rack.read();
        return !list || list->empty();
    };
    heldLayerRacks = {!empty(layer.globalModulators), !empty(layer.preGainEffects), !empty(layer.postGainEffects), !empty(layer.midiPlayers)};
    heldLayerGains[0] = smoothers[0].target;
    heldLayerGains[1] = smoothers[1].target;
    heldLayerEpoch = epoch;
}

bool LayerAudioProcessor::renderAt(float** inputs, float** outputs, int offset, int count, int framesToTick) noexcept
{
    spanClock.begin({offset, count, framesToTick});
    plan.epochs().beginSpan();
    const std::uint64_t holdEpoch = heldLayerEpoch;
    const bool mayHold = holdEpoch != 0 && holdEpoch == layer.getRenderEpoch() && count <= plan.getMaxFrames() && count > 0;
    // Players that hold no event and render nothing would change nothing in this render: the
    // hold goes on without them (their render, the event search and advanceTime are no-ops).
    if (mayHold && (!heldLayerRacks.midiPlayers || layer.midiPlayers.isIdle()) && renderHeldLayer(outputs, offset, count))
        return true;
    return renderWithPlayers(inputs, outputs, offset, count, mayHold ? holdEpoch : 0);
}

bool LayerAudioProcessor::renderWithPlayers(float** inputs, float** outputs, int offset, int count, std::uint64_t holdEpoch) noexcept
{
    const bool mayHold = holdEpoch != 0;
    heldLayerEpoch = 0;
    const LayerSettings& s = layer.getLayerSettings();
    if (s.autoTriggerNoteNum >= 0)
    {
        bool idle = false;
        {
            auto manager = layer.readVoiceManager();
            idle = manager && manager->getNumActiveVoices() == 0;
        }
        if (idle)
        {
            const std::uint8_t note[4] = {static_cast<std::uint8_t>(0x90 | (s.autoTriggerNoteNumChannel & 0x0F)),
                                          static_cast<std::uint8_t>(s.autoTriggerNoteNum & 0x7F), 127, 0};
            processMidiMessage(note, !s.autoTriggerNoteNumSkipMidiPlayers);
        }
    }

    bool a = s.alwaysPlaying;
    {
        auto players = layer.midiPlayers.read();
        bool pending = false;
        if (players)
            for (ZntMidiPlayer* player : *players)
            {
                if (player->isBypassed())
                    continue;
                player->renderAdding(outputs, outputs, offset, count);
                pending = pending || player->hasEvents();
            }
        if (pending)
            a = true;
    }
    // The players keep their time as in every render; the hold goes on unless an event of
    // theirs falls in this render and splits it (or moved the epoch).
    if (mayHold && heldLayerRacks.midiPlayers && layer.getRenderEpoch() == holdEpoch && !layer.midiPlayers.hasScheduledEventBefore(count)
        && renderHeldLayer(outputs, offset, count))
    {
        layer.midiPlayers.advanceTime(count);
        heldLayerEpoch = holdEpoch;
        return true;
    }

    int p = offset;
    int n = count;
    int done = 0;
    while (true)
    {
        VstMidiEvent event;
        int playerIndex = -1;
        if (!layer.midiPlayers.popNextScheduledEvent(event, playerIndex, count))
        {
            a = renderSpan(inputs, outputs, p, n) || a;
            break;
        }
        const int t = std::clamp(static_cast<int>(event.deltaFrames), done, count);
        const int k = t - done;
        if (k > 0)
            a = renderSpan(inputs, outputs, p, k) || a;
        p += k;
        done = t;
        processMidiMessage(bytesOf(event), false);
        n -= k;
        if (n == 0)
            break;
    }
    layer.midiPlayers.advanceTime(count);

    layer.getVuMeterProvider().process(outputs, offset, count);
    layer.active = a;
    if (!a)
        layer.getVuMeterProvider().reset(true);
    holdLayerIfSteady(a && done == 0);
    return a;
}

void LayerAudioProcessor::renderTail(float* left, float* right, int k) noexcept
{
    for (int f = 0; f < layer.tailCount;)
    {
        ZntLayer::TailFade& fade = layer.tailFades[static_cast<std::size_t>(f)];
        bool ended = false;
        for (int i = 0; i < k; ++i)
        {
            const float g = fade.gain;
            const float g3 = ZntLayer::TailFade::levelOf(g);
            left[i] += fade.left * g3;
            right[i] += fade.right * g3;
            fade.gain = g + fade.step;
            if (fade.gain <= 0.0f)
            {
                ended = true;
                break;
            }
        }
        if (ended)
            fade = layer.tailFades[static_cast<std::size_t>(--layer.tailCount)];
        else
            ++f;
    }
}

bool LayerAudioProcessor::renderSpan(float** inputs, float** outputs, int p, int k) noexcept
{
    if (k <= 0)
        return false;
    renderGlobalModulators(outputs, p, k);

    bool r = false;
    {
        auto manager = layer.readVoiceManager();
        ++layer.spanSerial;
        plan.epochs().beginSpan();
        if (manager)
        {
            // The voices of the plan, unless the list changed or a voice was marked finished since.
            if (plan.holds(*manager, k))
                r = plan.render(outputs, p, k);
            else
            {
                plan.renderEffectsAhead(*manager, k);
                r = manager->renderReplacing(inputs, outputs, p, k);
                // The plan serves the further spans of this control block: a span that reaches
                // the tick has none (the tick moves the epoch), so it makes no plan.
                if (layer.getFramesToTick() == 0 || layer.getFramesToTick() > k)
                    plan.make(*manager);
                else
                    plan.forget();
            }
        }
        else
        {
            std::fill(outputs[0] + p, outputs[0] + p + k, 0.0f);
            std::fill(outputs[1] + p, outputs[1] + p + k, 0.0f);
        }
    }
    bool silent = !r;

    // Fed by fast stealing, and by any voice the voice manager stops at once to make room.
    if (layer.hasTail())
    {
        renderTail(outputs[0] + p, outputs[1] + p, k);
        if (layer.hasTail())
            silent = false;
    }

    layer.preGainEffects.renderInPlace(outputs, p, k);
    // Level and pan apply in every span, also when only the pre-gain effects' tails sound: a
    // delay or reverb tail must not jump to unity gain once the voices stop.
    applyLevelAndPan(outputs, p, k);
    layer.postGainEffects.renderInPlace(outputs, p, k);
    countSpanToTick(k);

    if (silent)
        return false;
    if (r || k < 9)
        return true;
    const float* l = outputs[0] + p;
    const float* rr = outputs[1] + p;
    const float energy = l[0] * l[0] + l[2] * l[2] + l[4] * l[4] + l[6] * l[6] + rr[1] * rr[1] + rr[3] * rr[3] + rr[5] * rr[5] +
                         rr[7] * rr[7];
    return !(energy < 1e-6f);
}

void LayerAudioProcessor::applyLevelAndPan(float** outputs, int p, int k) noexcept
{
    const bool hasProcessor = layer.getModulationProcessor() != nullptr;
    const float level = hasProcessor ? layer.getModulatedValue(ZntLayer::kLevel) : 0.0f;
    const float pan = hasProcessor ? layer.getModulatedValue(ZntLayer::kPan) : 0.5f;
    float gainLeft = 0.0f;
    float gainRight = 0.0f;
    layer.computePanGains(pan, gainLeft, gainRight, panGains);
    const float targets[2] = {gainLeft * level, level * gainRight};
    for (std::size_t c = 0; c < 2; ++c)
    {
        ZntLayer::LevelSmoother& sm = smoothers[c];
        if (targets[c] != sm.target)
            sm.snapStep = Glide::snapThreshold(sm.current, targets[c]);
        sm.target = targets[c];
        sm.settled = sm.target == sm.current;
        float* out = outputs[c] + p;
        if (sm.target != sm.current || std::isnan(sm.target) || std::isnan(sm.current))
        {
            float current = sm.current;
            const float target = sm.target;
            const float w = sm.coefficient;
            for (int i = 0; i < k; ++i)
            {
                current = (current - target) * w + target;
                out[i] *= current;
            }
            sm.current = current;
        }
        else
            SpanKernels::scale(out, sm.target, k);
    }
}
} // namespace Znt
