// The auto-tune voice on rings its test fills as an owner does: detection thresholds, silence,
// locking onto a steady tone, unchanged ratios under a neutral user, and the range limits.

#include "dsp/effects/pitch/AutoTuneVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Olvex::J5M;

namespace
{
/** Answers the frequency it is given and counts its questions. */
struct NeutralUser : AutoTuneVoiceUser
{
    int lockedCalls = 0;
    float correctPitch(int, bool locked, float f, float) override
    {
        lockedCalls += locked ? 1 : 0;
        return f;
    }
};

/** An owner's two rings, written at a descending index, the second decimated 4:1. */
struct Rings
{
    explicit Rings(float fs) : input(static_cast<std::size_t>(0.1f * fs) + 2), decimated(input.size() / 4 + 2)
    {
        inputSize = static_cast<int>(0.1f * fs);
        decimatedSize = inputSize / 4;
    }
    void push(float x)
    {
        if (--inputWrite < 0)
            inputWrite = inputSize - 1;
        input[static_cast<std::size_t>(inputWrite)] = x;
        sum += x;
        if (++count == 4)
        {
            if (--decimatedWrite < 0)
                decimatedWrite = decimatedSize - 1;
            decimated[static_cast<std::size_t>(decimatedWrite)] = 0.25f * sum;
            sum = 0.0f;
            count = 0;
        }
    }
    std::vector<float> input, decimated;
    int inputSize, decimatedSize, inputWrite = 0, decimatedWrite = 0, count = 0;
    float sum = 0.0f;
};

struct VoiceRig
{
    explicit VoiceRig(float rate, float low = 108.0f, float high = 600.0f) : fs(rate), rings(rate)
    {
        voice.prepare(true, fs, 0.0f);
        voice.attach(0, &user, rings.input.data(), rings.decimated.data(), rings.inputSize, rings.decimatedSize);
        voice.setDetection(1);
        voice.setRange(low, high);
        voice.resetSearchBounds();
    }
    float step(float x)
    {
        rings.push(x);
        return voice.processSample(rings.inputWrite, rings.decimatedWrite);
    }
    float fs;
    Rings rings;
    NeutralUser user;
    AutoTuneVoice voice;
};
} // namespace

TEST(AutoTuneVoice, DetectionOutsideZeroToFourChangesNothing)
{
    AutoTuneVoice v;
    v.setDetection(3);
    for (int bad : {-1, 5, 100})
    {
        v.setDetection(bad);
        EXPECT_EQ(v.getThreshold1(), 1.0f) << bad;
        EXPECT_EQ(v.getThreshold2(), 1.5f) << bad;
    }
    v.setDetection(0);
    EXPECT_EQ(v.getThreshold1(), 0.4f);
    EXPECT_EQ(v.getThreshold2(), 0.6f);
}

TEST(AutoTuneVoice, SilenceNeverLocksAndPlaysSilence)
{
    VoiceRig rig(48000.0f);
    float peak = 0.0f;
    for (int i = 0; i < 48000; ++i)
        peak = std::max(peak, std::fabs(rig.step(0.0f)));
    EXPECT_FALSE(rig.voice.isLocked());
    EXPECT_EQ(rig.user.lockedCalls, 0);
    EXPECT_EQ(peak, 0.0f);
    EXPECT_GT(rig.voice.getAnalysisCount(), 100);
}

TEST(AutoTuneVoice, SteadyToneLocksWithinTenAnalysesAndKeepsRatioOne)
{
    for (float hz : {150.0f, 220.0f, 400.0f})
    {
        SCOPED_TRACE(hz);
        VoiceRig rig(48000.0f);
        rig.voice.setRefine(false);
        // The owner's rings hold 0.1 s of the tone before the voice first runs.
        int n = 0;
        const auto sample = [&] { return 0.5f * std::sin(6.2831853f * hz * static_cast<float>(n++) / 48000.0f); };
        for (int i = 0; i < rig.rings.inputSize; ++i)
            rig.rings.push(sample());
        int analysesToLock = -1;
        const int start = rig.voice.getAnalysisCount();
        for (int i = 0; i < 24000 && analysesToLock < 0; ++i)
        {
            rig.step(sample());
            if (rig.voice.isLocked())
                analysesToLock = rig.voice.getAnalysisCount() - start;
        }
        ASSERT_GT(analysesToLock, 0) << "never locked";
        EXPECT_LE(analysesToLock, 10);
        int shortFades = 0, analyses = 0;
        float peak = 0.0f;
        for (int i = 0; i < 24000; ++i)
        {
            const int before = rig.voice.getAnalysisCount();
            peak = std::max(peak, std::fabs(rig.step(sample())));
            if (rig.voice.getAnalysisCount() != before)
            {
                ++analyses;
                EXPECT_EQ(rig.voice.getCurrentRatio(), 1.0f);
                shortFades += rig.voice.getCrossfadeLength() == 24 ? 1 : 0;
            }
        }
        EXPECT_TRUE(rig.voice.isLocked());
        EXPECT_GT(shortFades, analyses / 2) << "grain changes crossfade over 0.5 ms";
        EXPECT_NEAR(peak, 0.5f, 0.1f);
    }
}

// The search indexes its score array from the minimum lag less one grid step (8), so a range
// whose top lies above fs / 32 is limited there.
TEST(AutoTuneVoice, RangeTopIsLimitedToAThirtySecondOfTheRate)
{
    struct Case
    {
        float fs, low, high, minimumLag;
    };
    for (const Case c : {Case{22050.0f, 205.0f, 1100.0f, 8.0f}, Case{44100.0f, 205.0f, 1100.0f, 44100.0f / 4400.0f},
                         Case{8000.0f, 55.0f, 300.0f, 8.0f}, Case{48000.0f, 1.0f, 600.0f, 20.0f}})
    {
        SCOPED_TRACE(c.fs);
        VoiceRig rig(c.fs, c.low, c.high);
        EXPECT_NEAR(rig.voice.getMinimumLag(), c.minimumLag, 1e-3f);
        EXPECT_LE(rig.voice.getMaximumLag(), c.fs / (4.0f * AutoTuneVoice::lowestFrequency) + 1e-3f);
        float peak = 0.0f;
        for (int i = 0; i < static_cast<int>(c.fs); ++i)
        {
            const float t = static_cast<float>(i) / c.fs;
            peak = std::max(peak, std::fabs(rig.step(0.5f * std::sin(6.2831853f * (c.high * 0.8f) * t * (1.0f + t)))));
        }
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_LT(peak, 2.0f);
    }
}
