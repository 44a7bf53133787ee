#include "engine/instrument/LayerAudioProcessor.h"

#include "engine/instrument/LayerGlobalOscParameters.h"
#include "engine/instrument/LayerVoice.h"
#include "engine/instrument/SpanKernels.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "kernel/IVoiceManager.h"
#include "kernel/MidiEventsProcessor.h"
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
    : layer(owner), spanClock(owner), smoothers(levelSmoothers)
{
}

const PitchBendSettings& LayerAudioProcessor::bendSettingsOrDefault() const noexcept
{
    return bendSettings != nullptr ? *bendSettings : kDefaultBend;
}

// MIDI ------------------------------------------------------------------------------------------------

void LayerAudioProcessor::processMidiMessage(const std::uint8_t* message, bool throughPlayers) noexcept
{
    layer.moveRenderEpoch();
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
    if (kind == 0xB0 && (data1 == 123 || data1 == 120))
        layer.heldNotes = 0;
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
        ++layer.heldNotes;
        ++layer.noteOnCount;
    }
    else if ((kind == 0x90 || kind == 0x80) && layer.heldNotes > 0)
        --layer.heldNotes;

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
    r.stepCount = b.steps;
    r.inverseStepCount = b.inverseSteps;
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

// Control tick --------------------------------------------------------------------------------------------

