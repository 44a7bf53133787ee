// The tape delay: tap levels and feedback law, the tape rate, synced lengths, a stopped tape,
// the 'J5zz' limit, safe read positions and unusable tempos.

#include "dsp/core/J5Random.h"
#include "dsp/effects/delay/TapeDelay.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct TapeRig
{
    explicit TapeRig(float rate = 48000.0f, double bpm = 120.0, int block = 512, bool decibel = true)
    {
        info.setSampleRate(rate);
        info.blockSize = block;
        info.setTempo(bpm);
        fx = std::make_unique<TapeDelay>(nullptr, &info, decibel);
    }
    void prepare() { fx->setStreamInfo(&info); }
    std::uint64_t render(Stereo& io, bool silent = false, int block = 512)
    {
        std::uint64_t flags = 0;
        for (std::size_t done = 0; done < io.left.size(); done += static_cast<std::size_t>(block))
        {
            flags = silent ? xvProcessFlags::inputSilent : 0;
            const auto n = std::min<std::int64_t>(block, static_cast<std::int64_t>(io.left.size() - done));
            fx->process(io.channels(), io.channels(), n, &flags, static_cast<std::int64_t>(done));
        }
        return flags;
    }
    xvStreamInfo info;
    std::unique_ptr<TapeDelay> fx;
};

std::size_t peakIn(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    std::size_t best = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(v[i]) > std::fabs(v[best]))
            best = i;
    return best;
}
} // namespace

TEST(TapeDelay, DefaultsSoundOnlyTapFour)
{
    TapeRig rig;
    rig.prepare();
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(rig.fx->getTap(k).level, 0.0f) << "tap " << k + 1;
        EXPECT_EQ(rig.fx->getTap(k).feedback, 0.0f) << "tap " << k + 1;
    }
    EXPECT_NEAR(rig.fx->getWetGain(), 0.5f, 1e-6f);
    EXPECT_NEAR(rig.fx->getTap(3).level, 0.49995f, 1e-4f) << "(0.25 x 1.1716 + 0.7071) x 0.5";
    EXPECT_NEAR(rig.fx->getTap(3).feedback, 0.35f, 1e-6f);
    EXPECT_NEAR(rig.fx->getTap(3).delay, rig.fx->getBaseDelay() + 1.0f, 1e-3f);
}

TEST(TapeDelay, TapeRateAndSpeedFollowTheHostRate)
{
    struct Case
    {
        float rate, tapeRate, speed;
    } cases[] = {{48000.0f, 48000.0f, 1.0f}, {96000.0f, 48000.0f, 0.5f}, {88200.0f, 44100.0f, 0.5f}, {192000.0f, 48000.0f, 0.25f}};
    for (const Case& c : cases)
    {
        TapeRig rig(c.rate);
        rig.prepare();
        EXPECT_EQ(rig.fx->getTapeRate(), c.tapeRate) << c.rate;
        EXPECT_EQ(rig.fx->getBufferLength(), static_cast<std::int32_t>(4.0f * c.tapeRate)) << c.rate;
        EXPECT_NEAR(rig.fx->getSpeedTarget(), c.speed, 1e-6f) << c.rate;
    }
}

TEST(TapeDelay, SyncedLengthIsHalvedBelowTheTape)
{
    TapeRig rig(48000.0f, 60.0);
    rig.fx->setParameter(TapeDelay::time, 1.0f); // "8/4" once synced
    rig.fx->setParameter(TapeDelay::sync, 1.0f);
    rig.prepare();
    EXPECT_FLOAT_EQ(rig.fx->getBaseDelay(), 96000.0f - 3.0f) << "384000, halved twice";
}

