#include "engine/modulators/ZntLFOExt.h"
#include "kernel/JsonObject.h"
#include "tests/engine/modulators/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using Tolvane::Dsp::ExtendedLfo;
using Znt::ZntLFOExt;
using Lfx = ZntLFOExt;

namespace
{
struct LfxFixture : ::testing::Test
{
    Lfx* lfx(std::uint8_t level, const char* settings = nullptr)
    {
        Lfx* m = host.make<Lfx>(level);
        if (settings != nullptr)
        {
            picojson::value v;
            EXPECT_TRUE(Tolvane::JsonText::parse(settings, v).empty());
            m->getLfoSettings().setState(v);
        }
        return m;
    }
    ModTest::Host host;
};
} // namespace

TEST(ExtendedLfoGenerator, ShapeControlWarpsOutsideTheDeadZone)
{
    ExtendedLfo<float> lfo;
    struct Case
    {
        float v;
        bool warps;
    } cases[] = {{0.5f, false}, {0.53f, false}, {0.47f, false}, {0.55f, true}, {0.45f, true}, {1.0f, true}, {0.0f, true}};
    for (const Case& c : cases)
    {
        lfo.setShapeControl(c.v);
        EXPECT_EQ(lfo.warpExponent != 0.0, c.warps) << c.v;
    }
    lfo.setShapeControl(1.0f);
    EXPECT_EQ(lfo.warpExponent, 30.0);
    // The warp keeps the ends and, for positive c, delays the rise.
    EXPECT_FLOAT_EQ(lfo.warp(-1.0f), -1.0f);
    EXPECT_NEAR(lfo.warp(1.0f), 1.0f, 1e-6f);
    EXPECT_LT(lfo.warp(0.0f), -0.99f);
    lfo.setShapeControl(0.5f);
    EXPECT_EQ(lfo.warp(0.3f), 0.3f);
}

TEST(ExtendedLfoGenerator, RandomShapesStepAndRamp)
{
    Tolvane::Dsp::FastRandom random;
    ExtendedLfo<float> lfo;
    lfo.setShape(ExtendedLfo<float>::kRnd1);
    EXPECT_EQ(lfo.speedFactor, 0.5f);
    lfo.increment = 0.5f;
    lfo.phase = -1.0f;
    // RND1 holds r1 on the first half of the phase cycle and r0 on the second.
    std::vector<float> values;
    for (int i = 0; i < 16; ++i)
        values.push_back(lfo.step(random));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(values[static_cast<std::size_t>(i)], values[0]);
    EXPECT_NE(values[4], values[0]);

    lfo.setShape(ExtendedLfo<float>::kRnd2);
    EXPECT_EQ(lfo.speedFactor, 1.0f);
    lfo.r0 = 0.2f;
    lfo.r1 = 0.6f;
    EXPECT_FLOAT_EQ(lfo.shapeAt(-1.0f), 0.6f);
    EXPECT_FLOAT_EQ(lfo.shapeAt(0.0f), 0.4f);
    // At a cycle end RND2 starts from where it ended: r1 takes r0's value.
    lfo.phase = 0.9f;
    lfo.step(random);
    EXPECT_EQ(lfo.r1, 0.2f);
}

TEST_F(LfxFixture, TextsAndRegistration)
{
    Lfx* m = lfx(1);
    EXPECT_EQ(m->getPluginInfo().id, "lLFX");
    EXPECT_EQ(m->getPluginInfo().flags, 0x5Eu);
    EXPECT_EQ(m->getNumParameters(), 19);
    EXPECT_TRUE(m->isParameterBipolar(Lfx::kShapeControl));
    EXPECT_FALSE(m->isParameterBipolar(Lfx::kFadeIn));
    EXPECT_EQ(m->parameterValueToText(Lfx::kFadeIn, 0.5f), "2.50 s");
    EXPECT_EQ(m->parameterValueToText(Lfx::kFadeIn, 0.04f), "16.0 ms");
    EXPECT_EQ(m->parameterValueToText(Lfx::kFadeIn, 0.2f), "400 ms");
    EXPECT_EQ(m->parameterValueToText(Lfx::kShapeControl, 0.75f), "50 %");
    EXPECT_EQ(m->parameterValueToText(Lfx::kTrueLegato, 0.5f), "Note On");
    EXPECT_EQ(m->parameterValueToText(Lfx::kShape, 1.0f), "RND2");
    EXPECT_EQ(m->getParameterType(Lfx::kShape), 7);
    EXPECT_EQ(m->getParameterType(Lfx::kTrueLegato), 2);
}

