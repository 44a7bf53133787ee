#include "engine/content/SampleLoaderThread.h"
#include "engine/content/VuMetersUpdater.h"
#include "engine/content/ZntProject.h"
#include "kernel/Executionner.h"
#include "tests/engine/content/ProjectFixture.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using V3Test::DataFolder;
using V3Test::packIds;
using Znt::ZntProject;

namespace
{
struct ProjectTest : ::testing::Test
{
    V3Test::ManualTimer timer; // before the reset: the meter updater's timer dies first
    V3Test::SingletonReset reset;
    V3Test::RecordingAlerts alerts;

    std::vector<std::string> alertTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& a : alerts.alerts())
            texts.push_back(a.title + "|" + a.message);
        return texts;
    }
};

TEST_F(ProjectTest, LoadsMainThenPacksWithTheSameVstId)
{
    DataFolder data;
    ZntProject project(&data.host);
    project.loadProject(data.mainPath());

    auto ids = packIds(project);
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), "MAIN") << "the main container comes first";
    std::sort(ids.begin() + 1, ids.end()); // further packs come in the folder's listing order
    EXPECT_EQ(ids, (std::vector<std::string>{"MAIN", "EXTR", "UPPR"}))
        << "other.zntz (vstid Y), notes.txt and x.ZNTZ are left out; DATA.zntz counts";
    EXPECT_TRUE(alerts.alerts().empty());

    ASSERT_NE(project.getUserExpansion(), nullptr);
    EXPECT_EQ(project.getUserExpansion()->getDescription().name, "User Content");
    EXPECT_EQ(project.getUserExpansion()->getDescription().vendor, "Corvalune");
    EXPECT_EQ(project.getNumUserInstruments(), 2);
    EXPECT_EQ(project.getUserInstrument(1), "u1.zntp");
    EXPECT_EQ(project.getUserInstrument(2), "");
    EXPECT_EQ(project.getUserInstrument(-1), "");

    // Settings read (defaults of the description) and the tempo table loaded.
    EXPECT_EQ(project.maxPolyphony, 64);
    EXPECT_EQ(project.voiceManagerPolyphonyScaling, 4);
    EXPECT_EQ(project.maxLinuxPolyphony, 16);
    EXPECT_EQ(project.controlRate, 128);
    EXPECT_FLOAT_EQ(project.inverseControlRate, 0.0078125f);
    EXPECT_GT(project.tempoDivisions.getAllDivisions().size(), 0u);
}

// The browser loads a pack's preset back through its id in a fixed-width "<ABCD>:" prefix:
// a dropped pack whose id another pack or the user's folder holds, or whose id has another
// length, would load another pack's file in place of its own.
TEST_F(ProjectTest, PacksWhoseIdCannotNameThemAreLeftOutAndSaid)
{
    DataFolder data;
    const std::pair<const char*, const char*> refused[] = {
        {"extra2.zntz", "EXTR"}, {"home.zntz", "HOME"}, {"main.zntz", "MAIN"}, {"short.zntz", "AB"},
        {"long.zntz", "ABCDEF"}, {"none.zntz", ""}};
    for (const auto& [file, id] : refused)
        V3Test::writeContainer(data.folder / file, {{"contentDescription.json", V3Test::packDescription(id, "X")},
                                                    {"presets/pad.zntp", "{}"}});
    ZntProject project(&data.host);
    project.loadProject(data.mainPath());

    // Byte order: DATA.zntz, extra.zntz, extra2.zntz...; the first of two with one id stays.
    EXPECT_EQ(packIds(project), (std::vector<std::string>{"MAIN", "UPPR", "EXTR"}));
    EXPECT_EQ(project.findExpansion("EXTR")->getPath(), data.folder / "extra.zntz");
    for (int i = 0; i < project.getNumExpansions(); ++i)
    {
        Znt::ZntExpansion* pack = project.getExpansion(i);
        std::string path = project.getExpansionPathPrefix(pack) + "presets/pad.zntp";
        EXPECT_EQ(project.resolveExpansionPathStrict(path), pack) << pack->getPath();
        EXPECT_EQ(path, "presets/pad.zntp") << pack->getPath();
    }
    const auto texts = alertTexts();
    ASSERT_EQ(texts.size(), std::size(refused));
    for (const auto& [file, id] : refused)
    {
        const std::string start = "Zintra Engine|The pack " + (data.folder / file) + " is left out: its id \"" + id + "\"";
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [&start](const std::string& t) { return t.starts_with(start); }), 1)
            << start;
    }
}

