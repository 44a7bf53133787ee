#include "tests/dsp/synths/modernanalog/OscModelTestRig.h"

namespace oscModelPolyTest
{
using namespace oscModelTest;
constexpr int polySaw = 3;
constexpr int polySquare = 4;

TEST(OscModelPoly, VoiceCountIsSetOnlyAtReset)
{
    const struct
    {
        int model;
        float p1;
        int voices;
    } cases[] = {{polySaw, 0.0f, 2}, {polySaw, 0.5f, 4}, {polySaw, 1.0f, 6},
                 {polySquare, 0.0f, 2}, {polySquare, 0.5f, 3}, {polySquare, 1.0f, 4}};
    for (const auto& c : cases)
    {
        OscillatorModelBank bank;
        bank.start(c.model, 48000.0f, 0.0f);
        bank.setControls(true, c.p1, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 220.0f);
        EXPECT_EQ(bank.polyModel().voiceCount, c.voices) << "model " << c.model << " p1 " << c.p1;
        EXPECT_FLOAT_EQ(bank.polyModel().gainNorm, 0.5f * std::pow(0.8f, static_cast<float>(c.voices / 2)));
        bank.setControls(false, 1.0f - c.p1, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 220.0f);
        EXPECT_EQ(bank.polyModel().voiceCount, c.voices) << "p1 changes during a note do nothing";
    }
}

TEST(OscModelPoly, OctavePatternAndIncrementLimit)
{
    const struct
    {
        float p3;
        std::array<float, 6> factors;
    } cases[] = {{0.0f, {1, 1, 1, 1, 1, 1}}, {0.25f, {1, 1, 1, 1, 1, 2}}, {1.0f, {1, 1, 2, 4, 2, 4}}};
    for (const auto& c : cases)
    {
        OscillatorModelBank bank;
        bank.start(polySaw, 48000.0f, 0.0f);
        bank.setControls(true, 1.0f, 0.0f, c.p3, 0.0f, 0.0f, 0.0f, 220.0f);
        float l, r;
        bank.render(220.0f, &l, &r);
        for (int i = 0; i < 6; ++i)
        {
            const float factor = c.factors[static_cast<std::size_t>(i)];
            EXPECT_FLOAT_EQ(bank.polyModel().octave[i], factor) << "p3 " << c.p3 << " voice " << i;
            // Without drift depth each voice runs at exactly note x octave factor.
            EXPECT_FLOAT_EQ(bank.polyModel().voices[i].inc, 220.0f / 48000.0f * factor) << "voice " << i;
        }
    }

    for (int model : {polySaw, polySquare})
    {
        OscillatorModelBank bank;
        bank.start(model, 48000.0f, 0.0f);
        bank.setControls(true, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 20000.0f);
        float l, r;
        for (int i = 0; i < 4000; ++i)
        {
            bank.render(20000.0f, &l, &r);
            for (int v = 0; v < bank.polyModel().voiceCount; ++v)
                ASSERT_LE(bank.polyModel().voices[v].inc, 0.25f) << "model " << model << " voice " << v;
        }
    }
}

TEST(OscModelPoly, DriftDepthDetunesAllButTheCentreVoice)
{
    OscillatorModelBank bank;
    bank.start(polySaw, 48000.0f, 0.0f);
    bank.setControls(true, 1.0f, 0.0f, 0.0f, 0.8f, 1.0f, 0.0f, 220.0f);
    float l, r;
    bool moved = false;
    for (int i = 0; i < 48000; ++i)
    {
        bank.render(220.0f, &l, &r);
        ASSERT_FLOAT_EQ(bank.polyModel().voices[3].inc, 220.0f / 48000.0f) << "position 0 never drifts";
        moved = moved || std::fabs(bank.polyModel().voices[0].inc / (220.0f / 48000.0f) - 1.0f) > 0.01f;
    }
    EXPECT_TRUE(moved) << "the outer voices wander";
}

TEST(OscModelPoly, FlutterGatesTheLevelsAndRaisesTheGain)
{
    for (int model : {polySaw, polySquare})
    {
        // p6 = 0.4: flutter below 1, every voice settles at full level.
        OscillatorModelBank bank;
        bank.start(model, 48000.0f, 0.0f);
        bank.setControls(true, 1.0f, 0.0f, 0.0f, 0.5f, 0.3f, 0.4f, 220.0f);
        float l, r;
        for (int i = 0; i < 48000; ++i)
            bank.render(220.0f, &l, &r);
        for (int v = 0; v < bank.polyModel().voiceCount; ++v)
            EXPECT_NEAR(bank.polyModel().voices[v].amp, 1.0f, 1e-3f) << "model " << model << " voice " << v;

        // p6 = 1: the levels pulse with the walk; the gain doubles.
        bank.start(model, 48000.0f, 0.0f);
        bank.setControls(true, 1.0f, 0.0f, 0.0f, 0.5f, 0.3f, 1.0f, 220.0f);
        EXPECT_FLOAT_EQ(bank.polyModel().gain, 2.0f * bank.polyModel().gainNorm);
        float lo = 1.0f, hi = 0.0f;
        for (int i = 0; i < 96000; ++i)
        {
            bank.render(220.0f, &l, &r);
            lo = std::min(lo, bank.polyModel().voices[0].amp);
            hi = std::max(hi, bank.polyModel().voices[0].amp);
        }
        EXPECT_LT(lo, 0.3f) << "model " << model;
        EXPECT_GT(hi, 0.7f) << "model " << model;
    }
}

TEST(OscModelPoly, TwoVoicesArePannedHardAndPitched)
{
    for (int model : {polySaw, polySquare})
    {
        const Params p{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        const Rendered r = renderModel(model, 48000.0f, p, 220.0f, 4800);
        float peakL = 0.0f, peakR = 0.0f;
        for (std::size_t i = 0; i < r.mono.size(); ++i)
        {
            ASSERT_FLOAT_EQ(r.mono[i], (r.left[i] + r.right[i]) * 0.58f);
            peakL = std::max(peakL, std::fabs(r.left[i]));
            peakR = std::max(peakR, std::fabs(r.right[i]));
        }
        EXPECT_GT(peakL, 0.3f) << "voice 0 plays left";
        EXPECT_GT(peakR, 0.3f) << "voice 1 plays right";
        EXPECT_NEAR(cents(pitchAt220(model, p), 220.0), 0.0, 5.0) << "model " << model;
    }
}

TEST(OscModelPoly, BoundedClampedAndAllocationFree)
{
    for (int model : {polySaw, polySquare})
    {
        expectBoundedAtEveryCorner(model);
        expectControlsClamped(model);
        expectRenderAllocationFree(model);
    }
}
} // namespace oscModelPolyTest
