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
} // namespace Znt::SpanKernels
