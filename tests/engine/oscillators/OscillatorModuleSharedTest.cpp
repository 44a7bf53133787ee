// What every oscillator module shares through the oscillator base: the fade-in ramp, level
// and pan, and rendering without allocation. A new oscillator module gets these checks by
// joining OscillatorModuleTypes; each module's own test file keeps its own sound.

#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/QuilloOsc.h"
#include "engine/oscillators/WavetableOsc.h"
#include "tests/engine/oscillators/OscModuleTestSupport.h"
#include "tests/engine/oscillators/WavetableOscTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using V3Test::rms;
using V3Test::StereoRender;
using Znt::Osc::PerihelonOsc;
using Znt::Osc::QuilloOsc;
using Znt::Osc::WavetableOsc;

/** How a test gets a sounding module of type M (started at the per-note level, voices built),
    and whether its voices ramp their own output by "Fadein". */
template <typename M>
struct Sounding
{
    static constexpr bool rampsFadein = true;
    static V3Test::OscPtr<M> make() { return V3Test::makeOsc<M>(); }
};

/** The wavetable oscillator plays a sine table from the fixture's content pack. Its voice
    renders without the oscillator's own "Fadein" ramp (a note's start ramp is the layer
    voice's), so there the parameter must leave the sound as it is. */
template <>
struct Sounding<WavetableOsc>
{
    static constexpr bool rampsFadein = false;
    static V3Test::OscPtr<WavetableOsc> make()
    {
        V3Test::OscPtr<WavetableOsc> osc = V3Test::makeOsc();
        osc->setWavetable("sine.wav", false);
        return osc;
    }
};

template <typename M>
class OscillatorModule : public ::testing::Test
{
protected:
    OscillatorModule()
    {
        pack.writeMain("sine.wav", V3Test::wavBytes(V3Test::makeFrames([](int, double t) { return 0.5 * std::sin(2.0 * V3Test::testPi * t); })));
        pack.install();
    }

    static V3Test::OscPtr<M> make() { return Sounding<M>::make(); }
    static void play(M& osc, int key) { osc.noteOn(static_cast<std::uint8_t>(key), 100, 0, nullptr); }

    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
};

using OscillatorModuleTypes = ::testing::Types<PerihelonOsc, QuilloOsc, WavetableOsc>;
TYPED_TEST_SUITE(OscillatorModule, OscillatorModuleTypes);

TYPED_TEST(OscillatorModule, FadeinRampsTheOutputFromSilence)
{
    // Same note with and without "Fadein" 1 (100 ms, 4410 samples): the ratio is the ramp.
    auto plain = this->make();
    auto faded = this->make();
    faded->setParameterValue(Znt::ZntOsc::kFadein, 1.0f);
    this->play(*plain, 60);
    this->play(*faded, 60);
    const auto a = StereoRender::of(*plain, 8192);
    const auto b = StereoRender::of(*faded, 8192);
    if constexpr (!Sounding<TypeParam>::rampsFadein)
    {
        EXPECT_EQ(b.left, a.left) << "a module without its own ramp sounds the same with \"Fadein\"";
        return;
    }
    int checked = 0;
    for (std::size_t i = 50; i < 4410; i += 50)
    {
        if (std::fabs(a.left[i]) < 0.05f)
            continue;
        EXPECT_NEAR(b.left[i] / a.left[i], static_cast<float>(i + 1) / 4410.0f, 1e-3f) << i;
        ++checked;
    }
    EXPECT_GT(checked, 20);
    for (std::size_t i = 4410; i < 8192; ++i)
        ASSERT_NEAR(b.left[i], a.left[i], 1e-6f) << i;
}

TYPED_TEST(OscillatorModule, NotesStartWithoutAStepAtTheDefaults)
{
    // The first sample of a note moves no further from silence than the note's steepest steady
    // step: no click, whatever phase the oscillator starts at.
    for (int key : {33, 57, 81, 105})
    {
        auto osc = this->make();
        this->play(*osc, key);
        const auto out = StereoRender::of(*osc, 16384);
        float steepest = 0.0f;
        for (std::size_t i = 8192; i < out.left.size(); ++i)
            steepest = std::max(steepest, std::fabs(out.left[i] - out.left[i - 1]));
        ASSERT_GT(steepest, 0.0f) << "key " << key;
        EXPECT_LE(std::fabs(out.left[0]), steepest) << "key " << key;
    }
}

TYPED_TEST(OscillatorModule, LevelAndPanScaleTheChannels)
{
    struct Case
    {
        float level;
        float pan;
        bool leftSounds;
        bool rightSounds;
    };
    const Case cases[] = {{1.0f, 0.5f, true, true}, {0.0f, 0.5f, false, false}, {1.0f, 0.0f, true, false}, {1.0f, 1.0f, false, true}};
    for (const Case& c : cases)
    {
        auto osc = this->make();
        osc->setParameterValue(Znt::ZntOsc::kLevel, c.level);
        osc->setParameterValue(Znt::ZntOsc::kPan, c.pan);
        this->play(*osc, 60);
        const auto out = StereoRender::of(*osc, 4096);
        EXPECT_EQ(rms(out.left, 0, 4096) > 1e-3, c.leftSounds) << "level " << c.level << " pan " << c.pan;
        EXPECT_EQ(rms(out.right, 0, 4096) > 1e-3, c.rightSounds) << "level " << c.level << " pan " << c.pan;
    }
    // Half the level, half the signal.
    auto full = this->make();
    auto half = this->make();
    full->setParameterValue(Znt::ZntOsc::kLevel, 1.0f);
    half->setParameterValue(Znt::ZntOsc::kLevel, 0.5f);
    this->play(*full, 60);
    this->play(*half, 60);
    const auto a = StereoRender::of(*full, 2048);
    const auto b = StereoRender::of(*half, 2048);
    EXPECT_NEAR(rms(b.left, 0, 2048) / rms(a.left, 0, 2048), 0.5, 1e-4);
}

TYPED_TEST(OscillatorModule, SteadyRenderWithNotesAndParameterChangesDoesNotAllocate)
{
    auto osc = this->make();
    osc->setParameterValue(Znt::ZntOsc::kFadein, 0.5f);
    StereoRender::of(*osc, 128);
    std::vector<float> l(128), r(128);
    float* outs[2] = {l.data(), r.data()};
    V3Test::AllocationCounter counter;
    for (int key = 40; key < 48; ++key)
        this->play(*osc, key);
    for (int block = 0; block < 50; ++block)
    {
        osc->setParameterValue(Znt::ZntOsc::kLevel, 0.5f + 0.01f * static_cast<float>(block % 10));
        osc->setParameterValue(Znt::ZntOsc::kPan, 0.02f * static_cast<float>(block % 50));
        osc->beginBlock();
        osc->renderAdding(nullptr, outs, 0, 128);
    }
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
