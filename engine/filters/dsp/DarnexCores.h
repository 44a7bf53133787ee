#pragma once

#include "engine/darnex/DarnexFilterBase.h"
#include "engine/darnex/DarnexSaturationSteps.h"
#include "engine/darnex/DarnexVAMoogFilter.h"
#include "engine/filters/dsp/SoftCeiling.h"
#include "engine/filters/dsp/VSimd.h"
#include "dsp/blocks/filters/ZdfSections.h"

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

// The two-lane single-precision cores of the five Darnex filter modules: the one-pole section,
// the VA1 and state-variable cores, and the Moog, diode and Korg35 ladders built from one-pole
// sections. Lane 0 is the left channel, lane 1 the right one; every coefficient serves both.
//
// Every core offers: numModes and modeNames; saturates (whether its loop is nonlinear, so that an
// uneven wave comes out with an offset the voice takes away); mapRez (the "Rez" value 1..10 to the core's
// resonance quantity); compute (coefficients from a cutoff in Hz and the mapped resonance);
// step<Mode, Flag> (one frame; Flag is "SEM" for the SVF, unused elsewhere); clear (states to 0).
// The cutoff is held within Darnex::usableCutoff (at most 0.49 × fs) before its tangent: at half
// the rate the tangent has its pole. The ladders feed back through the Darnex saturation (a tanh
// of the loop's output estimate and the soft knee of its input), which equals the linear
// zero-delay solution at small signals and keeps a self-oscillating or bass-compensated ladder
// bounded.

namespace Znt::Filter::Darnex2
{
using V = VSimd<float, 2>;

/** Sample rate and half period of a core, and the inputs of its last coefficient computation. */
struct CoreRate
{
    float fs = 44100.0f;
    float halfPeriod = 1.0f / 88200.0f;
    float lastCutoff = 0.0f;
    float lastResonance = 0.0f;

    /** A new rate makes the coefficients stale whatever the cutoff and resonance: the inputs of
        the last computation are forgotten, so the next one is not skipped. */
    void setSampleRate(float rate) noexcept
    {
        const float next = rate > 0.0f ? rate : 44100.0f;
        if (next != fs)
            lastCutoff = std::numeric_limits<float>::quiet_NaN();
        fs = next;
        halfPeriod = 1.0f / (2.0f * fs);
    }
    /** The cutoff the coefficients use: within 0.01 Hz .. 0.49 × fs. */
    [[nodiscard]] float usable(float cutoffHz) const noexcept { return static_cast<float>(::Darnex::usableCutoff(cutoffHz, fs)); }
    /** tan(π fc / fs) in single precision. */
    [[nodiscard]] float tangentFloat(float cutoffHz) const noexcept { return std::tan(6.2831855f * usable(cutoffHz) * halfPeriod); }
    /** The same tangent evaluated in double precision, then rounded. */
    [[nodiscard]] float tangentDouble(float cutoffHz) const noexcept
    {
        return static_cast<float>(std::tan(2.0 * 3.141592653589793 * static_cast<double>(usable(cutoffHz)) * static_cast<double>(halfPeriod)));
    }
};

/** One one-pole section: v = a (u − z), lp = z + v, z = lp + v. */
struct OnePole
{
    V z;

    V lowpass(V u, float a) noexcept { return Olvex::J5M::Zdf::onePole(u, V(a), z).lowpass; }
};

/** a where the mask is set, else b, by the mask's bits (a blend the compiler can take apart lane
    by lane through the integer registers). */
template <typename F>
[[gnu::always_inline]] inline F pickLanes(typename F::batch_bool_type mask, F a, F b) noexcept
{
    const F m(static_cast<typename F::register_type>(mask));
    return (a & m) | xsimd::bitwise_andnot(m, b); // ~m & b
}

/** The mask's lanes as bits, lane i in bit i (SSE2 or AVX). */
template <typename B>
[[gnu::always_inline]] inline int laneBits(B mask) noexcept
{
    const typename B::register_type bits = static_cast<typename B::register_type>(mask);
    if constexpr (sizeof(bits) == 16)
        return _mm_movemask_ps(bits);
    else
        return _mm256_movemask_ps(bits);
}

/** 2^k of whole numbers k of a float batch (SSE2 or AVX) from 0 to 127: the exponent field built
    in the vector (k + 127 in the low mantissa bits of k + 2^23 + 127, shifted into place). */
template <typename F>
[[gnu::always_inline]] inline F powerOfTwo(F k) noexcept
{
    const F biased = k + F(8388735.0f); // 2^23 + 127
    if constexpr (std::is_same_v<typename F::arch_type, xsimd::sse2>)
        return F(_mm_castsi128_ps(_mm_slli_epi32(_mm_castps_si128(biased), 23)));
    else
    {
        const __m256i bits = _mm256_castps_si256(biased);
        const __m128i low = _mm_slli_epi32(_mm256_castsi256_si128(bits), 23);
        const __m128i high = _mm_slli_epi32(_mm256_extractf128_si256(bits, 1), 23);
        return F(_mm256_castsi256_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(low), high, 1)));
    }
}

