#include "engine/effects/VuMeterEffect.h"
#include "kernel/JsonObject.h"
#include "tests/engine/effects/EffectsFixture.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using namespace V3Test::Effects;
using Znt::VuMeterEffect;

TEST_F(EffectsFixture, VuOutputsAreTheClampedPeakLevels)
{
    struct Case
    {
        float left;
        float right;
        float peakL;
        float peakR;
        float mono;
    };
    const Case cases[] = {
        {0.5f, 1.2f, 0.5f, 1.0f, 1.0f},
        {0.2f, 0.7f, 0.2f, 0.7f, 0.7f},
        {-0.9f, 0.1f, 0.9f, 0.1f, 0.9f},
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.left) + ", " + std::to_string(c.right));
        auto* effect = make<VuMeterEffect>("@FXVU");
        ASSERT_NE(effect, nullptr);
        effect->getVuMeterProvider()->addListener();
        StereoBuffer in(32, 0.0f), out(32, 9.0f);
        in.left[10] = c.left;
        in.right[20] = c.right;
        renderSpan(effect, in.channels(), out.channels(), 0, 32);
        EXPECT_FLOAT_EQ(effect->getOutputValue(0), c.peakL);
        EXPECT_FLOAT_EQ(effect->getOutputValue(1), c.peakR);
        EXPECT_FLOAT_EQ(effect->getOutputValue(2), c.mono);
        EXPECT_EQ(out.left[10], 9.0f) << "the voice writes no audio";
        effect->getVuMeterProvider()->removeListener();
    }
}

TEST_F(EffectsFixture, VuLevelsMoveOnlyWhileADisplayListens)
{
    auto* effect = make<VuMeterEffect>("@FXVU");
    ASSERT_EQ(effect->getNumOutputs(), 3);
    EXPECT_EQ(effect->getOutputName(0), "Peak L");
    EXPECT_EQ(effect->getOutputName(1), "Peak R");
    EXPECT_EQ(effect->getOutputName(2), "Peak Mono");
    StereoBuffer in(16, 0.5f), out(16);
    renderSpan(effect, in.channels(), out.channels(), 0, 16);
    EXPECT_EQ(effect->getOutputValue(2), 0.0f) << "no listener: no measuring";

    effect->getVuMeterProvider()->addListener();
    renderSpan(effect, in.channels(), out.channels(), 0, 16);
    EXPECT_FLOAT_EQ(effect->getOutputValue(2), 0.5f);

    // clear zeroes the meter at once; the published values move at the next render.
    effect->clearAllVoices();
    EXPECT_EQ(effect->getVuMeterProvider()->getLevel(0), 0.0f);
    StereoBuffer silence(16, 0.0f);
    renderSpan(effect, silence.channels(), out.channels(), 0, 16);
    EXPECT_EQ(effect->getOutputValue(2), 0.0f);

    V3Test::AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
        renderSpan(effect, in.channels(), out.channels(), 0, 16);
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(EffectsFixture, VuSettingsOfWrongKindsOrAnEmptyRangeGiveTheDefaults)
{
    struct Case
    {
        const char* json;
        bool dbMode;
        float dbMin;
        float dbMax;
    };
    const Case cases[] = {
        {R"({"dbMode":true,"dbMin":-60,"dbMax":6})", true, -60.0f, 6.0f},
        {R"({})", false, -96.0f, 0.0f},
        {R"({"dbMode":"yes","dbMin":"low","dbMax":[1]})", false, -96.0f, 0.0f},
        {R"({"dbMin":0,"dbMax":0})", false, -96.0f, 0.0f},
        {R"({"dbMin":10,"dbMax":-10})", false, -96.0f, 0.0f},
        {R"({"dbMin":-1e300,"dbMax":0})", false, -96.0f, 0.0f},
        {R"("text")", false, -96.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        auto* effect = make<VuMeterEffect>("@FXVU");
        picojson::value state;
        effect->getState(state);
        picojson::value settings;
        ASSERT_TRUE(Tolvane::JsonText::parse(c.json, settings).empty());
        state.get<picojson::object>()["pluginSettings"] = settings;
        ASSERT_TRUE(effect->setState(state));
        EXPECT_EQ(effect->meterSettings().dbMode, c.dbMode);
        EXPECT_EQ(effect->meterSettings().dbMin, c.dbMin);
        EXPECT_EQ(effect->meterSettings().dbMax, c.dbMax);
        // The meter takes the scale.
        EXPECT_EQ(effect->getVuMeterProvider()->isDbMode(), c.dbMode);
        EXPECT_EQ(effect->getVuMeterProvider()->getRange().first, c.dbMin);
        EXPECT_EQ(effect->getVuMeterProvider()->getRange().second, c.dbMax);
    }
}

// A VU effect removed while a display still reads its meter (a script deleting the module, a
// preset load) tells the display first, so the display never touches the freed meter.
TEST_F(EffectsFixture, ARemovedVuEffectTellsItsMeterDisplays)
{
    struct Display : VuMeterEffect::IMeterClient
    {
        void meterDestroyed(VuMeterEffect* gone) override
        {
            if (gone == effect)
                effect = nullptr;
            ++calls;
        }
        VuMeterEffect* effect = nullptr;
        int calls = 0;
    };
    Display kept, left;
    {
        auto* effect = Znt::EffectsFactory::instance()->createPlugin("@FXVU", &host, "vu");
        auto* vu = dynamic_cast<VuMeterEffect*>(effect);
        ASSERT_NE(vu, nullptr);
        kept.effect = left.effect = vu;
        vu->addMeterClient(&kept);
        vu->addMeterClient(&kept); // no duplicate
        vu->addMeterClient(&left);
        vu->removeMeterClient(&left);
        effect->destroy();
    }
    EXPECT_EQ(kept.effect, nullptr);
    EXPECT_EQ(kept.calls, 1);
    EXPECT_EQ(left.calls, 0) << "a display that left is not called";
}
} // namespace
