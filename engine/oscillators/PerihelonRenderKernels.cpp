#include "engine/oscillators/PerihelonRenderKernels.h"
#include "engine/oscillators/PerihelonLanes.h"
#include "platform/base/LaneIsa.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Znt::Osc::Perihelon
{
void LevelSmoother::setTarget(float t) noexcept
{
    target = t;
    // A smoother of no time reaches any target at its next step: settled at once, the same
    // samples, and the voice keeps its settled path instead of stepping until the next tick.
    if (coefficient == 0.0f)
    {
        snap();
        return;
    }
    const double jump = std::fabs(static_cast<double>(t) - static_cast<double>(current));
    threshold = static_cast<float>(std::max(0.002 * jump, static_cast<double>(1e-6f)));
    settled = (t == current);
}

void LevelSmoother::settleCheck() noexcept
{
    if (settled)
        return;
    if (threshold > std::fabs(target - current))
        snap();
    else
        current = (current + 1e-24f) - 1e-24f;
}

float smoothingCoefficient(float timeMs, float rate) noexcept
{
    if (!(timeMs > 0.0f) || !(rate > 0.0f))
        return 0.0f;
    return std::exp(-2.0f * 3.1415927f / (0.001f * timeMs * rate));
}

namespace
{
/** A normalised value as the signal path takes it: within 0..1, a non-finite one 0. Values
    from states and modulation are bounded before they get here; this keeps one that slipped
    through from reaching the signal (a NaN level would silence the voice for good). */
[[nodiscard]] float unitValue(float v) noexcept
{
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
}
} // namespace

MixLevels MixLevels::fromParameters(const float* values) noexcept
{
    float v[Parameter::numParameters];
    for (int i = Parameter::sqrLevel1; i < Parameter::numParameters; ++i)
        v[i] = unitValue(values[i]);
    MixLevels m;
    const float modulation = v[Parameter::osc2ToOsc1Fm] * 3.1415927f;
    const bool linearFm = v[Parameter::linearFmSwitch] > 0.5f;
    m.phaseModulation = linearFm ? modulation : 0.0f;
    m.frequencyModulation = linearFm ? 0.0f : modulation;
    m.osc1Out = v[Parameter::osc1Out];
    m.osc2Out = v[Parameter::osc2Out];
    m.ringOut = v[Parameter::ringModOut];
    m.lowpass1Out = v[Parameter::lowpass1Out];
    m.hipass1Out = v[Parameter::hipass1Out];
    m.bandpass1Out = v[Parameter::bandpassInvert] > 0.5f ? -v[Parameter::bandpass1Out] : v[Parameter::bandpass1Out];
    m.lowpass2Out = v[Parameter::lowpass2Out];
    m.preFilterSine1 = v[Parameter::preFilterSine1];
    m.preFilterSine2 = v[Parameter::preFilterSine2];
    m.preFilterRingMod = v[Parameter::preFilterRingMod];
    m.filter2PreMixIn = v[Parameter::filter2PreMixIn];
    m.filter2BandPassIn = v[Parameter::filter2BandPassIn];
    m.filter2NotchIn = v[Parameter::filter2NotchIn];
    m.preFilterNoise = v[Parameter::preFilterNoise];
    return m;
}

namespace
{
/** Steps both oscillators once: OSC1 modulated by OSC2's previous step. With Settled, every
    smoother holds its target for the whole block: the increments were set before the loop and
    fixed carries the levels; otherwise each smoother advances one step here. Writes each
    oscillator's output of the step to x1 / x2 and the sine values to the state. */
template <class Shape, bool Settled>
[[gnu::always_inline]] inline Lanes stepOscillators(RenderState& s, OscillatorLanes& o, const MixLevels& m, float& x1, float& x2, float previousOsc2,
                             const UseLanes& use, const LevelLanes& fixed) noexcept
{
    if constexpr (!Settled)
    {
        LevelSmoother* sm = s.smoothers;
        OscState increments[2];
        setOscillatorIncrement(increments[0], sm[increment1].step());
        setOscillatorIncrement(increments[1], sm[increment2].step());
        o.sawIncrement = Lanes{increments[0].sawIncrement, increments[1].sawIncrement, 0.0f, 0.0f};
        o.squareIncrement = Lanes{increments[0].squareIncrement, increments[1].squareIncrement, 0.0f, 0.0f};
        o.sineIncrement = Lanes{increments[0].sineIncrement, increments[1].sineIncrement, 0.0f, 0.0f};
        StepLevels l{};
        l.square[0] = sm[square1].step();
        l.saw[0] = s.sawSign[0] * sm[saw1].step();
        l.triangle[0] = 2.0f * sm[triangle1].step();
        l.sine[0] = sm[sine1].step();
        l.square[1] = sm[square2].step();
        l.saw[1] = s.sawSign[1] * sm[saw2].step();
        l.triangle[1] = 2.0f * sm[triangle2].step();
        l.sine[1] = sm[sine2].step();
        return stepOscillators<Shape, true>(s, o, m, x1, x2, previousOsc2, use, LevelLanes(l));
    }
    else
    {
        const Lanes p{m.phaseModulation * previousOsc2, 0.0f, 0.0f, 0.0f};
        const Lanes q{m.frequencyModulation * previousOsc2, 0.0f, 0.0f, 0.0f};
        Lanes sine;
        const Lanes out = stepOscillatorLanes<Shape>(o, sine, p, q, Lanes(s.feedbackCoefficient), fixed, use);
        alignas(16) float v[4];
        out.store_aligned(v);
        x1 = v[0];
        x2 = v[1];
        sine.store_aligned(v);
        s.sineOutput[0] = v[0];
        s.sineOutput[1] = v[1];
        return out;
    }
}
/** Filter 1 of a voice for a block: its states in locals, its coefficients read where they
    are; processSample's steps, computing only the outputs the mixers read. storeTo hands the
    states and outputs back as processSample leaves them. */
struct LocalStateVariable
{
    const Darnex::VASVFilter& f;
    double s1, s2;
    double hp = 0.0, bp = 0.0, lp = 0.0, matched = 0.0;
    /** One whole step and no fraction (44100 Hz): the stored states are the saturated values. */
    bool onceASample;

    explicit LocalStateVariable(const Darnex::VASVFilter& filter) noexcept
        : f(filter), s1(filter.getState1()), s2(filter.getState2()),
          onceASample(filter.getSaturationSteps().once())
    {
    }

    [[gnu::always_inline]] void process(double x) noexcept
    {
        const double g = f.getG();
        const double matchedTerm = f.getSigma() * s1;
        if (f.isSaturating())
        {
            const auto squash = [](double w) noexcept { return Darnex::VASVFilter::saturateSample(w); };
            const auto o = Darnex::saturatingSvfStep(x, g, f.getRho(), f.getAlpha0(), s1, s2, f.getSaturationSteps(), onceASample, squash,
                                                     Darnex::FlushTiny{});
            hp = o.hp;
            bp = o.bp;
            lp = o.lp;
            s1 = o.s1;
            s2 = o.s2;
        }
        else
        {
            const auto out =
                Olvex::J5M::Zdf::stateVariable(x, g, f.getRho(), f.getAlpha0(), s1, s2, Olvex::J5M::Zdf::Identity{}, Darnex::FlushTiny{});
            hp = out.highpass;
            bp = out.bandpass;
            lp = out.lowpass;
        }
        matched = matchedTerm + lp;
    }

    void storeTo(Darnex::VASVFilter& filter) const noexcept { filter.setSignalState(s1, s2, hp, bp, lp, matched); }
};

/** Filter 2 of a voice for a block: its states in locals, its coefficients read where they
    are; processMatchedLowpass2's steps. Without resonance (K 0) the feedback term
    K × fastTanh(e) is a zero with the sign of e (or NaN with e NaN) whatever the tanh's value,
    so it is formed from e alone: the same bits, no tanh. */
struct LocalLadder
{
    const Darnex::VAMoogFilter& f;
    double z[6];
    double inputGain;
    bool resonant;

    explicit LocalLadder(const Darnex::VAMoogFilter& filter) noexcept
        : f(filter), z{filter.ladderStage(0).getState(), filter.ladderStage(1).getState(), filter.ladderStage(2).getState(),
                       filter.ladderStage(3).getState(), filter.matchedStage(0).getState(), filter.matchedStage(1).getState()},
          inputGain(filter.getInputGain()), resonant(filter.getK() != 0.0)
    {
    }

    [[gnu::always_inline]] double process(double x) noexcept
    {
        const double beta[4] = {f.ladderStage(0).beta, f.ladderStage(1).beta, f.ladderStage(2).beta, f.ladderStage(3).beta};
        const bool r = resonant;
        return Darnex::VAMoogFilter::matchedLowpass2Step(
            x, z, beta, inputGain, f.getK(), f.getAlpha0(), f.getG4(), f.getStageGain(),
            [r](double e) noexcept { return r ? Darnex::fastTanh(e) : (e == e ? std::copysign(0.0, e) : e); },
            [](double u) noexcept { return Darnex::VAMoogFilter::softKnee(u); }, Darnex::FlushTiny{});
    }

    void storeTo(Darnex::VAMoogFilter& filter) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            filter.ladderStage(i).setState(z[i]);
        for (int i = 0; i < 2; ++i)
            filter.matchedStage(i).setState(z[4 + i]);
    }
};

/** Both oscillators of a voice stepped one after the other with the scalar kernel, on the
    state where it is: for a block where no shape runs in both, where the lanes would compute
    each shape in one lane only. The same steps as stepOscillators. */
template <class Shape, bool Settled>
[[gnu::always_inline]] inline void stepOscillatorsApart(RenderState& s, const MixLevels& m, float& x1, float& x2, float previousOsc2,
                                                        const ShapeUse (&use)[2], const StepLevels& fixed) noexcept
{
    StepLevels l = fixed;
    if constexpr (!Settled)
    {
        LevelSmoother* sm = s.smoothers;
        setOscillatorIncrement(s.osc[0], sm[increment1].step());
        setOscillatorIncrement(s.osc[1], sm[increment2].step());
        l.square[0] = sm[square1].step();
        l.saw[0] = s.sawSign[0] * sm[saw1].step();
        l.triangle[0] = 2.0f * sm[triangle1].step();
        l.sine[0] = sm[sine1].step();
        l.square[1] = sm[square2].step();
        l.saw[1] = s.sawSign[1] * sm[saw2].step();
        l.triangle[1] = 2.0f * sm[triangle2].step();
        l.sine[1] = sm[sine2].step();
    }
    const float c = s.feedbackCoefficient;
    x1 = stepOscillatorWith<Shape>(s.osc[0], s.triangleState[0], s.sineOutput[0], m.phaseModulation * previousOsc2,
                                   m.frequencyModulation * previousOsc2, c, l.square[0], l.saw[0], l.triangle[0], l.sine[0], use[0]);
    x2 = stepOscillatorWith<Shape>(s.osc[1], s.triangleState[1], s.sineOutput[1], 0.0f, 0.0f, c, l.square[1], l.saw[1], l.triangle[1],
                                   l.sine[1], use[1]);
}

/** True when no shape of the plan runs in both oscillators (see stepOscillatorsApart). */
[[nodiscard]] bool oscillatorsApart(const ShapeUse (&use)[2]) noexcept
{
    return !(use[0].sine && use[1].sine) && !(use[0].square && use[1].square) && !(use[0].saw && use[1].saw);
}

/** The per-sample loop of a render routine (see renderBlock); with Apart the oscillators take
    the scalar steps (oscillatorsApart), else the lanes. */
template <class Shape, int Factor, bool Settled, bool Apart>
void renderSamples(RenderState& s, const MixLevels& m, float* left, float* right, float gainLeft, float gainRight, int count,
                   const ShapeUse (&use)[2], bool useFilter1, bool useFilter2, bool useNoise, const StepLevels& fixed) noexcept
{
    // The voice's samples go to a local chunk first: stores to the caller's buffers could alias
    // the state, which would force every state value back to memory at every sample.
    constexpr int chunk = 64;
    float out[chunk];
    // Only the stages the factor uses are loaded and stored.
    DecimatorLanes high;
    DecimatorLanes low;
    if constexpr (Factor > 1)
        high = DecimatorLanes(s.decimators[0][0], s.decimators[1][0]);
    if constexpr (Factor > 2)
        low = DecimatorLanes(s.decimators[0][1], s.decimators[1][1]);
    OscillatorLanes o;
    if constexpr (!Apart)
        o = OscillatorLanes(s);
    const UseLanes uses(use);
    const LevelLanes levels(fixed);
    // The filters and the blocker run on locals, handed back after the block.
    LocalStateVariable filter1(s.filter1);
    LocalLadder filter2(s.filter2);
    DcBlocker dcBlocker = s.dcBlocker;
    for (int done = 0; done < count; done += chunk)
    {
        const int n = count - done < chunk ? count - done : chunk;
        for (int i = 0; i < n; ++i)
        {
            float previousOsc2 = s.lastOutput[1][Factor - 1];
            for (int step = 0; step < Factor; ++step)
            {
                if constexpr (Apart)
                    stepOscillatorsApart<Shape, Settled>(s, m, s.lastOutput[0][step], s.lastOutput[1][step], previousOsc2, use, fixed);
                else
                    stepOscillators<Shape, Settled>(s, o, m, s.lastOutput[0][step], s.lastOutput[1][step], previousOsc2, uses, levels);
                previousOsc2 = s.lastOutput[1][step];
            }

            float x1;
            float x2;
            if constexpr (Factor == 1)
            {
                x1 = s.lastOutput[0][0];
                x2 = s.lastOutput[1][0];
            }
            else
            {
                Lanes y;
                if constexpr (Factor == 2)
                {
                    y = high.process(stepLanes(s, 0), stepLanes(s, 1));
                }
                else
                {
                    const Lanes a = high.process(stepLanes(s, 0), stepLanes(s, 1));
                    const Lanes b = high.process(stepLanes(s, 2), stepLanes(s, 3));
                    y = low.process(a, b);
                }
                alignas(16) float v[4];
                y.store_aligned(v);
                x1 = v[0];
                x2 = v[1];
            }

            const float ring = x1 * x2;
            const float noise = useNoise ? nextNoise(s.noise, s.noiseColor) : 0.0f;
            const float mix = m.preFilterNoise * noise + m.ringOut * ring + m.osc2Out * x2 + m.osc1Out * x1;

            float hl = 0.0f;
            float bp = 0.0f;
            if (useFilter1)
            {
                filter1.process(0.5 * static_cast<double>(mix));
                hl = m.lowpass1Out * static_cast<float>(filter1.matched) + m.hipass1Out * static_cast<float>(filter1.hp);
                bp = static_cast<float>(filter1.bp);
            }

            float lp = 0.0f;
            if (useFilter2)
            {
                const float ladderIn = m.filter2PreMixIn * mix + m.filter2NotchIn * hl + m.filter2BandPassIn * bp;
                lp = static_cast<float>(filter2.process(ladderIn));
            }

            const float mixed = hl + m.bandpass1Out * bp + m.lowpass2Out * lp + m.preFilterSine1 * s.sineOutput[0]
                              + m.preFilterSine2 * s.sineOutput[1] + m.preFilterRingMod * ring;
            out[i] = static_cast<float>(dcBlocker.process(mixed));
        }
        for (int i = 0; i < n; ++i)
        {
            left[done + i] += gainLeft * out[i];
            right[done + i] += gainRight * out[i];
        }
    }
    if constexpr (!Apart)
        o.storeTo(s);
    if (useFilter1)
        filter1.storeTo(s.filter1);
    if (useFilter2)
        filter2.storeTo(s.filter2);
    s.dcBlocker = dcBlocker;
    if constexpr (Factor > 1)
        high.storeTo(s.decimators[0][0], s.decimators[1][0]);
    if constexpr (Factor > 2)
        low.storeTo(s.decimators[0][1], s.decimators[1][1]);
}

/** One render routine: Factor oscillator steps per output sample, decimated to the host rate,
    then noise, filters and mixers once per output sample. */

template <class Shape, int Factor>
void renderBlock(RenderState& s, const MixLevels& m, float* left, float* right, float gainLeft, float gainRight,
                 int count) noexcept
{
    static_assert(Factor == 1 || Factor == 2 || Factor == 4);
    const BlockPlan plan = planBlock(s, m);
    // A held note with settled levels takes the loop without smoother steps: a settled smoother
    // gives its target at every step, so both loops compute the same samples.
    const bool apart = oscillatorsApart(plan.use);
    if (plan.settled)
    {
        setOscillatorIncrement(s.osc[0], s.smoothers[increment1].target);
        setOscillatorIncrement(s.osc[1], s.smoothers[increment2].target);
        const auto routine = apart ? &renderSamples<Shape, Factor, true, true> : &renderSamples<Shape, Factor, true, false>;
        routine(s, m, left, right, gainLeft, gainRight, count, plan.use, plan.filter1, plan.filter2, plan.noise, settledLevels(s));
    }
    else
    {
        const auto routine = apart ? &renderSamples<Shape, Factor, false, true> : &renderSamples<Shape, Factor, false, false>;
        routine(s, m, left, right, gainLeft, gainRight, count, plan.use, plan.filter1, plan.filter2, plan.noise, StepLevels{});
        if (s.renderEndsBlock)
            s.settleSmoothers(); // settled smoothers have nothing to check
        s.planValid = false;  // the smoothers moved
    }
}


// The six routines: kernel shape × oscillator steps per output sample.
constexpr RenderRoutine renderRoutines[2][3] = {
    //                   1 step                             2 steps, one stage                 4 steps, two stages
    /* standard     */ {&renderBlock<StandardShape, 1>,    &renderBlock<StandardShape, 2>,    &renderBlock<StandardShape, 4>},
    /* high quality */ {&renderBlock<HighQualityShape, 1>, &renderBlock<HighQualityShape, 2>, &renderBlock<HighQualityShape, 4>},
};
} // namespace

