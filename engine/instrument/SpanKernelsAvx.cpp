// The span kernels in eight AVX lanes. Built with -mavx (no FMA, no contraction, so each
// lane makes the SSE2 form's products and sums) and called only where the CPU runs AVX. Nothing
// here is inline in a shared header: no AVX copy of a function other objects call.

#include <immintrin.h>

namespace Znt::SpanKernels
{
void addMonoPairAvx(const float* mono, float gainLeft, float gainRight, float level, float* left, float* right, int n) noexcept
{
    int i = 0;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 gl = _mm256_set1_ps(gainLeft);
    const __m256 gr = _mm256_set1_ps(gainRight);
    const __m256 g = _mm256_set1_ps(level);
    for (; i + 8 <= n; i += 8)
    {
        const __m256 x = _mm256_loadu_ps(mono + i);
        _mm256_storeu_ps(left + i, _mm256_add_ps(_mm256_loadu_ps(left + i), _mm256_mul_ps(_mm256_add_ps(zero, _mm256_mul_ps(gl, x)), g)));
        _mm256_storeu_ps(right + i, _mm256_add_ps(_mm256_loadu_ps(right + i), _mm256_mul_ps(_mm256_add_ps(zero, _mm256_mul_ps(gr, x)), g)));
    }
    for (; i < n; ++i)
    {
        left[i] += (0.0f + gainLeft * mono[i]) * level;
        right[i] += (0.0f + gainRight * mono[i]) * level;
    }
}

void mixMonoVoicesAvx(const float* const* monos, const float* gainsLeft, const float* gainsRight, const float* levels, int voices,
                      float* left, float* right, int n) noexcept
{
    int i = 0;
    const __m256 zero = _mm256_setzero_ps();
    for (; i + 8 <= n; i += 8)
    {
        __m256 l = zero;
        __m256 r = zero;
        for (int v = 0; v < voices; ++v)
        {
            const __m256 x = _mm256_loadu_ps(monos[v] + i);
            const __m256 g = _mm256_set1_ps(levels[v]);
            l = _mm256_add_ps(l, _mm256_mul_ps(_mm256_add_ps(zero, _mm256_mul_ps(_mm256_set1_ps(gainsLeft[v]), x)), g));
            r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_add_ps(zero, _mm256_mul_ps(_mm256_set1_ps(gainsRight[v]), x)), g));
        }
        _mm256_storeu_ps(left + i, l);
        _mm256_storeu_ps(right + i, r);
    }
    for (; i < n; ++i)
    {
        float l = 0.0f;
        float r = 0.0f;
        for (int v = 0; v < voices; ++v)
        {
            l += (0.0f + gainsLeft[v] * monos[v][i]) * levels[v];
            r += (0.0f + gainsRight[v] * monos[v][i]) * levels[v];
        }
        left[i] = l;
        right[i] = r;
    }
}

void mixMonoVoicesRampAvx(const float* const* monos, const float* gainsLeft, const float* gainsRight, float* levels,
                          const float* steps, int voices, float* left, float* right, int n) noexcept
{
    int i = 0;
    const __m256 zero = _mm256_setzero_ps();
    for (; i + 8 <= n; i += 8)
    {
        __m256 l = zero;
        __m256 r = zero;
        for (int v = 0; v < voices; ++v)
        {
            // The level's eight steps one after the other, then their products in lanes.
            const float s = steps[v];
            const float g1 = levels[v] + s;
            const float g2 = g1 + s;
            const float g3 = g2 + s;
            const float g4 = g3 + s;
            const float g5 = g4 + s;
            const float g6 = g5 + s;
            const float g7 = g6 + s;
            const float g8 = g7 + s;
            levels[v] = g8;
            const __m256 g = _mm256_setr_ps(g1, g2, g3, g4, g5, g6, g7, g8);
            const __m256 x = _mm256_loadu_ps(monos[v] + i);
            l = _mm256_add_ps(l, _mm256_mul_ps(_mm256_add_ps(zero, _mm256_mul_ps(_mm256_set1_ps(gainsLeft[v]), x)), g));
            r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_add_ps(zero, _mm256_mul_ps(_mm256_set1_ps(gainsRight[v]), x)), g));
        }
        _mm256_storeu_ps(left + i, l);
        _mm256_storeu_ps(right + i, r);
    }
    for (; i < n; ++i)
    {
        float l = 0.0f;
        float r = 0.0f;
        for (int v = 0; v < voices; ++v)
        {
            levels[v] += steps[v];
            const float x = monos[v][i];
            l += (0.0f + gainsLeft[v] * x) * levels[v];
            r += (0.0f + gainsRight[v] * x) * levels[v];
        }
        left[i] = l;
        right[i] = r;
    }
}

