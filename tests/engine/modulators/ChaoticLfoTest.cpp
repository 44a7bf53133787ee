#include "engine/modulators/ZntLorenzLFO.h"
#include "engine/modulators/ZntRosslerLFO.h"
#include "kernel/JsonObject.h"
#include "tests/engine/modulators/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using Znt::ZntLorenzLFO;
using Znt::ZntRosslerLFO;

namespace
{
struct ChaoticFixture : ::testing::Test
{
    ModTest::Host host;
};

void loadSettings(Znt::ZntPlugin* m, const char* text)
{
    picojson::value v;
    ASSERT_TRUE(Tolvane::JsonText::parse(text, v).empty());
    picojson::value state;
    m->getState(state);
    state.get<picojson::object>()["pluginSettings"] = v;
    ASSERT_TRUE(m->setState(state));
}
} // namespace

TEST_F(ChaoticFixture, LorenzIntegratesThirtyTwoEulerSubSteps)
{
    ZntLorenzLFO* m = host.make<ZntLorenzLFO>(0);
    auto* a = ModTest::startNote<ZntLorenzLFO::Voice>(m, 60);
    auto* b = ModTest::startNote<ZntLorenzLFO::Voice>(m, 62);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->x, 0.5f);
    EXPECT_EQ(a->z, 0.5f);
    const float f = 0.1f + 19.9f * std::pow(0.25f, 4.0f);
    const float step = ((1.0f / 44100.0f) * 128.0f) * f * 1.0f;
    EXPECT_NEAR(a->getStep(), step, 1e-9f);

    float x = 0.5f, y = 0.5f, z = 0.5f;
    const float h = a->getStep() * 0.03125f;
    for (int i = 0; i < 32; ++i)
    {
        const float x0 = x, y0 = y, z0 = z;
        x = x0 + ((y0 - x0) * 10.0f) * h;
        y = y0 + ((x0 * 28.0f - y0) - x0 * z0) * h;
        z = z0 + (x0 * y0 - 2.6666667f * z0) * h;
    }
    m->beginBlock();
    EXPECT_EQ(a->x, x);
    EXPECT_EQ(a->y, y);
    EXPECT_EQ(a->z, z);
    ModTest::blocks(m, 500);
    EXPECT_EQ(a->x, b->x) << "every start begins at the same point";
    EXPECT_EQ(a->getValue(1), b->getValue(1));
}

TEST_F(ChaoticFixture, WindowMinMaxAndRange)
{
    ZntLorenzLFO* m = host.make<ZntLorenzLFO>(1);
    auto* v = ModTest::voiceOf<ZntLorenzLFO::Voice>(m);
    v->x = 10.0f;
    EXPECT_FLOAT_EQ(v->getValue(0), 0.75f); // (0.05 x 10 + 1) / 2
    v->x = 40.0f;
    EXPECT_EQ(v->getValue(0), 1.0f);
    m->setParameterValue(ZntLorenzLFO::kRange, 0.0f);
    m->setParameterValue(ZntLorenzLFO::kMin, 0.8f);
    m->setParameterValue(ZntLorenzLFO::kMax, 0.2f);
    m->flushParameterChanges();
    EXPECT_FLOAT_EQ(v->getValue(0), 0.5f) << "Range 0 keeps the middle of the window";
    m->setParameterValue(ZntLorenzLFO::kRange, 0.5f);
    m->flushParameterChanges();
    EXPECT_FLOAT_EQ(v->getValue(0), 0.2f) << "Min above Max inverts";
    EXPECT_EQ(v->getValue(5), 0.0f);
    EXPECT_EQ(m->getNumModulationOutputs(), 2);
    EXPECT_EQ(m->getModulationOutputName(0), "V1");
    EXPECT_EQ(m->getModulationOutputName(2), "");
}

TEST_F(ChaoticFixture, TextsAndRanges)
{
    ZntLorenzLFO* m = host.make<ZntLorenzLFO>(1);
    EXPECT_EQ(m->getPluginInfo().id, "LorenzLfo");
    EXPECT_EQ(m->getNumParameters(), 13);
    m->setParameterValue(ZntLorenzLFO::kSpeedX, 0.75f); // x4
    EXPECT_EQ(m->parameterValueToText(ZntLorenzLFO::kSpeed, 1.0f), "80.00 Hz");
    EXPECT_EQ(m->parameterValueToText(ZntLorenzLFO::kSpeedX, 1.0f), "x16");
    EXPECT_EQ(m->parameterValueToText(ZntLorenzLFO::kSpeedX, 0.0f), "/16");
    EXPECT_EQ(m->parameterValueToText(ZntLorenzLFO::kRange, 0.5f), "50 %");
    EXPECT_EQ(m->getParameterRange(ZntLorenzLFO::kSpeed), (std::pair<float, float>{0.1f, 20.0f}));
    EXPECT_EQ(m->getParameterName(ZntLorenzLFO::kUnused), "Unused");
}

