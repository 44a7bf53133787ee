#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/effects/utility/AudioRecorder.h"
#include "tests/dsp/effects/support/FolderOwner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Olvex::J5M;
using V3Test::Effects::EffectRig;
using V3Test::Effects::Stereo;

namespace
{
AudioRecorder& recorder(EffectRig& rig) { return static_cast<AudioRecorder&>(rig.fx()); }

bool exportTo(AudioRecorder& r, const std::string& name) { return r.setData(8, name.data(), static_cast<std::int64_t>(name.size())); }

/** Distinct values per frame, so a copied frame is recognisable. */
void fillRamp(Stereo& s)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = static_cast<float>(i % 9973) / 9973.0f - 0.5f;
        s.right[i] = -s.left[i];
    }
}
} // namespace

TEST(AudioRecorder, LoopLengthFitsTheRing)
{
    EffectRig rig("AudioRecorder");
    EXPECT_EQ(recorder(rig).loopFrames(), 192000) << "2 bars of 4/4 at 120 BPM, 48 kHz";
    rig.info.setTempo(40.0);
    rig.fx().tempoChanged(xvTempoChange::tempo, 0.0);
    rig.fx().setParameter(0, 1.0f); // 4 bars: 1152000 frames exceed the 768000 of the ring
    EXPECT_EQ(recorder(rig).loopFrames(), 576000) << "halved to 2 bars";
}

TEST(AudioRecorder, PlayWaitsForTheBarLineThenLoopsTheLastBar)
{
    EffectRig rig("AudioRecorder");
    rig.fx().setParameter(0, 0.0f); // 1 bar = 96000 frames
    Stereo in(144000), out(144000);
    fillRamp(in);
    rig.render(in, out, 512); // 1.5 bars recorded
    EXPECT_EQ(out.left, in.left) << "recording passes the input";
    rig.fx().setParameter(1, 1.0f); // "Play"
    std::int64_t size = 0;
    Stereo more(144000), played(144000);
    for (std::size_t i = 0; i < more.left.size(); ++i)
    {
        more.left[i] = 0.25f;
        more.right[i] = -0.25f;
    }
    rig.render(more, played, 512);
    // Frames up to the bar line (48000 more) still record and pass the input ...
    EXPECT_EQ(played.left[47999], 0.25f);
    EXPECT_TRUE(recorder(rig).isPlaying());
    // ... then the last bar (frames 96000 .. 143999 of the first call and 0 .. 47999 of this one)
    // plays in a loop.
    EXPECT_EQ(played.left[48000], in.left[96000]);
    EXPECT_EQ(played.right[48001], in.right[96001]);
    EXPECT_EQ(played.left[48000 + 47999], in.left[143999]);
    EXPECT_EQ(played.left[48000 + 48000], 0.25f);
    EXPECT_GE(*static_cast<const float*>(rig.fx().getData(7, &size)), 0.0f);

    rig.fx().setParameter(1, 0.5f); // "Pause"
    Stereo rest(96000), restOut(96000);
    rig.render(rest, restOut, 512);
    EXPECT_EQ(*static_cast<const float*>(rig.fx().getData(7, &size)), -1.0f) << "paused: no play position";
    EXPECT_EQ(size, 4);
}

