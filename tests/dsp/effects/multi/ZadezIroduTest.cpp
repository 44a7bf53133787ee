// ZadezIrodu: its defaults, the thresholds of its switches, the feedback setups, the wet EQ's
// shelf law, the delay-time rules (tempo 0 and unusable tempi included), the auto-clear trigger,
// the clear requests, zero-frame calls, idle forwarding to the embedded pitch shifter, the value
// types of its state-dependent rows, and a ten-second run with every stage on.

#include "dsp/core/xvEvent.h"
#include "dsp/effects/multi/ZadezIrodu.h"
#include "dsp/effects/multi/ZadezIroduTypes.h"
#include "tests/dsp/effects/multi/SynthChainRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace ZadezIroduTests
{

namespace
{
// Row indices of this version.
enum : int
{
    driveOn = 0, mod1On = 7, mod1Mode = 8, mod1Rate = 9, mod1Drift = 10, mod2On = 13, mod2Mode = 14, mod2Fdbk = 18, pitchOn = 20,
    pitchMode = 22, delOn = 25, tapMode = 26, syncRow = 27, timeRow = 28, time2Row = 29, feedback = 31, fdbkSetup = 32, resetOn = 33,
    resetThresh = 34, revOn = 35, envFdbkOn = 40, envMixOn = 42, envMix = 43, wetEQOn = 44, wetLow = 45, wetHigh = 46, compOn = 51,
    compRouting = 55, combinedMix = 58, eqOn = 59, eqMode = 60, eqLowGain = 62, eqHighFreq = 68, outLimit = 71, fdbkHP = 72,
    fdbkComp = 79
};

std::string textOf(const xvDSP& fx, std::int64_t row, float v)
{
    char text[parameterTextCapacity];
    const xvParameterInfo* info = fx.getParameterInfo(row);
    if (!info || !info->type)
        return "<none>";
    info->type->getValueText(text, sizeof text, v);
    return text;
}

/** Output of a sine at hz through the delayed signal alone (reverb off, fully wet, feedback
    and compressor off, 1 ms delay), with the wet EQ on and its shelf rows at low and high. */
double wetLevelAt(float hz, float low, float high)
{
    ModRig<ZadezIrodu> rig;
    rig.prepareWith(std::pair<std::int64_t, float>{revOn, 0.0f}, std::pair<std::int64_t, float>{pitchOn, 0.0f},
                    std::pair<std::int64_t, float>{compOn, 0.0f}, std::pair<std::int64_t, float>{feedback, 0.0f},
                    std::pair<std::int64_t, float>{timeRow, 0.0f}, std::pair<std::int64_t, float>{combinedMix, 1.0f},
                    std::pair<std::int64_t, float>{envMixOn, 0.0f}, std::pair<std::int64_t, float>{wetEQOn, 1.0f},
                    std::pair<std::int64_t, float>{wetLow, low}, std::pair<std::int64_t, float>{wetHigh, high});
    Stereo in(48000), out(48000);
    fillSine(in, hz, 48000.0f, 0.1f);
    rig.run(in, out);
    return rmsOf(out, 24000, 48000);
}
} // namespace

TEST(ZadezIrodu, DefaultsRunDelayReverbPitchIntoTheReverbEnvelopeAndCompressor)
{
    ModRig<ZadezIrodu> rig;
    EXPECT_EQ(rig.fx.getCount(0), 72);
    EXPECT_EQ(rig.fx.getCount(1), 80);
    EXPECT_STREQ(rig.fx.getParameterInfo(32)->label, "Fdbk Setup");
    EXPECT_STREQ(rig.fx.getParameterInfo(79)->id, "FdbkComp");
    EXPECT_EQ(rig.fx.getParameterInfo(80), nullptr);
    for (int k = 0; k < SynthChain::switchCount; ++k)
        EXPECT_FALSE(rig.fx.effectSwitch(k).targetOn) << "switch " << k;
    EXPECT_FLOAT_EQ(rig.fx.getPitchWetGain(), 0.15f);
    EXPECT_FLOAT_EQ(rig.fx.pitchShifter().getParameter(PitchShifter::shift), 0.75f); // an octave up
    EXPECT_GT(rig.fx.getMakeUpTarget(), 1.0f);                                       // comp on at depth 0.6
    EXPECT_FLOAT_EQ(rig.fx.getFeedbackTarget(), 0.6f);
    // "Del Time" 0.44: 1 + 3999 x 0.44^2 = 775.2 ms.
    EXPECT_EQ(rig.fx.getTapTarget(0), static_cast<std::int64_t>((1.0 + 3999.0 * 0.44f * 0.44f) * 48.0));
    for (int row : {delOn, revOn, envFdbkOn, envMixOn, compOn, pitchOn})
        EXPECT_EQ(rig.fx.getParameter(row), 1.0f) << "row " << row;
    Stereo in(48000), out(48000);
    fillSawChords(in, 48000.0f);
    rig.run(in, out);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(rmsOf(out, 0, 48000), 0.01);
}

TEST(ZadezIrodu, WithDelayReverbPitchAndCompOffTheOutputIsTheInputAtUnityWidth)
{
    ModRig<ZadezIrodu> rig;
    rig.prepareWith(std::pair<std::int64_t, float>{delOn, 0.0f}, std::pair<std::int64_t, float>{revOn, 0.0f},
                    std::pair<std::int64_t, float>{pitchOn, 0.0f}, std::pair<std::int64_t, float>{compOn, 0.0f});
    Stereo in(9600), out(9600);
    fillSine(in, 440.0f, 48000.0f, 0.05f); // below the output compressor's threshold
    rig.run(in, out);
    for (std::size_t i = 0; i < in.left.size(); i += 97)
        ASSERT_NEAR(out.left[i], in.left[i] * 2.0f * 0.707f * 0.707f, 1e-6f) << "frame " << i;
}

TEST(ZadezIrodu, SwitchThresholds)
{
    struct Case
    {
        int row;
        float value;
        bool synced, mod1;
        const char* what;
    } cases[] = {
        {syncRow, 0.5f, true, false, "Del Sync is on at exactly one half"},
        {syncRow, 0.4999f, false, false, "and off below"},
        {mod1On, 0.5f, false, false, "Mod 1 On needs more than one half"},
        {mod1On, 0.5001f, false, true, "and is on above"},
    };
    for (const Case& c : cases)
    {
        ModRig<ZadezIrodu> rig;
        rig.fx.setParameter(c.row, c.value);
        EXPECT_EQ(rig.fx.isSynced(), c.synced) << c.what;
        EXPECT_EQ(rig.fx.effectSwitch(1).targetOn, c.mod1) << c.what;
    }
    ModRig<ZadezIrodu> rig;
    EXPECT_FALSE(rig.fx.isLimiterOn()) << "Out Limiter 1 is off";
    rig.fx.setParameter(outLimit, 0.99f);
    EXPECT_TRUE(rig.fx.isLimiterOn());
    EXPECT_NEAR(rig.fx.getLimiterThreshold() / std::pow(10.0f, 0.05f * 99.95f), 1.0f, 1e-4f) << "runs, but never limits";
    rig.fx.setParameter(outLimit, 0.495f);
    EXPECT_NEAR(rig.fx.getLimiterThreshold(), std::pow(10.0f, -0.0025f), 1e-5f);
    rig.fx.setParameter(outLimit, 1.0f);
    EXPECT_FALSE(rig.fx.isLimiterOn());
}

TEST(ZadezIrodu, ModulationSlotsRouteByMode)
{
    ModRig<ZadezIrodu> rig;
    rig.fx.setParameter(mod1On, 1.0f);
    struct Case
    {
        float mode;
        bool vibrato, tremolo;
    } slot1[] = {{0.0f, true, false}, {1.0f / 3.0f, true, false}, {2.0f / 3.0f, false, true}, {1.0f, false, true}};
    for (const Case& c : slot1)
    {
        rig.fx.setParameter(mod1Mode, c.mode);
        EXPECT_EQ(rig.fx.effectSwitch(1).targetOn, c.vibrato) << c.mode;
        EXPECT_EQ(rig.fx.effectSwitch(2).targetOn, c.tremolo) << c.mode;
    }
    rig.fx.setParameter(mod2On, 1.0f);
    for (int m = 0; m < 4; ++m)
    {
        rig.fx.setParameter(mod2Mode, static_cast<float>(m) / 3.0f);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rig.fx.effectSwitch(3 + k).targetOn, k == m) << "mode " << m << " switch " << k;
    }
}

