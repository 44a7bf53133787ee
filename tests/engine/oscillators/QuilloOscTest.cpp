#include "engine/modules/ModuleFactories.h"
#include "engine/oscillators/QuilloOsc.h"
#include "kernel/Json.h"
#include "kernel/MainThread.h"
#include "tests/engine/oscillators/OscModuleTestSupport.h"
#include "tests/engine/oscillators/OscillatorLayerRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Znt::Osc::QuilloOsc;
using namespace V3Test;
namespace P = Znt::Osc::Quillo::Parameter;

namespace
{
using Voice = QuilloOsc::Voice;

Voice* play(QuilloOsc& osc, int key)
{
    return static_cast<Voice*>(osc.noteOn(static_cast<std::uint8_t>(key), 100, 0, nullptr));
}

float wrapped(float x)
{
    return x - std::floor(x);
}
} // namespace

TEST(QuilloOsc, DescriptorRegistrationAndParameters)
{
    QuilloOsc::registerType();
    OscPtr<Znt::ZntOsc> made(Znt::OscsFactory::instance()->createPlugin("@QuilloOsc", nullptr, "osc"));
    ASSERT_NE(made, nullptr);
    auto* osc = dynamic_cast<QuilloOsc*>(made.get());
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(osc->getPluginInfo().name, "Quillo Osc");
    EXPECT_EQ(osc->getPluginInfo().flags, 10u);
    EXPECT_FLOAT_EQ(osc->getPluginInfo().weight, 0.25f);
    EXPECT_EQ(osc->getOscSettings().extension, nullptr);

    ASSERT_EQ(osc->getNumParameters(), 35);
    const std::pair<int, const char*> names[] = {{4, "Pan"}, {11, "Shape1"}, {13, "Shap3"}, {18, "Level4"}, {22, "Transpose4"}, {34, "Phase4"}};
    for (const auto& [index, name] : names)
        EXPECT_EQ(osc->getParameterName(index), name) << index;
    const std::pair<int, float> defaults[] = {{11, 0.0f}, {15, 1.0f}, {16, 0.0f}, {19, 0.5f}, {27, 0.5f}, {31, 0.5f}, {3, 0.5f}};
    for (const auto& [index, value] : defaults)
        EXPECT_EQ(osc->getParameterDefaultValue(index), value) << index;
    for (int i = 11; i < 35; ++i)
        EXPECT_EQ(osc->isParameterBipolar(i), i >= 19 && i <= 26) << i;
}

TEST(QuilloOsc, ParameterTexts)
{
    auto osc = makeOsc<QuilloOsc>();
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {13, 1.0f, "Pulse"},     {11, 0.0f, "Triangle"},  {11, 0.5f, "Ramp"},  {11, 0.49f, "Half Tri/Saw"}, {12, 0.8f, "Saw"},
        {19, 0.75f, "12"},       {20, 0.0f, "-24"},       {23, 0.0f, "-100"},  {26, 1.0f, "100"},           {15, 0.5f, "50 %"},
        {31, 0.25f, "25 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(osc->parameterValueToText(c.index, c.value), c.text) << c.index << " at " << c.value;
}

TEST(QuilloOsc, DisplayVersionMovesForShapesPulseWidthsAndPhases)
{
    auto osc = makeOsc<QuilloOsc>();
    EXPECT_EQ(osc->getDisplayVersion(), 1);
    for (int i = 0; i < 35; ++i)
    {
        const std::int32_t before = osc->getDisplayVersion();
        osc->setParameterValue(i, 0.3f);
        const bool shown = (i >= 11 && i <= 14) || i >= 27;
        EXPECT_EQ(osc->getDisplayVersion() != before, shown) << i;
    }
}

TEST(QuilloOsc, WaveformProviderShowsTheLanePulseWidth)
{
    auto osc = makeOsc<QuilloOsc>();
    EXPECT_EQ(osc->getNumWaveformProviders(), 4);
    EXPECT_EQ(osc->makeWaveformProvider(4, 100, 1), nullptr);
    EXPECT_EQ(osc->makeWaveformProvider(0, -3, 1), nullptr);

    osc->setParameterValue(P::shape1 + 1, 1.0f); // lane 2: pulse
    osc->setParameterValue(P::pw1 + 1, 0.0f);    // high for 5 % of the period
    auto display = osc->makeWaveformProvider(1, 1000, 1);
    ASSERT_NE(display, nullptr);
    EXPECT_THROW((void)display->getSample(1000), std::out_of_range);
    // c = 2 × cycles / points: two periods over the display.
    int high = 0;
    for (int i = 0; i < 1000; ++i)
        high += display->getSample(i) > 0.0f;
    EXPECT_NEAR(high, 50, 4);

    osc->setParameterValue(P::pw1 + 1, 1.0f);
    EXPECT_TRUE(display->refreshIfChanged());
    high = 0;
    for (int i = 0; i < 1000; ++i)
        high += display->getSample(i) > 0.0f;
    EXPECT_NEAR(high, 950, 4);
}

TEST(QuilloOsc, PitchFollowsKeyTransposeAndFine)
{
    struct Case
    {
        int index;
        float value;
        double semitones;
    };
    const Case cases[] = {
        {P::level1, 1.0f, 0.0},       // the default triangle
        {P::transpose1, 0.75f, 12.0}, // an octave up
        {P::fine1, 0.0f, -1.0},       // a semitone down
        {P::transpose1, 0.0f, -24.0},
        {Znt::ZntOsc::kPitch, 0.0f, -12.0},
    };
    for (const Case& c : cases)
    {
        auto osc = makeOsc<QuilloOsc>();
        osc->setParameterValue(c.index, c.value);
        play(*osc, 69);
        const auto out = StereoRender::of(*osc, 44100);
        EXPECT_NEAR(measureFrequency(out.left, 44100.0), 440.0 * std::pow(2.0, c.semitones / 12.0), 0.05) << c.index << " at " << c.value;
    }
}

TEST(QuilloOsc, FreshVoiceStartsItsTriangleAtHalfPhaseAndFadesIn)
{
    // Phase 0.5 is the triangle's trough; the voice fades in over a quarter period (42 samples
    // at 261.6 Hz), so the first sample is the trough times 1/42.
    auto osc = makeOsc<QuilloOsc>();
    Voice* v = play(*osc, 60);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getLanes().bank.phase[0], 0.0f);
    const auto out = StereoRender::of(*osc, 1);
    float gl = 0.0f;
    float gr = 0.0f;
    v->computeOutputGains(gl, gr);
    const double quarterPeriod = std::ceil(0.25 * 44100.0 / (440.0 * std::pow(2.0, -9.0 / 12.0)));
    EXPECT_NEAR(out.left[0] / gl, -1.0 / quarterPeriod, 0.02 / quarterPeriod);
}

