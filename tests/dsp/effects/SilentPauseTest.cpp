// A pause between two sounds gives the same sound after it whatever calls the host cuts it
// into: tone, a pause flagged silent long enough for the tail to run out, tone again, in calls of
// 1, 37 and 512 frames against calls of 4096 (each run prepared for 4096). The tail ends on the
// same frame at every call size (a call it ends in renders up to there and skips the rest), so a
// state still decaying there is frozen alike; what moves through a pause (an LFO, a wander, a
// glide, the grid its updates fall on) must count the skipped frames as it counts the rendered
// ones.

#include "support/EffectFixture.h"

#include "dsp/blocks/Random.h"
#include "dsp/effects/eq/ParametricEQ.h"
#include "dsp/effects/reverb/AnimatedReverb.h"
#include "tests/support/ShortForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace SilentPause
{
using Settings = std::vector<std::pair<std::int32_t, float>>;

/** An effect, the settings that make something move through the pause, and the pause (long
    enough for the tail to run out at every call size). */
struct PauseCase
{
    const char* className;
    Settings settings;      ///< before preparation
    Settings movedAtPause;  ///< set just before the pause: a glide that runs on through it
    double pauseSeconds = 0.6;
    Settings movedAfterPause = {}; ///< set just after it: a glide whose steps fall on the grid
};

constexpr std::int64_t maxCall = 4096;

/** Two tones a little apart on the left and right. */
float tone(std::int64_t frame, float rate, int channel)
{
    const double t = static_cast<double>(frame) / rate;
    return channel == 0 ? static_cast<float>(0.4 * std::sin(6.283185307179586 * 220.0 * t) + 0.1 * std::sin(6.283185307179586 * 3300.0 * t))
                        : static_cast<float>(0.4 * std::sin(6.283185307179586 * 233.0 * t) + 0.1 * std::sin(6.283185307179586 * 2900.0 * t));
}

/** The tone's samples of one channel over frames from frame from on, computed once for every
    render of a case that plays that stretch. */
const std::vector<float>& toneStretch(float rate, int channel, std::int64_t from, std::int64_t frames)
{
    static std::map<std::tuple<float, int, std::int64_t>, std::vector<float>> stretches;
    std::vector<float>& stretch = stretches[{rate, channel, from}];
    for (auto i = static_cast<std::int64_t>(stretch.size()); i < frames; ++i)
        stretch.push_back(tone(from + i, rate, channel));
    return stretch;
}

struct PauseRun
{
    std::vector<float> after; ///< left then right of the sound after the pause
    bool pauseSkipped = false; ///< the pause's last call reported silent output
};

/** Renders frames in calls of block, the input a tone or silence flagged as such; appends the
    output to left and right when given (zeros for a call skipped as silent). Answers the flags
    of the last call. */
std::uint64_t renderStretch(EffectRig& rig, Stereo& buffer, std::int64_t& clock, std::int64_t frames, std::int64_t block, bool sounding,
                            std::vector<float>* left, std::vector<float>* right)
{
    std::uint64_t flags = 0;
    const std::vector<float>* input[2] = {nullptr, nullptr};
    if (sounding)
        for (int c = 0; c < 2; ++c)
            input[c] = &toneStretch(rig.info.sampleRate, c, clock, frames);
    for (std::int64_t done = 0; done < frames;)
    {
        const std::int64_t n = std::min(block, frames - done);
        for (int c = 0; c < 2; ++c)
        {
            float* to = buffer.channel(c).data();
            if (sounding)
                std::copy_n(input[c]->data() + done, n, to);
            else
                std::fill_n(to, n, 0.0f);
        }
        flags = sounding ? 0 : xvProcessFlags::inputSilent;
        rig.info.barStart = std::floor(rig.info.songPosition / rig.info.beatsPerBar) * rig.info.beatsPerBar;
        rig.fx().tempoChanged(xvTempoChange::tempo, 0.0);
        rig.fx().process(buffer.channels(), buffer.channels(), n, &flags, 0);
        if (left && right)
        {
            if ((flags & xvProcessFlags::outputSilent) != 0)
            {
                left->resize(left->size() + static_cast<std::size_t>(n), 0.0f);
                right->resize(right->size() + static_cast<std::size_t>(n), 0.0f);
            }
            else
            {
                left->insert(left->end(), buffer.left.begin(), buffer.left.begin() + n);
                right->insert(right->end(), buffer.right.begin(), buffer.right.begin() + n);
            }
        }
        rig.info.advancePosition(static_cast<int>(n));
        clock += n;
        done += n;
    }
    return flags;
}

PauseRun render(const PauseCase& c, float rate, std::int64_t block)
{
    seedRandomForThisThread(31);
    EffectRig rig(c.className, rate, static_cast<int>(maxCall));
    PauseRun run;
    if (!rig.valid())
        return run;
    for (const auto& [row, n] : c.settings)
        rig.fx().setParameter(row, n);
    rig.fx().setStreamInfo(&rig.info);
    Stereo buffer(static_cast<std::size_t>(maxCall));
    std::int64_t clock = 0;
    const auto seconds = [rate](double s) { return static_cast<std::int64_t>(s * rate); };
    renderStretch(rig, buffer, clock, seconds(0.3), block, true, nullptr, nullptr);
    for (const auto& [row, n] : c.movedAtPause)
        rig.fx().setParameter(row, n);
    renderStretch(rig, buffer, clock, seconds(0.05), block, true, nullptr, nullptr);
    const std::uint64_t last = renderStretch(rig, buffer, clock, seconds(c.pauseSeconds), block, false, nullptr, nullptr);
    run.pauseSkipped = (last & xvProcessFlags::outputSilent) != 0;
    for (const auto& [row, n] : c.movedAfterPause)
        rig.fx().setParameter(row, n);
    std::vector<float> left, right;
    renderStretch(rig, buffer, clock, seconds(0.3), block, true, &left, &right);
    run.after = std::move(left);
    run.after.insert(run.after.end(), right.begin(), right.end());
    return run;
}

/** How far the sound after the pause strays from the reference's: the largest difference in dB
    of the reference's peak (-400 for none). Calls of another size may round a block's work
    apart far below hearing; a state frozen on another frame, or moved through the pause on the
    wrong frames, differs by far more. */
double strayDb(const std::vector<float>& run, const std::vector<float>& reference)
{
    if (run.size() != reference.size())
        return 0.0;
    if (std::memcmp(run.data(), reference.data(), run.size() * sizeof(float)) == 0)
        return -400.0;
    double worst = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < run.size(); ++i)
    {
        worst = std::max(worst, std::fabs(static_cast<double>(run[i]) - reference[i]));
        peak = std::max(peak, std::fabs(static_cast<double>(reference[i])));
    }
    return worst > 0.0 ? 20.0 * std::log10(worst / std::max(peak, 1e-30)) : -400.0;
}