void LayerAudioProcessor::beginBlock() noexcept
{
    ++tickSerial;
    layer.moveRenderEpoch();
    releaseEndedVoices();
    if (ZntLayer::LayerGlobalOscParameters* global = layer.getGlobalOscParameters())
        global->beginBlock();

    for (ZntLayer::LevelSmoother& sm : smoothers)
        if (!sm.settled)
        {
            sm.settled = sm.snapStep > std::fabs(sm.target - sm.current);
            if (sm.settled)
                sm.current = sm.target;
            else
                sm.current = (sm.current + 1e-24f) - 1e-24f; // a denormal does not survive the sum
        }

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
    layer.moveRenderEpoch();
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
    if (!manager || manager.get() != heldPlanManager || manager->getListChanges() != heldPlanListChanges)
        return false;
    // renderSpan's steps: the racks that were not empty when the hold began (one filled since
    // starts at the next tick), the voices' plan, the level and pan settled at these gains; no
    // tail sounds.
    if (heldLayerRacks.globalModulators)
        renderGlobalModulators(outputs, offset, count);
    ++layer.spanSerial;
    renderHeldSpan(*manager, outputs, offset, count);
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
    if (!sounded || epoch == 0 || heldPlanEpoch != epoch || layer.getLayerSettings().autoTriggerNoteNum >= 0 || layer.hasTail())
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

bool LayerAudioProcessor::render(float** inputs, float** outputs, const Tolvane::Span& span) noexcept
{
    spanClock.begin(span);
    const int offset = span.start;
    const int count = span.count;
    if (!ILayerHost::getHeldRendersAllowed())
        layer.moveRenderEpoch();
    const std::uint64_t holdEpoch = heldLayerEpoch;
    const bool mayHold = holdEpoch != 0 && holdEpoch == layer.getRenderEpoch() && count <= heldPlanFrames && count > 0;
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
            const float g3 = g * g * g;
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
        if (!ILayerHost::getHeldRendersAllowed())
            layer.moveRenderEpoch();
        if (manager)
        {
            // The voices of the plan, unless the list changed or a voice was marked finished since.
            if (heldPlanEpoch == layer.getRenderEpoch() && heldPlanManager == manager.get() && k <= heldPlanFrames
                && manager->getListChanges() == heldPlanListChanges)
                r = renderHeldSpan(*manager, outputs, p, k);
            else
            {
                renderEffectsAhead(*manager, k);
                r = manager->renderReplacing(inputs, outputs, p, k);
                // The plan serves the further spans of this control block: a span that reaches
                // the tick has none (the tick moves the epoch), so it makes no plan.
                if (layer.getFramesToTick() == 0 || layer.getFramesToTick() > k)
                    planHeldSpan(*manager);
                else
                    heldPlanEpoch = 0;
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

void LayerAudioProcessor::planHeldSpan(Tolvane::IVoiceManager& manager) noexcept
{
    heldPlanEpoch = 0;
    const std::uint64_t epoch = layer.getRenderEpoch();
    const int n = manager.getNumActiveVoices();
    if (epoch == 0 || n < 1 || n > HeldSpanSources::kCapacity)
        return;
    heldSources.reset();
    int effectCount = 0;
    int frames = layer.getScratchBuffers() != nullptr ? layer.getScratchBuffers()->getBlockSize() : 0;
    for (int i = 0; i < n; ++i)
    {
        auto* voice = static_cast<LayerVoice*>(manager.getVoice(i));
        HeldSpanOutput out;
        if (voice == nullptr || voice->isMarkedFinished() || !voice->planHeldSpan(heldSources, epoch, out))
            return;
        const auto& effects = voice->getEffectVoices();
        Tolvane::IBlockSizeBuffers* scratch = voice->getHeldScratch();
        if (effectCount + static_cast<int>(effects.size()) > kHeldEffectCapacity)
            return;
        const int firstEffect = effectCount;
        bool lanes = !effects.empty() && ILayerHost::getLaneRendersAllowed();
        bool frameLanes = lanes;
        for (ZntPlugin::ZntVoice* effect : effects)
        {
            ZntPlugin::ZntVoice::HeldEffect h = effect->getHeldEffect(epoch);
            if (h.render == nullptr)
                h = {&renderEffectVoice, effect};
            lanes = lanes && h.lanes != nullptr;
            frameLanes = frameLanes && h.lanes != nullptr && h.frameInLanes != nullptr;
            heldEffects[static_cast<std::size_t>(effectCount++)] = h;
        }
        heldMixes[static_cast<std::size_t>(i)] = {voice,
                                                  out,
                                                  voice->getHeldTarget(),
                                                  voice->getHeldTarget() + 0.0f,
                                                  effects.empty() ? nullptr : &effects,
                                                  firstEffect,
                                                  scratch,
                                                  {scratch != nullptr ? scratch->getChannel(0) : nullptr,
                                                   scratch != nullptr ? scratch->getChannel(1) : nullptr},
                                                  false,
                                                  lanes,
                                                  frameLanes};
        if ((out.mono == nullptr && (out.left == nullptr || out.right == nullptr)) || voice->getHeldScratch() == nullptr)
            return;
        frames = std::min(frames, out.maxFrames);
    }
    heldStepping = true; // the first held span sorts the voices
    heldMonoOnly = true;
    heldStereoOnly = true;
    heldFrameLanes = false;
    heldAllFrameLanes = n >= 2 && n <= ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    for (int i = 0; i < n; ++i)
    {
        const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
        heldMonoOnly = heldMonoOnly && m.effects == nullptr && m.output.mono != nullptr;
        heldStereoOnly = heldStereoOnly && m.effects == nullptr && m.output.mono == nullptr;
        heldFrameLanes = heldFrameLanes || m.frameLanes;
        heldAllFrameLanes = heldAllFrameLanes && m.frameLanes;
        const auto at = static_cast<std::size_t>(i);
        heldMonos[at] = m.output.mono;
        heldLefts[at] = m.output.left;
        heldRights[at] = m.output.right;
        heldGainsLeft[at] = m.output.gainLeft;
        heldGainsRight[at] = m.output.gainRight;
        heldLevels[at] = m.gain;
        const std::size_t chain = m.effects != nullptr && m.effects->size() <= kFrameStages ? m.effects->size() : 0;
        for (std::size_t stage = 0; stage < kFrameStages; ++stage)
        {
            const ZntPlugin::ZntVoice::HeldEffect* h = stage < chain ? &heldEffects[static_cast<std::size_t>(m.firstEffect) + stage] : nullptr;
            heldStageLanes[stage][at] = h != nullptr ? h->lanes : nullptr;
            heldStageContexts[stage][at] = h != nullptr ? h->context : nullptr;
            heldStageFrames[stage][at] = h != nullptr ? h->frameInLanes : nullptr;
        }
    }
    // Whether every voice of the plan runs the same chain in lanes: then any of its runs of
    // voices kept in lanes shares each stage's lanes without a look at each voice.
    heldStagesShared = heldStageLanes[0][0] != nullptr;
    for (int i = 1; i < n && heldStagesShared; ++i)
        for (std::size_t stage = 0; stage < kFrameStages; ++stage)
            heldStagesShared = heldStagesShared && heldStageLanes[stage][static_cast<std::size_t>(i)] == heldStageLanes[stage][0];
    heldPlanListChanges = manager.getListChanges();
    heldMixCount = n;
    heldPlanManager = &manager;
    heldPlanFrames = frames;
    heldPlanEpoch = epoch;
}

void LayerAudioProcessor::mixHeldLanes(int first, int end, float* outL, float* outR, int k) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    const int count = end - first;
    float* pairs[laneVoices][2];
    float* lefts[laneVoices];
    float* rights[laneVoices];
    const ZntPlugin::ZntVoice::HeldEffect* effects[laneVoices];
    std::size_t sizes[laneVoices];
    float levels[laneVoices];
    bool mono = true;
    for (int v = 0; v < count; ++v)
    {
        lefts[v] = pairs[v][0] = laneWork[static_cast<std::size_t>(v)][0].data();
        rights[v] = pairs[v][1] = laneWork[static_cast<std::size_t>(v)][1].data();
        const HeldMix& m = heldMixes[static_cast<std::size_t>(first + v)];
        effects[v] = &heldEffects[static_cast<std::size_t>(m.firstEffect)];
        sizes[v] = m.effects->size();
        levels[v] = m.gain;
        mono = mono && m.output.mono != nullptr;
    }
    const auto from = static_cast<std::size_t>(first);
    for (int at = 0; at < k; at += kLaneFrames)
    {
        const int c = std::min(kLaneFrames, k - at);
        if (mono)
            SpanKernels::monoPairs(heldMonos.data() + from, at, heldGainsLeft.data() + from, heldGainsRight.data() + from, count, lefts,
                                   rights, c);
        else
            for (int v = 0; v < count; ++v)
            {
                const HeldSpanOutput& o = heldMixes[static_cast<std::size_t>(first + v)].output;
                if (o.mono != nullptr)
                    SpanKernels::monoPair(o.mono + at, o.gainLeft, o.gainRight, lefts[v], rights[v], c);
                else
                {
                    std::copy(o.left + at, o.left + at + c, lefts[v]);
                    std::copy(o.right + at, o.right + at + c, rights[v]);
                }
            }
        renderEffectStages(effects, sizes, pairs, count, c);
        // Plain voices: mixed at their targets by the layer, as those without effects are; all
        // voices in one pass, each output sample summed voice after voice.
        SpanKernels::addStereoVoices(lefts, rights, levels, count, outL + at, outR + at, c);
        for (int v = 0; v < count; ++v)
            heldMixes[static_cast<std::size_t>(first + v)].voice->setLastOutput(lefts[v][c - 1] * levels[v], rights[v][c - 1] * levels[v]);
    }
}

[[gnu::always_inline]] inline void LayerAudioProcessor::addHeldVoiceFrame(const HeldMix& m, float* outL, float* outR, float& left, float& right) noexcept
{
    if (!m.plain && m.effects == nullptr && m.output.mono != nullptr)
    {
        // A level still ramping over its control block: mixHeldMono's one frame.
        m.voice->mixHeldMonoFrame(m.output.mono[0], m.output.gainLeft, m.output.gainRight, layer.framesToTickOr(1), left, right);
        return;
    }
    if (!m.plain)
    {
        outL[0] = left;
        outR[0] = right;
        mixHeldPair(m, outL, outR, 1);
        left = outL[0];
        right = outR[0];
        return;
    }
    float a = 0.0f;
    float b = 0.0f;
    if (const float* mono = m.output.mono)
    {
        a = 0.0f + m.output.gainLeft * mono[0];
        b = 0.0f + m.output.gainRight * mono[0];
    }
    else
    {
        a = m.output.left[0];
        b = m.output.right[0];
    }
    if (m.effects != nullptr)
    {
        float* work[2] = {m.work[0], m.work[1]};
        work[0][0] = a;
        work[1][0] = b;
        renderHeldEffects(m, work, 1);
        a = work[0][0];
        b = work[1][0];
    }
    addHeldFrame(m, a, b, left, right);
}

void LayerAudioProcessor::renderHeldFrameInLanes(float* outL, float* outR) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    const int n = heldMixCount;
    float left = 0.0f;
    float right = 0.0f;
    if (heldAllFrameLanes && !heldStepping)
    {
        // The common case: every voice plain (none stepping) and kept in lanes, one run of them.
        mixHeldLanesFrame(0, n, left, right);
        outL[0] = left;
        outR[0] = right;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
        if (m.plain && m.frameLanes)
        {
            int end = i + 1;
            while (end < n && end - i < laneVoices && heldMixes[static_cast<std::size_t>(end)].plain
                   && heldMixes[static_cast<std::size_t>(end)].frameLanes)
                ++end;
            if (end - i > 1)
            {
                mixHeldLanesFrame(i, end, left, right);
                i = end - 1;
                continue;
            }
        }
        addHeldVoiceFrame(m, outL, outR, left, right);
    }
    outL[0] = left;
    outR[0] = right;
}

[[gnu::always_inline]] inline void LayerAudioProcessor::pairsOfLaneFrame(const ZntPlugin::ZntVoice::HeldEffect::LaneFrame& x, int count,
                                                                          float* (*pairs)[2]) noexcept
{
    for (int v = 0; v < count; ++v)
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            pairs[v][ch] = laneWork[static_cast<std::size_t>(v)][ch].data();
            pairs[v][ch][0] = x[ch][v];
        }
}

[[gnu::always_inline]] inline void LayerAudioProcessor::laneFrameOfPairs(float* const (*pairs)[2], int count,
                                                                          ZntPlugin::ZntVoice::HeldEffect::LaneFrame& x) noexcept
{
    for (int v = 0; v < count; ++v)
        for (std::size_t ch = 0; ch < 2; ++ch)
            x[ch][v] = pairs[v][ch][0];
}

[[gnu::always_inline]] inline void LayerAudioProcessor::runLaneFrameStage(std::size_t stage, std::size_t from, int count, ZntPlugin::ZntVoice::HeldEffect::LaneFrame& x) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    void* const* contexts = heldStageContexts[stage].data() + from;
    if (const auto frameInLanes = heldStageFrames[stage][from]; frameInLanes != nullptr && frameInLanes(contexts, count, x))
        return;
    float* pairs[laneVoices][2];
    float** group[laneVoices];
    pairsOfLaneFrame(x, count, pairs);
    for (int v = 0; v < count; ++v)
        group[v] = pairs[v];
    heldStageLanes[stage][from](contexts, group, count, 1);
    laneFrameOfPairs(pairs, count, x);
}

