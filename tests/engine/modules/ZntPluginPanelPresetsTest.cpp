#include "engine/content/PhysicalFileSystem.h"
#include "engine/modules/ZntPlugin.h"
#include "kernel/Executionner.h"
#include "kernel/JsonObject.h"
#include "tests/support/engine/TestInstrument.h"
#include "tests/support/engine/TestModules.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using V3Test::TestModule;

/** The instrument stand-in with content: a main and a user file system and a description. */
class ContentInstrument : public V3Test::TestInstrument
{
public:
    Znt::FileSystem* getMainContentFileSystem() noexcept override { return main; }
    Znt::FileSystem* getUserContentFileSystem() noexcept override { return user; }
    const picojson::value* getDescriptionMember(const std::string& key) const override
    {
        return Tolvane::Json::find(description, key);
    }

    Znt::FileSystem* main = nullptr;
    Znt::FileSystem* user = nullptr;
    picojson::value description{picojson::object{}};
};

/** A test module ("tBoth") that records what a preset change does, in order. */
class RecordingModule : public V3Test::TestModuleOf<V3Test::TestInfos::both>
{
public:
    RecordingModule(Znt::IModuleHost* host, const std::string& uid, std::vector<std::string>& log)
        : TestModuleOf(host, uid), log(log)
    {
    }
    bool applyPresetState(const picojson::value& value, bool fromFullState) override
    {
        log.push_back("apply");
        return TestModule::applyPresetState(value, fromFullState);
    }
    void onPresetApplied() override { log.push_back("onPresetApplied"); }
    void jonParseError(const std::string& message) override
    {
        log.push_back("parseError");
        TestModule::jonParseError(message);
    }
    std::string getPanelPresetVariant() override { return variant; }
    void setPanelPresetVariant(const std::string& v) override
    {
        log.push_back("variant:" + v);
        variant = v;
    }

    std::vector<std::string>& log;
    std::string variant;
};

