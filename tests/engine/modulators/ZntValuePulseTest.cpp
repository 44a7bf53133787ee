#include "engine/modulators/ZntValuePulse.h"
#include "tests/engine/modulators/ValueModulatorsFixture.h"

namespace
{
using namespace V3Test;
using Znt::ZntValuePulse;

struct ValuePulseTest : ValueModulatorsFixture
{
    static void render(ZntValuePulse::Voice* v) { v->render(nullptr, nullptr, 0, 64); }
};

TEST_F(ValuePulseTest, EachNewValueIsOnePulseUntilTheNextRender)
{
    auto* m = make<ZntValuePulse>("p");
    auto* v = voiceOf<ZntValuePulse::Voice>(m);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->getValue(0), 1.0f) << "a started voice pulses the default Value 1";
    render(v);
    EXPECT_FLOAT_EQ(v->getValue(0), 0.0f);

    m->setParameterValue(ZntValuePulse::kValue, 0.3f);
    m->beginBlock();
    render(v);
    m->setParameterValue(ZntValuePulse::kValue, 0.7f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(v->getValue(0), 0.7f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(v->getValue(0), 0.7f) << "held until the render, not the block";
    render(v);
    EXPECT_FLOAT_EQ(v->getValue(0), 0.0f);
    m->beginBlock();
    render(v);
    EXPECT_FLOAT_EQ(v->getValue(0), 0.0f) << "a steady value gives 0";

    m->setParameterValue(ZntValuePulse::kValue, 0.0f);
    m->beginBlock();
    EXPECT_FLOAT_EQ(v->getValue(0), 0.0f) << "a change to 0 is no pulse";

    v->setParameter(ZntValuePulse::kValue, 0.6f, 0.0f);
    v->setParameter(ZntValuePulse::kValue, 0.6f, 0.6f);
    EXPECT_FLOAT_EQ(v->getValue(0), 0.0f) << "the same value twice without a render cancels";
    v->setParameter(Znt::ZntModulator::kModAmount, 0.9f, 0.0f);
    EXPECT_FLOAT_EQ(v->getValue(0), 0.0f);
}
} // namespace