void LayerAudioProcessor::mixHeldLanesFrame(int first, int end, float& left, float& right) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    const int count = end - first;
    const auto from = static_cast<std::size_t>(first);
    alignas(32) ZntPlugin::ZntVoice::HeldEffect::LaneFrame x = {};
    for (int v = 0; v < count; ++v)
    {
        const std::size_t at = from + static_cast<std::size_t>(v);
        if (const float* mono = heldMonos[at])
        {
            x[0][v] = 0.0f + heldGainsLeft[at] * mono[0];
            x[1][v] = 0.0f + heldGainsRight[at] * mono[0];
        }
        else
        {
            x[0][v] = heldLefts[at][0];
            x[1][v] = heldRights[at][0];
        }
    }
    // The common case: a chain of one or two effects each, every stage in the same lanes (their
    // contexts side by side in the plan).
    const auto lanes = heldStageLanes[0][from];
    const auto then = heldStageLanes[1][from];
    bool shared = heldStagesShared;
    if (!shared)
    {
        shared = lanes != nullptr;
        for (int v = 1; v < count && shared; ++v)
            shared = heldStageLanes[0][from + static_cast<std::size_t>(v)] == lanes && heldStageLanes[1][from + static_cast<std::size_t>(v)] == then;
    }
    if (shared)
    {
        runLaneFrameStage(0, from, count, x);
        if (then != nullptr)
            runLaneFrameStage(1, from, count, x);
    }
    else
    {
        float* pairs[laneVoices][2];
        const ZntPlugin::ZntVoice::HeldEffect* effects[laneVoices] = {};
        std::size_t sizes[laneVoices] = {};
        for (int v = 0; v < count; ++v)
        {
            const HeldMix& m = heldMixes[from + static_cast<std::size_t>(v)];
            effects[v] = &heldEffects[static_cast<std::size_t>(m.firstEffect)];
            sizes[v] = m.effects->size();
        }
        pairsOfLaneFrame(x, count, pairs);
        renderEffectStages(effects, sizes, pairs, count, 1);
        laneFrameOfPairs(pairs, count, x);
    }
    // The sums in registers: the voices' stores of their last outputs cannot reach them.
    float l = left;
    float r = right;
    for (int v = 0; v < count; ++v)
    {
        // addHeldFrame's mix, the levels side by side.
        const std::size_t at = from + static_cast<std::size_t>(v);
        const float a = x[0][v] * heldLevels[at];
        const float b = x[1][v] * heldLevels[at];
        heldMixes[at].voice->setLastOutput(a, b);
        l += a;
        r += b;
    }
    left = l;
    right = r;
}