/** e^a of floats from 0 to 20 (what tanhLanes takes it of): xsimd's float reduction (k the nearest
    whole number to a / ln 2, ln 2 in two parts) and series, scaled by 2^k (exact). Rounding to the
    nearest whole number by adding and taking away 2^23 needs no rounding instruction, so SSE2 and
    AVX take the same steps. */
template <typename F>
[[gnu::always_inline]] inline F expWithinTwenty(F a) noexcept
{
    constexpr float invLn2 = std::bit_cast<float>(0x3fb8aa3bu); // 1.44269504
    constexpr float ln2Hi = std::bit_cast<float>(0x3f318000u);  // 0.693359375
    constexpr float ln2Lo = std::bit_cast<float>(0xb95e8083u);  // -2.12194440e-4
    constexpr float c0 = std::bit_cast<float>(0x3f000000u);     // 5.0000000e-01
    constexpr float c1 = std::bit_cast<float>(0x3e2aa9a5u);     // 1.6666277e-01
    constexpr float c2 = std::bit_cast<float>(0x3d2aa957u);     // 4.1665401e-02
    constexpr float c3 = std::bit_cast<float>(0x3c098d8bu);     // 8.3955629e-03
    constexpr float c4 = std::bit_cast<float>(0x3ab778cfu);     // 1.3997796e-03
    const F k = (a * F(invLn2) + F(8388608.0f)) - F(8388608.0f);
    F x = a - k * F(ln2Hi);
    x = x - k * F(ln2Lo);
    const F series = x * (x * (x * (x * F(c4) + F(c3)) + F(c2)) + F(c1)) + F(c0);
    return ((series * (x * x) + x) + F(1.0f)) * powerOfTwo(k);
}

/** tanhLanes' odd series of x (|x| below 0.625). */
template <typename F>
[[gnu::always_inline]] inline F tanhSeries(F x) noexcept
{
    constexpr float s0 = std::bit_cast<float>(0xbeaaaa99u); // -3.33332819422e-1
    constexpr float s1 = std::bit_cast<float>(0x3e088393u); //  1.33314422036e-1
    constexpr float s2 = std::bit_cast<float>(0xbd5c1e2du); // -5.37397155531e-2
    constexpr float s3 = std::bit_cast<float>(0x3ca9134eu); //  2.06390887954e-2
    constexpr float s4 = std::bit_cast<float>(0xbbbaf0eau); // -5.70498872745e-3
    const F z = x * x;
    const F terms = z * (z * (z * (z * F(s4) + F(s3)) + F(s2)) + F(s1)) + F(s0);
    return (terms * z) * x + x;
}

/** tanh of each lane of a float batch (SSE2 or AVX): xsimd's float form and constants (an odd
    series in x below |x| = 0.625, 1 − 2 / (1 + e^2|x|) from there, the sign of x restored), within
    1.5 units in the last place of the float nearest tanh over all floats; ±1 from |x| = 10 on
    (where tanh rounds to 1), NaN passes. Written out so that its constants are compile-time values
    a loop keeps in memory operands, and so that every lane takes the same steps on either width. */
template <typename F>
[[gnu::always_inline]] inline F tanhLanes(F v) noexcept
{
    const F sign = xsimd::bitofsign(v);
    const F x = xsimd::abs(v);
    const auto small = x < F(0.625f);
    // Every lane small (the usual case) takes the series alone: one mask test, and no value held
    // for the blend of the other case, which forms the series again where any lane is small.
    const int smallBits = laneBits(small);
    if (smallBits == (1 << F::size) - 1) [[likely]]
        return tanhSeries(x) ^ sign;
    const F y = smallBits != 0 ? tanhSeries(x) : x; // where no lane is small, the pick below takes none of it
    // The cap keeps the power of two in range (NaN too, which is restored below).
    const F capped = pickLanes(x < F(10.0f), x, F(10.0f));
    const F large = F(-2.0f) * (F(1.0f) / (F(1.0f) + expWithinTwenty(capped + capped))) + F(1.0f);
    return pickLanes(x == x, pickLanes(small, y, large), x) ^ sign;
}

