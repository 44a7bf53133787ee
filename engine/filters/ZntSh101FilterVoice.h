#pragma once

#include "engine/filters/ZntSh101Filter.h"
#include "engine/filters/Sh101FilterLanes.h"
#include "engine/filters/SvfFamilyVoice.h"
#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/Sh101Filter.h"
#include "engine/filters/dsp/SoftCeiling.h"
#include "kernel/FastRandom.h"

namespace Znt::Filter
{
/** One note of the SH101 filter over core F (an Sh101Filter<VSimd<float, 2>, N, B>; the module
    builds those of run-time sine pair, Sh101Voice, whose pair follows the settings): both
    channels in one vector; the wet signal passes a DC blocker (the saturated feedback offsets an
    uneven wave), then the output limiter. Noise comes from the voice's own FastRandom, one draw
    per sample shared by both lanes, seeded from the note's key, channel and start
    (IModuleHost::nextNoteStart) whenever the state clears: a note draws noise of its own, not the
    last one's, the same however the host cuts its blocks and whatever else sounds.
    Glides settle at the end of the span that reaches the layer's control tick. In the render
    epoch of its last full render (ILayerHost::getRenderEpoch) the voice renders held: it takes
    the loop and the mix that render chose without reading its values again, until a glide that
    ran in it settles. Voices that hold the same loop with nothing gliding render side by side
    for their layer, one voice a lane (lanesOf, Sh101FilterLanes.h), with the same samples; across
    the layer's spans their states stay in the lanes from call to call (KeptSh101Lanes).
    32-byte aligned (the core holds vectors). Audio thread; no allocation. */
/** What an SH101 voice's kept lanes carry back into it or take from it alone: the noise generator,
    the core, the DC blocker and the noise level. */
template <typename F>
struct Sh101KeptState
{
    Tolvane::Dsp::FastRandom random;
    F filter;
    Tolvane::Dsp::DcBlocker<VSimd<float, 2>> dcBlocker;
    float noiseAmount = 0.0f;
};

template <typename F>
class alignas(32) ZntSh101Filter::Voice : public SvfFamilyVoice<ZntSh101Filter::Voice<F>, ZntSh101Filter, Sh101KeptState<F>>
{
    using Base = SvfFamilyVoice<Voice, ZntSh101Filter, Sh101KeptState<F>>;

public:
    using Filter = F;

    explicit Voice(ZntSh101Filter* owner) : Base(owner)
    {
        // A core of run-time sine pair takes the settings' pair, as the voice manager being built
        // does.
        if constexpr (requires(F f) { f.setPolynomialSine(true); })
            this->laneState().filter.setPolynomialSine(settings.cutoffApproximation);
    }

    /** Numbers the note start (the noise's seed), then starts as every voice does. */
    void startVoice() noexcept override
    {
        IModuleHost* host = module->getInstrument();
        noteStart = host != nullptr ? host->nextNoteStart() : 0;
        ZntVoice::startVoice();
    }
    void setParameter(int index, float value, float previousValue) noexcept override;

    [[nodiscard]] const Tolvane::Dsp::ParameterSmoother& getCrossfadeSmoother() const noexcept { return crossfade; }
    [[nodiscard]] float getNoiseAmount() noexcept { return this->laneState().noiseAmount; }
    [[nodiscard]] const F& getFilter() noexcept { return this->laneState().filter; }

private:
    using typename Base::Frame;
    using typename Base::Span;
    using Base::cutoff;
    using Base::module;
    using Base::ownState;
    using Base::rez;
    using Base::settings;

    void resetFamilySmoothing(float fs) noexcept { crossfade.reset(settings.xfadeSmoothingTimeMs, fs); }
    /** Noise back to the note's seed. */
    void clearFamilyState() noexcept
    {
        this->laneState().random = Tolvane::Dsp::FastRandom::forNote(this->key, static_cast<std::uint8_t>(this->channel), noteStart);
    }

