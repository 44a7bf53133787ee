#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginFactory.h"
#include "engine/modules/ModuleTable.h"
#include "kernel/JsonObject.h"
#include "tests/engine/effects/EffectsFixture.h"

#include <set>

namespace
{
using namespace V3Test::Effects;

// The 21 rows this library registers, with the class each must build.
struct Row
{
    const char* id;
    const char* className;
};
constexpr Row effectRows[] = {
    {"@Gain", "Znt::GainEffect"},
    {"@GranularShifter", "Znt::GranularShifterEffect"},
    {"@Mono", "Znt::MonoEffect"},
    {"@DXDRV", "Znt::DarnexDriveEffect"},
    {"@DXLMT", "Znt::DarnexLimiterEffect"},
    {"@Pan", "Znt::PanEffect"},
    {"@RotarySpeaker", "Znt::ZntRotarySpeaker"},
    {"@ModDelay", "Znt::ZntModulatedDelay"},
    {"@Crossover2", "Znt::Crossover2BandsEffect"},
    {"@Crossover", "Znt::Crossover3BandsEffect"},
    {"@Crossover4", "Znt::Crossover4BandsEffect"},
    {"@MSPR", "Znt::MidSideProcessorEffect"},
    {"@SidechainCompressor", "Znt::SidechainCompressorEffect"},
    {"@SidechainGain", "Znt::SidechainGainEffect"},
    {"@NMDVB", "Znt::ZidodReverbEffect"},
    {"@MBEQ", "Znt::MultiBandsEqEffect"},
    {"@FXVU", "Znt::VuMeterEffect"},
    {"@ZCEXT", "Znt::ZeroCrossingExtractorEffect"},
    {"@2dvs", "Znt::TwoDVisualizerEffect"},
    {"@SampleAndHoldFX", "Znt::SampleAndHoldEffect"},
    {"@Slowdown", "Znt::SlowdownEffect"},
};

TEST_F(EffectsFixture, EveryRowIsCreatedWithItsExactDescriptor)
{
    for (const Row& r : effectRows)
    {
        SCOPED_TRACE(r.id);
        const Znt::ModuleRow* row = Znt::findModuleRow(r.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind, Znt::ModuleKind::effect);
        EXPECT_EQ(row->className, r.className);
        const auto* entry = Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find(r.id);
        ASSERT_NE(entry, nullptr) << "not registered";
        Znt::ZntEffect* effect = make(r.id, 1);
        ASSERT_NE(effect, nullptr) << "registered but its creator made nothing";
        const Znt::ZntPluginInfo& info = effect->getPluginInfo();
        EXPECT_EQ(&info, entry->info);
        EXPECT_EQ(info.id, row->id);
        EXPECT_EQ(info.name, row->name);
        EXPECT_EQ(info.category, row->category);
        EXPECT_EQ(info.flags, row->flags);
        EXPECT_EQ(info.panelVersion, row->panelVersion);
        EXPECT_EQ(info.weight, row->weight);
        EXPECT_EQ(effect->getTypeId(), row->id);
        EXPECT_EQ(effect->getDisplayName(), row->name);
        EXPECT_EQ(effect->getNumParameters(), Znt::ZntEffect::kNumEffectParameters);
    }
}

TEST_F(EffectsFixture, ASecondRegistrationChangesNothing)
{
    const auto* first = Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find("@Gain")->info;
    Znt::registerEffectModules();
    EXPECT_EQ(Znt::ModuleRegistry<Znt::ZntEffect>::instance()->find("@Gain")->info, first);
}

// The decoded flags reach the behaviour the module model gives them.
TEST_F(EffectsFixture, FlagsDecideLevelsBypassAndTransport)
{
    struct Case
    {
        const char* id;
        bool voiceLevel;
        bool globalLevel;
        bool processesWhenBypassed;
        bool analyzer;
        bool transport;
    };
    const Case cases[] = {
        {"@Gain", true, true, false, false, false},
        {"@ModDelay", true, true, true, false, true},
        {"@SidechainCompressor", false, true, false, false, false},
        {"@NMDVB", false, true, false, false, true},
        {"@FXVU", false, true, false, true, false},
        {"@ZCEXT", false, true, false, true, false},
        {"@2dvs", false, true, false, true, false},
        {"@Crossover2", true, true, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        Znt::ZntEffect* effect = make(c.id, 1);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->supportsProcessingLevel(0), c.voiceLevel);
        EXPECT_EQ(effect->supportsProcessingLevel(1), c.globalLevel);
        EXPECT_EQ(effect->processesWhenBypassed(), c.processesWhenBypassed);
        EXPECT_EQ(effect->getPluginInfo().has(Znt::ZntPluginInfo::FLAG_ANALYZER), c.analyzer);
        EXPECT_EQ(effect->wantsTransport(), c.transport);
        // No row states a clearing on transport: the module model's answer stays false.
        EXPECT_FALSE(effect->clearsOnTransportStart());
        EXPECT_FALSE(effect->clearsOnTransportStop());
    }
}

// The panel versions of "@MBEQ" (3) and "@ModDelay" (1) reach the panel checks through the
// registered descriptors.
TEST_F(EffectsFixture, PanelVersionsReachThePanelChecks)
{
    const picojson::value versions = Znt::PluginFactory::collectPanelVersions(false);
    ASSERT_TRUE(versions.is<picojson::object>());
    const auto& object = versions.get<picojson::object>();
    ASSERT_EQ(object.count("@MBEQ"), 1u);
    EXPECT_EQ(object.at("@MBEQ").get<std::int64_t>(), 3);
    ASSERT_EQ(object.count("@ModDelay"), 1u);
    EXPECT_EQ(object.at("@ModDelay").get<std::int64_t>(), 1);

    struct Case
    {
        const char* required;
        bool satisfied;
    };
    for (const Case c : {Case{R"({"@MBEQ":3,"@ModDelay":1})", true}, {R"({"@MBEQ":4})", false},
                         {R"({"@ModDelay":2})", false}, {R"({"@Gain":0,"@FXVU":0})", true}})
    {
        picojson::value required;
        ASSERT_TRUE(Tolvane::JsonText::parse(c.required, required).empty()) << c.required;
        EXPECT_EQ(Znt::PluginFactory::checkPanelVersions(required), c.satisfied) << c.required;
    }
}
} // namespace
