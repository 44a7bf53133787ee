#include "engine/modulators/ZntValueShaper.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"

namespace
{
using namespace V3Test;
using Znt::ZntValueShaper;

struct ValueShaperTest : ValueModulatorsFixture
{
    static float outputAt(ZntValueShaper* m, float input)
    {
        m->setParameterValue(ZntValueShaper::kInput, input);
        m->beginBlock();
        return m->getModulatorOutput(0);
    }
};

TEST_F(ValueShaperTest, DoubleFoldsTheInputAboveHalf)
{
    auto* m = make<ZntValueShaper>("s");
    EXPECT_FLOAT_EQ(m->getModulatorOutput(0), 1.0f) << "default Input 1";
    // Parameters reach the voice in index order within a block, so "x2" (11) is given its own
    // block before the inputs (10) it should fold.
    m->setParameterValue(ZntValueShaper::kDouble, 1.0f);
    m->beginBlock();
    struct Case
    {
        float input;
        float expected;
    } folded[] = {{0.25f, 0.5f}, {0.5f, 1.0f}, {0.75f, 0.5f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    for (const Case& c : folded)
        EXPECT_FLOAT_EQ(outputAt(m, c.input), c.expected) << c.input;

    m->setParameterValue(ZntValueShaper::kDouble, 0.5f);
    m->beginBlock();
    EXPECT_EQ(m->parameterValueToText(ZntValueShaper::kDouble, 0.5f), "OFF");
    EXPECT_EQ(m->parameterValueToText(ZntValueShaper::kDouble, 0.51f), "ON");
    EXPECT_FLOAT_EQ(outputAt(m, 0.75f), 0.75f) << "x2 at exactly 0.5 does not fold";
    m->setParameterValue(ZntValueShaper::kDouble, 0.51f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(m->getModulatorOutput(0), 0.75f) << "x2 waits for the next input";
    EXPECT_FLOAT_EQ(outputAt(m, 0.7f), 0.6f);
}

TEST_F(ValueShaperTest, MinMaxAndShapeReshapeTheLastInput)
{
    auto* m = make<ZntValueShaper>("s");
    m->setParameterValue(ZntValueShaper::kMin, 0.2f);
    m->setParameterValue(ZntValueShaper::kMax, 0.8f);
    EXPECT_FLOAT_EQ(outputAt(m, 1.0f), 0.8f);
    EXPECT_FLOAT_EQ(outputAt(m, 0.0f), 0.2f);
    m->setParameterValue(ZntValueShaper::kMin, 0.0f);
    m->setParameterValue(ZntValueShaper::kMax, 1.0f);
    m->setParameterValue(ZntValueShaper::kShape, 1.0f);
    EXPECT_FLOAT_EQ(outputAt(m, 0.5f), 511.0f / 512.0f);
    m->setParameterValue(ZntValueShaper::kShape, 0.5f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(m->getModulatorOutput(0), 0.5f) << "Shape alone reshapes the held input";
}

TEST_F(ValueShaperTest, InputTextComesFromTheLinkedTargetWithDt)
{
    auto* m = make<ZntValueShaper>("s");
    EXPECT_EQ(m->getParameterName(10), "Input");
    EXPECT_EQ(m->getParameterName(11), "x2");
    EXPECT_EQ(m->parameterValueToText(ZntValueShaper::kInput, 0.4f), "40 %");
    m->getShaperSettings().dt = true;
    EXPECT_EQ(m->parameterValueToText(ZntValueShaper::kInput, 0.4f), "") << "no link: empty";
    linkTarget(m);
    m->setParameterValue(ZntValueShaper::kMax, 0.5f);
    EXPECT_EQ(m->parameterValueToText(ZntValueShaper::kInput, 0.5f), "25 %") << "the shaped value's text";
}
} // namespace