void DcBlocker::prepare(double sampleRate) noexcept
{
    const double halfPeriod = 0.5 / sampleRate;
    const auto section = [&](double hz) {
        const double g = Darnex::prewarpedGain(hz, sampleRate, halfPeriod);
        return g / (1.0 + g);
    };
    settled = section(dcBlockerCutoffHz);
    startAt = section(dcBlockerStartHz);
    glide = 1.0 - std::exp(-1.0 / (dcBlockerGlideSeconds * sampleRate));
    state = 0.0;
    coefficient = settled;
    gliding = false;
}

namespace
{
inline RenderRoutine routineFor(bool highQuality, int oversampling) noexcept
{
    const int column = oversampling == 1 ? 0 : oversampling == 2 ? 1 : oversampling == 4 ? 2 : -1;
    return column < 0 ? nullptr : renderRoutines[highQuality ? 1 : 0][column];
}
} // namespace

RenderRoutine selectRenderRoutine(bool highQuality, int oversampling) noexcept
{
    return routineFor(highQuality, oversampling);
}

BlockPlan planBlock(RenderState& s, const MixLevels& m) noexcept
{
    if (s.filterParametersChanged)
    {
        s.filter1.setParameters(s.filter1Parameters);
        s.filter2.setParameters(s.filter2Parameters);
        s.filterParametersChanged = false;
        ++s.inputSerial;
    }
    // Nothing the plan depends on changed: the same plan, and the idle paths are already at rest.
    using LevelBits = std::array<std::uint32_t, sizeof(MixLevels) / sizeof(std::uint32_t)>;
    const LevelBits planned = std::bit_cast<LevelBits>(s.plannedLevels);
    const LevelBits now = std::bit_cast<LevelBits>(m);
    std::uint32_t difference = s.planValid ? 0u : 1u;
    for (std::size_t i = 0; i < now.size(); ++i)
        difference |= planned[i] ^ now[i];
    if (difference == 0)
        return s.plan;
    ++s.inputSerial;
    // Paths nothing listens to in this block are skipped. A skipped filter or noise source is
    // cleared once, so it starts from rest when its level rises, never from a stale state.
    BlockPlan plan;
    plan.filter2 = m.lowpass2Out != 0.0f;
    plan.filter1 = m.lowpass1Out != 0.0f || m.hipass1Out != 0.0f || m.bandpass1Out != 0.0f
                || (plan.filter2 && (m.filter2NotchIn != 0.0f || m.filter2BandPassIn != 0.0f));
    plan.noise = m.preFilterNoise != 0.0f;
    s.restIdlePaths(plan.filter1, plan.filter2);
    // Shapes at a level of 0 for the whole block are not computed (a level rising from 0 is
    // smoothed, so a shape that comes back does so silently).
    const LevelSmoother* sm = s.smoothers;
    plan.use[0] = {!sm[sine1].silent() || m.preFilterSine1 != 0.0f, !sm[square1].silent() || !sm[triangle1].silent(), !sm[saw1].silent()};
    plan.use[1] = {!sm[sine2].silent() || m.preFilterSine2 != 0.0f, !sm[square2].silent() || !sm[triangle2].silent(), !sm[saw2].silent()};
    plan.settled = true;
    for (const LevelSmoother& smoother : s.smoothers)
        plan.settled = plan.settled && smoother.settled;
    s.plan = plan;
    s.plannedLevels = m;
    s.planValid = true;
    return plan;
}

