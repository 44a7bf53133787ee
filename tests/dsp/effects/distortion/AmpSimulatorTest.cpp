// AmpSimulator: the stage targets, the cabinet presets and comb taps, mono and stereo, the two
// equal render paths, the tail departure and the rate change.

#include "dsp/effects/distortion/AmpSimulator.h"
#include "tests/dsp/effects/support/EffectFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
struct SetCounter : xvObserver
{
    explicit SetCounter(int& n) : count(n) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t, const void*, std::int32_t, float) override
    {
        if (kind == parameterSet)
            ++count;
    }
    int& count;
};

struct PreparedAmp
{
    explicit PreparedAmp(float rate = 48000.0f)
    {
        info.setSampleRate(rate);
        info.blockSize = 512;
        fx.setStreamInfo(&info);
    }
    /** Renders in into out in blocks of 512, every block flagged as non-silent input. */
    void render(Stereo& in, Stereo& out)
    {
        const auto total = static_cast<std::int64_t>(in.left.size());
        for (std::int64_t done = 0; done < total; done += 512)
        {
            std::uint64_t flags = 0;
            fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, total - done), &flags, done);
        }
    }
    xvStreamInfo info;
    AmpSimulator fx{nullptr, nullptr};
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}
} // namespace

TEST(AmpSimulator, DefaultsGiveTheDocumentedChain)
{
    PreparedAmp p;
    EXPECT_FLOAT_EQ(p.fx.getPreGainTarget(), 0.25f);
    EXPECT_FLOAT_EQ(p.fx.getCompensation(), 256.0f); // 16 / 0.25^2
    EXPECT_EQ(p.fx.getClipLimit(), 10000.0f);         // Drive 0
    EXPECT_EQ(p.fx.getCubicTarget(), 0.0f);
    EXPECT_FLOAT_EQ(p.fx.getPowerGainTarget(), 0.5f);
    EXPECT_FLOAT_EQ(p.fx.getOutputGainTarget(), 0.5f * 0.087f); // exp(0) x Brit's trim 0.5 x 0.087
    EXPECT_EQ(p.fx.getOutputGain(), p.fx.getOutputGainTarget());
    EXPECT_EQ(p.fx.getBias(), 0.1f);
    EXPECT_TRUE(p.fx.isStereo());
    EXPECT_EQ(p.fx.getRingSlots(), 481);
    for (int j = 0; j < AmpSimulator::cabinetSettings; ++j) // "Brit" was written over the rows' own defaults
        EXPECT_EQ(p.fx.getParameter(AmpSimulator::lowF + j), AmpSimulator::cabinetPresets[1][j]) << "row " << 11 + j;
}

TEST(AmpSimulator, DriveAndSoftClipSetThePreampAndPowerStage)
{
    struct Case
    {
        float drive, softClip;
        float g, limit, c3, c2;
        const char* what;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.25f, 10000.0f, 0.0f, 0.5f, "no drive: linear power stage"},
        {0.005f, 0.0f, 0.25f, 10000.0f, 0.083333f * 0.005f, 8.0f * 0.005f * 0.005f + 0.5f, "m at 0.005 is still near zero"},
        {0.5f, 0.0f, 0.25f, 2.0f, 0.083333f * 0.5f, 2.5f, "drive without soft clip leaves the pre-gain"},
        {1.0f, 1.0f, 16.25f, 2.0f, 0.083333f * 0.5f, 2.5f, "full soft clip: l = 1, m = 0.5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PreparedAmp p;
        p.fx.setParameter(AmpSimulator::driveRow, c.drive);
        p.fx.setParameter(AmpSimulator::softClip, c.softClip);
        EXPECT_FLOAT_EQ(p.fx.getPreGainTarget(), c.g);
        EXPECT_EQ(p.fx.getClipLimit(), c.limit);
        EXPECT_FLOAT_EQ(p.fx.getCubicTarget(), c.c3);
        EXPECT_FLOAT_EQ(p.fx.getPowerGainTarget(), c.c2);
    }
}

