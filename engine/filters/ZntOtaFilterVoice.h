#pragma once

#include "engine/filters/ZntOtaFilter.h"
#include "engine/filters/OtaFilterLanes.h"
#include "engine/filters/SvfFamilyVoice.h"
#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/DualSvfWithFeedback.h"
#include "engine/filters/dsp/SoftCeiling.h"

#include <cstddef>

#include <emmintrin.h>

namespace Znt::Filter
{
/** The OTA voices' loops on their stored coefficients (nothing gliding), which read no sine pair:
    compiled once for each sub-step count N and shared by the voice types of both pairs (whose
    cores keep their state and coefficients in the same lane types). Each as a plain function and
    compiled for AVX (VexLoops.h). Audio thread; nothing allocates. */
template <int N>
struct OtaSteadyLoops
{
    using Core = Tolvane::Dsp::DualSvfWithFeedback<float, N, true>;
    using Lanes = typename Core::Lanes;
    using Coefficients = typename Core::LaneCoefficients;
    using DcBlocker = Tolvane::Dsp::DcBlocker<VFloat2>;
    /** A span: count frames of the core's state lanes and the blocker dc from offset. */
    using Span = bool (*)(Lanes& lanes, const Coefficients& q, DcBlocker& dc, float** inputs, float** outputs, int offset, int count, float mix) noexcept;
    /** One frame, the mode's output of the slope slope24 (all ones: 24 dB; 0: 12 dB), its mono path
        where mono (reading the first channel only, writing it to both). */
    using Frame = bool (*)(Lanes& lanes, const Coefficients& q, DcBlocker& dc, float** inputs, float** outputs, int offset, float mix, __m128 slope24,
                           bool mono) noexcept;

    template <Tolvane::Dsp::SvfMode M, bool Slope24, bool Mono, Tolvane::Dsp::RateBand R>
    [[gnu::noinline]] static bool span(Lanes& lanes, const Coefficients& q, DcBlocker& dc, float** inputs, float** outputs, int offset, int count,
                                       float mix) noexcept
    {
        return spanBody<M, Slope24, Mono, R>(lanes, q, dc, inputs, outputs, offset, count, mix);
    }
    template <Tolvane::Dsp::SvfMode M, bool Slope24, bool Mono, Tolvane::Dsp::RateBand R>
    [[gnu::noinline]] V3_VEX_LOOP static bool spanVex(Lanes& lanes, const Coefficients& q, DcBlocker& dc, float** inputs, float** outputs, int offset,
                                                      int count, float mix) noexcept
    {
        return spanBody<M, Slope24, Mono, R>(lanes, q, dc, inputs, outputs, offset, count, mix);
    }
    template <Tolvane::Dsp::SvfMode M, Tolvane::Dsp::RateBand R>
    [[gnu::noinline]] static bool frame(Lanes& lanes, const Coefficients& q, DcBlocker& dc, float** inputs, float** outputs, int offset, float mix,
                                        __m128 slope24, bool mono) noexcept
    {
        return frameBody<M, R>(lanes, q, dc, inputs, outputs, offset, mix, slope24, mono);
    }
    template <Tolvane::Dsp::SvfMode M, Tolvane::Dsp::RateBand R>
    [[gnu::noinline]] V3_VEX_LOOP static bool frameVex(Lanes& lanes, const Coefficients& q, DcBlocker& dc, float** inputs, float** outputs, int offset,
                                                       float mix, __m128 slope24, bool mono) noexcept
    {
        return frameBody<M, R>(lanes, q, dc, inputs, outputs, offset, mix, slope24, mono);
    }

