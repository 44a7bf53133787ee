#include "engine/effects/ZeroCrossingExtractorEffect.h"
#include "kernel/JsonObject.h"
#include "tests/engine/effects/EffectsFixture.h"
#include "tests/support/AllocationCounter.h"

namespace
{
using namespace V3Test::Effects;
using Znt::ZeroCrossingExtractorEffect;

TEST_F(EffectsFixture, ZeroCrossingOutputFollowsTheSelectedFirstSample)
{
    struct Case
    {
        std::int64_t selection;
        float left;
        float right;
        float expected;
        const char* what;
    };
    const Case cases[] = {
        {0, 0.5f, -1.0f, 1.0f, "left positive"},
        {0, 0.0f, 1.0f, 0.0f, "left zero"},
        {0, -0.5f, 1.0f, 0.0f, "left negative"},
        {1, -1.0f, 0.25f, 1.0f, "right positive"},
        {1, 1.0f, -0.25f, 0.0f, "right negative"},
        {2, 0.3f, -0.4f, 0.0f, "sum negative"},
        {2, -0.3f, 0.4f, 1.0f, "sum positive"},
        {5, 1.0f, 1.0f, 0.0f, "other selection"},
        {-1, 1.0f, 1.0f, 0.0f, "negative selection"},
        {(std::int64_t{1} << 32) | 1, -1.0f, 0.5f, 1.0f, "low 32 bits used: 1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* effect = make<ZeroCrossingExtractorEffect>("@ZCEXT");
        ASSERT_NE(effect, nullptr);
        effect->setSourceSelection(c.selection);
        effect->setOutputValue(0, c.expected == 0.0f ? 1.0f : 0.0f); // the opposite, so a write shows
        StereoBuffer in(16, 0.0f), out(16, 9.0f);
        in.left[0] = c.left;
        in.right[0] = c.right;
        renderSpan(effect, in.channels(), out.channels(), 0, 16);
        EXPECT_EQ(effect->getOutputValue(0), c.expected);
        EXPECT_EQ(out.left[0], 9.0f) << "the output arrays are not written";
        EXPECT_EQ(out.right[15], 9.0f);
    }
}

// The value is element 0 of the arrays the voice receives, whatever the span's offset.
TEST_F(EffectsFixture, ZeroCrossingIgnoresTheSpanOffset)
{
    auto* effect = make<ZeroCrossingExtractorEffect>("@ZCEXT");
    StereoBuffer in(16, 1.0f), out(16);
    in.left[0] = -1.0f;
    renderSpan(effect, in.channels(), out.channels(), 4, 8);
    EXPECT_EQ(effect->getOutputValue(0), 0.0f);
    in.left[0] = 1.0f;
    in.left[4] = -1.0f;
    renderSpan(effect, in.channels(), out.channels(), 4, 8);
    EXPECT_EQ(effect->getOutputValue(0), 1.0f);
}

TEST_F(EffectsFixture, ZeroCrossingModuleShapeAndSettings)
{
    auto* effect = make<ZeroCrossingExtractorEffect>("@ZCEXT");
    ASSERT_EQ(effect->getNumOutputs(), 1);
    EXPECT_EQ(effect->getOutputName(0), "ZeroCrossings");
    EXPECT_EQ(effect->getOutputValue(0), 0.0f);
    EXPECT_EQ(effect->getNumParameters(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(effect->getParameterName(i).empty());
    EXPECT_EQ(effect->getParameterName(3), "Dry/Wet");
    EXPECT_EQ(effect->getSourceSelection(), 0);
    EXPECT_EQ(effect->readVoiceManager()->getPoolSize(), 1);

    ZeroCrossingExtractorEffect::ZeroCrossingExtractorSettings settings;
    struct Case
    {
        const char* json;
        std::int64_t expected;
    };
    for (const Case c : {Case{R"({"sourceSelection":2})", 2}, {R"({})", 0}, {R"({"sourceSelection":"1"})", 0},
                         {R"({"sourceSelection":1.0})", 1}, {R"([])", 0}, {R"({"sourceSelection":null})", 0}})
    {
        settings.sourceSelection = 7;
        picojson::value v;
        ASSERT_TRUE(Tolvane::JsonText::parse(c.json, v).empty()) << c.json;
        EXPECT_TRUE(settings.setState(v));
        EXPECT_EQ(settings.sourceSelection.load(), c.expected) << c.json;
    }
    settings.sourceSelection = 2;
    picojson::value out;
    settings.getState(out);
    EXPECT_EQ(out.serialize(), R"({"sourceSelection":2})");
    settings.resetToDefaults();
    EXPECT_EQ(settings.sourceSelection.load(), 0);

    // Through the module's state: "pluginSettings" reaches the voices.
    picojson::value state;
    effect->getState(state);
    state.get<picojson::object>()["pluginSettings"] = picojson::value(picojson::object{{"sourceSelection", picojson::value(std::int64_t{1})}});
    ASSERT_TRUE(effect->setState(state));
    EXPECT_EQ(effect->getSourceSelection(), 1);
}

TEST_F(EffectsFixture, ZeroCrossingRenderDoesNotAllocate)
{
    auto* effect = make<ZeroCrossingExtractorEffect>("@ZCEXT");
    StereoBuffer in(64, 0.5f), out(64);
    renderSpan(effect, in.channels(), out.channels(), 0, 64);
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
        renderSpan(effect, in.channels(), out.channels(), 0, 64);
    EXPECT_EQ(counter.count(), 0u);
}
} // namespace