TEST(ZadezIrodu, WetEQShelfRowsOfTwelveDecibelsCutAndBoostByTwentyFour)
{
    EXPECT_NEAR(ModRig<ZadezIrodu>().fx.getLowShelfTarget(), 1.0f, 1e-6f);
    const double flat = wetLevelAt(16000.0f, 0.5f, 0.5f);
    const double boosted = wetLevelAt(16000.0f, 0.5f, 1.0f);
    const double gainDb = 20.0 * std::log10(boosted / flat);
    EXPECT_GT(gainDb, 18.0) << "a +12 dB row boosts by A^2, toward 24 dB";
    EXPECT_LT(gainDb, 24.5);
    const double cut = 20.0 * std::log10(wetLevelAt(40.0f, 0.0f, 0.5f) / wetLevelAt(40.0f, 0.5f, 0.5f));
    EXPECT_LT(cut, -18.0);
    EXPECT_GT(cut, -24.5);
}

TEST(ZadezIrodu, AHeldBassToneComesOutOfTheWetHighPassUnmarked)
{
    // A held 45 Hz tone through the delayed signal alone with the wet EQ on and flat: every
    // stage is linear and steady, so the output is the tone. The high-pass, renewed every 10 ms,
    // had started from a cleared state each time (a 100 Hz ripple 22 dB under the tone at
    // 48 kHz), and its float state's rounding grew with the rate (32 dB under it at 192 kHz).
    for (float rate : {48000.0f, 192000.0f})
    {
        ModRig<ZadezIrodu> rig(rate);
        rig.prepareWith(std::pair<std::int64_t, float>{revOn, 0.0f}, std::pair<std::int64_t, float>{pitchOn, 0.0f},
                        std::pair<std::int64_t, float>{compOn, 0.0f}, std::pair<std::int64_t, float>{feedback, 0.0f},
                        std::pair<std::int64_t, float>{timeRow, 0.0f}, std::pair<std::int64_t, float>{combinedMix, 1.0f},
                        std::pair<std::int64_t, float>{envMixOn, 0.0f}, std::pair<std::int64_t, float>{wetEQOn, 1.0f});
        const auto n = static_cast<std::size_t>(rate);
        Stereo in(n), out(n);
        fillSine(in, 45.0f, rate, 0.1f);
        rig.run(in, out);
        // The tone's share of the last half second, fitted by least squares; the rest is residue.
        double cc = 0.0, ss = 0.0, cs = 0.0, xc = 0.0, xs = 0.0, xx = 0.0;
        for (std::size_t i = n / 2; i < n; ++i)
        {
            const double w = 6.283185307179586 * 45.0 * static_cast<double>(i) / rate;
            const double c = std::cos(w), s = std::sin(w), x = out.left[i];
            cc += c * c;
            ss += s * s;
            cs += c * s;
            xc += x * c;
            xs += x * s;
            xx += x * x;
        }
        const double det = cc * ss - cs * cs;
        const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
        const double tone = a * xc + b * xs;
        ASSERT_GT(tone, 0.0) << rate;
        EXPECT_LT(10.0 * std::log10(std::max(xx - tone, 1e-30) / tone), -45.0) << "residue against the tone at " << rate << " Hz, dB";
    }
}

