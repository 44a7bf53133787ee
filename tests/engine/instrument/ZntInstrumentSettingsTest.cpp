// The instrument's configuration-backed settings, preset loading by name and copying module
// states from another instrument.

#include "InstrumentTestKinds.h"
#include "StateTestServices.h"

#include "kernel/Configuration.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
struct SettingsFixture : InstrumentTest::Fixture
{
    SettingsFixture()
    {
        instrument->setServices(&services);
        instrument->setName("Pad");
    }
    /** A fresh configuration in the test's own folder. */
    Tolvane::Configuration* useConfiguration(const std::string& name)
    {
        const std::string folder = testing::TempDir() + "instrument-settings-" + name;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        services.configuration = Tolvane::Configuration::forFolder(folder);
        return services.configuration;
    }
    ~SettingsFixture()
    {
        if (services.configuration != nullptr)
        {
            picojson::value empty(picojson::object{});
            services.configuration->setState(empty);
        }
    }
    StateTest::Services services;
};

TEST(ZntInstrumentSettings, LoadSettingsReadsTheConfigurationAndBoundsIt)
{
    SettingsFixture f;
    f.instrument->loadSettings();
    EXPECT_EQ(f.instrument->bendRangeUp, 3) << "defaults without a configuration";
    EXPECT_EQ(f.instrument->bendSmoothSteps, 64);

    Tolvane::Configuration* c = f.useConfiguration("load");
    ASSERT_NE(c, nullptr);
    c->setInt("bendUp", 7);
    c->setInt("bendDown", 500); // out of range in the user's file
    c->setInt("bendSteps", 0);
    c->setFloat("masterFineTune", 0.25f);
    c->setBool("tuningLocked", true);
    c->setFloat("tuningBaseFrequency", 432.0f);
    f.instrument->loadSettings();
    EXPECT_EQ(f.instrument->bendRangeUp, 7);
    EXPECT_EQ(f.instrument->bendRangeDown, 48);
    EXPECT_EQ(f.instrument->bendSmoothStepsInverse, 0.0f) << "0 steps store a 0 inverse";
    EXPECT_FLOAT_EQ(f.instrument->getMasterFineTune(), 0.25f);
    EXPECT_TRUE(f.instrument->tuningLocked);
    EXPECT_NEAR(f.instrument->getTuning().noteToFrequency(69.0f), 432.0f, 0.01f);
}

TEST(ZntInstrumentSettings, SettersWriteTheirKeys)
{
    SettingsFixture f;
    Tolvane::Configuration* c = f.useConfiguration("setters");
    ASSERT_NE(c, nullptr);
    f.instrument->setBendUp(5);
    f.instrument->setBendDown(2);
    f.instrument->setBendSteps(32);
    f.instrument->setBendLocked(true);
    f.instrument->setMasterFineTuneSetting(-0.5f);
    f.instrument->setTags("  warm   pad lead ");
    EXPECT_EQ(c->getInt("bendUp", 0), 5);
    EXPECT_EQ(c->getInt("bendDown", 0), 2);
    EXPECT_EQ(c->getInt("bendSteps", 0), 32);
    EXPECT_FLOAT_EQ(f.instrument->bendSmoothStepsInverse, 1.0f / 32.0f);
    EXPECT_TRUE(c->getBool("bendLocked", false));
    EXPECT_FLOAT_EQ(c->getFloat("masterFineTune", 0.0f), -0.5f);
    EXPECT_EQ(f.instrument->tags, (std::vector<std::string>{"warm", "pad", "lead"})) << "runs of blanks give no empty tag";
}

TEST(ZntInstrumentSettings, RejectedScaleChangesNothing)
{
    SettingsFixture f;
    Tolvane::Configuration* c = f.useConfiguration("scale");
    ASSERT_NE(c, nullptr);
    int changes = 0;
    picoevents::ScopedCallbacksHolder holder;
    holder.subscribe(f.services.events.tuningChanged, [&](Znt::ZntInstrument*) { ++changes; });
    const float before = f.instrument->getTuning().noteToFrequency(61.0f);
    EXPECT_FALSE(f.instrument->setTuningScale("not a scale"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(c->getStringProperty("tuningScale", "none"), "none");
    EXPECT_FLOAT_EQ(f.instrument->getTuning().noteToFrequency(61.0f), before);
    EXPECT_TRUE(f.instrument->setTuningScale(""));
    EXPECT_EQ(changes, 1);
    holder.unsubscribeAll();
}

TEST(ZntInstrumentSettings, LoadPresetByName)
{
    SettingsFixture f;
    f.services.packs[""]["presets/a/b"] = R"({"path":"@ZntInstrument","comments":"from file"})";
    EXPECT_TRUE(f.instrument->loadPresetByName("a\\b", "", false));
    EXPECT_EQ(f.instrument->comments, "from file");
    EXPECT_EQ(f.instrument->currentPresetName, "a\\b");
    EXPECT_FALSE(f.instrument->loadPresetByName("missing", "", false));

    EXPECT_FALSE(f.instrument->loadPresetByName("slot", "", true)) << "no configuration";
    Tolvane::Configuration* c = f.useConfiguration("by-name");
    ASSERT_NE(c, nullptr);
    c->setStringProperty("slot.state", R"({"path":"@ZntInstrument","comments":"from slot"})");
    f.instrument->setName("A/B:C");
    EXPECT_TRUE(f.instrument->loadPresetByName("slot", "", true));
    EXPECT_EQ(f.instrument->comments, "from slot");
    EXPECT_EQ(f.instrument->currentPresetName, "ABC.zntp");
}

TEST(ZntInstrumentSettings, CopyModuleStatesCopiesOnlyUidsOnBothSides)
{
    SettingsFixture f;
    InstrumentTest::Fixture source;
    auto* live = f.instrument->addEffect("iFx0", "fx");
    auto* donor = source.instrument->addEffect("iFx0", "fx");
    ASSERT_NE(live, nullptr);
    ASSERT_NE(donor, nullptr);
    donor->setParameterValue(3, 0.75f);
    live->setParameterValue(3, 0.25f);
    EXPECT_TRUE(f.instrument->copyModuleStates({"nothing", "fx"}, *source.instrument));
    EXPECT_FLOAT_EQ(live->getParameterValue(3), 0.75f);
    EXPECT_FALSE(f.instrument->isRenderSuspended());
}
} // namespace
