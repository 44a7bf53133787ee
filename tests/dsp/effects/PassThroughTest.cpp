// Effects whose settings make the output the input copy it instead of rendering: the copy
// matches the input, leaving and re-entering it adds no click, and a tail still sounding when
// the settings reach the pass-through plays out first. Effects whose state a later setting reads
// (detectors, a feedback line, a pitch tracker) keep it running on a cheap path instead: their
// output at such settings is the input bit for bit, and leaving them renders exactly what the
// full path renders.

#include "support/EffectFixture.h"

#include "dsp/core/J5Random.h"
#include "dsp/effects/frame/EffectFrame.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
/** A class that passes its input unchanged at its defaults, and the rows that make it sound. */
struct PassRow
{
    const char* className;
    std::vector<std::pair<std::int64_t, float>> active;
};

const PassRow passRows[] = {
    {"VinylNoise", {{0, 0.6f}}},
    {"DoubleVibrato", {{0, 0.6f}}},
    {"ProfiledDistortion", {{0, 0.6f}}},
    {"DJReverb", {{2, 0.7f}, {1, 1.0f}}},
    {"DigitalDistortion", {{0, 0.6f}}},
    {"VolumeMods", {{0, 0.6f}}},
};

EffectFrame& frameOf(EffectRig& rig) { return dynamic_cast<EffectFrame&>(rig.fx()); }

void setRows(EffectRig& rig, const PassRow& row, bool active)
{
    // Back to the defaults in reverse order, so an "on" row is released before what it uses.
    if (active)
        for (const auto& [index, value] : row.active)
            rig.fx().setParameter(index, value);
    else
        for (auto it = row.active.rbegin(); it != row.active.rend(); ++it)
            rig.fx().setParameter(it->first, rig.fx().getParameterInfo(it->first)->defaultValue);
}

/** Largest step between neighbouring samples of either channel. */
float largestStep(const Stereo& s, std::size_t from, std::size_t to)
{
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
        step = std::max({step, std::fabs(s.left[i] - s.left[i - 1]), std::fabs(s.right[i] - s.right[i - 1])});
    return step;
}

float largestDifference(const Stereo& a, const Stereo& b, std::size_t from, std::size_t to)
{
    float d = 0.0f;
    for (std::size_t i = from; i < to; ++i)
        d = std::max({d, std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])});
    return d;
}

/** Renders a sine through segments of 0.5 s, the settings switching identity / active /
    identity / active, with detection on or off; block of 256 frames, in place when asked. */
Stereo renderSwitching(const PassRow& row, bool detect, float rate, int block)
{
    seedRandomForThisThread(7);
    EffectRig rig(row.className, rate, block);
    frameOf(rig).setPassThroughDetection(detect);
    const auto segment = static_cast<std::size_t>(0.5f * rate);
    Stereo in(segment), out(4 * segment);
    for (int s = 0; s < 4; ++s)
    {
        setRows(rig, row, s % 2 == 1);
        fillSine(in, 220.0f, rate, 0.5f, static_cast<std::size_t>(s) * segment);
        Stereo part(segment);
        rig.render(in, part, block);
        std::copy(part.left.begin(), part.left.end(), out.left.begin() + static_cast<std::ptrdiff_t>(s * segment));
        std::copy(part.right.begin(), part.right.end(), out.right.begin() + static_cast<std::ptrdiff_t>(s * segment));
    }
    return out;
}
} // namespace

TEST(PassThrough, AtTheDefaultsTheOutputIsTheInputAndNothingIsRendered)
{
    for (const PassRow& row : passRows)
        for (const int block : {1, 64, 512})
            for (const bool inPlace : {false, true})
            {
                SCOPED_TRACE(testing::Message() << row.className << " block " << block << (inPlace ? " in place" : ""));
                EffectRig rig(row.className, 48000.0f, block);
                ASSERT_TRUE(rig.valid());
                Stereo in(24000), out(24000);
                fillSine(in, 997.0f, 48000.0f, 0.5f);
                const Stereo reference = in;
                rig.render(in, inPlace ? in : out, block);
                const Stereo& result = inPlace ? in : out;
                EXPECT_LE(largestDifference(result, reference, 0, 24000), 1e-6f);
                ASSERT_TRUE(frameOf(rig).isPassingThrough()) << "still rendering after 0.5 s at the defaults";

                // While passing through: bit-exact, and nothing allocated.
                Stereo again(4096);
                fillSine(in, 997.0f, 48000.0f, 0.5f, 24000);
                in.resize(4096);
                fillSine(in, 997.0f, 48000.0f, 0.5f, 24000);
                const Stereo copy = in;
                const V3Test::AllocationCounter allocations;
                rig.render(in, inPlace ? in : again, block);
                EXPECT_EQ(allocations.count(), 0u);
                const Stereo& second = inPlace ? in : again;
                EXPECT_EQ(largestDifference(second, copy, 0, 4096), 0.0f);
            }
}

