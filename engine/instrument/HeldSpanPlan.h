#pragma once

#include "engine/modules/HeldSpan.h"
#include "engine/modules/IModuleHost.h"
#include "engine/modules/ZntPlugin.h"
#include "kernel/BlockSizeBuffers.h"
#include "kernel/IVoiceManager.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Znt
{
class LayerVoice;
class ZntLayer;

/** The one mover of a layer's render epoch (ILayerHost::getRenderEpoch), owned by its held-span
    plan: one entry per kind of event that may change how the layer's voices render, called where
    that event enters the layer, before it reaches a voice. The voices, their modules and their
    sub-voices never move the epoch: whatever they do happens inside one of these events (a
    MIDI message, a tick, a change of the layer or of all its voices, a render suspension) or in a
    render (the end of a voice). A held render whose event forgot its entry fails the held
    paths' checks in debug builds (V3_FAST_PATH_EXPECTS), where the full render's conditions are
    tested again. Any thread, as the entries say. */
class RenderEpochs
{
public:
    explicit RenderEpochs(ILayerHost& layer) noexcept : layer(layer) {}
    RenderEpochs(const RenderEpochs&) = delete;
    RenderEpochs& operator=(const RenderEpochs&) = delete;

    /** A control tick (full or light): the voices that ended leave, parameter changes, block
        values and modulation reach the voices. Audio thread. */
    void tick() noexcept { move(); }
    /** A MIDI message the layer takes, from the instrument or its players: notes start, end,
        glide and steal, the pedal holds or releases them, controllers, pressure and bend reach
        the voices and their modules. Audio thread. */
    void midiMessage() noexcept { move(); }
    /** A voice, one of its sources, or a source shared by several voices ended or broke up in a
        render: the held spans must not run it again. Audio thread. */
    void sourceEnded() noexcept { move(); }
    /** Voices started, faded, stopped or stolen from outside the layer's own MIDI and ticks: a
        kill, fade or stop of every voice (the host's reset, a preset change, a polyphony of one),
        another layer's note in the same exclusive zone. The thread of the caller. */
    void voicesChanged() noexcept { move(); }
    /** A change of the layer itself: start, stop, suspend, resume, sample rate, settings,
        polyphony. Main thread (audio stopped or the render suspended), or the audio thread. */
    void layerChanged() noexcept { move(); }
    /** A render suspension ends: whatever the main thread changed under it (states, modules,
        links, settings) renders in full first. Main thread, before the render resumes. */
    void suspensionEnded() noexcept { move(); }
    /** A span begins: with held renders off (ILayerHost::setHeldRendersAllowed, the reference
        form) every span is an epoch of its own. Audio thread. */
    void beginSpan() noexcept
    {
        if (!ILayerHost::getHeldRendersAllowed())
            move();
    }

private:
    void move() noexcept { layer.moveRenderEpoch(); }

    ILayerHost& layer;
};

/** A layer's held-span plan: after a full span whose voices can all render held (see
    HeldSpanSources), the further spans of the same render epoch run the voices' sources, then
    mix the voices' outputs at their held levels, in the order the voices render, with each
    voice's effect sub-voices over its pair (side by side in lanes where they offer it, and kept
    in lanes across one-frame calls). The samples are those of the voices' own renders.

    The plan holds while the layer's render epoch stays (ILayerHost::getRenderEpoch), the voice
    list did not change and a span is no longer than the plan's longest. Audio thread; fixed
    capacity, nothing allocates. The batching policy of the lanes (which voices share a call,
    how many a vector) lives in mixHeldLanes, renderHeldFrameInLanes and renderEffectStages. */
class HeldSpanPlan
{
public:
    explicit HeldSpanPlan(ZntLayer& owner) noexcept;
    HeldSpanPlan(const HeldSpanPlan&) = delete;
    HeldSpanPlan& operator=(const HeldSpanPlan&) = delete;

    /** The layer's render epochs: the entries that move them. */
    [[nodiscard]] RenderEpochs& epochs() noexcept { return renderEpochs; }

    /** Whether the plan was made in the render epoch now in force. */
    [[nodiscard]] bool isCurrent() const noexcept { return planEpoch != 0 && planEpoch == epochReader.getRenderEpoch(); }
    /** Whether the plan is of manager's voices as they are listed now. */
    [[nodiscard]] bool isFor(const Tolvane::IVoiceManager& manager) const noexcept
    {
        return &manager == planManager && manager.getListChanges() == planListChanges;
    }
    /** Whether the next span of k frames of manager's voices takes the plan: made in the epoch now
        in force, of these voices (unless the list changed or a voice was marked finished since)
        and k within getMaxFrames. */
    [[nodiscard]] bool holds(const Tolvane::IVoiceManager& manager, int k) const noexcept
    {
        return planEpoch == epochReader.getRenderEpoch() && planManager == &manager && k <= planFrames
               && manager.getListChanges() == planListChanges;
    }
    /** The render epoch the plan was made in (0: none). */
    [[nodiscard]] std::uint64_t getEpoch() const noexcept { return planEpoch; }
    /** The longest span the plan renders. */
    [[nodiscard]] int getMaxFrames() const noexcept { return planFrames; }
    /** No plan until the next make. */
    void forget() noexcept { planEpoch = 0; }

    /** After a full span: the plan of manager's voices, when every one of them can render held
        spans through it; else none. */
    void make(Tolvane::IVoiceManager& manager) noexcept;
    /** A span through the plan (the caller checked that it holds): the voices' sources, then
        their mixes at their held levels, in the order the voices render ([p, p + k) of outputs
        replaced). True. */
    bool render(float** outputs, int p, int k) noexcept;
    /** Before a full span of k frames: the voices whose effects can all render side by side in
        it (prepareSpan) take their sources ahead (LayerVoice::renderSourcesAhead), up to
        HeldEffect::maxLaneVoices at a time, and their effects run over them together; each
        voice's render in the span then mixes its pair. */
    void renderEffectsAhead(Tolvane::IVoiceManager& manager, int k) noexcept;

private:
    /** No voice of the plan was marked finished, and each one's way still stands
        (LayerVoice::heldWayStands): the precondition check of render. */
    [[nodiscard]] bool voicesStillHold() const noexcept;

    ZntLayer& layer;
    /** The layer's render epochs, and the entries that move them. */
    const ILayerHost& epochReader;
    RenderEpochs renderEpochs;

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
    std::uint64_t planEpoch = 0;
    const Tolvane::IVoiceManager* planManager = nullptr;
    std::uint64_t planListChanges = 0;
    int planFrames = 0;
};
} // namespace Znt
