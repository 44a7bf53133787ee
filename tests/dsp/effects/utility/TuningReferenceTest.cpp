#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/utility/TuningReference.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
struct ToneRig
{
    explicit ToneRig(float rate = 48000.0f)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    std::uint64_t run(Stereo& out, bool inputSilent = false)
    {
        std::uint64_t flags = 0;
        for (std::int64_t done = 0; done < static_cast<std::int64_t>(out.left.size()); done += 512)
        {
            flags = (inputSilent ? xvProcessFlags::inputSilent : 0) | xvProcessFlags::outputSilent;
            fx.process(out.channels(), out.channels(), std::min<std::int64_t>(512, out.left.size() - done), &flags, done);
        }
        return flags;
    }
    xvStreamInfo info;
    TuningReference fx{nullptr, nullptr};
};

float peak(const std::vector<float>& x, std::size_t from)
{
    float p = 0.0f;
    for (std::size_t i = from; i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

/** Rising zero crossings per second after frame from. */
float frequency(const std::vector<float>& x, std::size_t from, float rate)
{
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
        {
            if (crossings++ == 0)
                first = i;
            last = i;
        }
    return crossings > 1 ? static_cast<float>(crossings - 1) * rate / static_cast<float>(last - first) : 0.0f;
}
} // namespace

TEST(TuningReference, PitchFromReferenceAndNote)
{
    const struct
    {
        float reference, note; // normalised
        float rate;
        float hz;
    } cases[] = {
        {0.5f, 0.5433f, 48000.0f, 440.0f},
        {0.5f, 81.0f / 127.0f, 48000.0f, 880.0f},
        {1.0f, 0.5433f, 48000.0f, 480.0f},
        {0.0f, 0.5433f, 48000.0f, 400.0f},
        {0.5f, 0.5433f, 96000.0f, 440.0f}, // a new rate keeps the pitch
        {0.5f, 105.0f / 127.0f, 48000.0f, 3520.0f}, // in the blend from cubic to sine
    };
    for (const auto& c : cases)
    {
        ToneRig rig(c.rate);
        rig.fx.setParameter(0, c.reference);
        rig.fx.setParameter(1, c.note);
        rig.fx.setParameter(3, 1.0f);
        Stereo out(static_cast<std::size_t>(c.rate));
        rig.run(out);
        EXPECT_NEAR(frequency(out.left, static_cast<std::size_t>(c.rate) / 4, c.rate), c.hz, c.hz * 2e-3f) << c.hz;
        EXPECT_EQ(out.left, out.right);
    }
}

TEST(TuningReference, LevelOnOffAndTheOffKey)
{
    ToneRig rig;
    rig.fx.setParameter(2, 1.0f); // 0 dB
    rig.fx.setParameter(3, 1.0f);
    Stereo out(48000);
    EXPECT_FALSE(rig.run(out) & xvProcessFlags::outputSilent);
    EXPECT_NEAR(peak(out.left, 24000), 1.3f * 0.385f, 2e-3f);

    EXPECT_FALSE(rig.fx.setData(fourCC("J5zy"), nullptr, 0));
    EXPECT_TRUE(rig.fx.setData(fourCC("J5zz"), nullptr, 0));
    EXPECT_EQ(rig.fx.getParameter(3), 0.0f);
    EXPECT_EQ(rig.fx.getLevelTarget(), 0.0f);
    Stereo fade(48000);
    rig.run(fade);
    EXPECT_GT(peak(fade.left, 0), 0.0f) << "the level glides down";
    Stereo after(4096, 0.125f);
    std::uint64_t flags = rig.run(after, true);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent) << "off with silent input: flags as they were";
    EXPECT_EQ(peak(after.left, 0), 0.125f) << "nothing written once off";
    flags = rig.run(after, false);
    EXPECT_FALSE(flags & xvProcessFlags::outputSilent);
}

TEST(TuningReference, TonesPastNyquistStayBounded)
{
    // Note 127 at 480 Hz is 13.3 kHz: at 8 kHz the step is held at Nyquist so one wrap per
    // frame keeps the phase in -1..1.
    ToneRig rig(8000.0f);
    rig.fx.setParameter(0, 1.0f);
    rig.fx.setParameter(1, 1.0f);
    rig.fx.setParameter(2, 1.0f);
    rig.fx.setParameter(3, 1.0f);
    EXPECT_LE(rig.fx.getIncrement(), 1.0f);
    Stereo out(8000);
    rig.run(out);
    EXPECT_LE(peak(out.left, 0), 1.3f * 0.385f + 1e-3f);
}