namespace
{
/** The lane kernels' one choice of instruction set. */
bool cpuRunsAvx() noexcept
{
    return Tolvane::laneKernelsUseAvx;
}

std::atomic<bool> wideBatchesAllowed{true};
} // namespace

bool wideBatchesAvailable() noexcept
{
    return cpuRunsAvx();
}

void setWideBatchesAllowed(bool allowed) noexcept
{
    wideBatchesAllowed.store(allowed, std::memory_order_relaxed);
}

int batchWidth() noexcept
{
    return cpuRunsAvx() && wideBatchesAllowed.load(std::memory_order_relaxed) ? batchLanes : laneCount;
}

namespace
{
bool sameShapes(const ShapeUse& x, const ShapeUse& y) noexcept
{
    return x.sine == y.sine && x.square == y.square && x.saw == y.saw;
}

/** The plan's shapes where each oscillator computes one alone. */
BatchShapes fixedShapes(const BlockPlan& plan) noexcept
{
    const auto only = [](const ShapeUse& u, bool ShapeUse::*shape) { return u.*shape && int(u.sine) + int(u.square) + int(u.saw) == 1; };
    if (only(plan.use[0], &ShapeUse::saw) && only(plan.use[1], &ShapeUse::saw))
        return BatchShapes::sawsAlone;
    if (only(plan.use[0], &ShapeUse::sine) && only(plan.use[1], &ShapeUse::sine))
        return BatchShapes::sinesAlone;
    if (only(plan.use[0], &ShapeUse::sine) && only(plan.use[1], &ShapeUse::saw))
        return BatchShapes::sineWithSaw;
    return BatchShapes::any;
}
} // namespace

