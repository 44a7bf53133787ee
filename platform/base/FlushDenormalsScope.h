#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define V3_HAS_MXCSR 1
#endif

namespace Olvex::J5M
{
/** Flush-to-zero and denormals-are-zero for the life of the scope, with the denormal and
    underflow exceptions masked besides those already masked: the mode the plug-in object
    renders in, so decaying filters and tails never run on denormal numbers. The caller's
    exception masks and its two flush bits come back on every exit, also by an exception.

    Header-only: the kernel, the DSP library's tools, benchmarks and tests share it.
    Benchmarks of audio-path code open one around their loop so they measure this same mode.
    Without an SSE control register (not x86) the scope does nothing. */
class FlushDenormalsScope
{
public:
#if defined(V3_HAS_MXCSR)
    static constexpr unsigned kExceptionMasks = 0x1F80;
    static constexpr unsigned kDenormalMask = 0x0100;
    static constexpr unsigned kUnderflowMask = 0x0800;
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;

    FlushDenormalsScope() noexcept : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | kDenormalMask | kUnderflowMask | kFlushToZero | kDenormalsAreZero);
    }

    ~FlushDenormalsScope()
    {
        unsigned csr = _mm_getcsr();
        csr = (csr & ~kExceptionMasks) | (saved & kExceptionMasks);
        if ((saved & kFlushToZero) == 0)
            csr &= ~kFlushToZero;
        if ((saved & kDenormalsAreZero) == 0)
            csr &= ~kDenormalsAreZero;
        _mm_setcsr(csr);
    }

private:
    unsigned saved;
#else
    FlushDenormalsScope() noexcept = default;
#endif

public:
    FlushDenormalsScope(const FlushDenormalsScope&) = delete;
    FlushDenormalsScope& operator=(const FlushDenormalsScope&) = delete;
};
} // namespace Olvex::J5M

namespace Tolvane
{
// The plug-in object renders in the same mode as the DSP library: one implementation.
using Olvex::J5M::FlushDenormalsScope;
} // namespace Tolvane
