#include "dsp/synths/modernanalog/ModernAnalogV2Resampler.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace modernAnalogV2ResamplerTest
{
using R = Olvex::J5M::ModernAnalogV2Resampler;

TEST(ModernAnalogV2Resampler, InternalRates)
{
    const struct
    {
        float host, internal;
        bool half;
    } cases[] = {{96000.0f, 48000.0f, true},   {192000.0f, 192000.0f, false}, {176400.0f, 44100.0f, true},
                 {88200.05f, 44100.0f, true},  {48000.0f, 48000.0f, false},   {96001.0f, 96001.0f, false}};
    for (const auto& c : cases)
    {
        bool half = !c.half;
        EXPECT_EQ(R::internalRate(c.host, half), c.internal) << c.host;
        EXPECT_EQ(half, c.half) << c.host;
    }
    EXPECT_EQ(R::cubic(1.0f, 2.0f, 3.0f, 4.0f, 0.0f), 2.0f);
    EXPECT_EQ(R::cubic(1.0f, 2.0f, 3.0f, 4.0f, 1.0f), 3.0f);
    EXPECT_FLOAT_EQ(R::cubic(1.0f, 2.0f, 3.0f, 4.0f, 0.5f), 2.5f) << "exact on a line";
}

// Renders a sine at the internal rate; counts every internal sample and the largest request.
struct SineSource
{
    double phase = 0.0, increment = 0.0;
    long total = 0;
    int largest = 0;
    void operator()(float* l, float* r, int count)
    {
        largest = count > largest ? count : largest;
        for (int k = 0; k < count; ++k)
        {
            const float v = static_cast<float>(std::sin(2.0 * M_PI * phase));
            l[k] += v;
            r[k] -= v;
            phase += increment;
        }
        total += count;
    }
};

std::vector<float> run(float host, float internal, int block, int frames, SineSource& src)
{
    R res;
    res.setRates(host, internal);
    src.increment = 1000.0 / internal;
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    for (int done = 0; done < frames; done += block)
    {
        const int n = frames - done < block ? frames - done : block;
        res.process(src, left.data() + done, right.data() + done, n);
        for (int i = done; i < done + n; ++i)
            EXPECT_EQ(right[static_cast<std::size_t>(i)], -left[static_cast<std::size_t>(i)]);
    }
    return left;
}

TEST(ModernAnalogV2Resampler, FollowsTheSignalAtAnyBlockSize)
{
    SineSource reference;
    const std::vector<float> a = run(176400.0f, 44100.0f, 512, 200000, reference);
    // The interpolated sine lags by the interpolator's two samples of history.
    double err = 0.0;
    for (int i = 1000; i < 200000; ++i)
    {
        const double tInternal = i * 0.25 - 2.0;
        const double expected = std::sin(2.0 * M_PI * 1000.0 * tInternal / 44100.0);
        err = std::max(err, std::fabs(a[static_cast<std::size_t>(i)] - expected));
    }
    EXPECT_LT(err, 1e-3);
    EXPECT_NEAR(static_cast<double>(reference.total), 200000 * 0.25, 5.0);

    for (int block : {1, 4096, 200000})
    {
        SineSource src;
        const std::vector<float> b = run(176400.0f, 44100.0f, block, 200000, src);
        for (std::size_t i = 0; i < b.size(); ++i)
            ASSERT_NEAR(b[i], a[i], 1e-5f) << "block " << block << " frame " << i;
        EXPECT_LT(src.largest, R::bufferLength - 5) << "every request fits the buffers";
    }
}

TEST(ModernAnalogV2Resampler, HugeBlocksRenderInSpansWithoutAllocation)
{
    R res;
    res.setRates(96000.0f, 48000.0f);
    SineSource src;
    src.increment = 0.01;
    std::vector<float> left(100000), right(100000);
    res.process(src, left.data(), right.data(), 100); // warm
    V3Test::AllocationCounter counter;
    res.process(src, left.data(), right.data(), 100000);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_LT(src.largest, R::bufferLength - 5);
    EXPECT_NEAR(static_cast<double>(src.total), 50050.0, 5.0);

    R upward; // an upward ratio would outgrow the buffers: it is refused and read as 1
    upward.setRates(48000.0f, 96000.0f);
    EXPECT_EQ(upward.getRatio(), 1.0);
}
} // namespace modernAnalogV2ResamplerTest