bool rendersAloneInBatch(const BlockPlan& plan) noexcept
{
    return cpuRunsAvx() && wideBatchesAllowed.load(std::memory_order_relaxed) && fixedShapes(plan) != BatchShapes::any;
}

double ladderKnee(double u) noexcept
{
    return Darnex::VAMoogFilter::softKnee(u);
}

void renderBatch(const BatchVoice* voices, int n, const BlockPlan& plan, int count) noexcept
{
    if (n < 1 || n > batchLanes || count <= 0)
        return;
    BatchLanes lanes;
    gatherBatchLanes(voices, n, plan, lanes);
    gatherBatchInputs(voices, n, lanes);
    renderBatchHeld(lanes, count);
    scatterBatchLanes(lanes);
}

namespace
{
/** The OscState fields in the order of a held row. */
constexpr float OscState::*oscFields[8] = {&OscState::sawIncrement,    &OscState::sawFeedback,    &OscState::sawPhase,
                                           &OscState::squareIncrement, &OscState::squareFeedback, &OscState::squarePhase,
                                           &OscState::sineIncrement,   &OscState::sinePhase};
} // namespace

void gatherBatchLanes(const BatchVoice* voices, int n, const BlockPlan& plan, BatchLanes& lanes) noexcept
{
    std::memset(static_cast<void*>(&lanes), 0, sizeof(lanes));
    lanes.plan = plan;
    if (n < 1 || n > batchLanes)
        return; // no voices, no routines: nothing renders
    // Where the CPU runs AVX and wide batches are allowed, every batch takes the AVX lanes: up
    // to four voices whose oscillators compute one shape alone each (the saws, the sines, or
    // OSC1's sine beside OSC2's saw) both
    // oscillators of a voice in one vector, others a voice a lane. Else the SSE2 lanes, four
    // voices at a time. Each voice's samples are the same in every form, and the held rows are
    // laid out alike for all.
    const RenderState& lead = *voices[0].state;
    const bool wide = cpuRunsAvx() && wideBatchesAllowed.load(std::memory_order_relaxed);
    const BatchShapes shapes = fixedShapes(plan);
    const bool fourVoices = wide && shapes != BatchShapes::any && n <= batchLanes / 2;
    lanes.width = wide ? batchLanes : laneCount;
    lanes.routines = wide ? batchRoutinesAvx(lead.highQuality, lead.oversampling, shapes, fourVoices)
                          : batchRoutines(lead.highQuality, lead.oversampling, n > laneCount ? BatchForm::twoVectors : BatchForm::oneVector,
                                          shapes);
    lanes.voices = n;
    for (int v = 0; v < batchLanes; ++v)
    {
        lanes.states[v] = v < n ? voices[v].state : nullptr;
        lanes.outputs[v] = v < n ? voices[v].out : &lanes.unused[v];
    }
    for (int v = 0; v < n; ++v)
    {
        const RenderState& s = *voices[v].state;
        for (int k = 0; k < 2; ++k)
        {
            for (int i = 0; i < 8; ++i)
                lanes.osc[k][i][v] = s.osc[k].*oscFields[i];
            lanes.triangle[k][v] = s.triangleState[k];
            lanes.sineOutput[k][v] = s.sineOutput[k];
            for (int step = 0; step < 4; ++step)
                lanes.lastOutput[k][step][v] = s.lastOutput[k][step];
            for (int stage = 0; stage < 2; ++stage)
            {
                float r[9];
                s.decimators[k][stage].saveTo(r);
                for (int i = 0; i < 9; ++i)
                    lanes.decimators[k][stage][i][v] = r[i];
            }
        }
        lanes.filter1[0][v] = s.filter1.getState1();
        lanes.filter1[1][v] = s.filter1.getState2();
        for (int i = 0; i < 4; ++i)
            lanes.filter2[i][v] = s.filter2.ladderStage(i).getState();
        for (int i = 0; i < 2; ++i)
            lanes.filter2[4 + i][v] = s.filter2.matchedStage(i).getState();
        lanes.dcState[v] = s.dcBlocker.state;
        lanes.dcCoefficient[v] = s.dcBlocker.coefficient;
        lanes.dcGliding[v] = s.dcBlocker.gliding ? 1.0 : 0.0;
        lanes.dcGlides[v / lanes.width] = lanes.dcGlides[v / lanes.width] || s.dcBlocker.gliding;
    }
}

