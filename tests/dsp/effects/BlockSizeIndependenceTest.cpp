// Every registered library effect renders the same samples whatever the host's block size: a
// start from silence, a tone, then every setting moved at once, rendered in calls of 1, 37 and
// 4096 frames (each run prepared for 4096, as the engine's adapters prepare every effect for one
// size whatever the host's calls) must agree sample for sample. Glides and followed values step per frame (or on a grid counted from
// preparation), never once per call.

#include "support/EffectFixture.h"

#include "dsp/blocks/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace BlockSizeRuns
{
constexpr float rate = 48000.0f;
constexpr std::int64_t totalFrames = 19200;    // 0.4 s
constexpr std::int64_t silentLead = 1200;      // 25 ms of silence first: glides rise from it
constexpr std::int64_t moveFrame = 9600;       // every setting moves here

/** Classes whose own per-call rules remain (a glide step taken once per call in the class's
    own code, a control value read at the start of each call): their renders still follow the
    host's calls. A class that comes to agree at every call size leaves the list. */
const std::set<std::string> stillFollowCalls = {
    "Maximizer",
};

/** Silence, two tones a little apart on the left and right up to toneEnd, then silence. */
Stereo testInput(std::int64_t toneEnd)
{
    Stereo s(totalFrames);
    for (std::int64_t i = silentLead; i < toneEnd; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const auto k = static_cast<std::size_t>(i);
        s.left[k] = static_cast<float>(0.4 * std::sin(6.283185307179586 * 220.0 * t) + 0.1 * std::sin(6.283185307179586 * 3300.0 * t));
        s.right[k] = static_cast<float>(0.4 * std::sin(6.283185307179586 * 233.0 * t) + 0.1 * std::sin(6.283185307179586 * 2900.0 * t));
    }
    return s;
}

/** Each setting's move: a quarter of the range up, or down where that would pass 1. */
float moved(float n) { return n <= 0.75f ? n + 0.25f : n - 0.25f; }

/** Renders frames first .. last - 1 in calls of block frames, the song position advancing. */
void renderRange(EffectRig& rig, Stereo& in, Stereo& out, std::int64_t first, std::int64_t last, std::int64_t block)
{
    for (std::int64_t done = first; done < last; done += block)
    {
        const std::int64_t n = std::min(block, last - done);
        std::uint64_t flags = 0;
        rig.info.barStart = std::floor(rig.info.songPosition / rig.info.beatsPerBar) * rig.info.beatsPerBar;
        rig.fx().tempoChanged(xvTempoChange::tempo, 0.0);
        rig.fx().process(in.channels(), out.channels(), n, &flags, done);
        rig.info.advancePosition(static_cast<int>(n));
    }
}

Stereo renderAt(const char* className, std::int64_t block, std::int64_t toneEnd)
{
    seedRandomForThisThread(31);
    EffectRig rig(className, rate, 4096);
    Stereo in = testInput(toneEnd);
    Stereo out(totalFrames);
    if (!rig.valid())
        return out;
    renderRange(rig, in, out, 0, moveFrame, block);
    const auto count = rig.fx().getCount(1);
    for (std::int32_t i = 0; i < count; ++i)
        rig.fx().setParameter(i, moved(rig.fx().getParameter(i)));
    renderRange(rig, in, out, moveFrame, totalFrames, block);
    return out;
}

/** The first frame where a and b differ (-1: none) and the largest difference, in dB of b's peak. */
struct Difference
{
    std::int64_t firstFrame = -1;
    double db = -400.0;
};
Difference compare(const Stereo& a, const Stereo& b)
{
    Difference d;
    float peak = 0.0f, worst = 0.0f;
    for (std::size_t i = 0; i < b.left.size(); ++i)
    {
        peak = std::max({peak, std::fabs(b.left[i]), std::fabs(b.right[i])});
        const float e = std::max(std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i]));
        const bool differs = std::memcmp(&a.left[i], &b.left[i], sizeof(float)) != 0 || std::memcmp(&a.right[i], &b.right[i], sizeof(float)) != 0;
        if (differs && d.firstFrame < 0)
            d.firstFrame = static_cast<std::int64_t>(i);
        worst = std::max(worst, e);
    }
    if (d.firstFrame >= 0)
        d.db = 20.0 * std::log10(std::max(worst, 1e-30f) / std::max(peak, 1e-30f));
    return d;
}

TEST(EffectBlockSizes, EveryEffectRendersTheSameSamplesAtEveryCallSize)
{
    // The tone to the end, and a tone that stops 100 ms after the move, so tails decay to the
    // floors the classes flush their states at.
    for (const FixtureRow& row : fixtureRows)
    {
        SCOPED_TRACE(row.className);
        const bool known = stillFollowCalls.count(row.className) != 0;
        bool allAgree = true;
        for (std::int64_t toneEnd : {totalFrames, moveFrame + 4800})
        {
            const Stereo reference = renderAt(row.className, 4096, toneEnd);
            for (std::int64_t block : {1, 37})
            {
                const Difference d = compare(renderAt(row.className, block, toneEnd), reference);
                allAgree = allAgree && d.firstFrame < 0;
                if (!known)
                    EXPECT_LT(d.firstFrame, 0) << row.className << " at calls of " << block << " (tone to frame " << toneEnd
                                               << ") first differs at frame " << d.firstFrame << " by up to " << d.db << " dB";
            }
        }
        EXPECT_FALSE(known && allAgree) << row.className << " now agrees at every call size: take it off stillFollowCalls";
    }
}
} // namespace BlockSizeRuns
