// The pitch wheel as a musician plays it at the host's rate: a move glides to its bend over
// the same time at every rate, as at 44.1 kHz.
#include "tests/plugin/engine/EngineFixture.h"
#include "tests/plugin/engine/EnginePlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The glide of the shipped presets' 64 steps lasts 64 control ticks of 128 frames at 44.1 kHz
// (186 ms). Counted in ticks at every rate, it took 43 ms at 192 kHz and 372 ms at 22.05 kHz: a
// wheel moved in a 96 kHz project answered twice as fast as in the same project at 44.1 kHz.
TEST(EngineWheel, AWheelMoveGlidesOverTheSameTimeAtEveryRate)
{
    EngineTest::Environment env;
    const EngineTest::Content c = EngineTest::packedDefaultContent("pitch-bend-rates");
    const double glideSeconds = 64.0 * 128.0 / 44100.0;
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        EngineTest::Player p(env, c, rate, 128, "wavetable-formant.zntp");
        ASSERT_TRUE(p.loaded);
        // The wheel pushed fully up while a note is held, then left there.
        (void)p.play({{0, 0x90, 57, 100}, {1, 0xE0, 0x7F, 0x7F}}, 128);
        std::vector<float> bend; // after each block of 128 frames
        for (int b = 0; b < static_cast<int>(2.0 * glideSeconds * rate / 128.0); ++b)
        {
            (void)p.play({}, 128);
            bend.push_back(p.channelBend(0));
        }
        const float full = bend.back();
        ASSERT_GT(full, 1.0f) << "the wheel bends the note";
        // bend[b] follows b + 1 control ticks since the move.
        std::size_t reached = 0;
        while (reached < bend.size() && bend[reached] != full)
            ++reached;
        const double tick = 128.0 / rate;
        EXPECT_NEAR(static_cast<double>(reached + 1) * tick, glideSeconds, 1.5 * tick) << "the glide's length";
        const auto half = static_cast<std::size_t>(std::lround(0.5 * glideSeconds / tick)) - 1;
        EXPECT_NEAR(bend[half] / full, 0.5f, 0.04f) << "halfway through the glide";
    }
}
