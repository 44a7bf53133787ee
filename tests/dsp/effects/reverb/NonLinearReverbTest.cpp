#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/NonLinearReverb.h"

#include <gtest/gtest.h>

using namespace Olvex::J5M;
using namespace V3Test::Reverbs;

TEST(NonLinearReverb, GateDesignTable)
{
    struct Case
    {
        float t, fs;
        int h, row;
        std::int64_t gate;
        const char* what;
    } cases[] = {{1.0f, 44100.0f, 12, 2, 30240, "44.1 kHz, Time 100 %"},
                 {0.0f, 44100.0f, 1, 0, 1512, "Time 0: row 0"},
                 {0.5f, 48000.0f, 3, 2, 7560, "default time"},
                 {1.0f, 96000.0f, 13, 2, 2520 * 13 * 2, "96 kHz: halved rate for g, doubled taps"},
                 {1.0f, 192000.0f, 13, 2, 2520 * 13 * 4, "192 kHz: quartered rate for g, taps times 4"},
                 {1.0f, 176400.0f, 12, 2, 2520 * 12 * 4, "176.4 kHz: the 44.1 kHz design times 4"},
                 {0.3f, 48000.0f, 1, 2, 2520, "g 3093: row 2"}};
    for (const Case& c : cases)
    {
        const auto d = NonLinearReverb::gateDesign(c.t, c.fs);
        EXPECT_EQ(d.h, c.h) << c.what;
        EXPECT_EQ(d.row, c.row) << c.what;
        EXPECT_EQ(d.gateLength, c.gate) << c.what;
    }
    EXPECT_NEAR(NonLinearReverb::gateDesign(1.0f, 44100.0f).g, 31575.6f, 0.05f);
}

TEST(NonLinearReverb, GateBelow44kHzKeeps44kHzGateInSeconds)
{
    // Every tap divides the gate (the running sums cancel), and the gate lasts as long as
    // 44.1 kHz's, to within half of the 252 samples row 0's taps need; where 44.1 kHz's row
    // divides down exactly it is taken whole (at 22.05 kHz, Time 100 % and 20 %).
    for (float fs : {22050.0f, 32000.0f, 11025.0f})
        for (int i = 0; i <= 50; ++i)
        {
            const float t = static_cast<float>(i) / 50.0f;
            std::int64_t taps[5], reference[5];
            NonLinearReverb::gateTaps(t, fs, taps);
            NonLinearReverb::gateTaps(t, 44100.0f, reference);
            for (int k = 1; k < 5; ++k)
            {
                ASSERT_GT(taps[k], 0) << fs << " Hz, Time " << t;
                EXPECT_EQ(taps[0] % taps[k], 0) << fs << " Hz, Time " << t << ", tap " << k;
            }
            EXPECT_NEAR(static_cast<double>(taps[0]) / fs, static_cast<double>(reference[0]) / 44100.0, 126.5 / fs) << fs << " Hz, Time " << t;
        }
    std::int64_t taps[5], reference[5];
    for (float t : {1.0f, 0.2f})
    {
        NonLinearReverb::gateTaps(t, 22050.0f, taps);
        NonLinearReverb::gateTaps(t, 44100.0f, reference);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(2 * taps[k], reference[k]) << "Time " << t << ", tap " << k;
    }
}

TEST(NonLinearReverb, GatedBurstStopsAndWidthZeroIsMono)
{
    PreparedEffect<NonLinearReverb> p;
    p.fx.setParameter(8, 1.0f);
    p.fx.setParameter(6, 0.0f);
    p.fx.setStreamInfo(&p.info);
    EXPECT_NEAR(p.fx.getWet(), 0.1f, 1e-6f);
    EXPECT_EQ(p.fx.getDry(), 0.0f);
    const Stereo ir = impulseResponse(p.fx, 48000);
    const float burst = peak(ir.left, 0, 7560);
    EXPECT_GT(burst, 1e-3f);
    EXPECT_LT(peak(ir.left, 24000), 1e-3f * burst) << "the burst stops after the gate";
    float diff = 0.0f;
    for (std::size_t i = 0; i < ir.left.size(); ++i)
        diff = std::max(diff, std::fabs(ir.left[i] - ir.right[i]));
    EXPECT_LT(diff, 1e-6f);
}