TEST(PassThrough, LeavingAndReenteringAddsNoClick)
{
    for (const PassRow& row : passRows)
        for (const float rate : {44100.0f, 96000.0f})
        {
            SCOPED_TRACE(testing::Message() << row.className << " at " << rate);
            const Stereo reference = renderSwitching(row, false, rate, 256);
            const Stereo detected = renderSwitching(row, true, rate, 256);
            const auto segment = static_cast<std::size_t>(0.5f * rate);
            // Around each switch: no step well above the reference render's own (the noise of
            // VinylNoise differs between the two renders once one of them stops drawing it).
            for (int s = 1; s < 4; ++s)
            {
                const std::size_t at = static_cast<std::size_t>(s) * segment;
                const std::size_t from = at - 256, to = at + static_cast<std::size_t>(0.05f * rate);
                EXPECT_LE(largestStep(detected, from, to), 1.5f * largestStep(reference, from, to) + 1e-3f) << "switch " << s;
            }
        }
}

TEST(PassThrough, VinylNoiseDrawsWhileCopyingAsWhileRendering)
{
    // The crackle's schedule runs on through the copy: the generator stands where rendering
    // leaves it, so the crackle that returns with the depth falls where it would have.
    for (const int block : {1, 256})
    {
        std::uint32_t state[2] = {};
        for (const bool detect : {false, true})
        {
            seedRandomForThisThread(5);
            EffectRig rig("VinylNoise", 48000.0f, block);
            frameOf(rig).setPassThroughDetection(detect);
            Stereo in(48000), out(48000);
            fillSine(in, 220.0f, 48000.0f, 0.5f);
            rig.render(in, out, block);
            EXPECT_EQ(frameOf(rig).isPassingThrough(), detect);
            state[detect ? 1 : 0] = randomStateForThisThread();
        }
        EXPECT_EQ(state[1], state[0]) << "block " << block;
    }
}

TEST(PassThrough, ATailStillSoundingPlaysOutBeforeTheCopyStarts)
{
    for (const PassRow& row : passRows)
    {
        SCOPED_TRACE(row.className);
        Stereo rendered[2];
        bool passing = false;
        for (const bool detect : {false, true})
        {
            seedRandomForThisThread(11);
            EffectRig rig(row.className);
            frameOf(rig).setPassThroughDetection(detect);
            Stereo in(24000), part(24000), out(6 * 24000);
            for (int s = 0; s < 6; ++s)
            {
                setRows(rig, row, s == 0);
                fillSine(in, 330.0f, 48000.0f, 0.5f, static_cast<std::size_t>(s) * 24000);
                rig.render(in, part, 512);
                std::copy(part.left.begin(), part.left.end(), out.left.begin() + s * 24000);
                std::copy(part.right.begin(), part.right.end(), out.right.begin() + s * 24000);
            }
            rendered[detect ? 1 : 0] = out;
            passing = frameOf(rig).isPassingThrough();
        }
        EXPECT_LE(largestDifference(rendered[0], rendered[1], 0, 6 * 24000), 1e-6f);
        EXPECT_TRUE(passing) << "still rendering 2.5 s after the settings reached the pass-through";
    }
}

namespace
{
/** An effect whose defaults return the input bit for bit, the rows that make it sound (none: it
    always passes its input), and whether the frame copies its blocks at the defaults. */
struct ExactRow
{
    const char* className;
    std::vector<std::pair<std::int64_t, float>> active;
    bool copies;
};

const ExactRow exactRows[] = {
    {"Transient", {{0, 0.85f}, {2, 0.2f}}, false},
    {"DJDelay", {{2, 0.6f}, {1, 1.0f}}, true},
    {"HarmonicEQ", {{3, 0.9f}, {0, 0.8f}}, false}, // Comb
    {"GlowvaneDelay", {{6, 0.5f}, {3, 0.7f}}, false},
    {"ChordDisplay", {}, false},
};

/** Two chords of sines, a different one per channel, below 1 (Transient's limiter) and with a
    pitch the tracker finds. */
void fillChords(Stereo& s, float fs, std::size_t phase)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        const double t = static_cast<double>(i + phase) / fs;
        s.left[i] = static_cast<float>(0.4 * std::sin(6.283185307179586 * 220.0 * t) + 0.2 * std::sin(6.283185307179586 * 330.0 * t));
        s.right[i] = static_cast<float>(0.4 * std::sin(6.283185307179586 * 196.0 * t) + 0.25 * std::sin(6.283185307179586 * 587.0 * t));
    }
}

/** Segments of 0.6 s (not a whole number of blocks) at the defaults, then active, defaults,
    active, defaults; the song position advances as a playing host's, with no tempo reports. */