TEST_F(ProjectTest, EmptyVstIdLoadsOnlyTheMainPack)
{
    DataFolder data(R"({"vendorName":"Corvalune"})");
    ZntProject project(&data.host);
    project.loadProject(data.mainPath());
    EXPECT_EQ(packIds(project), (std::vector<std::string>{"MAIN"}));
    EXPECT_EQ(project.maxPolyphony, 0);
    EXPECT_EQ(project.voiceManagerPolyphonyScaling, 0);
    EXPECT_EQ(project.controlRate, 128);
    EXPECT_EQ(project.tempoDivisions.getAllDivisions().size(), 0u) << "settings were never read";
}

TEST_F(ProjectTest, MissingDataFolderEndsTheLoad)
{
    DataFolder data;
    const std::string missing = data.folder / "gone";
    data.host.description.setDataFolder(missing);
    ZntProject project(&data.host);
    project.loadProject(data.mainPath());
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{"Error|" + missing + " is missing"}));
    EXPECT_EQ(packIds(project), (std::vector<std::string>{"MAIN"}));
    EXPECT_EQ(project.getUserFileSystem(), nullptr);
    EXPECT_EQ(project.maxPolyphony, 0);
}

TEST_F(ProjectTest, MainPathThatOpensAsNothingStaysFirst)
{
    DataFolder data;
    ZntProject project(&data.host);
    project.loadProject(data.folder / "no-such.zntz");
    ASSERT_GE(project.getNumExpansions(), 1);
    EXPECT_EQ(project.getExpansion(0)->getFileSystem(), nullptr);
    EXPECT_EQ(project.getExpansion(0)->getDescription().name, "Factory");
    EXPECT_GT(project.tempoDivisions.getAllDivisions().size(), 0u) << "the built-in table";
    project.loadParametersDefinition(nullptr);
    EXPECT_TRUE(project.parametersDefinition.getParameters().empty());
}

TEST_F(ProjectTest, ExtraExpansionFoldersAreJoinedToTheProjectPath)
{
    DataFolder data(R"({"vstid":"X","extraExpansionFolders":["Add1",5,"Add2","Add3"]})");
    // A main pack that is a folder, so the extra folders can live below it.
    const std::string main = data.folder / "main";
    V3Test::writeFile(main + "/contentDescription.json", V3Test::packDescription("MAIN", "X"));
    V3Test::writeFile(main + "/Add1/contentDescription.json", V3Test::packDescription("ADD1", "X"));
    V3Test::writeFile(main + "/Add2/contentDescription.json", V3Test::packDescription("ADD2", "X"));
    V3Test::writeFile(main + "/Add3/contentDescription.json", V3Test::packDescription("ADD3", "Z"));
    ZntProject project(&data.host);
    project.loadProject(main);
    auto ids = packIds(project);
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(ids.end() - 2, ids.end()), (std::vector<std::string>{"ADD1", "ADD2"}));
}

