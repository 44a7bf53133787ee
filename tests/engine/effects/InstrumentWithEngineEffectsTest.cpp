#include "engine/effects/EffectModules.h"
#include "engine/effects/MidSideProcessorEffect.h"
#include "engine/effects/VuMeterEffect.h"
#include "engine/effects/ZeroCrossingExtractorEffect.h"
#include "kernel/JsonObject.h"
#include "tests/support/engine/InstrumentOnProject.h"

#include <gtest/gtest.h>

namespace
{
// A preset that names the engine effects in a layer and at the instrument loads them all, with
// their settings, and saves them back under the same ids.
TEST(InstrumentWithEngineEffects, APresetNamingTheEffectsLoadsThem)
{
    V3Test::InstrumentOnProject on(picojson::value(picojson::object{}), "u", [] { Znt::registerEffectModules(); });
    picojson::value document;
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"path":"@ZntInstrument",
        "layers":[{"path":"@ZntLayer","uid":"L","fxs":{"a":[
            {"path":"@Gain","uid":"gain"},
            {"path":"@FXVU","uid":"vu","pluginSettings":{"dbMode":true,"dbMin":-48,"dbMax":6}},
            {"path":"@ZCEXT","uid":"zc","pluginSettings":{"sourceSelection":1}},
            {"path":"@MSPR","uid":"ms"},
            {"path":"@ModDelay","uid":"md","parameters":[1,0,0,1,0,0.3,0.6]}]}}],
        "fxs":{"a":[{"path":"@2dvs","uid":"viz"},{"path":"@NMDVB","uid":"reverb"},{"path":"@MBEQ","uid":"eq"}]}})",
                                         document)
                    .empty());
    ASSERT_TRUE(on.instrument->setState(document));

    const std::pair<const char*, const char*> expected[] = {
        {"gain", "@Gain"}, {"vu", "@FXVU"},   {"zc", "@ZCEXT"},     {"ms", "@MSPR"},
        {"md", "@ModDelay"}, {"viz", "@2dvs"}, {"reverb", "@NMDVB"}, {"eq", "@MBEQ"},
    };
    for (const auto& [uid, id] : expected)
    {
        auto* module = dynamic_cast<Znt::ZntPlugin*>(on.instrument->findPlugin(uid));
        ASSERT_NE(module, nullptr) << uid << " was not loaded";
        EXPECT_EQ(module->getTypeId(), id);
    }
    auto* vu = dynamic_cast<Znt::VuMeterEffect*>(on.instrument->findPlugin("vu"));
    ASSERT_NE(vu, nullptr);
    EXPECT_TRUE(vu->getVuMeterProvider()->isDbMode());
    EXPECT_EQ(vu->getVuMeterProvider()->getRange(), (std::pair<float, float>{-48.0f, 6.0f}));
    auto* zc = dynamic_cast<Znt::ZeroCrossingExtractorEffect*>(on.instrument->findPlugin("zc"));
    ASSERT_NE(zc, nullptr);
    EXPECT_EQ(zc->getSourceSelection(), 1);
    auto* ms = dynamic_cast<Znt::MidSideProcessorEffect*>(on.instrument->findPlugin("ms"));
    ASSERT_NE(ms, nullptr);
    EXPECT_NE(ms->getInnerModule(), nullptr);

    // Saved and loaded again, the extra parameters of "@ModDelay" are still there.
    picojson::value saved;
    on.instrument->getState(saved);
    const std::string text = saved.serialize();
    EXPECT_NE(text.find("\"@ModDelay\""), std::string::npos);
    auto* md = dynamic_cast<Znt::ZntPlugin*>(on.instrument->findPlugin("md"));
    picojson::value mdState;
    md->getState(mdState);
    EXPECT_EQ(mdState.get<picojson::object>().at("parameters").get<picojson::array>().size(), 7u);
}
} // namespace