TEST(AmpSimulator, TurningDriveDownOnARunningToneGivesNoBurst)
{
    // Drive (with and without soft clip) taken from its top to 0 between blocks: while the power
    // stage's cubic term glides down it stays clipped, so the output never passes twice the
    // louder of the settled levels before and after.
    for (float softClip : {0.0f, 1.0f})
    {
        SCOPED_TRACE(softClip);
        PreparedAmp p;
        p.fx.setParameter(AmpSimulator::softClip, softClip);
        p.fx.setParameter(AmpSimulator::driveRow, 1.0f);
        Stereo in(48000), before(48000), after(48000);
        fillSine(in, 220.0f, 48000.0f, 0.3f);
        p.render(in, before);
        p.fx.setParameter(AmpSimulator::driveRow, 0.0f);
        p.render(in, after);
        const MovePeaks peaks = movePeaks(before, after);
        EXPECT_LT(peaks.swing, 2.0f * peaks.settled) << "settled peak " << peaks.settled;
    }
}

TEST(AmpSimulator, CornersAreUsedAsGivenFrom44100Up)
{
    // The inter-stage low-pass k = onePole(18000 (1 - l)^2 + 4000) with onePole(f) = b (2 pi +
    // 17.7 (b^2 - b)), b = f / fs; the high cut ch = svf(18000 HighF^2 + 2000, e) with
    // svf(f, q) = sqrt(d^2 + 2a) - d, a = 1 - cos(2 pi f / fs), d = a q / 2. From 44.1 kHz up
    // both are the formulas' own values (22 kHz is 0.4989 of 44.1 kHz); below, a corner past
    // half the rate is held at 0.499 fs (k) and 0.45 fs (ch); one below it is used as given.
    const struct
    {
        float rate;
        float drive, softClip; // rows 0 and 1: l = drive (2 softClip - softClip^2)
        float highF, highQ;
        double kRatio, chRatio; // the ratios the coefficients are designed at
    } cases[] = {
        {44100.0f, 0.0f, 0.0f, 1.0f, 0.0f, 22000.0 / 44100.0, 20000.0 / 44100.0},
        {44100.0f, 0.0f, 0.0f, 1.0f, 1.0f, 22000.0 / 44100.0, 20000.0 / 44100.0},
        {48000.0f, 0.0f, 0.0f, 1.0f, 0.0f, 22000.0 / 48000.0, 20000.0 / 48000.0},
        {88200.0f, 1.0f, 0.5f, 0.8f, 0.5f, (18000.0 * 0.0625 + 4000.0) / 88200.0, (18000.0 * 0.64 + 2000.0) / 88200.0},
        {96000.0f, 1.0f, 1.0f, 1.0f, 0.0f, 4000.0 / 96000.0, 20000.0 / 96000.0},
        {192000.0f, 0.0f, 0.0f, 1.0f, 0.0f, 22000.0 / 192000.0, 20000.0 / 192000.0},
        {32000.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.499, 0.45},
        {22050.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.499, 6500.0 / 22050.0},
    };
    for (const auto& c : cases)
    {
        PreparedAmp p(c.rate);
        p.fx.setParameter(AmpSimulator::driveRow, c.drive);
        p.fx.setParameter(AmpSimulator::softClip, c.softClip);
        p.fx.setParameter(AmpSimulator::highF, c.highF);
        p.fx.setParameter(AmpSimulator::highQ, c.highQ);
        const double b = c.kRatio;
        const double k = b * (6.283185307179586 + 17.7 * (b * b - b));
        const double a = 1.0 - std::cos(6.283185307179586 * c.chRatio);
        const double d = 0.5 * a * (1.0 - 0.8 * c.highQ);
        const double ch = std::sqrt(d * d + 2.0 * a) - d;
        EXPECT_NEAR(p.fx.getInterStageTarget(), k, 2e-6) << "k at " << c.rate;
        EXPECT_NEAR(p.fx.getHighCutCoefficient(), ch, 1e-5) << "ch at " << c.rate << ", High Freq " << c.highF;
    }
}

