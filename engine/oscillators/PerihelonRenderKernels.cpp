#include "engine/oscillators/PerihelonRenderKernels.h"

#include <xsimd/xsimd.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Znt::Osc::Perihelon
{
void LevelSmoother::setTarget(float t) noexcept
{
    target = t;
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
using Lanes = xsimd::batch<float, xsimd::sse2>;

/** Shape levels of both oscillators for one step, as the kernel takes them. */
struct StepLevels
{
    float square[2];
    float saw[2]; ///< signed
    float triangle[2]; ///< doubled
    float sine[2];
};

/** The two oscillators as vector lanes (OSC1 in lane 0, OSC2 in lane 1, lanes 2 and 3 idle),
    held in locals for a block. Each lane does stepOscillatorWith's arithmetic in its order, and
    a shape one oscillator leaves out keeps that lane's phase and feedback, so the samples are
    the scalar ones. */
struct OscillatorLanes
{
    Lanes sawIncrement, sawFeedback, sawPhase;
    Lanes squareIncrement, squareFeedback, squarePhase;
    Lanes sineIncrement, sinePhase;
    Lanes triangle;

    OscillatorLanes() noexcept = default;
    explicit OscillatorLanes(const RenderState& s) noexcept
    {
        auto pair = [&](float OscState::*field) { return Lanes{s.osc[0].*field, s.osc[1].*field, 0.0f, 0.0f}; };
        sawIncrement = pair(&OscState::sawIncrement);
        sawFeedback = pair(&OscState::sawFeedback);
        sawPhase = pair(&OscState::sawPhase);
        squareIncrement = pair(&OscState::squareIncrement);
        squareFeedback = pair(&OscState::squareFeedback);
        squarePhase = pair(&OscState::squarePhase);
        sineIncrement = pair(&OscState::sineIncrement);
        sinePhase = pair(&OscState::sinePhase);
        triangle = Lanes{s.triangleState[0], s.triangleState[1], 0.0f, 0.0f};
    }

    void storeTo(RenderState& s) const noexcept
    {
        auto put = [&](float OscState::*field, Lanes v) {
            alignas(16) float x[4];
            v.store_aligned(x);
            s.osc[0].*field = x[0];
            s.osc[1].*field = x[1];
        };
        put(&OscState::sawIncrement, sawIncrement);
        put(&OscState::sawFeedback, sawFeedback);
        put(&OscState::sawPhase, sawPhase);
        put(&OscState::squareIncrement, squareIncrement);
        put(&OscState::squareFeedback, squareFeedback);
        put(&OscState::squarePhase, squarePhase);
        put(&OscState::sineIncrement, sineIncrement);
        put(&OscState::sinePhase, sinePhase);
        alignas(16) float t[4];
        triangle.store_aligned(t);
        s.triangleState[0] = t[0];
        s.triangleState[1] = t[1];
    }
};

/** Shape levels of both oscillators as lanes. */
struct LevelLanes
{
    Lanes square, saw, triangle, sine;

    LevelLanes() noexcept = default;
    explicit LevelLanes(const StepLevels& l) noexcept
        : square{l.square[0], l.square[1], 0.0f, 0.0f}, saw{l.saw[0], l.saw[1], 0.0f, 0.0f},
          triangle{l.triangle[0], l.triangle[1], 0.0f, 0.0f}, sine{l.sine[0], l.sine[1], 0.0f, 0.0f}
    {
    }
};

/** Which shapes each lane computes, and whether any lane does. */
struct UseLanes
{
    using Mask = xsimd::batch_bool<float, xsimd::sse2>;
    Mask sine, square, saw;
    bool anySine, anySquare, anySaw;
    /** Both oscillators compute the shape: no lane needs to keep its old state. */
    bool bothSine, bothSquare, bothSaw;

    /** The same shapes in every lane. */
    explicit UseLanes(const ShapeUse& u) noexcept
        : sine(Lanes(u.sine ? 1.0f : 0.0f) != Lanes(0.0f)), square(Lanes(u.square ? 1.0f : 0.0f) != Lanes(0.0f)),
          saw(Lanes(u.saw ? 1.0f : 0.0f) != Lanes(0.0f)), anySine(u.sine), anySquare(u.square), anySaw(u.saw),
          bothSine(u.sine), bothSquare(u.square), bothSaw(u.saw)
    {
    }

    explicit UseLanes(const ShapeUse (&use)[2]) noexcept
        : sine(mask(use[0].sine, use[1].sine)), square(mask(use[0].square, use[1].square)), saw(mask(use[0].saw, use[1].saw)),
          anySine(use[0].sine || use[1].sine), anySquare(use[0].square || use[1].square), anySaw(use[0].saw || use[1].saw),
          bothSine(use[0].sine && use[1].sine), bothSquare(use[0].square && use[1].square), bothSaw(use[0].saw && use[1].saw)
    {
    }

    static Mask mask(bool first, bool second) noexcept
    {
        return Lanes{first ? 1.0f : 0.0f, second ? 1.0f : 0.0f, 0.0f, 0.0f} != Lanes(0.0f);
    }
};

/** wrapPhase lane by lane: the rare case of a lane far outside [−1, 1] or not finite. */
[[gnu::noinline]] Lanes wrapFarLanes(Lanes x) noexcept
{
    alignas(16) float v[4];
    x.store_aligned(v);
    for (float& e : v)
        e = wrapPhase(e);
    return Lanes::load_aligned(v);
}

/** wrapPhase in every lane: the same steps of 2, and the scalar form for a lane far outside. */
[[gnu::always_inline]] inline Lanes wrapLanes(Lanes x) noexcept
{
    if (!xsimd::all(xsimd::abs(x) <= Lanes(64.0f))) [[unlikely]]
        return wrapFarLanes(x);
    for (auto high = x > Lanes(1.0f); xsimd::any(high); high = x > Lanes(1.0f))
        x = xsimd::select(high, x - Lanes(2.0f), x);
    for (auto low = x < Lanes(-1.0f); xsimd::any(low); low = x < Lanes(-1.0f))
        x = xsimd::select(low, x + Lanes(2.0f), x);
    return x;
}

/** Shape::apply in every lane, in its order of operations. */
template <class Shape>
inline Lanes shapeLanes(Lanes m) noexcept
{
    if constexpr (std::is_same_v<Shape, HighQualityShape>)
    {
        const Lanes m2 = m * m;
        return ((Lanes(0.5f) * m2 - Lanes(1.5f)) * (m2 * m) + m) * Lanes(shapeScale);
    }
    else
    {
        return (Lanes(1.0f) - m * m) * m * Lanes(shapeScale);
    }
}

/** One step of both oscillators (stepOscillatorWith in lanes): p and q the phase and frequency
    modulation per lane, c the feedback coefficient. Returns the mixed outputs; sine receives
    the sine values (0 where not computed). Where both oscillators compute a shape the idle
    lanes 2 and 3 run along; their levels are 0, so they stay out of every output. */
template <class Shape>
[[gnu::always_inline]] inline Lanes stepOscillatorLanes(OscillatorLanes& o, Lanes& sine, Lanes p, Lanes q, Lanes c, const LevelLanes& l,
                                 const UseLanes& use) noexcept
{
    const Lanes zero(0.0f);
    Lanes out = zero;
    sine = zero;
    if (use.anySine)
    {
        const Lanes phase = wrapLanes(o.sinePhase + q + o.sineIncrement);
        const Lanes value = shapeLanes<Shape>(wrapLanes(p + phase));
        if (use.bothSine)
        {
            o.sinePhase = phase;
            sine = value;
            out = out + l.sine * sine;
        }
        else
        {
            o.sinePhase = xsimd::select(use.sine, phase, o.sinePhase);
            sine = xsimd::select(use.sine, value, zero);
            out = out + xsimd::select(use.sine, l.sine * sine, zero);
        }
    }
    if (use.anySquare)
    {
        const Lanes phase = wrapLanes(o.squarePhase + q + o.squareIncrement);
        const Lanes value = shapeLanes<Shape>(wrapLanes(o.squareFeedback + p + phase));
        const Lanes feedback = (Lanes(1.0f) - c) * o.squareFeedback - c * (value * value);
        const Lanes triangle = (Lanes(1.0f) - o.squareIncrement) * o.triangle + o.squareIncrement * value;
        if (use.bothSquare)
        {
            o.squarePhase = phase;
            o.squareFeedback = feedback;
            o.triangle = triangle;
            out = out + l.square * value;
        }
        else
        {
            o.squarePhase = xsimd::select(use.square, phase, o.squarePhase);
            o.squareFeedback = xsimd::select(use.square, feedback, o.squareFeedback);
            o.triangle = xsimd::select(use.square, triangle, o.triangle);
            out = out + xsimd::select(use.square, l.square * value, zero);
        }
    }
    if (use.anySaw)
    {
        const Lanes phase = wrapLanes(o.sawPhase + q + o.sawIncrement);
        const Lanes value = shapeLanes<Shape>(wrapLanes(p + o.sawFeedback + phase));
        const Lanes feedback = (Lanes(1.0f) - c) * o.sawFeedback + c * value;
        if (use.bothSaw)
        {
            o.sawPhase = phase;
            o.sawFeedback = feedback;
            out = out + l.saw * value;
        }
        else
        {
            o.sawPhase = xsimd::select(use.saw, phase, o.sawPhase);
            o.sawFeedback = xsimd::select(use.saw, feedback, o.sawFeedback);
            out = out + xsimd::select(use.saw, l.saw * value, zero);
        }
    }
    if (use.bothSquare)
        out = out + l.triangle * o.triangle;
    else if (use.anySquare)
        out = out + xsimd::select(use.square, l.triangle * o.triangle, zero);
    return out;
}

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

/** One decimator stage of both oscillators, OSC1 in lane 0 and OSC2 in lane 1, held in locals for
    a block. Each lane does HalfBandDecimator::process's arithmetic in its order, so the samples
    are the scalar ones. */
struct DecimatorLanes
{
    Lanes r[9]; ///< R1..R9

    DecimatorLanes() noexcept = default;
    DecimatorLanes(const HalfBandDecimator& first, const HalfBandDecimator& second) noexcept
    {
        float a[9];
        float b[9];
        first.saveTo(a);
        second.saveTo(b);
        for (int i = 0; i < 9; ++i)
            r[i] = Lanes{a[i], b[i], 0.0f, 0.0f};
    }

    void storeTo(HalfBandDecimator& first, HalfBandDecimator& second) const noexcept
    {
        alignas(16) float v[9][4];
        for (int i = 0; i < 9; ++i)
            r[i].store_aligned(v[i]);
        float a[9];
        float b[9];
        for (int i = 0; i < 9; ++i)
        {
            a[i] = v[i][0];
            b[i] = v[i][1];
        }
        first.loadFrom(a);
        second.loadFrom(b);
    }

    /** a: the earlier input pair, b: the later one. */
    Lanes process(Lanes a, Lanes b) noexcept
    {
        using D = HalfBandDecimator;
        const Lanes out = r[8] + Lanes(D::c9) * a;
        r[8] = r[7] + Lanes(D::c7) * a;
        r[7] = r[6] + Lanes(D::c5) * a;
        r[6] = r[5] + Lanes(D::c3) * a;
        r[5] = r[4] + Lanes(D::c1) * a;
        r[4] = (r[3] + Lanes(D::c1) * a) + Lanes(D::c0) * b;
        r[3] = r[2] + Lanes(D::c3) * a;
        r[2] = r[1] + Lanes(D::c5) * a;
        r[1] = r[0] + Lanes(D::c7) * a;
        r[0] = Lanes(D::c9) * a;
        return out;
    }
};

/** Both oscillators' outputs of one step as lanes 0 and 1. */
inline Lanes stepLanes(const RenderState& s, int step) noexcept
{
    return Lanes{s.lastOutput[0][step], s.lastOutput[1][step], 0.0f, 0.0f};
}

/** The per-sample loop of a render routine (see renderBlock). */
template <class Shape, int Factor, bool Settled>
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
    OscillatorLanes o(s);
    const UseLanes uses(use);
    const LevelLanes levels(fixed);
    for (int done = 0; done < count; done += chunk)
    {
        const int n = count - done < chunk ? count - done : chunk;
        for (int i = 0; i < n; ++i)
        {
            float previousOsc2 = s.lastOutput[1][Factor - 1];
            for (int step = 0; step < Factor; ++step)
            {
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
                const Darnex::FilterOutputs& f1 = s.filter1.processSample(0.5 * static_cast<double>(mix));
                hl = m.lowpass1Out * static_cast<float>(f1[Darnex::matchedLowpass2])
                   + m.hipass1Out * static_cast<float>(f1[Darnex::highpass2]);
                bp = static_cast<float>(f1[Darnex::bandpass2]);
            }

            float lp = 0.0f;
            if (useFilter2)
            {
                const float ladderIn = m.filter2PreMixIn * mix + m.filter2NotchIn * hl + m.filter2BandPassIn * bp;
                lp = static_cast<float>(s.filter2.processSample(ladderIn)[Darnex::matchedLowpass2]);
            }

            const float mixed = hl + m.bandpass1Out * bp + m.lowpass2Out * lp + m.preFilterSine1 * s.sineOutput[0]
                              + m.preFilterSine2 * s.sineOutput[1] + m.preFilterRingMod * ring;
            out[i] = static_cast<float>(s.dcBlocker.process(mixed));
        }
        for (int i = 0; i < n; ++i)
        {
            left[done + i] += gainLeft * out[i];
            right[done + i] += gainRight * out[i];
        }
    }
    o.storeTo(s);
    if constexpr (Factor > 1)
        high.storeTo(s.decimators[0][0], s.decimators[1][0]);
    if constexpr (Factor > 2)
        low.storeTo(s.decimators[0][1], s.decimators[1][1]);
}

/** One render routine: Factor oscillator steps per output sample, decimated to the host rate,
    then noise, filters and mixers once per output sample. */
/** The shape levels of a voice whose smoothers all hold their targets. */
StepLevels settledLevels(const RenderState& s) noexcept
{
    StepLevels fixed{};
    for (int k = 0; k < 2; ++k)
    {
        fixed.square[k] = s.smoothers[k == 0 ? square1 : square2].target;
        fixed.saw[k] = s.sawSign[k] * s.smoothers[k == 0 ? saw1 : saw2].target;
        fixed.triangle[k] = 2.0f * s.smoothers[k == 0 ? triangle1 : triangle2].target;
        fixed.sine[k] = s.smoothers[k == 0 ? sine1 : sine2].target;
    }
    return fixed;
}

template <class Shape, int Factor>
void renderBlock(RenderState& s, const MixLevels& m, float* left, float* right, float gainLeft, float gainRight,
                 int count) noexcept
{
    static_assert(Factor == 1 || Factor == 2 || Factor == 4);
    const BlockPlan plan = planBlock(s, m);
    // A held note with settled levels takes the loop without smoother steps: a settled smoother
    // gives its target at every step, so both loops compute the same samples.
    if (plan.settled)
    {
        setOscillatorIncrement(s.osc[0], s.smoothers[increment1].target);
        setOscillatorIncrement(s.osc[1], s.smoothers[increment2].target);
        renderSamples<Shape, Factor, true>(s, m, left, right, gainLeft, gainRight, count, plan.use, plan.filter1, plan.filter2,
                                           plan.noise, settledLevels(s));
    }
    else
    {
        renderSamples<Shape, Factor, false>(s, m, left, right, gainLeft, gainRight, count, plan.use, plan.filter1, plan.filter2,
                                            plan.noise, StepLevels{});
        s.settleSmoothers(); // settled smoothers have nothing to check
    }
}

// Voices side by side ------------------------------------------------------------------------------

using DoubleLanes = xsimd::batch<double, xsimd::sse2>;

/** Four voices' doubles as two vectors: voices 0 and 1, then 2 and 3. */
struct WideLanes
{
    DoubleLanes low;
    DoubleLanes high;
};

/** Each lane's float as a double (exact). */
inline WideLanes widen(Lanes v) noexcept
{
    const __m128 x = v;
    return {DoubleLanes(_mm_cvtps_pd(x)), DoubleLanes(_mm_cvtps_pd(_mm_movehl_ps(x, x)))};
}

/** Each lane's double rounded to a float, as static_cast<float> rounds it. */
inline Lanes narrow(const WideLanes& w) noexcept
{
    return Lanes(_mm_movelh_ps(_mm_cvtpd_ps(w.low), _mm_cvtpd_ps(w.high)));
}

inline __m128d blend(__m128d mask, __m128d yes, __m128d no) noexcept
{
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

/** Darnex::fastTanh in each lane with its steps, so each lane gives its value bit for bit. */
inline DoubleLanes fastTanhLanes(DoubleLanes value) noexcept
{
    const __m128d x = value;
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d a = _mm_andnot_pd(sign, x);
    const __m128d t = _mm_mul_pd(a, _mm_set1_pd(2.8853900817779268));
    // within range t + 0.5 < 58: the truncation to 32 bits is the scalar form's to 64 bits
    const __m128i n = _mm_cvttpd_epi32(_mm_add_pd(t, _mm_set1_pd(0.5)));
    const __m128d y = _mm_mul_pd(_mm_sub_pd(t, _mm_cvtepi32_pd(n)), _mm_set1_pd(0.6931471805599453));
    __m128d p = _mm_add_pd(_mm_set1_pd(1.0 / 720), _mm_mul_pd(y, _mm_set1_pd(1.0 / 5040)));
    p = _mm_add_pd(_mm_set1_pd(1.0 / 120), _mm_mul_pd(y, p));
    p = _mm_add_pd(_mm_set1_pd(1.0 / 24), _mm_mul_pd(y, p));
    p = _mm_add_pd(_mm_set1_pd(1.0 / 6), _mm_mul_pd(y, p));
    p = _mm_add_pd(_mm_set1_pd(1.0 / 2), _mm_mul_pd(y, p));
    p = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(y, p));
    p = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(y, p));
    const __m128i exponent = _mm_add_epi64(_mm_unpacklo_epi32(n, _mm_setzero_si128()), _mm_set1_epi64x(1023));
    const __m128d scale = _mm_castsi128_pd(_mm_slli_epi64(exponent, 52));
    const __m128d r = _mm_sub_pd(_mm_set1_pd(1.0), _mm_div_pd(_mm_set1_pd(2.0), _mm_add_pd(_mm_mul_pd(p, scale), _mm_set1_pd(1.0))));
    const __m128d signOfX = _mm_and_pd(sign, x);
    const __m128d inRange = _mm_or_pd(_mm_andnot_pd(sign, r), signOfX);
    // beyond |x| = 20 the result is ±1; NaN passes through
    const __m128d outside = blend(_mm_cmpunord_pd(x, x), x, _mm_or_pd(_mm_set1_pd(1.0), signOfX));
    return DoubleLanes(blend(_mm_cmplt_pd(a, _mm_set1_pd(20.0)), inRange, outside));
}

