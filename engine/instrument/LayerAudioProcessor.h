#pragma once

#include "engine/instrument/HeldSpanPlan.h"
#include "engine/instrument/ZntLayer.h"
#include "kernel/MidiEventsProcessor.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

struct VstMidiEvent;

namespace Tolvane
{
class IVoiceManager;
}

namespace Znt
{
class LayerVoice;

/** The instrument's pitch-bend settings that every layer reads ("bendUp", "bendDown",
    "bendSteps" of the configuration). Written on the main thread, read word by word on the
    audio thread. */
struct PitchBendSettings
{
    std::int32_t rangeUp = 3;   ///< semitones at full upward bend
    std::int32_t rangeDown = 3; ///< semitones at full downward bend
    std::int32_t steps = 64;    ///< control ticks a bend glides over at 44.1 kHz; 0 applies it at once
    float inverseSteps = 1.0f / 64.0f; ///< 1 / steps, 0 for 0 steps

    /** Sets steps and its inverse (negative counts as 0). */
    void setSteps(std::int32_t n) noexcept
    {
        steps = n > 0 ? n : 0;
        inverseSteps = steps > 0 ? 1.0f / static_cast<float>(steps) : 0.0f;
    }

    /** The ticks of a glide and their inverse at a sample rate in Hz. */
    struct GlideTicks
    {
        std::int32_t ticks = 0;
        float inverseTicks = 0.0f;
    };
    /** steps at sampleRate: the control tick is a fixed count of frames, so the glide counts
        its ticks in proportion to the rate and lasts as long as at 44.1 kHz (64 steps of 128
        frames: 186 ms), at least one tick. A rate that is not a positive finite number, or past
        any host's, takes steps as they are. */
    [[nodiscard]] GlideTicks glideAt(float sampleRate) const noexcept
    {
        if (steps == 0 || !(sampleRate > 0.0f) || !(sampleRate < 1.0e7f))
            return {steps, inverseSteps};
        const auto n = static_cast<std::int32_t>(std::lround(static_cast<double>(steps) * sampleRate / 44100.0));
        if (n == steps)
            return {steps, inverseSteps};
        const std::int32_t ticks = n > 1 ? n : 1;
        return {ticks, 1.0f / static_cast<float>(ticks)};
    }
};

/** What a layer does on the audio thread: MIDI entry (MIDI players, held-note count, global
    modules, voices), per-channel pitch-bend ramps, the control tick, and the rendering of a span
    (players' generated events, global modulators, voices, click-free tail, pre-gain effects,
    smoothed level and pan, post-gain effects, meter and the activity test).

    One per layer, built with it. It works on the layer's racks, voice manager, tail fields and
    level smoothers (owned by the layer). Everything but construction runs on the audio thread
    without allocation or locks; each rack walk and each use of the voice manager holds the
    matching reader count. */
class LayerAudioProcessor : private Tolvane::MidiEventsProcessor
{
public:
    /** A pitch-bend ramp of one MIDI channel, in semitones. */
    struct BendRamp
    {
        float target = 0.0f;
        float step = 0.0f; ///< per control tick
        float current = 0.0f;
        std::int32_t remaining = 0;
        std::int32_t stepCount = 0;
        float inverseStepCount = 0.0f;
    };

    /** layer: the owner; smoothers: the layer's level smoothers (left, right). */
    LayerAudioProcessor(ZntLayer& layer, std::array<ZntLayer::LevelSmoother, 2>& smoothers) noexcept;

    /** The bend settings to read (not owned; null: 3 / 3 semitones, 64 steps). */
    void setPitchBendSettings(const PitchBendSettings* settings) noexcept { bendSettings = settings; }

    /** One MIDI message (3 data bytes and a 4th passed unchanged). throughPlayers: from the
        instrument (runs the layer's MIDI players first); false for the players' own events. */
    void processMidiMessage(const std::uint8_t* message, bool throughPlayers) noexcept;

    /** The layer's control tick: the voices that ended since the last tick released, global
        oscillator hook, level snap, bend ramps (voices of the channels that moved recompute their
        pitch), module ticks (busy racks skipped), the module base's tick, parameters-changed
        cleared, layer modulation applied. */
    void beginBlock() noexcept;
    /** The reduced tick of a resting layer: ended voices released, global oscillator hook and
        layer modulation only. */
    void beginBlockLight() noexcept;
    /** Every oscillator sub-voice of the active voices computes its pitch again (the
        instrument's transpose moved). */
    void recomputeVoicePitch() noexcept;

    /** Renders the span of outputs (2 channels, replaced): automatic note, MIDI players and their
        generated events, spans, meter; the layer's voices read the span's frames to the tick.
        True when the layer was active; also stored in the layer's active flag. */
    bool render(float** inputs, float** outputs, Tolvane::Span span) noexcept { return renderAt(inputs, outputs, span.start, span.count, span.framesToTick); }
    /** One span [p, p + k) without events: global modulators, voices, tail, pre-gain effects,
        level and pan, post-gain effects. True when a voice or the tail sounded. */
    bool renderSpan(float** inputs, float** outputs, int p, int k) noexcept;
    /** Multiplies [p, p + k) by the smoothed left and right gains (modulated "Level" × pan law). */
    void applyLevelAndPan(float** outputs, int p, int k) noexcept;

