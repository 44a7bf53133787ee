// The shipped presets that use the modulators, rendered by zntrender: the pluck's loudness follows
// its extended envelope, and the pad's LFO sweeps an oscillator level through a link.

#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef V3_TOOL_ZNTRENDER

using V3Test::runTool;
using V3Test::TempFolder;

namespace
{
const std::string presets = V3Test::sourceDir() + "/content/presets";

/** One note (key 60) from 0.5 s to 1.5 s at 120 BPM, 480 ticks per quarter note. */
const std::string oneNote{"MThd\0\0\0\6\0\0\0\1\1\xE0"
                          "MTrk\0\0\0\x0E\x83\x60\x90\x3C\x64\x87\x40\x80\x3C\0\0\xFF\x2F\0",
                          36};

/** The left channel of a 32-bit float stereo WAV file, or nothing. */
std::vector<float> leftChannel(const std::string& bytes)
{
    std::vector<float> left;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return left;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size())
    {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + pos + 4, 4);
        if (bytes.compare(pos, 4, "data") == 0)
        {
            const std::size_t frames = std::min<std::size_t>(size, bytes.size() - pos - 8) / 8;
            left.resize(frames);
            for (std::size_t i = 0; i < frames; ++i)
                std::memcpy(&left[i], bytes.data() + pos + 8 + i * 8, 4);
            return left;
        }
        pos += 8 + size + (size & 1u);
    }
    return left;
}

/** RMS of 10 ms from second t. */
double rmsAt(const std::vector<float>& x, double t)
{
    const std::size_t start = static_cast<std::size_t>(t * 44100.0), n = 441;
    double sum = 0.0;
    for (std::size_t i = start; i < std::min(start + n, x.size()); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(n));
}
} // namespace

TEST(ModulatorPresets, PluckFollowsItsEnvelope)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "note.mid", oneNote);
    const std::string out = tmp / "pluck.wav";
    const auto run = runTool(tmp, V3_TOOL_ZNTRENDER, {"--preset", presets + "/pluck-envelope.json", "--midi", tmp / "note.mid", "--out", out,
                                                      "--format", "float", "--tail", "1", "--expect-sound"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<float> x = leftChannel(V3Test::readFile(out));
    ASSERT_GT(x.size(), 44100u * 2);

    // Silence before the attack.
    for (std::size_t i = 0; i < 22000; ++i)
        ASSERT_EQ(x[i], 0.0f) << "sample " << i;
    // The stages (a 5 ms attack, decays of 150 ms to 0.6 and 600 ms to 0.3, a 250 ms release)
    // are fitted by the envelope's "Sync" to a division of 4 s at the host's 120 BPM, as in the
    // plug-in: about four times as long. Loud at once, then decaying while the key is held.
    const double attack = rmsAt(x, 0.51);
    const double decay1 = rmsAt(x, 0.70);
    const double sustain = rmsAt(x, 1.40);
    EXPECT_GT(attack, 0.05);
    EXPECT_LT(decay1, attack);
    EXPECT_LT(sustain, decay1);
    EXPECT_NEAR(sustain / attack, 0.3, 0.1) << "the sustain level is 0.3 of the peak";
    // Released at 1.5 s: the curved release falls below -80 dB within half a second.
    EXPECT_LT(rmsAt(x, 1.60), sustain);
    EXPECT_LT(rmsAt(x, 2.00), 1e-4);
    for (std::size_t i = static_cast<std::size_t>(2.1 * 44100.0); i < x.size(); ++i)
        ASSERT_LT(std::fabs(x[i]), 1e-4f) << "sample " << i;
}

TEST(ModulatorPresets, PadLevelMovesWithItsLfo)
{
    TempFolder tmp;
    // A note held for 6 seconds: several cycles of the 0.36 Hz sweep.
    const std::string longNote{"MThd\0\0\0\6\0\0\0\1\1\xE0"
                               "MTrk\0\0\0\x0E\0\x90\x3C\x64\xAD\x00\x80\x3C\0\0\xFF\x2F\0",
                               36};
    V3Test::writeFile(tmp / "long.mid", longNote);
    const std::string out = tmp / "pad.wav";
    const auto run = runTool(tmp, V3_TOOL_ZNTRENDER, {"--preset", presets + "/lfo-swept-pad.json", "--midi", tmp / "long.mid", "--out", out,
                                                      "--format", "float", "--tail", "0", "--expect-sound"});
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<float> x = leftChannel(V3Test::readFile(out));
    ASSERT_GT(x.size(), 44100u * 5);
    // The loudness (one RMS per 100 ms) moves with the LFO instead of standing still.
    double low = 1e9, high = 0.0;
    for (double t = 1.0; t < 5.5; t += 0.1)
    {
        double sum = 0.0;
        const std::size_t start = static_cast<std::size_t>(t * 44100.0);
        for (std::size_t i = start; i < start + 4410; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        const double rms = std::sqrt(sum / 4410.0);
        low = std::min(low, rms);
        high = std::max(high, rms);
    }
    EXPECT_GT(high, low * 1.15) << "low " << low << " high " << high;
}

#endif