    /** The full render's choice: the block values and the loop, held for the epoch. */
    void chooseLoop(std::uint64_t epoch) noexcept;
    template <bool GlideCoefficients, bool GlideCrossfade, Tolvane::Dsp::RateBand R>
    bool renderSpan(float** inputs, float** outputs, int offset, int count, float mix) noexcept;
    /** One frame with nothing gliding: the operations of renderSpan without its loop, the host's
        one-frame call. */
    template <Tolvane::Dsp::RateBand R>
    bool renderFrame(float** inputs, float** outputs, int offset, float mix) noexcept;
    /** The end of a frame whose output lies beyond the limiter's knee (the rare case). */
    [[gnu::noinline, gnu::cold]] static bool finishFrameBeyondKnee(float** outputs, int offset, VSimd<float, 2> dry, VSimd<float, 2> y,
                                                                   float mix) noexcept
    {
        using V = VSimd<float, 2>;
        const V out = dry + (Tolvane::Dsp::limitFilterOutput(y) - dry) * V(mix);
        outputs[0][offset] = out.lane(0);
        outputs[1][offset] = out.lane(1);
        return true;
    }
    /** The voice as a lane kernel takes it, over pair (its state back from kept lanes first). */
    [[nodiscard]] Sh101Lanes::Voice laneRecord(float** pair) noexcept
    {
        Sh101Lanes::Voice l;
        this->fillLaneRecord(l, pair);
        const auto& [random, filter, dcBlocker, noiseAmount] = ownState();
        const Tolvane::Dsp::SvfCoefficients& q = filter.getCoefficients();
        l.a = q.a;
        l.b = q.b;
        l.c = q.c;
        l.weight = filter.getFeedbackWeight();
        l.crossfade = crossfade.target;
        l.noise = 3.0517578e-05f * noiseAmount;
        l.random = random.state;
        return l;
    }
    /** The state, means and generator a lane kernel left in l. */
    void takeLaneRecord(const Sh101Lanes::Voice& l) noexcept
    {
        this->takeLaneRecordState(l);
        ownState().random.state = l.random;
    }

    /** The fewest voices that render a long span side by side: two already render faster in the
        lanes (their two channels' chains side by side) than each alone. */
    static constexpr int minLaneVoices = 2;

    /** The held loop with nothing gliding of n voices side by side (HeldLoop::Lanes): those
        that hold this loop run in the lanes of the kernels of the instruction set in force, kept
        in the lanes from call to call over short spans (SideBySide::kept); any other renders its
        own. */
    template <Tolvane::Dsp::RateBand R>
    static void lanesOf(void* const* contexts, float** const* pairs, int n, int count) noexcept
    {
        lanesFor(&Voice::lanesOf<R>, R, contexts, pairs, n, count);
    }
    /** lanesOf's one body for every rate band (each entry tells the voices that hold it apart). */
    [[gnu::noinline]] static void lanesFor(typename HeldLoop<Voice>::Lanes self, Tolvane::Dsp::RateBand band, void* const* contexts,
                                           float** const* pairs, int n, int count) noexcept
    {
        static_assert(Sh101Lanes::inputGain == kInputGain && Sh101Lanes::outputGain == kOutputGain);
        static_assert(Sh101Lanes::saturatorWidth == kSaturatorWidth && Sh101Lanes::saturatorInverse == kSaturatorInverse);
        SideBySide::heldLoop<Voice, Sh101Lanes::Voice, Sh101Lanes::maxVoices, minLaneVoices>(
            self, contexts, pairs, n, count, [band] { return Sh101Lanes::keptKernelsAvx(F::oversampling, band); },
            [band](Sh101Lanes::Voice* lanes, int m, int c) {
                (Tolvane::Dsp::vexLoopsEnabled() ? Sh101Lanes::kernelAvx(F::oversampling, band) : Sh101Lanes::kernelSse2(F::oversampling, band))(lanes, m, c);
            });
    }