/** Below this the difference is what is left of a decayed tail. */
constexpr double residueDb = -100.0;

const std::vector<PauseCase>& cases()
{
    static const std::vector<PauseCase> table = {
        {"HighpassFilter", {{0, 0.6f}}, {{0, 0.95f}, {1, 0.5f}}}, // the cutoff and resonance glide
        {"Phaser", {}, {}},                         // a free LFO
        {"Phaser", {{0, 1.0f}}, {}},                // synced
        {"MultiChorus", {{4, 0.6f}}, {}},           // a free LFO
        {"VintageFilter", {{2, 0.0f}, {7, 0.6f}}, {}},       // a free LFO
        {"VintageFilter", {{2, 0.0f}, {7, 0.6f}, {9, 1.0f}}, {}}, // synced
        {"Vocoder", {{6, 0.0f}, {8, 0.0f}}, {}},    // the decimation grid
        {"ProfiledEQ", {{0, 0.6f}, {1, 0.6f}, {2, 0.3f}}, {}}, // the variation
        {"VinylNoise", {{0, 0.6f}, {1, 0.6f}}, {}}, // the noise's draws and the slow updates
        {"DigitalDistortion", {{0, 0.6f}, {1, 0.6f}}, {}}, // the wanders
        // the control ticks and the variation; the last model, whose stages die within the tail
        {"ProfiledDistortion", {{0, 0.6f}, {1, 0.6f}, {2, 1.0f}}, {}},
        {"HalfSpeed", {{6, 0.3f}}, {}, 15.5, {{6, 0.7f}}}, // the corner glide
        {"ProDelay", {{3, 0.1f}, {6, 0.0f}, {9, 0.6f}, {11, 0.6f}, {12, 0.9f}}, {}, 6.0}, // the resonance LFO
        // States still decaying when the tail ends: an 8 Hz resonant high-pass, the chorus's 5 Hz
        // low cut (its default)
        {"HighpassFilter", {{0, 0.3f}, {1, 0.5f}}, {}},
        {"MultiChorus", {}, {}},
        // LFOs (and their glides) stepped through the skipped frames per frame
        {"VintageFlanger", {}, {}},
        {"VintageChorus", {}, {}},
        {"Flanger", {}, {}},
        // the tail that follows the output, the LFO (restarted by onsets, or free) moving the
        // animation rate, the animation and the tank's modulation
        {"AnimatedReverb", {{AnimatedReverb::spaceTime, 0.0f}, {AnimatedReverb::delayOn, 0.0f}}, {}, 3.0},
        {"AnimatedReverb",
         {{AnimatedReverb::spaceTime, 0.0f}, {AnimatedReverb::delayOn, 0.0f}, {AnimatedReverb::lfoMode, 0.0f}, {AnimatedReverb::modDepth, 0.7f}},
         {},
         3.0},
    };
    return table;
}