void mixStereoVoicesAvx(const float* const* lefts, const float* const* rights, const float* levels, int voices, float* left,
                        float* right, int n) noexcept
{
    int i = 0;
    const __m256 zero = _mm256_setzero_ps();
    for (; i + 8 <= n; i += 8)
    {
        __m256 l = zero;
        __m256 r = zero;
        for (int v = 0; v < voices; ++v)
        {
            const __m256 g = _mm256_set1_ps(levels[v]);
            l = _mm256_add_ps(l, _mm256_mul_ps(_mm256_loadu_ps(lefts[v] + i), g));
            r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_loadu_ps(rights[v] + i), g));
        }
        _mm256_storeu_ps(left + i, l);
        _mm256_storeu_ps(right + i, r);
    }
    for (; i < n; ++i)
    {
        float l = 0.0f;
        float r = 0.0f;
        for (int v = 0; v < voices; ++v)
        {
            l += lefts[v][i] * levels[v];
            r += rights[v][i] * levels[v];
        }
        left[i] = l;
        right[i] = r;
    }
}

void addStereoVoicesAvx(const float* const* lefts, const float* const* rights, const float* levels, int voices, float* left,
                        float* right, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m256 l = _mm256_loadu_ps(left + i);
        __m256 r = _mm256_loadu_ps(right + i);
        for (int v = 0; v < voices; ++v)
        {
            const __m256 g = _mm256_set1_ps(levels[v]);
            l = _mm256_add_ps(l, _mm256_mul_ps(_mm256_loadu_ps(lefts[v] + i), g));
            r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_loadu_ps(rights[v] + i), g));
        }
        _mm256_storeu_ps(left + i, l);
        _mm256_storeu_ps(right + i, r);
    }
    for (; i < n; ++i)
    {
        float l = left[i];
        float r = right[i];
        for (int v = 0; v < voices; ++v)
        {
            l += lefts[v][i] * levels[v];
            r += rights[v][i] * levels[v];
        }
        left[i] = l;
        right[i] = r;
    }
}

namespace
{
constexpr int rampFrames = 64;

// The level's steps one after the other (see rampGains): only the products run in lanes.
void rampGains(float* gains, float& level, float step, int n) noexcept
{
    float g = level;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        gains[i] = g += step;
        gains[i + 1] = g += step;
        gains[i + 2] = g += step;
        gains[i + 3] = g += step;
    }
    for (; i < n; ++i)
        gains[i] = g += step;
    level = g;
}
} // namespace

void addMonoPairRampAvx(const float* mono, float gainLeft, float gainRight, float& level, float step, float* left, float* right,
                        int n) noexcept
{
    alignas(32) float gains[rampFrames];
    const __m256 zero = _mm256_setzero_ps();
    const __m256 gl = _mm256_set1_ps(gainLeft);
    const __m256 gr = _mm256_set1_ps(gainRight);
    for (int at = 0; at < n; at += rampFrames)
    {
        const int c = n - at < rampFrames ? n - at : rampFrames;
        rampGains(gains, level, step, c);
        const float* x = mono + at;
        float* l = left + at;
        float* r = right + at;
        int i = 0;
        for (; i + 8 <= c; i += 8)
        {
            const __m256 v = _mm256_loadu_ps(x + i);
            const __m256 g = _mm256_load_ps(gains + i);
            _mm256_storeu_ps(l + i, _mm256_add_ps(_mm256_loadu_ps(l + i), _mm256_mul_ps(_mm256_add_ps(zero, _mm256_mul_ps(gl, v)), g)));
            _mm256_storeu_ps(r + i, _mm256_add_ps(_mm256_loadu_ps(r + i), _mm256_mul_ps(_mm256_add_ps(zero, _mm256_mul_ps(gr, v)), g)));
        }
        for (; i < c; ++i)
        {
            l[i] += (0.0f + gainLeft * x[i]) * gains[i];
            r[i] += (0.0f + gainRight * x[i]) * gains[i];
        }
    }
}

