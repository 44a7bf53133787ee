#include "ui/panels/SampleDisplayer.h"

#include "platform/gui/RecordingDrawContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Display = Tolvane::CurveDisplayerWithActiveArea<&Tolvane::CustomClassName>;
using Properties = Tolvane::ICurveDisplayer::ICurveDisplayerProperties;

/** n channels of width samples each, channel c holding the value c + 1 / 2 ... (see value). */
class ChannelsProvider : public Tolvane::SampleProvider
{
public:
    ChannelsProvider(std::int32_t channels, std::int32_t polarity) : numChannels(channels), polarity(polarity) {}
    std::uint64_t getNumSamples() override { return 100; }
    float getSample(std::uint64_t index) override
    {
        indices.push_back(index);
        return peakMode == 1 ? -0.5f : 0.5f;
    }
    std::int32_t getNumChannels() override { return numChannels; }
    void setChannel(std::int32_t c) override { channel = c; }
    std::int32_t getChannel() override { return channel; }
    std::int32_t getPolarity() override { return polarity; }
    void setPeakMode(std::int32_t mode) override
    {
        SampleProvider::setPeakMode(mode);
        modes.push_back(mode);
    }
    void beginRead() override { ++begins; }
    void endRead() override { ++ends; }

    std::int32_t numChannels, polarity, channel = 0;
    std::vector<std::int32_t> modes;
    std::vector<std::uint64_t> indices;
    int begins = 0, ends = 0;
};

struct Counting : Vgui::RecordingDrawContext
{
    void drawLine(const Vgui::CPoint&, const Vgui::CPoint&) override { ++lines; }
    void drawRect(const Vgui::CRect& r, Vgui::CDrawStyle) override { rects.push_back(r); }
    int lines = 0;
    std::vector<Vgui::CRect> rects;
};

Properties curveOnly()
{
    Properties p;
    p.curveColor = {255, 0, 0};
    return p;
}

TEST(SampleDisplayerTest, ChannelsTakeBandsFromTheTopWithinTheValueRange)
{
    struct Case
    {
        std::int32_t channels, channel;
        float value, expected;
    };
    const Case cases[] = {
        {1, 0, -1.0f, -1.0f}, {1, 0, 1.0f, 1.0f},                          // one channel: the whole range
        {2, 0, 1.0f, 1.0f},   {2, 0, -1.0f, 0.0f},                          // first channel: the upper half
        {2, 1, 1.0f, 0.0f},   {2, 1, -1.0f, -1.0f},                         // second: the lower half
        {3, 0, -1.0f, 1.0f / 3}, {3, 0, 1.0f, 1.0f},                        // three: channel 0 on top,
        {3, 2, -1.0f, -1.0f}, {3, 2, 1.0f, -1.0f / 3},                      // channel 2 at the bottom
    };
    for (const auto& c : cases)
    {
        Display display({0, 0, 40, 20});
        ChannelsProvider provider(c.channels, 2);
        provider.channel = c.channel;
        display.setDisplayProvider(&provider);
        EXPECT_NEAR(display.mapValue(c.value), c.expected, 1e-6) << c.channels << " channels, channel " << c.channel << ", value " << c.value;
    }
}

TEST(SampleDisplayerTest, EachColumnReadsOneSampleAndPassesFollowThePolarity)
{
    struct Case
    {
        std::int32_t polarity;
        std::vector<std::int32_t> modes;
    };
    for (const auto& c : {Case{0, {0}}, Case{1, {1}}, Case{2, {0, 1}}, Case{5, {}}})
    {
        struct TwoPasses : Display
        {
            using Display::Display;
            bool drawsTwoPeakPasses() override { return true; }
        } display({0, 0, 10, 20});
        ChannelsProvider provider(1, c.polarity);
        display.setDisplayProvider(&provider);
        Counting context;
        display.drawSampleCurve(&context, curveOnly());
        EXPECT_EQ(provider.modes, c.modes) << "polarity " << c.polarity;
        EXPECT_EQ(provider.indices.size(), 10u * c.modes.size()) << "one read per column and pass";
        EXPECT_EQ(provider.begins, static_cast<int>(c.modes.size()));
        EXPECT_EQ(provider.ends, provider.begins);
        if (!provider.indices.empty())
            EXPECT_EQ(provider.indices[9], 9u) << "column i reads sample i";
    }
}

TEST(SampleDisplayerTest, WithoutProviderTheCurveReadsZeroInOnePass)
{
    Display display({0, 0, 10, 20});
    EXPECT_FLOAT_EQ(display.getSample(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(display.mapValue(0.25f), 0.25f);
    Counting context;
    display.drawSampleCurve(&context, curveOnly());
    EXPECT_EQ(context.lines, 9) << "one flat line across ten columns";
}

TEST(SampleDisplayerTest, ActiveAreaIsFilledOnlyWhenVisibleAndNotEmpty)
{
    Display display({0, 0, 11, 21});
    Counting context;
    display.activeAreaStart = display.activeAreaEnd = 0.5f;
    display.drawActiveArea(&context);
    EXPECT_TRUE(context.rects.empty()) << "equal fractions";
    display.activeAreaStart = 0.2f;
    display.activeAreaEnd = 0.6f;
    display.activeAreaVisible = false;
    display.drawActiveArea(&context);
    EXPECT_TRUE(context.rects.empty()) << "hidden";
    display.activeAreaVisible = true;
    display.drawActiveArea(&context);
    ASSERT_EQ(context.rects.size(), 1u);
    EXPECT_NEAR(context.rects[0].left, 2.0, 1e-5);
    EXPECT_NEAR(context.rects[0].right, 6.0, 1e-5);
    EXPECT_DOUBLE_EQ(context.rects[0].top, 0.0);
    EXPECT_DOUBLE_EQ(context.rects[0].bottom, 20.0);
}
} // namespace