TEST(AmpSimulator, EveryCabModelWritesItsRowsReportsThemAndSnapsTheOutputGain)
{
    PreparedAmp p;
    int sets = 0;
    p.fx.setObserver(new SetCounter(sets));
    for (int item = 0; item < AmpSimulator::cabinetCount; ++item)
    {
        SCOPED_TRACE(item);
        p.fx.setParameter(AmpSimulator::outputRow, 0.1f * static_cast<float>(item)); // a glide the model must cut short
        sets = 0;
        p.fx.setParameter(AmpSimulator::cabModel, static_cast<float>(item) / 10.0f);
        EXPECT_EQ(sets, 13) << "the model row and its twelve cabinet rows";
        for (int j = 0; j < AmpSimulator::cabinetSettings; ++j)
            EXPECT_EQ(p.fx.getParameter(AmpSimulator::lowF + j), AmpSimulator::cabinetPresets[item][j]);
        EXPECT_EQ(p.fx.getOutputGain(), p.fx.getOutputGainTarget());
    }
    // 4x10" Bass: HighF = HighQ = 0, the lowest high cut (2000 Hz) with damping 1.
    p.fx.setParameter(AmpSimulator::cabModel, 0.9f);
    EXPECT_EQ(p.fx.getHighCutDamping(), 1.0f);
    EXPECT_FLOAT_EQ(p.fx.getHighCutCoefficient(), AmpSimulator::svfCoefficient(2000.0f, 1.0f, 48000.0f));
    char text[64] = {};
    p.fx.getParameterInfo(AmpSimulator::cabModel)->type->getValueText(text, sizeof text, p.fx.getParameter(AmpSimulator::cabModel));
    EXPECT_STREQ(text, "4x10\" Bass");
}

TEST(AmpSimulator, CombTapsFollowTheirRows)
{
    struct Case
    {
        float comb1, comb2;
        int tap1, tap2;
    };
    // At 48 kHz l = 480 (1 - Comb1)^2 and the second tap is l (1 - Comb2).
    const Case cases[] = {{1.0f, 0.0f, 1, 1}, {1.0f, 1.0f, 1, 1}, {0.0f, 1.0f, 480, 1}, {0.0f, 0.0f, 480, 480},
                          {0.5f, 0.5f, 120, 60},  {0.95f, 0.0f, 1, 1}, {0.9f, 0.0f, 5, 5}};
    for (const Case& c : cases)
    {
        PreparedAmp p;
        p.fx.setParameter(AmpSimulator::comb1, c.comb1);
        p.fx.setParameter(AmpSimulator::comb2, c.comb2);
        EXPECT_EQ(p.fx.getTap1(), c.tap1) << c.comb1 << " " << c.comb2;
        EXPECT_EQ(p.fx.getTap2(), c.tap2) << c.comb1 << " " << c.comb2;
    }
    // Where rounding would reach one slot past the ring (0.01 fs = 441.5), the tap stays inside it.
    PreparedAmp odd(44150.0f);
    odd.fx.setParameter(AmpSimulator::comb1, 0.0f);
    odd.fx.setParameter(AmpSimulator::comb2, 0.0f);
    EXPECT_EQ(odd.fx.getTap1(), odd.fx.getRingSlots() - 1);
    Stereo in(4096), out(4096);
    fillSine(in, 110.0f, 44150.0f);
    odd.render(in, out);
    EXPECT_TRUE(allFinite(out));
}