TEST(ZadezIrodu, FeedbackSetupOverwritesItsRowsReportsThemTwiceAndEveryPreparationRestoresThem)
{
    ModRig<ZadezIrodu> rig;
    std::vector<std::pair<int, float>> notices;
    rig.fx.setObserver(new NoticeRecorder(notices));
    rig.fx.setParameter(fdbkSetup, 16.0f / 23.0f); // "Dist Low"
    const float distLow[8] = {0.35f, 0.9f, 0.8f, 0.3f, 0.8f, 0.5f, 0.6f, 0.88f};
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(rig.fx.getParameter(fdbkHP + k), distLow[k]) << "row " << fdbkHP + k;
    EXPECT_FLOAT_EQ(rig.fx.getFeedbackTarget(), 0.7f * 1.5f * 0.4f) << "its feedback scale";
    int told[80] = {};
    for (const auto& [index, value] : notices)
        ++told[index];
    for (int k = fdbkHP; k <= fdbkComp; ++k)
        EXPECT_EQ(told[k], 2) << "row " << k;
    EXPECT_EQ(told[fdbkSetup], 1);
    EXPECT_EQ(told[feedback], 1);

    rig.fx.setParameter(fdbkHP + 2, 0.1f);
    EXPECT_FLOAT_EQ(rig.fx.getParameter(fdbkHP + 2), 0.1f) << "a later value stays";
    rig.fx.setStreamInfo(&rig.info);
    EXPECT_FLOAT_EQ(rig.fx.getParameter(fdbkHP + 2), 0.8f) << "until a preparation applies the setup again";
    rig.fx.setParameter(fdbkHP + 2, 0.1f);
    rig.fx.setStreamInfo(nullptr);
    EXPECT_FLOAT_EQ(rig.fx.getParameter(fdbkHP + 2), 0.8f) << "the null reset too";
}

