#include "engine/oscillators/WavetableRenderKernels.h"

#include <emmintrin.h>

namespace Znt::Osc
{
namespace
{
using Table = WavetableDefinition::Table;
using LaneValues = WavetablePlayer::LaneValues;

enum Interpolation
{
    linear = 0,
    cubic = 1,
    secondOrder = 2,
};

/** left += l0 + l1 + l2 + l3 and right += r0 + r1 + r2 + r3, each summed as
    (v0 + v2) + (v1 + v3): one horizontal sum for both channels. */
inline void addLanes(float& left, float& right, __m128 l, __m128 r) noexcept
{
    const __m128 halves = _mm_add_ps(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r)); // (l0 + l2, r0 + r2, l1 + l3, r1 + r3)
    const __m128 sums = _mm_add_ps(halves, _mm_movehl_ps(halves, halves));
    left += _mm_cvtss_f32(sums);
    right += _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, _MM_SHUFFLE(1, 1, 1, 1)));
}

/** A dezipper held in locals for one kernel call: what LaneDezipper's fields hold after each
    step, stored back once at the end. The dezippers of a call are distinct objects. */
struct DezipperState
{
    __m128 current, target, threshold, coefficient, settledMask;
    bool settled;

    explicit DezipperState(const LaneDezipper& d) noexcept
        : current(_mm_load_ps(d.current)), target(_mm_load_ps(d.target)), threshold(_mm_load_ps(d.threshold)),
          coefficient(_mm_set1_ps(d.coefficient)), settledMask(_mm_load_ps(d.settledMask)), settled(d.settled)
    {
    }

    /** The value for one step: the target once all lanes settled, else one step (target in
        the lanes that settled). */
    __m128 value() noexcept
    {
        if (settled)
            return target;
        current = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(target, current), coefficient), current);
        // Adding and removing a tiny constant flushes values that would otherwise turn denormal.
        current = _mm_sub_ps(_mm_add_ps(current, _mm_set1_ps(1e-18f)), _mm_set1_ps(1e-18f));
        const __m128 distance = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(target, current));
        const __m128 settledLanes = _mm_cmple_ps(distance, threshold);
        settledMask = _mm_and_ps(settledLanes, _mm_set1_ps(1.0f));
        settled = _mm_movemask_ps(settledLanes) == 0xf;
        return _mm_or_ps(_mm_and_ps(settledLanes, target), _mm_andnot_ps(settledLanes, current));
    }

    void store(LaneDezipper& d) const noexcept
    {
        _mm_store_ps(d.current, current);
        _mm_store_ps(d.settledMask, settledMask);
        d.settled = settled;
    }
};

/** Where a kernel call reads its table: the index mask, and for the four-tap forms the last
    index whose three neighbours lie inside the table. */
struct TableReach
{
    __m128i mask;
    __m128i lastInner;
    /** Four-tap reads may load runs (the table has at least four samples). */
    bool runs;

    explicit TableReach(const Table& table) noexcept
        : mask(_mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(table.mask)))),
          lastInner(_mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(table.mask) - 2u))), runs(table.mask >= 3 && table.mask < 0x40000000u)
    {
    }

    explicit TableReach(const WavetableRenderKernels::HeldSpanState& state) noexcept
        : mask(_mm_load_si128(reinterpret_cast<const __m128i*>(state.mask))),
          lastInner(_mm_load_si128(reinterpret_cast<const __m128i*>(state.lastInner))), runs(state.runs)
    {
    }
};

/** The table length as the kernels take it. Lengths are powers of two far below 2^63: the
    signed conversion gives the same float. */
inline __m128 lengthOf(const Table& table) noexcept
{
    return _mm_set1_ps(static_cast<float>(static_cast<std::int64_t>(table.length)));
}

/** The samples at whole + offset (wrapped by the mask), lane by lane. */
inline __m128 gather(const float* samples, __m128i mask, __m128i whole, int offset) noexcept
{
    // The indices wrap in vector lanes (32-bit sums, as the scalar unsigned ones), then read.
    alignas(16) std::uint32_t index[4];
    const __m128i shifted = offset == 0 ? whole : _mm_add_epi32(whole, _mm_set1_epi32(offset));
    _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_and_si128(shifted, mask));
    return _mm_setr_ps(samples[index[0]], samples[index[1]], samples[index[2]], samples[index[3]]);
}

/** The four lanes of an index vector, taken out two at a time. (Stored to an array instead,
    the compiler splits the sample loop and leaves an empty copy of it behind.) */
struct Indices
{
    std::size_t a, b, c, d;

