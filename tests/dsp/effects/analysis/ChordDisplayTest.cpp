#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/core/J5Debug.h"
#include "dsp/effects/analysis/ChordDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
std::vector<std::string>& printed()
{
    static std::vector<std::string> lines;
    return lines;
}

/** Captures J5Debug's lines for the scope. */
struct CapturePrints
{
    CapturePrints()
    {
        printed().clear();
        J5Debug::setOutputCallback([](const char* text) { printed().emplace_back(text); });
    }
    ~CapturePrints() { J5Debug::setOutputCallback(nullptr); }
};

struct ChordRig
{
    explicit ChordRig(float rate)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    /** Renders the notes (MIDI numbers) for seconds, in 512-frame blocks. */
    void play(std::initializer_list<int> notes, float seconds, Stereo& out)
    {
        const auto frames = static_cast<std::size_t>(seconds * info.sampleRate);
        Stereo in(frames);
        for (int note : notes)
        {
            const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            for (std::size_t i = 0; i < frames; ++i)
            {
                const auto v = static_cast<float>(0.2 * std::sin(6.283185307179586 * hz * static_cast<double>(i) / info.sampleRate));
                in.left[i] += v;
                in.right[i] += v;
            }
        }
        out.resize(frames);
        std::uint64_t flags = 0;
        for (std::int64_t done = 0; done < static_cast<std::int64_t>(frames); done += 512)
            fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, frames - done), &flags, done);
        passed = (out.left == in.left);
    }
    xvStreamInfo info;
    ChordDisplay fx{nullptr, nullptr};
    bool passed = false;
};
} // namespace

TEST(ChordDisplay, DecimationAt44100)
{
    ChordRig rig(44100.0f);
    EXPECT_EQ(rig.fx.getDecimation(), 6);
    EXPECT_FLOAT_EQ(rig.fx.getDecimatedRate(), 7350.0f);
    EXPECT_EQ(rig.fx.getFirstBin(), 20);
    ChordRig rig48(48000.0f);
    EXPECT_EQ(rig48.fx.getDecimation(), 6);
}

TEST(ChordDisplay, TriadsPrintFromIdleNotFromProcess)
{
    const struct
    {
        std::initializer_list<int> notes;
        const char* name;
    } cases[] = {
        {{60, 64, 67}, " C"},
        {{57, 60, 64}, " Am"},
    };
    for (const auto& c : cases)
    {
        const CapturePrints capture;
        ChordRig rig(44100.0f);
        Stereo out;
        rig.play(c.notes, 2.0f, out);
        EXPECT_TRUE(rig.passed) << "the input passes unchanged";
        EXPECT_GT(rig.fx.getReportCount(), 5);
        EXPECT_TRUE(printed().empty()) << "process printed on the audio thread";
        rig.fx.idle();
        ASSERT_EQ(printed().size(), 1u);
        const std::string& line = printed()[0];
        const std::string suffix = c.name;
        ASSERT_GE(line.size(), 12 + suffix.size());
        EXPECT_EQ(line.substr(12), suffix) << line;
        for (int k = 0; k < 12; ++k)
            EXPECT_TRUE(line[static_cast<std::size_t>(k)] >= '0' && line[static_cast<std::size_t>(k)] <= '9') << line;
        rig.fx.idle();
        EXPECT_EQ(printed().size(), 1u) << "a line prints once";
    }
}

TEST(ChordDisplay, SilenceReportsNothing)
{
    const CapturePrints capture;
    ChordRig rig(48000.0f);
    Stereo out;
    rig.play({}, 2.0f, out);
    rig.fx.idle();
    EXPECT_EQ(rig.fx.getReportCount(), 0);
    EXPECT_TRUE(printed().empty());
    char line[8] = "x";
    EXPECT_FALSE(rig.fx.copyLatest(line, sizeof line));
}
