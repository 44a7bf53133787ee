#include "engine/modulators/ZntValueDifferentiator.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"

namespace
{
using namespace V3Test;
using Znt::ZntValueDifferentiator;

struct DifferentiatorTest : ValueModulatorsFixture
{
    /** A differentiator whose "Value" starts at start, with Boost boost. */
    ZntValueDifferentiator* differentiator(float start, float boost)
    {
        auto* m = make<ZntValueDifferentiator>("d" + std::to_string(++count));
        m->setParameterValue(ZntValueDifferentiator::kValue, start);
        m->setParameterValue(ZntValueDifferentiator::kBoost, boost);
        m->rebuildVoices(false, true);
        return m;
    }
    static void step(ZntValueDifferentiator* m, float value)
    {
        m->setParameterValue(ZntValueDifferentiator::kValue, value);
        m->beginBlock();
    }
    int count = 0;
};

TEST_F(DifferentiatorTest, DeltaAndTrendFollowTheChangePerBlock)
{
    struct Case
    {
        float boost;
        float start;
        float change;
        float delta;
        float trend;
    } cases[] = {
        {0.0f, 0.5f, 0.01f, 0.505f, 1.0f},  {0.0f, 0.5f, -0.01f, 0.495f, 0.0f},
        {1.0f, 0.5f, 0.001f, 1.0f, 1.0f},   {1.0f, 0.5f, -0.0005f, 0.25f, 0.0f},
        {0.0f, 0.0f, 1.0f, 1.0f, 1.0f},     {1.0f, 1.0f, -1.0f, 0.0f, 0.0f},
        {0.0f, 0.4f, 0.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases)
    {
        ZntValueDifferentiator* m = differentiator(c.start, c.boost);
        m->beginBlock(); // first step: no change yet
        step(m, c.start + c.change);
        EXPECT_NEAR(m->getModulatorOutput(1), c.delta, 1e-4f) << c.boost << " " << c.change;
        EXPECT_FLOAT_EQ(m->getModulatorOutput(0), c.trend) << c.boost << " " << c.change;
    }
}

TEST_F(DifferentiatorTest, OutputsStartAtZeroAndHoldWhileFrozen)
{
    ZntValueDifferentiator* m = differentiator(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(m->getModulatorOutput(1), 0.0f) << "Delta is 0, not 0.5, before the first step";
    EXPECT_FLOAT_EQ(m->getModulatorOutput(0), 0.0f);
    step(m, 0.6f);
    EXPECT_NEAR(m->getModulatorOutput(1), 0.55f, 1e-6f);
    step(m, 0.6f);
    EXPECT_FLOAT_EQ(m->getModulatorOutput(1), 0.5f);
    EXPECT_FLOAT_EQ(m->getModulatorOutput(0), 1.0f) << "trend holds while still";

    m->setParameterValue(Znt::ZntModulator::kFreeze, 1.0f);
    step(m, 0.7f);
    step(m, 0.8f);
    EXPECT_FLOAT_EQ(m->getModulatorOutput(1), 0.5f);
    m->setParameterValue(Znt::ZntModulator::kFreeze, 0.0f);
    step(m, 0.8f);
    EXPECT_NEAR(m->getModulatorOutput(1), 0.6f, 1e-6f) << "the whole change made while frozen";

    EXPECT_EQ(m->getNumModulationOutputs(), 2);
    EXPECT_EQ(m->getModulationOutputName(0), "Trend");
    EXPECT_EQ(m->getModulationOutputName(1), "Delta");
    EXPECT_EQ(m->getModulationOutputName(2), "");
    EXPECT_FLOAT_EQ(m->getModulatorOutput(2), 0.0f);
    EXPECT_EQ(m->getParameterName(8), "Boost");
}
} // namespace