    explicit Indices(__m128i v) noexcept
    {
        const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
        const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
        a = static_cast<std::uint32_t>(low);
        b = static_cast<std::size_t>(low >> 32);
        c = static_cast<std::uint32_t>(high);
        d = static_cast<std::size_t>(high >> 32);
    }
};

/** Two adjacent samples from p into the low half. */
inline __m128 loadPair(const float* p) noexcept
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

template <int Mode>
[[gnu::always_inline]] inline __m128 interpolate(const float* samples, const TableReach& reach, __m128 position) noexcept
{
    const __m128i whole = _mm_cvttps_epi32(position);
    const __m128 x = _mm_sub_ps(position, _mm_cvtepi32_ps(whole));
    // Where no lane's taps wrap, each lane's taps are one run of the table: read as runs and
    // transposed, the same samples as one by one.
    const __m128i first = _mm_and_si128(whole, reach.mask);
    [[maybe_unused]] __m128 ym1, y2;
    __m128 y0, y1;
    if constexpr (Mode == linear)
    {
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(first, reach.mask)) == 0) [[likely]]
        {
            const Indices at(first);
            const __m128 ab = _mm_unpacklo_ps(loadPair(samples + at.a), loadPair(samples + at.b)); // (a0, b0, a1, b1)
            const __m128 cd = _mm_unpacklo_ps(loadPair(samples + at.c), loadPair(samples + at.d)); // (c0, d0, c1, d1)
            y0 = _mm_movelh_ps(ab, cd);
            y1 = _mm_movehl_ps(cd, ab);
        }
        else
        {
            y0 = gather(samples, reach.mask, whole, 0);
            y1 = gather(samples, reach.mask, whole, 1);
        }
    }
    else
    {
        const __m128i outside = _mm_or_si128(_mm_cmpeq_epi32(first, _mm_setzero_si128()), _mm_cmpgt_epi32(first, reach.lastInner));
        if (reach.runs && _mm_movemask_epi8(outside) == 0) [[likely]]
        {
            const Indices at(first);
            ym1 = _mm_loadu_ps(samples + at.a - 1);
            y0 = _mm_loadu_ps(samples + at.b - 1);
            y1 = _mm_loadu_ps(samples + at.c - 1);
            y2 = _mm_loadu_ps(samples + at.d - 1);
            _MM_TRANSPOSE4_PS(ym1, y0, y1, y2);
        }
        else
        {
            ym1 = gather(samples, reach.mask, whole, -1);
            y0 = gather(samples, reach.mask, whole, 0);
            y1 = gather(samples, reach.mask, whole, 1);
            y2 = gather(samples, reach.mask, whole, 2);
        }
    }
    if constexpr (Mode == linear)
    {
        return _mm_add_ps(y0, _mm_mul_ps(_mm_sub_ps(y1, y0), x));
    }
    else if constexpr (Mode == cubic)
    {
        const __m128 a = _mm_sub_ps(y1, ym1);
        const __m128 b = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), ym1), _mm_mul_ps(_mm_set1_ps(5.0f), y0)),
                                               _mm_mul_ps(_mm_set1_ps(4.0f), y1)),
                                    y2);
        const __m128 c = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(3.0f), _mm_sub_ps(y0, y1)), y2), ym1);
        const __m128 inner = _mm_add_ps(a, _mm_mul_ps(x, _mm_add_ps(b, _mm_mul_ps(x, c))));
        return _mm_add_ps(y0, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), x), inner));
    }
    else
    {
        const __m128 z = _mm_sub_ps(x, _mm_set1_ps(0.5f));
        const __m128 e = _mm_add_ps(ym1, y2);
        const __m128 s = _mm_add_ps(y0, y1);
        const __m128 slope = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), _mm_sub_ps(e, s)), z), _mm_sub_ps(y1, y0));
        return _mm_add_ps(_mm_mul_ps(slope, z), _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(0.625f), s), _mm_mul_ps(_mm_set1_ps(0.125f), e)));
    }
}

/** Decimator registers held in locals for one kernel call. */
struct DecimatorState
{
    __m128 c0, c1, c3, c5, c7, c9;
    __m128 r[9];

    explicit DecimatorState(const WavetablePlayer::HalfBandDecimator& d) noexcept
        : c0(_mm_load_ps(d.coefficients[0])), c1(_mm_load_ps(d.coefficients[1])), c3(_mm_load_ps(d.coefficients[2])),
          c5(_mm_load_ps(d.coefficients[3])), c7(_mm_load_ps(d.coefficients[4])), c9(_mm_load_ps(d.coefficients[5]))
    {
        for (int i = 0; i < 9; ++i)
            r[i] = _mm_load_ps(d.registers[i]);
    }