TEST_F(ChaoticFixture, RosslerTakesOneScaledEulerStep)
{
    ZntRosslerLFO* m = host.make<ZntRosslerLFO>(1);
    auto* v = ModTest::voiceOf<ZntRosslerLFO::Voice>(m);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->x, 1.0f);
    // Output 3 is centred on z = 0.5: (0.05 x 0.5 + 1) / 2 at the start point.
    EXPECT_FLOAT_EQ(v->getValue(2), 0.5125f);
    const float unitsPerSecond = v->getStep() * 44100.0f / 128.0f;
    EXPECT_NEAR(unitsPerSecond, 0.517f, 0.001f);
    const float s = v->getStep();
    const float x = ((-1.0f) - 1.0f) * s + 1.0f;
    const float y = (0.15f * 1.0f + 1.0f) * s + 1.0f;
    const float z = ((1.0f - 10.0f) * 1.0f + 0.2f) * s + 1.0f;
    m->beginBlock();
    EXPECT_EQ(v->x, x);
    EXPECT_EQ(v->y, y);
    EXPECT_EQ(v->z, z);
    EXPECT_EQ(m->getNumModulationOutputs(), 3);
    EXPECT_EQ(m->getModulationOutputName(2), "v3");
}

TEST_F(ChaoticFixture, SettingsReachTheVoicesAndMissingSettingsRestoreDefaults)
{
    ZntLorenzLFO* m = host.make<ZntLorenzLFO>(1);
    auto* v = ModTest::voiceOf<ZntLorenzLFO::Voice>(m);
    loadSettings(m, R"({"sigma": 12.0, "r": "x", "b": 3})");
    EXPECT_EQ(v->sigma, 12.0f);
    EXPECT_EQ(v->r, 28.0f) << "a wrong kind counts as absent";
    EXPECT_EQ(v->b, 3.0f);
    picojson::value state;
    m->getState(state);
    state.get<picojson::object>().erase("pluginSettings");
    ASSERT_TRUE(m->setState(state));
    EXPECT_EQ(v->sigma, 10.0f);
    EXPECT_EQ(v->b, 2.6666667f);
}

// The highest rate, x4, at control rates from 8 kHz to 192 kHz (block length in seconds from
// 128 / 8000 down to 128 / 192000): the explicit Euler steps stay bounded and no output leaves
// 0..1.
TEST_F(ChaoticFixture, OutputsStayInTheWindowAtTheHighestRates)
{
    for (int blockSize : {706, 29}) // 128 frames at 8 kHz and at 192 kHz, as seen from 44100 Hz
    {
        host.inst.settings.blockSize = blockSize;
        ZntLorenzLFO* lorenz = host.make<ZntLorenzLFO>(1);
        ZntRosslerLFO* rossler = host.make<ZntRosslerLFO>(1);
        for (Znt::ZntPlugin* m : {static_cast<Znt::ZntPlugin*>(lorenz), static_cast<Znt::ZntPlugin*>(rossler)})
        {
            m->setParameterValue(ZntLorenzLFO::kSpeed, 1.0f);
            m->setParameterValue(ZntLorenzLFO::kSpeedX, 0.75f);
        }
        for (int block = 0; block < 20000; ++block)
        {
            lorenz->beginBlock();
            rossler->beginBlock();
            for (int o = 0; o < 3; ++o)
            {
                const float a = lorenz->getModulatorOutput(o);
                const float b = rossler->getModulatorOutput(o);
                ASSERT_TRUE(a >= 0.0f && a <= 1.0f) << "Lorenz output " << o << " block " << block << " = " << a;
                ASSERT_TRUE(b >= 0.0f && b <= 1.0f) << "Rossler output " << o << " block " << block << " = " << b;
            }
        }
        auto* r = ModTest::voiceOf<ZntRosslerLFO::Voice>(rossler);
        EXPECT_LE(r->getStep(), 0.2f / 10.0f) << "Rossler step limited to 0.2 / c";
        EXPECT_TRUE(std::isfinite(r->x) && std::isfinite(r->z));
    }
}

TEST_F(ChaoticFixture, StateThatStopsBeingFiniteRestartsAtTheStartPoint)
{
    ZntLorenzLFO* lorenz = host.make<ZntLorenzLFO>(1);
    loadSettings(lorenz, R"({"sigma": 1e30, "r": 1e30})");
    ZntRosslerLFO* rossler = host.make<ZntRosslerLFO>(1);
    loadSettings(rossler, R"({"a": 1e30, "b": 1e30})");
    for (int block = 0; block < 50; ++block)
    {
        lorenz->beginBlock();
        rossler->beginBlock();
        for (int o = 0; o < 3; ++o)
        {
            ASSERT_TRUE(std::isfinite(lorenz->getModulatorOutput(o))) << block;
            ASSERT_TRUE(std::isfinite(rossler->getModulatorOutput(o))) << block;
        }
    }
    auto* v = ModTest::voiceOf<ZntLorenzLFO::Voice>(lorenz);
    EXPECT_TRUE(std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
}