    /** The first lane's response of the core from lanes to a unit impulse (1 in samples[0], then
        silence) at the slope slope24 in mode (0..2) and rate band, into samples[0..count). */
    static void response(Lanes& lanes, const Coefficients& q, int mode, Tolvane::Dsp::RateBand band, bool slope24, float* samples, std::size_t count) noexcept
    {
        using Tolvane::Dsp::RateBand;
        using Tolvane::Dsp::SvfMode;
        using Response = void (*)(Lanes&, const Coefficients&, __m128, float*, std::size_t) noexcept;
#define V3_OTA_MODES(B) {&responseOf<SvfMode::lowPass, B>, &responseOf<SvfMode::highPass, B>, &responseOf<SvfMode::bandPass, B>}
        static constexpr Response responses[3][3] = {V3_OTA_MODES(RateBand::below), V3_OTA_MODES(RateBand::reference), V3_OTA_MODES(RateBand::above)};
#undef V3_OTA_MODES
        const __m128 slope = slope24 ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
        responses[static_cast<int>(band)][mode < 0 || mode > 2 ? 0 : mode](lanes, q, slope, samples, count);
    }

    /** The frame i of two channels in the first two lanes (the others 0). */
    static VFloat2 loadFrame(const float* l, const float* r) noexcept
    {
        return VFloat2(VFloat2::Batch(_mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r))));
    }
    /** The end of a frame whose output lies beyond the limiter's knee (the rare case). */
    [[gnu::noinline, gnu::cold]] static bool finishFrameBeyondKnee(float** outputs, int offset, VFloat2 x, VFloat2 y, float mix, bool mono) noexcept
    {
        const VFloat2 out = x + (Tolvane::Dsp::softCeilingLanes(y, Tolvane::Dsp::filterOutputKnee) - x) * VFloat2(mix);
        outputs[0][offset] = out.lane(0);
        outputs[1][offset] = mono ? out.lane(0) : out.lane(1);
        return true;
    }

private:
    template <Tolvane::Dsp::SvfMode M, Tolvane::Dsp::RateBand R>
    static void responseOf(Lanes& lanes, const Coefficients& q, __m128 slope24, float* samples, std::size_t count) noexcept
    {
        Lanes state = lanes;
        const Coefficients k = q;
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = Core::template processLanesAtSlope<M, R>(state, k, VFloat2(i == 0 ? 1.0f : 0.0f), slope24).lane(0);
        lanes = state;
    }

    template <Tolvane::Dsp::SvfMode M, bool Slope24, bool Mono, Tolvane::Dsp::RateBand R>
    [[gnu::always_inline]] static bool spanBody(Lanes& lanes, const Coefficients& q, DcBlocker& dc, float** inputs, float** outputs, int offset,
                                                int count, float mix) noexcept
    {
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* outL = outputs[0] + offset;
        float* outR = outputs[1] + offset;
        // Both lanes side by side in one vector; the mono path runs the right lane on silence,
        // which keeps its cleared state at exactly 0. State and coefficients are local copies:
        // the outputs' stores could alias them.
        Lanes state = lanes;
        const Coefficients k = q;
        VFloat2 mean = dc.mean;
        const VFloat2 dcGain(dc.g);
        const VFloat2 wet(mix);
        for (int i = 0; i < count; ++i)
        {
            const VFloat2 x = Mono ? VFloat2(VFloat2::Batch(_mm_load_ss(inL + i))) : loadFrame(inL + i, inR + i);
            const VFloat2 y = Tolvane::Dsp::limitFilterOutput(DcBlocker::step(Core::template processLanes<M, Slope24, R>(state, k, x), mean, dcGain));
            const VFloat2 out = x + (y - x) * wet;
            outL[i] = out.lane(0);
            outR[i] = Mono ? out.lane(0) : out.lane(1);
        }
        lanes = state;
        dc.mean = mean;
        return true;
    }

    template <Tolvane::Dsp::SvfMode M, Tolvane::Dsp::RateBand R>
    [[gnu::always_inline]] static bool frameBody(Lanes& lanes, const Coefficients& q, DcBlocker& dc, float** inputs, float** outputs, int offset,
                                                 float mix, __m128 slope24, bool mono) noexcept
    {
        const float* inL = inputs[0] + offset;
        const VFloat2 x = mono ? VFloat2(VFloat2::Batch(_mm_load_ss(inL))) : loadFrame(inL, inputs[1] + offset);
        Lanes state = lanes;
        const VFloat2 y = dc.process(Core::template processLanesAtSlope<M, R>(state, q, x, slope24));
        lanes = state;
        // Beyond the knee the limiter's rare call ends the frame, so nothing waits for it here.
        if (!Tolvane::Dsp::insideCeiling(y, Tolvane::Dsp::filterOutputKnee)) [[unlikely]]
            return finishFrameBeyondKnee(outputs, offset, x, y, mix, mono);
        const VFloat2 out = x + (y - x) * VFloat2(mix);
        outputs[0][offset] = out.lane(0);
        outputs[1][offset] = mono ? out.lane(0) : out.lane(1);
        return true;
    }
};