/** The Darnex soft knee of n floats in place, each through the double knee and rounded back: the
    rare lanes beyond the knee, compiled once for the baseline so the voice and its lane kernels
    call the same code. */
void softKneeValues(float* values, int n) noexcept;

/** Per lane: softKnee(input − K × tanh(estimate)), the Darnex ladder feedback, in float lanes
    (tanhLanes), the rare lanes beyond the knee through the double knee. The same steps for the
    voice's two lanes and for a whole batch of the lane kernels (SSE2: four lanes, AVX: eight). */
template <typename F>
[[gnu::always_inline]] inline F saturatedLadderBatch(F input, F estimate, F K) noexcept
{
    F u = input - K * tanhLanes(estimate);
    if (xsimd::any(xsimd::abs(u) > F(static_cast<float>(::Darnex::VAMoogFilter::inputKnee)))) [[unlikely]]
    {
        alignas(sizeof(F)) float lanes[F::size];
        u.store_aligned(lanes);
        softKneeValues(lanes, static_cast<int>(F::size));
        u = F::load_aligned(lanes);
    }
    return u;
}

/** saturatedLadderBatch of the voice's two lanes (the others carry zeros, which pass unchanged). */
[[gnu::always_inline]] inline V saturatedLadderInput(V input, V estimate, V K) noexcept
{
    return V(saturatedLadderBatch(input.v, estimate.v, K.v));
}

/** saturatedLadderBatch of a batch of the lane kernels (their translation units inline it). */
template <typename A>
[[gnu::always_inline]] inline xsimd::batch<float, A> saturatedLadderInput(xsimd::batch<float, A> input, xsimd::batch<float, A> estimate,
                                                                         xsimd::batch<float, A> K) noexcept
{
    return saturatedLadderBatch(input, estimate, K);
}

/** The cubic soft clip of the SVF: c − 4/27 c³ of c = u limited to ±1.5. */
inline V softClip(V u) noexcept
{
    const V c = vmin(vmax(u, V(-1.5f)), V(1.5f));
    return c - V(0.14814815f) * c * c * c;
}

/** The one-pole core: "LPF1", "HPF1", "APF1", "ANM_LPF1". */
struct Va1Core : CoreRate
{
    static constexpr int numModes = 4;
    static constexpr const char* modeNames[numModes] = {"LPF1", "HPF1", "APF1", "ANM_LPF1"};
    static constexpr bool hasResonance = false;
    static constexpr bool saturates = false;

    float a = 0.0f;
    OnePole section;

    [[nodiscard]] static float mapRez(float) noexcept { return 0.0f; }
    void compute(float cutoffHz, float) noexcept
    {
        const float g = tangentFloat(cutoffHz);
        a = g / (1.0f + g);
    }
    template <int Mode, bool Flag>
    V step(V x) noexcept
    {
        const V lp = section.lowpass(x, a);
        const V hp = x - lp;
        if constexpr (Mode == 0)
            return lp;
        else if constexpr (Mode == 1)
            return hp;
        else if constexpr (Mode == 2)
            return lp - hp;
        else
            return lp + V(a) * hp;
    }
    void clear() noexcept { section.z = V(); }
};

/** The state-variable core: "LPF2", "HPF2", "BPF2", "BSF2", "ANM_LPF2"; Flag = "SEM" (tanh
    saturation of both integrator outputs instead of the cubic clip). The stored states take that
    saturation as often per second as at 44100 Hz (there once per sample), so the filter keeps its
    level and tone at every rate. */
struct SvfCore : CoreRate
{
    static constexpr int numModes = 5;
    static constexpr const char* modeNames[numModes] = {"LPF2", "HPF2", "BPF2", "BSF2", "ANM_LPF2"};
    static constexpr bool hasResonance = true;
    static constexpr bool saturates = true;

    float g = 0.0f, a0 = 1.0f, rho = 0.0f, sigma = 0.0f;
    V s1, s2;
    ::Darnex::SaturationSteps<float> saturationSteps; ///< one step per sample at 44100 Hz

    void setSampleRate(float rate) noexcept
    {
        CoreRate::setSampleRate(rate);
        saturationSteps = ::Darnex::SaturationSteps<float>::forRate(fs);
    }