TEST_F(ProjectTest, SettingsFromTheDescription)
{
    struct Case
    {
        const char* description;
        std::function<bool(const ZntProject&)> check;
        const char* what;
    };
    const Case cases[] = {
        {R"({"modulatorsRate":32})", [](auto& p) { return p.controlRate == 32 && p.inverseControlRate == 0.03125f; }, "control rate 32"},
        {R"({"controlRate":0})", [](auto& p) { return p.controlRate == 0 && p.inverseControlRate == 1.0f; }, "control rate 0"},
        {R"({"maxPolyphony":8,"voiceManagerPolyphonyScaling":2,"maxLinuxPolyphony":4})",
         [](auto& p) { return p.maxPolyphony == 8 && p.voiceManagerPolyphonyScaling == 2 && p.maxLinuxPolyphony == 4; }, "polyphony"},
        {R"({"flipTempoSyncTimes":true,"flipTempoSyncDelays":true,"savePresetsAsParameters":true})",
         [](auto& p) { return p.flipTempoSyncTimes && p.flipTempoSyncDelays && p.savePresetsAsParameters; }, "flags"},
        {R"({"reloadInitialTemplateWhenReceivingPreset":true,"ignoreSampleLoadsWhenLoadingTemplatePreset":true,"silentDelayMsAfterPresetChanges":250})",
         [](auto& p) {
             return p.reloadInitialTemplateWhenReceivingPreset && p.ignoreSampleLoadsWhenLoadingTemplatePreset
                    && p.silentDelayMsAfterPresetChanges == 250;
         },
         "preset behaviour"},
        {R"({"instrumentOutputGain":0.5,"panCenterGainCompensation":0.7,"linearPanCenterGainCompensation":2})",
         [](auto& p) {
             return p.instrumentOutputGain == 0.5f && p.panCenterGainCompensation == 0.7f && p.linearPanCenterGainCompensation == 2.0f;
         },
         "gains"},
    };
    for (const auto& c : cases)
    {
        DataFolder data;
        std::string text = c.description;
        text.insert(1, R"("vstid":"X",)");
        data.describe(text);
        ZntProject project(&data.host);
        project.loadProject(data.mainPath());
        EXPECT_TRUE(c.check(project)) << c.what;
    }
}

TEST_F(ProjectTest, MeterRateAndBackgroundLoader)
{
    DataFolder data(R"({"vstid":"X","vuMetersFps":30,"loadSamplesInBackground":true})");
    EXPECT_EQ(Tolvane::Executionner<Znt::SampleLoaderThread>::existing(), nullptr);
    {
        ZntProject project(&data.host);
        project.loadProject(data.mainPath());
        EXPECT_TRUE(project.loadSamplesInBackground);
    }
    ASSERT_NE(Tolvane::VuMetersUpdater::getInstance(true), nullptr);
    EXPECT_EQ(Tolvane::VuMetersUpdater::getInstance(true)->getTimerPeriod(), 33u);
    auto* loader = Tolvane::Executionner<Znt::SampleLoaderThread>::existing();
    ASSERT_NE(loader, nullptr) << "the loader outlives the project";
    EXPECT_EQ(loader->getQueueSize(), 1024);
    EXPECT_TRUE(loader->isRunning());

    ZntProject second(&data.host);
    second.loadProject(data.mainPath());
    EXPECT_EQ(loader->getThreadStarts(), 1) << "a second load starts no second thread";
}

TEST_F(ProjectTest, NoBackgroundLoaderUnlessAsked)
{
    DataFolder data;
    ZntProject project(&data.host);
    project.loadProject(data.mainPath());
    EXPECT_EQ(Tolvane::Executionner<Znt::SampleLoaderThread>::existing(), nullptr);
    EXPECT_EQ(Tolvane::VuMetersUpdater::getInstance(true), nullptr) << "vuMetersFps 0 builds no updater";
}