TEST(TapeDelay, UnusableTempoNeverHangsAndStaysOnTheTape)
{
    for (double bpm : {0.0, -60.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(bpm);
        TapeRig rig;
        rig.info.tempo = bpm;
        rig.fx->setParameter(TapeDelay::sync, 1.0f);
        rig.prepare();
        rig.fx->tempoChanged(xvTempoChange::tempo, 0.0);
        EXPECT_GE(rig.fx->getBaseDelay(), 0.0f);
        EXPECT_LE(rig.fx->getBaseDelay(), static_cast<float>(rig.fx->getBufferLength() - 3));
        Stereo io(9600);
        fillBursts(io, 48000.0f);
        rig.render(io);
        EXPECT_TRUE(allFinite(io));
    }
}

TEST(TapeDelay, ReadPositionsAreMadeSafe)
{
    TapeRig rig;
    rig.prepare();
    const float top = static_cast<float>(rig.fx->getBufferLength() - 2);
    struct Case
    {
        float in, out;
    } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f}, {std::numeric_limits<float>::infinity(), 0.0f},
                 {-std::numeric_limits<float>::infinity(), 0.0f}, {-5.0f, 0.0f}, {1e9f, top}, {100.5f, 100.5f}};
    for (const Case& c : cases)
        EXPECT_EQ(rig.fx->safePosition(c.in), c.out) << c.in;
}

TEST(TapeDelay, TheLongestTapReadsAtTheEndOfTheTape)
{
    // 4 s of delay fill the tape at 8 kHz: tap 1 at full length reads at length - 2 plus the head's
    // fraction, which flutter and wow keep moving, so the read passes the last whole position
    // (where the read-position guard holds it). The echo still arrives whole at that delay, and
    // every read stays on the tape (the sanitizer build checks). Full wow and flutter move the
    // arrival by up to about 80 samples either way (the flutter is random: over 400 seeds it
    // spread from -50 to +81), so the noise is seeded and the window is 120 samples (0.4%).
    for (int block : {1, 512})
    {
        SCOPED_TRACE(block);
        seedRandomForThisThread(7u);
        TapeRig rig(8000.0f, 120.0, block);
        rig.fx->setParameter(TapeDelay::time, 1.0f);
        for (int k = 0; k < 4; ++k)
            rig.fx->setParameter(TapeDelay::on1 + 5 * k, k == 0 ? 1.0f : 0.0f);
        rig.fx->setParameter(TapeDelay::on1 + 1, 1.0f);
        rig.fx->setParameter(TapeDelay::feedbackRow, 0.0f);
        rig.fx->setParameter(TapeDelay::wow, 1.0f);
        rig.fx->setParameter(TapeDelay::flutter, 1.0f);
        rig.prepare();
        const auto length = static_cast<std::size_t>(rig.fx->getBufferLength());
        ASSERT_EQ(length, 32000u);
        EXPECT_NEAR(rig.fx->getTap(0).delay, static_cast<float>(length - 2), 1.0f);
        Stereo io(length + 2000);
        io.left[0] = io.right[0] = 0.5f;
        rig.render(io, false, block);
        for (float v : io.left)
            ASSERT_TRUE(std::isfinite(v));
        const std::size_t echo = peakIn(io.left, length - 200, io.left.size());
        EXPECT_NEAR(static_cast<double>(echo), static_cast<double>(length - 2), 120.0);
        EXPECT_GT(std::fabs(io.left[echo]), 0.05f) << "no echo at the end of the tape";
    }
}

// At 1 kHz the flutter's one-pole coefficient (twice its rate over the sample rate) reaches 2 at
// the highest flutter rate: the noise walks instead of settling, the tape's speed goes below
// zero, and the head runs back past the end of the tape (about 47 samples past it in the first
// minute). The read guard holds every read on the tape there; without it the reads leave it,
// which the sanitizer build sees.
TEST(TapeDelay, AtTheLowestRateFullFlutterRunsTheHeadPastTheEndAndTheReadStaysOnTheTape)
{
    seedRandomForThisThread(7u);
    TapeRig rig(1000.0f, 120.0, 512);
    rig.fx->setParameter(TapeDelay::time, 1.0f);
    rig.fx->setParameter(TapeDelay::flutter, 1.0f);
    rig.fx->setParameter(TapeDelay::flutRate, 1.0f);
    rig.fx->setParameter(TapeDelay::wow, 1.0f);
    rig.fx->setParameter(TapeDelay::wowRate, 1.0f);
    for (int k = 0; k < 4; ++k)
    {
        rig.fx->setParameter(TapeDelay::on1 + 5 * k, 1.0f);
        rig.fx->setParameter(TapeDelay::on1 + 5 * k + 1, 1.0f);
    }
    rig.prepare();
    Stereo io(60000);
    fillBursts(io, 1000.0f);
    rig.render(io);
    EXPECT_TRUE(allFinite(io));
}

