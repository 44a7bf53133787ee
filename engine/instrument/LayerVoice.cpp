#include "engine/instrument/LayerVoice.h"

#include "engine/instrument/HeldSpanPlan.h"
#include "engine/instrument/SpanKernels.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntModulator.h"
#include "kernel/BlockSizeBuffers.h"
#include "kernel/ModulationSource.h"
#include "platform/base/FastPathCheck.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Znt
{
namespace
{
/** Output 0 of a modulator sub-voice (1 when it is not a modulation source). */
float envelopeValue(ZntPlugin::ZntVoice* voice) noexcept
{
    Tolvane::ModulationSource* source = ZntModulator::ModulatorVoice::of(voice);
    return source != nullptr ? source->getValue(0) : 1.0f;
}
} // namespace

LayerVoice::LayerVoice(ZntLayer* owner)
    : MacroVoice<ZntPlugin::ZntVoice>(owner), layer(owner), aheadPair(std::make_unique<float[]>(2 * kAheadFrames))
{
    oscParentSide = this;
    globalPitchListener = this;
    updateDefaultFadeoutStep();
}

float LayerVoice::fadeStepOf(float inverseMs) const noexcept
{
    const float rate = layer->getSampleRate();
    const float period = rate > 0.0f ? 1.0f / rate : 0.0f;
    return period * 1000.0f * inverseMs;
}

void LayerVoice::updateDefaultFadeoutStep() noexcept
{
    killFadeStep = fadeStepOf(layer->getLayerSettings().stealVoiceFadeOutTimeInverse);
}

void LayerVoice::sampleRateChanged(float sampleRate) noexcept
{
    ZntVoice::sampleRateChanged(sampleRate);
    updateDefaultFadeoutStep();
}

// Macro voice side -------------------------------------------------------------------------------------

ILayerHost* LayerVoice::getLayer() noexcept
{
    return layer;
}

EffectsStack* LayerVoice::getEffectsRack() noexcept
{
    return &layer->filters;
}

OscsStack* LayerVoice::getOscillatorsRack() noexcept
{
    return &layer->oscillators;
}

ModulatorsStack* LayerVoice::getModulatorsRack() noexcept
{
    return &layer->modulators;
}

bool LayerVoice::isAllNotesOffPending() const noexcept
{
    return layer->allNotesOffPending;
}

void LayerVoice::noteOffSubVoices(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept
{
    MacroVoiceBase::noteOffSubVoices(channel, key, velocity);
    if (globalOscVoice != nullptr)
        globalOscVoice->noteOff(channel, key, velocity);
}

void LayerVoice::releaseSubVoices() noexcept
{
    MacroVoiceBase::releaseSubVoices();
    envelopeVoice = nullptr;
    if (ZntPlugin::ZntVoice* global = globalOscVoice)
    {
        globalOscVoice = nullptr;
        if (global->getParentVoice() == this)
        {
            global->setParentVoice(nullptr);
            global->releaseFromManager();
        }
    }
}

void LayerVoice::unlinkSubVoices() noexcept
{
    if (globalOscVoice != nullptr)
        globalOscVoice->Tolvane::ModulationTarget::removeAllLinks();
    MacroVoiceBase::unlinkSubVoices();
}

void LayerVoice::linkSubVoices() noexcept
{
    MacroVoiceBase::linkSubVoices();
    if (globalOscVoice != nullptr)
        globalOscVoice->applyModulation();
}

void LayerVoice::forgetVoice(Tolvane::IVoice* voice) noexcept
{
    if (voice == globalOscVoice)
        globalOscVoice = nullptr;
    if (voice == envelopeVoice)
        envelopeVoice = nullptr;
    MacroVoice<ZntPlugin::ZntVoice>::forgetVoice(voice);
}

void LayerVoice::removeSubVoice(Tolvane::IVoice* voice) noexcept
{
    if (voice == globalOscVoice)
        globalOscVoice = nullptr;
    if (voice == envelopeVoice)
        envelopeVoice = nullptr;
    MacroVoice<ZntPlugin::ZntVoice>::removeSubVoice(voice);
}

ZntPlugin::ZntVoice* LayerVoice::findVoiceOfModule(std::int64_t moduleSerial) noexcept
{
    if (globalOscVoice != nullptr && globalOscVoice->getModule()->getSerialNumber() == moduleSerial)
        return globalOscVoice;
    return findSubVoice(moduleSerial);
}

// Note life ---------------------------------------------------------------------------------------------

void LayerVoice::startVoice() noexcept
{
    ZntVoice::startVoice();
    // The start resets the fade through resetFade, which for a layer voice also begins the
    // fade-in of a restored voice: a new note starts at full fade gain instead.
    IVoiceWithFadeout::resetFade();
    updateDefaultFadeoutStep(); // the settings may have changed since the last note
    level = 0.0f;
    rampFramesLeft = -1;
    lastLeft = 0.0f;
    lastRight = 0.0f;
}

void LayerVoice::noteOn(std::uint8_t channel, std::uint8_t newKey, std::uint8_t newVelocity) noexcept
{
    // Note-start ramp over "Fadein".
    const float p = getNumValues() > ZntLayer::kFadein ? getModulatedValue(ZntLayer::kFadein) : 0.0f;
    const float seconds = ZntPlugin::fadeinSeconds(p);
    fadeInTarget = 0.0f;
    fadeInStep = 0.0f;
    fadeInLevel = 0.0f;
    const float samples = layer->getSampleRate() * seconds;
    fadeInSamplesLeft = ZntPlugin::frameCount(samples);
    fadeInTarget = 1.0f;
    if (fadeInSamplesLeft != 0)
        fadeInStep = (1.0f - fadeInLevel) / static_cast<float>(fadeInSamplesLeft);
    else
    {
        fadeInLevel = 1.0f;
        fadeInStep = 0.0f;
    }
    envelopeVoice = nullptr;
    envelopeSourceVoice = nullptr; // a new note looks its envelope up again
    envelopeSource = nullptr;

    Tolvane::IVoice::noteOn(channel, newKey, newVelocity);

    globalOscVoice = nullptr;
    if (ZntLayer::LayerGlobalOscParameters* global = layer->getGlobalOscParameters())
        globalOscVoice = static_cast<ZntPlugin::ZntVoice*>(global->noteOn(newKey, static_cast<std::int8_t>(newVelocity), channel, this));
    startSubVoices(channel, newKey, newVelocity, this);

    if (ZntModulator* envelopeModule = layer->getLayerEnvelope())
        for (ZntPlugin::ZntVoice* v : modulatorVoices)
            if (v->getModule() == envelopeModule)
                envelopeVoice = v;

    rampFramesLeft = -1;
    if (envelopeVoice != nullptr)
    {
        level = envelopeValue(envelopeVoice);
        if (Tolvane::ModulationSource* source = ZntModulator::ModulatorVoice::of(envelopeVoice))
            source->notifyHook();
    }
    else
        level = 1.0f;

    if (layer->getLayerSettings().exclusiveZone != 0 && !oscillatorVoices.empty())
        silenceExclusiveZone();
}

void LayerVoice::silenceExclusiveZone() noexcept
{
    ZntInstrument* instrument = layer->getOwningInstrument();
    if (instrument == nullptr)
        return;
    const std::int64_t zone = layer->getLayerSettings().exclusiveZone;
    instrument->getLayers().forEach([&](ZntLayer* other) {
        if (other == layer || other->getLayerSettings().exclusiveZone != zone)
            return;
        auto manager = other->readVoiceManager();
        if (!manager)
            return;
        other->renderEpochs().voicesChanged();
        for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
            if (Tolvane::IVoiceWithFadeout* v = manager->getVoice(i)->getFadeout(); v != nullptr && !v->isFadingOut())
                v->startFadeout(v->getKillFadeStep());
    });
}

void LayerVoice::noteOff(std::uint8_t channel, std::uint8_t offKey, std::uint8_t velocity) noexcept
{
    Tolvane::IVoice::noteOff(channel, offKey, velocity);
    noteOffSubVoices(channel, offKey, velocity);
    if (envelopeVoice != nullptr)
        return;
    const LayerSettings& s = layer->getLayerSettings();
    if (s.noEnvFadeoutTimeMs == 0.0f)
        return;
    const float step = level == 0.0f ? 0.0f : fadeStepOf(s.noEnvFadeoutTimeInverse);
    startFadeout(step);
}

void LayerVoice::startFadeout(float step) noexcept
{
    const float s = level == 0.0f ? 0.0f : step;
    if (!layer->getLayerSettings().fastVoiceStealing)
    {
        ZntVoice::startFadeout(s);
        return;
    }
    if (fadeFinished)
        return;
    fadeFinished = true;
    fadeStep = 0.0f;
    handToLayerTail(s);
}

void LayerVoice::stopIntoTail() noexcept
{
    if (fadeFinished)
        return;
    fadeFinished = true;
    const float step = std::max(fadeStep, killFadeStep);
    fadeStep = 0.0f;
    handToLayerTail(step);
}

void LayerVoice::handToLayerTail(float step) noexcept
{
    ZntLayer& l = *layer;
    if (lastLeft == 0.0f && lastRight == 0.0f)
        return;
    // The tail holds a value, not a sound: it goes within the steal fade-out (128 samples when
    // that is 0), however long a fade the voice was given. A slower step would hold each value
    // on as a DC offset (a note-off's fade of a quarter second, say), and a stream of notes would
    // stack them; a zero step would hold it forever.
    const float shortest = killFadeStep > 0.0f ? killFadeStep : 0.0078125f;
    const float decay = step > shortest ? step : shortest;
    if (l.tailCount < ZntLayer::kTailFades)
    {
        l.tailFades[static_cast<std::size_t>(l.tailCount++)] = {lastLeft, lastRight, 1.0f, -decay};
        return;
    }
    // Every fade busy: the value joins the newest one where it sounds now, and goes to silence
    // with it (the newest began at most a sixteenth of the fades' span ago, so a little faster).
    // Restarting a fade with what it sounds would hold its value on (a burst of steals adds up).
    ZntLayer::TailFade* newest = &l.tailFades[0];
    for (ZntLayer::TailFade& fade : l.tailFades)
        if (fade.gain > newest->gain)
            newest = &fade;
    const float g = newest->gain;
    const float g3 = ZntLayer::TailFade::levelOf(g);
    if (g >= 0.1f)
    {
        newest->left += lastLeft / g3;
        newest->right += lastRight / g3;
        return;
    }
    // Every fade nearly silent (below -60 dB of its value): what they still sound starts over.
    newest->left = newest->left * g3 + lastLeft;
    newest->right = newest->right * g3 + lastRight;
    newest->gain = 1.0f;
    newest->step = -decay;
}

void LayerVoice::resetFade() noexcept
{
    IVoiceWithFadeout::resetFade();
    MacroVoice<ZntPlugin::ZntVoice>::resetFade();
    IVoiceWithFadeout::resetFade();
    if (layer->getLayerSettings().restoredVoiceFadeinTimeMs != 0.0f)
        startFadein(fadeStepOf(layer->getLayerSettings().restoredVoiceFadeinTimeInverse));
}

// Rendering -------------------------------------------------------------------------------------------------

bool LayerVoice::renderThroughLinked(ZntPlugin::ZntVoice& voice, ZntPlugin::ZntVoice& linked, float** mixPair, float** workPair,
                                     int n) noexcept
{
    SpanKernels::clear(workPair[0], n);
    SpanKernels::clear(workPair[1], n);
    const bool goesOn = voice.render(workPair, workPair, 0, n);
    linked.render(workPair, workPair, 0, n);
    SpanKernels::add(workPair[0], mixPair[0], n);
    SpanKernels::add(workPair[1], mixPair[1], n);
    return goesOn;
}

void LayerVoice::dropOscillatorVoice(std::size_t index) noexcept
{
    layer->renderEpochs().sourceEnded();
    ZntPlugin::ZntVoice* voice = oscillatorVoices[index];
    oscillatorVoices[index] = oscillatorVoices.back();
    oscillatorVoices.pop_back();
    if (voice->getParentVoice() == this)
        voice->setParentVoice(nullptr);
    voice->releaseFromManager();
}

template <bool Plain, bool Effects>
int LayerVoice::mixSubVoices(int count, Tolvane::IBlockSizeBuffers& scratch) noexcept
{
    const int n = Plain ? count : scratch.getNumChannels() >= 4 ? std::max(0, std::min(count, scratch.getBlockSize())) : 0;
    float* mixPair[2] = {scratch.getChannel(0), scratch.getChannel(1)};
    if (n == 0)
        return 0;
    SpanKernels::clear(mixPair[0], n);
    SpanKernels::clear(mixPair[1], n);

    bool plainly = true;
    std::size_t i = 0;
    while (i < oscillatorVoices.size())
    {
        ZntPlugin::ZntVoice* voice = oscillatorVoices[i];
        bool goesOn = false;
        if constexpr (Plain)
            goesOn = voice->render(nullptr, mixPair, 0, n);
        else
        {
            auto* osc = voice->isOscillatorVoice() ? static_cast<ZntOsc::OscVoice*>(voice) : nullptr;
            if (osc != nullptr && osc->canSkipRendering())
            {
                plainly = false;
                ++i;
                continue;
            }
            if (osc != nullptr)
                osc->applyPendingNote(osc->getKey());
            ZntPlugin::ZntVoice* linked = voice->getLinkedVoice();
            if (linked != nullptr && !linked->getModule()->isBypassed())
            {
                plainly = false;
                float* workPair[2] = {scratch.getChannel(2), scratch.getChannel(3)};
                goesOn = renderThroughLinked(*voice, *linked, mixPair, workPair, n);
            }
            else
                goesOn = voice->render(nullptr, mixPair, 0, n);
        }

        if (goesOn)
        {
            ++i;
            continue;
        }
        plainly = false;
        dropOscillatorVoice(i);
    }
    mixedPlainly = plainly;

    if constexpr (Effects)
        for (ZntPlugin::ZntVoice* effect : effectVoices)
            effect->render(mixPair, mixPair, 0, n);
    return n;
}

bool LayerVoice::canRenderAhead(int count) const noexcept
{
    const Tolvane::IBlockSizeBuffers* scratch = layer->getScratchBuffers();
    return count > 0 && count <= kAheadFrames && scratch != nullptr && scratch->getNumChannels() >= 4 && count <= scratch->getBlockSize()
        && !isFinished() && !isMarkedFinished() && !(layer->getRenderEpoch() == heldEpoch && count <= heldFrames);
}

void LayerVoice::renderSourcesAhead(std::uint64_t span, int count, Tolvane::IBlockSizeBuffers& scratch) noexcept
{
    mixSubVoices<false, false>(count, scratch);
    std::copy(scratch.getChannel(0), scratch.getChannel(0) + count, aheadChannel(0));
    std::copy(scratch.getChannel(1), scratch.getChannel(1) + count, aheadChannel(1));
    aheadSpan = span;
    aheadCount = count;
}

int LayerVoice::renderSubVoices(int count, Tolvane::IBlockSizeBuffers& scratch) noexcept
{
    return mixSubVoices<false>(count, scratch);
}

template <bool Ramp, bool Fade>
void LayerVoice::mix(const float* srcL, const float* srcR, float* outL, float* outR, int count, float step) noexcept
{
    if constexpr (!Ramp && !Fade)
    {
        // Only the level steps: its sums one after the other, the products in lanes.
        SpanKernels::addPairRamp(srcL, srcR, level, step, outL, outR, count);
        lastLeft = srcL[count - 1] * level;
        lastRight = srcR[count - 1] * level;
        return;
    }
    // Each frame's gain as the level, the note-start ramp and the fade step one after the other;
    // the products and sums in lanes, a piece of frames at a time.
    alignas(32) float gains[SpanKernels::gainFrames];
    int n = 0;
    for (int at = 0; at < count; at += n)
    {
        n = std::min(SpanKernels::gainFrames, count - at);
        if (!Ramp && step == 0.0f)
        {
            // a level that holds (a fade without an envelope's ramp): its sums at every frame
            // are one (x + s + s is x + s for a step s of either zero)
            level += step;
            std::fill(gains, gains + n, level);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                level += step;
                float g = level;
                if constexpr (Ramp)
                {
                    if (fadeInSamplesLeft != 0)
                    {
                        --fadeInSamplesLeft;
                        fadeInLevel = fadeInTarget - static_cast<float>(fadeInSamplesLeft) * fadeInStep;
                    }
                    g *= fadeInLevel;
                }
                gains[i] = g;
            }
        }
        if constexpr (Fade)
            advanceFade(gains, n);
        SpanKernels::addPairGains(srcL + at, srcR + at, gains, outL + at, outR + at, n);
    }
    lastLeft = srcL[count - 1] * gains[n - 1];
    lastRight = srcR[count - 1] * gains[n - 1];
}

ZntOsc::OscVoice* LayerVoice::monoHandOverVoice() const noexcept
{
    if (oscillatorVoices.size() != 1 || !effectVoices.empty())
        return nullptr;
    ZntPlugin::ZntVoice* voice = oscillatorVoices[0];
    return voice->isOscillatorVoice() && voice->getLinkedVoice() == nullptr ? static_cast<ZntOsc::OscVoice*>(voice) : nullptr;
}

void LayerVoice::mixMonoAtLevel(const float* mono, float gainLeft, float gainRight, float* outL, float* outR, int count) noexcept
{
    // mixAtLevel over the pair the mono signal makes (0 + gain × mono), without the pair.
    level += 0.0f;
    const float g = level;
    SpanKernels::addMonoPair(mono, gainLeft, gainRight, g, outL, outR, count);
    lastLeft = (0.0f + gainLeft * mono[count - 1]) * g;
    lastRight = (0.0f + gainRight * mono[count - 1]) * g;
}

void LayerVoice::mixAtLevel(const float* srcL, const float* srcR, float* outL, float* outR, int count) noexcept
{
    // The level holds (a settled envelope, or none): the gain is one number, and the loop
    // runs in vector lanes with the products mix<false, false> makes sample by sample.
    level += 0.0f; // as the stepping loop leaves it (a -0 becomes +0)
    const float g = level;
    if (count == 1)
    {
        // A host's one-frame call: the same products, without the loops around them.
        lastLeft = srcL[0] * g;
        lastRight = srcR[0] * g;
        outL[0] += lastLeft;
        outR[0] += lastRight;
        return;
    }
    SpanKernels::addScaled(srcL, outL, g, count);
    SpanKernels::addScaled(srcR, outR, g, count);
    lastLeft = srcL[count - 1] * g;
    lastRight = srcR[count - 1] * g;
}

bool LayerVoice::renderHeld(float** outputs, int offset, int count) noexcept
{
    // No note-start ramp or fade, the envelope's target fixed, and every oscillator sub-voice
    // renders straight into the mix: what the full render found in this epoch. Only the end
    // of a sub-voice can change it, and that ends the hold.
    V3_FAST_PATH_EXPECTS(heldWayStands());
    mixSubVoices<true>(count, *heldScratch);
    if (oscillatorVoices.empty())
    {
        heldEpoch = 0;
        layer->renderEpochs().sourceEnded();
        return false;
    }
    if (!mixedPlainly)
        heldEpoch = 0;
    mixHeld(heldScratch->getChannel(0), heldScratch->getChannel(1), outputs[0] + offset, outputs[1] + offset, count);
    return true;
}

void LayerVoice::mixMonoRamp(const float* mono, float gainLeft, float gainRight, float* outL, float* outR, int count, float step) noexcept
{
    // mix<false, false>'s steps on the pair's values (a step of 0 gives mixAtLevel's products).
    SpanKernels::addMonoPairRamp(mono, gainLeft, gainRight, level, step, outL, outR, count);
    const float g = level;
    lastLeft = (0.0f + gainLeft * mono[count - 1]) * g;
    lastRight = (0.0f + gainRight * mono[count - 1]) * g;
}

void LayerVoice::mixHeldMono(const float* mono, float gainLeft, float gainRight, float* outL, float* outR, int count) noexcept
{
    mixMonoRamp(mono, gainLeft, gainRight, outL, outR, count, levelStep(heldTarget, count));
}

void LayerVoice::mixHeld(const float* srcL, const float* srcR, float* outL, float* outR, int count) noexcept
{
    const float step = levelStep(heldTarget, count);
    if (step == 0.0f)
        mixAtLevel(srcL, srcR, outL, outR, count);
    else
        mix<false, false>(srcL, srcR, outL, outR, count, step);
}

bool LayerVoice::heldWayStands() const noexcept
{
    if (!rendersHeld() || isFinished() || fadeInSamplesLeft != 0 || fadeStep != 0.0f)
        return false;
    if (envelopeVoice == nullptr)
        return heldTarget == 1.0f;
    // The envelope's value is fixed until the next tick: the held target, bit for bit.
    return envelopeVoice == envelopeSourceVoice && envelopeSource != nullptr && !envelopeVoice->isFinished()
           && std::bit_cast<std::uint32_t>(envelopeSource->getValue(0)) == std::bit_cast<std::uint32_t>(heldTarget);
}

bool LayerVoice::planHeldSpan(HeldSpanSources& sources, std::uint64_t epoch, HeldSpanOutput& out) noexcept
{
    if (epoch == 0 || heldEpoch != epoch || isFinished() || oscillatorVoices.size() != 1)
        return false;
    ZntPlugin::ZntVoice* voice = oscillatorVoices[0];
    if (!voice->isOscillatorVoice() || !static_cast<ZntOsc::OscVoice*>(voice)->planHeldSpan(sources, epoch, out))
        return false;
    out.maxFrames = std::min(out.maxFrames, heldFrames);
    return true;
}

bool LayerVoice::render(float**, float** outputs, int offset, int count) noexcept
{
    if (isFinished())
    {
        // Ended, and listed until its manager releases it at the next control tick or note-on:
        // its sub-voices run on unheard until then, so what they carry to their next note does
        // not depend on where in the control block the host's blocks end.
        if (Tolvane::IBlockSizeBuffers* scratch = layer->getScratchBuffers())
            mixSubVoices<false>(count, *scratch);
        return false;
    }
    const std::uint64_t epoch = layer->getRenderEpoch();
    if (epoch == heldEpoch && count <= heldFrames && count > 0)
        return renderHeld(outputs, offset, count);
    heldEpoch = 0;
    Tolvane::IBlockSizeBuffers* scratch = layer->getScratchBuffers();
    // Sources rendered ahead for this span (renderSourcesAhead): their pair, its effects run.
    const bool ahead = aheadSpan != 0 && aheadSpan == layer->getSpanSerial() && aheadCount == count && scratch != nullptr;
    aheadSpan = 0;
    HeldSpanOutput handed;
    ZntOsc::OscVoice* handing = !ahead && scratch != nullptr ? monoHandOverVoice() : nullptr;
    if (handing != nullptr)
        handing->setMonoHandOver(&handed);
    const int n = ahead ? count : scratch != nullptr ? mixSubVoices<false>(count, *scratch) : 0;
    if (handing != nullptr)
        handing->setMonoHandOver(nullptr);
    if (n < 1)
    {
        lastLeft = 0.0f;
        lastRight = 0.0f;
        return !oscillatorVoices.empty() && !isFinished();
    }

    float target = 1.0f;
    if (envelopeVoice != nullptr)
    {
        if (envelopeVoice != envelopeSourceVoice)
        {
            // Looked up once per envelope voice, not on every call.
            envelopeSourceVoice = envelopeVoice;
            envelopeSource = ZntModulator::ModulatorVoice::of(envelopeVoice);
        }
        if (envelopeSource != nullptr)
            target = envelopeSource->getValue(0);
    }
    const float step = levelStep(target, n);
    const float* srcL = ahead ? aheadChannel(0) : scratch->getChannel(0);
    const float* srcR = ahead ? aheadChannel(1) : scratch->getChannel(1);
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    const bool ramp = fadeInSamplesLeft != 0;
    const bool fade = fadeStep != 0.0f;
    if (handed.mono != nullptr && (ramp || fade))
    {
        // The pair the sub-voice's render would have left in the cleared pair: 0 + gain × mono
        // (× 1 leaves that as it is).
        SpanKernels::addMonoPair(handed.mono, handed.gainLeft, handed.gainRight, 1.0f, scratch->getChannel(0), scratch->getChannel(1), n);
        handed.mono = nullptr;
    }
    if (handed.mono != nullptr && step != 0.0f)
        mixMonoRamp(handed.mono, handed.gainLeft, handed.gainRight, outL, outR, n, step); // mix<false, false>'s, without the pair
    else if (handed.mono != nullptr)
        mixMonoAtLevel(handed.mono, handed.gainLeft, handed.gainRight, outL, outR, n);
    else if (!ramp && !fade && step == 0.0f)
        mixAtLevel(srcL, srcR, outL, outR, n);
    else if (ramp)
        fade ? mix<true, true>(srcL, srcR, outL, outR, n, step) : mix<true, false>(srcL, srcR, outL, outR, n, step);
    else
        fade ? mix<false, true>(srcL, srcR, outL, outR, n, step) : mix<false, false>(srcL, srcR, outL, outR, n, step);

    // A finished envelope ends the voice at the end of a control block whose ramp has settled.
    if (envelopeVoice != nullptr && std::fabs(step) < kSettledStep && envelopeVoice->isFinished() && layer->spanEndsAtTick(n))
        fadeFinished = true;
    if (oscillatorVoices.empty() || isFinished())
    {
        layer->renderEpochs().sourceEnded();
        return false;
    }
    // Steady for the rest of the epoch: no note-start ramp or fade, the envelope (when there is
    // one) unfinished with its value fixed until the next tick, every sub-voice rendered
    // plainly. The level goes on stepping to the target span by span, as here.
    if (epoch != 0 && mixedPlainly && n == count && !ramp && !fade
        && (envelopeVoice == nullptr || (envelopeSource != nullptr && !envelopeVoice->isFinished())))
    {
        heldEpoch = epoch;
        heldTarget = target;
        heldScratch = scratch;
        heldFrames = scratch->getBlockSize();
    }
    return true;
}

// Layer-wide pitch ------------------------------------------------------------------------------------------------

float LayerVoice::globalValue(int index) const noexcept
{
    if (globalOscVoice == nullptr)
        return 0.5f;
    return globalOscVoice->getNumValues() > index ? globalOscVoice->getModulatedValue(index) : 0.0f;
}

float LayerVoice::getGlobalTranspose() const noexcept
{
    return globalOscVoice != nullptr ? layer->getLayerSettings().globalTranspose(globalValue(ZntOsc::kPitch)) : 0.0f;
}

float LayerVoice::getGlobalFineTune() const noexcept
{
    return globalOscVoice != nullptr ? layer->getLayerSettings().globalFineTune(globalValue(ZntOsc::kTune)) : 0.0f;
}

float LayerVoice::getGlobalPitchShift() const noexcept
{
    return globalOscVoice != nullptr ? layer->getLayerSettings().globalPitchShift(globalValue(ZntOsc::kPitchShift)) : 0.0f;
}

void LayerVoice::globalPitchChanged() noexcept
{
    for (ZntPlugin::ZntVoice* v : oscillatorVoices)
        if (v->isOscillatorVoice())
            static_cast<ZntOsc::OscVoice*>(v)->computePitch();
}

void LayerVoice::globalPitchShiftChanged() noexcept
{
    for (ZntPlugin::ZntVoice* v : oscillatorVoices)
        if (v->isOscillatorVoice())
            static_cast<ZntOsc::OscVoice*>(v)->computeShift();
}

// Voice manager -------------------------------------------------------------------------------------------------------

LayerVoiceManager::LayerVoiceManager(ZntLayer* layer, int numOutputChannels, int poolSize)
    : Tolvane::VoiceManagerWithMonoMode<LayerVoice>(layer, numOutputChannels, poolSize)
{
    reserveForRacks(*layer);
    const LayerSettings& s = layer->getLayerSettings();
    setPolyphony(s.polyphony);
    setMonoMode(s.monoBehavior, s.trueLegato);
}

void LayerVoiceManager::reserveSubVoices(std::size_t oscillators, std::size_t effects, std::size_t modulators)
{
    for (int i = 0; i < getPoolSize(); ++i)
        if (auto* voice = static_cast<LayerVoice*>(getPoolVoice(i)))
            voice->MacroVoiceBase::reserveSubVoices(oscillators, effects, modulators);
}

void LayerVoiceManager::reserveForRacks(ZntLayer& layer)
{
    reserveSubVoices(layer.oscillators.size(), layer.filters.size(), layer.modulators.size());
}
} // namespace Znt