    /** Q = 0.707 + (rez − 1) × 24.8 / 9: 0.707 at "Rez" 0, 25.507 at 1. */
    [[nodiscard]] static float mapRez(float rez) noexcept { return 0.707f + (rez - 1.0f) * 2.7555554f; }
    void compute(float cutoffHz, float q) noexcept
    {
        const float fc = usable(cutoffHz);
        g = tangentFloat(fc);
        const float r = 1.0f / (2.0f * q);
        a0 = 1.0f / (1.0f + 2.0f * r * g + g * g);
        rho = q > 24.9f ? g : 2.0f * r + g;
        const float ratio = 0.5f * fs / fc;
        sigma = 1.0f / (g * ratio * ratio);
    }
    template <bool Sem>
    static V saturate(V u) noexcept
    {
        if constexpr (Sem)
            return vtanh(u);
        else
            return softClip(u);
    }
    template <int Mode, bool Sem>
    V step(V x) noexcept
    {
        const V s1Before = s1;
        // The outputs are the saturated integrator values. Applied to the stored states once per
        // sample at any rate, the saturation would pull them in harder the higher the rate (a
        // resonant band-pass 8 dB louder, a low-pass 2-3 dB quieter at 192 kHz than at 44.1 kHz).
        const auto squash = [](V u) noexcept { return saturate<Sem>(u); };
        const auto o = ::Darnex::saturatingSvfStep(x, V(g), V(rho), V(a0), s1, s2, saturationSteps, false, squash, [](V w) noexcept { return w; });
        const V hp = o.hp, bp = o.bp, lp = o.lp;
        s1 = o.s1;
        s2 = o.s2;
        if constexpr (Mode == 0)
            return lp;
        else if constexpr (Mode == 1)
            return hp;
        else if constexpr (Mode == 2)
            return bp;
        else if constexpr (Mode == 3)
            return hp + lp;
        else
            return lp + V(sigma) * s1Before;
    }
    void clear() noexcept { s1 = s2 = V(); }
};

/** The four-pole ladder's coefficients over the lanes of W: the voice's two channels (V), or one
    channel of a voice a lane (a batch of the lane kernels). */
template <typename W>
struct MoogLaneCoefficients
{
    W K, A, n, A4;
    W inputGain; ///< 1 + bassCompensation × K
    W b[4];
};

/** One frame of the four-pole ladder over the lanes of W, its sections' states z: the one body
    the voice alone and its lanes side by side run, so a lane gives the voice's samples. */
template <int Mode, typename W>
[[gnu::always_inline]] inline W moogLadderSections(W (&z)[4], const MoogLaneCoefficients<W>& q, W y) noexcept;

template <int Mode, typename W>
[[gnu::always_inline]] inline W moogLadderStep(W (&z)[4], const MoogLaneCoefficients<W>& q, W x) noexcept
{
    const W S = q.b[0] * z[0] + q.b[1] * z[1] + q.b[2] * z[2] + q.b[3] * z[3];
    const W input = q.inputGain * x;
    const W linear = q.n * (input - q.K * S);
    return moogLadderSections<Mode>(z, q, saturatedLadderInput(input, q.A4 * linear + S, q.K));
}

/** The voice's frame up to the feedback's knee: u = input − K × tanh(estimate), as
    saturatedLadderInput forms it before the knee; false (u not formed) where a lane lies beyond
    the knee, which moogLadderStep takes through it. */
[[gnu::always_inline]] inline bool moogLadderInsideKnee(const V (&z)[4], const MoogLaneCoefficients<V>& q, V x, V& u) noexcept
{
    const V S = q.b[0] * z[0] + q.b[1] * z[1] + q.b[2] * z[2] + q.b[3] * z[3];
    const V input = q.inputGain * x;
    const V linear = q.n * (input - q.K * S);
    const V::Batch f = input.v - q.K.v * tanhLanes((q.A4 * linear + S).v);
    if (xsimd::any(xsimd::abs(f) > V::Batch(static_cast<float>(::Darnex::VAMoogFilter::inputKnee)))) [[unlikely]]
        return false;
    u = V(f);
    return true;
}

