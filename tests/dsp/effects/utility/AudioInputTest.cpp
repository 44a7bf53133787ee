#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/utility/AudioInput.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
/** A patch-host double delivering two host input channels. */
struct InputHost : xvDSP_Parent, J5StreamManager
{
    const void* getData(std::int32_t key, std::int64_t* size) override
    {
        if (size)
            *size = key == J5StreamManager::key ? 8 : 0;
        return key == J5StreamManager::key ? static_cast<J5StreamManager*>(this) : nullptr;
    }
    float* const* getInputs(int* count) noexcept override
    {
        *count = channels;
        return pointers;
    }
    float* const* getOutputBus(int, int) noexcept override { return nullptr; }
    xvDSP_Parent* getOwner() noexcept override { return nullptr; }

    int channels = 2;
    std::vector<float> data[2] = {std::vector<float>(512), std::vector<float>(512)};
    float* pointers[2] = {data[0].data(), data[1].data()};
};

struct InputRig
{
    InputRig()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    std::uint64_t block(Stereo& io, bool inputSilent = false)
    {
        std::uint64_t flags = (inputSilent ? xvProcessFlags::inputSilent : 0) | xvProcessFlags::outputSilent;
        fx.process(io.channels(), io.channels(), 512, &flags, 0);
        return flags;
    }
    float meter()
    {
        std::int64_t size = 0;
        const void* p = fx.getData(2, &size);
        EXPECT_EQ(size, 4);
        return p ? *static_cast<const float*>(p) : -99.0f;
    }
    InputHost host;
    xvStreamInfo info;
    AudioInput fx{&host, nullptr};
};
} // namespace

TEST(AudioInput, AddsTheHostInputAndMetersItsPeak)
{
    const struct
    {
        float hostPeak;
        float meter;
    } cases[] = {{1.0f, 1.0f}, {0.01f, 0.309f}};
    for (const auto& c : cases)
    {
        InputRig rig;
        rig.host.data[0].assign(512, 0.0f);
        rig.host.data[0][100] = c.hostPeak;
        Stereo io(512, 0.0f);
        rig.block(io);
        EXPECT_NEAR(io.left[100], c.hostPeak * (1.0f - 125.0f / 48000.0f), 1e-4f); // after the DC step
        EXPECT_NEAR(rig.meter(), c.meter, 1e-3f) << c.hostPeak;
        EXPECT_NEAR(rig.meter(), c.meter, 1e-3f) << "a second read without a block keeps the value";
    }
}

TEST(AudioInput, LevelZeroLeavesTheBlockThroughTheDcBlockerAndFlags)
{
    InputRig rig;
    rig.fx.setParameter(0, 0.0f);
    rig.fx.setStreamInfo(&rig.info);
    rig.host.data[0].assign(512, 0.9f);
    Stereo io(512, 0.25f);
    rig.block(io);
    EXPECT_NEAR(io.left[0], 0.25f, 1e-3f) << "the host input is muted; the block passes";
    EXPECT_LT(io.left[511], io.left[0]) << "DC is removed";

    InputRig silentHost;
    silentHost.host.data[0].assign(512, 0.0f);
    Stereo loud(512, 0.5f);
    EXPECT_FALSE(silentHost.block(loud) & xvProcessFlags::outputSilent) << "a sounding block clears bit 1";
    Stereo quiet(512, 0.0f);
    EXPECT_TRUE(silentHost.block(quiet, true) & xvProcessFlags::outputSilent);
}

TEST(AudioInput, InertWithoutAPatchHost)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    AudioInput fx(nullptr, nullptr);
    fx.setStreamInfo(&info);
    Stereo io(512, 0.5f);
    std::uint64_t flags = 0;
    fx.process(io.channels(), io.channels(), 512, &flags, 0);
    EXPECT_EQ(io.left, std::vector<float>(512, 0.5f));
}
