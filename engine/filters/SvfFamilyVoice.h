#pragma once

#include "engine/filters/FilterSettings.h"
#include "engine/filters/HeldFilterLoop.h"
#include "engine/filters/KeptLaneSets.h"
#include "engine/filters/dsp/DcBlocker.h"
#include "engine/filters/dsp/ParameterSmoother.h"
#include "engine/filters/dsp/VSimd.h"
#include "engine/filters/dsp/VexLoops.h"
#include "kernel/VoiceManager.h"

#include <memory>
#include <type_traits>

namespace Znt::Filter
{
/** What the voices of the filters on two-lane state-variable cores ("@OTAF", "@SH101F") share:
    the gliding cutoff and resonance, the held loop and its render entries, the loop wrappers the
    held tables point at, and the core's state and DC blocker in lane records.

    Voice derives from it (and makes it a friend); it gives chooseLoop(epoch), renderSpan<P...>,
    renderFrame<P...> and its lane records' own fields, and may hide resetFamilySmoothing(fs)
    (more smoothers) and clearFamilyState() (more state). Module gives getFilterSettings() and
    getKeptLanes(); State holds filter (the core) and dcBlocker. Audio thread; nothing allocates. */
template <typename Voice, typename Module, typename State>
class alignas(32) SvfFamilyVoice : public ZntPlugin::ZntVoice, public KeptLaneMember<Voice, State>
{
public:
    using LaneMember = KeptLaneMember<Voice, State>;
    using LaneMember::inKeptLanes;
    using LaneMember::laneState;

    /** The layer's spans keep these voices in lanes (the module's getKeptLanes), its one-frame
        calls too. */
    static constexpr bool keepsFrames = true;

    explicit SvfFamilyVoice(Module* owner) : ZntVoice(owner), module(owner), settings(owner->getFilterSettings().get()) {}
    SvfFamilyVoice(const SvfFamilyVoice&) = delete;
    SvfFamilyVoice& operator=(const SvfFamilyVoice&) = delete;

