#include "VoiceRig.h"

#include "dsp/effects/voice/TalkBox.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace TalkBoxRow
{
enum : std::int64_t
{
    vowel,
    formant,
    lfoSync,
    lfoRate,
    lfoWave,
    lfoDepth,
    envThresh,
    envAttack,
    envRelease,
    envDepth,
    mix
};
} // namespace TalkBoxRow

namespace
{
using TalkBoxRig = VoiceRig<TalkBox>;

void fillWhite(Stereo& s, float amplitude, std::uint32_t seed = 3)
{
    for (std::size_t i = 0; i < s.left.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        s.left[i] = s.right[i] = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
}
} // namespace

TEST(TalkBox, VowelTableRowsAreStable)
{
    for (int row = 0; row < TalkBox::vowelRows; ++row)
    {
        const float* r = TalkBox::vowelRow(row);
        EXPECT_GE(r[0], 0.1f - 1e-6f) << row;
        EXPECT_LE(r[0], 0.81f + 1e-6f) << row;
        for (int k = 1; k <= TalkBox::order; ++k)
            ASSERT_LT(std::fabs(r[k]), 1.0f) << "row " << row << " k" << k;
    }
    EXPECT_NEAR(TalkBox::vowelRow(0)[1], -0.66f, 1e-4f);
    EXPECT_NEAR(TalkBox::vowelRow(21)[0], 0.5631f, 1e-4f);
}

TEST(TalkBox, VowelNames)
{
    const struct
    {
        float n;
        const char* name;
    } cases[] = {{0.0f, "OO"}, {0.3f, "AH"}, {0.2326f, "AH"}, {0.31f, "AH"}, {0.56f, "EE"}, {1.0f, "OO"}};
    TalkBox fx(nullptr, nullptr);
    for (const auto& c : cases)
    {
        char text[32] = {};
        fx.getParameterInfo(TalkBoxRow::vowel)->type->getValueText(text, sizeof text, c.n);
        EXPECT_STREQ(text, c.name) << c.n;
    }
}

TEST(TalkBox, StateRowsByRate)
{
    const struct
    {
        float fs;
        int rows;
        float formantScale; ///< at Formant 0
    } cases[] = {{44100.0f, 3, 1.0f}, {48000.0f, 3, 0.91875f}, {88200.0f, 6, 1.0f}, {96000.0f, 6, 0.91875f},
                 {176400.0f, 12, 1.0f}, {192000.0f, 12, 0.91875f}};
    for (const auto& c : cases)
    {
        TalkBoxRig rig(c.fs);
        EXPECT_EQ(rig.fx.getRows(), c.rows) << c.fs;
        EXPECT_NEAR(rig.fx.getFormantScale(), c.formantScale, 1e-6f) << c.fs;
        EXPECT_EQ(rig.fx.getUpdateInterval(), static_cast<int>(c.fs * 0.00073f)) << c.fs;
    }
}

TEST(TalkBox, VowelAtTheTopWrapsToTheFirstRow)
{
    // At 44.1 kHz the formant scale is 1: the filter starts on the row as stored.
    TalkBoxRig rig(44100.0f);
    rig.prepareWith(std::pair{TalkBoxRow::vowel, 1.0f});
    EXPECT_EQ(0, std::memcmp(rig.fx.filterValues(), TalkBox::vowelRow(0), sizeof(float) * (TalkBox::order + 1)));
}

// Decided: preparation loads the row as the control updates shape it (read at the formant
// scale), so at 48 and 96 kHz the coefficients do not glide from the stored row to the scaled one
// over the first tens of milliseconds (a swell of several times the steady level).
TEST(TalkBox, PreparationStartsOnTheRowAtTheFormantScale)
{
    for (float fs : {48000.0f, 96000.0f})
    {
        TalkBoxRig rig(fs);
        rig.prepareWith(std::pair{TalkBoxRow::vowel, 0.0f});
        const float* row = TalkBox::vowelRow(0);
        const float* filter = rig.fx.filterValues();
        EXPECT_EQ(filter[0], row[0]) << fs;
        EXPECT_EQ(filter[1], row[1]) << fs; // index 0 × scale
        const float scale = rig.fx.getFormantScale();
        for (int j = 1; j < TalkBox::order - 1; ++j)
        {
            const float e = static_cast<float>(j) * scale;
            const int i = static_cast<int>(e);
            EXPECT_FLOAT_EQ(filter[j + 1], row[i + 1] + (row[i + 2] - row[i + 1]) * (e - static_cast<float>(i))) << fs << " " << j;
        }
    }
}

TEST(TalkBox, MixZeroGivesTheInputPlusTheGuard)
{
    TalkBoxRig rig;
    rig.prepareWith(std::pair{TalkBoxRow::mix, 0.0f});
    Stereo in(4800), out(4800);
    fillWhite(in, 0.5f);
    rig.run(in, out);
    for (std::size_t i = 0; i < in.left.size(); ++i)
        ASSERT_EQ(out.left[i], in.left[i] + 1e-8f) << i;
}

TEST(TalkBox, VowelsShapeTheSpectrum)
{
    // White noise through "OO" and "EE": the second formant of "EE" near 2.3 kHz stands far
    // higher against the low band than with "OO".
    const auto ratio = [](float vowel) {
        TalkBoxRig rig(44100.0f);
        rig.prepareWith(std::pair{TalkBoxRow::vowel, vowel});
        Stereo in(44100), out(44100);
        fillWhite(in, 0.3f);
        rig.run(in, out);
        EXPECT_TRUE(allFinite(out));
        return bandPower(out.left, 2300.0f, 44100.0f, 8000) / bandPower(out.left, 350.0f, 44100.0f, 8000);
    };
    const double oo = ratio(0.01f), ee = ratio(7.2f / 12.9f);
    EXPECT_GT(ee, 4.0 * oo) << "EE " << ee << " OO " << oo;
}

TEST(TalkBox, EveryVowelKeepsTheLevelOfNoiseAtBothRateClasses)
{
    // The vowel rows pass white noise at about its own power, also where the control updates
    // read them at the formant scale (48 kHz, or a formant shift): sweeping the vowel or the
    // host rate keeps the level.
    for (float fs : {44100.0f, 48000.0f})
        for (float formant : {0.5f, 0.0f, 1.0f})
            for (int k = 0; k <= 12; k += 2)
            {
                const float vowel = (static_cast<float>(k) + 0.5f) / 12.9f;
                TalkBoxRig rig(fs);
                rig.prepareWith(std::pair{TalkBoxRow::vowel, vowel}, std::pair{TalkBoxRow::formant, formant});
                Stereo in(static_cast<std::size_t>(fs / 8)), out(in.left.size());
                fillWhite(in, 0.5f);
                rig.run(in, out);
                const auto power = [](const std::vector<float>& x) {
                    double sum = 0.0;
                    for (std::size_t i = x.size() / 4; i < x.size(); ++i)
                        sum += static_cast<double>(x[i]) * x[i];
                    return sum;
                };
                const double gainDb = 10.0 * std::log10(power(out.left) / power(in.left));
                EXPECT_NEAR(gainDb, 0.0, 6.0) << "vowel " << vowel << ", formant " << formant << " at " << fs << " Hz";
            }
}

TEST(TalkBox, EnvelopeFollowsTheInputLevel)
{
    TalkBoxRig rig;
    rig.prepareWith(std::pair{TalkBoxRow::envDepth, 1.0f}, std::pair{TalkBoxRow::envRelease, 0.0f}, std::pair{TalkBoxRow::envAttack, 0.0f});
    Stereo quiet(9600), loud(9600), out(9600);
    rig.run(quiet, out);
    EXPECT_NEAR(rig.fx.getEnvelope(), 0.5f, 0.01f) << "quiet input rests at the Env Depth offset";
    fillWhite(loud, 0.8f);
    rig.run(loud, out);
    EXPECT_LT(std::fabs(rig.fx.getEnvelope()), 0.01f) << "a loud input pulls the envelope toward 0";
}

TEST(TalkBox, SyncedLfoFollowsTheSongPositionAcrossBlocks)
{
    TalkBoxRig rig;
    rig.prepareWith(std::pair{TalkBoxRow::lfoSync, 1.0f}, std::pair{TalkBoxRow::lfoRate, 0.6f}, std::pair{TalkBoxRow::lfoDepth, 1.0f});
    Stereo in(512), out(512);
    fillWhite(in, 0.3f);
    float last = -1.0f;
    int moved = 0;
    for (int b = 0; b < 16; ++b)
    {
        rig.run(in, out);
        if (rig.fx.getLfoPhase() != last)
            ++moved;
        last = rig.fx.getLfoPhase();
    }
    EXPECT_EQ(moved, 16) << "the phase advances every block";
    // At tempo 0 the increment is 0 and the phase is set from the song position.
    rig.info.setTempo(0.0);
    rig.fx.tempoChanged(xvTempoChange::tempo, 0.0);
    EXPECT_EQ(rig.fx.getLfoIncrement(), 0.0f);
}

TEST(TalkBox, AFreeLfoStepsOnItsGridThroughSilenceAtEveryCallSize)
{
    // Silent calls past the tail are skipped whole; the LFO steps through them on the grid it
    // steps on while rendering, so it stands at the same phase whatever the calls (it moved by
    // the whole updates in each call: calls of one frame held it still).
    float reference = -1.0f;
    for (int block : {512, 1, 37})
    {
        SCOPED_TRACE(block);
        EffectRig rig("TalkBox");
        auto& fx = static_cast<TalkBox&>(rig.fx());
        fx.setParameter(TalkBoxRow::lfoRate, 0.8f);
        Stereo tone(2000), toneOut(2000), silence(30000), silenceOut(30000);
        fillWhite(tone, 0.3f);
        rig.render(tone, toneOut, block);
        ASSERT_NE(rig.render(silence, silenceOut, block, true) & xvProcessFlags::outputSilent, 0u) << "the tail ran out";
        rig.render(tone, toneOut, block);
        ASSERT_GT(fx.getLfoIncrement(), 0.0f);
        if (reference < 0.0f)
            reference = fx.getLfoPhase();
        else
            EXPECT_EQ(fx.getLfoPhase(), reference);
    }
}

TEST(TalkBox, SampleAndHoldRunsAtTwiceTheRate)
{
    TalkBoxRig rig;
    const float sine = rig.fx.getLfoIncrement();
    rig.fx.setParameter(TalkBoxRow::lfoWave, 0.8f); // "S&H"
    EXPECT_FLOAT_EQ(rig.fx.getLfoIncrement(), 2.0f * sine);
}

TEST(TalkBox, VowelDisplayUnderKey12)
{
    TalkBoxRig rig;
    std::int64_t size = 0;
    const auto* v = static_cast<const float*>(rig.fx.getData(12, &size));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_NEAR(*v, 0.3f, 1e-6f);
}