void gatherBatchInputs(const BatchVoice* voices, int n, BatchLanes& lanes) noexcept
{
    static_assert(sizeof(MixLevels) == 16 * sizeof(float));
    for (int v = 0; v < std::min(n, batchLanes); ++v)
    {
        const RenderState& s = *voices[v].state;
        for (int k = 0; k < 2; ++k)
        {
            // settled smoothers: the increments and levels of their targets (as settledLevels)
            OscState increments;
            setOscillatorIncrement(increments, s.smoothers[k == 0 ? increment1 : increment2].target);
            lanes.osc[k][0][v] = increments.sawIncrement;
            lanes.osc[k][3][v] = increments.squareIncrement;
            lanes.osc[k][6][v] = increments.sineIncrement;
            lanes.levels[k][0][v] = s.smoothers[k == 0 ? square1 : square2].target;
            lanes.levels[k][1][v] = s.sawSign[k] * s.smoothers[k == 0 ? saw1 : saw2].target;
            lanes.levels[k][2][v] = 2.0f * s.smoothers[k == 0 ? triangle1 : triangle2].target;
            lanes.levels[k][3][v] = s.smoothers[k == 0 ? sine1 : sine2].target;
        }
        float mix[16];
        std::memcpy(mix, voices[v].levels, sizeof(mix));
        for (int f = 0; f < 16; ++f)
            lanes.mix[f][v] = mix[f];
        lanes.feedback[v] = s.feedbackCoefficient;
        lanes.coefficients[0][v] = s.filter1.getG();
        lanes.coefficients[1][v] = s.filter1.getRho();
        lanes.coefficients[2][v] = s.filter1.getAlpha0();
        lanes.coefficients[3][v] = s.filter1.getSigma();
        const Darnex::VAMoogFilter& ladder = s.filter2;
        lanes.ladderCoefficients[0][v] = ladder.getInputGain();
        lanes.ladderCoefficients[1][v] = ladder.getK();
        lanes.ladderCoefficients[2][v] = ladder.getAlpha0();
        lanes.ladderCoefficients[3][v] = ladder.getG4();
        lanes.ladderCoefficients[4][v] = ladder.getStageGain();
        for (int i = 0; i < 4; ++i)
            lanes.ladderCoefficients[5 + i][v] = ladder.ladderStage(i).beta;
        lanes.coefficients[4][v] = s.dcBlocker.settled;
        lanes.coefficients[5][v] = s.dcBlocker.glide;
    }
    if (n > 0)
    {
        lanes.saturating = voices[0].state->filter1.isSaturating();
        lanes.saturationSteps = voices[0].state->filter1.getSaturationSteps();
    }
}