    void store(WavetablePlayer::HalfBandDecimator& d) const noexcept
    {
        for (int i = 0; i < 9; ++i)
            _mm_store_ps(d.registers[i], r[i]);
    }

    /** a: the earlier input, b: the later one. r[0] is R1 ... r[8] is R9. */
    __m128 process(__m128 a, __m128 b) noexcept
    {
        const __m128 out = _mm_add_ps(r[8], _mm_mul_ps(c9, a));
        r[8] = _mm_add_ps(r[7], _mm_mul_ps(c7, a));
        r[7] = _mm_add_ps(r[6], _mm_mul_ps(c5, a));
        r[6] = _mm_add_ps(r[5], _mm_mul_ps(c3, a));
        r[5] = _mm_add_ps(r[4], _mm_mul_ps(c1, a));
        r[4] = _mm_add_ps(_mm_add_ps(r[3], _mm_mul_ps(c1, a)), _mm_mul_ps(c0, b));
        r[3] = _mm_add_ps(r[2], _mm_mul_ps(c3, a));
        r[2] = _mm_add_ps(r[1], _mm_mul_ps(c5, a));
        r[1] = _mm_add_ps(r[0], _mm_mul_ps(c7, a));
        r[0] = _mm_mul_ps(c9, a);
        return out;
    }
};

/** Wraps lane phases that reached the table length (once). */
inline __m128 wrapPhase(__m128 phase, __m128 length) noexcept
{
    return _mm_sub_ps(phase, _mm_and_ps(_mm_cmpge_ps(phase, length), length));
}

/** One member of the family. LevelsSettled / PhaseSettled variants read those targets once
    and never step those dezippers; the others test each dezipper at each of its steps. */
template <int Mode, int Factor, bool LevelsSettled, bool PhaseSettled>
bool renderKernel(WavetablePlayer& player, float* left, float* right, LaneDezipper& levelLeft, LaneDezipper& levelRight,
                  LaneDezipper& phaseShift, LaneValues detune, int count) noexcept
{
    const Table* table = player.getTable();
    if (table == nullptr)
        return false;

    const float* samples = table->samples.get();
    const TableReach reach(*table);
    const __m128 length = lengthOf(*table);
    __m128 phase = _mm_load_ps(player.phase);

    if (count > 0)
    {
        const __m128 ratios = _mm_loadu_ps(detune.data());
        const float target = player.increment;
        const float smoothing = player.incrementSmoothing;
        float smoothed = player.smoothedIncrement;
        DecimatorState high(player.highRateDecimator);
        DecimatorState low(player.lowRateDecimator);
        DezipperState gainsLeft(levelLeft);
        DezipperState gainsRight(levelRight);
        DezipperState shifts(phaseShift);
        const __m128 fixedShift = _mm_mul_ps(shifts.target, length);

        for (int n = 0; n < count; ++n)
        {
            smoothed = target + (smoothed - target) * smoothing;
            const __m128 laneIncrement = _mm_mul_ps(_mm_set1_ps(smoothed), ratios);

            auto read = [&]() noexcept {
                const __m128 offset = PhaseSettled ? fixedShift : _mm_mul_ps(shifts.value(), length);
                const __m128 value = interpolate<Mode>(samples, reach, _mm_add_ps(offset, phase));
                phase = wrapPhase(_mm_add_ps(phase, laneIncrement), length);
                return value;
            };

            __m128 y;
            if constexpr (Factor == 1)
            {
                y = read();
            }
            else if constexpr (Factor == 2)
            {
                const __m128 s0 = read();
                const __m128 s1 = read();
                y = high.process(s0, s1);
            }
            else
            {
                const __m128 s0 = read();
                const __m128 s1 = read();
                const __m128 y1 = high.process(s0, s1);
                const __m128 s2 = read();
                const __m128 s3 = read();
                const __m128 y2 = high.process(s2, s3);
                y = low.process(y1, y2);
            }

            const __m128 gainLeft = LevelsSettled ? gainsLeft.target : gainsLeft.value();
            const __m128 gainRight = LevelsSettled ? gainsRight.target : gainsRight.value();
            addLanes(left[n], right[n], _mm_mul_ps(gainLeft, y), _mm_mul_ps(gainRight, y));
        }

        player.smoothedIncrement = smoothed;
        if constexpr (Factor > 1)
            high.store(player.highRateDecimator);
        if constexpr (Factor > 2)
            low.store(player.lowRateDecimator);
        if constexpr (!LevelsSettled)
        {
            gainsLeft.store(levelLeft);
            gainsRight.store(levelRight);
        }
        if constexpr (!PhaseSettled)
            shifts.store(phaseShift);
    }

    _mm_store_ps(player.phase, wrapPhase(phase, length));
    return true;
}