/** One note of the OTA filter over core F (a DualSvfWithFeedback<float, N, B>).

    Cutoff (cycles per sample) and resonance glide with one-pole smoothers; while both are
    settled the core runs on its stored coefficients, else they are recomputed once per sample
    for both lanes. The two lanes run side by side in one vector; the wet signal passes a DC
    blocker (the saturating loop offsets an uneven wave), then the output limiter. Mode, slope
    and mono path are chosen once per block. In the render epoch of its last full render
    (ILayerHost::getRenderEpoch) the voice renders held: it takes the loop and the mix that
    render chose without reading its values again, until a glide that ran in it settles. Voices
    that hold the same loop on their stored coefficients render side by side for their layer,
    one voice a lane (lanesOf, OtaFilterLanes.h), with the same samples; across the layer's
    spans their states stay in the lanes from call to call (KeptOtaLanes). The voice never ends
    by itself. Audio thread; nothing allocates. */
/** What an OTA voice's kept lanes carry back into it: the core and the DC blocker. */
template <typename F>
struct OtaKeptState
{
    F filter;
    Tolvane::Dsp::DcBlocker<VFloat2> dcBlocker;
};

template <typename F>
class alignas(32) ZntOtaFilter::Voice : public SvfFamilyVoice<ZntOtaFilter::Voice<F>, ZntOtaFilter, OtaKeptState<F>>
{
    using Base = SvfFamilyVoice<Voice, ZntOtaFilter, OtaKeptState<F>>;

public:
    using Filter = F;

    explicit Voice(ZntOtaFilter* owner) : Base(owner) {}

    void setParameter(int index, float value, float previousValue) noexcept override;

    /** The core, its state back from the lanes first. */
    [[nodiscard]] const F& getFilter() noexcept { return this->laneState().filter; }
    [[nodiscard]] bool isTwelveDb() const noexcept { return twelveDb; }

private:
    using typename Base::Frame;
    using typename Base::Span;
    using Base::cutoff;
    using Base::module;
    using Base::ownState;
    using Base::rez;
    using Base::settings;

    /** The mono flag from the settings. */
    void clearFamilyState() noexcept { monoInput = settings.monoInput; }

    /** The full render's choice: the block values and the loop, held for the epoch. */
    void chooseLoop(std::uint64_t epoch) noexcept;
    /** The gliding loop: the coefficients follow the smoothers sample by sample. Its slope and
        path are the held choice's (loopSlope24, loopMono), taken at run time: they change a
        select and a load, next to the coefficients' computation in every sample. */
    template <Tolvane::Dsp::SvfMode M, Tolvane::Dsp::RateBand R>
    bool renderSpan(float** inputs, float** outputs, int offset, int count, float mix) noexcept;
    /** The held span or frame on the stored coefficients: the shared loop chosen (steadySpan,
        steadyFrame), on the voice's own state. */
    static bool renderSteadySpan(Voice& v, float** inputs, float** outputs, int offset, int count, float mix) noexcept
    {
        auto& [filter, dcBlocker] = v.ownState();
        return v.steadySpan(filter.lanesInPlace(), filter.laneCoefficients(), dcBlocker, inputs, outputs, offset, count, mix);
    }
    static bool renderSteadyFrame(Voice& v, float** inputs, float** outputs, int offset, float mix) noexcept
    {
        auto& [filter, dcBlocker] = v.ownState();
        return v.steadyFrame(filter.lanesInPlace(), filter.laneCoefficients(), dcBlocker, inputs, outputs, offset, mix, v.loopSlope24, v.loopMono);
    }

