#pragma once

// Renders of one phrase that must agree sample for sample (at other host blocks, say).

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace J5Test
{
/** The first frame where a and b differ (or c and d, a second channel), or a's size. */
inline std::size_t firstDifferentFrame(const std::vector<float>& a, const std::vector<float>& b,
                                       const std::vector<float>* c = nullptr, const std::vector<float>* d = nullptr)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i >= b.size() || a[i] != b[i] || (c != nullptr && d != nullptr && (*c)[i] != (*d)[i]))
            return i;
    return a.size();
}

/** a and b (and c and d) hold the same samples; else names the first frame that differs. */
inline void expectSameSamples(const std::vector<float>& a, const std::vector<float>& b)
{
    ASSERT_EQ(a.size(), b.size());
    const std::size_t first = firstDifferentFrame(a, b);
    EXPECT_EQ(first, a.size()) << "first difference at frame " << first;
}

inline void expectSameSamples(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& c,
                              const std::vector<float>& d)
{
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(c.size(), a.size());
    ASSERT_EQ(d.size(), a.size());
    const std::size_t first = firstDifferentFrame(a, b, &c, &d);
    EXPECT_EQ(first, a.size()) << "first difference at frame " << first;
}
} // namespace J5Test