TEST(AmpSimulator, MonoIgnoresTheRightInputAndStereoKeepsTheChannelsApart)
{
    Stereo in(9600);
    fillSine(in, 220.0f, 48000.0f);
    for (std::size_t i = 0; i < in.right.size(); ++i)
        in.right[i] = 0.3f * std::sin(0.05f * static_cast<float>(i)) + 0.2f;
    for (bool lanes : {true, false})
    {
        SCOPED_TRACE(lanes ? "lanes" : "scalar");
        PreparedAmp mono;
        mono.fx.setUseLanes(lanes);
        mono.fx.setParameter(AmpSimulator::stereoRow, 0.0f);
        mono.fx.setParameter(AmpSimulator::driveRow, 0.6f);
        Stereo monoOut(9600);
        mono.render(in, monoOut);
        EXPECT_TRUE(sameBits(monoOut.left, monoOut.right));

        PreparedAmp leftOnly;
        leftOnly.fx.setUseLanes(lanes);
        leftOnly.fx.setParameter(AmpSimulator::stereoRow, 0.0f);
        leftOnly.fx.setParameter(AmpSimulator::driveRow, 0.6f);
        Stereo silentRight = in, leftOnlyOut(9600);
        silentRight.right.assign(9600, 0.0f);
        leftOnly.render(silentRight, leftOnlyOut);
        EXPECT_TRUE(sameBits(monoOut.left, leftOnlyOut.left)) << "mono read the right input";

        PreparedAmp stereo;
        stereo.fx.setUseLanes(lanes);
        stereo.fx.setParameter(AmpSimulator::driveRow, 0.6f);
        Stereo stereoOut(9600);
        stereo.render(in, stereoOut);
        EXPECT_TRUE(sameBits(stereoOut.left, monoOut.left)) << "the left channel depends on the right";
        EXPECT_FALSE(sameBits(stereoOut.left, stereoOut.right));
    }
}

TEST(AmpSimulator, VectorAndScalarPathsGiveTheSameSamples)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Stereo in(48000);
    fillSine(in, 110.0f, 48000.0f, 0.9f);
    for (std::size_t i = 0; i < in.right.size(); ++i)
        in.right[i] = 0.7f * std::sin(0.013f * static_cast<float>(i));
    in.left[30000] = nan; // the preamp clip takes non-finite samples to its limit in both paths
    in.right[30001] = inf;
    in.left[30002] = -inf;
    in.right[30003] = 1e30f;

    Stereo lanesOut(48000), scalarOut(48000);
    for (bool lanes : {true, false})
    {
        PreparedAmp p;
        p.fx.setUseLanes(lanes);
        Stereo& out = lanes ? lanesOut : scalarOut;
        for (std::int64_t done = 0, block = 0; done < 48000; done += 512, ++block)
        {
            // Rows change while glides run, so ramping blocks and settled blocks both occur.
            if (block % 10 == 3)
                for (std::int64_t row = 0; row < AmpSimulator::rowCount; ++row)
                    p.fx.setParameter(row, std::fmod(0.29f * static_cast<float>(block + row), 1.0f));
            std::uint64_t flags = 0;
            p.fx.process(in.channels(), out.channels(), std::min<std::int64_t>(512, 48000 - done), &flags, done);
        }
    }
    EXPECT_TRUE(sameBits(lanesOut.left, scalarOut.left));
    EXPECT_TRUE(sameBits(lanesOut.right, scalarOut.right));
    EXPECT_TRUE(allFinite(lanesOut));
}

