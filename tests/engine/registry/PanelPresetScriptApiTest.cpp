#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/ZntExpansion.h"
#include "engine/registry/PanelPresetScriptApi.h"
#include "engine/script/ScriptBinding.h"
#include "kernel/Executionner.h"
#include "tests/support/engine/TestInstrument.h"
#include "tests/support/engine/TestModules.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
namespace fs = std::filesystem;
namespace SB = Znt::ScriptBinding;

class UserContentInstrument : public V3Test::TestInstrument
{
public:
    Znt::FileSystem* getUserContentFileSystem() noexcept override { return user; }
    Znt::FileSystem* user = nullptr;
};

struct PanelPresetScripts : ::testing::Test
{
    void SetUp() override
    {
        Tolvane::IExecutionner::releaseAll();
        root = V3Test::testTemp() / ("v3_preset_scripts_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        write("user/panelPresets/tBoth/b.json", R"({"programName":"b"})");
        write("user/panelPresets/tBoth/a.json", R"({"programName":"a"})");
        write("user/panelPresets/tBoth/readme.txt", "");
        write("pack/panelPresets/tBoth/V/Factory.json", R"({"programName":"Factory"})");
        write("pack/panelPresets/tBoth/Plain.json", R"({"programName":"Plain"})");
        write("user/secret.json", R"({"programName":"stolen"})");
        user = std::make_unique<Znt::PhysicalFileSystem>((root / "user").string());
        host.user = user.get();
        expansion = std::make_unique<Znt::ZntExpansion>(nullptr, (root / "pack").string());
        module = std::make_unique<V3Test::TestModuleOf<V3Test::TestInfos::both>>(&host, "m1");
        module->start();

        ctx = duk_create_heap_default();
        ASSERT_NE(ctx, nullptr);
        Znt::registerPanelPresetScriptMethods(ctx);
        SB::registerGlobalObject(ctx, "m", static_cast<Znt::ZntPlugin*>(module.get()));
        SB::registerGlobalObject(ctx, "pack", expansion.get());
    }
    void TearDown() override
    {
        SB::destroyHeap(ctx);
        module.reset();
        expansion.reset();
        fs::remove_all(root);
        Tolvane::IExecutionner::releaseAll();
    }

    void write(const std::string& relative, const std::string& text)
    {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    /** The completion value, or "!" followed by the error text. */
    std::string run(const std::string& code)
    {
        const bool ok = duk_peval_lstring(ctx, code.data(), code.size()) == 0;
        std::string text = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return ok ? text : "!" + text;
    }

    fs::path root;
    UserContentInstrument host;
    std::unique_ptr<Znt::PhysicalFileSystem> user;
    std::unique_ptr<Znt::ZntExpansion> expansion;
    std::unique_ptr<V3Test::TestModule> module;
    duk_context* ctx = nullptr;
};

TEST_F(PanelPresetScripts, ListAndApplyFromAnExpansionAndTheUserContent)
{
    EXPECT_EQ(run("JSON.stringify(m.getUserPanelPresets(''))"), R"(["a","b"])");
    EXPECT_EQ(run("JSON.stringify(m.getPanelPresets(pack, ''))"), R"(["Plain","V/Factory"])");
    EXPECT_EQ(run("JSON.stringify(m.getPanelPresets(pack, 'V'))"), R"(["Factory"])");
    EXPECT_EQ(run("JSON.stringify(m.getPanelPresets(null, ''))"), "[]");

    EXPECT_EQ(run("m.setPanelPreset(pack, 'Plain')"), "undefined");
    EXPECT_EQ(module->getName(), "Plain");
    EXPECT_EQ(run("m.setUserPanelPreset('b')"), "undefined");
    EXPECT_EQ(module->getName(), "b");
}

TEST_F(PanelPresetScripts, SaveWritesTheUserPresetUnderTheModuleName)
{
    module->setName("Warm");
    EXPECT_EQ(run("m.saveUserPanelPreset('V')"), "undefined");
    EXPECT_TRUE(fs::is_regular_file(root / "user/panelPresets/tBoth/V/Warm.json"));
    EXPECT_EQ(run("JSON.stringify(m.getUserPanelPresets('V'))"), R"(["Warm"])");
}

TEST_F(PanelPresetScripts, UserMethodsDoNothingWithoutUserContent)
{
    host.user = nullptr;
    module->setName("Kept");
    EXPECT_EQ(run("m.setUserPanelPreset('a')"), "undefined");
    EXPECT_EQ(module->getName(), "Kept");
    EXPECT_EQ(run("m.saveUserPanelPreset('')"), "undefined");
    EXPECT_FALSE(fs::exists(root / "user/panelPresets/tBoth/Kept.json"));
    EXPECT_EQ(run("m.getUserPanelPresets('').length"), "0");
}

// A name or variant from a script never reaches outside the presets folder: the call fails with
// a clear error and changes nothing.
TEST_F(PanelPresetScripts, NamesAndVariantsLeavingTheFolderRaiseAnError)
{
    module->setName("Kept");
    for (const char* call : {"m.setUserPanelPreset('../../secret')", "m.setPanelPreset(pack, '../../user/secret')",
                             "m.setUserPanelPreset('/etc/passwd')", "m.getUserPanelPresets('../..')",
                             "m.getPanelPresets(pack, '..')", "m.saveUserPanelPreset('../../..')",
                             "m.setUserPanelPreset('a\\u0000b')"})
    {
        const std::string result = run(call);
        EXPECT_EQ(result.rfind("!Error: Panel preset", 0), 0u) << call << " gave " << result;
    }
    EXPECT_EQ(module->getName(), "Kept");

    module->setName("../../escaped");
    EXPECT_EQ(run("m.saveUserPanelPreset('')").rfind("!Error: Panel preset name", 0), 0u);
    EXPECT_FALSE(fs::exists(root / "escaped.json"));

    // Wrong argument kinds get the binding layer's message.
    EXPECT_EQ(run("m.setUserPanelPreset(3)"), "!Error: Argument 0: expected std::string, got number");
}
} // namespace