TEST(QuilloOsc, ShapeAndPhaseChangesMoveTheRunningLane)
{
    auto a = makeOsc<QuilloOsc>();
    auto b = makeOsc<QuilloOsc>();
    Voice* va = play(*a, 60);
    Voice* vb = play(*b, 60);
    StereoRender::of(*a, 256);
    StereoRender::of(*b, 256);

    // "Phase1" 0.5 → 0.7 shifts lane 1 by 0.2 of a period at the next block.
    b->setParameterValue(P::phase1, 0.7f);
    StereoRender::of(*a, 128);
    StereoRender::of(*b, 128);
    EXPECT_NEAR(wrapped(vb->getLanes().bank.phase[0] - va->getLanes().bank.phase[0]), 0.2f, 1e-4f);

    // Triangle → Saw moves the phase by +0.25, and back by −0.25.
    const float before = vb->getLanes().bank.phase[0];
    b->setParameterValue(P::shape1, 0.8f);
    b->beginBlock();
    EXPECT_NEAR(wrapped(vb->getLanes().bank.phase[0] - before), 0.25f, 1e-6f);
    b->setParameterValue(P::shape1, 0.0f);
    b->beginBlock();
    EXPECT_NEAR(vb->getLanes().bank.phase[0], before, 1e-6f);
}

// Fade-in, level and pan, shared by every oscillator module: OscillatorModuleSharedTest.
TEST(QuilloOsc, LaneLevelZeroSilencesTheLane)
{
    auto osc = makeOsc<QuilloOsc>();
    osc->setParameterValue(P::level1, 0.0f);
    play(*osc, 60);
    const auto out = StereoRender::of(*osc, 2048);
    EXPECT_LT(rms(out.left, 0, 2048), 1e-3);
    EXPECT_LT(rms(out.right, 0, 2048), 1e-3);
}

