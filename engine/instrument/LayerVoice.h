#pragma once

#include <memory>

#include "engine/instrument/LayerGlobalOscParameters.h"
#include "engine/instrument/VoiceManagerWithMonoMode.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/MacroVoice.h"
#include "engine/modules/ZntOsc.h"

#include <cstdint>

namespace Tolvane
{
class IBlockSizeBuffers;
class ModulationSource;
}

namespace Znt
{
/** One note of a layer. It makes no sound of its own: at note-on it takes one sub-voice from
    every eligible module of the layer's modulator, oscillator and per-voice effect racks (plus
    one voice of the layer's global oscillator parameters), links the modulations, and per block
    mixes its oscillator sub-voices in the instrument's voice scratch, runs its per-voice effects
    over the mix and adds the result to the layer's output with its level (following the layer
    envelope, linearly within a block), its note-start ramp ("Fadein") and its fade.

    It ends when its last oscillator sub-voice ends, when a fade-out reaches zero, or when its
    envelope sub-voice has finished and the level has settled. With "fastVoiceStealing" a fade-out
    ends it at once and hands its last output pair to the layer's click-free tail.

    Owned by the layer's voice manager. Audio thread, except construction (main thread). */
class LayerVoice final : public MacroVoice<ZntPlugin::ZntVoice>,
                   public IOscParentVoice,
                   public IGlobalPitchListener,
                   public IEnvelopeVoiceHolder
{
public:
    /** Level change per sample below which a finished envelope ends the voice. */
    static constexpr float kSettledStep = 1e-7f;

    /** A voice of layer; default fade-out step from "stealVoiceFadeOutTimeMs". Main thread. */
    explicit LayerVoice(ZntLayer* layer);

    // Voice --------------------------------------------------------------------------------------
    /** Adds [offset, offset + count) to outputs 0 and 1 (inputs unused); false once ended. */
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    /** The module voice's start, then level and last outputs 0. */
    void startVoice() noexcept override;
    /** Note-start ramp from "Fadein", gate, global oscillator voice, sub-voices, envelope level,
        exclusive-zone silencing. */
    void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    /** Gate off, note-off to the sub-voices; without an envelope a fade over
        "noEnvFadeoutTimeMs" (none when it is 0). */
    void noteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    /** step per sample; a level of 0 ends at once. With "fastVoiceStealing" the voice ends at
        once and hands its last output to the layer's tail. */
    void startFadeout(float step) noexcept override;
    /** Ends the voice at once without a click: its last output pair goes to the layer's tail,
        which decays it at least as fast as a steal would (the voice manager's way to make room
        whatever "fastVoiceStealing" says). Nothing when the voice has ended already. */
    void stopIntoTail() noexcept;
    /** Sub-voices' and own fade reset, then a fade-in over "restoredVoiceFadeinTimeMs". */
    void resetFade() noexcept override;
    void forgetVoice(Tolvane::IVoice* voice) noexcept override;
    void removeSubVoice(Tolvane::IVoice* voice) noexcept override;
    /** The global oscillator voice when its module has that serial, else a sub-voice. */
    [[nodiscard]] ZntPlugin::ZntVoice* findVoiceOfModule(std::int64_t moduleSerial) noexcept override;
    /** Layer settings changed: new default fade-out step. */
    void settingsChanged() override { updateDefaultFadeoutStep(); }
    void sampleRateChanged(float sampleRate) noexcept override;

    // Macro voice ---------------------------------------------------------------------------------
    [[nodiscard]] ILayerHost* getLayer() noexcept override;
    [[nodiscard]] EffectsStack* getEffectsRack() noexcept override;
    [[nodiscard]] OscsStack* getOscillatorsRack() noexcept override;
    [[nodiscard]] ModulatorsStack* getModulatorsRack() noexcept override;
    [[nodiscard]] bool isAllNotesOffPending() const noexcept override;
    [[nodiscard]] ZntPlugin::ZntVoice* findOwnVoice(std::int64_t) noexcept override { return nullptr; }
    void noteOffSubVoices(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    void releaseSubVoices() noexcept override;
    void unlinkSubVoices() noexcept override;
    void linkSubVoices() noexcept override;

    /** Mixes the oscillator sub-voices into scratch channels 0-1 over [0, n) (n = min(count,
        scratch capacity); 2-3 are the work pair), drops ended ones, runs the effect sub-voices
        over the mix in place. Returns n. */
    int renderSubVoices(int count, Tolvane::IBlockSizeBuffers& scratch) noexcept;

    /** Most frames renderSourcesAhead takes. */
    static constexpr int kAheadFrames = 512;
    /** Whether a full render of count frames now would mix its sub-voices afresh (not a held
        render, not an ended voice) and could take its sources ahead: at most kAheadFrames, with
        a scratch of at least count frames and four channels. */
    [[nodiscard]] bool canRenderAhead(int count) const noexcept;
    /** The first half of the full render of span (count frames, canRenderAhead) ahead of the
        voice's turn: its oscillator sub-voices mixed as render mixes them, into the voice's own
        pair (aheadPair), which its effects then run over. The render of that span then mixes the
        pair. */
    void renderSourcesAhead(std::uint64_t span, int count, Tolvane::IBlockSizeBuffers& scratch) noexcept;
    /** The pair renderSourcesAhead fills. */
    [[nodiscard]] float* aheadChannel(int c) const noexcept { return aheadPair.get() + c * kAheadFrames; }

    /** The voice's entry in its layer's held-span plan: one oscillator sub-voice that plans its
        part (HeldSpanOutput) and the level held since the full render of this epoch (its
        effect sub-voices render over its mix as in every span). False otherwise (the layer
        then renders its voices one by one). */
    bool planHeldSpan(HeldSpanSources& sources, std::uint64_t epoch, HeldSpanOutput& out) noexcept;
    /** The mix pair of a held span with effect sub-voices: the scratch of the full render. */
    [[nodiscard]] Tolvane::IBlockSizeBuffers* getHeldScratch() const noexcept { return heldScratch; }
    /** The level a held span steps to (the envelope's value in this epoch, else 1). */
    [[nodiscard]] float getHeldTarget() const noexcept { return heldTarget; }
    /** At its held target with no step left in this control block: every frame of the block's
        further spans mixes at the target. */
    [[nodiscard]] bool holdsHeldTarget() const noexcept { return rampStep == 0.0f && level == heldTarget; }
    /** A held span's mix of the voice's pair into the outputs, as the full render mixes it with
        the held target: at the level, or stepping to the target over the span. */
    void mixHeld(const float* srcL, const float* srcR, float* outL, float* outR, int count) noexcept;
    /** mixHeld of the pair a mono output makes (0 + gain × mono, per channel), without the pair. */
    void mixHeldMono(const float* mono, float gainLeft, float gainRight, float* outL, float* outR, int count) noexcept;
    /** mixHeldMono in two steps, for a layer that mixes its voices at once: heldStep(count) at
        the start of a span of count frames gives the level's step per frame; after the span,
        endHeldRamp takes the level of its last frame and the last output pair. */
    [[nodiscard]] float heldStep(int count) noexcept { return levelStep(heldTarget, count); }
    void endHeldRamp(float lastLevel, float left, float right) noexcept
    {
        level = lastLevel;
        lastLeft = left;
        lastRight = right;
    }
    /** mixHeldMono of one frame x, added to left and right (a host's one-frame call); toTick: the
        layer's framesToTickOr(1), the same for every voice of the span. */
    void mixHeldMonoFrame(float x, float gainLeft, float gainRight, int toTick, float& left, float& right) noexcept
    {
        level += levelStepTo(heldTarget, 1, toTick);
        const float g = level;
        const float l = 0.0f + gainLeft * x;
        const float r = 0.0f + gainRight * x;
        lastLeft = l * g;
        lastRight = r * g;
        left += lastLeft;
        right += lastRight;
    }
    /** The last output pair of a held span the layer mixed. */
    void setLastOutput(float left, float right) noexcept
    {
        lastLeft = left;
        lastRight = right;
    }

    /** Whether the last render found this voice's way steady for the rest of its layer's render
        epoch (held render; see ILayerHost::getRenderEpoch). For tests. */
    [[nodiscard]] bool rendersHeld() const noexcept { return heldEpoch != 0 && heldEpoch == layer->getRenderEpoch(); }
    /** Whether what the full render found steady in this epoch still stands: the voice renders
        held, unfinished, with no note-start ramp or fade, and its envelope (when it has one)
        unfinished at the held target. Every voice event breaks it inside an event that moves
        the epoch, so a held render checks it (V3_FAST_PATH_EXPECTS) to tell a move its event
        forgot. */
    [[nodiscard]] bool heldWayStands() const noexcept;

    // Layer-wide pitch (semitones) ----------------------------------------------------------------------
    /** "Pitch" of the global oscillator voice: (2v − 1) × "globalTransposeRange" (whole
        semitones with "quantizeGlobalTranspose"); 0 without that voice. */
    [[nodiscard]] float getGlobalTranspose() const noexcept override;
    /** "Tune": v − 0.5 with "fineTuneRange50", else 2v − 1; 0 without the voice. */
    [[nodiscard]] float getGlobalFineTune() const noexcept;
    /** "Pitch Shift" with "globalPitchShiftRange" / "quantizeGlobalPitch"; 0 without the voice. */
    [[nodiscard]] float getGlobalPitchShift() const noexcept;
    [[nodiscard]] float getGlobalTuneOffset() const noexcept override { return getGlobalFineTune(); }
    [[nodiscard]] float getGlobalPitchShiftOffset() const noexcept override { return getGlobalPitchShift(); }
    void globalPitchChanged() noexcept override;
    void globalPitchShiftChanged() noexcept override;
    void forgetEnvelopeVoice() noexcept override { envelopeVoice = nullptr; }

    // Inspection --------------------------------------------------------------------------------------
    [[nodiscard]] ZntLayer* getOwnerLayer() const noexcept { return layer; }
    [[nodiscard]] ZntPlugin::ZntVoice* getGlobalOscVoice() const noexcept { return globalOscVoice; }
    [[nodiscard]] ZntPlugin::ZntVoice* getEnvelopeVoice() const noexcept { return envelopeVoice; }
    /** Gain reached at the last sample of the previous block. */
    [[nodiscard]] float getLevel() const noexcept { return level; }
    [[nodiscard]] float getFadeInLevel() const noexcept { return fadeInLevel; }
    [[nodiscard]] std::int32_t getFadeInSamplesLeft() const noexcept { return fadeInSamplesLeft; }
    [[nodiscard]] float getLastLeft() const noexcept { return lastLeft; }
    [[nodiscard]] float getLastRight() const noexcept { return lastRight; }

    /** Adds this voice's last output pair to the layer's tail, which then decays by step per
        sample; a step of 0 keeps the tail's running decay (or the shortest kill decay), so a
        tail always ends. */
    void handToLayerTail(float step) noexcept;

private:
    void updateDefaultFadeoutStep() noexcept;
    /** The per-sample step of a fade over a time of the layer settings, given by its inverse in
        1/ms: (1 / rate) × 1000 × inverse, 0 with no rate. The steal fade-out, the note-off fade
        without an envelope and the restored voice's fade-in take it. */
    [[nodiscard]] float fadeStepOf(float inverseMs) const noexcept;
    [[nodiscard]] float globalValue(int index) const noexcept;
    void silenceExclusiveZone() noexcept;
    /** Renders voice and its linked voice in the work pair and adds the result to the mix pair
        (off the usual path: kept out of renderSubVoices' loop). */
    [[gnu::noinline]] static bool renderThroughLinked(ZntPlugin::ZntVoice& voice, ZntPlugin::ZntVoice& linked, float** mixPair,
                                                      float** workPair, int n) noexcept;
    /** renderSubVoices' body, inlined into render: one call per voice and host call less.
        Plain (a held render): every oscillator sub-voice renders straight into the mix, as the
        full render found in this epoch. Sets mixedPlainly when the full form did the same
        (no oscillator skipped, linked or ended). */
    template <bool Plain, bool Effects = true>
    [[gnu::always_inline]] inline int mixSubVoices(int count, Tolvane::IBlockSizeBuffers& scratch) noexcept;
    /** The level's step per sample in a span of count frames: the ramp to target ends at the
        layer's next control tick (at the span's end where the layer does not count). Its step
        is taken once, in the block's first span (or on a new target), and kept for the others,
        however the host cuts the block. */
    [[nodiscard]] float levelStep(float target, int count) noexcept { return levelStepTo(target, count, layer->framesToTickOr(count)); }
    /** levelStep with the layer's framesToTickOr(count) given. */
    [[nodiscard]] float levelStepTo(float target, int count, int toTick) noexcept
    {
        if (toTick != rampFramesLeft || target != rampTarget)
        {
            rampStep = (target - level) / static_cast<float>(toTick);
            rampTarget = target;
        }
        rampFramesLeft = toTick - count;
        return rampStep;
    }
    /** A sub-voice ended in a render: it leaves the voice, and the epoch moves. */
    void dropOscillatorVoice(std::size_t index) noexcept;
    /** The render of a held span: the mix at the held level, nothing looked up again. */
    bool renderHeld(float** outputs, int offset, int count) noexcept;
    template <bool Ramp, bool Fade>
    void mix(const float* srcL, const float* srcR, float* outL, float* outR, int count, float step) noexcept;
    /** mix without ramp, fade or level step. */
    [[gnu::always_inline]] inline void mixAtLevel(const float* srcL, const float* srcR, float* outL, float* outR, int count) noexcept;
    /** mix<false, false> of the pair a mono signal makes in the cleared pair (0 + gain × mono, per
        channel), without the pair: the level steps by step per frame. */
    void mixMonoRamp(const float* mono, float gainLeft, float gainRight, float* outL, float* outR, int count, float step) noexcept;
    /** mixAtLevel of the pair a mono signal makes in the cleared pair (0 + gain × mono, per
        channel), without the pair. */
    void mixMonoAtLevel(const float* mono, float gainLeft, float gainRight, float* outL, float* outR, int count) noexcept;
    /** The one oscillator sub-voice of a voice without effect sub-voices, when it renders
        straight into the mix (no linked voice): a render may hand its mono signal over
        (ZntOsc::OscVoice::setMonoHandOver). Null otherwise. */
    [[nodiscard]] ZntOsc::OscVoice* monoHandOverVoice() const noexcept;

    ZntLayer* layer;
    ZntPlugin::ZntVoice* globalOscVoice = nullptr;
    ZntPlugin::ZntVoice* envelopeVoice = nullptr;
    /** envelopeVoice as a modulation source, for the envelope voice it was looked up for. */
    ZntPlugin::ZntVoice* envelopeSourceVoice = nullptr;
    Tolvane::ModulationSource* envelopeSource = nullptr;
    float fadeInTarget = 0.0f;
    float fadeInStep = 0.0f;
    float fadeInLevel = 0.0f;
    std::int32_t fadeInSamplesLeft = 0;
    float level = 0.0f;
    /** The level's ramp in the control block under way: its step, its target, and the frames
        left to the tick (-1: none, the next span takes a new step). */
    float rampStep = 0.0f;
    float rampTarget = 0.0f;
    int rampFramesLeft = -1;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    /** The layer's render epoch in which the last full render found the way steady (0: none):
        no note-start ramp or fade, the envelope's target fixed for the epoch, every oscillator
        sub-voice rendered into the mix. */
    std::uint64_t heldEpoch = 0;
    float heldTarget = 1.0f;
    /** The scratch of the held spans, and the most frames it takes. */
    Tolvane::IBlockSizeBuffers* heldScratch = nullptr;
    int heldFrames = 0;
    bool mixedPlainly = false;
    /** The sources of a span rendered ahead of the voice's turn (renderSourcesAhead): the span
        (0: none), its frames and the pair. */
    std::uint64_t aheadSpan = 0;
    int aheadCount = 0;
    std::unique_ptr<float[]> aheadPair;
};

/** The voice manager of a layer: a pool of layer voices with the layer's polyphony and mono
    settings. Main thread builds it (allocates); the layer publishes it in its voice-manager
    slot. */
class LayerVoiceManager : public Tolvane::VoiceManagerWithMonoMode<LayerVoice>
{
public:
    /** poolSize layer voices for layer, each with its sub-voice lists reserved to the layer's
        rack sizes; then the layer's "polyphony", "monoBehavior" and "trueLegato". */
    LayerVoiceManager(ZntLayer* layer, int numOutputChannels, int poolSize);

    /** Grows every voice's sub-voice lists to at least these counts (main thread, while the
        render is suspended: modules were added). */
    void reserveSubVoices(std::size_t oscillators, std::size_t effects, std::size_t modulators);
    /** Reserves to the layer's current rack sizes. */
    void reserveForRacks(ZntLayer& layer);
};
} // namespace Znt
