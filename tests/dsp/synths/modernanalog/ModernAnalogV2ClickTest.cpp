#include "dsp/synths/modernanalog/ModernAnalogV2Click.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace modernAnalogV2ClickTest
{
using Olvex::J5M::ModernAnalogV2Click;

std::vector<float> render(ModernAnalogV2Click& click, int block, int frames)
{
    std::vector<float> out(static_cast<std::size_t>(frames), 0.0f);
    for (int done = 0; done < frames; done += block)
        click.process(out.data() + done, std::min(block, frames - done));
    return out;
}

TEST(ModernAnalogV2Click, FiftyMillisecondsThenOnePercentFade)
{
    for (bool accent : {false, true})
    {
        ModernAnalogV2Click click;
        click.setRate(48000.0f);
        EXPECT_EQ(click.length, 2400);
        float silent[4] = {7.0f, 7.0f, 7.0f, 7.0f};
        EXPECT_FALSE(click.process(silent, 4)) << "nothing before a request";
        EXPECT_EQ(silent[0], 7.0f);

        click.trigger(0.25f, accent);
        const std::vector<float> out = render(click, 64, 9600);
        int edges = 0;
        for (int i = 1; i < 2400; ++i)
        {
            ASSERT_NEAR(std::fabs(out[static_cast<std::size_t>(i)]), 0.25f, 1e-6f) << "held, sample " << i;
            edges += (out[static_cast<std::size_t>(i)] > 0.0f) != (out[static_cast<std::size_t>(i - 1)] > 0.0f);
        }
        EXPECT_NEAR(edges, accent ? 200 : 100, 2) << "1000 Hz square, 2000 Hz accented, over 50 ms";
        EXPECT_NEAR(std::fabs(out[2400]), 0.25f * 0.99f, 1e-5f);
        EXPECT_NEAR(std::fabs(out[2410]) / std::fabs(out[2409]), 0.99f, 1e-4f) << "fades 1 % per sample";
        EXPECT_EQ(out[9599], 0.0f) << "ends once below 0.5 % of its level";
        EXPECT_EQ(click.current, 0.0f);
    }
}
} // namespace modernAnalogV2ClickTest