/** The four sections of the ladder from its input y (after the feedback's knee). */
template <int Mode, typename W>
[[gnu::always_inline]] inline W moogLadderSections(W (&z)[4], const MoogLaneCoefficients<W>& q, W y) noexcept
{
    constexpr bool matched = Mode >= 4;
    constexpr int tap = Mode & 3;
    W out;
    for (int i = 0; i < 4; ++i)
    {
        const W in = y;
        const W lp = Olvex::J5M::Zdf::onePole(in, q.A, z[i]).lowpass;
        if constexpr (matched)
            y = lp + q.A * (in - lp);
        else
            y = lp;
        if (i == tap)
            out = y;
    }
    return out;
}

/** The four-pole ladder: "LPF1".."LPF4", "ANM_LPF1".."ANM_LPF4" (modes 0-3 and 4-7); all four
    sections run in every mode. */
struct MoogCore : CoreRate
{
    static constexpr int numModes = 8;
    static constexpr const char* modeNames[numModes] = {"LPF1", "LPF2", "LPF3", "LPF4", "ANM_LPF1", "ANM_LPF2", "ANM_LPF3", "ANM_LPF4"};
    static constexpr bool hasResonance = true;
    static constexpr bool saturates = true;

    float bassCompensation = 0.0f; ///< 0..1 of the feedback added to the input gain
    float K = 0.0f, A = 0.0f, n = 1.0f, g = 0.0f, A4 = 0.0f;
    float b[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    OnePole sections[4];

    /** K = (rez − 1) × 4/9: 0 at "Rez" 0, 4 at 1. */
    [[nodiscard]] static float mapRez(float rez) noexcept { return (rez - 1.0f) * 0.44444445f; }
    void compute(float cutoffHz, float k) noexcept
    {
        K = k;
        g = tangentDouble(cutoffHz);
        A = g / (1.0f + g);
        A4 = A * A * A * A;
        n = 1.0f / (1.0f + K * A4);
        const float h = 1.0f + g;
        b[0] = A * A * A / h;
        b[1] = A * A / h;
        b[2] = A / h;
        b[3] = 1.0f / h;
    }
    /** The coefficients as moogLadderStep takes them, one value for every lane. */
    [[nodiscard]] MoogLaneCoefficients<V> laneCoefficients() const noexcept
    {
        return {V(K), V(A), V(n), V(A4), V(1.0f + bassCompensation * K), {V(b[0]), V(b[1]), V(b[2]), V(b[3])}};
    }
    template <int Mode, bool Flag>
    [[gnu::always_inline]] V step(V x) noexcept
    {
        V z[4] = {sections[0].z, sections[1].z, sections[2].z, sections[3].z};
        const V out = moogLadderStep<Mode>(z, laneCoefficients(), x);
        for (int i = 0; i < 4; ++i)
            sections[i].z = z[i];
        return out;
    }
    void clear() noexcept
    {
        for (OnePole& s : sections)
            s.z = V();
    }
};

/** The diode ladder (same modes as the Moog ladder). */
struct DiodeCore : CoreRate
{
    static constexpr int numModes = 8;
    static constexpr const char* const* modeNames = MoogCore::modeNames;
    static constexpr bool hasResonance = true;
    static constexpr bool saturates = true;