void LayerAudioProcessor::renderEffectStages(const ZntPlugin::ZntVoice::HeldEffect* const* effects, const std::size_t* sizes,
                                             float* (*pairs)[2], int count, int frames) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    std::size_t stages = 0;
    for (int v = 0; v < count; ++v)
        stages = std::max(stages, sizes[v]);
    // Each voice's effects run in their order; the voices are independent of each other.
    for (std::size_t e = 0; e < stages; ++e)
    {
        // The common case first: every voice's effect at this stage shares the lanes of the first.
        bool shared = count > 1 && e < sizes[0] && effects[0][e].lanes != nullptr;
        for (int v = 1; v < count && shared; ++v)
            shared = e < sizes[v] && effects[v][e].lanes == effects[0][e].lanes;
        if (shared)
        {
            void* contexts[laneVoices];
            float** group[laneVoices];
            for (int v = 0; v < count; ++v)
            {
                contexts[v] = effects[v][e].context;
                group[v] = pairs[v];
            }
            effects[0][e].lanes(contexts, group, count, frames);
            continue;
        }
        bool done[laneVoices] = {};
        for (int v = 0; v < count; ++v)
        {
            if (done[v] || e >= sizes[v])
                continue;
            const ZntPlugin::ZntVoice::HeldEffect& h = effects[v][e];
            void* contexts[laneVoices];
            float** group[laneVoices];
            int n = 0;
            for (int w = v; w < count; ++w)
            {
                if (done[w] || e >= sizes[w] || effects[w][e].lanes != h.lanes)
                    continue;
                done[w] = true;
                contexts[n] = effects[w][e].context;
                group[n++] = pairs[w];
            }
            if (n == 1)
                h.render(h.context, pairs[v], frames);
            else
                h.lanes(contexts, group, n, frames);
        }
    }
}