    [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override
    {
        return renderHeldOrFull(self(), *module, inputs, outputs, offset, count);
    }
    HeldEffect getHeldEffect(std::uint64_t epoch) noexcept override { return heldEffectOf(self(), epoch); }
    HeldEffect prepareSpan() noexcept override { return preparedSpanOf(self(), *module); }
    /** A filter voice runs until its owner releases it. */
    void noteOff(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    /** Takes the settings again, then clears. Main thread, render suspended. */
    void settingsChanged() override
    {
        settings = module->getFilterSettings().get();
        clearState();
    }
    /** The incoming modulation (when the voice has no parent), then the smoothers snap to it. */
    void applyInitialModulation() noexcept override
    {
        ZntVoice::applyInitialModulation();
        resetSmoothing();
    }
    /** Core and DC blocker state to 0, smoothers snapped, then the family's own state; the next
        render is a full one (whatever thread clears). */
    void clearState() noexcept override
    {
        held.epoch = 0;
        laneState().filter.clear();
        resetSmoothing();
        self().clearFamilyState();
    }

    [[nodiscard]] const Tolvane::Dsp::ParameterSmoother& getCutoffSmoother() const noexcept { return cutoff; }
    [[nodiscard]] const Tolvane::Dsp::ParameterSmoother& getRezSmoother() const noexcept { return rez; }
    /** Whether a call in the layer's render epoch now in force renders held. For tests. */
    [[nodiscard]] bool rendersHeld() const noexcept { return holdsIn(held, renderEpochOf(*module)); }
    /** The sets that keep this module's voices in lanes. */
    [[nodiscard]] auto& keptSets() const noexcept { return module->getKeptLanes(); }

protected:
    using LaneMember::ownState;
    using Span = typename HeldLoop<Voice>::Span;
    using Frame = typename HeldLoop<Voice>::Frame;
    using Lanes = typename HeldLoop<Voice>::Lanes;
    /** The fewest voices that render a long span side by side: two render about as fast alone
        (each runs its two channels in one vector; the lane kernel costs as much for two voices as
        for four). A family whose lanes render two faster sets its own. */
    static constexpr int minLaneVoices = 3;

    /** Hooks a family hides: its own smoothers at rate fs, its own state at a clear. */
    void resetFamilySmoothing(float) noexcept {}
    void clearFamilyState() noexcept {}

    void resetSmoothing() noexcept
    {
        const float fs = module->getSampleRate();
        cutoff.reset(settings.cutoffSmoothingTimeMs, fs);
        rez.reset(settings.rezSmoothingTimeMs, fs);
        self().resetFamilySmoothing(fs);
        State& s = laneState();
        s.filter.setSampleRate(fs);
        s.filter.setCoefficients(cutoff.target, rez.target);
        s.dcBlocker.reset(Tolvane::Dsp::filterDcBlockerHz, fs);
    }

    /** At the end of a control block the glides that ran in it settle; with both settled the
        hold ends, so the next block takes the loop on the stored coefficients. */
    void settleCoefficientGlides(bool cutoffMoved, bool rezMoved) noexcept
    {
        if (cutoffMoved)
            cutoff.endOfBlock();
        if (rezMoved)
            rez.endOfBlock();
        if (cutoff.settled && rez.settled)
            held.epoch = 0;
    }

    /** The full render: the block values, the loop, and what a held render takes of them. */
    [[gnu::noinline]] bool renderFull(float** inputs, float** outputs, int offset, int count, std::uint64_t epoch) noexcept
    {
        self().chooseLoop(epoch);
        return held.run(self(), inputs, outputs, offset, count);
    }

    /** renderSpan and renderFrame as plain functions, and compiled for AVX (VexLoops.h). */
    template <auto... P>
    static bool spanOf(Voice& v, float** inputs, float** outputs, int offset, int count, float mix) noexcept
    {
        return v.template renderSpan<P...>(inputs, outputs, offset, count, mix);
    }
    template <auto... P>
    V3_VEX_LOOP static bool spanOfVex(Voice& v, float** inputs, float** outputs, int offset, int count, float mix) noexcept
    {
        return v.template renderSpan<P...>(inputs, outputs, offset, count, mix);
    }
    template <auto... P>
    static bool frameOf(Voice& v, float** inputs, float** outputs, int offset, float mix) noexcept
    {
        return v.template renderFrame<P...>(inputs, outputs, offset, mix);
    }
    template <auto... P>
    V3_VEX_LOOP static bool frameOfVex(Voice& v, float** inputs, float** outputs, int offset, float mix) noexcept
    {
        return v.template renderFrame<P...>(inputs, outputs, offset, mix);
    }

    /** The fields of the voice's lane record over pair that every family's kernels take: the
        core's state, the DC blocker's mean and gain, the mix and the pair (the state back from
        kept lanes first). */
    template <typename Record>
    void fillLaneRecord(Record& l, float** pair) noexcept
    {
        const State& s = laneState();
        const auto state = s.filter.loadLanes();
        const VFloat2* fields[7] = {&state.s1, &state.s2, &state.t1, &state.t2, &state.fb, &state.fbBefore, &state.change};
        for (int f = 0; f < 7; ++f)
            fields[f]->storePair(l.state[f]);
        s.dcBlocker.mean.storePair(l.dcMean);
        l.dcGain = s.dcBlocker.g;
        l.mix = held.mix;
        l.left = pair[0];
        l.right = pair[1];
    }
    /** The core's state and the DC blocker's mean a lane kernel left in l. */
    template <typename Record>
    void takeLaneRecordState(const Record& l) noexcept
    {
        State& s = ownState();
        decltype(s.filter.loadLanes()) state;
        VFloat2* fields[7] = {&state.s1, &state.s2, &state.t1, &state.t2, &state.fb, &state.fbBefore, &state.change};
        for (int f = 0; f < 7; ++f)
            *fields[f] = VFloat2::loadPair(l.state[f]);
        s.filter.storeLanes(state);
        s.dcBlocker.mean = VFloat2::loadPair(l.dcMean);
    }

    Module* module;
    SvfFilterSettingsValues settings;
    Tolvane::Dsp::ParameterSmoother cutoff;
    Tolvane::Dsp::ParameterSmoother rez;
    /** The held render: what the last full render chose. */
    HeldLoop<Voice> held;

private:
    Voice& self() noexcept { return static_cast<Voice&>(*this); }

    template <typename>
    friend struct KeptLaneSets;
    friend struct SideBySide;
    template <typename V>
    friend void renderHeldLoop(void* context, float** pair, int count) noexcept;
    template <typename V>
    friend ZntPlugin::ZntVoice::HeldEffect heldEffectOf(V& v, std::uint64_t epoch) noexcept;
    template <typename V>
    friend ZntPlugin::ZntVoice::HeldEffect preparedSpanOf(V& v, const ZntPlugin& module) noexcept;
    template <typename V>
    friend bool renderHeldOrFull(V& v, const ZntPlugin& module, float** inputs, float** outputs, int offset, int count) noexcept;
};

/** The module's voice manager for the settings' oversampling (0, 1, 2: 1, 2, 4 sub-steps) and
    sine method: VoiceOf<N, B>, one of the six compiled voice types, with a pool of voices (the
    module's getVoicePoolSize()). Main thread. */
template <template <int, bool> typename VoiceOf, typename Module>
std::unique_ptr<Tolvane::IVoiceManager> makeSvfFamilyVoices(Module* module, const SvfFilterSettingsValues& s, int voices)
{
    auto make = [&]<int N, bool B>() -> std::unique_ptr<Tolvane::IVoiceManager> {
        return std::make_unique<Tolvane::VoiceManager<VoiceOf<N, B>>>(module, 2, voices);
    };
    switch (s.oversample)
    {
    case 0: return s.cutoffApproximation ? make.template operator()<1, true>() : make.template operator()<1, false>();
    case 2: return s.cutoffApproximation ? make.template operator()<4, true>() : make.template operator()<4, false>();
    default: return s.cutoffApproximation ? make.template operator()<2, true>() : make.template operator()<2, false>();
    }
}
} // namespace Znt::Filter
