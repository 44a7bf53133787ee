#pragma once

// The short form of a long grid (every preset x rates x block sizes x cases). The sanitizer
// builds run code 3-10 times slower, so their default run takes a short form that still reaches
// every code path of the grid: a few presets, one rate, two block sizes. The normal build runs
// the full grid, and so does each sanitizer build's "<test>_full" twin (label "soak").
//
// The test registration chooses the form through the environment (V3_TEST_FORM=short); a test
// file that includes this header is registered with the label "grid" (the normal build runs it
// too) and, in the sanitizer builds, with its "_full" twin. See cmake/README.md.

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace V3Test
{
/** True where this run takes the grids' short form (V3_TEST_FORM=short). */
[[nodiscard]] inline bool shortForm() noexcept
{
    static const bool isShort = [] {
        const char* form = std::getenv("V3_TEST_FORM");
        return form != nullptr && std::strcmp(form, "short") == 0;
    }();
    return isShort;
}

/** full in the full form, brief in the short one: fullOrShort<Rate>({...}, {...}). */
template <typename T>
[[nodiscard]] std::vector<T> fullOrShort(std::vector<T> full, std::vector<T> brief)
{
    return shortForm() ? std::move(brief) : std::move(full);
}
} // namespace V3Test