    float bassCompensation = 0.0f;
    float K = 0.0f, gamma = 0.0f, n = 1.0f, a = 0.0f;
    float w[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float bk[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float ck[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float ek[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static constexpr float sk[4] = {1.0f, 0.5f, 0.5f, 0.5f};
    OnePole sections[4];

    /** K = (rez − 1) × 17/9: 0 at "Rez" 0, 17 at 1. */
    [[nodiscard]] static float mapRez(float rez) noexcept { return (rez - 1.0f) * 1.8888888f; }
    void compute(float cutoffHz, float k) noexcept
    {
        K = k;
        const float g = tangentDouble(cutoffHz);
        const float h = 1.0f + g;
        const float G4 = 0.5f * g / h;
        const float G3 = 0.5f * g / (h - 0.5f * g * G4);
        const float G2 = 0.5f * g / (h - 0.5f * g * G3);
        const float G1 = g / (h - g * G2);
        gamma = G1 * G2 * G3 * G4;
        n = 1.0f / (1.0f + K * gamma);
        w[0] = G2 * G3 * G4;
        w[1] = G3 * G4;
        w[2] = G4;
        w[3] = 1.0f;
        a = g / h;
        bk[0] = 1.0f / (h - g * G2);
        bk[1] = 1.0f / (h - 0.5f * g * G3);
        bk[2] = 1.0f / (h - 0.5f * g * G4);
        bk[3] = 1.0f / h;
        ck[0] = 1.0f + G1 * G2;
        ck[1] = 1.0f + G2 * G3;
        ck[2] = 1.0f + G3 * G4;
        ck[3] = 1.0f;
        ek[0] = G2;
        ek[1] = G3;
        ek[2] = G4;
        ek[3] = 0.0f;
    }
    template <int Mode, bool Flag>
    V step(V x) noexcept
    {
        constexpr bool matched = Mode >= 4;
        constexpr int tap = Mode & 3;
        V F[5];
        for (int k = 0; k < 4; ++k)
            F[k] = V(bk[k]) * sections[k].z;
        F[4] = V();
        const V sigma = V(w[0]) * F[0] + V(w[1]) * F[1] + V(w[2]) * F[2] + V(w[3]) * F[3];
        const V input = V(1.0f + bassCompensation * K) * x;
        const V linear = V(n) * (input - V(K) * sigma);
        V in = saturatedLadderInput(input, V(gamma) * linear + sigma, K);
        V out;
        for (int k = 0; k < 4; ++k)
        {
            const V xk = V(ck[k]) * in + F[k + 1] + V(ek[k]) * F[k];
            const V lp = sections[k].lowpass(V(sk[k]) * xk, a);
            in = matched ? lp + V(a) * (xk - lp) : lp;
            if (k == tap)
                out = in;
        }
        return out;
    }
    void clear() noexcept
    {
        for (OnePole& s : sections)
            s.z = V();
    }
};

/** The Korg35 filter: "LPF2", "HPF2", "ANM_LPF2"; both networks run in every mode. At "Rez" 1
    (K = 2) each loop runs without loss: its input (the low-pass network's, and the high-pass
    network's before the gain K) passes a soft ceiling, so the filter rings at a bounded level
    instead of growing, and signals within the knee see the linear filter. */
struct Korg35Core : CoreRate
{
    static constexpr int numModes = 3;
    /** Level below which the loop inputs are linear; they never exceed twice it. */
    static constexpr float loopKnee = 1.5f;
    static constexpr const char* modeNames[numModes] = {"LPF2", "HPF2", "ANM_LPF2"};
    static constexpr bool hasResonance = true;
    static constexpr bool saturates = true;

    float K = 0.707f, inverseK = 1.0f / 0.707f, G = 0.0f, n = 1.0f;
    float bP2 = 0.0f, bP3 = 0.0f, bQ2 = 0.0f, bQ3 = 0.0f;
    OnePole P1, P2, P3, Q1, Q2, Q3;

    /** K = 0.707 + (rez − 1) × 1.293 / 9: 0.707 at "Rez" 0, 2 at 1. */
    [[nodiscard]] static float mapRez(float rez) noexcept { return 0.707f + (rez - 1.0f) * 0.14366667f; }
    void compute(float cutoffHz, float k) noexcept
    {
        K = k;
        inverseK = K != 0.0f ? 1.0f / K : 1.0f;
        const float g = tangentDouble(cutoffHz);
        const float h = 1.0f / (1.0f + g);
        G = g * h;
        n = 1.0f / (1.0f - K * G + K * G * G);
        bP2 = (1.0f - G) * K * h;
        bP3 = -h;
        bQ2 = -G * h;
        bQ3 = h;
    }
    template <int Mode, bool Flag>
    V step(V x) noexcept
    {
        const V g(G);
        const V lp1 = P1.lowpass(x, G);
        const V y1 = lp1 + g * (x - lp1);
        const V up = Tolvane::Dsp::softCeiling(V(n) * (y1 + V(bP2) * P2.z + V(bP3) * P3.z), loopKnee);
        const V lp2 = P2.lowpass(up, G);
        const V y = V(K) * lp2;
        P3.lowpass(y, G);

        const V lq1 = Q1.lowpass(x, G);
        const V t = V(K) * Tolvane::Dsp::softCeiling(V(n) * ((x - lq1) + V(bQ2) * Q2.z + V(bQ3) * Q3.z), loopKnee);
        const V lpq = Q2.lowpass(t, G);
        Q3.lowpass(t - lpq, G);

        if constexpr (Mode == 0)
            return y * V(inverseK);
        else if constexpr (Mode == 1)
            return t * V(inverseK);
        else
            return (V(K) * (lp2 + g * (up - lp2))) * V(inverseK);
    }
    void clear() noexcept
    {
        for (OnePole* s : {&P1, &P2, &P3, &Q1, &Q2, &Q3})
            s->z = V();
    }
};
} // namespace Znt::Filter::Darnex2
