#include "engine/effects/TwoDVisualizerEffect.h"
#include "tests/engine/effects/EffectsFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ManualTimer.h"

#include <chrono>
#include <memory>

namespace
{
using namespace V3Test::Effects;
using namespace std::chrono_literals;
using Znt::TwoDVisualizerEffect;

/** A view of the effect: counts notifications and reads the published pairs. */
class View : public Tolvane::PeriodicNotifier::Client<TwoDVisualizerEffect>
{
public:
    void notify(Tolvane::PeriodicNotifier*) override
    {
        ++notifications;
        if (TwoDVisualizerEffect* effect = getNotifier())
            pairs = effect->getPublishedRange().numPairs();
    }
    void connect(TwoDVisualizerEffect* effect, Tolvane::MainTimer& timer)
    {
        setNotifier(effect, true);
        effect->addClient(timer, this);
    }
    int notifications = 0;
    std::uint64_t pairs = 0;
};

/** Renders frames of a ramp (left = n, right = -n for frame n from first). */
void renderRamp(Znt::ZntEffect* effect, int first, int frames)
{
    StereoBuffer in(frames);
    for (int i = 0; i < frames; ++i)
    {
        in.left[static_cast<std::size_t>(i)] = static_cast<float>(first + i);
        in.right[static_cast<std::size_t>(i)] = -static_cast<float>(first + i);
    }
    const StereoBuffer original = in;
    EffectsFixture::renderSpan(effect, in.channels(), in.channels(), 0, frames);
    EXPECT_EQ(in.left, original.left) << "the audio passes unchanged";
}

TEST_F(EffectsFixture, VisualizerRingWrapsAndPublishesTheNewestPairs)
{
    auto* effect = make<TwoDVisualizerEffect>("@2dvs");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->getPeriodMs(), 100u);

    renderRamp(effect, 0, 100);
    effect->publishRange();
    TwoDVisualizerEffect::Range range = effect->getPublishedRange();
    EXPECT_EQ(range.begin, 0u);
    EXPECT_EQ(range.numPairs(), 100u);
    EXPECT_EQ(effect->getPair(range.begin + 2 * 99), (std::pair<float, float>{99.0f, -99.0f}));

    // Nothing new: an empty range.
    effect->publishRange();
    EXPECT_EQ(effect->getPublishedRange().numPairs(), 0u);

    // 10000 pairs more than the ring's 8192: the published range is the newest 8192 pairs, and
    // index 16383 wraps to 0.
    for (int first = 100; first < 10100; first += 500)
        renderRamp(effect, first, 500);
    effect->publishRange();
    range = effect->getPublishedRange();
    EXPECT_EQ(range.numPairs(), 8192u);
    EXPECT_EQ(range.end, 2u * 10100u);
    EXPECT_EQ(effect->getPair(range.begin), (std::pair<float, float>{10100.0f - 8192.0f, -(10100.0f - 8192.0f)}));
    EXPECT_EQ(effect->getPair(range.end - 2), (std::pair<float, float>{10099.0f, -10099.0f}));
    // Pair n sits at float index 2n & 16383.
    EXPECT_EQ(effect->getPair(2 * 8192), effect->getPair(0));

    StereoBuffer in(128, 0.5f);
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
        renderSpan(effect, in.channels(), in.channels(), 0, 128);
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(EffectsFixture, OneTickServesTwoViewsAndTheLastToLeaveCancelsIt)
{
    V3Test::ManualTimer clock;
    Tolvane::MainTimer timer(10);
    auto* effect = make<TwoDVisualizerEffect>("@2dvs");
    View first, second;
    first.connect(effect, timer);
    second.connect(effect, timer);
    second.connect(effect, timer); // no duplicate
    EXPECT_EQ(effect->getNumClients(), 2u);
    EXPECT_EQ(timer.getNumEntries(), 1u) << "one scheduled call for both views";

    renderRamp(effect, 0, 64);
    clock.advance(100ms);
    EXPECT_EQ(first.notifications, 1);
    EXPECT_EQ(second.notifications, 1);
    EXPECT_EQ(first.pairs, 64u) << "published before the views were told";

    first.setNotifier(nullptr, true);
    EXPECT_TRUE(effect->isTicking());
    clock.advance(100ms);
    EXPECT_EQ(first.notifications, 1);
    EXPECT_EQ(second.notifications, 2);

    second.setNotifier(nullptr, true);
    EXPECT_FALSE(effect->isTicking());
    clock.advance(300ms);
    EXPECT_EQ(second.notifications, 2);
}

// A view destroyed while still registered leaves the list itself: the next tick does not call
// freed memory (AddressSanitizer would report it).
TEST_F(EffectsFixture, AViewDestroyedWhileRegisteredIsNeverCalledAgain)
{
    V3Test::ManualTimer clock;
    Tolvane::MainTimer timer(10);
    auto* effect = make<TwoDVisualizerEffect>("@2dvs");
    View kept;
    kept.connect(effect, timer);
    {
        auto gone = std::make_unique<View>();
        gone->connect(effect, timer);
        ASSERT_EQ(effect->getNumClients(), 2u);
    }
    EXPECT_EQ(effect->getNumClients(), 1u);
    clock.advance(100ms);
    EXPECT_EQ(kept.notifications, 1);
}

// An effect deleted (for example by a preset load) disconnects its views.
TEST_F(EffectsFixture, ADeletedEffectDisconnectsItsViews)
{
    V3Test::ManualTimer clock;
    Tolvane::MainTimer timer(10);
    View view;
    Znt::ZntEffect* effect = Znt::EffectsFactory::instance()->createPlugin("@2dvs", &host, "viz");
    auto* visualizer = dynamic_cast<TwoDVisualizerEffect*>(effect);
    ASSERT_NE(visualizer, nullptr);
    view.connect(visualizer, timer);
    effect->destroy();
    EXPECT_EQ(view.getNotifier(), nullptr);
    clock.advance(300ms);
    EXPECT_EQ(view.notifications, 0);
}

// A notifier without a period tells a client once, as it joins.
TEST(PeriodicNotifier, APeriodOfZeroNotifiesOnJoining)
{
    struct Plain : Tolvane::PeriodicNotifier
    {
        Plain() : PeriodicNotifier(0) {}
    };
    struct Counter : Tolvane::PeriodicNotifier::Client<Plain>
    {
        void notify(Tolvane::PeriodicNotifier*) override { ++count; }
        int count = 0;
    };
    V3Test::ManualTimer clock;
    Tolvane::MainTimer timer(10);
    Plain notifier;
    Counter client;
    client.setNotifier(&notifier, true);
    notifier.addClient(timer, &client);
    EXPECT_EQ(client.count, 1);
    EXPECT_FALSE(notifier.isTicking());
}
} // namespace