// With no block size prepared, a long call once moved a tap's delay past its target by the
// smoothing factor times the call's length: 78% past it at 22.05 kHz, and below about 20 kHz the
// delay swung ever wider until it was no number. A glide now never passes its target (single-
// precision steps stop it a few samples short of a 4 s tape).
TEST(TapeDelay, AGlideNeverPassesItsTargetWhateverTheCallsLength)
{
    for (float rate : {8000.0f, 22050.0f, 44100.0f})
    {
        SCOPED_TRACE(rate);
        TapeRig rig(rate, 120.0, 0);
        rig.fx->setParameter(TapeDelay::time, 1.0f);
        rig.fx->setParameter(TapeDelay::on1, 1.0f);
        rig.fx->setParameter(TapeDelay::on1 + 1, 0.0f);
        rig.prepare();
        const float top = static_cast<float>(rig.fx->getBufferLength() - 2);
        rig.fx->setParameter(TapeDelay::on1 + 1, 1.0f); // the shortest tap to the longest
        ASSERT_EQ(rig.fx->getTap(0).delayTarget, top);
        Stereo io(4096);
        float longest = 0.0f;
        for (int block = 0; block < 100; ++block)
        {
            fillBursts(io, rate);
            rig.render(io, false, 4096);
            const float delay = rig.fx->getTap(0).delay;
            ASSERT_TRUE(std::isfinite(delay)) << "block " << block;
            longest = std::max(longest, delay);
        }
        EXPECT_LE(longest, top);
        EXPECT_GT(rig.fx->getTap(0).delay, 0.999f * top);
        EXPECT_TRUE(allFinite(io));
    }
}

TEST(TapeDelay, EchoesRepeatAtTheTapDelay)
{
    TapeRig rig;
    rig.fx->setParameter(TapeDelay::flutter, 0.0f);
    rig.prepare();
    Stereo warm(24000);
    rig.render(warm);
    Stereo io(40000);
    io.left[0] = io.right[0] = 0.5f;
    rig.render(io);
    const auto tap = static_cast<std::size_t>(rig.fx->getTap(3).delay);
    const std::size_t first = peakIn(io.left, tap - 50, tap + 50);
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(tap), 8.0);
    const std::size_t second = peakIn(io.left, 2 * tap - 50, 2 * tap + 50);
    EXPECT_NEAR(static_cast<double>(second - first), static_cast<double>(tap), 8.0);
    EXPECT_LT(std::fabs(io.left[second]), std::fabs(io.left[first]));
    EXPECT_NEAR(io.left[first], io.right[first], 1e-6f) << "centred";
}

TEST(TapeDelay, StoppedTapeIsFrozenAndItsTailNeverEnds)
{
    TapeRig rig;
    rig.fx->setParameter(TapeDelay::speedRow, 0.0f);
    rig.prepare();
    Stereo io(4096);
    fillSine(io, 440.0f, 48000.0f);
    rig.render(io);
    const std::int32_t index = rig.fx->getWriteIndex();
    for (int i = 0; i < 50; ++i) // about 4.3 s of silent input, beyond the 4 s tail
    {
        Stereo silence(4096);
        EXPECT_FALSE(rig.render(silence, true) & xvProcessFlags::outputSilent) << "block " << i;
    }
    EXPECT_EQ(rig.fx->getWriteIndex(), index) << "nothing was written";
}