    /** The voice as a lane kernel takes it, over pair (its state back from kept lanes first). */
    [[nodiscard]] OtaLanes::Voice laneRecord(float** pair) noexcept
    {
        OtaLanes::Voice l;
        this->fillLaneRecord(l, pair);
        const typename F::LaneCoefficients q = this->ownState().filter.laneCoefficients();
        l.a = q.a.lane(0);
        l.b = q.b.lane(0);
        l.c = q.c.lane(0);
        l.k = q.k.lane(0);
        l.delay = q.delay.lane(0);
        l.squash = q.squash.lane(0);
        return l;
    }
    /** The state and means a lane kernel left in l. */
    void takeLaneRecord(const OtaLanes::Voice& l) noexcept { this->takeLaneRecordState(l); }

    /** The held loop on the stored coefficients of n voices side by side (HeldLoop::Lanes):
        those that hold this loop run in the lanes of the kernels of the instruction set in force,
        kept in the lanes from call to call over short spans (SideBySide::kept); any other renders
        its own. Each loop is its own entry (the voices that hold it are told apart by it); they
        share one body, which takes the loop's choices as values. */
    template <Tolvane::Dsp::SvfMode M, bool Slope24, bool Mono, Tolvane::Dsp::RateBand R>
    static void lanesOf(void* const* contexts, float** const* pairs, int n, int count) noexcept
    {
        lanesFor(&Voice::lanesOf<M, Slope24, Mono, R>, {M, Slope24, Mono, R}, contexts, pairs, n, count);
    }
    struct LaneLoop
    {
        Tolvane::Dsp::SvfMode mode;
        bool slope24;
        bool mono;
        Tolvane::Dsp::RateBand band;
    };
    [[gnu::noinline]] static void lanesFor(typename HeldLoop<Voice>::Lanes self, LaneLoop loop, void* const* contexts, float** const* pairs,
                                           int n, int count) noexcept
    {
        SideBySide::heldLoop<Voice, OtaLanes::Voice, OtaLanes::maxVoices, Base::minLaneVoices>(
            self, contexts, pairs, n, count,
            [loop] { return OtaLanes::keptKernelsAvx(F::oversampling, loop.mode, loop.slope24, loop.mono, loop.band); },
            [loop](OtaLanes::Voice* lanes, int m, int c) {
                (Tolvane::Dsp::vexLoopsEnabled() ? OtaLanes::kernelAvx(F::oversampling, loop.mode, loop.slope24, loop.mono, loop.band)
                                                 : OtaLanes::kernelSse2(F::oversampling, loop.mode, loop.slope24, loop.mono, loop.band))(lanes, m, c);
            });
    }

    using Loops = OtaSteadyLoops<F::oversampling>;
    bool monoInput = false;
    bool twelveDb = false;
    /** The held choice's slope (all ones: 24 dB) and path for the loops that take them at run time. */
    __m128 loopSlope24 = _mm_setzero_ps();
    bool loopMono = false;
    typename Loops::Span steadySpan = nullptr;
    typename Loops::Frame steadyFrame = nullptr;
    friend Base;
    template <typename>
    friend struct KeptLaneSets;
    friend struct SideBySide;
    template <typename V>
    friend ZntPlugin::ZntVoice::HeldEffect preparedSpanOf(V& v, const ZntPlugin& module) noexcept;
};

