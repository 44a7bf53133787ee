#include "kernel/SampleDataProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Tolvane::SampleChannelProvider;
using Tolvane::SampleDisplayAdapter;
using Tolvane::SampleProvider;

/** A plain array provider that counts its reads, so a bounded peak search can be checked. */
class ArrayProvider : public SampleProvider
{
public:
    explicit ArrayProvider(std::vector<float> v, std::int32_t channels = 1) : data(std::move(v)), numChannels(channels) {}
    std::uint64_t getNumSamples() override { return data.size(); }
    float getSample(std::uint64_t i) override
    {
        ++reads;
        return i < data.size() ? data[i] : 0.0f;
    }
    std::int32_t getNumChannels() override { return numChannels; }
    void beginRead() override { ++begins; }

    std::vector<float> data;
    std::int32_t numChannels;
    std::uint64_t reads = 0;
    int begins = 0;
};

TEST(SampleProviderTest, PeakSearchPicksTheSignedSampleOfLargestMagnitudeOfTheMode)
{
    struct Case
    {
        std::vector<float> samples;
        std::int32_t mode;
        float expected;
        const char* what;
    };
    const Case cases[] = {
        {{0.2f, -0.7f, 0.5f}, 2, -0.7f, "largest magnitude of either sign"},
        {{0.2f, -0.7f, 0.5f}, 0, 0.5f, "positive peaks"},
        {{0.2f, -0.7f, 0.5f}, 1, -0.7f, "negative peaks"},
        {{0.2f, 0.3f, 0.5f}, 1, 0.0f, "no sample of the polarity gives 0"},
        {{0.5f, -0.5f, 0.1f}, 2, 0.5f, "ties keep the earlier sample"},
        {{0.2f, -0.7f, 0.5f}, 7, 0.0f, "an unknown mode counts nothing"},
    };
    for (const auto& c : cases)
    {
        ArrayProvider p(c.samples);
        p.setPeakMode(c.mode);
        EXPECT_FLOAT_EQ(p.getPeak(0, 3.0f), c.expected) << c.what;
    }
}

TEST(SampleProviderTest, PeakBelowOneSampleComparesTheStartWithTheInterpolatedValue)
{
    ArrayProvider p({0.2f, 1.0f});
    // Half-way to the next sample is 0.6, larger than 0.2.
    EXPECT_FLOAT_EQ(p.getPeak(0, 0.5f), 0.6f);
    ArrayProvider q({0.8f, 0.0f});
    EXPECT_FLOAT_EQ(q.getPeak(0, 0.5f), 0.8f);
    q.setPeakMode(5);
    EXPECT_FLOAT_EQ(q.getPeak(0, 0.5f), 0.4f) << "an unknown mode takes the interpolated value";
}

TEST(SampleProviderTest, PeakSearchStaysBoundedForUnusableCounts)
{
    for (const float count : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 3.0e12f, 2147483648.0f})
    {
        ArrayProvider p({0.1f, -0.9f, 0.3f});
        EXPECT_FLOAT_EQ(p.getPeak(0, count), -0.9f) << count;
        EXPECT_LE(p.reads, 3u) << "count " << count << " read past the data";
        EXPECT_FLOAT_EQ(p.getPeak(10, count), 0.0f) << "a start past the end";
    }
}

TEST(SampleProviderTest, SetRevisionNotifiesOnlyOnAChange)
{
    ArrayProvider p({});
    int calls = 0;
    p.onChange = [&](SampleProvider&) { ++calls; };
    EXPECT_FALSE(p.setRevision(0));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(p.setRevision(3));
    EXPECT_FALSE(p.setRevision(3));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(p.getRevision(), 3);
}

