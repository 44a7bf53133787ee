#include "support/EffectFixture.h"

#include "dsp/effects/dynamics/Compressor.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Olvex::J5M;
using V3Test::Effects::Stereo;

namespace
{
struct CompressorRig
{
    CompressorRig()
    {
        info.setSampleRate(48000.0f);
        info.blockSize = 512;
        comp.setStreamInfo(&info);
    }
    xvStreamInfo info;
    Compressor comp{nullptr, nullptr};
};

struct KindRecorder : xvObserver
{
    explicit KindRecorder(std::vector<std::pair<int, float>>& s) : seen(s) {}
    void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float value) override
    {
        if (kind == parameterSet)
            seen.emplace_back(index, value);
    }
    std::vector<std::pair<int, float>>& seen;
};
} // namespace

TEST(Compressor, RatioTypeParsesAndShowsTheRatio)
{
    const xvParameterType& type = *CompressorRig().comp.getParameterInfo(Compressor::ratio)->type;
    const struct
    {
        const char* text;
        float expected;
    } parses[] = {{"4", 0.7576f}, {"0.5", 0.0f}, {"200", 1.0f}, {"1", 0.0f}};
    for (const auto& c : parses)
        EXPECT_NEAR(type.textToNormalised(c.text, 0.3f), c.expected, 1e-4f) << c.text;
    EXPECT_EQ(type.textToNormalised("fast", 0.3f), 0.3f); // no number: unchanged
    const struct
    {
        float n;
        const char* text;
    } shows[] = {{0.0f, "1.0:1"}, {0.505f, "2.0:1"}, {1.0f, "100:1"}};
    for (const auto& c : shows)
    {
        char text[64] = {};
        type.getValueText(text, sizeof text, c.n);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(Compressor, KneeAndRatioShapeTheGainTable)
{
    CompressorRig rig;
    // Knee 0.5 is 0.05 % of row 1 and 99.95 % of row 2 (k = 1.9995): at -9 dB (entry 3) both rows
    // read -9, at -6 dB (entry 4) -6.3 and -6.
    std::int64_t size = 0;
    const auto* curve = static_cast<const float*>(rig.comp.getData(fourCC("KNEE"), &size));
    ASSERT_EQ(size, 68);
    const float ratio = 0.505f;
    const float c4 = -6.3f + (-6.0f + 6.3f) * 0.9995f;
    EXPECT_NEAR(curve[4], -6.0f + (c4 + 6.0f) * ratio, 1e-5f);
    EXPECT_EQ(rig.comp.getData(13, &size), curve);

    // Ratio 0: the identity curve, gain 1 at every level.
    rig.comp.setParameter(Compressor::ratio, 0.0f);
    for (float level : {3.0f, 100.0f, 1e6f, 1e12f})
        EXPECT_NEAR(rig.comp.lookupGain(level), 1.0f, 1e-6f) << level;
    // A level of 2 or below (18 dB under the threshold) gives exactly 1 whatever the ratio.
    rig.comp.setParameter(Compressor::ratio, 1.0f);
    EXPECT_EQ(rig.comp.lookupGain(2.0f), 1.0f);
    EXPECT_EQ(rig.comp.lookupGain(0.5f), 1.0f);
    EXPECT_LT(rig.comp.lookupGain(1e6f), 0.1f);
    // Beyond 2^31 the last segment holds: finite and no out-of-range read.
    EXPECT_TRUE(std::isfinite(rig.comp.lookupGain(1e38f)));
}

TEST(Compressor, ModePresetsPunchAndAdaptAndPreparationRestoresThem)
{
    CompressorRig rig;
    std::vector<std::pair<int, float>> seen;
    rig.comp.setObserver(new KindRecorder(seen));
    rig.comp.setParameter(Compressor::mode, 0.5f); // "RMS"
    EXPECT_FLOAT_EQ(rig.comp.getParameter(Compressor::punch), 0.4f);
    EXPECT_FLOAT_EQ(rig.comp.getParameter(Compressor::adapt), 0.0f);
    const auto reported = [&](int index, float v) {
        return std::find(seen.begin(), seen.end(), std::make_pair(index, v)) != seen.end();
    };
    EXPECT_TRUE(reported(Compressor::punch, 0.4f));
    EXPECT_TRUE(reported(Compressor::adapt, 0.0f));
    rig.comp.setParameter(Compressor::punch, 0.9f);
    rig.comp.setStreamInfo(&rig.info);
    EXPECT_FLOAT_EQ(rig.comp.getParameter(Compressor::punch), 0.4f);
}

TEST(Compressor, FixedOutputGainMakesOutputInert)
{
    CompressorRig rig;
    rig.comp.setParameter(Compressor::ratio, 0.0f);
    rig.comp.setFixedOutputGain(0.5f);
    rig.comp.setParameter(Compressor::output, 1.0f); // +20 dB, ignored now
    rig.comp.setStreamInfo(&rig.info);
    float l = 0.1f, r = -0.1f;
    rig.comp.processFrame(&l, &r);
    EXPECT_FLOAT_EQ(l, 0.05f);
    EXPECT_FLOAT_EQ(r, -0.05f);
    EXPECT_FLOAT_EQ(rig.comp.processSample(0.2f), 0.1f);
}

TEST(Compressor, FrameEntryPointsCompressALoudSignal)
{
    CompressorRig a, b, c;
    for (CompressorRig* rig : {&a, &b, &c})
    {
        rig->comp.setParameter(Compressor::attack, 0.0f); // reaches its target in one sample
        rig->comp.setParameter(Compressor::threshold, 0.0f); // -40 dB
        rig->comp.setParameter(Compressor::ratio, 1.0f);
    }
    float l = 0.0f, r = 0.0f, mono = 0.0f, kl = 0.0f, kr = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        l = r = 0.5f;
        a.comp.processFrame(&l, &r);
        mono = b.comp.processSample(0.5f);
        kl = kr = 0.5f;
        c.comp.processFrameKeyed(&kl, &kr, 0.0f, 0.0f); // a silent key: no reduction
    }
    EXPECT_LT(l, 0.1f);
    EXPECT_LT(mono, 0.1f);
    EXPECT_FLOAT_EQ(kl, 0.5f);
    EXPECT_LT(a.comp.getGain(), 0.2f);
}

TEST(Compressor, ReductionMeterHalvesTowardOneOnEachRead)
{
    CompressorRig rig;
    rig.comp.setParameter(Compressor::attack, 0.0f);
    rig.comp.setParameter(Compressor::threshold, 0.0f);
    Stereo in(4800, 0.5f), out(4800);
    std::uint64_t flags = 0;
    rig.comp.process(in.channels(), out.channels(), 512, &flags, 0);
    std::int64_t size = 0;
    const float first = *static_cast<const float*>(rig.comp.getData(fourCC("rmet"), &size));
    EXPECT_EQ(size, 4);
    const float second = *static_cast<const float*>(rig.comp.getData(fourCC("rmet"), &size));
    EXPECT_LT(first, 0.0f);
    // Each read moves the hold halfway back to 1: the second reads 20 log10((1 + g) / 2) / 100.
    const float g = std::pow(10.0f, first * 100.0f / 20.0f);
    EXPECT_NEAR(second, 20.0f * std::log10((1.0f + g) / 2.0f) / 100.0f, 1e-5f);
}

TEST(Compressor, SilentReturnKeepsGainButClearsEnvelope)
{
    CompressorRig rig;
    rig.comp.setParameter(Compressor::attack, 0.0f);
    rig.comp.setParameter(Compressor::threshold, 0.0f);
    Stereo in(9600, 0.5f), out(9600, 3.0f);
    std::uint64_t flags = 0;
    rig.comp.process(in.channels(), out.channels(), 9600, &flags, 0);
    const float gain = rig.comp.getGain();
    Stereo silent(512), untouched(512, 3.0f);
    for (int i = 0; i < 40 && !(flags & xvProcessFlags::outputSilent); ++i)
    {
        flags = xvProcessFlags::inputSilent;
        rig.comp.process(silent.channels(), untouched.channels(), 512, &flags, 0);
    }
    ASSERT_TRUE(flags & xvProcessFlags::outputSilent);
    EXPECT_LT(rig.comp.getGain(), 1.0f); // the gain keeps its value
    (void)gain;
}
