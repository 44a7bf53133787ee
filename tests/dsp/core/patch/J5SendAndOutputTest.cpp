#include "dsp/core/patch/J5SendAndOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Olvex::J5M;

namespace
{
constexpr int kFrames = 64;

/** A stereo host on a prepared stream manager, with a constant input of 1. */
struct OutputRig
{
    OutputRig(int hostChannels = 2, int outputs = 2)
    {
        manager.prepare(kFrames, hostChannels, 0);
        hostOut.assign(static_cast<std::size_t>(outputs), std::vector<float>(kFrames, 0.0f));
        for (auto& ch : hostOut)
            outPointers.push_back(ch.data());
        for (auto& ch : in)
        {
            ch.assign(kFrames, 1.0f);
            inPointers.push_back(ch.data());
        }
    }
    void block()
    {
        manager.beginBlock(nullptr, outPointers.data(), kFrames, 0);
    }
    J5StreamManager manager;
    std::vector<std::vector<float>> hostOut;
    std::vector<float*> outPointers;
    std::vector<float> in[8];
    std::vector<float*> inPointers;
};
} // namespace

TEST(J5SendAndOutput, PanLawAndLinearRamps)
{
    J5SendAndOutput stage;
    stage.setParameter(0, 0.5f);
    EXPECT_NEAR(stage.getTargetLeftGain(), 0.5f, 1e-5f); // the pan law is unity at the centre within its constants
    EXPECT_NEAR(stage.getTargetRightGain(), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(stage.getTargetMainGain(), 0.5f);
    stage.setParameter(1, 0.0f);
    EXPECT_FLOAT_EQ(stage.getTargetLeftGain(), 1.4142137f * 0.5f);
    EXPECT_FLOAT_EQ(stage.getTargetRightGain(), 0.0f);

    OutputRig rig;
    std::uint8_t active = 0;
    J5SendAndOutput part;
    part.attach(&rig.manager, &active, 0.01f);
    part.setParameter(0, 0.0f); // volume 1 -> 0
    rig.block();
    part.process(rig.inPointers.data(), kFrames, 0, 2, nullptr);
    EXPECT_NEAR(part.getMainGain(), 0.36f, 1e-5f) << "linear, not exponential";
    EXPECT_NEAR(part.getLeftGain(), 0.36f, 1e-5f);
    EXPECT_EQ(active, 1);
    // "Patch" on a part's stage goes to main bus 0, ramping from 1 by -0.01 per frame.
    EXPECT_NEAR(rig.manager.mainBus(0)[0][0], 1.0f, 1e-5f);
    EXPECT_NEAR(rig.manager.mainBus(0)[0][63], 1.0f - 0.63f, 1e-5f);
}

TEST(J5SendAndOutput, SendsFollowLevelVolumeAndFader)
{
    J5SendAndOutput stage;
    stage.setParameter(0, 0.5f);
    stage.setParameter(3, 1.0f);  // send 1 on
    stage.setParameter(5, 0.5f);  // send 1 level
    EXPECT_FLOAT_EQ(stage.getTargetSendGain(0), 0.25f) << "post-fader";
    stage.setParameter(4, 1.0f);
    EXPECT_FLOAT_EQ(stage.getTargetSendGain(0), 0.5f) << "pre-fader";
    stage.setParameter(6, 1.0f);
    stage.setParameter(8, 1.0f);
    stage.setParameter(15, 0.0f);
    for (int s = 0; s < 4; ++s)
        EXPECT_FLOAT_EQ(stage.getTargetSendGain(s), 0.0f) << s;

    // A part's post-fader send counts the master gain too.
    OutputRig rig;
    std::uint8_t active = 0;
    J5SendAndOutput part;
    part.attach(&rig.manager, &active, 1.0f);
    part.setParameter(17, 0.5f);
    part.setParameter(12, 1.0f);
    part.setParameter(14, 1.0f);
    EXPECT_FLOAT_EQ(part.getTargetSendGain(3), 0.5f);
    part.attach(&rig.manager, &active, 1.0f);
    rig.block();
    part.process(rig.inPointers.data(), kFrames, 0, 2, nullptr);
    EXPECT_EQ(rig.manager.sendChannels(3), 2);
    EXPECT_FLOAT_EQ(rig.manager.sendBus(3, 0)[1][10], 0.5f);
}

TEST(J5SendAndOutput, OutputSelectionAndLock)
{
    OutputRig rig(2, 4);
    rig.manager.setOutputEnabled(2, true);
    J5SendAndOutput patchStage;
    patchStage.attach(&rig.manager, nullptr, 1.0f);
    rig.block();
    patchStage.process(rig.inPointers.data(), kFrames, 0, 2, nullptr);
    for (const auto& ch : rig.hostOut)
        EXPECT_FLOAT_EQ(ch[5], 0.0f) << "\"Patch\" on the patch's own stage writes nothing";

    const float out2 = J5SendAndOutput::outputTypePatch().indexToNormalised(2);
    patchStage.setParameter(2, out2);
    EXPECT_EQ(patchStage.getOutputIndex(), 2);
    rig.block();
    patchStage.process(rig.inPointers.data(), kFrames, 0, 2, nullptr);
    EXPECT_NEAR(rig.hostOut[2][5], 1.0f, 1e-5f) << "route 1 is host channels 2 and 3";
    EXPECT_FLOAT_EQ(rig.hostOut[0][5], 0.0f);

    patchStage.lockOutput();
    patchStage.setParameter(2, J5SendAndOutput::outputTypePatch().indexToNormalised(3));
    EXPECT_EQ(patchStage.getOutputIndex(), -1) << "a locked output ignores selections";
    rig.block();
    patchStage.process(rig.inPointers.data(), kFrames, 0, 2, nullptr);
    EXPECT_NEAR(rig.hostOut[0][5], 1.0f, 1e-5f) << "a locked stage reaches route 0";
}

TEST(J5SendAndOutput, PeakAndDecibelType)
{
    std::vector<float> s(16, 0.0f);
    s[1] = 9.0f;
    s[2] = -0.5f;
    s[4] = 0.25f;
    s[8] = 0.75f;
    s[15] = 5.0f;
    float peak = 0.0f;
    J5SendAndOutput::updatePeak(s.data(), 16, peak);
    EXPECT_FLOAT_EQ(peak, 0.75f) << "positions 2, 4 and 8 only";

    const auto& dB = J5SendAndOutput::linearDecibelType();
    EXPECT_NEAR(dB.textToNormalised("-6", 1.0f), std::pow(10.0f, -0.3f), 1e-6f);
    EXPECT_FLOAT_EQ(dB.textToNormalised("-120", 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(dB.textToNormalised("+3", 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(dB.textToNormalised("loud", 0.5f), 0.5f) << "an unreadable text keeps the value";
    EXPECT_FLOAT_EQ(dB.normalisedToValue(0.0f), -200.0f);
    char text[32];
    dB.getValueText(text, sizeof text, 0.0f);
    EXPECT_STREQ(text, "-Inf");
    int items = 0;
    const char* const* names = J5SendAndOutput::outputTypeNone().getItems(&items);
    ASSERT_EQ(items, 33);
    EXPECT_STREQ(names[0], "None");
    EXPECT_STREQ(names[32], "Out 32");
}