struct PanelPresetFixture : ::testing::Test
{
    void SetUp() override
    {
        Tolvane::IExecutionner::releaseAll();
        root = V3Test::testTemp() / ("v3_panel_presets_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "user");
        fs::create_directories(root / "main");
        user = std::make_unique<Znt::PhysicalFileSystem>((root / "user").string());
        main = std::make_unique<Znt::PhysicalFileSystem>((root / "main").string());
        host.user = user.get();
        host.main = main.get();
        module = std::make_unique<RecordingModule>(&host, "m1", log);
        module->start();
        scripts.subscribe(host.hub.runScript, [this](const std::string& text) { log.push_back("script:" + text); });
    }
    void TearDown() override
    {
        scripts.unsubscribeAll();
        module.reset();
        fs::remove_all(root);
        Tolvane::IExecutionner::releaseAll();
    }

    /** Writes a file below the root (folders created). */
    void write(const std::string& relative, const std::string& text)
    {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    void wantHooks(bool wanted) { host.description.get<picojson::object>()["wantsPanelPresetNotifications"] = picojson::value(wanted); }

    fs::path root;
    ContentInstrument host;
    std::unique_ptr<Znt::PhysicalFileSystem> user;
    std::unique_ptr<Znt::PhysicalFileSystem> main;
    std::vector<std::string> log;
    std::unique_ptr<RecordingModule> module;
    picoevents::ScopedCallbacksHolder scripts;
};

TEST_F(PanelPresetFixture, ListsJsonFilesSortedWithSubfoldersAndSkipsOthers)
{
    for (const char* file : {"b.json", "a.json", "readme.txt", "sub/c.json", "B.json", "v1.2.json", "x.json.tmp"})
        write(std::string("user/panelPresets/tBoth/") + file, "{}");
    write("user/panelPresets/tBoth/V/only.json", "{}");
    write("user/panelPresets/tOther/a.json", "{}");

    EXPECT_EQ(module->getPanelPresetsFromFilesystem("", user.get()),
              (std::vector<std::string>{"B", "V/only", "a", "b", "sub/c", "v1.2"}));
    EXPECT_EQ(module->getPanelPresetsFromFilesystem("V", user.get()), (std::vector<std::string>{"only"}));
    EXPECT_TRUE(module->getPanelPresetsFromFilesystem("missing", user.get()).empty());
    EXPECT_TRUE(module->getPanelPresetsFromFilesystem("", nullptr).empty());

    // The module's own variant in the main content, unsorted: compare as a set.
    write("main/panelPresets/tBoth/V/one.json", "{}");
    write("main/panelPresets/tBoth/V/two.json", "{}");
    module->variant = "V";
    std::set<std::string> names;
    module->enumeratePanelPresets([&names](const std::string& name) { names.insert(name); });
    EXPECT_EQ(names, (std::set<std::string>{"one", "two"}));
}

TEST_F(PanelPresetFixture, SavedPresetListsAndAppliesBack)
{
    module->setParameterValue(TestModule::kLevel, 0.25f);
    module->setName("Warm");
    ASSERT_TRUE(module->saveUserPanelPreset("V", user.get()));
    EXPECT_TRUE(fs::is_regular_file(root / "user/panelPresets/tBoth/V/Warm.json"));
    EXPECT_FALSE(fs::exists(root / "user/panelPresets/tBoth/V/Warm.json.tmp"));
    EXPECT_EQ(module->getPanelPresetsFromFilesystem("V", user.get()), (std::vector<std::string>{"Warm"}));

    picojson::value saved;
    std::string text;
    ASSERT_EQ(Tolvane::JsonText::readFile((root / "user/panelPresets/tBoth/V/Warm.json").string(), text),
              Tolvane::JsonText::FileResult::ok);
    ASSERT_TRUE(Tolvane::JsonText::parse(text, saved).empty());
    EXPECT_EQ(Tolvane::Json::getString(saved, "self", ""), "m1");
    EXPECT_EQ(Tolvane::Json::getString(saved, "programName", ""), "Warm");
    EXPECT_EQ(Tolvane::Json::find(saved, "uid"), nullptr);

    // Saving again replaces the file; applying it back restores the value, the name and keeps
    // the module's variant and its bypass.
    module->setParameterValue(TestModule::kLevel, 0.75f);
    module->setName("Other");
    module->setParameterValue(Znt::ZntPlugin::kBypass, 0.0f);
    module->variant = "V";
    EXPECT_TRUE(module->setPanelPreset("Warm", user.get()));
    EXPECT_FLOAT_EQ(module->getParameterValue(TestModule::kLevel), 0.25f);
    EXPECT_EQ(module->getName(), "Warm");
    EXPECT_EQ(module->variant, "V");
    EXPECT_EQ(module->getParameterValue(Znt::ZntPlugin::kBypass), 0.0f);
    EXPECT_EQ(host.readerDepth, 0);

    // Without a file system nothing is written.
    EXPECT_FALSE(module->saveUserPanelPreset("V", nullptr));
}

TEST_F(PanelPresetFixture, HooksWrapTheChangeOnlyWhenWanted)
{
    write("user/panelPresets/tBoth/p.json", R"({"programName":"p","parameters":[1,0,0,0.5,0]})");

    struct Case
    {
        const char* what;
        int wanted; // -1: key missing
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"missing key", -1, {"apply", "variant:", "onPresetApplied"}},
        {"false", 0, {"apply", "variant:", "onPresetApplied"}},
        {"true",
         1,
         {R"(script:plugin.beforePanelPresetChanged("m1");)", "apply", "variant:",
          R"(script:plugin.whenPanelPresetChanged("m1");)", "onPresetApplied"}},
    };
    for (const Case& c : cases)
    {
        if (c.wanted >= 0)
            wantHooks(c.wanted == 1);
        log.clear();
        EXPECT_TRUE(module->setPanelPreset("p", user.get()));
        EXPECT_EQ(log, c.expected) << c.what;
    }
}

TEST_F(PanelPresetFixture, InvalidOrMissingPresetAppliesNothingButHooksStillRun)
{
    wantHooks(true);
    write("user/panelPresets/tBoth/bad.json", R"({"programName": "bad", "parameters": [)");
    module->setName("Kept");
    module->setParameterValue(TestModule::kLevel, 0.5f);

    log.clear();
    EXPECT_FALSE(module->setPanelPreset("bad", user.get()));
    EXPECT_EQ(log, (std::vector<std::string>{R"(script:plugin.beforePanelPresetChanged("m1");)", "parseError", "variant:",
                                             R"(script:plugin.whenPanelPresetChanged("m1");)", "onPresetApplied"}));
    EXPECT_EQ(module->getName(), "Kept");
    EXPECT_FLOAT_EQ(module->getParameterValue(TestModule::kLevel), 0.5f);

    log.clear();
    EXPECT_FALSE(module->setPanelPreset("absent", user.get()));
    EXPECT_EQ(log.back(), "onPresetApplied");
    EXPECT_EQ(module->getName(), "Kept");
}

// A uid comes from state JSON: it must stay inside the string literal of the hook text.
TEST_F(PanelPresetFixture, UidIsAnEscapedStringInTheHookText)
{
    EXPECT_EQ(Znt::ZntPlugin::makePanelPresetHookText("plugin.f", R"(x");evil();(")"),
              R"(plugin.f("x\");evil();(\"");)");
    EXPECT_EQ(Znt::ZntPlugin::makePanelPresetHookText("plugin.f", "a\\\n"), R"(plugin.f("a\\\n");)");

