// The spectral processor: band positions, latency and the dry delay, the dissolve threshold,
// the inverted band, note-on handling, and the Rate row that belongs to each instance.

#include "tests/dsp/effects/support/EffectFixture.h"

#include "dsp/core/xvEvent.h"
#include "dsp/effects/spectral/Spectral.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

namespace
{
Spectral& spectral(EffectRig& rig) { return static_cast<Spectral&>(rig.fx()); }

double energy(const std::vector<float>& x, std::size_t from)
{
    double e = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

/** Normalised value of f on the 20 .. 20000 Hz Exp row. */
float hzRow(float hz) { return std::log(hz / 20.0f) / std::log(1000.0f); }

struct KindObserver : xvObserver
{
    explicit KindObserver(int& n) : rowChanges(n) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float) override
    {
        if (kind == descriptionChanged && index == Spectral::rateIndex)
            ++rowChanges;
    }
    int& rowChanges;
};
} // namespace

TEST(Spectral, DefaultBandAt44kSpansPositionsTwoTo1858)
{
    EffectRig rig("Spectral", 44100.0f, 512);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(spectral(rig).analyser(c).bandLow, 2);
        EXPECT_EQ(spectral(rig).analyser(c).bandHigh, 1858);
        EXPECT_EQ(spectral(rig).analyser(c).minLevel, 0.0f) << "Min Level -100 dB: the gate is off";
        EXPECT_EQ(spectral(rig).analyser(c).maxLevel, 1.0f);
    }
}

TEST(Spectral, ReportsLatency2048AndDelaysTheDrySignalBy2047)
{
    EffectRig rig("Spectral");
    std::int64_t size = 0;
    const auto* latency = static_cast<const std::int32_t*>(rig.fx().getData(fourCC("ltcy"), &size));
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(*latency, 2048);
    EXPECT_EQ(size, 4);

    rig.fx().setParameter(Spectral::mix, 0.0f);
    rig.fx().setStreamInfo(&rig.info);
    Stereo in(8192), out(8192);
    fillSine(in, 440.0f, 48000.0f);
    rig.render(in, out, 512);
    for (std::size_t i = 0; i < 2047; ++i)
        ASSERT_EQ(out.left[i], 0.0f) << i;
    for (std::size_t i = 2047; i < in.left.size(); ++i)
        ASSERT_EQ(out.left[i], in.left[i - 2047]) << i;
}

TEST(Spectral, DissolveBelowOnePercentNeverMasks)
{
    struct Case
    {
        float dissolve;
        int fewestMasked, mostMasked;
    };
    for (const Case c : {Case{0.005f, 0, 0}, Case{0.0f, 0, 0}, Case{1.0f, 900, 1024}})
    {
        SCOPED_TRACE(c.dissolve);
        EffectRig rig("Spectral");
        rig.fx().setParameter(Spectral::dissolve, c.dissolve); // Rate 0: a redraw every frame
        rig.fx().setStreamInfo(&rig.info);
        Stereo in(48000), out(48000);
        fillSine(in, 440.0f, 48000.0f);
        rig.render(in, out, 512);
        int masked = 0;
        for (int k = 0; k < SpectralOverlapFFT::binCount; ++k)
            masked += spectral(rig).analyser(0).isMasked(k) ? 1 : 0;
        EXPECT_GE(masked, c.fewestMasked);
        EXPECT_LE(masked, c.mostMasked);
    }
}

TEST(Spectral, MinAboveMaxRemovesTheBandBetween)
{
    struct Case
    {
        float hz;
        bool passes;
    };
    for (const Case c : {Case{1000.0f, false}, Case{200.0f, true}, Case{10000.0f, true}})
    {
        SCOPED_TRACE(c.hz);
        EffectRig rig("Spectral");
        rig.fx().setParameter(Spectral::minFreq, hzRow(5000.0f));
        rig.fx().setParameter(Spectral::maxFreq, hzRow(500.0f));
        rig.fx().setStreamInfo(&rig.info);
        Stereo in(24000), out(24000);
        fillSine(in, c.hz, 48000.0f, 0.01f); // quiet: below the level window's limit
        rig.render(in, out, 512);
        const double ratio = energy(out.left, 8192) / energy(in.left, 8192);
        if (c.passes)
            EXPECT_GT(ratio, 0.3);
        else
            EXPECT_LT(ratio, 1e-3);
    }
}