/** Darnex::flushTiny in each lane. */
struct FlushTinyLanes
{
    DoubleLanes operator()(DoubleLanes x) const noexcept { return (x + DoubleLanes(1e-18)) - DoubleLanes(1e-18); }
};

/** The state-variable filter's shape in each lane: the fast tanh when it saturates. */
struct SaturationLanes
{
    bool saturating;
    DoubleLanes operator()(DoubleLanes v) const noexcept { return saturating ? fastTanhLanes(v) : v; }
};

/** A float of each voice as lanes (0 past the last voice). */
template <class Get>
inline Lanes gatherLanes(RenderState* const (&voices)[batchLanes], int n, Get get) noexcept
{
    alignas(16) float x[batchLanes] = {};
    for (int v = 0; v < n; ++v)
        x[v] = get(*voices[v]);
    return Lanes::load_aligned(x);
}

/** A double of each voice as lanes (0 past the last voice). */
template <class Get>
inline WideLanes gatherWide(RenderState* const (&voices)[batchLanes], int n, Get get) noexcept
{
    alignas(16) double x[batchLanes] = {};
    for (int v = 0; v < n; ++v)
        x[v] = get(*voices[v]);
    return {DoubleLanes::load_aligned(x), DoubleLanes::load_aligned(x + 2)};
}

