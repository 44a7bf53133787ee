#include "ui/toolkit/ChannelVuMeterBase.h"

#include "platform/gui/ModalGuard.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Meter : Tolvane::ChannelVuMeterBase
{
    using ChannelVuMeterBase::ChannelVuMeterBase;
    float getMeterValue() const override { return value; }
    void setMeterValue(float v) override { value = v; }
    void showLevel(float level) override { value = level; ++shown; }
    float value = -1.f;
    int shown = 0;
};

/** A provider of two channels at a level of 0.5 on each. */
void feedHalf(Tolvane::VuMeterProvider& p)
{
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    const float* buffers[] = {left.data(), right.data()};
    p.process(buffers, 0, 64);
}
} // namespace

TEST(ChannelVuMeterBase, ShowsTheChannelsLevelAndZeroOutsideOrWithoutProvider)
{
    V3Test::SingletonReset singletons;
    Tolvane::VuMeterProvider provider(2);
    Meter inRange(1), beyond(5);
    inRange.setProvider(&provider);
    beyond.setProvider(&provider);
    EXPECT_EQ(provider.getNumListeners(), 2);
    feedHalf(provider);
    Tolvane::VuMetersUpdater::getInstance(true)->tick();
    EXPECT_GT(inRange.value, 0.f);
    EXPECT_EQ(beyond.value, 0.f) << "a channel beyond the provider's range shows 0";

    inRange.setProvider(nullptr);
    EXPECT_EQ(inRange.value, 0.f) << "shown at once";
    feedHalf(provider);
    Tolvane::VuMetersUpdater::getInstance(true)->tick();
    EXPECT_EQ(inRange.value, 0.f) << "and kept at the next updates";
    EXPECT_EQ(provider.getNumListeners(), 1);
}

TEST(ChannelVuMeterBase, DestroyedMeterReleasesItsProviderAndLeavesTheUpdater)
{
    V3Test::SingletonReset singletons;
    Tolvane::VuMeterProvider provider(2);
    {
        Meter m(0);
        m.setProvider(&provider);
        EXPECT_EQ(Tolvane::VuMetersUpdater::getInstance(true)->getNumClients(), 1u);
    }
    EXPECT_EQ(provider.getNumListeners(), 0);
    EXPECT_EQ(Tolvane::VuMetersUpdater::getInstance(true)->getNumClients(), 0u);
}

TEST(ChannelVuMeterBase, TickWaitsWhileAModalDialogRuns)
{
    V3Test::SingletonReset singletons;
    Meter m(0);
    {
        Vgui::ModalSession dialog;
        Tolvane::VuMetersUpdater::getInstance(true)->tick();
        EXPECT_EQ(m.shown, 0);
    }
    Tolvane::VuMetersUpdater::getInstance(true)->tick();
    EXPECT_EQ(m.shown, 1);
}

TEST(ChannelVuMeterBase, TickOfSixtyFourMetersAllocatesNothing)
{
    V3Test::SingletonReset singletons;
    Tolvane::VuMeterProvider provider(2);
    std::vector<std::unique_ptr<Meter>> meters;
    for (int i = 0; i < 64; ++i)
    {
        meters.push_back(std::make_unique<Meter>(i % 3));
        meters.back()->setProvider(&provider);
    }
    feedHalf(provider);
    auto* updater = Tolvane::VuMetersUpdater::getInstance(true);
    updater->tick(); // warm
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 10; ++i)
        updater->tick();
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(meters[63]->shown, 11);
}

TEST(ChannelVuMeterBase, ReadingAChannelRestartsItsPeakAtTheNextBlock)
{
    V3Test::SingletonReset singletons;
    Tolvane::VuMeterProvider provider(2);
    Meter left(0);
    left.setProvider(&provider);
    feedHalf(provider);
    auto* updater = Tolvane::VuMetersUpdater::getInstance(true);
    updater->tick();
    EXPECT_EQ(left.value, 0.5f);

    // Both channels get a quieter block: only the channel a meter read starts from it.
    std::vector<float> quiet(64, 0.1f);
    const float* buffers[] = {quiet.data(), quiet.data()};
    provider.process(buffers, 0, 64);
    EXPECT_EQ(provider.getLevel(0), 0.1f) << "the read channel shows the peak since its last read";
    EXPECT_EQ(provider.getLevel(1), 0.5f) << "an unread channel holds its peak while a meter listens";

    // A meter that starts reading that channel starts from the next block, not the old peak.
    Meter right(1);
    right.setProvider(&provider);
    provider.process(buffers, 0, 64);
    updater->tick();
    EXPECT_EQ(right.value, 0.1f);

    // The last meter gone, the provider decays per block again.
    left.setProvider(nullptr);
    right.setProvider(nullptr);
    provider.addListener();
    feedHalf(provider);
    std::vector<float> silence(64, 0.0f);
    const float* silent[] = {silence.data(), silence.data()};
    provider.process(silent, 0, 64);
    EXPECT_FLOAT_EQ(provider.getLevel(0), 0.5f * 0.99f);
    provider.removeListener();
}

TEST(ChannelVuMeterBase, AReadingIsThePeakSinceTheTickBeforeAtEveryBlockSize)
{
    // One loud frame, then 33 ms of quieter ones at 192 kHz, in the host's blocks: the tick
    // after shows the loud frame, however the frames were cut.
    for (const int block : {1, 7, 512, 8192})
    {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        V3Test::SingletonReset singletons;
        Tolvane::VuMeterProvider provider(1);
        Meter meter(0);
        meter.setProvider(&provider);
        auto* updater = Tolvane::VuMetersUpdater::getInstance(true);
        updater->tick();
        std::vector<float> frames(6336, 0.1f);
        frames[0] = 0.5f;
        for (std::size_t at = 0; at < frames.size(); at += static_cast<std::size_t>(block))
        {
            const float* buffers[] = {frames.data() + at};
            provider.process(buffers, 0, static_cast<int>(std::min<std::size_t>(block, frames.size() - at)));
        }
        updater->tick();
        EXPECT_EQ(meter.value, 0.5f);
    }
}