void LayerAudioProcessor::renderEffectsAhead(Tolvane::IVoiceManager& manager, int k) noexcept
{
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    Tolvane::IBlockSizeBuffers* scratch = layer.getScratchBuffers();
    if (!ILayerHost::getLaneRendersAllowed() || layer.getRenderEpoch() == 0 || scratch == nullptr)
        return;
    LayerVoice* members[laneVoices];
    std::size_t sizes[laneVoices];
    int count = 0;
    const auto renderGroup = [&] {
        if (count >= 2)
        {
            float* pairs[laneVoices][2];
            const ZntPlugin::ZntVoice::HeldEffect* effects[laneVoices];
            for (int v = 0; v < count; ++v)
            {
                members[v]->renderSourcesAhead(layer.spanSerial, k, *scratch);
                pairs[v][0] = members[v]->aheadChannel(0);
                pairs[v][1] = members[v]->aheadChannel(1);
                effects[v] = aheadEffects[static_cast<std::size_t>(v)].data();
            }
            renderEffectStages(effects, sizes, pairs, count, k);
        }
        count = 0;
    };
    for (int i = 0, n = manager.getNumActiveVoices(); i < n; ++i)
    {
        auto* voice = static_cast<LayerVoice*>(manager.getVoice(i));
        if (voice == nullptr || voice->getEffectVoices().empty() || !voice->canRenderAhead(k))
            continue;
        const auto& effects = voice->getEffectVoices();
        if (effects.size() > kAheadEffects)
            continue;
        bool lanes = true;
        for (std::size_t e = 0; e < effects.size() && lanes; ++e)
        {
            const ZntPlugin::ZntVoice::HeldEffect h = effects[e]->prepareSpan();
            lanes = h.lanes != nullptr && !effects[e]->getModule()->isBypassed();
            aheadEffects[static_cast<std::size_t>(count)][e] = h;
        }
        if (!lanes)
            continue;
        sizes[count] = effects.size();
        members[count++] = voice;
        if (count == laneVoices)
            renderGroup();
    }
    renderGroup();
}

