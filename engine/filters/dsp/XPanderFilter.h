#pragma once

#include "engine/filters/dsp/VSimd.h"

#include <array>
#include <cmath>

// The multimode filter core: a four-stage one-pole cascade with one global feedback path solved
// without a unit delay, a saturator at the cascade input and an output that is a weighted sum of
// the cascade input and the four stage outputs. It runs P sub-steps per input sample on the held
// input and comes back to the base rate through one or two half-band decimators.
//
// Every function here is written once over the sample type T (float or VSimd<float, 2>), with
// the exact single-precision operations in the order given, so a VSimd lane gives bit for bit
// what the same code gives on a plain float.

namespace Tolvane::Dsp
{
/** Lane-wise division (VSimd offers only + − ×). */
[[nodiscard]] inline float vdiv(float a, float b) noexcept { return a / b; }
[[nodiscard]] inline VFloat2 vdiv(VFloat2 a, VFloat2 b) noexcept { return VFloat2(a.v / b.v); }
template <typename A>
[[nodiscard]] inline xsimd::batch<float, A> vdiv(xsimd::batch<float, A> a, xsimd::batch<float, A> b) noexcept
{
    return a / b;
}

/** The six mixing weights of one response: w0 the saturated cascade input, w1..w4 the stage
    outputs, w5 the gain of the input before the feedback subtraction. */
using XPanderWeights = std::array<float, 6>;

/** The twelve responses, by mode number: "LP1", "LP2", "LP3", "LP4", "BP2", "BP4", "HP1", "HP2",
    "HP3", "HP4", "Notch", "Phaser". The input gain of the rows from "HP1" on is the float 0.6666,
    not 2/3. */
inline constexpr std::array<XPanderWeights, 12> xpanderModeTable{{
    {0, 1, 0, 0, 0, 1},
    {0, 0, 1, 0, 0, 1},
    {0, 0, 0, 1, 0, 1},
    {0, 0, 0, 0, 1, 1},
    {0, -1, 1, 0, 0, 1},
    {0, 0, 1, -2, 1, 1},
    {1, -1, 0, 0, 0, 0.6666f},
    {1, -2, 1, 0, 0, 0.6666f},
    {1, -3, 3, -1, 0, 0.6666f},
    {1, -4, 6, -4, 1, 0.6666f},
    {1, -2, 2, 0, 0, 0.6666f},
    {1, -4, 12, -16, 8, 0.6666f},
}};

inline constexpr int xpanderNumModes = 12;

/** Mode number of a normalised mode value: int(v × 11 + 0.5), with v first limited to 0..1 (a
    modulated value may leave it; NaN counts as 0) so the row always exists. */
[[nodiscard]] inline int xpanderModeNumber(float v) noexcept
{
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<int>(c * 11.0f + 0.5f);
}

/** The row of a mode number, limited to 0..11. */
[[nodiscard]] inline const XPanderWeights& xpanderModeRow(int mode) noexcept
{
    return xpanderModeTable[static_cast<std::size_t>(mode < 0 ? 0 : (mode > 11 ? 11 : mode))];
}

/** Saturator N at the cascade input, lane by lane, without a branch.
    0: rational tanh approximation (unbounded: just above 1 at 6 and 8, about 1.97 at 50);
    1: rational curve that follows tanh to about |u| = 4 and then falls back toward 0;
    2: the folded product a(|a| − 2) of a = z(|z| − 2), z = 2u/7 (gain 8/7, peak 1 at 3.5, 0 at 7),
       with u held to ±10.5 (|sat| <= 3) so the loop stays bounded. */
template <int N, typename T>
[[nodiscard]] inline T xpanderSaturate(T u) noexcept
{
    if constexpr (N == 0)
    {
        const T q = u * u;
        const T num = ((q + T(378.0f)) * q + T(17325.0f)) * q + T(135135.0f);
        const T den = ((T(28.0f) * q + T(3150.0f)) * q + T(62370.0f)) * q + T(135135.0f);
        return vdiv(u * num, den);
    }
    else if constexpr (N == 1)
    {
        const T q = u * u;
        const T num = (q + T(70.0f)) * q + T(600.0f);
        const T den = ((T(0.041666668f) * q + T(11.0f)) * q + T(270.0f)) * q + T(600.0f);
        return vdiv(u * num, den);
    }
    else
    {
        // u is held to ±10.5, where the fold reaches 3: beyond that the product grows like u⁴
        // (48 at 14) and a loud input at high resonance would run the loop to infinity. Inside
        // the range the arithmetic is unchanged.
        u = vmin(vmax(u, T(-10.5f)), T(10.5f));
        const T z = u * T(0.2857143f);
        const T a = z * (vabs(z) - T(2.0f));
        return a * (vabs(a) - T(2.0f));
    }
}

/** The 11-tap half-band decimator R, 0, S, 0, U, 0.5, U, 0, S, 0, R over an oversampled stream,
    as one bank of five registers: each step takes two consecutive values (e the earlier, o the
    later, which lands on the centre tap) and gives one. The taps sum to 1 (unit gain at DC); the
    delay is five oversampled samples. */
struct Decimator5
{
    static constexpr float R = 0.01300578f;
    static constexpr float S = -0.06358381f;
    static constexpr float U = 0.30057803f;