template <typename F>
void ZntOtaFilter::Voice<F>::setParameter(int index, float v, float) noexcept
{
    // What kept lanes hold of the voice follows its parameters: its state comes back first.
    F& filter = this->laneState().filter;
    switch (index)
    {
    case kCutoff:
        // Without oversampling the top of the range lies past the loop's stable limit.
        cutoff.setTarget(F::stableCutoff(cutoffFrequency(v, settings.cutoffOffset) * module->getSamplePeriod(), module->getSampleRate()));
        break;
    case kRez:
        rez.setTarget(twelveDb ? v : v * 0.7f);
        break;
    case kTwelveDb:
        twelveDb = v > 0.5f;
        setParameter(kRez, this->getNumValues() > kRez ? this->getModulatedValue(kRez) : 0.0f, 0.0f);
        rez.snapTo(rez.target);
        // The jump is heard at once: the settled fast path would keep the old coefficients.
        filter.setCoefficients(cutoff.value(), rez.target);
        break;
    default:
        break;
    }
}

template <typename F>
template <Tolvane::Dsp::SvfMode M, Tolvane::Dsp::RateBand R>
bool ZntOtaFilter::Voice<F>::renderSpan(float** inputs, float** outputs, int offset, int count, float mix) noexcept
{
    const bool cutoffMoves = !cutoff.settled;
    const bool rezMoves = !rez.settled;
    // The mono path reads the first channel twice and clears the second lane (an AND with all
    // ones keeps a float's bits), so the right lane runs on silence, which keeps its cleared
    // state at exactly 0; it writes the first lane to both outputs.
    const bool mono = loopMono;
    const __m128 slope24 = loopSlope24;
    const __m128 keep = mono ? _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0)) : _mm_castsi128_ps(_mm_set1_epi32(-1));
    const int rightLane = mono ? 0 : 1;
    const float* inL = inputs[0] + offset;
    const float* inR = (mono ? inputs[0] : inputs[1]) + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    auto& [filter, dcBlocker] = ownState();
    typename F::Lanes state = filter.loadLanes();
    VFloat2 mean = dcBlocker.mean;
    const VFloat2 dcGain(dcBlocker.g);
    const VFloat2 wet(mix);
    for (int i = 0; i < count; ++i)
    {
        if (cutoffMoves)
            cutoff.step();
        if (rezMoves)
            rez.step();
        filter.setCoefficients(cutoffMoves ? cutoff.current : cutoff.target, rezMoves ? rez.current : rez.target);
        const typename F::LaneCoefficients q = filter.laneCoefficients();
        const VFloat2 x(VFloat2::Batch(_mm_and_ps(Loops::loadFrame(inL + i, inR + i).v, keep)));
        const VFloat2 y = Tolvane::Dsp::limitFilterOutput(Tolvane::Dsp::DcBlocker<VFloat2>::step(F::template processLanesAtSlope<M, R>(state, q, x, slope24), mean, dcGain));
        alignas(16) float out[4];
        (x + (y - x) * wet).v.store_aligned(out);
        outL[i] = out[0];
        outR[i] = out[rightLane];
    }
    filter.storeLanes(state);
    dcBlocker.mean = mean;
    // Glides settle at the end of a control block, however the host cuts it.
    if (!spanEndsAtTick(*module, count))
        return true;
    this->settleCoefficientGlides(cutoffMoves, rezMoves);
    return true;
}

