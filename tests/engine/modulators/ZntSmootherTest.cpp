#include "engine/modulators/ZntSmoother.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"

#include <cmath>

namespace
{
using namespace V3Test;
using Znt::ZntSmoother;

struct SmootherTest : ValueModulatorsFixture
{
    ZntSmoother* smoother(const std::string& settingsJson = "{}")
    {
        auto* m = make<ZntSmoother>("smo" + std::to_string(++count));
        m->getSettings()->setState(parse(settingsJson));
        m->rebuildVoices(false, true);
        return m;
    }
    static ZntSmoother::Voice* voice(ZntSmoother* m) { return voiceOf<ZntSmoother::Voice>(m); }
    /** Blocks per second of a module without a project: 44100 / 128. */
    static constexpr float blockRate = 44100.0f / 128.0f;
    int count = 0;
};

TEST_F(SmootherTest, TimeTextsFollowTheCubicTimeLaw)
{
    ZntSmoother* m = smoother();
    struct Case
    {
        float value;
        const char* text;
    } cases[] = {{0.0f, "1.0 ms"}, {0.5f, "126 ms"}, {1.0f, "1.00 s"}, {0.2f, "9.0 ms"}}; // 0.2: 8.992 ms
    for (const Case& c : cases)
        EXPECT_EQ(m->parameterValueToText(ZntSmoother::kTime, c.value), c.text) << c.value;
    EXPECT_FLOAT_EQ(m->glideTime(0.5f), 125.875f);
    EXPECT_EQ(m->parameterValueToText(ZntSmoother::kAmount, 0.42f), "42 %");
    EXPECT_FALSE(m->isParameterBipolar(Znt::ZntModulator::kModAmount));

    m->getSmootherSettings().displayFromTarget = true;
    EXPECT_EQ(m->parameterValueToText(ZntSmoother::kAmount, 0.42f), "42 %") << "no link: percent text";
    linkTarget(m);
    EXPECT_EQ(m->parameterValueToText(ZntSmoother::kAmount, 0.3f), "30 %");
}

TEST_F(SmootherTest, CoefficientComesFromTheTimeAtTheBlockRate)
{
    ZntSmoother* m = smoother();
    const float expected = std::exp(-6.2831855f / ((125.875f * 0.001f) * blockRate));
    EXPECT_FLOAT_EQ(voice(m)->getCoefficient(), expected);

    m->setParameterValue(ZntSmoother::kTime, 1.0f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(voice(m)->getCoefficient(), std::exp(-6.2831855f / (1.0f * blockRate)));

    ZntSmoother* instant = smoother(R"({"minDelayTime": 0})");
    instant->setParameterValue(ZntSmoother::kTime, 0.0f);
    instant->beginBlock();
    EXPECT_FLOAT_EQ(voice(instant)->getCoefficient(), 0.0f);
    instant->setParameterValue(ZntSmoother::kAmount, 0.8f);
    instant->beginBlock();
    EXPECT_FLOAT_EQ(instant->getModulatorOutput(0), 0.8f) << "no glide: the target in one block";
}

TEST_F(SmootherTest, CachedCoefficientIsSetAtConstructionAndServesAFixedTime)
{
    // A voice that is given "Time" while the settings fix the time reads the cached
    // coefficient: it holds the fixed time's value before any state load.
    ZntSmoother fresh(&inst, "fresh");
    EXPECT_FLOAT_EQ(fresh.getCachedCoefficient(), std::exp(-6.2831855f / (1.0f * blockRate)));

    ZntSmoother* fixed = smoother(R"({"minDelayTime": 50, "maxDelayTime": 50})");
    const float expected = std::exp(-6.2831855f / (0.05f * blockRate));
    EXPECT_FLOAT_EQ(fixed->getCachedCoefficient(), expected);
    for (float t : {0.0f, 0.3f, 1.0f})
    {
        fixed->setParameterValue(ZntSmoother::kTime, t);
        fixed->beginBlock();
        EXPECT_FLOAT_EQ(voice(fixed)->getCoefficient(), expected) << t;
    }
    // A negative time from hand-made settings gives no glide rather than a growing filter.
    ZntSmoother* negative = smoother(R"({"minDelayTime": -20, "maxDelayTime": -20})");
    EXPECT_FLOAT_EQ(negative->getCachedCoefficient(), 0.0f);
}

TEST_F(SmootherTest, GlideEndsAfterAboutTheTimeAndThenHoldsTheTarget)
{
    ZntSmoother* m = smoother();
    m->setParameterValue(ZntSmoother::kTime, 0.5f); // 125.875 ms ≈ 43.4 blocks
    m->setParameterValue(ZntSmoother::kAmount, 1.0f);
    int blocks = 0;
    float previous = 0.0f;
    do
    {
        m->beginBlock();
        ++blocks;
        const float y = m->getModulatorOutput(0);
        ASSERT_GE(y, previous) << "rises monotonically";
        previous = y;
    } while (!voice(m)->isSettled() && blocks < 1000);
    EXPECT_NEAR(blocks, 0.125875f * blockRate, 2.0f);
    EXPECT_LT(m->getModulatorOutput(0), 1.0f) << "the settling block still outputs y";
    m->beginBlock();
    EXPECT_EQ(m->getModulatorOutput(0), 1.0f) << "then exactly the target";

    // A target that moves away and comes back to the state before a block settles at once.
    voice(m)->setParameter(ZntSmoother::kAmount, 0.3f, 1.0f);
    EXPECT_FALSE(voice(m)->isSettled());
    voice(m)->setParameter(ZntSmoother::kAmount, 1.0f, 0.3f);
    EXPECT_TRUE(voice(m)->isSettled());
    m->beginBlock();
    EXPECT_EQ(m->getModulatorOutput(0), 1.0f);
}

TEST_F(SmootherTest, VoiceStartsAtTheAmountWithoutGlideAndIgnoresItsNote)
{
    ZntSmoother* m = make<ZntSmoother>("perVoice", 0);
    m->setParameterValue(ZntSmoother::kAmount, 0.7f);
    m->beginBlock();
    m->forwardNoteOn(3, 40, 10);
    m->forwardNoteOn(0, 90, 127);
    for (int i = 0; i < 2; ++i)
    {
        ZntSmoother::Voice* v = voiceOf<ZntSmoother::Voice>(m, i);
        ASSERT_NE(v, nullptr);
        EXPECT_FLOAT_EQ(v->getValue(0), 0.7f);
        EXPECT_TRUE(v->isSettled());
    }
}

TEST_F(SmootherTest, SettingsRoundTripAndWrongKindsKeepDefaults)
{
    ZntSmoother* m = smoother(R"({"minDelayTime": 2.5, "maxDelayTime": 300, "displayFromTarget": true})");
    picojson::object saved = savedSettings(m);
    EXPECT_DOUBLE_EQ(saved["minDelayTime"].get<double>(), 2.5);
    EXPECT_DOUBLE_EQ(saved["maxDelayTime"].get<double>(), 300.0);
    EXPECT_TRUE(saved["displayFromTarget"].get<bool>());
    m->getSettings()->setState(parse(R"({"minDelayTime": "2", "maxDelayTime": null, "displayFromTarget": 1})"));
    EXPECT_FLOAT_EQ(m->getSmootherSettings().minDelayTime.load(), 1.0f);
    EXPECT_FLOAT_EQ(m->getSmootherSettings().maxDelayTime.load(), 1000.0f);
    EXPECT_FALSE(m->getSmootherSettings().displayFromTarget.load());
}
} // namespace