TEST(AmpSimulator, LoudInputAtFullSettingsStaysBoundedInEveryCabinetAtEveryRate)
{
    // At low rates the cabinet's corners lie near or above half the rate; the sections stay
    // inside their stability bound there (D.I. at 8 kHz rang up to infinity before). Above them
    // the peak stays in the range the gain stages give; at 22.05 kHz D.I.'s mid section is held
    // at 95 % of its bound and rings a little above it (8.2).
    struct Rate
    {
        float hz, peakLimit;
    };
    for (const Rate rate : {Rate{8000.0f, 64.0f}, Rate{11025.0f, 64.0f}, Rate{22050.0f, 10.0f}, Rate{44100.0f, 8.0f}, Rate{96000.0f, 8.0f}})
        for (int item = 0; item < AmpSimulator::cabinetCount; ++item)
        {
            SCOPED_TRACE(std::to_string(item) + " at " + std::to_string(rate.hz));
            PreparedAmp p(rate.hz);
            p.fx.setParameter(AmpSimulator::cabModel, static_cast<float>(item) / 10.0f);
            for (auto row : {AmpSimulator::driveRow, AmpSimulator::topBoost, AmpSimulator::biasRow, AmpSimulator::bass,
                             AmpSimulator::mid, AmpSimulator::treble, AmpSimulator::outputRow})
                p.fx.setParameter(row, 1.0f);
            Stereo in(static_cast<std::size_t>(2.0f * rate.hz)), out(in.left.size());
            fillSine(in, 82.4f, rate.hz, 4.0f);
            p.render(in, out);
            float peak = 0.0f;
            for (std::size_t i = 0; i < out.left.size(); ++i)
                peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
            EXPECT_TRUE(allFinite(out));
            EXPECT_LT(peak, rate.peakLimit);
        }
}

TEST(AmpSimulator, ASilentBlockAfterTheTailRendersOnlyWhileAChangeIsPending)
{
    PreparedAmp p;
    Stereo loud(512), silent(512), out(512);
    fillSine(loud, 440.0f, 48000.0f);
    std::uint64_t flags = 0;
    p.fx.process(loud.channels(), out.channels(), 512, &flags, 0);
    for (int b = 0; b < 40; ++b) // use the 0.2 s tail up
    {
        flags = xvProcessFlags::inputSilent;
        p.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    }
    ASSERT_TRUE(flags & xvProcessFlags::outputSilent);

    out.resize(512, 7.0f);
    flags = xvProcessFlags::inputSilent;
    p.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    EXPECT_EQ(out.left[100], 7.0f) << "skipped without a change";

    p.fx.setParameter(AmpSimulator::outputRow, 0.9f);
    flags = xvProcessFlags::inputSilent;
    p.fx.process(silent.channels(), out.channels(), 512, &flags, 0);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent) << "the flag stays set";
    EXPECT_NE(out.left[100], 7.0f) << "rendered while the change was pending";
    EXPECT_NE(p.fx.getOutputGain(), 0.5f * 0.087f) << "the output gain moved toward its new target";
}

TEST(AmpSimulator, ARateChangeResizesAndClearsEverything)
{
    Stereo in(19200), out(19200);
    fillSine(in, 196.0f, 96000.0f, 0.8f);
    PreparedAmp changed;
    changed.fx.setParameter(AmpSimulator::driveRow, 0.7f);
    changed.fx.setParameter(AmpSimulator::comb1, 0.0f); // the longest taps, so the ring holds old samples
    changed.fx.setParameter(AmpSimulator::comb2, 0.0f);
    changed.render(in, out);
    changed.info.setSampleRate(96000.0f);
    changed.fx.setStreamInfo(&changed.info);
    EXPECT_EQ(changed.fx.getRingSlots(), 961);
    Stereo afterChange(19200);
    changed.render(in, afterChange);

    PreparedAmp fresh(96000.0f);
    fresh.fx.setParameter(AmpSimulator::driveRow, 0.7f);
    fresh.fx.setParameter(AmpSimulator::comb1, 0.0f);
    fresh.fx.setParameter(AmpSimulator::comb2, 0.0f);
    fresh.fx.setStreamInfo(&fresh.info);
    Stereo reference(19200);
    fresh.render(in, reference);
    EXPECT_TRUE(sameBits(afterChange.left, reference.left));
    EXPECT_TRUE(sameBits(afterChange.right, reference.right));
}
