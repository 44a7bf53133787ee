// A parameter moved while an effect plays: what it renders after the move is the same whatever
// calls the host cuts the frames into, and the move's de-click lasts as long in seconds at every
// rate. The first test moves every setting of every registered class at a frame on no call
// grid, the input a tone, then silence flagged as such (long enough for the tail to run out),
// then the tone again, in calls of 1, 37, 512 and 4096 frames; the second moves one setting of
// each row of a table at 44.1 and at 192 kHz and compares the sharpest step of what the move
// changed, taken per second: a de-click counted in frames is 4.35 times as sharp at 192 kHz.

#include "support/EffectFixture.h"

#include "dsp/blocks/Random.h"
#include "tests/support/ShortForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace ParameterMoves
{
constexpr std::int64_t maxCall = 4096;

/** Two tones a little apart on the left and right; or, slow, a constant level with a slow
    tone on it, whose own steps stay far below a de-click's. The slow one fades in over its
    first 0.1 s: a step at its start would go on echoing through a room's reflections and tank,
    a step at every rate and so sharper per second the higher the rate, in whatever a move of
    the room changes. */
float tone(std::int64_t frame, float rate, int channel, bool slow = false)
{
    const double t = static_cast<double>(frame) / rate;
    if (slow)
    {
        const double x = std::min(1.0, t / 0.1);
        const double onset = x * x * (3.0 - 2.0 * x);
        return static_cast<float>(onset * (channel == 0 ? 0.25 + 0.05 * std::sin(6.283185307179586 * 30.0 * t)
                                                         : 0.2 + 0.05 * std::sin(6.283185307179586 * 33.0 * t)));
    }
    return channel == 0 ? static_cast<float>(0.4 * std::sin(6.283185307179586 * 110.0 * t) + 0.1 * std::sin(6.283185307179586 * 1650.0 * t))
                        : static_cast<float>(0.4 * std::sin(6.283185307179586 * 117.0 * t) + 0.1 * std::sin(6.283185307179586 * 1450.0 * t));
}

/** The tone's samples of one channel from frame 0 to at least frames, computed once per rate
    and input for every render that plays them. */
const std::vector<float>& toneTable(float rate, int channel, bool slow, std::int64_t frames)
{
    static std::map<std::tuple<float, int, bool>, std::vector<float>> tables;
    std::vector<float>& table = tables[{rate, channel, slow}];
    for (auto i = static_cast<std::int64_t>(table.size()); i < frames; ++i)
        table.push_back(tone(i, rate, channel, slow));
    return table;
}

/** Where the input sounds: up to soundEnd and from soundAgain on (0 for both: always). */
struct Schedule
{
    std::int64_t total = 0;
    std::int64_t move = 0;
    std::int64_t soundEnd = 0;
    std::int64_t soundAgain = 0;
    bool slow = false; ///< the slow input
    [[nodiscard]] bool sounding(std::int64_t frame) const { return soundEnd == 0 || frame < soundEnd || frame >= soundAgain; }
};

/** Renders frames first .. last - 1 in calls of block from buffer into output, each call's
    input a tone or silence flagged as such (a call never straddles a change of the two). */
void renderRange(EffectRig& rig, const Schedule& s, Stereo& buffer, Stereo& output, std::vector<float>& left, std::vector<float>& right,
                 std::int64_t first, std::int64_t last, std::int64_t block)
{
    const std::vector<float>* input[2] = {&toneTable(rig.info.sampleRate, 0, s.slow, last), &toneTable(rig.info.sampleRate, 1, s.slow, last)};
    left.reserve(static_cast<std::size_t>(s.total));
    right.reserve(static_cast<std::size_t>(s.total));
    for (std::int64_t done = first; done < last;)
    {
        std::int64_t n = std::min(block, last - done);
        const bool sounding = s.sounding(done);
        for (std::int64_t edge : {s.soundEnd, s.soundAgain})
            if (edge > done && edge < done + n)
                n = edge - done;
        for (int c = 0; c < 2; ++c)
        {
            float* to = buffer.channel(c).data();
            if (sounding)
                std::copy_n(input[c]->data() + done, n, to);
            else
                std::fill_n(to, n, 0.0f);
        }
        std::uint64_t flags = sounding ? 0 : xvProcessFlags::inputSilent;
        rig.info.barStart = std::floor(rig.info.songPosition / rig.info.beatsPerBar) * rig.info.beatsPerBar;
        rig.fx().tempoChanged(xvTempoChange::tempo, 0.0);
        rig.fx().process(buffer.channels(), output.channels(), n, &flags, 0);
        if ((flags & xvProcessFlags::outputSilent) != 0)
        {
            left.resize(left.size() + static_cast<std::size_t>(n), 0.0f);
            right.resize(right.size() + static_cast<std::size_t>(n), 0.0f);
        }
        else
        {
            left.insert(left.end(), output.left.begin(), output.left.begin() + n);
            right.insert(right.end(), output.right.begin(), output.right.begin() + n);
        }
        rig.info.advancePosition(static_cast<int>(n));
        done += n;
    }
}

/** A setting's move: a quarter of the range up, or down where that would pass 1. */
float moved(float n) { return n <= 0.75f ? n + 0.25f : n - 0.25f; }

struct Move
{
    std::int32_t index = -1; ///< -1: every setting
    float to = 0.0f;
};

/** The output, left then right, of a class rendered on the schedule in calls of block, the
    move made at s.move (none when move.index is below -1). */
std::vector<float> renderMove(const char* className, float rate, const Schedule& s, std::int64_t block, const Move& move,
                              const std::vector<std::pair<std::int32_t, float>>& setting = {}, std::int64_t prepared = maxCall)
{
    seedRandomForThisThread(47);
    EffectRig rig(className, rate, static_cast<int>(prepared));
    std::vector<float> left, right;
    if (!rig.valid())
        return left;
    for (const auto& [index, n] : setting)
        rig.fx().setParameter(index, n);
    rig.fx().setStreamInfo(&rig.info);
    Stereo buffer(static_cast<std::size_t>(maxCall)), output(static_cast<std::size_t>(maxCall));
    renderRange(rig, s, buffer, output, left, right, 0, s.move, block);
    if (move.index == -1)
        for (std::int32_t i = 0; i < rig.fx().getCount(1); ++i)
            rig.fx().setParameter(i, moved(rig.fx().getParameter(i)));
    else if (move.index >= 0)
        rig.fx().setParameter(move.index, move.to);
    renderRange(rig, s, buffer, output, left, right, s.move, s.total, block);
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

/** Classes whose renders follow the host's calls here: Maximizer, whose gain at no look-ahead
    works per call (BlockSizeIndependenceTest). A class that comes to agree leaves the list. */
const std::set<std::string> stillFollowCalls = {
    "Maximizer",
};

/** Moves of one row besides the move of every row: a glide that lands within the pause (a
    glide of the dimension chorus's delays stalls a few units of the last place short of its
    target, so moving every row keeps it rendering through the pause). */
const std::pair<const char*, Move> singleMoves[] = {
    {"DimensionChorus", {4, 0.75f}}, // the mix
    {"Ensemble", {5, 0.5f}},         // the mix
    {"VintageChorus", {1, 0.75f}},   // the depth
    {"Flanger", {1, 1.0f}},          // synced: the LFO stands at the song position's phase
};

TEST(EffectParameterMoves, AMoveAtAnyFrameRendersTheSameAtEveryCallSize)
{
    constexpr float rate = 48000.0f;
    const auto blocks = V3Test::fullOrShort<std::int64_t>({1, 37, 512}, {37});
    const char* only = std::getenv("V3_MOVE_CLASS");
    // The move falls on no call grid; the pause starts 5 or 50 ms after it (a glide then runs
    // past the tail), or 100 ms before it (the move lands while the tail still runs), and
    // outlasts the tails and the glides.
    for (std::int64_t lead : {240, 2400, -4800})
    {
        Schedule s;
        s.move = 9600 + 1234;
        s.soundEnd = s.move + lead;
        s.soundAgain = s.soundEnd + 48000;
        s.total = s.soundAgain + 4800;
        for (const FixtureRow& row : fixtureRows)
        {
            if (row.addsToOutput || (only && std::string(only) != row.className))
                continue;
            SCOPED_TRACE(row.className);
            if (stillFollowCalls.count(row.className) != 0 && !only) // named: measured all the same
                continue;
            std::vector<Move> moves = {Move{}};
            for (const auto& [className, move] : singleMoves)
                if (std::string(className) == row.className)
                    moves.push_back(move);
            for (const Move& move : moves)
            {
                const std::vector<float> reference = renderMove(row.className, rate, s, maxCall, move);
                for (std::int64_t block : blocks)
                {
                    const std::vector<float> run = renderMove(row.className, rate, s, block, move);
                    std::int64_t first = -1;
                    float peak = 0.0f, worst = 0.0f;
                    const std::size_t common = std::min(run.size(), reference.size());
                    // Where the renders agree to the bit (as they should) there is nothing to find.
                    const bool same = std::memcmp(run.data(), reference.data(), common * sizeof(float)) == 0;
                    for (std::size_t i = 0; !same && i < common; ++i)
                    {
                        if (first < 0 && std::memcmp(&run[i], &reference[i], sizeof(float)) != 0)
                            first = static_cast<std::int64_t>(i % static_cast<std::size_t>(s.total));
                        peak = std::max(peak, std::fabs(reference[i]));
                        worst = std::max(worst, std::fabs(run[i] - reference[i]));
                    }
                    EXPECT_LT(first, 0) << row.className << " (row " << move.index << " moved) at calls of " << block << " first differs from calls of "
                                        << maxCall << " at frame " << first << " (the move at " << s.move << ", the pause " << s.soundEnd << " .. "
                                        << s.soundAgain << ") by up to " << 20.0 * std::log10(std::max(worst, 1e-30f) / std::max(peak, 1e-30f))
                                        << " dB of its peak";
                }
            }
        }
    }
}

/** A row of the de-click table: a class, its setting and the move. */
struct JumpRow
{
    const char* className;
    std::vector<std::pair<std::int32_t, float>> setting; ///< before preparation
    Move move;
};

/** The sharpest step, per second, of what a move changed (the output with it less the output
    without) over the 10 ms after it, against the largest change over the 0.15 s after it:
    1 / (seconds of a ramp). Prepared for calls of 512, the input the slow one. floor, when
    given, takes 16 rounding units of the output's peak (its peak x 2^-20): a sharpest step
    below it is the float rounding of the output, not the move. */
double sharpness(const JumpRow& row, float rate, double* floor = nullptr, double* sharpestStep = nullptr)
{
    Schedule s;
    s.move = static_cast<std::int64_t>(0.3 * rate) + 7;
    s.total = s.move + static_cast<std::int64_t>(0.15 * rate);
    s.slow = true;
    const auto stepEnd = static_cast<std::size_t>(s.move + static_cast<std::int64_t>(0.01 * rate));
    const std::vector<float> with = renderMove(row.className, rate, s, 512, row.move, row.setting, 512);
    // The output without a move, rendered once for the rows of a class that share a setting.
    static std::map<std::tuple<std::string, std::vector<std::pair<std::int32_t, float>>, float>, std::vector<float>> unmoved;
    auto found = unmoved.find({row.className, row.setting, rate});
    if (found == unmoved.end())
        found = unmoved.emplace(std::make_tuple(std::string(row.className), row.setting, rate),
                                renderMove(row.className, rate, s, 512, Move{-2, 0.0f}, row.setting, 512)).first;
    const std::vector<float>& without = found->second;
    if (with.size() != without.size() || with.empty())
        return 0.0;
    double step = 0.0, size = 0.0, peak = 0.0;
    for (int c = 0; c < 2; ++c)
    {
        const auto base = static_cast<std::size_t>(c * s.total);
        for (auto i = static_cast<std::size_t>(s.move); i < static_cast<std::size_t>(s.total); ++i)
        {
            peak = std::max(peak, static_cast<double>(std::fabs(with[base + i])));
            const double d = static_cast<double>(with[base + i]) - without[base + i];
            const double before = static_cast<double>(with[base + i - 1]) - without[base + i - 1];
            size = std::max(size, std::fabs(d));
            if (i < stepEnd)
                step = std::max(step, std::fabs(d - before));
        }
    }
    if (floor)
        *floor = std::ldexp(peak, -20);
    if (sharpestStep)
        *sharpestStep = step;
    return size > 1e-6 ? step * rate / size : 0.0;
}

const JumpRow jumpRows[] = {
    // The balance: 7.5 per second at 44.1 kHz, and 21.2 at 192 kHz while its glide stepped a
    // fixed 0.01 per control update.
    {"RotarySpeaker", {}, {4, 1.0f}},
    // The reflections' and tank's share, the size and the density: their glides and change
    // fades keep their time (1.8 times as sharp at 192 kHz only while the input started with a
    // step).
    {"StereoReverb", {}, {2, 0.75f}},
    {"StereoReverb", {}, {3, 0.75f}},
    {"StereoReverb", {}, {13, 0.75f}},
    // The feedback, from none to half and to full, and from half to full.
    {"Flanger", {}, {5, 0.75f}},
    {"Flanger", {}, {5, 1.0f}},
    {"Flanger", {{5, 0.75f}}, {5, 1.0f}},
};

TEST(EffectParameterMoves, AMovesDeClickLastsAsLongAt192kHzAsAt44kHz)
{
    for (const JumpRow& row : jumpRows)
    {
        const double at44 = sharpness(row, 44100.0f);
        const double at192 = sharpness(row, 192000.0f);
        EXPECT_GT(at44, 0.0) << row.className << ": the move changes nothing";
        EXPECT_LT(at192, 1.5 * at44) << row.className << " row " << row.move.index << " to " << row.move.to << ": the sharpest step is " << at44
                                     << " per second at 44.1 kHz, " << at192 << " at 192 kHz";
    }
}

/** Every row of every class moved alone, 44.1 against 192 kHz: the sweep that found the rows
    above. Run with V3_MOVE_SWEEP=1; it prints each ratio past 1.5 where 44.1 kHz has no step
    sharper than a 5 ms ramp, and the sharpest step at 192 kHz stands above the output's
    rounding (a small, smooth change, as a high band of the slow input or a chorus's speed
    makes, steps by a few units of the last place per frame at every rate, and so looks
    sharper per second the higher the rate; V3_MOVE_SWEEP=all prints those too). */
TEST(EffectParameterMoves, SweepEveryRowOfEveryClass)
{
    if (!std::getenv("V3_MOVE_SWEEP"))
        GTEST_SKIP() << "set V3_MOVE_SWEEP=1";
    const char* only = std::getenv("V3_MOVE_SWEEP_CLASS");
    const bool all = std::string(std::getenv("V3_MOVE_SWEEP")) == "all";
    for (const FixtureRow& row : fixtureRows)
    {
        if (row.addsToOutput || (only && std::string(only) != row.className))
            continue;
        EffectRig probe(row.className, 44100.0f, 512);
        if (!probe.valid())
            continue;
        const auto count = static_cast<std::int32_t>(probe.fx().getCount(1));
        for (std::int32_t i = 0; i < count; ++i)
        {
            const Move m{i, moved(probe.fx().getParameter(i))};
            const JumpRow jump{row.className, {}, m};
            const double at44 = sharpness(jump, 44100.0f);
            double floor = 0.0, step = 0.0;
            const double at192 = sharpness(jump, 192000.0f, &floor, &step);
            if (at44 > 0.0 && at44 < 200.0 && at192 > 1.5 * at44 && (all || step > floor))
                std::printf("%s row %d (%s) to %.2f: %.1f per second at 44.1 kHz, %.1f at 192 kHz (x%.2f)%s\n", row.className, i,
                            probe.fx().getParameterInfo(i) ? probe.fx().getParameterInfo(i)->id : "?", m.to, at44, at192, at192 / at44,
                            step > floor ? "" : " (at the output's rounding)");
        }
    }
}
} // namespace ParameterMoves
