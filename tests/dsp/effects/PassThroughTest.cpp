// Effects whose settings make the output the input copy it instead of rendering: the copy
// matches the input, leaving and re-entering it adds no click, and a tail still sounding when
// the settings reach the pass-through plays out first.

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