TEST_F(LfxFixture, OneShotNeedsNoteOnRetrig)
{
    struct Case
    {
        float oneShot;
        float noteOnRetrig;
        bool expected;
    } cases[] = {{1.0f, 0.0f, false}, {0.0f, 1.0f, false}, {1.0f, 1.0f, true}};
    for (const Case& c : cases)
    {
        Lfx* m = lfx(1);
        m->setParameterValue(Lfx::kOneShot, c.oneShot);
        m->setParameterValue(Lfx::kNoteOnRetrig, c.noteOnRetrig);
        m->beginBlock();
        // Both count at the next restart.
        m->setParameterValue(Lfx::kRetrigger, 1.0f);
        m->beginBlock();
        EXPECT_EQ(ModTest::voiceOf<Lfx::Voice>(m)->isOneShot(), c.expected) << c.oneShot << " " << c.noteOnRetrig;
    }
}

TEST_F(LfxFixture, DisablingOneShotFollowsTheSettingsMode)
{
    // For each mode, switching "OneShot" off mid-cycle and after the cycle ended: whether the
    // voice restarts, and whether it is still one-shot afterwards.
    struct Case
    {
        int mode;
        bool ended;
        float retrigger;
        bool restarts;
    } cases[] = {{0, false, 0.0f, false}, {0, true, 0.0f, false}, {1, false, 0.0f, true}, {1, true, 0.0f, true},
                 {2, true, 0.0f, true},   {2, true, 1.0f, false}, {3, false, 0.0f, false}, {3, true, 0.0f, true}};
    for (const Case& c : cases)
    {
        const std::string settings = "{\"retriggerWhenDisablingOneShot\": " + std::to_string(c.mode) + "}";
        Lfx* m = lfx(1, settings.c_str());
        m->setParameterValue(Lfx::kSpeed, 1.0f);
        m->setParameterValue(Lfx::kSpeedX, 0.875f); // x8: increment 0.93, the cycle ends in the third block
        m->setParameterValue(Lfx::kOneShot, 1.0f);
        m->setParameterValue(Lfx::kNoteOnRetrig, 1.0f);
        m->beginBlock();
        m->setParameterValue(Lfx::kRetrigger, 1.0f);
        m->beginBlock();
        auto* v = ModTest::voiceOf<Lfx::Voice>(m);
        ASSERT_TRUE(v->isOneShot());
        ModTest::blocks(m, c.ended ? 6 : 0);
        m->setParameterValue(Lfx::kRetrigger, c.retrigger);
        m->beginBlock();
        ASSERT_EQ(v->getRemaining() < 0.0f, c.ended);
        const float phaseBefore = v->getGenerator().phase;
        m->setParameterValue(Lfx::kOneShot, 0.0f);
        m->flushParameterChanges();
        const bool restarted = v->getGenerator().phase == -1.0f && phaseBefore != -1.0f;
        EXPECT_EQ(restarted, c.restarts) << "mode " << c.mode << " ended " << c.ended << " retrigger " << c.retrigger;
        EXPECT_FALSE(v->isOneShot()) << "mode " << c.mode;
    }
}

TEST_F(LfxFixture, FadeInRaisesTheAmountAfterARestart)
{
    Lfx* m = lfx(1, R"({"maxFadeinTime": 1.0})");
    m->setParameterValue(Lfx::kFadeIn, 0.5f); // 0.25 s: 86 blocks
    m->beginBlock();
    m->setParameterValue(Lfx::kRetrigger, 1.0f);
    m->beginBlock();
    auto* v = ModTest::voiceOf<Lfx::Voice>(m);
    EXPECT_LT(v->getLevel(), 0.05f);
    ModTest::blocks(m, 40);
    EXPECT_NEAR(v->getLevel(), 41.0f * 128.0f / (0.25f * 44100.0f), 0.01f);
    ModTest::blocks(m, 60);
    EXPECT_EQ(v->getLevel(), 1.0f);
    EXPECT_EQ(v->getFadeLevel(), 1.0f);
}