TEST(ZadezIrodu, SyncedTimesAtTempoZeroAreZeroAndUnusableTempiStayInsideTheLines)
{
    struct Case
    {
        double tempo, samplesPerBeat;
        std::int64_t expected; ///< -1: only inside the line
        const char* what;
    } cases[] = {
        {0.0, 0.0, 0, "tempo 0: every synced tap at 0 samples"},
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 18000, "NaN: the sanitised 120 bpm, 3/4 beat"},
        {-5.0, -1.0, 18000, "negative: the sanitised tempo"},
        {1e-9, 2.88e15, -1, "a vanishing tempo: halved until it fits"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ModRig<ZadezIrodu> rig;
        rig.fx.setParameter(syncRow, 1.0f);
        rig.fx.setParameter(timeRow, 0.44f); // "8D"
        rig.info.tempo = c.tempo;
        rig.info.samplesPerBeat = c.samplesPerBeat;
        rig.fx.tempoChanged(0x20, 0.0);
        Stereo in(4800), out(4800);
        fillSawChords(in, 48000.0f);
        std::uint64_t flags = 0;
        rig.fx.process(in.channels(), out.channels(), 480, &flags, 0); // the times apply at the next block
        for (int k = 0; k < 3; ++k)
        {
            const std::int64_t t = rig.fx.getTapTarget(k);
            if (c.expected >= 0 && k < 2)
            {
                EXPECT_EQ(t, c.expected) << "tap " << k;
            }
            EXPECT_LT(std::abs(t), rig.fx.getDelayLength()) << "tap " << k;
        }
        for (float mode : {0.5f, 1.0f}) // Dual and Cross halve each time on its own
        {
            rig.fx.setParameter(tapMode, mode);
            rig.fx.setParameter(time2Row, 1.0f);
            flags = 0;
            rig.fx.process(in.channels(), out.channels(), 480, &flags, 480);
            for (int k = 0; k < 3; ++k)
                EXPECT_LT(std::abs(rig.fx.getTapTarget(k)), rig.fx.getDelayLength()) << "mode " << mode << " tap " << k;
        }
        EXPECT_TRUE(allFinite(out));
    }
}