TEST(QuilloOsc, PhaseChangesWhileRenderingDoNotAllocate)
{
    auto osc = makeOsc<QuilloOsc>();
    osc->setParameterValue(Znt::ZntOsc::kFadein, 0.5f);
    StereoRender::of(*osc, 128);
    std::vector<float> l(128), r(128);
    float* outs[2] = {l.data(), r.data()};
    AllocationCounter counter;
    for (int key = 40; key < 48; ++key)
        play(*osc, key);
    for (int block = 0; block < 50; ++block)
    {
        // every parameter but bypass moves inside the counted blocks
        for (int i = 1; i < osc->getNumParameters(); ++i)
            osc->setParameterValue(i, 0.01f * static_cast<float>((block + i) % 100));
        osc->beginBlock();
        osc->renderAdding(nullptr, outs, 0, 128);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(QuilloOsc, HeldVoiceCarriesNoOffset)
{
    // The fat triangle bends its two halves unequally, an offset of 1/30 of its peak; a held voice
    // keeps its mean under 0.5 % of its peak, alone and in the detuned pad's four-lane mix.
    struct Case
    {
        const char* name;
        std::vector<float> values; // parameters from 0, the rest at their defaults
    };
    const Case cases[] = {
        {"defaults", {}},
        {"fat triangle", {1.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.2f}},
        {"detuned pad", {1.0f, 0.0f,  0.8f,  0.35f, 0.5f,  0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.8f,
                         0.8f, 0.2f,  0.0f,  0.5f,  0.5f,  0.35f, 0.4f, 0.5f, 0.5f, 0.75f, 0.25f, 0.45f,
                         0.55f, 0.5f, 0.5f,  0.5f,  0.5f,  0.5f, 0.5f, 0.5f, 0.3f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases)
        for (const int key : {45, 60})
        {
            auto osc = makeOsc<QuilloOsc>();
            for (std::size_t i = 0; i < c.values.size(); ++i)
                osc->setParameterValue(static_cast<int>(i), c.values[i]);
            play(*osc, key);
            const auto out = StereoRender::of(*osc, 44100);
            double sum = 0.0;
            double peak = 0.0;
            for (const float s : out.left)
            {
                sum += s;
                peak = std::max(peak, static_cast<double>(std::fabs(s)));
            }
            ASSERT_GT(peak, 0.0) << c.name;
            EXPECT_LT(std::fabs(sum / static_cast<double>(out.left.size())) / peak, 0.005) << c.name << " key " << key;
        }
}

namespace
{
/** Chords of one, three, five and four notes over a pad of saws, a pulse, a fat triangle and a
    half triangle/saw with a short fade-in, with phase, level and pulse-width changes, a bend and
    releases between them. */
std::vector<float> playChords(int block, bool heldRenders, int* plannedBlocks = nullptr)
{
    Znt::ILayerHost::setHeldRendersAllowed(heldRenders);
    V3Test::OscillatorLayerRig rig("@QuilloOsc");
    const std::pair<int, float> settings[] = {
        {Znt::ZntOsc::kFadein, 0.5f}, {P::shape1, 0.8f},     {P::shape1 + 1, 1.0f},     {P::shape1 + 2, 0.2f},
        {P::shape1 + 3, 0.4f},        {P::level1, 0.5f},     {P::level1 + 1, 0.3f},     {P::level1 + 2, 0.35f},
        {P::level1 + 3, 0.4f},        {P::transpose1, 0.52f}, {P::fine1 + 1, 0.45f},    {P::pw1 + 1, 0.3f},
    };
    for (const auto& [index, value] : settings)
        rig.osc->setParameterValue(index, value);
    std::vector<float> out;
    rig.midi(0x90, 60, 100);
    rig.render(3000, block, out);
    for (const std::uint8_t key : {48, 55})
        rig.midi(0x90, key, 90);
    rig.render(3000, block, out);
    for (const std::uint8_t key : {64, 67})
        rig.midi(0x90, key, 80);
    rig.render(3000, block, out);
    rig.osc->setParameterValue(P::phase1 + 1, 0.7f);
    rig.osc->setParameterValue(P::level1 + 2, 0.6f);
    rig.render(2000, block, out);
    rig.midi(0xE0, 0, 80);
    rig.osc->setParameterValue(P::pw1 + 1, 0.6f);
    rig.render(2000, block, out);
    rig.midi(0x80, 55, 0);
    rig.render(3000, block, out);
    Znt::ILayerHost::setHeldRendersAllowed(true);
    if (plannedBlocks != nullptr)
        *plannedBlocks = rig.plannedBlocks;
    return out;
}
} // namespace

// Held renders (the voices' held render, and the layer's held-span plan whose sources render up to
// four voices side by side) give the samples of full renders, bit for bit, at every host block.
TEST(QuilloOsc, HeldRendersGiveTheSamplesOfFullRenders)
{
    for (const int block : {1, 3, 16, 100})
    {
        const std::vector<float> reference = playChords(block, false);
        int planned = 0;
        const std::vector<float> held = playChords(block, true, &planned);
        ASSERT_EQ(reference.size(), held.size());
        for (std::size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(reference[i]), std::bit_cast<std::uint32_t>(held[i]))
                << "block " << block << ", frame " << i / 2 << (i % 2 == 0 ? " left" : " right");
        if (block < 128)
        {
            EXPECT_GT(planned, 0) << "block " << block << ": no span rendered from the plan";
        }
    }
}
