#pragma once

// V3_FAST_PATH_EXPECTS(condition): a precondition of a fast path of the render (a span of the
// scheduler, a held span, a set of voices kept in lanes) that its reference form makes true by
// construction. A fast path whose precondition fails renders wrong samples without a word, so the
// builds that check (V3_CHECK_FAST_PATHS: the debug and sanitizer builds, set by the build) stop
// there with the condition and its place; Release checks nothing and pays nothing.

#if defined(V3_CHECK_FAST_PATHS) && V3_CHECK_FAST_PATHS
#include <cstdio>
#include <cstdlib>

namespace Tolvane
{
[[noreturn]] inline void fastPathBroken(const char* condition, const char* file, int line) noexcept
{
    std::fprintf(stderr, "%s:%d: a fast path's precondition does not hold: %s\n", file, line, condition);
    std::abort();
}
} // namespace Tolvane

#define V3_FAST_PATH_EXPECTS(condition) ((condition) ? static_cast<void>(0) : ::Tolvane::fastPathBroken(#condition, __FILE__, __LINE__))
#else
#define V3_FAST_PATH_EXPECTS(condition) static_cast<void>(0)
#endif