TEST(TapeDelay, J5zzLimitsTapFeedbackUntilTheNextFeedbackChange)
{
    TapeRig rig;
    rig.fx->setParameter(TapeDelay::feedbackRow, 1.0f);
    EXPECT_NEAR(rig.fx->getTap(3).feedbackTarget, 0.7f, 1e-6f);
    rig.fx->setParameter(22, 0.0f); // tap 2 feedback -100 %
    EXPECT_FALSE(rig.fx->setData(fourCC("J5zy"), nullptr, 0));
    EXPECT_TRUE(rig.fx->setData(fourCC("J5zz"), nullptr, 0));
    EXPECT_NEAR(rig.fx->getTap(3).feedbackTarget, 0.25f, 1e-6f);
    EXPECT_LT(rig.fx->getTap(1).feedbackTarget, -0.25f) << "negative targets are left alone";
    rig.fx->setParameter(TapeDelay::feedbackRow, 1.0f);
    EXPECT_GT(rig.fx->getTap(3).feedbackTarget, 0.25f);
}

TEST(TapeDelay, PresetRecordsAndTapLevelTypes)
{
    TapeRig rig;
    std::int64_t size = 0;
    const auto* single = static_cast<const float*>(rig.fx->getData(33, &size));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(size, 80);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(single[i], rig.fx->getParameterInfo(13 + i)->defaultValue) << "row " << 13 + i;
    EXPECT_EQ(rig.fx->getData(34, &size), nullptr);
    EXPECT_EQ(size, 0);

    TapeRig percent(48000.0f, 120.0, 512, false);
    percent.prepare();
    rig.prepare();
    percent.fx->setParameter(30, 0.5f);
    rig.fx->setParameter(30, 0.5f);
    EXPECT_NEAR(percent.fx->getTap(3).levelTarget, 0.5f * 0.5f, 1e-4f) << "percent: half the level";
    EXPECT_NEAR(rig.fx->getTap(3).levelTarget, 0.25f * 0.5f, 1e-4f) << "decibels: a quarter";
    EXPECT_EQ(percent.fx->getParameterInfo(30)->type->getKind(), xvParameterType::kindPercent);
    EXPECT_EQ(rig.fx->getParameterInfo(30)->type->getKind(), xvParameterType::kindDecibel);
}

TEST(TapeDelay, PresetRecordsOfTheWrongSizeAreRefused)
{
    TapeRig rig;
    rig.prepare();
    const TapeDelay::PresetRecord& chaos = TapeDelay::presets[3];
    EXPECT_FALSE(rig.fx->applyPresetRecord(nullptr, 80));
    EXPECT_FALSE(rig.fx->applyPresetRecord(&chaos, 81));
    EXPECT_EQ(rig.fx->getParameter(TapeDelay::on1), 0.0f);
    EXPECT_TRUE(rig.fx->applyPresetRecord(&chaos, 80));
    EXPECT_EQ(rig.fx->getParameter(TapeDelay::on1), 1.0f);
    EXPECT_EQ(rig.fx->getParameter(TapeDelay::on1 + 1), 0.37f);
    EXPECT_NEAR(rig.fx->getTap(0).feedbackTarget, 0.7f * 0.5f / 4.0f, 1e-6f) << "all four at +100 %: 0.7 x 0.5 / 4 each";
}

TEST(TapeDelay, TheRetuneGridCountsFromTheResetThroughASilentStart)
{
    // The host flags the silent lead call by call, so the first call rendered starts at another
    // frame at each call size; the tape filters' retunings (which follow a speed move) stay on
    // the grid counted from the reset all the same.
    for (std::int64_t block : {1, 37, 500, 999})
    {
        SCOPED_TRACE(block);
        TapeRig rig(48000.0f, 120.0, 4096);
        rig.prepare();
        Stereo io(4096);
        std::int64_t done = 0;
        for (; done + block <= 1000; done += block)
        {
            std::uint64_t flags = xvProcessFlags::inputSilent;
            rig.fx->process(io.channels(), io.channels(), block, &flags, 0);
            ASSERT_NE(flags & xvProcessFlags::outputSilent, 0u) << "the lead is skipped";
        }
        io.left[0] = io.right[0] = 0.5f;
        std::uint64_t flags = 0;
        rig.fx->process(io.channels(), io.channels(), 100, &flags, 0);
        done += 100;
        EXPECT_EQ(rig.fx->getRetuneGrid().position(), done % rig.fx->getRetuneGrid().period());
    }
}