template <class Put>
inline void scatterWide(RenderState* const (&voices)[batchLanes], int n, const WideLanes& value, Put put) noexcept
{
    alignas(16) double x[batchLanes];
    value.low.store_aligned(x);
    value.high.store_aligned(x + 2);
    for (int v = 0; v < n; ++v)
        put(*voices[v], x[v]);
}

/** Records of Fields floats, one per voice (rows), as Fields lane vectors: field f of voice v
    in lane v of fields[f]. Fields is a multiple of 4; the transpose is its own inverse. */
template <int Fields>
inline void transposeRecords(const float (&rows)[batchLanes][Fields], Lanes (&fields)[Fields]) noexcept
{
    static_assert(Fields % 4 == 0);
    for (int b = 0; b < Fields; b += 4)
    {
        __m128 r0 = _mm_load_ps(rows[0] + b);
        __m128 r1 = _mm_load_ps(rows[1] + b);
        __m128 r2 = _mm_load_ps(rows[2] + b);
        __m128 r3 = _mm_load_ps(rows[3] + b);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        fields[b] = r0;
        fields[b + 1] = r1;
        fields[b + 2] = r2;
        fields[b + 3] = r3;
    }
}

template <int Fields>
inline void transposeFields(const Lanes (&fields)[Fields], float (&rows)[batchLanes][Fields]) noexcept
{
    static_assert(Fields % 4 == 0);
    for (int b = 0; b < Fields; b += 4)
    {
        __m128 r0 = fields[b];
        __m128 r1 = fields[b + 1];
        __m128 r2 = fields[b + 2];
        __m128 r3 = fields[b + 3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_store_ps(rows[0] + b, r0);
        _mm_store_ps(rows[1] + b, r1);
        _mm_store_ps(rows[2] + b, r2);
        _mm_store_ps(rows[3] + b, r3);
    }
}

static_assert(sizeof(MixLevels) == 16 * sizeof(float) && sizeof(OscState) == 8 * sizeof(float));

/** The block levels of the voices as lanes. */
struct MixLanes
{
    Lanes phaseModulation, frequencyModulation, osc1Out, osc2Out, ringOut, lowpass1Out, hipass1Out, bandpass1Out, lowpass2Out,
        preFilterSine1, preFilterSine2, preFilterRingMod, filter2PreMixIn, filter2BandPassIn, filter2NotchIn, preFilterNoise;

    MixLanes(const BatchVoice* voices, int n) noexcept
    {
        alignas(16) float rows[batchLanes][16] = {};
        for (int v = 0; v < n; ++v)
            std::memcpy(rows[v], voices[v].levels, sizeof(MixLevels));
        Lanes f[16];
        transposeRecords(rows, f);
        phaseModulation = f[0], frequencyModulation = f[1], osc1Out = f[2], osc2Out = f[3], ringOut = f[4], lowpass1Out = f[5];
        hipass1Out = f[6], bandpass1Out = f[7], lowpass2Out = f[8], preFilterSine1 = f[9], preFilterSine2 = f[10];
        preFilterRingMod = f[11], filter2PreMixIn = f[12], filter2BandPassIn = f[13], filter2NotchIn = f[14], preFilterNoise = f[15];
    }
};

/** Up to four settled voices of one routine, voice v in lane v: renderSamples<Shape, Factor,
    true>'s steps for each lane. The oscillators of all voices run as two vectors (every voice's
    OSC1, every voice's OSC2), the double-precision filter and blocker as two vectors of two. */
template <class Shape, int Factor>
void renderBatchSamples(const BatchVoice* voices, int n, const BlockPlan& plan, int count) noexcept
{
    RenderState* st[batchLanes] = {};
    for (int v = 0; v < n; ++v)
    {
        RenderState& s = *voices[v].state;
        st[v] = &s;
        setOscillatorIncrement(s.osc[0], s.smoothers[increment1].target);
        setOscillatorIncrement(s.osc[1], s.smoothers[increment2].target);
    }
    const Lanes zero(0.0f);

    OscillatorLanes osc[2];
    LevelLanes levels[2];
    Lanes last[2][Factor];
    Lanes sineOut[2];
    DecimatorLanes decimators[2][2];
    StepLevels fixed[batchLanes] = {};
    for (int v = 0; v < n; ++v)
        fixed[v] = settledLevels(*st[v]);
    // The float state: both oscillators (8 floats each), then the triangle integrators, the sine
    // outputs and the last outputs of each oscillator.
    {
        alignas(16) float rows[batchLanes][16] = {};
        alignas(16) float more[batchLanes][12] = {};
        for (int v = 0; v < n; ++v)
        {
            std::memcpy(rows[v], st[v]->osc, sizeof(st[v]->osc));
            std::memcpy(more[v], st[v]->triangleState, sizeof(float) * 2);
            std::memcpy(more[v] + 2, st[v]->sineOutput, sizeof(float) * 2);
            std::memcpy(more[v] + 4, st[v]->lastOutput, sizeof(float) * 8);
        }
        Lanes f[16];
        Lanes g[12];
        transposeRecords(rows, f);
        transposeRecords(more, g);
        for (int k = 0; k < 2; ++k)
        {
            OscillatorLanes& o = osc[k];
            const Lanes* x = f + 8 * k;
            o.sawIncrement = x[0], o.sawFeedback = x[1], o.sawPhase = x[2], o.squareIncrement = x[3], o.squareFeedback = x[4];
            o.squarePhase = x[5], o.sineIncrement = x[6], o.sinePhase = x[7];
            o.triangle = g[k];
            sineOut[k] = g[2 + k];
            for (int step = 0; step < Factor; ++step)
                last[k][step] = g[4 + 4 * k + step];
        }
    }
    for (int k = 0; k < 2; ++k)
    {
        alignas(16) float l[4][batchLanes] = {};
        for (int v = 0; v < n; ++v)
        {
            l[0][v] = fixed[v].square[k];
            l[1][v] = fixed[v].saw[k];
            l[2][v] = fixed[v].triangle[k];
            l[3][v] = fixed[v].sine[k];
        }
        levels[k].square = Lanes::load_aligned(l[0]);
        levels[k].saw = Lanes::load_aligned(l[1]);
        levels[k].triangle = Lanes::load_aligned(l[2]);
        levels[k].sine = Lanes::load_aligned(l[3]);
        for (int stage = 0; stage < (Factor == 4 ? 2 : Factor == 2 ? 1 : 0); ++stage)
        {
            alignas(16) float rows[batchLanes][12] = {};
            for (int v = 0; v < n; ++v)
            {
                float r[9];
                st[v]->decimators[k][stage].saveTo(r);
                std::memcpy(rows[v], r, sizeof(r));
            }
            Lanes f[12];
            transposeRecords(rows, f);
            for (int i = 0; i < 9; ++i)
                decimators[k][stage].r[i] = f[i];
        }
    }
    const UseLanes use1(plan.use[0]);
    const UseLanes use2(plan.use[1]);
    const Lanes feedback = gatherLanes(st, n, [](RenderState& s) { return s.feedbackCoefficient; });
    const MixLanes m(voices, n);

    // filter 1 (coefficients set by planBlock) and the output blocker
    const bool saturating = n > 0 && st[0]->filter1.isSaturating();
    // the voices of a group share one rate, so one set of saturation steps
    const Darnex::SaturationSteps<double> saturationSteps =
        n > 0 ? st[0]->filter1.getSaturationSteps() : Darnex::SaturationSteps<double>{};
    const WideLanes g = gatherWide(st, n, [](RenderState& s) { return s.filter1.getG(); });
    const WideLanes rho = gatherWide(st, n, [](RenderState& s) { return s.filter1.getRho(); });
    const WideLanes alpha0 = gatherWide(st, n, [](RenderState& s) { return s.filter1.getAlpha0(); });
    const WideLanes sigma = gatherWide(st, n, [](RenderState& s) { return s.filter1.getSigma(); });
    WideLanes s1 = gatherWide(st, n, [](RenderState& s) { return s.filter1.getState1(); });
    WideLanes s2 = gatherWide(st, n, [](RenderState& s) { return s.filter1.getState2(); });
    WideLanes lastHp{}, lastBp{}, lastLp{}, lastMatched{};
    WideLanes dcState = gatherWide(st, n, [](RenderState& s) { return s.dcBlocker.state; });
    WideLanes dcCoefficient = gatherWide(st, n, [](RenderState& s) { return s.dcBlocker.coefficient; });
    const WideLanes dcSettled = gatherWide(st, n, [](RenderState& s) { return s.dcBlocker.settled; });
    const WideLanes dcGlide = gatherWide(st, n, [](RenderState& s) { return s.dcBlocker.glide; });
    const WideLanes glidingAsLanes = gatherWide(st, n, [](RenderState& s) { return s.dcBlocker.gliding ? 1.0 : 0.0; });
    __m128d gliding[2] = {_mm_cmpneq_pd(glidingAsLanes.low, _mm_setzero_pd()), _mm_cmpneq_pd(glidingAsLanes.high, _mm_setzero_pd())};
    bool anyGliding = _mm_movemask_pd(_mm_or_pd(gliding[0], gliding[1])) != 0;

    constexpr int chunk = 64;
    alignas(16) float out[chunk][batchLanes];
    for (int done = 0; done < count; done += chunk)
    {
        const int frames = count - done < chunk ? count - done : chunk;
        for (int i = 0; i < frames; ++i)
        {
            Lanes previousOsc2 = last[1][Factor - 1];
            for (int step = 0; step < Factor; ++step)
            {
                last[0][step] = stepOscillatorLanes<Shape>(osc[0], sineOut[0], m.phaseModulation * previousOsc2,
                                                           m.frequencyModulation * previousOsc2, feedback, levels[0], use1);
                last[1][step] = stepOscillatorLanes<Shape>(osc[1], sineOut[1], zero, zero, feedback, levels[1], use2);
                previousOsc2 = last[1][step];
            }

            Lanes x1;
            Lanes x2;
            if constexpr (Factor == 1)
            {
                x1 = last[0][0];
                x2 = last[1][0];
            }
            else if constexpr (Factor == 2)
            {
                x1 = decimators[0][0].process(last[0][0], last[0][1]);
                x2 = decimators[1][0].process(last[1][0], last[1][1]);
            }
            else
            {
                const Lanes a1 = decimators[0][0].process(last[0][0], last[0][1]);
                const Lanes b1 = decimators[0][0].process(last[0][2], last[0][3]);
                x1 = decimators[0][1].process(a1, b1);
                const Lanes a2 = decimators[1][0].process(last[1][0], last[1][1]);
                const Lanes b2 = decimators[1][0].process(last[1][2], last[1][3]);
                x2 = decimators[1][1].process(a2, b2);
            }

            const Lanes ring = x1 * x2;
            const Lanes mix = m.preFilterNoise * zero + m.ringOut * ring + m.osc2Out * x2 + m.osc1Out * x1;

            Lanes hl = zero;
            Lanes bp = zero;
            if (plan.filter1)
            {
                const WideLanes in = widen(mix);
                const SaturationLanes shape{saturating};
                const auto half = [&](DoubleLanes x, DoubleLanes gh, DoubleLanes rh, DoubleLanes ah, DoubleLanes sh, DoubleLanes& state1,
                                      DoubleLanes& state2, DoubleLanes& hp, DoubleLanes& band, DoubleLanes& low, DoubleLanes& matched) {
                    const DoubleLanes matchedTerm = sh * state1;
                    if (saturating)
                    {
                        // the filter's own saturating step: the stored states take the saturation
                        // as often per second as at 44100 Hz
                        hp = (DoubleLanes(0.5) * x - rh * state1 - state2) * ah;
                        const DoubleLanes a = gh * hp;
                        const DoubleLanes v = state1 + a;
                        band = shape(v);
                        const DoubleLanes b = gh * band;
                        const DoubleLanes u = state2 + b;
                        low = shape(u);
                        state1 = FlushTinyLanes{}(saturationSteps.apply(v, band, shape) + a);
                        state2 = FlushTinyLanes{}(saturationSteps.apply(u, low, shape) + b);
                    }
                    else
                    {
                        const auto o = Olvex::J5M::Zdf::stateVariable(DoubleLanes(0.5) * x, gh, rh, ah, state1, state2, shape, FlushTinyLanes{});
                        hp = o.highpass;
                        band = o.bandpass;
                        low = o.lowpass;
                    }
                    matched = matchedTerm + low;
                };
                half(in.low, g.low, rho.low, alpha0.low, sigma.low, s1.low, s2.low, lastHp.low, lastBp.low, lastLp.low, lastMatched.low);
                half(in.high, g.high, rho.high, alpha0.high, sigma.high, s1.high, s2.high, lastHp.high, lastBp.high, lastLp.high,
                     lastMatched.high);
                hl = m.lowpass1Out * narrow(lastMatched) + m.hipass1Out * narrow(lastHp);
                bp = narrow(lastBp);
            }

            Lanes lp = zero;
            if (plan.filter2)
            {
                // the ladder's tanh is the library's: each voice runs its own
                const Lanes ladderIn = m.filter2PreMixIn * mix + m.filter2NotchIn * hl + m.filter2BandPassIn * bp;
                alignas(16) float in[batchLanes];
                alignas(16) float y[batchLanes] = {};
                ladderIn.store_aligned(in);
                for (int v = 0; v < n; ++v)
                    y[v] = static_cast<float>(st[v]->filter2.processSample(in[v])[Darnex::matchedLowpass2]);
                lp = Lanes::load_aligned(y);
            }

            const Lanes mixed = hl + m.bandpass1Out * bp + m.lowpass2Out * lp + m.preFilterSine1 * sineOut[0]
                              + m.preFilterSine2 * sineOut[1] + m.preFilterRingMod * ring;
            const WideLanes dcIn = widen(mixed);
            WideLanes y;
            y.low = Olvex::J5M::Zdf::onePole(dcIn.low, dcCoefficient.low, dcState.low, FlushTinyLanes{}).highpass;
            y.high = Olvex::J5M::Zdf::onePole(dcIn.high, dcCoefficient.high, dcState.high, FlushTinyLanes{}).highpass;
            if (anyGliding)
            {
                DoubleLanes* c[2] = {&dcCoefficient.low, &dcCoefficient.high};
                const DoubleLanes target[2] = {dcSettled.low, dcSettled.high};
                const DoubleLanes rate[2] = {dcGlide.low, dcGlide.high};
                for (int h = 0; h < 2; ++h)
                {
                    const DoubleLanes moved = *c[h] + (target[h] - *c[h]) * rate[h];
                    const __m128d arrived = _mm_cmplt_pd(moved - target[h], DoubleLanes(1e-9) * target[h]);
                    const __m128d next = blend(arrived, target[h], moved);
                    *c[h] = DoubleLanes(blend(gliding[h], next, *c[h]));
                    gliding[h] = _mm_andnot_pd(arrived, gliding[h]);
                }
                anyGliding = _mm_movemask_pd(_mm_or_pd(gliding[0], gliding[1])) != 0;
            }
            narrow(y).store_aligned(out[i]);
        }
        for (int v = 0; v < n; ++v)
        {
            float* dst = voices[v].out + done;
            for (int i = 0; i < frames; ++i)
                dst[i] = out[i][v];
        }
    }

    {
        Lanes f[16];
        Lanes g[12] = {};
        for (int k = 0; k < 2; ++k)
        {
            const OscillatorLanes& o = osc[k];
            Lanes* x = f + 8 * k;
            x[0] = o.sawIncrement, x[1] = o.sawFeedback, x[2] = o.sawPhase, x[3] = o.squareIncrement, x[4] = o.squareFeedback;
            x[5] = o.squarePhase, x[6] = o.sineIncrement, x[7] = o.sinePhase;
            g[k] = o.triangle;
            g[2 + k] = sineOut[k];
            for (int step = 0; step < Factor; ++step)
                g[4 + 4 * k + step] = last[k][step];
        }
        alignas(16) float rows[batchLanes][16];
        alignas(16) float more[batchLanes][12];
        transposeFields(f, rows);
        transposeFields(g, more);
        for (int v = 0; v < n; ++v)
        {
            std::memcpy(st[v]->osc, rows[v], sizeof(st[v]->osc));
            std::memcpy(st[v]->triangleState, more[v], sizeof(float) * 2);
            std::memcpy(st[v]->sineOutput, more[v] + 2, sizeof(float) * 2);
            for (int k = 0; k < 2; ++k)
                std::memcpy(st[v]->lastOutput[k], more[v] + 4 + 4 * k, sizeof(float) * Factor);
        }
        for (int k = 0; k < 2; ++k)
            for (int stage = 0; stage < (Factor == 4 ? 2 : Factor == 2 ? 1 : 0); ++stage)
            {
                Lanes d[12] = {};
                for (int i = 0; i < 9; ++i)
                    d[i] = decimators[k][stage].r[i];
                alignas(16) float r[batchLanes][12];
                transposeFields(d, r);
                for (int v = 0; v < n; ++v)
                {
                    float saved[9];
                    std::memcpy(saved, r[v], sizeof(saved));
                    st[v]->decimators[k][stage].loadFrom(saved);
                }
            }
    }
    if (plan.filter1 && count > 0)
    {
        alignas(16) double x[6][batchLanes];
        const WideLanes* values[6] = {&s1, &s2, &lastHp, &lastBp, &lastLp, &lastMatched};
        for (int j = 0; j < 6; ++j)
        {
            values[j]->low.store_aligned(x[j]);
            values[j]->high.store_aligned(x[j] + 2);
        }
        for (int v = 0; v < n; ++v)
            st[v]->filter1.setSignalState(x[0][v], x[1][v], x[2][v], x[3][v], x[4][v], x[5][v]);
    }
    scatterWide(st, n, dcState, [](RenderState& s, double x) { s.dcBlocker.state = x; });
    scatterWide(st, n, dcCoefficient, [](RenderState& s, double x) { s.dcBlocker.coefficient = x; });
    alignas(16) double stillGliding[batchLanes];
    _mm_store_pd(stillGliding, gliding[0]);
    _mm_store_pd(stillGliding + 2, gliding[1]);
    for (int v = 0; v < n; ++v)
        st[v]->dcBlocker.gliding = std::bit_cast<std::uint64_t>(stillGliding[v]) != 0;
}

using BatchRoutine = void (*)(const BatchVoice* voices, int n, const BlockPlan& plan, int count) noexcept;

constexpr BatchRoutine batchRoutines[2][3] = {
    {&renderBatchSamples<StandardShape, 1>, &renderBatchSamples<StandardShape, 2>, &renderBatchSamples<StandardShape, 4>},
    {&renderBatchSamples<HighQualityShape, 1>, &renderBatchSamples<HighQualityShape, 2>, &renderBatchSamples<HighQualityShape, 4>},
};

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

RenderRoutine selectRenderRoutine(bool highQuality, int oversampling) noexcept
{
    const int column = oversampling == 1 ? 0 : oversampling == 2 ? 1 : oversampling == 4 ? 2 : -1;
    return column < 0 ? nullptr : renderRoutines[highQuality ? 1 : 0][column];
}

BlockPlan planBlock(RenderState& s, const MixLevels& m) noexcept
{
    s.filter1.setParameters(s.filter1Parameters);
    s.filter2.setParameters(s.filter2Parameters);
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
    return plan;
}

bool canRenderInBatch(const RenderState& s, const BlockPlan& plan) noexcept
{
    return s.renderRoutine != nullptr && s.renderRoutine == selectRenderRoutine(s.highQuality, s.oversampling) && plan.settled
        && !plan.noise;
}

bool canShareBatch(const RenderState& a, const BlockPlan& planA, const RenderState& b, const BlockPlan& planB) noexcept
{
    const auto same = [](const ShapeUse& x, const ShapeUse& y) { return x.sine == y.sine && x.square == y.square && x.saw == y.saw; };
    return a.renderRoutine == b.renderRoutine && same(planA.use[0], planB.use[0]) && same(planA.use[1], planB.use[1])
        && planA.filter1 == planB.filter1 && planA.filter2 == planB.filter2 && a.filter1.isSaturating() == b.filter1.isSaturating();
}

void renderBatch(const BatchVoice* voices, int n, const BlockPlan& plan, int count) noexcept
{
    if (n < 1 || n > batchLanes || count <= 0)
        return;
    const RenderState& first = *voices[0].state;
    const int column = first.oversampling == 1 ? 0 : first.oversampling == 2 ? 1 : 2;
    batchRoutines[first.highQuality ? 1 : 0][column](voices, n, plan, count);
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
    sampleRate = rate;
    feedbackCoefficient = Perihelon::feedbackCoefficient(sampleRate * static_cast<float>(oversampling), voiceFeedbackConstant);
    filter1.reset(sampleRate);
    filter2.reset(sampleRate);
    dcBlocker.prepare(sampleRate);
}

void RenderState::start(bool quality, std::int64_t oversampleAmount) noexcept
{
    highQuality = quality;
    oversampling = oversamplingFactor(oversampleAmount);
    for (auto& stages : decimators)
        for (HalfBandDecimator& d : stages)
            d.clear();
    for (auto& outputs : lastOutput)
        std::fill(std::begin(outputs), std::end(outputs), 0.0f);
    // a voice from the pool starts without the offset estimate of its previous note
    dcBlocker.restart();
    // The filters carry their state from note to note, but not a non-finite one: a voice the
    // output stage stopped for a non-finite sample must come back playing.
    auto finite = [](const Darnex::FilterOutputs& o) {
        for (double v : o.values)
            if (!std::isfinite(v))
                return false;
        return true;
    };
    if (!finite(filter1.getOutputs()))
        filter1.reset(sampleRate);
    if (!finite(filter2.getOutputs()))
        filter2.reset(sampleRate);
}

void RenderState::noteOn(float frequencySmoothingMs, float levelSmoothingMs) noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        osc[k].noteOn();
        triangleState[k] = 0.0f;
    }
    if (RenderRoutine routine = selectRenderRoutine(highQuality, oversampling))
        renderRoutine = routine;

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
    // one cycle is a phase travel of 2, spread over the oversampled steps
    smoothers[oscillator == 0 ? increment1 : increment2].setTarget(2.0f * cyclesPerSample / static_cast<float>(oversampling));
}

void RenderState::setParameter(int index, float value) noexcept
{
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
        case Parameter::res1: filter1Parameters.q = 9.0 * value + 1.0; break;
        case Parameter::res2: filter2Parameters.q = 9.0 * value + 1.0; break;
        case Parameter::noiseColor: noiseColor = static_cast<int>(std::nearbyint(2.0f * value)); break;
        default: break;
    }
}

void RenderState::setFilterCutoff(int filter, double cutoffHz) noexcept
{
    (filter == 0 ? filter1Parameters : filter2Parameters).cutoff = cutoffHz;
}

void RenderState::restIdlePaths(bool filter1Used, bool filter2Used) noexcept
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
