#include "engine/content/ZntExpansion.h"
#include "engine/content/ZntProject.h"
#include "tests/engine/content/ProjectFixture.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using Znt::ZntExpansion;

namespace
{
std::string describe(const std::string& text)
{
    ZntExpansion::ContentDescription d;
    d.setState(text);
    return d.expansionId + "|" + d.name + "|" + d.vendor + "|" + d.vstid + "|" + (d.hidden ? "hidden" : "shown");
}

TEST(ZntExpansion, DescriptionKeys)
{
    struct Case
    {
        const char* text;
        const char* expected;
        const char* what;
    };
    const Case cases[] = {
        {R"({"vstid":"X"})", "X|Factory||X|shown", "the id falls back to the vstid"},
        {"{}", "|Factory|||shown", "neither id nor vstid"},
        {R"({"expansionID":"ABCD","name":"Pads","vendor":"V","vstid":"X","hidden":true})", "ABCD|Pads|V|X|hidden", "every key"},
        {R"({"hidden":"true","name":5,"expansionID":7,"vstid":"X"})", "X|Factory||X|shown", "keys of the wrong kind count as missing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.text), c.expected) << c.what;

    ZntExpansion::ContentDescription d;
    d.setState(std::string(R"({"expansionID":"ABCD","name":"Pads","hidden":true})"));
    picojson::value out;
    d.getState(out);
    EXPECT_EQ(out.serialize(), R"({"expansionID":"ABCD","hidden":true,"name":"Pads","vendor":"","vstid":""})");
}

bool knownModules(const std::string& id, std::int64_t version)
{
    return id == "@XPANDF" && version <= 3;
}

TEST(ZntExpansion, PanelVersionsDecidePlayable)
{
    ZntExpansion::ContentDescription::setPanelVersionCheck(&knownModules);
    struct Case
    {
        const char* text;
        bool playable;
        const char* what;
    };
    const Case cases[] = {
        {R"({"panelVersions":{"@XPANDF":2}})", true, "a lower version than the engine's"},
        {R"({"panelVersions":{"@XPANDF":3}})", true, "the engine's version"},
        {R"({"panelVersions":{"@XPANDF":4}})", false, "a newer version"},
        {R"({"panelVersions":{"@XPANDF":1,"@NOPE":1}})", false, "a module the engine lacks"},
        {R"({"panelVersions":{"@XPANDF":1.5}})", false, "a version that is not an integer"},
        {R"({"panelVersions":{}})", true, "nothing needed"},
    };
    for (const auto& c : cases)
    {
        ZntExpansion::ContentDescription d;
        d.name = "Kept";
        d.setState(std::string(c.text));
        EXPECT_EQ(d.isPlayable(), c.playable) << c.what;
        EXPECT_EQ(d.name, "Kept") << "panel versions change nothing else: " << c.what;
    }
    ZntExpansion::ContentDescription::setPanelVersionCheck(nullptr);
}

TEST(ZntExpansion, PackFromFolderReadsBothFiles)
{
    V3Test::TempFolder folder;
    V3Test::writeFile(folder / "contentDescription.json", R"({"expansionID":"ABCD","vstid":"X"})");
    V3Test::writeFile(folder / "panelVersions.json", R"({"panelVersions":{"@NOPE":1}})");
    V3Test::writeFile(folder / "presets/b.zntp", "{}");
    V3Test::writeFile(folder / "presets/a.zntp", "{}");
    V3Test::writeFile(folder / "presets/readme.txt", "");
    ZntExpansion pack(nullptr, folder.str());
    EXPECT_EQ(pack.getExpansionId(), "ABCD");
    EXPECT_FALSE(pack.getDescription().isPlayable());
    EXPECT_EQ(pack.getPresets(), (std::vector<std::string>{"a.zntp", "b.zntp"}));
    EXPECT_EQ(pack.resolveSamplePath("presets/a.zntp"), "presets/a.zntp");
    EXPECT_EQ(pack.resolveSamplePath("kick.wav"), "samples/kick.wav");
}

TEST(ZntExpansion, DescriptionThatDoesNotParseChangesNothing)
{
    V3Test::RecordingAlerts alerts;
    V3Test::TempFolder folder;
    V3Test::writeFile(folder / "contentDescription.json", R"({"expansionID":"AB)");
    V3Test::writeFile(folder / "panelVersions.json", "[1,");
    ZntExpansion pack(nullptr, folder.str());
    EXPECT_EQ(pack.getExpansionId(), "");
    EXPECT_EQ(pack.getDescription().name, "Factory");
    EXPECT_TRUE(pack.getDescription().isPlayable());
}

TEST(ZntExpansion, PathThatOpensAsNothing)
{
    V3Test::TempFolder folder;
    ZntExpansion pack(nullptr, folder / "missing");
    EXPECT_EQ(pack.getFileSystem(), nullptr);
    EXPECT_EQ(pack.getDescription().name, "Factory");
    EXPECT_TRUE(pack.getDescription().isPlayable());
    EXPECT_TRUE(pack.getPresets().empty());
    EXPECT_EQ(pack.getSamplesDataSource().getItemCount(), 0);
}

TEST(ZntExpansion, UserFolderDescribesItselfFromThePluginDescription)
{
    V3Test::DataFolder data;
    V3Test::writeFile(data.folder / "contentDescription.json", R"({"expansionID":"FAKE","name":"Fake"})");
    Znt::ZntProject project(&data.host);
    ASSERT_TRUE(project.loadUserExpansion());
    const auto& d = project.getUserExpansion()->getDescription();
    EXPECT_EQ(d.name, "User Content");
    EXPECT_EQ(d.expansionId, "HOME");
    EXPECT_EQ(d.vstid, "X");
    EXPECT_EQ(d.vendor, "Corvalune");
}

TEST(ZntExpansion, SampleListsAreScannedOnceOnFirstRequest)
{
    V3Test::DataFolder data;
    V3Test::writeFile(data.folder / "samples/b.znts", "");
    V3Test::writeFile(data.folder / "samples/drums/a.znts", "");
    V3Test::writeFile(data.folder / "multisamples/m.zntm", "");
    data.host.attached = true;
    Znt::ZntProject project(&data.host);
    ASSERT_TRUE(project.loadUserExpansion());
    ZntExpansion& pack = *project.getUserExpansion();
    EXPECT_FALSE(pack.areSamplesScanned());

    int announced = -1;
    const auto subscription = pack.getSamplesDataSource().dataChanged.subscribe([&announced](int count) { announced = count; });
    EXPECT_EQ(pack.getSamplesDataSource().getItemCount(), 2);
    EXPECT_EQ(pack.getSamplesDataSource().getItemText(0), "b.znts");
    EXPECT_EQ(pack.getSamplesDataSource().getItemText(1), "drums/a.znts");
    EXPECT_THROW((void)pack.getSamplesDataSource().getItemText(2), std::out_of_range);
    EXPECT_EQ(announced, -1) << "the new count reaches list views through the main-thread queue";
    data.host.runPosted();
    EXPECT_EQ(announced, 2);

    V3Test::writeFile(data.folder / "samples/c.znts", "");
    EXPECT_EQ(pack.getSamplesDataSource().getItemCount(), 2) << "asking again does not rescan";
    EXPECT_EQ(pack.getMultiSamplesDataSource().getItemCount(), 1);
    pack.rescan(false, false, true);
    EXPECT_EQ(pack.getSamples().size(), 3u);
}

struct SavePreset : ::testing::Test
{
    V3Test::RecordingAlerts alerts;
    V3Test::DataFolder data;
    Znt::ZntProject project{&data.host};

    void SetUp() override { ASSERT_TRUE(project.loadUserExpansion()); }
    ZntExpansion& pack() { return *project.getUserExpansion(); }
    std::string alertText(std::size_t i) const
    {
        const auto all = alerts.alerts();
        return i < all.size() ? all[i].title + "|" + all[i].message : "(none)";
    }
};

TEST_F(SavePreset, WritesAndOverwrites)
{
    ASSERT_TRUE(pack().savePreset("a", "one", false));
    EXPECT_EQ(V3Test::readFile(data.folder / "presets/a.zntp"), "one");
    ASSERT_TRUE(pack().savePreset("a", "two", false));
    EXPECT_EQ(V3Test::readFile(data.folder / "presets/a.zntp"), "two");
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_NE(std::find(pack().getPresets().begin(), pack().getPresets().end(), "a.zntp"), pack().getPresets().end());
}

TEST_F(SavePreset, AsksBeforeOverwriting)
{
    ASSERT_TRUE(pack().savePreset("a", "one", true));
    EXPECT_EQ(alerts.count(), 0u) << "a new file needs no question";

    alerts.queueAnswers({1}); // Cancel
    EXPECT_FALSE(pack().savePreset("a", "two", true));
    EXPECT_EQ(alertText(0), "Warning|presets/a.zntp already exists. Overwrite it ?");
    EXPECT_EQ(alerts.alerts()[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(V3Test::readFile(data.folder / "presets/a.zntp"), "one");

    alerts.queueAnswers({0});
    EXPECT_TRUE(pack().savePreset("a", "three", true));
    EXPECT_EQ(V3Test::readFile(data.folder / "presets/a.zntp"), "three");
}

TEST_F(SavePreset, FailureIsReported)
{
    ZntExpansion nowhere(&project, data.folder / "missing");
    EXPECT_FALSE(nowhere.savePreset("a", "x", false));
    EXPECT_EQ(alertText(0), "Zintra Engine|Unable to write presets/a.zntp!\n");
}

TEST_F(SavePreset, NamesStayInsideThePresetsFolder)
{
    struct Case
    {
        const char* name;
        const char* written; ///< path below the pack, or null when refused
    };
    const Case cases[] = {
        {"../escape", nullptr}, {"..", nullptr}, {"/abs", nullptr}, {"a\\..\\b", nullptr}, {"", nullptr}, {"?*", nullptr},
        {"sub/name", "presets/subname.zntp"}, {"Wow...", "presets/Wow....zntp"}, {"a:b", "presets/ab.zntp"},
    };
    EXPECT_FALSE(pack().savePreset(std::string("a\0b", 3), "x", false)) << "a NUL byte";
    for (const auto& c : cases)
    {
        alerts.clear();
        const bool saved = pack().savePreset(c.name, "x", false);
        EXPECT_EQ(saved, c.written != nullptr) << c.name;
        if (c.written != nullptr)
            EXPECT_EQ(V3Test::readFile(data.folder / c.written), "x") << c.name;
        else
            EXPECT_EQ(alerts.count(), 1u) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(data.folder.path.parent_path() / "escape.zntp"));
    EXPECT_FALSE(std::filesystem::exists(data.folder / "escape.zntp"));
}
} // namespace