void scatterBatchLanes(const BatchLanes& lanes) noexcept
{
    const BlockPlan& plan = lanes.plan;
    for (int v = 0; v < lanes.voices; ++v)
    {
        RenderState& s = *lanes.states[v];
        for (int k = 0; k < 2; ++k)
        {
            for (int i = 0; i < 8; ++i)
                s.osc[k].*oscFields[i] = lanes.osc[k][i][v];
            s.triangleState[k] = lanes.triangle[k][v];
            s.sineOutput[k] = lanes.sineOutput[k][v];
            for (int step = 0; step < 4; ++step)
                s.lastOutput[k][step] = lanes.lastOutput[k][step][v];
            for (int stage = 0; stage < 2; ++stage)
            {
                float r[9];
                for (int i = 0; i < 9; ++i)
                    r[i] = lanes.decimators[k][stage][i][v];
                s.decimators[k][stage].loadFrom(r);
            }
        }
        // a filter that came to rest since was cleared then, and stays so
        if (plan.filter1 && !s.filter1Resting)
            s.filter1.setSignalState(lanes.filter1[0][v], lanes.filter1[1][v], lanes.filter1[2][v], lanes.filter1[3][v],
                                     lanes.filter1[4][v], lanes.filter1[5][v]);
        if (plan.filter2 && !s.filter2Resting)
        {
            for (int i = 0; i < 4; ++i)
                s.filter2.ladderStage(i).setState(lanes.filter2[i][v]);
            for (int i = 0; i < 2; ++i)
                s.filter2.matchedStage(i).setState(lanes.filter2[4 + i][v]);
        }
        s.dcBlocker.state = lanes.dcState[v];
        s.dcBlocker.coefficient = lanes.dcCoefficient[v];
        s.dcBlocker.gliding = lanes.dcGliding[v] != 0.0;
    }
}