TEST(ZadezIrodu, SyncedSingleTimeIsHalvedUntilItFitsWithFiftyMillisecondsToSpare)
{
    ModRig<ZadezIrodu> rig;
    rig.info.setTempo(30.0); // 96000 samples per beat; "8/4" is 768000, the line 194401
    rig.fx.tempoChanged(0x20, 0.0);
    rig.fx.setParameter(syncRow, 1.0f);
    rig.fx.setParameter(timeRow, 1.0f);
    Stereo in(480), out(480);
    std::uint64_t flags = 0;
    rig.fx.process(in.channels(), out.channels(), 480, &flags, 0);
    EXPECT_EQ(rig.fx.getTapTarget(0), 192000) << "768000 halved until t + 2400.5 fits in 194401";
}

TEST(ZadezIrodu, AutoClearTriggerReadsOneFiveTimes)
{
    ModRig<ZadezIrodu> rig;
    rig.fx.setParameter(resetOn, 1.0f);
    rig.fx.setParameter(resetThresh, 0.0f); // fast / slow above 1
    EXPECT_EQ(dataOf(rig.fx, fourCC("trig")), 0.0f);
    Stereo in(24000), out(24000);
    fillNoise(in, 0.01f);
    for (std::size_t i = 12000; i < 12480; ++i)
        in.left[i] = in.right[i] = (i % 8 < 4) ? 0.9f : -0.9f; // a loud burst after a quiet start
    rig.run(in, out);
    for (int read = 0; read < 5; ++read)
        EXPECT_EQ(dataOf(rig.fx, fourCC("trig")), 1.0f) << "read " << read;
    EXPECT_EQ(dataOf(rig.fx, fourCC("trig")), 0.0f);

    ModRig<ZadezIrodu> quiet; // silence never triggers
    quiet.fx.setParameter(resetOn, 1.0f);
    quiet.fx.setParameter(resetThresh, 0.0f);
    Stereo silent(24000);
    quiet.run(silent, out);
    EXPECT_EQ(dataOf(quiet.fx, fourCC("trig")), 0.0f);
}

TEST(ZadezIrodu, KeyEightyOneAndAllSoundOffClearTheLines)
{
    ModRig<ZadezIrodu> rig;
    EXPECT_TRUE(rig.fx.setData(81, nullptr, 0));
    EXPECT_FALSE(rig.fx.setData(97, nullptr, 0));
    EXPECT_FALSE(rig.fx.setData(fourCC("revb"), nullptr, 0));
    const auto lineEnergy = [&rig] {
        double e = 0.0;
        for (std::int32_t i = 0; i < rig.fx.getDelayLength(); ++i)
            e += std::fabs(rig.fx.delayLineSample(i));
        return e;
    };
    struct Case
    {
        std::uint8_t kind, data1;
        bool clears;
    } events[] = {{0xB0, 0x78, true}, {0xB1, 0x78, false}, {0xB0, 0x79, false}, {0x90, 0x78, false}};
    Stereo in(4800), out(4800), silent(480);
    fillSawChords(in, 48000.0f);
    for (const Case& c : events)
    {
        rig.run(in, out);
        ASSERT_GT(lineEnergy(), 0.0);
        xvEvent e;
        e.kind = c.kind;
        e.data1 = c.data1;
        EXPECT_EQ(rig.fx.processEvent(&e), 1);
        EXPECT_EQ(rig.fx.isClearRequested(), c.clears) << std::hex << int(c.kind) << " " << int(c.data1);
        // A call of 0 frames runs the clear and writes nothing.
        Stereo untouched(480, 7.0f);
        std::uint64_t flags = 0;
        rig.fx.process(silent.channels(), untouched.channels(), 0, &flags, 0);
        EXPECT_EQ(untouched.left[0], 7.0f);
        EXPECT_FALSE(rig.fx.isClearRequested());
        EXPECT_EQ(lineEnergy() == 0.0, c.clears);
    }
}