    /** One step on the bank z[0..4]; every register takes its predecessor's old value. */
    template <typename T>
    [[nodiscard]] static T process(T* z, T e, T o) noexcept
    {
        const T out = z[4] + T(R) * e;
        z[4] = z[3] + T(S) * e;
        z[3] = z[2] + T(U) * e;
        z[2] = T(0.5f) * o + T(U) * e + z[1];
        z[1] = T(S) * e + z[0];
        z[0] = T(R) * e;
        return out;
    }
};

/** The core's prewarp parameter M that leaves the form to the core's value (setPrewarp) at run
    time: the prewarp only shapes the coefficients, so one compiled core serves every form. */
inline constexpr int xpanderPrewarpAtRunTime = 3;

/** The core: P sub-steps per sample (2 or 4), M the cutoff prewarp (0, 1: rational forms that
    need no library call, so coefficients can follow a gliding cutoff every sample; 2: tan;
    xpanderPrewarpAtRunTime: the form of setPrewarp, chosen per coefficient update), N the
    saturator. Every state value is one T (both channels of a VSimd<float, 2> at once). Not
    copyable by accident of use: a plain value type, owned by one voice. Audio thread; no
    allocation, no branch on P or N per sample. */
template <int P, int M, int N, typename T>
class XPanderFilter
{
    static_assert(P == 2 || P == 4, "two or four sub-steps");
    static_assert(M >= 0 && M <= xpanderPrewarpAtRunTime && N >= 0 && N <= 2, "three prewarp forms, three saturators");

public:
    static constexpr int oversampling = P;
    static constexpr int cutoffApproximation = M;
    static constexpr int distortionModel = N;

    /** resonance: 0..1 (k = 1 + 4.1 × resonance); cutoff: frequency / base sample rate, at most
        0.49 (the caller keeps it there). Sets k, G and N. */
    void computeCoefficients(float resonance, float cutoff) noexcept
    {
        feedbackGain = 1.0f + 4.1f * resonance;
        if constexpr (M == xpanderPrewarpAtRunTime)
            stageGain = prewarp == 0 ? stageGainOfForm<0>(cutoff) : prewarp == 1 ? stageGainOfForm<1>(cutoff) : stageGainOfForm<2>(cutoff);
        else
            stageGain = stageGainOfForm<M>(cutoff);
        const float g2 = stageGain * stageGain;
        loopNormaliser = 1.0f / (1.0f + feedbackGain * (g2 * g2));
    }

    /** G of a normalised cutoff: x = π × cutoff / P at the oversampled rate, then by M. */
    [[nodiscard]] static float stageGainOf(float cutoff) noexcept
        requires(M != xpanderPrewarpAtRunTime)
    {
        return stageGainOfForm<M>(cutoff);
    }

    /** The prewarp form (0, 1, other: 2) of a core of xpanderPrewarpAtRunTime; the coefficients
        follow at the next computeCoefficients. */
    void setPrewarp(int form) noexcept
        requires(M == xpanderPrewarpAtRunTime)
    {
        prewarp = form == 0 || form == 1 ? form : 2;
    }
    /** The prewarp form the coefficients take: M, or setPrewarp's. */
    [[nodiscard]] int getPrewarp() const noexcept { return M == xpanderPrewarpAtRunTime ? prewarp : M; }

    /** The six weights as samples, the input gain taken with the feedback gain: what
        processSample reads per frame, made once while the weights and the resonance hold. */
    struct SampleWeights
    {
        T w[5];
        T inputGain;
    };

    [[nodiscard]] SampleWeights sampleWeights(const float* w) const noexcept
    {
        return {{T(w[0]), T(w[1]), T(w[2]), T(w[3]), T(w[4])}, T(1.5f * (1.0f + feedbackGain) * w[5])};
    }

    /** One stereo sample x through the core with the weights w (six floats). */
    [[nodiscard]] T processSample(T x, const float* w) noexcept { return processSample(x, sampleWeights(w)); }