TEST(NonLinearReverb, ReverseWidthZeroGivesMainWithTheRightLouder)
{
    PreparedEffect<NonLinearReverb> p;
    p.fx.setParameter(7, 1.0f);
    p.fx.setParameter(8, 1.0f);
    p.fx.setParameter(6, 0.0f);
    p.fx.setStreamInfo(&p.info);
    EXPECT_TRUE(p.fx.isReverse());
    const Stereo ir = impulseResponse(p.fx, 48000);
    ASSERT_GT(peak(ir.left), 1e-4f);
    for (std::size_t i = 0; i < ir.left.size(); ++i)
        ASSERT_NEAR(ir.right[i], 1.155f * ir.left[i], 1e-6f) << i;
}

TEST(NonLinearReverb, DryPathDelayAndFades)
{
    PreparedEffect<NonLinearReverb> p;
    p.fx.setParameter(8, 0.0f);
    p.fx.setParameter(0, std::sqrt(100.0f / 1500.0f)); // 100 ms
    p.fx.setStreamInfo(&p.info);
    EXPECT_EQ(p.fx.getDryDelayCells(), 2 * 4800);
    Stereo in(9600), out(9600);
    in.left[10] = 1.0f;
    in.right[20] = -1.0f;
    renderBlocks(p.fx, in, out, 512);
    EXPECT_FLOAT_EQ(out.left[4810], 1.0f);
    EXPECT_FLOAT_EQ(out.right[4820], -1.0f);
    EXPECT_EQ(peak(out.left, 0, 4810), 0.0f);

    // The same value again still fades the dry path out and back.
    p.fx.setParameter(0, p.fx.getParameter(0));
    EXPECT_TRUE(p.fx.isDryChangePending());
    Stereo sine(512), o(512);
    V3Test::Effects::fillSine(sine, 440.0f, 48000.0f);
    float lowest = 1.0f;
    // Read after every frame: the dry level turns back up on the frame the change takes over.
    for (int b = 0; b < 100; ++b)
        for (std::int64_t f = 0; f < 512; ++f)
        {
            std::uint64_t flags = 0;
            p.fx.process(sine.channels(), o.channels(), 1, &flags, f);
            lowest = std::min(lowest, p.fx.getDry());
        }
    EXPECT_LT(lowest, 0.01f);
    EXPECT_FLOAT_EQ(p.fx.getDry(), 1.0f);
    EXPECT_FALSE(p.fx.isDryChangePending());
}

TEST(NonLinearReverb, ShapeChangeRebuildsSilentlyAndMixDefaultPerInstance)
{
    PreparedEffect<NonLinearReverb> p;
    p.fx.setParameter(2, 0.5005f); // below the threshold
    EXPECT_FALSE(p.fx.isReverbChangePending());
    p.fx.setParameter(7, 1.0f);
    EXPECT_TRUE(p.fx.isReverbChangePending());
    Stereo in(512), out(512);
    V3Test::Effects::fillSine(in, 440.0f, 48000.0f);
    for (int b = 0; b < 50; ++b)
        renderBlocks(p.fx, in, out, 512);
    EXPECT_TRUE(p.fx.isReverse());
    EXPECT_FALSE(p.fx.isReverbChangePending());

    NonLinearReverb other(nullptr, nullptr);
    EXPECT_TRUE(p.fx.setData(fourCC("PTCC"), nullptr, 0));
    EXPECT_EQ(p.fx.getParameter(8), 1.0f);
    EXPECT_EQ(p.fx.getParameterInfo(8)->defaultValue, 1.0f);
    EXPECT_EQ(other.getParameterInfo(8)->defaultValue, 0.5f);
    EXPECT_FALSE(p.fx.setData(fourCC("J5zz"), nullptr, 0));
}
