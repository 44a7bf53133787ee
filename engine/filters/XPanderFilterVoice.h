#pragma once

#include "engine/filters/HeldFilterLoop.h"
#include "engine/filters/XPanderFilterEffect.h"
#include "engine/filters/XPanderFilterLanes.h"
#include "engine/filters/dsp/DcBlocker.h"
#include "engine/filters/dsp/ParameterSmoother.h"
#include "engine/filters/dsp/VexLoops.h"
#include "engine/filters/dsp/XPanderFilter.h"
#include "engine/modules/ZntEffect.h"

#include <cmath>

#include <emmintrin.h>

namespace Znt
{
/** One voice of "@XPANDF" over core F (an XPanderFilter<P, m, n, VSimd<float, 2>>; the module
    builds those of run-time prewarp, XPanderVoice, whose form follows the settings): both
    channels in one vector; the wet signal passes a DC blocker (the saturator at the cascade input
    offsets an uneven wave). Cutoff, resonance and morph glide with one-pole smoothers, the mix
    with the dry/wet dezipper of the effect voice base; the settings' times are copied at
    construction and settingsChanged.

    Per block the routine is chosen once from the settled flags (coefficients per frame only while
    cutoff or resonance glide, weights per frame only while the morph glides), and the frames
    then run without a branch on them. In the render epoch of its last full render
    (ILayerHost::getRenderEpoch) the voice renders held: it takes the routine that render chose
    without looking again, until a glide that ran in it settles. Voices that hold the settled
    routine of the same core and leading zero weights render side by side for their layer, one
    voice a lane (lanesOf, XPanderFilterLanes.h), with the same samples; across the layer's
    spans their states stay in the lanes from call to call (KeptXPanderLanes). 32-byte aligned
    (the core holds vectors). Audio thread for render and setParameter; no allocation, no lock. */
/** What an "@XPANDF" voice's kept lanes carry back into it or take from it alone: the core, the DC
    blocker and the mix weights. */
template <typename F>
struct XPanderKeptState
{
    F filter;
    Tolvane::Dsp::DcBlocker<VSimd<float, 2>> dcBlocker;
    Tolvane::Dsp::XPanderWeights mixWeights{};
};

template <typename F>
class alignas(32) XPanderFilterEffect::Voice : public ZntEffect::VoiceWithDryWetDezipper<ZntPlugin::ZntVoice>,
                                            public ::Znt::Filter::KeptLaneMember<XPanderFilterEffect::Voice<F>, XPanderKeptState<F>>
{
    using Base = ZntEffect::VoiceWithDryWetDezipper<ZntPlugin::ZntVoice>;
    using V = VSimd<float, 2>;

public:
    // Names of the base that depends on the voice type.
    using LaneMember = ::Znt::Filter::KeptLaneMember<XPanderFilterEffect::Voice<F>, XPanderKeptState<F>>;
    using LaneMember::inKeptLanes;
    using LaneMember::laneState;
    using Filter = F;
    using Weights = Tolvane::Dsp::XPanderWeights;

    /** The layer's spans keep these voices in lanes (KeptXPanderLanes), its one-frame calls too. */
    static constexpr bool keepsFrames = true;

    explicit Voice(XPanderFilterEffect* owner) : Base(owner), xpander(owner)
    {
        // A core of run-time prewarp takes the form of the variant the settings choose, as the
        // voice manager being built does.
        if constexpr (F::cutoffApproximation == Tolvane::Dsp::xpanderPrewarpAtRunTime)
            laneState().filter.setPrewarp(XPanderFilterEffect::chooseVariant(owner->getXPanderSettings().get()).cutoffApproximation);
        laneState().filter.clear();
        settingsChanged();
    }
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    HeldEffect getHeldEffect(std::uint64_t epoch) noexcept override
    {
        if (!::Znt::Filter::holdsIn(held, epoch))
            return {};
        return heldEffect();
    }
    HeldEffect prepareSpan() noexcept override
    {
        const std::uint64_t epoch = renderEpochOf(*xpander);
        if (epoch == 0)
            return {};
        if (epoch != held.epoch)
            chooseRoutine(epoch);
        if (held.epoch != epoch || held.lanes == nullptr)
            return {};
        return heldEffect();
    }
    void setParameter(int index, float value, float previousValue) noexcept override;

    /** Re-reads the four glide times; the mix jumps to the voice's "Dry/Wet". Main thread,
        render suspended. */
    void settingsChanged() override
    {
        // What kept lanes hold of the voice (its mix) follows the settings: its state comes back first.
        (void)laneState();
        const XPanderFilterSettingsValues s = xpander->getXPanderSettings().get();
        const float fs = xpander->getSampleRate();
        morph.pole = smoothingCoefficient(s.morphSmoothingTimeMs, fs);
        cutoff.pole = smoothingCoefficient(s.cutoffSmoothingTimeMs, fs);
        rez.pole = smoothingCoefficient(s.rezSmoothingTimeMs, fs);
        dezipper.coefficient = smoothingCoefficient(s.dryWetSmoothingTimeMs, fs);
        dezipper.reset(this->getNumValues() > ZntEffect::kDryWet ? this->getModulatedValue(ZntEffect::kDryWet) : 0.0f);
    }
    /** Smoothing and DC blocker coefficients and the normalised cutoff follow the new rate. */
    void sampleRateChanged(float sampleRate) noexcept override
    {
        const XPanderFilterSettingsValues s = xpander->getXPanderSettings().get();
        morph.pole = smoothingCoefficient(s.morphSmoothingTimeMs, sampleRate);
        cutoff.pole = smoothingCoefficient(s.cutoffSmoothingTimeMs, sampleRate);
        rez.pole = smoothingCoefficient(s.rezSmoothingTimeMs, sampleRate);
        laneState().dcBlocker.reset(Tolvane::Dsp::filterDcBlockerHz, sampleRate);
        Base::sampleRateChanged(sampleRate);
    }
    /** The links once (no parent voice), then the jumps of clearState. */
    void applyInitialModulation() noexcept override
    {
        Base::applyInitialModulation();
        clearState();
    }
    /** Silent core and DC blocker; cutoff, resonance and morph at their targets with the
        coefficients of those; the mix at the voice's "Dry/Wet" with its coefficient recomputed;
        the next render is a full one. */
    void clearState() noexcept override
    {
        held.epoch = 0;
        auto& [filter, dcBlocker, mixWeights] = laneState();
        filter.clear();
        dcBlocker.reset(Tolvane::Dsp::filterDcBlockerHz, xpander->getSampleRate());
        cutoff.snapTo(cutoff.target);
        rez.snapTo(rez.target);
        morph.snapTo(morph.target);
        filter.computeCoefficients(rez.target, cutoff.target);
        dezipper.coefficient = smoothingCoefficient(xpander->getXPanderSettings().getDryWetSmoothingTimeMs(), xpander->getSampleRate());
        Base::clearState();
    }
    /** As clearState (the name the effect voice base gives it). */
    void clear() noexcept { clearState(); }
    /** As applyInitialModulation. */
    void afterStart() noexcept { applyInitialModulation(); }

    /** exp(−2π / (ms × 0.001 × fs)); 0 for a time of 0, and for a negative or NaN one (its
        coefficient would exceed 1 and the glide diverge). */
    [[nodiscard]] static float smoothingCoefficient(float ms, float fs) noexcept
    {
        return ::Znt::Glide::pole(ms, fs);
    }

    [[nodiscard]] const Tolvane::Dsp::ParameterSmoother& getCutoffSmoother() const noexcept { return cutoff; }
    [[nodiscard]] const Tolvane::Dsp::ParameterSmoother& getRezSmoother() const noexcept { return rez; }
    [[nodiscard]] const Tolvane::Dsp::ParameterSmoother& getMorphSmoother() const noexcept { return morph; }
    /** The weights (settings no lane render changes). */
    [[nodiscard]] const Weights& getMixWeights() const noexcept { return this->stateSettings().mixWeights; }
    /** The core, its state back from the lanes first. */
    [[nodiscard]] const F& getFilter() noexcept { return laneState().filter; }
    /** Whether a call in the layer's render epoch now in force renders held. For tests. */
    [[nodiscard]] bool rendersHeld() const noexcept { return ::Znt::Filter::holdsIn(held, renderEpochOf(*xpander)); }
    /** The sets that keep this module's voices in lanes. */
    [[nodiscard]] ::Znt::Filter::KeptXPanderLanes& keptSets() const noexcept { return xpander->getKeptLanes(); }

private:
    using LaneMember::ownState;
    using Span = bool (*)(Voice&, float**, float**, int, int) noexcept;
    using Frame = bool (*)(Voice&, float**, float**, int) noexcept;
    using SideBySide = void (*)(void* const*, float** const*, int, int) noexcept;

    void blend(Weights& mixWeights, float x) const noexcept
    {
        for (std::size_t i = 0; i < mixWeights.size(); ++i)
            mixWeights[i] = (*modeA)[i] + ((*modeB)[i] - (*modeA)[i]) * x;
    }

    /** The routine of the settled flags: 4 cutoff or resonance glide, 2 the morph, 1 the mix. */
    [[nodiscard]] unsigned routine() const noexcept
    {
        return (!cutoff.settled || !rez.settled ? 4u : 0u) | (!morph.settled ? 2u : 0u) | (!dezipper.settled ? 1u : 0u);
    }
    /** The full render: the weights, the routine, and what a held render takes of them. */
    [[gnu::noinline]] bool renderFull(float** inputs, float** outputs, int offset, int count, std::uint64_t epoch) noexcept;
    /** The full render's choice: the weights and the routine, held for the epoch. */
    void chooseRoutine(std::uint64_t epoch) noexcept;
    /** The frames of a span, then the settling of what glided in it (a glide that settles ends
        the hold). First: leading weights that are 0 (only while the morph holds). */
    template <bool GlideCoefficients, bool GlideMorph, bool GlideMix, int First = 0>
    bool renderSpan(float** inputs, float** outputs, int offset, int count) noexcept;
    /** One frame with everything settled: the operations of renderSpan without its loop and the
        copy of the core, the host's one-frame call. */
    template <int First>
    bool renderFrame(float** inputs, float** outputs, int offset) noexcept;
    /** renderSpan and renderFrame as plain functions, and compiled for AVX (VexLoops.h). */
    template <bool GlideCoefficients, bool GlideMorph, bool GlideMix, int First = 0>
    static bool spanOf(Voice& v, float** inputs, float** outputs, int offset, int count) noexcept
    {
        return v.renderSpan<GlideCoefficients, GlideMorph, GlideMix, First>(inputs, outputs, offset, count);
    }
    template <bool GlideCoefficients, bool GlideMorph, bool GlideMix, int First = 0>
    V3_VEX_LOOP static bool spanOfVex(Voice& v, float** inputs, float** outputs, int offset, int count) noexcept
    {
        return v.renderSpan<GlideCoefficients, GlideMorph, GlideMix, First>(inputs, outputs, offset, count);
    }
    template <int First>
    static bool frameOf(Voice& v, float** inputs, float** outputs, int offset) noexcept
    {
        return v.renderFrame<First>(inputs, outputs, offset);
    }
    template <int First>
    V3_VEX_LOOP static bool frameOfVex(Voice& v, float** inputs, float** outputs, int offset) noexcept
    {
        return v.renderFrame<First>(inputs, outputs, offset);
    }
    /** The count of leading mix weights that are 0, at most 4. */
    [[nodiscard]] int leadingZeroWeights() const noexcept
    {
        int n = 0;
        while (n < 4 && this->stateSettings().mixWeights[static_cast<std::size_t>(n)] == 0.0f)
            ++n;
        return n;
    }

    XPanderFilterEffect* xpander;
    Tolvane::Dsp::ParameterSmoother cutoff;
    Tolvane::Dsp::ParameterSmoother rez;
    Tolvane::Dsp::ParameterSmoother morph;
    const Weights* modeA = &Tolvane::Dsp::xpanderModeRow(0);
    const Weights* modeB = &Tolvane::Dsp::xpanderModeRow(0);
    bool mixDirty = true;
    /** The held render: the epoch of the last full render and the routine, one-frame form (none
        while anything glides) it chose. */
    Span heldSpan = nullptr;
    Frame heldFrame = nullptr;
    struct Held
    {
        std::uint64_t epoch = 0;
        /** The side-by-side form of the settled routine (none while anything glides). */
        SideBySide lanes = nullptr;
    } held;
    template <typename>
    friend struct ::Znt::Filter::KeptLaneSets;
    friend struct ::Znt::Filter::SideBySide;
    /** getHeldEffect's render with its lanes, which keep single frames where the AVX loops run
        (the kept form is AVX only). */
    [[nodiscard]] HeldEffect heldEffect() noexcept
    {
        const bool keeps = held.lanes != nullptr && Tolvane::Dsp::vexLoopsEnabled();
        return {&renderHeldEffect, this, held.lanes, keeps ? &::Znt::Filter::KeptXPanderLanes::frameInLanes<Voice> : nullptr};
    }
    /** getHeldEffect's render: the held loop, or render itself once the hold ended. */
    static void renderHeldEffect(void* context, float** pair, int count) noexcept
    {
        Voice& v = *static_cast<Voice*>(context);
        if (v.held.epoch == 0)
        {
            v.Voice::render(pair, pair, 0, count);
            return;
        }
        ::Znt::Filter::beginOwnRender(v);
        if (count == 1 && v.heldFrame != nullptr)
            v.heldFrame(v, pair, pair, 0);
        else
            v.heldSpan(v, pair, pair, 0, count);
    }
    /** The voice as a lane kernel takes it, over pair (its state back from kept lanes first). */
    [[nodiscard]] ::Znt::Filter::XPanderLanes::Voice laneRecord(float** pair) noexcept
    {
        ::Znt::Filter::XPanderLanes::Voice l{};
        const auto& [filter, dcBlocker, mixWeights] = laneState();
        for (int r = 0; r < 4; ++r)
            filter.stageStates[r].storePair(l.stages[r]);
        for (int r = 0; r < 10; ++r)
            filter.decimatorRegisters[r].storePair(l.registers[r]);
        dcBlocker.mean.storePair(l.dcMean);
        l.g = filter.getStageGain();
        l.oneMinusG = 1.0f - filter.getStageGain();
        l.k = filter.getFeedbackGain();
        l.n = filter.getLoopNormaliser();
        const typename F::SampleWeights w = filter.sampleWeights(mixWeights.data());
        for (int r = 0; r < 5; ++r)
            l.weights[r] = w.w[r].lane(0);
        l.inputGain = w.inputGain.lane(0);
        l.dcGain = dcBlocker.g;
        l.mix = dezipper.target;
        l.left = pair[0];
        l.right = pair[1];
        return l;
    }
    /** The stage states, registers and means a lane kernel left in l. */
    void takeLaneRecord(const ::Znt::Filter::XPanderLanes::Voice& l) noexcept
    {
        auto& [filter, dcBlocker, mixWeights] = ownState();
        for (int r = 0; r < 4; ++r)
            filter.stageStates[r] = V::loadPair(l.stages[r]);
        for (int r = 0; r < 10; ++r)
            filter.decimatorRegisters[r] = V::loadPair(l.registers[r]);
        dcBlocker.mean = V::loadPair(l.dcMean);
    }

    /** The settled held routine of First leading zero weights for n voices side by side
        (HeldEffect::lanes): those that hold it run in the lanes of the AVX kernels where the
        processor runs AVX, else of the SSE2 ones; any other renders its own. Short spans
        (keptSpanFrames) of several voices that all hold it run on their states kept in the lanes
        from call to call (KeptXPanderLanes); one frame of the others runs in each one's own
        frame form. */
    template <int First>
    static void lanesOf(void* const* contexts, float** const* pairs, int n, int count) noexcept
    {
        lanesFor(&Voice::lanesOf<First>, First, contexts, pairs, n, count);
    }
    /** lanesOf's one body for every First (each entry tells the voices that hold it apart). */
    [[gnu::noinline]] static void lanesFor(SideBySide self, int first, void* const* contexts, float** const* pairs, int n, int count) noexcept
    {
        namespace Lanes = ::Znt::Filter::XPanderLanes;
        if (::Znt::Filter::SideBySide::kept<Voice, Lanes::maxVoices>(
                reinterpret_cast<const void*>(self), contexts, pairs, n, count,
                [first] { return Lanes::keptKernelsAvx(F::oversampling, F::distortionModel, first); }))
            return;
        // One frame is cheaper in the voice's own frame form than gathered into lanes.
        ::Znt::Filter::SideBySide::gathered<Voice, Lanes::Voice, Lanes::maxVoices>(
            contexts, pairs, n, count, [self](const Voice& v, int c) { return c != 1 && v.held.epoch != 0 && v.held.lanes == self; },
            [](Voice& v, float** pair, int c) { renderHeldEffect(&v, pair, c); },
            [first](Lanes::Voice* lanes, int m, int c) {
                (Tolvane::Dsp::vexLoopsEnabled() ? Lanes::kernelAvx(F::oversampling, F::distortionModel, first)
                                                 : Lanes::kernelSse2(F::oversampling, F::distortionModel, first))(lanes, m, c);
            });
    }
};

/** The voice type the module builds for P sub-steps and saturator N: its prewarp form is the
    settings' at construction (the prewarp only shapes the coefficients, so the three forms share
    every loop). */
template <int P, int N>
using XPanderVoice = XPanderFilterEffect::Voice<Tolvane::Dsp::XPanderFilter<P, Tolvane::Dsp::xpanderPrewarpAtRunTime, N, VSimd<float, 2>>>;

template <typename F>
void XPanderFilterEffect::Voice<F>::setParameter(int index, float v, float previous) noexcept
{
    // What kept lanes hold of the voice follows its parameters: its state comes back first.
    (void)laneState();
    switch (index)
    {
    case ZntEffect::kDryWet:
        Base::setParameter(index, v, previous);
        break;
    case kCutoff:
        cutoff.setTarget(normalisedCutoff(v, xpander->getSamplePeriod()));
        break;
    case kRez:
        rez.setTarget(v);
        break;
    case kModeA:
        modeA = &Tolvane::Dsp::xpanderModeRow(Tolvane::Dsp::xpanderModeNumber(v));
        mixDirty = true;
        break;
    case kModeB:
        modeB = &Tolvane::Dsp::xpanderModeRow(Tolvane::Dsp::xpanderModeNumber(v));
        mixDirty = true;
        break;
    case kMorph:
        morph.setTarget(v);
        break;
    default:
        break;
    }
}

template <typename F>
template <int First>
bool XPanderFilterEffect::Voice<F>::renderFrame(float** inputs, float** outputs, int offset) noexcept
{
    auto& [filter, dcBlocker, mixWeights] = ownState();
    const typename F::SampleWeights w = filter.sampleWeights(mixWeights.data());
    const V x(typename V::Batch(_mm_unpacklo_ps(_mm_load_ss(inputs[0] + offset), _mm_load_ss(inputs[1] + offset))));
    const V y = dcBlocker.process(filter.template processSample<First>(x, w));
    const V out = x + (y - x) * V(dezipper.target);
    outputs[0][offset] = out.lane(0);
    outputs[1][offset] = out.lane(1);
    return true;
}

template <typename F>
template <bool GlideCoefficients, bool GlideMorph, bool GlideMix, int First>
bool XPanderFilterEffect::Voice<F>::renderSpan(float** inputs, float** outputs, int offset, int count) noexcept
{
    const bool cutoffMoves = !cutoff.settled;
    const bool rezMoves = !rez.settled;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    const float mixTarget = dezipper.target;
    XPanderKeptState<F>& state = ownState();
    F& filter = state.filter;
    Tolvane::Dsp::DcBlocker<V>& dcBlocker = state.dcBlocker;
    Weights& mixWeights = state.mixWeights;
    V mean = dcBlocker.mean;
    const V dcGain(dcBlocker.g);
    const auto frames = [&](F& core) noexcept {
        // The weights as samples: once per block while the morph and the resonance hold.
        typename F::SampleWeights w = core.sampleWeights(mixWeights.data());
        for (int i = 0; i < count; ++i)
        {
            if constexpr (GlideCoefficients)
            {
                const float c = cutoffMoves ? cutoff.step() : cutoff.target;
                const float r = rezMoves ? rez.step() : rez.target;
                core.computeCoefficients(r, c);
            }
            if constexpr (GlideMorph)
                blend(mixWeights, morph.step());
            if constexpr (GlideCoefficients || GlideMorph)
                w = core.sampleWeights(mixWeights.data());
            const V x(typename V::Batch(_mm_unpacklo_ps(_mm_load_ss(inL + i), _mm_load_ss(inR + i))));
            const V y = Tolvane::Dsp::DcBlocker<V>::step(core.template processSample<GlideMorph ? 0 : First>(x, w), mean, dcGain);
            float d = mixTarget;
            if constexpr (GlideMix)
                d = dezipper.step();
            const V out = x + (y - x) * V(d);
            outL[i] = out.lane(0);
            outR[i] = out.lane(1);
        }
    };
    if constexpr (GlideCoefficients)
        frames(filter);
    else
    {
        // Coefficients fixed for the block: the core runs on a local copy, written back after.
        F local = filter;
        frames(local);
        filter = local;
    }
    dcBlocker.mean = mean;
    if constexpr (GlideCoefficients || GlideMorph || GlideMix)
    {
        // Settling at the end of a control block, however the host cuts it: dry/wet, morph,
        // cutoff, resonance.
        if (!spanEndsAtTick(*xpander, count))
            return true;
        constexpr unsigned ran = (GlideCoefficients ? 4u : 0u) | (GlideMorph ? 2u : 0u) | (GlideMix ? 1u : 0u);
        if (!dezipper.settled)
            dezipper.settle();
        if (!morph.settled)
        {
            morph.endOfBlock();
            // The last glide frame blended with a value just short of the target: blend once
            // more at the target, so the weights land exactly on it.
            if (morph.settled)
                blend(mixWeights, morph.target);
        }
        if (!cutoff.settled)
            cutoff.endOfBlock();
        if (!rez.settled)
            rez.endOfBlock();
        if (routine() != ran)
            held.epoch = 0;
    }
    return true;
}

template <typename F>
bool XPanderFilterEffect::Voice<F>::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    if (inputs == nullptr || outputs == nullptr || count <= 0)
        return true;
    ::Znt::Filter::beginOwnRender(*this);
    // Held: what the full render of this epoch read from the values and the flags can only have
    // changed with the epoch or with a glide that settled.
    const std::uint64_t epoch = renderEpochOf(*xpander);
    if (epoch == held.epoch && epoch != 0)
    {
        if (count == 1 && heldFrame != nullptr)
            return heldFrame(*this, inputs, outputs, offset);
        return heldSpan(*this, inputs, outputs, offset, count);
    }
    return renderFull(inputs, outputs, offset, count, epoch);
}