namespace
{
/** Calls f(row of a, row of b) on each carried row that a render of lanes writes: oscillators,
    triangles, sines, the last outputs of its steps, the blocker (its cutoff where some lane
    glides, as saved), the decimators where it oversamples and the filters of its plan. */
template <typename A, typename B, typename RowF, typename RowD>
void forEachWrittenRow(const BatchLanes& lanes, bool glides, A& a, B& b, RowF&& floatRow, RowD&& doubleRow) noexcept
{
    const int factor = lanes.states[0] != nullptr ? std::clamp(lanes.states[0]->oversampling, 1, 4) : 4;
    for (int k = 0; k < 2; ++k)
    {
        for (int i = 0; i < 8; ++i)
            floatRow(a.osc[k][i], b.osc[k][i]);
        floatRow(a.triangle[k], b.triangle[k]);
        floatRow(a.sineOutput[k], b.sineOutput[k]);
        for (int step = 0; step < factor; ++step)
            floatRow(a.lastOutput[k][step], b.lastOutput[k][step]);
    }
    doubleRow(a.dcState, b.dcState);
    if (glides)
    {
        doubleRow(a.dcCoefficient, b.dcCoefficient);
        doubleRow(a.dcGliding, b.dcGliding);
    }
    if (factor > 1)
        for (int k = 0; k < 2; ++k)
            for (int stage = 0; stage < 2; ++stage)
                for (int i = 0; i < 9; ++i)
                    floatRow(a.decimators[k][stage][i], b.decimators[k][stage][i]);
    if (lanes.plan.filter1)
        for (int i = 0; i < 6; ++i)
            doubleRow(a.filter1[i], b.filter1[i]);
    if (lanes.plan.filter2)
        for (int i = 0; i < 6; ++i)
            doubleRow(a.filter2[i], b.filter2[i]);
}
} // namespace

void saveCarried(const BatchLanes& lanes, CarriedRows& out) noexcept
{
    // forEachWrittenRow's rows, whole members at a time (the blocker's cutoff rows move only
    // while some lane of theirs glides)
    const int factor = lanes.states[0] != nullptr ? std::clamp(lanes.states[0]->oversampling, 1, 4) : 4;
    out.glides = lanes.dcGlides[0] || lanes.dcGlides[1];
    std::memcpy(out.osc, lanes.osc, sizeof(out.osc));
    std::memcpy(out.triangle, lanes.triangle, sizeof(out.triangle));
    std::memcpy(out.sineOutput, lanes.sineOutput, sizeof(out.sineOutput));
    for (int k = 0; k < 2; ++k)
        std::memcpy(out.lastOutput[k], lanes.lastOutput[k], static_cast<std::size_t>(factor) * sizeof(out.lastOutput[k][0]));
    std::memcpy(out.dcState, lanes.dcState, sizeof(out.dcState));
    if (out.glides)
    {
        std::memcpy(out.dcCoefficient, lanes.dcCoefficient, sizeof(out.dcCoefficient));
        std::memcpy(out.dcGliding, lanes.dcGliding, sizeof(out.dcGliding));
    }
    if (factor > 1)
        std::memcpy(out.decimators, lanes.decimators, sizeof(out.decimators));
    if (lanes.plan.filter1)
        std::memcpy(out.filter1, lanes.filter1, sizeof(out.filter1));
    if (lanes.plan.filter2)
        std::memcpy(out.filter2, lanes.filter2, sizeof(out.filter2));
}

void replayLane(BatchLanes& lanes, const CarriedRows& from, int lane, int frames, BatchLanes& scratch) noexcept
{
    const int v = std::clamp(lane, 0, batchLanes - 1);
    // the lanes with their block values and routines, every lane's written rows from the copy
    std::memcpy(static_cast<void*>(&scratch), static_cast<const void*>(&lanes), sizeof(BatchLanes));
    forEachWrittenRow(
        lanes, from.glides, scratch, from, [](float (&to)[batchLanes], const float (&in)[batchLanes]) { std::memcpy(to, in, sizeof(to)); },
        [](double (&to)[batchLanes], const double (&in)[batchLanes]) { std::memcpy(to, in, sizeof(to)); });
    if (from.glides)
        scratch.dcGlides[0] = scratch.dcGlides[1] = true;
    constexpr int chunk = 64;
    alignas(32) float sink[chunk];
    for (float*& out : scratch.outputs)
        out = sink;
    for (int done = 0; done < frames;)
    {
        const int n = std::min(chunk, frames - done);
        renderBatchHeld(scratch, n);
        done += n;
    }
    forEachWrittenRow(
        lanes, true, lanes, scratch, [v](float (&to)[batchLanes], const float (&in)[batchLanes]) { to[v] = in[v]; },
        [v](double (&to)[batchLanes], const double (&in)[batchLanes]) { to[v] = in[v]; });
    // a blocker that glides again has its vector run the glide
    if (lanes.dcGliding[v] != 0.0 && lanes.width > 0)
        lanes.dcGlides[v / lanes.width] = true;
}

bool samePaths(const BlockPlan& a, const BlockPlan& b) noexcept
{
    return sameShapes(a.use[0], b.use[0]) && sameShapes(a.use[1], b.use[1]) && a.filter1 == b.filter1 && a.filter2 == b.filter2;
}

int oversamplingFactor(std::int64_t oversampleAmount) noexcept
{
    return 1 << std::clamp<std::int64_t>(oversampleAmount, 0, 2);
}

RenderState::RenderState(float rate) noexcept
{
    filter1Parameters.saturate = true;
    filter1Parameters.cutoff = 0.0;
    filter1Parameters.q = 1.0;
    filter2Parameters.gainCompensation = 0.5;
    filter2Parameters.matchedOutputs = true;
    filter2Parameters.cutoff = 0.0;
    filter2Parameters.q = 1.0;
    setSampleRate(rate);
}

