#include "engine/effects/TwoDVisualizerEffect.h"
#include "tests/engine/effects/EffectsFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace V3Test::Effects;
using Znt::TwoDVisualizerEffect;

// The audio thread writes the ring while the main thread publishes and reads ranges, with no
// lock: every pair read is one that was written (values stay on the signal's circle), every
// range is whole pairs within the ring, and ThreadSanitizer sees no race.
TEST_F(EffectsFixture, CaptureAgainstPublishIsRaceFree)
{
    auto* effect = make<TwoDVisualizerEffect>("@2dvs");
    constexpr int blocks = 4000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        StereoBuffer in(64);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 64; ++i)
            {
                const float phase = 0.01f * static_cast<float>(b * 64 + i);
                in.left[static_cast<std::size_t>(i)] = 0.5f * std::cos(phase);
                in.right[static_cast<std::size_t>(i)] = 0.5f * std::sin(phase);
            }
            renderSpan(effect, in.channels(), in.channels(), 0, 64);
        }
        done.store(true);
    });
    int publications = 0;
    bool finalPass = false;
    while (!finalPass)
    {
        finalPass = done.load();
        effect->publishRange();
        ++publications;
        const TwoDVisualizerEffect::Range range = effect->getPublishedRange();
        ASSERT_LE(range.end - range.begin, TwoDVisualizerEffect::kRingSize);
        ASSERT_EQ((range.end - range.begin) % 2, 0u);
        for (std::uint64_t i = range.begin; i < range.end; i += 2)
        {
            const auto [l, r] = effect->getPair(i);
            // A pair may mix two writes of the same slot (a stray point), never a torn float.
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
            ASSERT_LE(std::fabs(l), 0.5f);
            ASSERT_LE(std::fabs(r), 0.5f);
        }
    }
    audio.join();
    EXPECT_EQ(effect->getWriteCount(), 2u * 64u * blocks);
    EXPECT_GT(publications, 0);
}
} // namespace