void addPairRampAvx(const float* srcLeft, const float* srcRight, float& level, float step, float* left, float* right, int n) noexcept
{
    alignas(32) float gains[rampFrames];
    for (int at = 0; at < n; at += rampFrames)
    {
        const int c = n - at < rampFrames ? n - at : rampFrames;
        rampGains(gains, level, step, c);
        const float* a = srcLeft + at;
        const float* b = srcRight + at;
        float* l = left + at;
        float* r = right + at;
        int i = 0;
        for (; i + 8 <= c; i += 8)
        {
            const __m256 g = _mm256_load_ps(gains + i);
            _mm256_storeu_ps(l + i, _mm256_add_ps(_mm256_loadu_ps(l + i), _mm256_mul_ps(_mm256_loadu_ps(a + i), g)));
            _mm256_storeu_ps(r + i, _mm256_add_ps(_mm256_loadu_ps(r + i), _mm256_mul_ps(_mm256_loadu_ps(b + i), g)));
        }
        for (; i < c; ++i)
        {
            l[i] += a[i] * gains[i];
            r[i] += b[i] * gains[i];
        }
    }
}

void addAvx(const float* src, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_loadu_ps(out + i), _mm256_loadu_ps(src + i)));
    for (; i < n; ++i)
        out[i] += src[i];
}

void addScaledAvx(const float* src, float* out, float g, int n) noexcept
{
    int i = 0;
    const __m256 gain = _mm256_set1_ps(g);
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_loadu_ps(out + i), _mm256_mul_ps(_mm256_loadu_ps(src + i), gain)));
    for (; i < n; ++i)
        out[i] += src[i] * g;
}

void monoPairAvx(const float* mono, float gainLeft, float gainRight, float* left, float* right, int n) noexcept
{
    int i = 0;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 gl = _mm256_set1_ps(gainLeft);
    const __m256 gr = _mm256_set1_ps(gainRight);
    for (; i + 8 <= n; i += 8)
    {
        const __m256 x = _mm256_loadu_ps(mono + i);
        _mm256_storeu_ps(left + i, _mm256_add_ps(zero, _mm256_mul_ps(gl, x)));
        _mm256_storeu_ps(right + i, _mm256_add_ps(zero, _mm256_mul_ps(gr, x)));
    }
    for (; i < n; ++i)
    {
        left[i] = 0.0f + gainLeft * mono[i];
        right[i] = 0.0f + gainRight * mono[i];
    }
}

void monoPairsAvx(const float* const* monos, int offset, const float* gainsLeft, const float* gainsRight, int voices,
                  float* const* lefts, float* const* rights, int n) noexcept
{
    for (int v = 0; v < voices; ++v)
        monoPairAvx(monos[v] + offset, gainsLeft[v], gainsRight[v], lefts[v], rights[v], n);
}

void scaleAvx(float* out, float g, int n) noexcept
{
    int i = 0;
    const __m256 gain = _mm256_set1_ps(g);
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_loadu_ps(out + i), gain));
    for (; i < n; ++i)
        out[i] *= g;
}

bool allFiniteAvx(const float* x, int n) noexcept
{
    __m256 lanes = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 v = _mm256_loadu_ps(x + i);
        lanes = _mm256_add_ps(lanes, _mm256_sub_ps(v, v));
    }
    if (_mm256_movemask_ps(_mm256_cmp_ps(lanes, _mm256_setzero_ps(), _CMP_NEQ_UQ)) != 0)
        return false;
    float sum = 0.0f;
    for (; i < n; ++i)
        sum += x[i] - x[i];
    return sum == 0.0f;
}

bool addPairIfFiniteAvx(const float* srcLeft, const float* srcRight, float* left, float* right, int n) noexcept
{
    // allFiniteAvx over both in one sum, then addAvx of each
    __m256 lanes = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 a = _mm256_loadu_ps(srcLeft + i);
        const __m256 b = _mm256_loadu_ps(srcRight + i);
        lanes = _mm256_add_ps(lanes, _mm256_add_ps(_mm256_sub_ps(a, a), _mm256_sub_ps(b, b)));
    }
    if (_mm256_movemask_ps(_mm256_cmp_ps(lanes, _mm256_setzero_ps(), _CMP_NEQ_UQ)) != 0)
        return false;
    float sum = 0.0f;
    for (; i < n; ++i)
        sum += (srcLeft[i] - srcLeft[i]) + (srcRight[i] - srcRight[i]);
    if (!(sum == 0.0f))
        return false;
    i = 0;
    for (; i + 8 <= n; i += 8)
    {
        _mm256_storeu_ps(left + i, _mm256_add_ps(_mm256_loadu_ps(left + i), _mm256_loadu_ps(srcLeft + i)));
        _mm256_storeu_ps(right + i, _mm256_add_ps(_mm256_loadu_ps(right + i), _mm256_loadu_ps(srcRight + i)));
    }
    for (; i < n; ++i)
    {
        left[i] += srcLeft[i];
        right[i] += srcRight[i];
    }
    return true;
}
} // namespace Znt::SpanKernels