    wantHooks(true);
    write("user/panelPresets/tBoth/p.json", R"({"programName":"p"})");
    ASSERT_TRUE(module->renameUid(R"(u"1)"));
    log.clear();
    module->setPanelPreset("p", user.get());
    EXPECT_EQ(log.front(), R"(script:plugin.beforePanelPresetChanged("u\"1");)");
}

// Names and variants come from scripts and from stored states: none may reach outside the
// presets folder, for reading or for writing.
TEST_F(PanelPresetFixture, NamesAndVariantsLeavingTheFolderAreRefused)
{
    wantHooks(true);
    write("user/secret.json", R"({"programName":"stolen"})");
    write("user/panelPresets/tBoth/sub/ok.json", R"({"programName":"ok"})");
    const std::string nul("a\0b", 3);

    for (const std::string& name : {std::string("../../secret"), std::string("/etc/passwd"), std::string("sub/../../../secret"),
                                    std::string("..\\..\\secret"), nul, std::string()})
    {
        log.clear();
        EXPECT_FALSE(module->setPanelPreset(name, user.get())) << name;
        EXPECT_TRUE(log.empty()) << name << ": nothing at all happens for a refused name";
    }
    EXPECT_NE(module->getName(), "stolen");
    EXPECT_TRUE(module->setPanelPreset("sub/ok", user.get())); // subfolders are fine

    module->variant = "../..";
    log.clear();
    EXPECT_FALSE(module->setPanelPreset("secret", user.get()));
    EXPECT_TRUE(log.empty());
    module->variant.clear();

    for (const std::string& variant : {std::string("../.."), std::string("/tmp"), nul})
    {
        EXPECT_TRUE(module->getPanelPresetsFromFilesystem(variant, user.get()).empty()) << variant;
        module->setName("Warm");
        EXPECT_FALSE(module->saveUserPanelPreset(variant, user.get())) << variant;
    }
    module->setName("../../../escaped");
    EXPECT_FALSE(module->saveUserPanelPreset("", user.get()));
    EXPECT_FALSE(fs::exists(root / "escaped.json"));
    EXPECT_FALSE(fs::exists(root / "user/escaped.json"));
}

// The listing keeps a name's own dots, so applying a listed name finds its file.
TEST_F(PanelPresetFixture, ListedNameWithDotsAppliesItsOwnFile)
{
    write("user/panelPresets/tBoth/v1.2.json", R"({"programName":"v1.2"})");
    write("user/panelPresets/tBoth/v1.json", R"({"programName":"wrong"})");
    ASSERT_EQ(module->getPanelPresetsFromFilesystem("", user.get()), (std::vector<std::string>{"v1", "v1.2"}));
    EXPECT_TRUE(module->setPanelPreset("v1.2", user.get()));
    EXPECT_EQ(module->getName(), "v1.2");
}
} // namespace