template <typename F>
void ZntOtaFilter::Voice<F>::chooseLoop(std::uint64_t epoch) noexcept
{
    using Tolvane::Dsp::RateBand;
    using Tolvane::Dsp::SvfMode;
    const float mix = this->getNumValues() > ZntEffect::kDryWet ? this->getModulatedValue(ZntEffect::kDryWet) : 0.0f;
    const int mode = this->getNumValues() > kMode ? Tolvane::Dsp::svfModeIndex(this->getModulatedValue(kMode)) : 0;
    const bool gliding = !cutoff.settled || !rez.settled;

    // One loop per block: the gliding loop (encoding × rate band × mode, the slope and path
    // taken at run time), or one on the stored coefficients shared by the sine pairs (encoding ×
    // rate band × mode × slope × path; its one-frame form takes slope and path at run time).
#define V3_OTA_MODES(R, B) {&Voice::template R<SvfMode::lowPass, B>, &Voice::template R<SvfMode::highPass, B>, &Voice::template R<SvfMode::bandPass, B>}
#define V3_OTA_TABLE(R) {V3_OTA_MODES(R, RateBand::below), V3_OTA_MODES(R, RateBand::reference), V3_OTA_MODES(R, RateBand::above)}
    static constexpr Span glides[2][3][3] = {V3_OTA_TABLE(spanOf), V3_OTA_TABLE(spanOfVex)};
#undef V3_OTA_TABLE
#undef V3_OTA_MODES
#define V3_OTA_ROW(R, B, M) {&Loops::template R<M, false, false, B>, &Loops::template R<M, false, true, B>, &Loops::template R<M, true, false, B>, &Loops::template R<M, true, true, B>}
#define V3_OTA_MODES(R, B) {V3_OTA_ROW(R, B, SvfMode::lowPass), V3_OTA_ROW(R, B, SvfMode::highPass), V3_OTA_ROW(R, B, SvfMode::bandPass)}
#define V3_OTA_TABLE(R) {V3_OTA_MODES(R, RateBand::below), V3_OTA_MODES(R, RateBand::reference), V3_OTA_MODES(R, RateBand::above)}
    static constexpr typename Loops::Span steady[2][3][3][4] = {V3_OTA_TABLE(span), V3_OTA_TABLE(spanVex)};
#undef V3_OTA_TABLE
#undef V3_OTA_MODES
#undef V3_OTA_ROW
#define V3_OTA_MODES(R, B) {&Loops::template R<SvfMode::lowPass, B>, &Loops::template R<SvfMode::highPass, B>, &Loops::template R<SvfMode::bandPass, B>}
#define V3_OTA_TABLE(R) {V3_OTA_MODES(R, RateBand::below), V3_OTA_MODES(R, RateBand::reference), V3_OTA_MODES(R, RateBand::above)}
    static constexpr typename Loops::Frame frames[2][3][3] = {V3_OTA_TABLE(frame), V3_OTA_TABLE(frameVex)};
#undef V3_OTA_TABLE
#undef V3_OTA_MODES
    const int vex = Tolvane::Dsp::vexLoopsEnabled() ? 1 : 0;
    const int band = static_cast<int>(this->stateSettings().filter.getRateBand());
    const int column = (twelveDb ? 0 : 2) + (monoInput ? 1 : 0);
#define V3_OTA_LANES(B, M) {&Voice::lanesOf<M, false, false, B>, &Voice::lanesOf<M, false, true, B>, &Voice::lanesOf<M, true, false, B>, &Voice::lanesOf<M, true, true, B>}
#define V3_OTA_LANE_MODES(B) {V3_OTA_LANES(B, SvfMode::lowPass), V3_OTA_LANES(B, SvfMode::highPass), V3_OTA_LANES(B, SvfMode::bandPass)}
    static constexpr typename HeldLoop<Voice>::Lanes lanes[3][3][4] = {V3_OTA_LANE_MODES(RateBand::below), V3_OTA_LANE_MODES(RateBand::reference),
                                                                        V3_OTA_LANE_MODES(RateBand::above)};
#undef V3_OTA_LANE_MODES
#undef V3_OTA_LANES
    loopSlope24 = twelveDb ? _mm_setzero_ps() : _mm_castsi128_ps(_mm_set1_epi32(-1));
    loopMono = monoInput;
    if (gliding)
    {
        this->holdKeepingLanes(this->held, epoch, glides[vex][band][mode], nullptr, mix, nullptr);
        return;
    }
    steadySpan = steady[vex][band][mode][column];
    steadyFrame = frames[vex][band][mode];
    this->holdKeepingLanes(this->held, epoch, &Voice::renderSteadySpan, &Voice::renderSteadyFrame, mix, lanes[band][mode][column]);
}
} // namespace Znt::Filter