    [[nodiscard]] const BendRamp& getBendRamp(int channel) const noexcept { return bendChannels[static_cast<std::size_t>(channel & 15)]; }
    /** The layer's render epochs (the held-span plan's): the entries that move them. */
    [[nodiscard]] RenderEpochs& epochs() noexcept { return plan.epochs(); }
    /** Whether the next span can take the held-span plan (for tests). */
    [[nodiscard]] bool hasHeldSpanPlan() const noexcept { return plan.isCurrent(); }
    /** The host's reset, after the voices were killed: every channel's bend back at the centre
        at once and its sustain pedal up, so the pass after it plays as the first did. Audio
        stopped. */
    void resetPerformance() noexcept;

    /** Whether the next render can take the layer's whole span path held (for tests). */
    [[nodiscard]] bool holdsLayer() const noexcept { return heldLayerEpoch != 0 && heldLayerEpoch == layer.getRenderEpoch(); }

private:
    // The hooks of the kernel's MIDI decoder, run on the event being decoded. Controllers,
    // pitch bend and pressure also go to the voice modules; program changes do nothing here.
    /** Starts a voice, unless the layer plays more than one voice and the key already started
        one in this control block (see keyStartTicks). */
    void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    void noteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override;
    void allNotesOff(int channel) noexcept override;
    void sustain(std::uint8_t channel, bool down) noexcept override;
    void controlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) noexcept override;
    void pitchBend(std::uint8_t channel, float value) noexcept override;
    void polyPressure(std::uint8_t channel, std::uint8_t key, std::uint8_t pressure) noexcept override;
    void channelPressure(std::uint8_t channel, std::uint8_t pressure) noexcept override;
    /** Starts channel's bend ramp towards value (0..1, 0.5 no bend). */
    void bendTo(std::uint8_t channel, float value) noexcept;
    /** The message to the MIDI side of every MIDI-taking module of the per-voice and global
        modulators and of the effect list (bypassed ones included). */
    void passToVoiceModules(const VstMidiEvent& event) noexcept;
    /** Oscillator sub-voices of the active voices on the channels in mask recompute pitch. */
    void refreshVoicePitch(std::uint32_t channelMask) noexcept;
    void renderTail(float* left, float* right, int k) noexcept;
    /** render with the span's parts as plain arguments (a span comes per frame at the smallest
        host blocks). */
    bool renderAt(float** inputs, float** outputs, int offset, int count, int framesToTick) noexcept;
    /** A render through the voices' held-span plan and the held level, when the whole span path
        of the layer holds (holdLayerIfSteady); false (nothing rendered) when the voices are not
        those of the plan any more. */
    bool renderHeldLayer(float** outputs, int offset, int count) noexcept;
    /** render past its held path: the players, their events, the spans. holdEpoch: the held
        epoch render may still keep when the players' events leave this render whole (0: none). */
    [[gnu::noinline]] bool renderWithPlayers(float** inputs, float** outputs, int offset, int count, std::uint64_t holdEpoch) noexcept;
    /** After a full render: whether the next renders of the epoch can take renderHeldLayer. */
    void holdLayerIfSteady(bool sounded) noexcept;
    /** The voices that ended since the last tick or note event leave the voice manager. */
    void releaseEndedVoices() noexcept;
    /** A span of k frames was rendered: the next one starts k frames closer to the tick. */
    void countSpanToTick(int k) noexcept { spanClock.advance(k); }
    /** The layer's global modulators over [p, p + k) (under the rack's reader count). */
    void renderGlobalModulators(float** outputs, int p, int k) noexcept;
    [[nodiscard]] const PitchBendSettings& bendSettingsOrDefault() const noexcept;

    ZntLayer& layer;
    ILayerHost::SpanClock spanClock;
    std::array<ZntLayer::LevelSmoother, 2>& smoothers;
    std::array<BendRamp, 16> bendChannels{}; ///< pitch-bend ramp per MIDI channel
    const PitchBendSettings* bendSettings = nullptr;
    const VstMidiEvent* decoding = nullptr; ///< the event the decoder's hooks are running for
    ZntPlugin::PanGainsCache panGains;      ///< the layer's "Pan" gains of the last span
    /** Counts the layer's control ticks (full and reduced): the note starts of one control block
        share a value. */
    std::uint32_t tickSerial = 1;
    /** The tickSerial in which each MIDI channel's key last started a voice (0: none yet). */
    std::array<std::array<std::uint32_t, 128>, 16> keyStartTicks{};

    /** The voices' held-span plan (lanes, kept sets and the epoch it was made in). */
    HeldSpanPlan plan;
    /** The render epoch in which the layer's whole span path holds (0: none), and its gains. */
    std::uint64_t heldLayerEpoch = 0;
    float heldLayerGains[2] = {0.0f, 0.0f};
    /** The racks a held layer span runs (those that were not empty when the hold began; the
        MIDI players run before it, as render runs them). */
    struct HeldRacks
    {
        bool globalModulators = false;
        bool preGainEffects = false;
        bool postGainEffects = false;
        bool midiPlayers = false;
    } heldLayerRacks;
};
} // namespace Znt