template <typename F>
bool XPanderFilterEffect::Voice<F>::renderFull(float** inputs, float** outputs, int offset, int count, std::uint64_t epoch) noexcept
{
    chooseRoutine(epoch);
    if (count == 1 && heldFrame != nullptr)
        return heldFrame(*this, inputs, outputs, offset);
    return heldSpan(*this, inputs, outputs, offset, count);
}

template <typename F>
void XPanderFilterEffect::Voice<F>::chooseRoutine(std::uint64_t epoch) noexcept
{
    if (morph.settled && mixDirty)
    {
        // New weights: the state comes back from the lanes that kept the last ones.
        blend(laneState().mixWeights, morph.target);
        mixDirty = false;
    }
    const unsigned way = routine();
#define V3_XPANDER_ROW(R)                                                                              \
    {&Voice::R<false, false, false>, &Voice::R<false, false, true>, &Voice::R<false, true, false>,     \
     &Voice::R<false, true, true>,   &Voice::R<true, false, false>, &Voice::R<true, false, true>,      \
     &Voice::R<true, true, false>,   &Voice::R<true, true, true>}
    static constexpr Span spans[2][8] = {V3_XPANDER_ROW(spanOf), V3_XPANDER_ROW(spanOfVex)};
#undef V3_XPANDER_ROW
    // Everything settled (the steady state of a held note): the output sum skips the leading
    // zero weights.
#define V3_XPANDER_STEADY(R)                                                                           \
    {&Voice::R<false, false, false, 0>, &Voice::R<false, false, false, 1>,                             \
     &Voice::R<false, false, false, 2>, &Voice::R<false, false, false, 3>,                             \
     &Voice::R<false, false, false, 4>}
    static constexpr Span steady[2][5] = {V3_XPANDER_STEADY(spanOf), V3_XPANDER_STEADY(spanOfVex)};
#undef V3_XPANDER_STEADY
    static constexpr Frame frames[2][5] = {
        {&Voice::frameOf<0>, &Voice::frameOf<1>, &Voice::frameOf<2>, &Voice::frameOf<3>, &Voice::frameOf<4>},
        {&Voice::frameOfVex<0>, &Voice::frameOfVex<1>, &Voice::frameOfVex<2>, &Voice::frameOfVex<3>, &Voice::frameOfVex<4>}};
    const int vex = Tolvane::Dsp::vexLoopsEnabled() ? 1 : 0;
    const int first = way == 0 ? leadingZeroWeights() : 0;
    held.epoch = epoch; // before the span: a glide that settles in it ends the hold
    heldSpan = way == 0 ? steady[vex][first] : spans[vex][way];
    heldFrame = way == 0 ? frames[vex][first] : nullptr;
    static constexpr SideBySide sideBySide[5] = {&Voice::lanesOf<0>, &Voice::lanesOf<1>, &Voice::lanesOf<2>, &Voice::lanesOf<3>, &Voice::lanesOf<4>};
    const SideBySide keptLoop = held.lanes;
    held.lanes = way == 0 ? sideBySide[first] : nullptr;
    this->keepLanesIf(held.lanes == keptLoop);
}
} // namespace Znt