TEST(EffectSilentPause, WhatMovesThroughAPauseGivesTheSameSamplesAfterItAtEveryCallSize)
{
    const auto rates = V3Test::fullOrShort<float>({44100.0f, 96000.0f}, {44100.0f});
    const auto blocks = V3Test::fullOrShort<std::int64_t>({1, 37, 512}, {37});
    for (const PauseCase& c : cases())
        for (float rate : rates)
        {
            SCOPED_TRACE(testing::Message() << c.className << " at " << rate << " Hz");
            const PauseRun reference = render(c, rate, maxCall);
            if (!reference.pauseSkipped)
            {
                ADD_FAILURE() << "the tail did not run out within the pause";
                continue;
            }
            for (std::int64_t block : blocks)
            {
                const PauseRun run = render(c, rate, block);
                EXPECT_TRUE(run.pauseSkipped);
                const double db = strayDb(run.after, reference.after);
                EXPECT_LT(db, residueDb) << c.className << " at calls of " << block << " strays from calls of " << maxCall << " by up to " << db
                                         << " dB after the pause";
            }
        }
}

TEST(EffectSilentPause, AnimatedReverbsPitchFiltersGlideOnTheirGridAfterAPause)
{
    // The pitch filters' cutoffs, read every 100 frames of a glide that starts after the pause.
    const auto rates = V3Test::fullOrShort<float>({44100.0f, 96000.0f}, {44100.0f});
    const auto blocks = V3Test::fullOrShort<std::int64_t>({maxCall, 1, 37, 512}, {maxCall, 37});
    for (float rate : rates)
    {
        std::vector<float> reference;
        for (std::int64_t block : blocks)
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, calls of " << block);
            EffectRig rig("AnimatedReverb", rate, static_cast<int>(maxCall));
            ASSERT_TRUE(rig.valid());
            for (const auto& [row, n] : Settings{{AnimatedReverb::spaceTime, 0.0f}, {AnimatedReverb::delayOn, 0.0f}})
                rig.fx().setParameter(row, n);
            rig.fx().setStreamInfo(&rig.info);
            Stereo buffer(static_cast<std::size_t>(maxCall));
            std::int64_t clock = 0;
            renderStretch(rig, buffer, clock, static_cast<std::int64_t>(0.3 * rate), block, true, nullptr, nullptr);
            const std::uint64_t last = renderStretch(rig, buffer, clock, static_cast<std::int64_t>(3.0 * rate), block, false, nullptr, nullptr);
            ASSERT_NE(last & xvProcessFlags::outputSilent, 0u) << "the tail did not run out within the pause";
            rig.fx().setParameter(AnimatedReverb::pitchDepth, 0.45f);
            std::vector<float> cutoffs;
            for (int k = 0; k < 20; ++k)
            {
                renderStretch(rig, buffer, clock, 100, block, true, nullptr, nullptr);
                cutoffs.push_back(static_cast<AnimatedReverb&>(rig.fx()).getPitchCutoff(0));
            }
            ASSERT_NE(cutoffs.front(), cutoffs.back()) << "no glide";
            if (reference.empty())
                reference = cutoffs;
            else
                EXPECT_EQ(cutoffs, reference);
        }
    }
}