void LayerAudioProcessor::renderEffectVoice(void* voice, float** pair, int count) noexcept
{
    static_cast<ZntPlugin::ZntVoice*>(voice)->render(pair, pair, 0, count);
}

void LayerAudioProcessor::mixHeldPair(const HeldMix& m, float* outL, float* outR, int k) noexcept
{
    const HeldSpanOutput& o = m.output;
    if (m.effects == nullptr && o.mono != nullptr)
    {
        m.voice->mixHeldMono(o.mono, o.gainLeft, o.gainRight, outL, outR, k);
        return;
    }
    const float* pair[2] = {o.left, o.right};
    if (m.effects != nullptr || o.mono != nullptr)
    {
        float* work[2] = {m.scratch->getChannel(0), m.scratch->getChannel(1)};
        for (int f = 0; f < k; ++f)
        {
            work[0][f] = o.mono != nullptr ? 0.0f + o.gainLeft * o.mono[f] : o.left[f];
            work[1][f] = o.mono != nullptr ? 0.0f + o.gainRight * o.mono[f] : o.right[f];
        }
        if (m.effects != nullptr)
            renderHeldEffects(m, work, k);
        pair[0] = work[0];
        pair[1] = work[1];
    }
    m.voice->mixHeld(pair[0], pair[1], outL, outR, k);
}

inline void LayerAudioProcessor::addHeldFrame(const HeldMix& m, float a, float b, float& left, float& right) noexcept
{
    const float l = a * m.gain;
    const float r = b * m.gain;
    m.voice->setLastOutput(l, r);
    left += l;
    right += r;
}