TEST(ZadezIrodu, MetersHalveOnEveryReadAndReadZeroOnceTheTailIsOver)
{
    ModRig<ZadezIrodu> rig; // delay and reverb off, so nothing rings past the 4 s tail
    rig.prepareWith(std::pair<std::int64_t, float>{delOn, 0.0f}, std::pair<std::int64_t, float>{revOn, 0.0f});
    Stereo in(4800), out(4800);
    fillSine(in, 1000.0f, 48000.0f, 0.5f);
    rig.run(in, out);
    const float first = dataOf(rig.fx, fourCC("imtl"));
    EXPECT_NEAR(first, 1.0f + 20.0f * std::log10(0.5f) * 0.01f, 1e-3f);
    EXPECT_NEAR(first - dataOf(rig.fx, fourCC("imtl")), 0.0602f, 1e-3f) << "the stored peak halves on each read";
    EXPECT_GT(dataOf(rig.fx, fourCC("omtr")), 0.0f);

    Stereo silent(4800);
    for (int k = 0; k < 45; ++k) // past the 4 s tail
        rig.run(silent, out, true);
    Stereo untouched(480, 7.0f);
    std::uint64_t flags = xvProcessFlags::inputSilent;
    rig.fx.process(silent.channels(), untouched.channels(), 480, &flags, 0);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    EXPECT_EQ(untouched.left[0], 7.0f) << "nothing written";
    for (std::int32_t key : {fourCC("imtl"), fourCC("imtr"), fourCC("omtl"), fourCC("omtr")})
        EXPECT_EQ(dataOf(rig.fx, key), 0.0f) << std::hex << key;
}

TEST(ZadezIrodu, CrossEchoesAlternateSidesFromALeftInput)
{
    ModRig<ZadezIrodu> rig;
    rig.prepareWith(std::pair<std::int64_t, float>{revOn, 0.0f}, std::pair<std::int64_t, float>{pitchOn, 0.0f},
                    std::pair<std::int64_t, float>{compOn, 0.0f}, std::pair<std::int64_t, float>{wetEQOn, 0.0f},
                    std::pair<std::int64_t, float>{envMixOn, 0.0f}, std::pair<std::int64_t, float>{combinedMix, 1.0f},
                    std::pair<std::int64_t, float>{56, 1.0f}, // "Delay" fully wet
                    std::pair<std::int64_t, float>{tapMode, 1.0f}, std::pair<std::int64_t, float>{timeRow, 0.1f});
    const std::int64_t t = rig.fx.getTapTarget(0) + 1; // a tap time T delays by T + 1
    const std::size_t start = 24000;                   // after the start-up fade
    Stereo in(48000), out(48000);
    in.left[start] = 0.05f;
    rig.run(in, out);
    const auto energy = [&out](const std::vector<float>& ch, std::size_t at) {
        double e = 0.0;
        for (std::size_t i = at - 4; i < at + 4; ++i)
            e += std::fabs(ch[i]);
        return e;
    };
    const auto at = [&](int k) { return start + static_cast<std::size_t>(k * t); };
    EXPECT_GT(energy(out.left, at(1)), 10.0 * energy(out.right, at(1))) << "first echo on the left";
    EXPECT_GT(energy(out.right, at(2)), 10.0 * energy(out.left, at(2))) << "second on the right";
    EXPECT_GT(energy(out.left, at(3)), 10.0 * energy(out.right, at(3))) << "third on the left again";
    EXPECT_LT(energy(out.left, at(3)), energy(out.left, at(1))) << "scaled by the feedback on each return";
}