/** renderKernel<Mode, Factor, true, true> into cleared buffers, from a prepared state: the same
    operations in the same order, without the per-call reads of the table and the dezippers, and
    writing each sample (0 + sum, as the cleared sample plus the sum) instead of adding it. */
template <int Mode, int Factor>
[[gnu::always_inline]] inline void renderHeldSpan(const WavetableRenderKernels::HeldSpanState& state, WavetablePlayer& player,
                                                  float* left, float* right, int count) noexcept
{
    const float* samples = state.samples;
    const TableReach reach(state);
    const __m128 length = _mm_load_ps(state.length);
    __m128 phase = _mm_load_ps(player.phase);

    if (count > 0)
    {
        const __m128 ratios = _mm_load_ps(state.detune);
        const float target = state.increment;
        const float smoothing = state.smoothing;
        float smoothed = player.smoothedIncrement;
        DecimatorState high(player.highRateDecimator);
        DecimatorState low(player.lowRateDecimator);
        const __m128 gainLeft = _mm_load_ps(state.gainLeft);
        const __m128 gainRight = _mm_load_ps(state.gainRight);
        const __m128 fixedShift = _mm_load_ps(state.shift);

        for (int n = 0; n < count; ++n)
        {
            smoothed = target + (smoothed - target) * smoothing;
            const __m128 laneIncrement = _mm_mul_ps(_mm_set1_ps(smoothed), ratios);

            auto read = [&]() noexcept {
                const __m128 value = interpolate<Mode>(samples, reach, _mm_add_ps(fixedShift, phase));
                phase = wrapPhase(_mm_add_ps(phase, laneIncrement), length);
                return value;
            };

            __m128 y;
            if constexpr (Factor == 1)
            {
                y = read();
            }
            else if constexpr (Factor == 2)
            {
                const __m128 s0 = read();
                const __m128 s1 = read();
                y = high.process(s0, s1);
            }
            else
            {
                const __m128 s0 = read();
                const __m128 s1 = read();
                const __m128 y1 = high.process(s0, s1);
                const __m128 s2 = read();
                const __m128 s3 = read();
                const __m128 y2 = high.process(s2, s3);
                y = low.process(y1, y2);
            }

            float l = 0.0f;
            float r = 0.0f;
            addLanes(l, r, _mm_mul_ps(gainLeft, y), _mm_mul_ps(gainRight, y));
            left[n] = l;
            right[n] = r;
        }

        player.smoothedIncrement = smoothed;
        if constexpr (Factor > 1)
            high.store(player.highRateDecimator);
        if constexpr (Factor > 2)
            low.store(player.lowRateDecimator);
    }

    _mm_store_ps(player.phase, wrapPhase(phase, length));
}

/** renderHeldSpan over voices side by side in one call: a one-frame span costs each voice
    little more than its sample. */
template <int Mode, int Factor>
void renderHeldSpans(const WavetableRenderKernels::HeldSpanState* const* states, int n, int count) noexcept
{
    if (count == 1)
    {
        // A host's one-frame calls: straight-line code per voice, no loop state to keep.
        for (int i = 0; i < n; ++i)
        {
            const WavetableRenderKernels::HeldSpanState& state = *states[i];
            renderHeldSpan<Mode, Factor>(state, *state.player, state.left, state.right, 1);
        }
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const WavetableRenderKernels::HeldSpanState& state = *states[i];
        renderHeldSpan<Mode, Factor>(state, *state.player, state.left, state.right, count);
    }
}

template <int Mode, int Factor>
bool dispatch(WavetablePlayer& player, float* left, float* right, LaneDezipper& levelLeft, LaneDezipper& levelRight,
              LaneDezipper& phaseShift, LaneValues detune, int count) noexcept
{
    const bool levels = levelLeft.settled && levelRight.settled;
    if (phaseShift.settled)
        return levels ? renderKernel<Mode, Factor, true, true>(player, left, right, levelLeft, levelRight, phaseShift, detune, count)
                      : renderKernel<Mode, Factor, false, true>(player, left, right, levelLeft, levelRight, phaseShift, detune, count);
    return levels ? renderKernel<Mode, Factor, true, false>(player, left, right, levelLeft, levelRight, phaseShift, detune, count)
                  : renderKernel<Mode, Factor, false, false>(player, left, right, levelLeft, levelRight, phaseShift, detune, count);
}