TEST_F(LfxFixture, NoteOnsRestartTheGlobalVoiceOnlyWithNoteOnRetrig)
{
    for (bool fadeOnRetrigger : {true, false})
    {
        Lfx* m = lfx(1, fadeOnRetrigger ? R"({"maxFadeinTime": 1.0})" : R"({"maxFadeinTime": 1.0, "restartFadeinOnRetrigger": false})");
        m->setParameterValue(Lfx::kFadeIn, 0.5f);
        m->setParameterValue(Lfx::kSpeed, 0.7f);
        m->beginBlock();
        auto* v = ModTest::voiceOf<Lfx::Voice>(m);
        ModTest::blocks(m, 100);
        m->noteOn(0, 60, 100);
        ModTest::blocks(m, 1);
        EXPECT_NE(v->getGenerator().lastPhase, -1.0f) << "NoteOn Retrig off: no restart";
        m->setParameterValue(Lfx::kNoteOnRetrig, 1.0f);
        m->beginBlock();
        m->noteOn(0, 60, 100);
        EXPECT_EQ(v->getGenerator().phase, -1.0f);
        EXPECT_EQ(v->getFadeLevel() < 1.0f, fadeOnRetrigger);
        EXPECT_EQ(m->readVoiceManager()->getNumActiveVoices(), 1) << "a note never starts a voice";
    }
}

TEST_F(LfxFixture, LegatoRestartFollowsTrueLegatoRetrig)
{
    struct Case
    {
        float setting;
        bool restored;
        bool restarts;
    } cases[] = {{0.0f, false, false}, {0.5f, false, true}, {0.5f, true, false}, {1.0f, true, true}};
    for (const Case& c : cases)
    {
        Lfx* m = lfx(0);
        m->setParameterValue(Lfx::kTrueLegato, c.setting);
        m->setParameterValue(Lfx::kSpeed, 0.7f);
        m->beginBlock();
        auto* v = ModTest::startNote<Lfx::Voice>(m);
        ASSERT_NE(v, nullptr);
        ModTest::blocks(m, 5);
        v->setKeyAndVelocity(64, 90, c.restored);
        EXPECT_EQ(v->getGenerator().phase == -1.0f, c.restarts) << c.setting << " " << c.restored;
    }
}

TEST_F(LfxFixture, DisplayReseedsItsOwnGeneratorForEveryDrawing)
{
    Lfx* m = lfx(1);
    m->setParameterValue(Lfx::kShape, 1.0f); // RND2
    auto curve = m->getWaveformProvider(0, 64, 1);
    auto draw = [&] {
        std::vector<float> points;
        for (std::uint64_t i = 0; i < curve->getNumSamples(); ++i)
            points.push_back(curve->getSample(i));
        return points;
    };
    const std::vector<float> first = draw();
    // Voices drawing from the thread's generator in between change nothing.
    Tolvane::Dsp::FastRandom::forThread().unipolar();
    EXPECT_EQ(draw(), first);
    for (float p : first)
    {
        EXPECT_GE(p, -1.0f);
        EXPECT_LE(p, 1.0f);
    }
    const int version = m->getDataVersion();
    m->setParameterValue(Lfx::kShapeControl, 0.9f);
    EXPECT_EQ(m->getDataVersion(), version + 1);
}

TEST_F(LfxFixture, SettingsDefaultsWrongKindsAndBounds)
{
    Lfx* m = lfx(1, R"({"shapes": "{]", "startPhases": [1, 2, 3, 4, 5, 6, 7, 8, 9], "randomCycles": "many", "maxFadeinTime": -3.0})");
    const Lfx::Values& s = m->getLfoSettings().values();
    EXPECT_EQ(s.shapes, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(s.randomCycles, 16);
    EXPECT_EQ(s.maxFadeinTime, 0.0f);
    EXPECT_EQ(s.startPhases[0], 1.0f) << "the first seven entries, clamped to -1..1";
    EXPECT_EQ(s.startPhases[6], 1.0f);
    picojson::value saved;
    m->getLfoSettings().getState(saved);
    for (const char* key : {"minFreq", "maxFreq", "maxFadeinTime", "startPhases", "shapes", "randomCycles",
                            "retriggerWhenDisablingOneShot", "restartFadeinOnRetrigger"})
        EXPECT_NE(Tolvane::Json::find(saved, key), nullptr) << key;
    EXPECT_EQ(Tolvane::Json::find(saved, "legacyMode"), nullptr);
}
