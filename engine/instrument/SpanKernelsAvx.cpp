// SpanKernels::addMonoPair in eight AVX lanes. Built with -mavx (no FMA, no contraction, so each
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
} // namespace Znt::SpanKernels