TEST_F(ProjectTest, LookUpsAndPathPrefixes)
{
    DataFolder data;
    ZntProject project(&data.host);
    project.loadProject(data.mainPath());
    Znt::ZntExpansion* main = project.getExpansion(0);
    Znt::ZntExpansion* extra = project.findExpansion("EXTR");
    ASSERT_NE(extra, nullptr);

    EXPECT_EQ(project.getExpansionById("HOME"), project.getUserExpansion());
    EXPECT_EQ(project.findExpansion("HOME"), nullptr);
    EXPECT_EQ(project.getExpansionById("EXTR"), extra);
    EXPECT_EQ(project.getExpansion(-1), nullptr);
    EXPECT_EQ(project.getExpansion(project.getNumExpansions()), nullptr);

    EXPECT_EQ(project.getExpansionPathPrefix(main), "");
    EXPECT_EQ(project.getExpansionPathPrefix(extra), "<EXTR>:");
    EXPECT_EQ(project.getExpansionPathPrefix(nullptr), "");

    struct Case
    {
        std::string path;
        bool strict;
        Znt::ZntExpansion* pack;
        std::string rest;
    };
    const Case cases[] = {
        {"<ABCD>:presets/a.zntp", false, main, "presets/a.zntp"},
        {"<ABCD>:presets/a.zntp", true, nullptr, "presets/a.zntp"},
        {"<EXTR>:presets/a.zntp", true, extra, "presets/a.zntp"},
        {"<HOME>:presets/a.zntp", false, project.getUserExpansion(), "presets/a.zntp"},
        {"<HOME>:presets/a.zntp", true, nullptr, "presets/a.zntp"},
        {"presets/a.zntp", true, main, "presets/a.zntp"},
        {"<AB", false, main, ""},
        {"", false, nullptr, ""},
    };
    for (const auto& c : cases)
    {
        std::string path = c.path;
        auto* pack = c.strict ? project.resolveExpansionPathStrict(path) : project.resolveExpansionPath(path);
        EXPECT_EQ(pack, c.pack) << c.path << (c.strict ? " strict" : "");
        EXPECT_EQ(path, c.rest) << c.path;
    }
}

/** Records the globals the project defines. */
struct Globals : Znt::ScriptGlobalsSink
{
    std::map<std::string, std::int64_t> defined;
    void defineGlobal(const std::string& name, std::int64_t value) override { defined[name] = value; }
};

TEST_F(ProjectTest, ParameterGlobals)
{
    DataFolder data;
    ZntProject project(&data.host);
    project.loadProject(data.mainPath());
    Globals globals;
    project.loadParametersDefinition(&globals);
    EXPECT_EQ(globals.defined, (std::map<std::string, std::int64_t>{{"a", 0}, {"b", 1}}));
    EXPECT_TRUE(alerts.alerts().empty());

    V3Test::writeContainer(data.mainPath(), {{"contentDescription.json", V3Test::packDescription("MAIN", "X")}});
    ZntProject bare(&data.host);
    bare.loadProject(data.mainPath());
    Globals none;
    bare.loadParametersDefinition(&none);
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{"Zintra Engine|Parameters definition not found"}));
    EXPECT_TRUE(none.defined.empty());
}

TEST_F(ProjectTest, UserPresetListAndItsEvent)
{
    DataFolder data;
    ZntProject project(&data.host);
    project.loadProject(data.mainPath());
    int raised = 0;
    project.subscribe(project.presetListChanged, [&raised] { ++raised; });

    ASSERT_TRUE(project.getUserExpansion()->savePreset("new", "{}", false));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(project.getNumUserInstruments(), 3);

    V3Test::writeFile(data.folder / "presets/late.zntp", "{}");
    project.reloadUserInstruments();
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(project.getNumUserInstruments(), 4);
}

TEST_F(ProjectTest, UpdateServerAndOverrides)
{
    DataFolder data(R"({"vstid":"X","overrideSettings":{"@XPANDF":{"k":1}}})");
    ZntProject project(&data.host);
    EXPECT_EQ(project.getUpdateServer(), ZntProject::kDefaultUpdateServer);
    EXPECT_TRUE(project.getOverrideSettings("@XPANDF").is<picojson::object>());
    EXPECT_TRUE(project.getOverrideSettings("@OTHER").is<picojson::null>());
    EXPECT_TRUE(ZntProject().getOverrideSettings("@XPANDF").is<picojson::null>());
}
} // namespace