void RenderState::setSampleRate(float rate) noexcept
{
    planValid = false;
    sampleRate = rate;
    feedbackCoefficient = Perihelon::feedbackCoefficient(sampleRate * static_cast<float>(oversampling), voiceFeedbackConstant);
    filter1.reset(sampleRate);
    filter2.reset(sampleRate);
    filterParametersChanged = true;
    dcBlocker.prepare(sampleRate);
}

void RenderState::start(bool quality, std::int64_t oversampleAmount) noexcept
{
    planValid = false;
    highQuality = quality;
    oversampling = oversamplingFactor(oversampleAmount);
    routineCurrent = renderRoutine != nullptr && renderRoutine == routineFor(highQuality, oversampling);
    // A voice from the pool starts as a new one would: nothing of its previous note (the
    // filters' memory, the noise colour filters, where the smoothers stood, the decimators, the
    // DC blocker's offset estimate) is heard in the next. A filter left as the last note's fade
    // froze it starts the note with a step.
    for (int k = 0; k < 2; ++k)
    {
        osc[k] = OscState{};
        triangleState[k] = 0.0f;
        sineOutput[k] = 0.0f;
    }
    for (LevelSmoother& smoother : smoothers)
        smoother = LevelSmoother{};
    noise = NoiseState{};
    for (auto& stages : decimators)
        for (HalfBandDecimator& d : stages)
            d.clear();
    for (auto& outputs : lastOutput)
        std::fill(std::begin(outputs), std::end(outputs), 0.0f);
    dcBlocker.restart();
    filter1.reset(sampleRate);
    filter2.reset(sampleRate);
    filter1Resting = false;
    filter2Resting = false;
    filterParametersChanged = true;
}

void RenderState::noteOn(float frequencySmoothingMs, float levelSmoothingMs) noexcept
{
    planValid = false;
    for (int k = 0; k < 2; ++k)
    {
        osc[k].noteOn();
        triangleState[k] = 0.0f;
    }
    if (RenderRoutine routine = selectRenderRoutine(highQuality, oversampling))
        renderRoutine = routine;
    routineCurrent = renderRoutine != nullptr && renderRoutine == routineFor(highQuality, oversampling);

    // the smoothers and the feedback low-passes advance once per oscillator step
    const float stepRate = sampleRate * static_cast<float>(oversampling);
    feedbackCoefficient = Perihelon::feedbackCoefficient(stepRate, voiceFeedbackConstant);
    const float frequencyCoefficient = smoothingCoefficient(frequencySmoothingMs, stepRate);
    const float levelCoefficient = smoothingCoefficient(levelSmoothingMs, stepRate);
    for (int k = 0; k < numSmoothers; ++k)
    {
        smoothers[k].coefficient = (k == increment1 || k == increment2) ? frequencyCoefficient : levelCoefficient;
        smoothers[k].snap();
    }
}

void RenderState::setIncrementTarget(int oscillator, float cyclesPerSample) noexcept
{
    planValid = false;
    // one cycle is a phase travel of 2, spread over the oversampled steps
    smoothers[oscillator == 0 ? increment1 : increment2].setTarget(2.0f * cyclesPerSample / static_cast<float>(oversampling));
}

void RenderState::setParameter(int index, float value) noexcept
{
    planValid = false;
    value = unitValue(value);
    switch (index)
    {
        case Parameter::sqrLevel1: smoothers[square1].setTarget(value); break;
        case Parameter::sawLevel1: smoothers[saw1].setTarget(value); break;
        case Parameter::triLevel1: smoothers[triangle1].setTarget(value); break;
        case Parameter::sinLevel1: smoothers[sine1].setTarget(value); break;
        case Parameter::sqrLevel2: smoothers[square2].setTarget(value); break;
        case Parameter::sawLevel2: smoothers[saw2].setTarget(value); break;
        case Parameter::triLevel2: smoothers[triangle2].setTarget(value); break;
        case Parameter::sinLevel2: smoothers[sine2].setTarget(value); break;
        case Parameter::negSaw1: sawSign[0] = value > 0.5f ? 1.0f : -1.0f; break;
        case Parameter::negSaw2: sawSign[1] = value > 0.5f ? 1.0f : -1.0f; break;
        case Parameter::res1:
            filter1Parameters.q = 9.0 * value + 1.0;
            filterParametersChanged = true;
            break;
        case Parameter::res2:
            filter2Parameters.q = 9.0 * value + 1.0;
            filterParametersChanged = true;
            break;
        case Parameter::noiseColor: noiseColor = static_cast<int>(std::nearbyint(2.0f * value)); break;
        default: break;
    }
}

void RenderState::setFilterCutoff(int filter, double cutoffHz) noexcept
{
    (filter == 0 ? filter1Parameters : filter2Parameters).cutoff = cutoffHz;
    filterParametersChanged = true;
}

void RenderState::changeIdlePaths(bool filter1Used, bool filter2Used) noexcept
{
    if (!filter1Used && !filter1Resting)
        filter1.reset(sampleRate);
    if (!filter2Used && !filter2Resting)
        filter2.reset(sampleRate);
    filter1Resting = !filter1Used;
    filter2Resting = !filter2Used;
}

void RenderState::settleSmoothers() noexcept
{
    for (LevelSmoother& smoother : smoothers)
        smoother.settleCheck();
}
} // namespace Znt::Osc::Perihelon