    /** The note start the noise is seeded from. */
    std::uint64_t noteStart = 0;
    Tolvane::Dsp::ParameterSmoother crossfade;
    friend Base;
    template <typename>
    friend struct KeptLaneSets;
    friend struct SideBySide;
    template <typename V>
    friend ZntPlugin::ZntVoice::HeldEffect preparedSpanOf(V& v, const ZntPlugin& module) noexcept;
};

/** The voice type the module builds for N sub-steps: its sine pair is the settings' at
    construction (the pair only shapes the coefficients, so both share every loop). */
template <int N>
using Sh101Voice = ZntSh101Filter::Voice<Olvex::J5M::SH101::Sh101Filter<VSimd<float, 2>, N, Olvex::J5M::SH101::sh101SineAtRunTime>>;

template <typename F>
void ZntSh101Filter::Voice<F>::setParameter(int index, float v, float) noexcept
{
    // What kept lanes hold of the voice follows its parameters: its state comes back first.
    float& noiseAmount = this->laneState().noiseAmount;
    switch (index)
    {
    case kCutoff:
        cutoff.setTarget(cutoffFrequency(v, settings.cutoffOffset) * module->getSamplePeriod());
        break;
    case kRez:
        noiseAmount = 0.001f * v;
        rez.setTarget((v * 0.9f) * 0.92f);
        break;
    case kTwelveDb:
        crossfade.setTarget(v);
        if (crossfade.pole == 0.0f)
            crossfade.snapTo(v);
        break;
    default:
        break;
    }
}

template <typename F>
template <Tolvane::Dsp::RateBand R>
bool ZntSh101Filter::Voice<F>::renderFrame(float** inputs, float** outputs, int offset, float mix) noexcept
{
    using V = VSimd<float, 2>;
    auto& [random, filter, dcBlocker, noiseAmount] = ownState();
    const float noise = 3.0517578e-05f * noiseAmount;
    const float n = static_cast<float>(static_cast<std::int32_t>(random.next16()) - 32768) * noise;
    const V dry = (V(inputs[0][offset], inputs[1][offset]) + V(1e-18f)) - V(1e-18f);
    const V u = V(kInputGain) * dry + V(n);
    const V y = dcBlocker.process(V(kOutputGain) * filter.template processIn<R>(u, kSaturatorWidth, kSaturatorInverse, crossfade.target));
    // Beyond the knee the limiter's rare call ends the frame, so nothing waits for it here.
    if (!Tolvane::Dsp::insideCeiling(y, Tolvane::Dsp::filterOutputKnee)) [[unlikely]]
        return finishFrameBeyondKnee(outputs, offset, dry, y, mix);
    const V out = dry + (y - dry) * V(mix);
    outputs[0][offset] = out.lane(0);
    outputs[1][offset] = out.lane(1);
    return true;
}

template <typename F>
template <bool GlideCoefficients, bool GlideCrossfade, Tolvane::Dsp::RateBand R>
bool ZntSh101Filter::Voice<F>::renderSpan(float** inputs, float** outputs, int offset, int count, float mix) noexcept
{
    using V = VSimd<float, 2>;
    const bool cutoffMoves = !cutoff.settled;
    const bool rezMoves = !rez.settled;
    auto& [random, filter, dcBlocker, noiseAmount] = ownState();
    Tolvane::Dsp::FastRandom draws = random;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    float x = crossfade.target;
    // 3.0517578e-05 is 2^-15: (d × 2^-15) × noise and d × (2^-15 × noise) are the same floats.
    const float noise = 3.0517578e-05f * noiseAmount;
    // The span runs on a local copy of the core: the output stores cannot alias its coefficients and
    // states, so they stay in registers across the samples.
    F core = filter;
    V mean = dcBlocker.mean;
    const V dcGain(dcBlocker.g);
    for (int i = 0; i < count; ++i)
    {
        if constexpr (GlideCoefficients)
        {
            if (cutoffMoves)
                cutoff.step();
            if (rezMoves)
                rez.step();
            core.setCoefficients(cutoffMoves ? cutoff.current : cutoff.target, rezMoves ? rez.current : rez.target);
        }
        const float n = static_cast<float>(static_cast<std::int32_t>(draws.next16()) - 32768) * noise;
        if constexpr (GlideCrossfade)
            x = crossfade.step();
        // Denormal inputs flush to zero; the flushed pair is also the dry signal.
        const V dry = (V(inL[i], inR[i]) + V(1e-18f)) - V(1e-18f);
        const V u = V(kInputGain) * dry + V(n);
        const V y = Tolvane::Dsp::limitFilterOutput(
            Tolvane::Dsp::DcBlocker<V>::step(V(kOutputGain) * core.template processIn<R>(u, kSaturatorWidth, kSaturatorInverse, x), mean, dcGain));
        const V out = dry + (y - dry) * V(mix);
        outL[i] = out.lane(0);
        outR[i] = out.lane(1);
    }
    filter = core;
    dcBlocker.mean = mean;
    random = draws;
    // A glide settles at the end of a control block; one that settles picks another loop for
    // the next block.
    if (!spanEndsAtTick(*module, count))
        return true;
    if constexpr (GlideCoefficients)
        this->settleCoefficientGlides(cutoffMoves, rezMoves);
    if constexpr (GlideCrossfade)
    {
        crossfade.endOfBlock();
        if (crossfade.settled)
            this->held.epoch = 0;
    }
    return true;
}

template <typename F>
void ZntSh101Filter::Voice<F>::chooseLoop(std::uint64_t epoch) noexcept
{
    const float mix = this->getNumValues() > ZntEffect::kDryWet ? this->getModulatedValue(ZntEffect::kDryWet) : 0.0f;
    const bool glideCoefficients = !cutoff.settled || !rez.settled;
    using Tolvane::Dsp::RateBand;
    // One fixed loop per block: encoding × rate band × gliding coefficients × gliding crossfade.
#define V3_SH101_BAND(R, B) {{&Voice::template R<false, false, B>, &Voice::template R<false, true, B>}, {&Voice::template R<true, false, B>, &Voice::template R<true, true, B>}}
#define V3_SH101_TABLE(R) {V3_SH101_BAND(R, RateBand::below), V3_SH101_BAND(R, RateBand::reference), V3_SH101_BAND(R, RateBand::above)}
    static constexpr Span spans[2][3][2][2] = {V3_SH101_TABLE(spanOf), V3_SH101_TABLE(spanOfVex)};
#undef V3_SH101_TABLE
#undef V3_SH101_BAND
    static constexpr Frame frames[2][3] = {{&Voice::template frameOf<RateBand::below>, &Voice::template frameOf<RateBand::reference>, &Voice::template frameOf<RateBand::above>},
                                           {&Voice::template frameOfVex<RateBand::below>, &Voice::template frameOfVex<RateBand::reference>, &Voice::template frameOfVex<RateBand::above>}};
    const int vex = Tolvane::Dsp::vexLoopsEnabled() ? 1 : 0;
    const int band = static_cast<int>(this->stateSettings().filter.getRateBand());
    const bool steady = !glideCoefficients && crossfade.settled;
    static constexpr typename HeldLoop<Voice>::Lanes lanes[3] = {&Voice::lanesOf<RateBand::below>, &Voice::lanesOf<RateBand::reference>,
                                                                  &Voice::lanesOf<RateBand::above>};
    this->holdKeepingLanes(this->held, epoch, spans[vex][band][glideCoefficients ? 1 : 0][crossfade.settled ? 0 : 1],
                           steady ? frames[vex][band] : nullptr, mix, steady ? lanes[band] : nullptr);
}
} // namespace Znt::Filter