Stereo renderExactSwitching(const ExactRow& row, bool detect, float rate, int block)
{
    EffectRig rig(row.className, rate, block);
    frameOf(rig).setPassThroughDetection(detect);
    const auto segment = static_cast<std::size_t>(0.6f * rate);
    Stereo in(segment), out(5 * segment);
    for (std::size_t s = 0; s < 5; ++s)
    {
        for (const auto& [index, value] : row.active)
            rig.fx().setParameter(index, s % 2 == 1 ? value : rig.fx().getParameterInfo(index)->defaultValue);
        fillChords(in, rate, s * segment);
        for (std::size_t done = 0; done < segment; done += static_cast<std::size_t>(block))
        {
            const auto n = static_cast<std::int64_t>(std::min<std::size_t>(static_cast<std::size_t>(block), segment - done));
            float* const inputs[2] = {in.left.data() + done, in.right.data() + done};
            float* const outputs[2] = {out.left.data() + s * segment + done, out.right.data() + s * segment + done};
            std::uint64_t flags = 0;
            rig.fx().process(const_cast<float**>(inputs), const_cast<float**>(outputs), n, &flags, 0);
            rig.info.advancePosition(static_cast<int>(n));
        }
    }
    return out;
}
} // namespace

TEST(PassThrough, AtTheDefaultsTheOutputIsTheInputBitForBit)
{
    for (const ExactRow& row : exactRows)
        for (const int block : {1, 64, 512})
            for (const bool inPlace : {false, true})
            {
                SCOPED_TRACE(testing::Message() << row.className << " block " << block << (inPlace ? " in place" : ""));
                EffectRig rig(row.className, 48000.0f, block);
                ASSERT_TRUE(rig.valid());
                Stereo in(48000), out(48000);
                fillChords(in, 48000.0f, 0);
                const Stereo reference = in;
                rig.render(in, inPlace ? in : out, block);
                EXPECT_EQ(largestDifference(inPlace ? in : out, reference, 0, 48000), 0.0f);
                EXPECT_EQ(frameOf(rig).isPassingThrough(), row.copies);
            }
}

TEST(PassThrough, LeavingTheDefaultsRendersWhatTheFullPathRenders)
{
    for (const ExactRow& row : exactRows)
        for (const float rate : {44100.0f, 96000.0f})
            for (const int block : {100, 512})
            {
                SCOPED_TRACE(testing::Message() << row.className << " at " << rate << " block " << block);
                const Stereo full = renderExactSwitching(row, false, rate, block);
                const Stereo cheap = renderExactSwitching(row, true, rate, block);
                const auto segment = static_cast<std::size_t>(0.6f * rate);
                // The active settings sound: the comparison is not of two copies of the input.
                Stereo input(5 * segment);
                fillChords(input, rate, 0);
                if (!row.active.empty())
                {
                    EXPECT_GT(largestDifference(full, input, segment, 2 * segment), 0.01f);
                }
                EXPECT_EQ(largestDifference(full, cheap, 0, 5 * segment), 0.0f);
            }
}

TEST(PassThrough, DJDelayCopiesOnlyOnceItsEchoesHaveDiedAndResumesWhereTheFullPathIs)
{
    // On for 0.4 s, off for 12 s (the echoes fade and the line empties), on for 2 s.
    Stereo rendered[2];
    bool copying[2] = {};
    for (const bool detect : {false, true})
    {
        EffectRig rig("DJDelay", 44100.0f, 256);
        frameOf(rig).setPassThroughDetection(detect);
        rig.fx().setParameter(2, 0.6f); // Depth: the echoes' level, kept while off
        rig.fx().setParameter(3, 0.0f); // the shortest echo time: a tail of a few seconds
        const std::size_t lengths[3] = {17640, 12 * 44100, 2 * 44100};
        Stereo out(lengths[0] + lengths[1] + lengths[2]);
        std::size_t at = 0;
        for (int s = 0; s < 3; ++s)
        {
            rig.fx().setParameter(1, s == 1 ? 0.0f : 1.0f);
            Stereo in(lengths[s]), part(lengths[s]);
            fillChords(in, 44100.0f, at);
            rig.render(in, part, 256);
            std::copy(part.left.begin(), part.left.end(), out.left.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(part.right.begin(), part.right.end(), out.right.begin() + static_cast<std::ptrdiff_t>(at));
            at += lengths[s];
            if (s == 1)
                copying[detect ? 1 : 0] = frameOf(rig).isPassingThrough();
        }
        rendered[detect ? 1 : 0] = out;
    }
    EXPECT_FALSE(copying[0]);
    EXPECT_TRUE(copying[1]) << "still rendering 12 s after the echoes were switched off";
    Stereo input(rendered[0].left.size());
    fillChords(input, 44100.0f, 0);
    const std::size_t resume = 17640 + 12 * 44100;
    EXPECT_GT(largestDifference(rendered[0], input, 17640, 17640 + 44100), 0.01f) << "no echo after switching off";
    EXPECT_GT(largestDifference(rendered[0], input, resume, rendered[0].left.size()), 0.01f) << "no echo after switching on again";
    // Within -100 dB of the test level: what the line held below its silence level is all that
    // the copy dropped.
    EXPECT_LE(largestDifference(rendered[0], rendered[1], 0, rendered[0].left.size()), 0.6f * 1e-5f);
}
