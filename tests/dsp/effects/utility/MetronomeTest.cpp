#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/utility/Metronome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
/** A patch-host double: an owner that records "play" and one extra output bus. */
struct HostDouble : xvDSP_Parent, J5StreamManager
{
    const void* getData(std::int32_t key, std::int64_t* size) override
    {
        if (size)
            *size = key == J5StreamManager::key ? 8 : 0;
        return key == J5StreamManager::key ? static_cast<J5StreamManager*>(this) : nullptr;
    }
    float* const* getInputs(int* count) noexcept override
    {
        *count = 0;
        return nullptr;
    }
    float* const* getOutputBus(int index, int) noexcept override { return index == 0 ? busPointers : nullptr; }
    xvDSP_Parent* getOwner() noexcept override { return &owner; }

    struct Owner : xvDSP_Parent
    {
        bool setData(std::int32_t key, const void* data, std::int64_t size) override
        {
            if (key == fourCC("play") && size == 1)
                plays.push_back(*static_cast<const std::uint8_t*>(data));
            return true;
        }
        std::vector<int> plays;
    } owner;
    std::vector<float> bus[2] = {std::vector<float>(512), std::vector<float>(512)};
    float* busPointers[2] = {bus[0].data(), bus[1].data()};
};

/** Click onsets: frames where the output leaves silence after at least 100 silent frames. */
std::vector<std::size_t> onsets(const std::vector<float>& x)
{
    std::vector<std::size_t> found;
    std::size_t quiet = 1000;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        if (std::fabs(x[i]) > 1e-3f)
        {
            if (quiet >= 100)
                found.push_back(i);
            quiet = 0;
        }
        else
            ++quiet;
    }
    return found;
}

struct MetronomeRun
{
    std::vector<std::size_t> clicks;
    std::vector<float> peaks; ///< peak of the first 200 frames of each click
};

MetronomeRun run(double beatsPerBar, float seconds, float decay = 0.2f)
{
    V3Test::Effects::EffectRig rig("Metronome");
    rig.info.beatsPerBar = beatsPerBar;
    rig.fx().setParameter(0, 1.0f);
    rig.fx().setParameter(2, decay);
    Stereo buffer(static_cast<std::size_t>(seconds * 48000.0f));
    rig.render(buffer, buffer, 512);
    MetronomeRun r;
    r.clicks = onsets(buffer.left);
    for (std::size_t c : r.clicks)
    {
        float p = 0.0f;
        for (std::size_t i = c; i < std::min(c + 200, buffer.left.size()); ++i)
            p = std::max(p, std::fabs(buffer.left[i]));
        r.peaks.push_back(p);
    }
    return r;
}
} // namespace

TEST(Metronome, ClicksEveryBeatWithTheBarAccented)
{
    const MetronomeRun r = run(4.0, 4.0f);
    ASSERT_GE(r.clicks.size(), 6u);
    for (std::size_t k = 1; k < r.clicks.size(); ++k)
        EXPECT_NEAR(static_cast<double>(r.clicks[k] - r.clicks[k - 1]), 24000.0, 2.0) << "click " << k;
    // Beat 1 of bar 2 (frame 96000) is the accented one: louder by (1 + 0.14) / (1 - 0.14).
    for (std::size_t k = 0; k < r.clicks.size(); ++k)
    {
        const bool downbeat = (r.clicks[k] + 12000) / 24000 % 4 == 0;
        if (downbeat)
            EXPECT_GT(r.peaks[k], 1.2f * r.peaks[k == 0 ? 1 : k - 1]) << "click at " << r.clicks[k];
        else if (k > 0 && (r.clicks[k - 1] + 12000) / 24000 % 4 != 0)
            EXPECT_NEAR(r.peaks[k], r.peaks[k - 1], 0.02f) << "click at " << r.clicks[k];
    }
}

TEST(Metronome, OddHalfBeatBarsClickEveryHalfBeat)
{
    const MetronomeRun r = run(3.5, 2.0f, 0.0f);
    ASSERT_GE(r.clicks.size(), 6u);
    for (std::size_t k = 1; k < r.clicks.size(); ++k)
        EXPECT_NEAR(static_cast<double>(r.clicks[k] - r.clicks[k - 1]), 12000.0, 2.0);
}

TEST(Metronome, OffOrSilentLevelAddsNothing)
{
    for (const auto& setting : {std::pair<std::int64_t, float>{0, 0.0f}, {1, 0.0f}})
    {
        V3Test::Effects::EffectRig rig("Metronome");
        rig.fx().setParameter(0, 1.0f);
        rig.fx().setParameter(setting.first, setting.second);
        Stereo buffer(96000, 0.125f);
        rig.render(buffer, buffer, 512);
        for (float v : buffer.left)
            ASSERT_EQ(v, 0.125f);
    }
}

TEST(Metronome, TellsTheOwnerAndPlaysOnABus)
{
    HostDouble host;
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.blockSize = 512;
    info.songPosition = 0.999;
    Metronome fx(&host, nullptr);
    fx.setStreamInfo(&info);
    fx.setParameter(0, 1.0f);
    fx.setParameter(6, 1.0f / 16.0f); // bus 1
    Stereo own(512);
    std::uint64_t flags = xvProcessFlags::outputSilent;
    fx.process(own.channels(), own.channels(), 512, &flags, 0);
    EXPECT_EQ(host.owner.plays, std::vector<int>{1});
    float busPeak = 0.0f, ownPeak = 0.0f;
    for (std::size_t i = 0; i < 512; ++i)
    {
        busPeak = std::max(busPeak, std::fabs(host.bus[0][i]));
        ownPeak = std::max(ownPeak, std::fabs(own.left[i]));
    }
    EXPECT_GT(busPeak, 0.1f);
    EXPECT_EQ(ownPeak, 0.0f);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent) << "a bus click leaves the own output's bit";
    fx.setParameter(0, 0.0f);
    fx.process(own.channels(), own.channels(), 512, &flags, 0);
    EXPECT_EQ(host.owner.plays, (std::vector<int>{1, 0}));

    EXPECT_NEAR(fx.getDecay(), std::exp(-std::exp(7.0f - 2.25f) / 48000.0f), 1e-7f);
    EXPECT_NEAR(fx.getBaseHalfPeriod(), 48.0f, 0.01f) << "1000 Hz at the default pitch";
    EXPECT_NEAR(fx.getAccentHalfPeriod(), 24.0f, 0.01f);
}