TEST(ZadezIrodu, ANegativeSingleTapReadsFromTheFarEndOfTheLine)
{
    ModRig<ZadezIrodu> rig; // "Single", 1 ms with a 50 ms spread: taps -1152 and 1248 samples
    rig.prepareWith(std::pair<std::int64_t, float>{revOn, 0.0f}, std::pair<std::int64_t, float>{pitchOn, 0.0f},
                    std::pair<std::int64_t, float>{compOn, 0.0f}, std::pair<std::int64_t, float>{wetEQOn, 0.0f},
                    std::pair<std::int64_t, float>{envMixOn, 0.0f}, std::pair<std::int64_t, float>{combinedMix, 1.0f},
                    std::pair<std::int64_t, float>{56, 1.0f}, std::pair<std::int64_t, float>{feedback, 0.0f},
                    std::pair<std::int64_t, float>{timeRow, 0.0f}, std::pair<std::int64_t, float>{time2Row, 1.0f});
    ASSERT_EQ(rig.fx.getTapTarget(1), -1152);
    ASSERT_EQ(rig.fx.getTapTarget(2), 1248);
    const std::size_t start = 24000;
    const std::size_t farEcho = start + static_cast<std::size_t>(rig.fx.getDelayLength()) - 1151;
    Stereo in(farEcho + 2000), out(farEcho + 2000);
    in.left[start] = in.right[start] = 0.05f;
    rig.run(in, out);
    const auto peakAt = [](const std::vector<float>& ch, std::size_t from, std::size_t to) {
        std::size_t best = from;
        for (std::size_t i = from; i < to; ++i)
            if (std::fabs(ch[i]) > std::fabs(ch[best]))
                best = i;
        return best;
    };
    EXPECT_EQ(peakAt(out.right, start + 100, start + 5000), start + 1249) << "the positive tap, T + 1";
    EXPECT_EQ(peakAt(out.left, start + 100, out.left.size()), farEcho) << "L - 1152 + 1 samples behind";
}

TEST(ZadezIrodu, IdleForwardingCompletesAPitchModeChange)
{
    ModRig<ZadezIrodu> rig;
    Stereo in(480), out(480);
    fillSawChords(in, 48000.0f);
    rig.run(in, out);
    const std::int32_t before = rig.fx.pitchShifter().getRingLength();
    rig.fx.setParameter(pitchMode, 1.0f); // "Textures"
    int blocks = 0;
    while (blocks < 200 && rig.fx.pitchShifter().getFadeState() != PitchShifter::silent)
    {
        rig.run(in, out);
        ++blocks;
    }
    ASSERT_EQ(rig.fx.pitchShifter().getFadeState(), PitchShifter::silent) << "the shifter never faded out for the change";
    for (int k = 0; k < 3; ++k)
        rig.fx.idle();
    rig.run(in, out);
    EXPECT_NE(rig.fx.pitchShifter().getFadeState(), PitchShifter::silent) << "idle did not reach the embedded shifter";
    EXPECT_NE(rig.fx.pitchShifter().getRingLength(), before);
}

TEST(ZadezIrodu, StateDependentRowsAnswerTheTypeOfTheCurrentMode)
{
    ModRig<ZadezIrodu> rig;
    EXPECT_EQ(textOf(rig.fx, mod1Rate, 0.5f), "10.25") << "Flutter, 0.5 .. 20 Hz";
    rig.fx.setParameter(mod1Mode, 2.0f / 3.0f);
    EXPECT_EQ(textOf(rig.fx, mod1Drift, 0.5f), "-");
    rig.fx.setParameter(mod2Mode, 1.0f / 3.0f);
    EXPECT_EQ(textOf(rig.fx, mod2Fdbk, 0.5f), "-") << "the multi-chorus has no feedback";
    EXPECT_EQ(textOf(rig.fx, time2Row, 1.0f), "50") << "Single: a 0..50 ms spread";
    rig.fx.setParameter(tapMode, 1.0f);
    EXPECT_EQ(textOf(rig.fx, time2Row, 1.0f), "-") << "Cross";
    rig.fx.setParameter(syncRow, 1.0f);
    EXPECT_EQ(textOf(rig.fx, timeRow, 1.0f), "8/4");
    rig.fx.setParameter(eqMode, 0.5f);
    EXPECT_EQ(textOf(rig.fx, eqLowGain, 0.5f), "-");
    EXPECT_TRUE(rig.fx.isTempoSyncable(eqHighFreq));
    EXPECT_FALSE(rig.fx.isTempoSyncable(feedback));
    // The shared table keeps its types.
    ModRig<ZadezIrodu> other;
    EXPECT_EQ(textOf(other.fx, time2Row, 1.0f), "50");
    EXPECT_NE(textOf(other.fx, eqLowGain, 0.5f), "-");
}