/** The family, one line per dispatcher; each line's four variants are
    {all moving, phase settled, levels settled, all settled}. */
struct FamilyEntry
{
    int interpolation;
    int factor;
    WavetablePlayer::RenderKernel dispatcher;
    WavetablePlayer::RenderKernel variants[4];
    WavetableRenderKernels::HeldSpanKernel heldSpan;
};

#define V3_WAVETABLE_KERNELS(mode, factor)                                                                             \
    {                                                                                                                  \
        mode, factor, &dispatch<mode, factor>,                                                                         \
        {                                                                                                              \
            &renderKernel<mode, factor, false, false>, &renderKernel<mode, factor, false, true>,                      \
                &renderKernel<mode, factor, true, false>, &renderKernel<mode, factor, true, true>                      \
        },                                                                                                             \
            &renderHeldSpans<mode, factor>                                                                             \
    }

constexpr FamilyEntry family[] = {
    V3_WAVETABLE_KERNELS(linear, 1),      V3_WAVETABLE_KERNELS(linear, 2),      V3_WAVETABLE_KERNELS(linear, 4),
    V3_WAVETABLE_KERNELS(cubic, 1),       V3_WAVETABLE_KERNELS(cubic, 2),       V3_WAVETABLE_KERNELS(cubic, 4),
    V3_WAVETABLE_KERNELS(secondOrder, 1), V3_WAVETABLE_KERNELS(secondOrder, 2), V3_WAVETABLE_KERNELS(secondOrder, 4),
};
#undef V3_WAVETABLE_KERNELS

const FamilyEntry* findEntry(int interpolation, int factor) noexcept
{
    for (const auto& e : family)
        if (e.interpolation == interpolation && e.factor == factor)
            return &e;
    return nullptr;
}
} // namespace

WavetablePlayer::RenderKernel WavetableRenderKernels::select(int interpolation, int oversamplingFactor) noexcept
{
    const auto* e = findEntry(interpolation, oversamplingFactor);
    return e != nullptr ? e->dispatcher : nullptr;
}

WavetablePlayer::RenderKernel WavetableRenderKernels::variant(int interpolation, int oversamplingFactor, bool levelsSettled,
                                                              bool phaseSettled) noexcept
{
    const auto* e = findEntry(interpolation, oversamplingFactor);
    return e != nullptr ? e->variants[(levelsSettled ? 2 : 0) + (phaseSettled ? 1 : 0)] : nullptr;
}

WavetableRenderKernels::HeldSpanKernel WavetableRenderKernels::heldSpan(int interpolation, int oversamplingFactor) noexcept
{
    const auto* e = findEntry(interpolation, oversamplingFactor);
    return e != nullptr ? e->heldSpan : nullptr;
}

bool WavetableRenderKernels::prepareHeldSpan(HeldSpanState& state, WavetablePlayer& player, const LaneDezipper& levelLeft,
                                             const LaneDezipper& levelRight, const LaneDezipper& phaseShift,
                                             WavetablePlayer::LaneValues detune, float* left, float* right) noexcept
{
    const Table* table = player.getTable();
    if (table == nullptr)
        return false;
    const TableReach reach(*table);
    const __m128 length = lengthOf(*table);
    _mm_store_si128(reinterpret_cast<__m128i*>(state.mask), reach.mask);
    _mm_store_si128(reinterpret_cast<__m128i*>(state.lastInner), reach.lastInner);
    _mm_store_ps(state.length, length);
    _mm_store_ps(state.detune, _mm_loadu_ps(detune.data()));
    _mm_store_ps(state.gainLeft, _mm_load_ps(levelLeft.target));
    _mm_store_ps(state.gainRight, _mm_load_ps(levelRight.target));
    _mm_store_ps(state.shift, _mm_mul_ps(_mm_load_ps(phaseShift.target), length));
    state.samples = table->samples.get();
    state.increment = player.increment;
    state.smoothing = player.incrementSmoothing;
    state.runs = reach.runs;
    state.player = &player;
    state.left = left;
    state.right = right;
    return true;
}

bool WavetableRenderKernels::silent(WavetablePlayer&, float*, float*, LaneDezipper&, LaneDezipper&, LaneDezipper&,
                                    WavetablePlayer::LaneValues, int) noexcept
{
    return false;
}
} // namespace Znt::Osc