    /** As above with the weights of sampleWeights (of the current resonance). First: the count
        of leading weights that are 0, whose terms the output sum leaves out (the same sum but
        for the sign of an exact 0). */
    template <int First = 0>
    [[nodiscard]] T processSample(T x, const SampleWeights& w) noexcept
    {
        const T in = x * w.inputGain;
        T s[4] = {stageStates[0], stageStates[1], stageStates[2], stageStates[3]};
        const T y = processLanes<First>(s, decimatorRegisters, in, T(stageGain), T(1.0f - stageGain), T(feedbackGain), T(loopNormaliser), w.w);
        for (int i = 0; i < 4; ++i)
            stageStates[i] = s[i];
        return y;
    }

    /** processSample's operations on any vector U whose lanes may each carry another voice:
        in the input times its gain, s the stage states, z the decimator registers (5 or 10), the
        coefficients g, 1 − g, k and N, w the five output weights. */
    template <int First, typename U>
    [[nodiscard]] static U processLanes(U (&s)[4], U* z, U in, U g, U oneMinusG, U k, U n, const U* w) noexcept
    {
        U o[P];
        for (int j = 0; j < P; ++j)
            o[j] = subStep<First>(s, in, g, oneMinusG, k, n, w);
        U y;
        if constexpr (P == 2)
            y = Decimator5::process(z, o[0], o[1]);
        else
        {
            const U a = Decimator5::process(z, o[0], o[1]);
            const U b = Decimator5::process(z, o[2], o[3]);
            y = Decimator5::process(z + 5, a, b);
        }
        return y * U(0.6666667f);
    }

    /** Silence: zero stage states and decimator registers; the coefficients stay. */
    void clear() noexcept
    {
        for (T& s : stageStates)
            s = T(0.0f);
        for (T& z : decimatorRegisters)
            z = T(0.0f);
    }

    [[nodiscard]] float getFeedbackGain() const noexcept { return feedbackGain; }
    [[nodiscard]] float getStageGain() const noexcept { return stageGain; }
    [[nodiscard]] float getLoopNormaliser() const noexcept { return loopNormaliser; }

    // State ----
    alignas(16) T stageStates[4]{};      ///< s1..s4, the integrator states of the four stages
    alignas(16) T decimatorRegisters[10]{}; ///< two banks of five; bank 2 only when P is 4

private:
    /** One pass of the loop on the held input: the feedback solved from the states, the
        saturator, the four trapezoidal stages and the weighted output. */
    template <int First, typename U>
    static U subStep(U (&s)[4], U in, U g, U oneMinusG, U k, U n, const U* w) noexcept
    {
        U& s1 = s[0];
        U& s2 = s[1];
        U& s3 = s[2];
        U& s4 = s[3];
        const U feedback = oneMinusG * (((g * s1 + s2) * g + s3) * g + s4);
        const U u = in - k * feedback;
        const U v = xpanderSaturate<N>(u) * n;
        U d = (v - s1) * g;
        const U y1 = s1 + d;
        s1 = y1 + d;
        d = (y1 - s2) * g;
        const U y2 = s2 + d;
        s2 = y2 + d;
        d = (y2 - s3) * g;
        const U y3 = s3 + d;
        s3 = y3 + d;
        d = (y3 - s4) * g;
        const U y4 = s4 + d;
        s4 = y4 + d;
        static_assert(First >= 0 && First <= 4, "at least the last term");
        const U terms[5] = {v, y1, y2, y3, y4};
        U sum = w[First] * terms[First];
        for (int i = First + 1; i < 5; ++i)
            sum = sum + w[i] * terms[i];
        return sum;
    }

    /** G of a normalised cutoff in prewarp form Form (0..2). */
    template <int Form>
    [[nodiscard]] static float stageGainOfForm(float cutoff) noexcept
    {
        const float x = 3.1415927f * cutoff / static_cast<float>(P);
        if constexpr (Form == 0)
            return x * (x * x - 15.0f) / ((x + 1.0f) * -15.0f + x * x * (x + 6.0f));
        else if constexpr (Form == 1)
            return 5.0f * x * (21.0f - x * x) / (((((x - 10.0f) * x - 45.0f) * x + 105.0f) * x + 105.0f));
        else
        {
            const float t = std::tan(x);
            return t / (t + 1.0f);
        }
    }

    // Coefficients ----
    int prewarp = 0;             ///< the form of a core of xpanderPrewarpAtRunTime (0..2)
    float feedbackGain = 1.0f;   ///< k, 1..5.1
    float stageGain = 0.0f;      ///< G, the one-pole gain of each stage
    float loopNormaliser = 1.0f; ///< N = 1 / (1 + k G⁴)
};
} // namespace Tolvane::Dsp