TEST(ZadezIrodu, ValueTypesOfTheChains)
{
    const xvParameterTypeCompAttackSM attack;
    const xvParameterTypeCompReleaseSM release;
    const ParameterInfo_SM_DelayTime delay;
    const xvParameterTypeSMLFORate rate;
    const xvParameterTypeSMQ q;
    const xvParameterTypeLimThresh limit;
    struct Case
    {
        const xvParameterType& type;
        float n;
        const char* value;
        const char* unit;
    } cases[] = {
        {attack, 0.0f, "0.01", "ms"},   {attack, 1.0f, "20.00", "ms"}, {release, 0.5f, "500", "ms"},   {release, 1.0f, "2500", "ms"},
        {delay, 0.44f, "775.2", "ms"},  {delay, 0.6f, "1.44", "s"},    {delay, 0.0f, "1.0", "ms"},     {delay, 0.4998f, "1.00", "s"},     {rate, 0.5f, "224", "mHz"},
        {rate, 1.0f, "5.00", "Hz"},     {q, 0.5f, "0.95", ""},         {q, 1.0f, "10.00", ""},         {limit, 0.495f, "0.0", "dB"},
        {limit, 0.99f, "Off", ""},      {limit, 0.0f, "-12.0", "dB"},
    };
    for (const Case& c : cases)
    {
        char value[parameterTextCapacity], unit[parameterTextCapacity];
        c.type.getValueText(value, sizeof value, c.n);
        c.type.getUnitText(unit, sizeof unit, c.n);
        EXPECT_STREQ(value, c.value) << c.n;
        EXPECT_STREQ(unit, c.unit) << c.n;
    }
    EXPECT_NEAR(attack.normalisedToValue(0.3f), 0.098f, 0.001f);
    EXPECT_NEAR(limit.textToNormalised("0", 0.0f), 0.5f, 1e-6f) << "typed text on -12..12";
    EXPECT_EQ(limit.normalisedToValue(1.0f), 100.0f);
}

TEST(ZadezIrodu, TenSecondsOfSawChordsWithEveryStageOnStayFiniteBoundedAndAllocationFree)
{
    ModRig<ZadezIrodu> rig;
    const std::pair<std::int64_t, float> allOn[] = {
        {driveOn, 1.0f}, {mod1On, 1.0f}, {mod2On, 1.0f}, {mod2Fdbk, 0.5f}, {resetOn, 1.0f}, {wetEQOn, 1.0f}, {eqOn, 1.0f},
        {outLimit, 0.5f}, {fdbkSetup, 13.0f / 23.0f}, {compRouting, 0.5f}, {envMix, 0.8f}, {feedback, 0.9f}, {tapMode, 0.5f},
    };
    for (const auto& [row, v] : allOn)
        rig.fx.setParameter(row, v);
    rig.fx.setStreamInfo(&rig.info);
    Stereo in(480000), out(480000);
    fillSawChords(in, 48000.0f);
    Stereo first(48000), firstOut(48000);
    std::copy_n(in.left.begin(), 48000, first.left.begin());
    std::copy_n(in.right.begin(), 48000, first.right.begin());
    rig.run(first, firstOut); // the first second settles outside the count
    const V3Test::AllocationCounter counter;
    rig.run(in, out);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_TRUE(allFinite(out));
    EXPECT_LT(peakOf(out), 4.0f);
    EXPECT_GT(rmsOf(out, 0, out.left.size()), 0.01);
}
} // namespace ZadezIroduTests
