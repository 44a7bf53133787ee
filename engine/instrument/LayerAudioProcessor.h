#pragma once

#include "engine/instrument/ZntLayer.h"
#include "engine/modules/HeldSpan.h"
#include "kernel/MidiEventsProcessor.h"

#include <array>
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
    std::int32_t steps = 64;    ///< control ticks a bend glides over; 0 applies it at once
    float inverseSteps = 1.0f / 64.0f; ///< 1 / steps, 0 for 0 steps

    /** Sets steps and its inverse (negative counts as 0). */
    void setSteps(std::int32_t n) noexcept
    {
        steps = n > 0 ? n : 0;
        inverseSteps = steps > 0 ? 1.0f / static_cast<float>(steps) : 0.0f;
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

    /** Renders the span of outputs (2 channels, replaced): automatic note, MIDI players and their
        generated events, spans, meter; the layer's voices read the span's frames to the tick.
        True when the layer was active; also stored in the layer's active flag. */
    bool render(float** inputs, float** outputs, const Tolvane::Span& span) noexcept;
    /** One span [p, p + k) without events: global modulators, voices, tail, pre-gain effects,
        level and pan, post-gain effects. True when a voice or the tail sounded. */
    bool renderSpan(float** inputs, float** outputs, int p, int k) noexcept;
    /** Multiplies [p, p + k) by the smoothed left and right gains (modulated "Level" × pan law). */
    void applyLevelAndPan(float** outputs, int p, int k) noexcept;

    [[nodiscard]] const BendRamp& getBendRamp(int channel) const noexcept { return bendChannels[static_cast<std::size_t>(channel & 15)]; }
    /** Whether the next span can take the held-span plan (for tests). */
    [[nodiscard]] bool hasHeldSpanPlan() const noexcept { return heldPlanEpoch != 0 && heldPlanEpoch == layer.getRenderEpoch(); }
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
    /** A render through the voices' held-span plan and the held level, when the whole span path
        of the layer holds (holdLayerIfSteady); false (nothing rendered) when the voices are not
        those of the plan any more. */
    bool renderHeldLayer(float** outputs, int offset, int count) noexcept;
    /** render past its held path: the players, their events, the spans. holdEpoch: the held
        epoch render may still keep when the players' events leave this render whole (0: none). */
    [[gnu::noinline]] bool renderWithPlayers(float** inputs, float** outputs, int offset, int count, std::uint64_t holdEpoch) noexcept;
    /** After a full render: whether the next renders of the epoch can take renderHeldLayer. */
    void holdLayerIfSteady(bool sounded) noexcept;
    /** After a full span: the held-span plan of the voices, when every one of them can render
        held spans through the plan (see HeldSpanSources). */
    void planHeldSpan(Tolvane::IVoiceManager& manager) noexcept;
    /** A span through the held-span plan (the caller checked that it holds): the voices'
        sources, then their mixes at their held levels, in the order the voices render ([p, p +
        k) replaced). True. */
    bool renderHeldSpan(Tolvane::IVoiceManager& manager, float** outputs, int p, int k) noexcept;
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

    /** One voice's mix in a held span: out += (0 + gain × mono) × level, per channel (or, for
        a stereo output, out += pair × level); with effect sub-voices, they run over the pair
        in scratch first. */
    struct HeldMix
    {
        LayerVoice* voice;
        HeldSpanOutput output;
        float target; ///< the level the voice steps to; at it, the span mixes at it
        float gain;   ///< target + 0 (a -0 level mixes as +0)
        const std::vector<ZntPlugin::ZntVoice*>* effects; ///< null without effect sub-voices
        int firstEffect; ///< the effects' held renders in heldEffects
        Tolvane::IBlockSizeBuffers* scratch;
        float* work[2]; ///< scratch's pair, where the effects run
        /** At its target: mixed by the layer itself. */
        bool plain;
        /** Every one of its effects offers a held render of voices side by side. */
        bool lanes;
        /** ... and keeps them in lanes across one-frame calls (HeldEffect::frameInLanes). */
        bool frameLanes;
    };
    /** A held voice with effect sub-voices, a stereo output or a level still stepping: its pair
        (in scratch unless it is the output's), the effects over it, then the voice's mix. */
    void mixHeldPair(const HeldMix& m, float* outL, float* outR, int k) noexcept;
    /** Adds one frame of a voice's pair (a, b) at its level to (left, right) and records it as
        the voice's last output. */
    static void addHeldFrame(const HeldMix& m, float a, float b, float& left, float& right) noexcept;
    /** Runs the plan's effects of m over pair. */
    void renderHeldEffects(const HeldMix& m, float** pair, int k) const noexcept
    {
        const auto count = static_cast<std::size_t>(m.effects->size());
        for (std::size_t e = 0; e < count; ++e)
        {
            const ZntPlugin::ZntVoice::HeldEffect& h = heldEffects[static_cast<std::size_t>(m.firstEffect) + e];
            h.render(h.context, pair, k);
        }
    }
    /** Voices [first, end) of the plan, plain, each with effects that all render side by side
        (at most HeldEffect::maxLaneVoices): their pairs in laneWork, piece by piece, each
        effect stage over the voices that share its lanes at once, then each voice's mix in
        their order. */
    void mixHeldLanes(int first, int end, float* outL, float* outR, int k) noexcept;
    /** mixHeldLanes of one frame, added to (left, right) as addHeldFrame adds: the voices'
        samples go from stage to stage in lanes (HeldEffect::LaneFrame). */
    void mixHeldLanesFrame(int first, int end, float& left, float& right) noexcept;
    /** One effect stage of count voices' frame x in lanes: its frameInLanes where they are kept
        together, else its lanes over their pairs (which keep them for the next frame). */
    void runLaneFrameStage(std::size_t stage, std::size_t from, int count, ZntPlugin::ZntVoice::HeldEffect::LaneFrame& x) noexcept;
    /** count voices' frame x into their pairs in laneWork (pairs[v] points at them), and back. */
    void pairsOfLaneFrame(const ZntPlugin::ZntVoice::HeldEffect::LaneFrame& x, int count, float* (*pairs)[2]) noexcept;
    static void laneFrameOfPairs(float* const (*pairs)[2], int count, ZntPlugin::ZntVoice::HeldEffect::LaneFrame& x) noexcept;
    /** One frame of the plan's voice m added to (left, right), as the voice would add it
        (outL and outR: the output frame, for the voice's own mix). */
    void addHeldVoiceFrame(const HeldMix& m, float* outL, float* outR, float& left, float& right) noexcept;
    /** One frame of the plan where some voices' effects keep them in lanes (heldFrameLanes):
        those side by side, the others one by one. */
    [[gnu::noinline]] void renderHeldFrameInLanes(float* outL, float* outR) noexcept;
    /** Each of count voices' effects (effects[v], sizes[v] of them) in their order over its
        pair, stage by stage: at each stage the voices whose effects share their lanes render in
        one call. */
    static void renderEffectStages(const ZntPlugin::ZntVoice::HeldEffect* const* effects, const std::size_t* sizes, float* (*pairs)[2],
                                   int count, int frames) noexcept;
    /** Before a full span of k frames: the voices whose effects can all render side by side in
        it (prepareSpan) take their sources ahead (LayerVoice::renderSourcesAhead), up to
        HeldEffect::maxLaneVoices at a time, and their effects run over them together; each
        voice's render in the span then mixes its pair. */
    void renderEffectsAhead(Tolvane::IVoiceManager& manager, int k) noexcept;
    /** The held render of an effect voice that offers none: its render. */
    static void renderEffectVoice(void* voice, float** pair, int count) noexcept;

    HeldSpanSources heldSources;
    static constexpr int kHeldEffectCapacity = 1024;
    std::array<ZntPlugin::ZntVoice::HeldEffect, kHeldEffectCapacity> heldEffects{};
    std::array<HeldMix, HeldSpanSources::kCapacity> heldMixes{};
    int heldMixCount = 0;
    /** The effects of the voices renderEffectsAhead takes, as prepareSpan returned them. */
    static constexpr std::size_t kAheadEffects = 8;
    std::array<std::array<ZntPlugin::ZntVoice::HeldEffect, kAheadEffects>, ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices> aheadEffects{};
    /** The pairs of voices whose effects render side by side, a piece of a span at a time. */
    static constexpr int kLaneFrames = 64;
    alignas(32) std::array<std::array<std::array<float, kLaneFrames>, 2>, ZntPlugin::ZntVoice::HeldEffect::maxLaneVoices> laneWork{};
    /** Some voice of the plan is not plain (yet). */
    bool heldStepping = false;
    /** Every voice of the plan has a mono output and no effects. */
    bool heldMonoOnly = false;
    /** The plan's mono outputs, their gains and the voices' levels (HeldMix's), side by side for
        the mix of all voices at once. */
    std::array<const float*, HeldSpanSources::kCapacity> heldMonos{};
    std::array<float, HeldSpanSources::kCapacity> heldGainsLeft{};
    std::array<float, HeldSpanSources::kCapacity> heldGainsRight{};
    std::array<float, HeldSpanSources::kCapacity> heldLevels{};
    /** The side-by-side render of each plan voice's effect at each stage of a chain of one or
        kFrameStages effects (null beyond its chain, and everywhere for none or more) and its
        context, side by side for the one-frame calls of voices kept in lanes. */
    static constexpr std::size_t kFrameStages = 2;
    std::array<std::array<decltype(ZntPlugin::ZntVoice::HeldEffect::lanes), HeldSpanSources::kCapacity>, kFrameStages> heldStageLanes{};
    std::array<std::array<void*, HeldSpanSources::kCapacity>, kFrameStages> heldStageContexts{};
    /** ... and its one-frame render of voices already in lanes (HeldEffect::frameInLanes). */
    std::array<std::array<decltype(ZntPlugin::ZntVoice::HeldEffect::frameInLanes), HeldSpanSources::kCapacity>, kFrameStages> heldStageFrames{};
    /** Every voice of the plan has the same stages' lanes, none null at the first. */
    bool heldStagesShared = false;
    /** The levels and their steps per frame of the plan's voices in a held span whose levels
        step. */
    std::array<float, HeldSpanSources::kCapacity> rampLevels{};
    std::array<float, HeldSpanSources::kCapacity> rampSteps{};
    /** The plan's stereo outputs (HeldMix's), side by side for the mix of all voices at once. */
    std::array<const float*, HeldSpanSources::kCapacity> heldLefts{};
    std::array<const float*, HeldSpanSources::kCapacity> heldRights{};
    /** Every voice of the plan has a stereo output (left and right) and no effects. */
    bool heldStereoOnly = false;
    /** Some voice of the plan has effects that keep it in lanes across one-frame calls. */
    bool heldFrameLanes = false;
    /** Every voice of the plan (2..maxLaneVoices of them) has such effects. */
    bool heldAllFrameLanes = false;
    /** The render epoch the plan was made in (0: no plan), the voice manager and the longest span. */
    std::uint64_t heldPlanEpoch = 0;
    const Tolvane::IVoiceManager* heldPlanManager = nullptr;
    std::uint64_t heldPlanListChanges = 0;
    int heldPlanFrames = 0;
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