TEST(EffectSilentPause, AnimatedReverbsPhasesMoveThroughASkippedPauseAsThroughARenderedOne)
{
    // The same pause skipped (flagged silent) and rendered (zeros not flagged): the LFO, the
    // animation and the tank's modulation stand at the same phases after it. (The nested pitch
    // shifters stand still once the tail has run out, as a shifter alone does: their heads run
    // on a ring of silence, and moving them would cost what rendering them costs.)
    for (const float lfoModeSetting : {0.0f, 1.0f}) // free, restarted by onsets
    {
        SCOPED_TRACE(testing::Message() << "LFO mode " << lfoModeSetting);
        float phases[2][3] = {};
        for (int skipped = 0; skipped < 2; ++skipped)
        {
            EffectRig rig("AnimatedReverb", 44100.0f, 512);
            ASSERT_TRUE(rig.valid());
            for (const auto& [row, n] : Settings{{AnimatedReverb::spaceTime, 0.0f}, {AnimatedReverb::delayOn, 0.0f},
                                                 {AnimatedReverb::lfoMode, lfoModeSetting}, {AnimatedReverb::modDepth, 0.7f}})
                rig.fx().setParameter(row, n);
            rig.fx().setStreamInfo(&rig.info);
            Stereo buffer(512);
            std::int64_t clock = 0;
            renderStretch(rig, buffer, clock, 13230, 512, true, nullptr, nullptr);
            std::uint64_t last = 0;
            for (std::int64_t done = 0; done < 132300; done += 300)
            {
                std::fill_n(buffer.left.begin(), 300, 0.0f);
                std::fill_n(buffer.right.begin(), 300, 0.0f);
                last = skipped ? xvProcessFlags::inputSilent : 0;
                rig.info.barStart = std::floor(rig.info.songPosition / rig.info.beatsPerBar) * rig.info.beatsPerBar;
                rig.fx().tempoChanged(xvTempoChange::tempo, 0.0);
                rig.fx().process(buffer.channels(), buffer.channels(), 300, &last, 0);
                rig.info.advancePosition(300);
            }
            if (skipped)
                ASSERT_NE(last & xvProcessFlags::outputSilent, 0u) << "the tail did not run out within the pause";
            const auto& fx = static_cast<AnimatedReverb&>(rig.fx());
            phases[skipped][0] = fx.getLfoPhase();
            phases[skipped][1] = fx.getAnimationPhase();
            phases[skipped][2] = fx.getTank().phase;
        }
        EXPECT_EQ(phases[1][0], phases[0][0]) << "the LFO";
        EXPECT_EQ(phases[1][1], phases[0][1]) << "the animation";
        EXPECT_EQ(phases[1][2], phases[0][2]) << "the tank's modulation";
    }
}

TEST(EffectSilentPause, ACallTheTailEndsInRendersUpToItsEndThenZerosAndKeepsTheChannelsItRendered)
{
    // A five-channel equaliser (its rendered silent calls carry the surround channels): calls
    // of 1000 silent frames after a tone; the tail of 9600 frames ends 600 frames into the tenth.
    EffectRig rig("SurroundParametricEQ", 48000.0f, 4096);
    ASSERT_TRUE(rig.valid());
    rig.info.inputChannels = rig.info.outputChannels = 5;
    rig.fx().setParameter(ParametricEQ::lowMidGain, 1.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo buffer(1000);
    std::uint64_t flags = 0;
    for (int c = 0; c < 5; ++c)
        for (std::size_t i = 0; i < 1000; ++i)
            buffer.channel(c)[i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    rig.fx().process(buffer.channels(), buffer.channels(), 1000, &flags, 0);
    const auto tail = rig.fx().getTailLength();
    ASSERT_EQ(tail, 9600);
    for (int call = 0; call < 11; ++call)
    {
        SCOPED_TRACE(testing::Message() << "silent call " << call);
        for (int c = 0; c < 5; ++c)
            std::fill(buffer.channel(c).begin(), buffer.channel(c).end(), call == 9 ? 7.0f : 0.0f);
        flags = xvProcessFlags::inputSilent;
        rig.fx().process(buffer.channels(), buffer.channels(), 1000, &flags, 0);
        EXPECT_EQ((flags & xvProcessFlags::outputSilent) != 0, call == 10);
        if (call != 9)
            continue;
        EXPECT_EQ(flags & (xvProcessFlags::channels3And4 | xvProcessFlags::channel5), xvProcessFlags::channels3And4 | xvProcessFlags::channel5);
        for (int c = 0; c < 5; ++c)
        {
            const std::vector<float>& x = buffer.channel(c);
            EXPECT_NE(x[599], 7.0f) << "channel " << c << ": the frames up to the tail's end are rendered";
            EXPECT_EQ(std::count(x.begin() + 600, x.end(), 0.0f), 400) << "channel " << c << ": the frames after it are zeros";
        }
    }
}
} // namespace SilentPause