TEST(SampleChannelProviderTest, PresentsOneChannelOfAnInterleavedSource)
{
    std::vector<float> v(10);
    for (int i = 0; i < 10; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(i);
    ArrayProvider source(v, 2);
    SampleChannelProvider channel;
    channel.setSource(&source, 2, 1);
    EXPECT_EQ(channel.getNumSamples(), 5u);
    EXPECT_FLOAT_EQ(channel.getSample(4), 9.0f);
    EXPECT_FLOAT_EQ(channel.getSample(5), 0.0f) << "past the end reads 0";
    EXPECT_FLOAT_EQ(channel.getSample(~std::uint64_t{0}), 0.0f);

    channel.setChannel(2);
    EXPECT_EQ(channel.getChannel(), 1) << "a channel at or above the count is refused";
    channel.setChannel(0);
    EXPECT_FLOAT_EQ(channel.getSample(4), 8.0f);

    channel.setPeakMode(1);
    source.data = {0.5f, -0.25f};
    EXPECT_FLOAT_EQ(source.getPeak(0, 2.0f), -0.25f) << "the peak mode reaches the source";
    channel.beginRead();
    EXPECT_EQ(source.begins, 1);
}

TEST(SampleChannelProviderTest, WithoutSourceOrChannelsReadsAreSafe)
{
    SampleChannelProvider none;
    EXPECT_EQ(none.getNumSamples(), 0u);
    EXPECT_FLOAT_EQ(none.getSample(0), 0.0f);
    none.setCountOffset(1);
    EXPECT_EQ(none.getNumSamples(), 1u);

    ArrayProvider source({0.25f, 0.5f});
    SampleChannelProvider zero;
    zero.setSource(&source, 0);
    EXPECT_EQ(zero.getNumSamples(), 1u);
    EXPECT_FLOAT_EQ(zero.getSample(0), 0.25f);
    EXPECT_FLOAT_EQ(zero.getSample(1), 0.0f);
}

TEST(SampleDisplayAdapterTest, ColumnsReadPeaksOfSamplesPerPixelRunsFromTheScrollOffset)
{
    ArrayProvider source({0.1f, 0.2f, -0.8f, 0.3f, 0.4f, 0.9f, 0.0f, 0.0f});
    SampleDisplayAdapter adapter;
    adapter.setSource(&source);
    adapter.setWidth(4);
    adapter.setSamplesPerPixel(2.0f);
    EXPECT_EQ(adapter.getNumSamples(), 4u);
    EXPECT_FLOAT_EQ(adapter.getSample(0), 0.2f);
    EXPECT_FLOAT_EQ(adapter.getSample(1), -0.8f);
    EXPECT_FLOAT_EQ(adapter.getSample(2), 0.9f);
    adapter.setScrollOffset(1);
    EXPECT_FLOAT_EQ(adapter.getSample(0), -0.8f);
    EXPECT_FLOAT_EQ(adapter.getSample(3), 0.0f) << "past the data reads 0";
}

TEST(SampleDisplayAdapterTest, UnusableZoomIsClampedAndFarPositionsReadZero)
{
    ArrayProvider source({0.5f, -0.25f});
    SampleDisplayAdapter adapter;
    EXPECT_FLOAT_EQ(adapter.getSample(0), 0.0f) << "no source";
    adapter.setSource(&source);
    adapter.setWidth(2);
    for (const float spp : {std::numeric_limits<float>::quiet_NaN(), -3.0f, 0.0f, std::numeric_limits<float>::infinity()})
    {
        adapter.setSamplesPerPixel(spp);
        EXPECT_TRUE(std::isfinite(adapter.getSamplesPerPixel())) << spp;
        EXPECT_GT(adapter.getSamplesPerPixel(), 0.0f) << spp;
        EXPECT_LT(adapter.getSamplesPerPixel(), 2147483648.0f) << spp;
    }
    adapter.setSamplesPerPixel(1.0e30f);
    EXPECT_FLOAT_EQ(adapter.getSample(0), 0.5f) << "one huge column still reads the data once";
    EXPECT_FLOAT_EQ(adapter.getSample(1), 0.0f) << "past the data";
    adapter.setScrollOffset(1);
    EXPECT_FLOAT_EQ(adapter.getSample(1), 0.0f) << "a position beyond 2^31 - 1 reads 0";
    EXPECT_LE(source.reads, 4u);
}
} // namespace