bool LayerAudioProcessor::renderHeldSpan(Tolvane::IVoiceManager& manager, float** outputs, int p, int k) noexcept
{
    const int n = heldMixCount;
    heldSources.run(k);
    float* outL = outputs[0] + p;
    float* outR = outputs[1] + p;
    // As the voices would: each mixes its oscillator's samples into its cleared pair, runs its
    // effects over the pair, then adds the pair at its level to the cleared output, one voice
    // after the other. A voice whose level still steps to its target after a tick mixes
    // through the voice; one that reached it stays there.
    if (k == 1 && heldMonoOnly && heldStepping)
    {
        // One-frame calls with levels still stepping (an envelope's block ramps): the sort below
        // and each voice's frame in one pass (a voice's sort reads only its own level).
        const int toTick = layer.framesToTickOr(1);
        bool stepping = false;
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            m.plain = m.plain || m.voice->holdsHeldTarget();
            const float x = m.output.mono[0];
            if (m.plain)
                addHeldFrame(m, 0.0f + m.output.gainLeft * x, 0.0f + m.output.gainRight * x, left, right);
            else
            {
                stepping = true;
                m.voice->mixHeldMonoFrame(x, m.output.gainLeft, m.output.gainRight, toTick, left, right);
            }
        }
        heldStepping = stepping;
        outL[0] = left;
        outR[0] = right;
        return true;
    }
    if (heldMonoOnly && heldStepping && k >= SpanKernels::avxFrames && SpanKernels::runsAvx)
    {
        // Mono outputs without effects, levels still stepping (an envelope's block ramps): the
        // sort below and each voice's level steps, then the mixes below, all voices at once (a
        // voice at its target steps by 0 from its gain, which leaves it as it is).
        bool stepping = false;
        for (int i = 0; i < n; ++i)
        {
            HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            m.plain = m.plain || m.voice->holdsHeldTarget();
            const auto at = static_cast<std::size_t>(i);
            rampLevels[at] = m.plain ? m.gain : m.voice->getLevel();
            rampSteps[at] = m.plain ? 0.0f : m.voice->heldStep(k);
            stepping = stepping || !m.plain;
        }
        heldStepping = stepping;
        SpanKernels::mixMonoVoicesRampAvx(heldMonos.data(), heldGainsLeft.data(), heldGainsRight.data(), rampLevels.data(), rampSteps.data(),
                                          n, outL, outR, k);
        for (int i = 0; i < n; ++i)
        {
            const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            const float x = m.output.mono[k - 1];
            const float g = rampLevels[static_cast<std::size_t>(i)];
            const float l = (0.0f + m.output.gainLeft * x) * g;
            const float r = (0.0f + m.output.gainRight * x) * g;
            if (m.plain)
                m.voice->setLastOutput(l, r);
            else
                m.voice->endHeldRamp(g, l, r);
        }
        return true;
    }
    if (heldStepping)
    {
        heldStepping = false;
        for (int i = 0; i < n; ++i)
        {
            HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            m.plain = m.plain || m.voice->holdsHeldTarget();
            heldStepping = heldStepping || !m.plain;
        }
    }
    if (k == 1 && heldMonoOnly && !heldStepping)
    {
        // The common case of one-frame calls: mono outputs without effects, at their targets.
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            const float x = m.output.mono[0];
            addHeldFrame(m, 0.0f + m.output.gainLeft * x, 0.0f + m.output.gainRight * x, left, right);
        }
        outL[0] = left;
        outR[0] = right;
        return true;
    }
    if (k == 1 && heldStereoOnly && !heldStepping)
    {
        // The same for stereo outputs (the pair as the voice renders it).
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            addHeldFrame(m, m.output.left[0], m.output.right[0], left, right);
        }
        outL[0] = left;
        outR[0] = right;
        return true;
    }
    if (k == 1 && heldFrameLanes)
    {
        renderHeldFrameInLanes(outL, outR);
        return true;
    }
    if (k == 1)
    {
        float left = 0.0f;
        float right = 0.0f;
        for (int i = 0; i < n; ++i)
            addHeldVoiceFrame(heldMixes[static_cast<std::size_t>(i)], outL, outR, left, right);
        outL[0] = left;
        outR[0] = right;
        return true;
    }
    if (heldMonoOnly && !heldStepping && k >= SpanKernels::avxFrames && SpanKernels::runsAvx)
    {
        // Every voice a mono output at its target, without effects: the mixes below, all voices
        // at once.
        SpanKernels::mixMonoVoicesAvx(heldMonos.data(), heldGainsLeft.data(), heldGainsRight.data(), heldLevels.data(), n, outL, outR, k);
        for (int i = 0; i < n; ++i)
        {
            const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            const float x = m.output.mono[k - 1];
            m.voice->setLastOutput((0.0f + m.output.gainLeft * x) * m.gain, (0.0f + m.output.gainRight * x) * m.gain);
        }
        return true;
    }
    if (heldStereoOnly && !heldStepping && k >= SpanKernels::avxFrames && SpanKernels::runsAvx)
    {
        // The same for stereo outputs.
        SpanKernels::mixStereoVoicesAvx(heldLefts.data(), heldRights.data(), heldLevels.data(), n, outL, outR, k);
        for (int i = 0; i < n; ++i)
        {
            const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
            m.voice->setLastOutput(m.output.left[k - 1] * m.gain, m.output.right[k - 1] * m.gain);
        }
        return true;
    }
    SpanKernels::clear(outL, k);
    SpanKernels::clear(outR, k);
    constexpr int laneVoices = ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices;
    for (int i = 0; i < n; ++i)
    {
        const HeldMix& m = heldMixes[static_cast<std::size_t>(i)];
        if (m.plain && m.lanes)
        {
            int end = i + 1;
            while (end < n && end - i < laneVoices && heldMixes[static_cast<std::size_t>(end)].plain
                   && heldMixes[static_cast<std::size_t>(end)].lanes)
                ++end;
            if (end - i > 1)
            {
                mixHeldLanes(i, end, outL, outR, k);
                i = end - 1;
                continue;
            }
        }
        if (!m.plain || m.effects != nullptr)
        {
            mixHeldPair(m, outL, outR, k);
            continue;
        }
        const float g = m.gain;
        const float* mono = m.output.mono;
        if (mono == nullptr)
        {
            SpanKernels::addScaled(m.output.left, outL, g, k);
            SpanKernels::addScaled(m.output.right, outR, g, k);
            m.voice->setLastOutput(m.output.left[k - 1] * g, m.output.right[k - 1] * g);
            continue;
        }
        SpanKernels::addMonoPair(mono, m.output.gainLeft, m.output.gainRight, g, outL, outR, k);
        const float x = mono[k - 1];
        m.voice->setLastOutput((0.0f + m.output.gainLeft * x) * g, (0.0f + m.output.gainRight * x) * g);
    }
    return true;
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
        // The snap distance is taken when the target moves: recomputing it from an ever smaller
        // remaining distance would let a float one-pole stall just outside it.
        if (targets[c] != sm.target)
            sm.snapStep = std::max(std::fabs(targets[c] - sm.current) * 0.002f, 1e-6f);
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