TEST(Spectral, NoteOnsWithVelocitySetTheHarmonizeFrequency)
{
    EffectRig rig("Spectral");
    Spectral& fx = spectral(rig);
    EXPECT_EQ(fx.analyser(0).harmonizeFrequency, 220.0f);
    struct Case
    {
        std::uint8_t status, key, velocity;
        int answer;
        float hz;
    };
    for (const Case c : {Case{0x90, 69, 100, 1, 880.0f}, Case{0x90, 45, 0, 0, 880.0f}, Case{0x93, 45, 1, 1, 220.0f},
                         Case{0x80, 69, 100, 0, 220.0f}, Case{0x10, 81, 5, 1, 1760.0f}})
    {
        xvEvent e;
        e.kind = c.status;
        e.data1 = c.key;
        e.data2 = c.velocity;
        EXPECT_EQ(fx.processEvent(&e), c.answer) << int(c.status) << " " << int(c.key);
        EXPECT_FLOAT_EQ(fx.analyser(0).harmonizeFrequency, c.hz);
        EXPECT_FLOAT_EQ(fx.analyser(1).harmonizeFrequency, c.hz);
    }
}

TEST(Spectral, SyncSwitchesOnlyThisInstancesRateRow)
{
    EffectRig a("Spectral"), b("Spectral");
    int rowChanges = 0;
    a.fx().setObserver(new KindObserver(rowChanges));
    const xvParameterType* freeType = a.fx().getParameterInfo(Spectral::rateIndex)->type;
    a.fx().setParameter(Spectral::rateIndex, 0.3f);
    a.fx().setParameter(Spectral::sync, 1.0f);
    EXPECT_EQ(rowChanges, 1);
    EXPECT_NE(a.fx().getParameterInfo(Spectral::rateIndex)->type, freeType);
    EXPECT_EQ(b.fx().getParameterInfo(Spectral::rateIndex)->type, freeType) << "the second instance keeps its own row";
    EXPECT_EQ(a.fx().getParameter(Spectral::rateIndex), 0.3f);
    // 0.3 of the 11-item list is "1/4" (one beat): 682 frames of beats per cycle.
    EXPECT_NEAR(spectral(a).analyser(0).rate, 682.0f / 24000.0f, 1e-6f);
    a.fx().setParameter(Spectral::sync, 1.0f);
    EXPECT_EQ(rowChanges, 1) << "no change, no notice";
    EXPECT_TRUE(a.fx().isTempoSyncable(Spectral::rateIndex));
}

TEST(Spectral, HarmonicDistanceFindsTheNearestMultipleFromTheSecond)
{
    struct Case
    {
        float j, h, expected;
    };
    for (const Case c : {Case{10.0f, 20.0f, 10000.0f}, Case{20.0f, 20.0f, 10000.0f}, Case{30.0f, 20.0f, 10.0f},
                         Case{41.0f, 20.0f, 1.0f}, Case{59.0f, 20.0f, 1.0f}, Case{2046.0f, 1.5186f, 0.0f}})
        EXPECT_NEAR(SpectralOverlapFFT::harmonicDistance(c.j, c.h), c.expected, 0.76f) << c.j << " / " << c.h;
}

TEST(Spectral, LevelWindowKeepsQuietBinsAndPullsLoudOnesDown)
{
    struct Case
    {
        float amplitude, maxLevel, minLevel;
        double lowest, highest;
        const char* what;
    };
    // A sine of amplitude a has a bin power of about 256 a^2: 0.0256 at 0.01, 64 at 0.5.
    for (const Case c : {Case{0.01f, 1.0f, 0.0f, 0.3, 3.0, "quiet: below Max Level 0 dB, kept"},
                         Case{0.5f, 1.0f, 0.0f, 0.0, 0.1, "loud: pulled toward 1 / power"},
                         Case{0.01f, 0.005f, 0.0f, 0.0, 1e-6, "Max Level below 0.01: every bin with power goes"},
                         Case{0.01f, 1.0f, 0.95f, 0.0, 1e-3, "below Min Level: gated"}})
    {
        SCOPED_TRACE(c.what);
        EffectRig rig("Spectral");
        rig.fx().setParameter(Spectral::maxLev, c.maxLevel);
        rig.fx().setParameter(Spectral::minLev, c.minLevel);
        rig.fx().setStreamInfo(&rig.info);
        Stereo in(24000), out(24000);
        fillSine(in, 1000.0f, 48000.0f, c.amplitude);
        rig.render(in, out, 512);
        const double ratio = energy(out.left, 8192) / energy(in.left, 8192);
        EXPECT_GE(ratio, c.lowest);
        EXPECT_LE(ratio, c.highest);
    }
}
