#include "dsp/core/J5StreamManager.h"

#include <gtest/gtest.h>

#include <vector>

using Olvex::J5M::J5StreamManager;

namespace
{
constexpr int kFrames = 32;

/** A host with n outputs (and n inputs holding their channel number + 1). */
struct Host
{
    explicit Host(int hostChannels, int outputs = -1)
    {
        if (outputs < 0)
            outputs = std::max(2, hostChannels);
        out.assign(static_cast<std::size_t>(outputs), std::vector<float>(kFrames, 7.0f));
        for (auto& ch : out)
            outPointers.push_back(ch.data());
        for (int c = 0; c < std::max(1, hostChannels); ++c)
        {
            in.emplace_back(kFrames, static_cast<float>(c + 1));
            inPointers.push_back(in.back().data());
        }
        manager.prepare(kFrames, hostChannels, 0);
    }
    void begin() { manager.beginBlock(inPointers.data(), outPointers.data(), kFrames, 0); }
    /** Writes value into every sample of the first n positions of route. */
    void write(int route, int n, float value)
    {
        float** ch = manager.outputRoute(route, n);
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < kFrames; ++i)
                ch[c][i] += value * static_cast<float>(c + 1);
    }
    J5StreamManager manager;
    std::vector<std::vector<float>> out, in;
    std::vector<float*> outPointers, inPointers;
};
} // namespace

TEST(J5StreamManager, StereoHostFoldsSurroundSourcesIntoLeftAndRight)
{
    Host host(2);
    host.begin();
    EXPECT_FLOAT_EQ(host.out[0][3], 0.0f) << "beginBlock zeroes the host outputs";
    host.write(0, 6, 1.0f); // positions carry 1..6
    host.manager.endBlock(kFrames, 0);
    // Left: L(1) + Ls(3) + C(5) x 0.7071 + LFE(6) x 0.1; right: R(2) + Rs(4) + the same.
    const float shared = 5.0f * J5StreamManager::centreGain + 6.0f * 0.1f;
    EXPECT_NEAR(host.out[0][5], 1.0f + 3.0f + shared, 1e-5f);
    EXPECT_NEAR(host.out[1][5], 2.0f + 4.0f + shared, 1e-5f);
    // The folded private buffers are cleared, so the next block starts clean.
    host.begin();
    host.manager.endBlock(kFrames, 0);
    EXPECT_FLOAT_EQ(host.out[0][5], 0.0f);
}

TEST(J5StreamManager, SurroundHostsMapPositionsAndFoldWhatIsMissing)
{
    Host six(6);
    six.begin();
    six.write(0, 6, 1.0f);
    six.manager.endBlock(kFrames, 0);
    // Positions L R Ls Rs C LFE go to host channels 0 2 3 4 1 5, nothing folded.
    const float expected[6] = {1.0f, 5.0f, 2.0f, 3.0f, 4.0f, 6.0f};
    for (int c = 0; c < 6; ++c)
        EXPECT_FLOAT_EQ(six.out[static_cast<std::size_t>(c)][0], expected[c]) << "host channel " << c;

    Host quad(4);
    quad.begin();
    quad.write(0, 6, 1.0f);
    quad.manager.endBlock(kFrames, 0);
    const float shared = 5.0f * J5StreamManager::centreGain + 6.0f * 0.1f;
    EXPECT_NEAR(quad.out[0][0], 1.0f + shared, 1e-5f);
    EXPECT_NEAR(quad.out[1][0], 2.0f + shared, 1e-5f);
    EXPECT_FLOAT_EQ(quad.out[2][0], 3.0f);
    EXPECT_FLOAT_EQ(quad.out[3][0], 4.0f);
}

TEST(J5StreamManager, RoutesFallBackCaptureAndEnable)
{
    Host host(2, 4);
    host.begin();
    float** main = host.manager.outputRoute(0, 2);
    EXPECT_EQ(host.manager.outputRoute(5, 2)[0], main[0]) << "a disabled route reaches the main output";
    EXPECT_EQ(host.manager.outputRoute(32, 2), nullptr);

    host.manager.setOutputEnabled(3, true); // stereo host: route 1 is host channels 2 and 3
    host.begin();
    host.write(1, 2, 1.0f);
    EXPECT_FLOAT_EQ(host.out[2][0], 1.0f);
    EXPECT_FLOAT_EQ(host.out[3][0], 2.0f);
    EXPECT_FLOAT_EQ(host.out[0][0], 0.0f);
    host.manager.setAuxOutputsDisabled(true);
    host.begin();
    EXPECT_EQ(host.manager.outputRoute(1, 2)[0], host.outPointers[0]) << "aux outputs off: route 0";

    host.manager.setCaptureMain(true);
    host.begin();
    EXPECT_EQ(host.manager.outputRoute(0, 2), host.manager.mainBus(2));
    EXPECT_EQ(host.manager.capturedChannelCount(), 2);
    EXPECT_EQ(host.manager.outputRoute(-1, 2)[0], host.outPointers[0]) << "a negative route skips the capture";
    EXPECT_EQ(host.manager.mainBus(3), nullptr);
}

TEST(J5StreamManager, DisabledRouteCentreIsFoldedWithTheMainOutput)
{
    Host host(2);
    host.begin();
    host.write(0, 2, 1.0f); // route 0 itself only stereo
    host.write(7, 6, 1.0f); // a disabled route writing a centre falls back to route 0's buffers
    host.manager.endBlock(kFrames, 0);
    const float shared = 5.0f * J5StreamManager::centreGain + 6.0f * 0.1f;
    EXPECT_NEAR(host.out[0][0], 1.0f + 1.0f + 3.0f + shared, 1e-5f);
    host.begin();
    host.manager.endBlock(kFrames, 0);
    EXPECT_FLOAT_EQ(host.out[0][0], 0.0f) << "nothing is left behind in the private buffers";
}

TEST(J5StreamManager, InputsInInternalOrder)
{
    struct Case
    {
        int hostChannels;
        int count;
        std::vector<float> values; // 0: the silent channel
    };
    const Case cases[] = {
        {1, 1, {1}},
        {2, 2, {1, 2}},
        {3, 5, {1, 3, 0, 0, 2}},
        {6, 6, {1, 3, 4, 5, 2, 6}},
        {7, 7, {1, 5, 6, 7, 3, 0, 2}},
        {8, 8, {1, 5, 6, 7, 3, 8, 2, 4}},
    };
    for (const Case& c : cases)
    {
        Host host(c.hostChannels);
        host.begin();
        int count = -1;
        float** inputs = host.manager.inputChannels(&count);
        ASSERT_EQ(count, c.count) << c.hostChannels;
        for (int i = 0; i < count; ++i)
            EXPECT_FLOAT_EQ(inputs[i][0], c.values[static_cast<std::size_t>(i)]) << c.hostChannels << " position " << i;
    }
    Host none(0);
    none.begin();
    int count = -1;
    EXPECT_EQ(none.manager.inputChannels(&count), nullptr);
    EXPECT_EQ(count, 0);
}