TEST(AudioRecorder, ExportsTheLoopInsideItsOwnersFolderOnly)
{
    V3Test::Effects::FolderOwner owner;
    ASSERT_FALSE(owner.folder.empty());
    owner.offering = false;
    EffectRig rig("AudioRecorder", 48000.0f, 512, &owner);
    rig.fx().setParameter(0, 0.0f);
    Stereo in(100000), out(100000);
    fillRamp(in);
    rig.render(in, out, 512);

    EXPECT_FALSE(exportTo(recorder(rig), "loop.wav")) << "the owner offers no export folder";
    owner.offering = true;

    const char* refused[] = {"../loop.wav", "/tmp/loop.wav", "a/../../loop.wav", "./loop.wav", "loop.txt", ".wav", "a//b.wav", "..\\x.wav"};
    for (const char* name : refused)
        EXPECT_FALSE(exportTo(recorder(rig), name)) << name;
    const char withNul[] = "lo\0op.wav";
    EXPECT_FALSE(recorder(rig).setData(8, withNul, sizeof withNul - 1)) << "a NUL inside the path";
    EXPECT_FALSE(recorder(rig).setData(8, nullptr, 8));
    EXPECT_EQ(owner.requests, 0) << "refused names never reach the owner";
    EXPECT_FALSE(exportTo(recorder(rig), "missing/loop.wav")) << "the owner's write failed";
    EXPECT_EQ(owner.entries(), 0u) << "refused and failed exports leave nothing behind";

    // The size bounds the string: the bytes after it are never read.
    const char bounded[] = "loop.wav/../../escape";
    ASSERT_TRUE(recorder(rig).setData(8, bounded, 8));
    EXPECT_EQ(owner.entries(), 1u);
    const std::string bytes = owner.read("loop.wav");
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    std::uint32_t riff = 0, rate = 0;
    std::uint16_t channels = 0, bits = 0;
    std::memcpy(&riff, bytes.data() + 4, 4);
    std::memcpy(&channels, bytes.data() + 22, 2);
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::memcpy(&bits, bytes.data() + 34, 2);
    EXPECT_EQ(riff, bytes.size() - 8) << "the RIFF size covers every chunk";
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(bits, 24);
    const std::size_t acid = bytes.find("acid");
    ASSERT_NE(acid, std::string::npos);
    float tempo = 0.0f;
    std::memcpy(&tempo, bytes.data() + acid + 8 + 20, 4); // the last field of the 24 data bytes
    EXPECT_FLOAT_EQ(tempo, 120.0f);
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    std::uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, bytes.data() + data + 4, 4);
    EXPECT_EQ(dataBytes, 96000u * 6u) << "one bar of 24-bit stereo";
    // The recorded bar, left first, 24-bit: its last frame is the input's near frame 95999.
    const auto sampleAt = [&](std::size_t frame, int channel) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + data + 8 + 6 * frame + 3 * channel);
        const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16 |
                                                         static_cast<std::uint32_t>(p[2]) << 24) >> 8;
        return static_cast<float>(v) / 8388608.0f;
    };
    EXPECT_NEAR(sampleAt(95999, 0), in.left[95999], 2.5e-4f);
    EXPECT_NEAR(sampleAt(95999, 1), in.right[95999], 2.5e-4f);

    ASSERT_TRUE(exportTo(recorder(rig), "again.wav")) << "a loop that wraps through the ring start";
}

TEST(AudioRecorder, OverviewWindowAndWidth)
{
    EffectRig rig("AudioRecorder");
    std::int64_t size = 0;
    const std::int32_t width = 100;
    EXPECT_TRUE(rig.fx().setData(9, &width, 4));
    EXPECT_FALSE(rig.fx().setData(9, &width, 2)) << "the width is an int32";
    const std::int32_t huge = 100000;
    EXPECT_TRUE(rig.fx().setData(9, &huge, 4));
    ASSERT_NE(rig.fx().getData(6, &size), nullptr);
    EXPECT_EQ(size, 4 * AudioRecorder::maxOverviewWidth) << "the width is limited to 320";
    EXPECT_TRUE(rig.fx().setData(9, &width, 4));

    const std::int32_t before = *static_cast<const std::int32_t*>(rig.fx().getData(5, &size));
    Stereo in(192000, 0.5f), out(192000);
    rig.render(in, out, 512); // one bar of the 2-bar view: 50 points of the current zoom
    const std::int32_t after = *static_cast<const std::int32_t*>(rig.fx().getData(5, &size));
    EXPECT_NEAR(after - before, 100, 2) << "two bars at 100 points per bar, merged in pairs for the 2-bar view";
    const auto* points = static_cast<const std::int16_t*>(rig.fx().getData(6, &size));
    ASSERT_EQ(size, 400);
    int full = 0;
    for (int k = 0; k < width; ++k)
        if (points[2 * k + 1] == static_cast<std::int16_t>(32767.0f * (1.0f - std::pow(0.5f, 8.0f))))
            ++full;
    EXPECT_GT(full, 90) << "a constant 0.5 draws maxima of 32767 (1 - 0.5^8)";
}
