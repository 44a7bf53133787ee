#pragma once

#include "engine/filters/KeptKernels.h"
#include "engine/filters/dsp/CutoffScale.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Znt::Filter::Sh101Lanes
{
/** Most voices one call of a lane kernel takes. */
inline constexpr int maxVoices = 8;

/** The voice's gains around the core and its saturator's half-width and inverse
    (ZntSh101Filter's kInputGain, kOutputGain, kSaturatorWidth, kSaturatorInverse). */
inline constexpr float inputGain = 5.3f;
inline constexpr float outputGain = 0.18867923f;
inline constexpr float saturatorWidth = 0.55f;
inline constexpr float saturatorInverse = 1.8181818f;

/** One SH101 voice as a lane kernel takes it: its core's state, each a pair of channels (s1, s2, t1, t2, fb,
    fbBefore, change), its DC blocker's means, its coefficients, feedback weight and crossfade, its
    noise scale (2^-15 × the noise amount), its blocker's gain, its mix, its generator state and
    its pair, filtered in place. */
struct Voice
{
    float state[7][2];
    float dcMean[2];
    float a, b, c, weight, crossfade;
    float noise;
    float dcGain;
    float mix;
    std::uint64_t random;
    float* left;
    float* right;
};
/** The floats at the start of a Voice, the kernels' fields (whole vectors). */
inline constexpr int fieldCount = 24;
static_assert(std::is_standard_layout_v<Voice> && offsetof(Voice, random) == fieldCount * sizeof(float), "the floats lead, in whole vectors");

/** Renders count frames of n voices (1..maxVoices) side by side, each as the voice's held loop
    on its stored coefficients would: the noise draw, the input gain, the core's sub-steps, the
    output gain, the DC blocker, the output limiter and the mix, one voice a lane. State, means
    and generators are read and written back. */
using Kernel = void (*)(Voice* voices, int n, int count) noexcept;

/** The kernel of a core of oversampling (1, 2, 4) sub-steps and rate band: SSE2 (four voices a
    vector), or AVX (eight; call it only where the processor runs AVX). */
Kernel kernelSse2(int oversampling, Tolvane::Dsp::RateBand band) noexcept;
Kernel kernelAvx(int oversampling, Tolvane::Dsp::RateBand band) noexcept;

/** Up to maxVoices voices' fields as the AVX kernels hold them between calls (one vector per
    float: fields[i][v] is voice v's float i) and the low words of their generators. */
struct alignas(32) KeptLanes
{
    float fields[fieldCount][maxVoices];
    std::uint32_t draws[maxVoices];
};
/** The kernels of a set of voices kept in lane form across calls (KeptKernelsOf): leave writes
    their states and means back into the voices, and a voice's generator moves on by the frames
    rendered (drawJumpOf). */
using KeptKernels = KeptKernelsOf<Voice, KeptLanes>;
KeptKernels keptKernelsAvx(int oversampling, Tolvane::Dsp::RateBand band) noexcept;

/** FastRandom's step taken frames times as one: state × multiplier + increment (modulo 2^64). */
struct DrawJump
{
    std::uint64_t multiplier = 1;
    std::uint64_t increment = 0;
};
[[nodiscard]] DrawJump drawJumpOf(std::uint64_t frames) noexcept;
} // namespace Znt::Filter::Sh101Lanes
