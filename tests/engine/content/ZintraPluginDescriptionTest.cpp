#include "engine/content/ZintraPluginDescription.h"
#include "kernel/Zlib.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

using Znt::ZintraPluginDescription;
using V3Test::TempFolder;
using Level = Tolvane::Platform::AlertLevel;

namespace
{
ZintraPluginDescription descriptionFromText(const std::string& text)
{
    ZintraPluginDescription d;
    d.Serializable::setState(text);
    return d;
}

TEST(ZintraPluginDescription, EmptyDescriptionAnswersEveryDefault)
{
    const ZintraPluginDescription d;
    struct Case
    {
        const char* what;
        std::function<std::int64_t()> read;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"isSynth", [&] { return d.isSynth(); }, 1},
        {"hasMidiOut", [&] { return d.hasMidiOut(); }, 1},
        {"numOutputs", [&] { return d.getNumOutputs(); }, 2},
        {"numInputs", [&] { return d.getNumInputs(); }, 0},
        {"numPrograms", [&] { return d.getNumPrograms(); }, 1},
        {"pluginCategory", [&] { return d.getPluginCategory(); }, 2},
        {"vendorVersion", [&] { return d.getVendorVersion(); }, 1},
        {"patchFormatVersion", [&] { return d.getPatchFormatVersion(); }, 1},
        {"editorWidth", [&] { return d.getEditorWidth(); }, 100},
        {"editorHeight", [&] { return d.getEditorHeight(); }, 100},
        {"editorMinWidth", [&] { return d.getEditorMinWidth(); }, 100},
        {"editorMinHeight", [&] { return d.getEditorMinHeight(); }, 100},
        {"control rate", [&] { return d.getControlRate(); }, 128},
        {"modulators rate", [&] { return d.getModulatorsRate(); }, 128},
        {"bend up", [&] { return d.getPitchBendRangeUp(); }, 12},
        {"bend down", [&] { return d.getPitchBendRangeDown(); }, 12},
        {"maxCrossInstancesNotesCount", [&] { return d.getMaxCrossInstancesNotesCount(); }, 128},
        {"vuMeterRefreshMs", [&] { return d.getVuMeterRefreshMs(); }, 50},
        {"vuMeterPeakHoldMs", [&] { return d.getVuMeterPeakHoldMs(); }, 1000},
        {"tailSize", [&] { return d.getTailSize(); }, 0},
        {"initialDelay", [&] { return d.getInitialDelay(); }, 0},
        {"numDecimators", [&] { return d.getNumDecimators(); }, 0},
        {"midiNoteDisplayOffset", [&] { return d.getMidiNoteDisplayOffset(); }, 0},
        {"hasInputVu", [&] { return d.hasInputVu(); }, 0},
        {"useCompression", [&] { return d.useCompression(); }, 0},
        {"hasJavascriptSupport", [&] { return d.hasJavascriptSupport(); }, 0},
        {"meters", [&] { return static_cast<std::int64_t>(d.getVuMeters().size()); }, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(), c.expected) << c.what;
    EXPECT_EQ(d.getVuMeterDbMin(), -96.0f);
    EXPECT_EQ(d.getVuMeterDbMax(), 0.0f);
    EXPECT_EQ(d.getInputLevelScaling(), 1.0f);
    EXPECT_EQ(d.getOutputLevelScaling(), 1.0f);
    EXPECT_EQ(d.getCanDoList(), (std::vector<std::string>{"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                                          "sendVstMidiEvent", "receiveVstTimeInfo",
                                                          "conformsToWindowRules"}));
}

TEST(ZintraPluginDescription, KeysReadByTheirKind)
{
    struct Case
    {
        const char* text;
        std::function<std::int64_t(const ZintraPluginDescription&)> read;
        std::int64_t expected;
        const char* what;
    };
    const Case cases[] = {
        {R"({"pitchBendRange":2,"pitchBendRangeUp":7})", [](auto& d) { return d.getPitchBendRangeUp(); }, 7,
         "the directional key wins"},
        {R"({"pitchBendRange":2,"pitchBendRangeUp":7})", [](auto& d) { return d.getPitchBendRangeDown(); }, 2,
         "the shared key fills the other direction"},
        {R"({"pitchBendRange":2,"pitchBendRangeUp":7.0})", [](auto& d) { return d.getPitchBendRangeUp(); }, 2,
         "a real counts as absent"},
        {R"({"midiNoteDisplayOffset":-1.0})", [](auto& d) { return d.getMidiNoteDisplayOffset(); }, 0,
         "a real offset counts as absent"},
        {R"({"controlRate":64})", [](auto& d) { return d.getControlRate(); }, 64, "control rate alone"},
        {R"({"controlRate":64,"modulatorsRate":32})", [](auto& d) { return d.getControlRate(); }, 32,
         "modulators rate first"},
        {R"({"editorWidth":900})", [](auto& d) { return d.getEditorMinWidth(); }, 900, "minimum follows width"},
        {R"({"canDo":[]})", [](auto& d) { return static_cast<std::int64_t>(d.getCanDoList().size()); }, 0,
         "an empty list is no capability"},
        {R"({"numOutputs":4.0})", [](auto& d) { return d.getNumOutputs(); }, 4, "a real converts to an integer"},
        {R"({"vendorVersion":4294967298})", [](auto& d) { return d.getVendorVersion(); }, 2, "low 32 bits"},
        {R"({"vendorVersion":4294967298})", [](auto& d) { return d.getInt("vendorVersion", 0); }, 4294967298,
         "the keyed read keeps 64 bits"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(descriptionFromText(c.text)), c.expected) << c.what << ": " << c.text;

    const auto d = descriptionFromText(R"({"vuMeterDbMin":-60,"vuMeters":[{"name":"Out","target":"main","channel":1},
                               {"name":"In","target":"input"}]})");
    EXPECT_EQ(d.getVuMeterDbMin(), -60.0f) << "an integer converts to a real";
    ASSERT_EQ(d.getVuMeters().size(), 2u);
    EXPECT_EQ(d.getVuMeters()[0].channel, 1);
    EXPECT_EQ(d.getVuMeters()[1].target, "input");
    EXPECT_EQ(d.getVuMeters()[1].channel, 0);
    EXPECT_EQ(d.getOutputName(0), "Out1");
    EXPECT_EQ(d.getInputName(3), "In4");
}

TEST(ZintraPluginDescription, OverrideFileReplacesWholeTopLevelMembers)
{
    V3Test::RecordingAlerts alerts;
    TempFolder tmp;
    V3Test::writeFile(tmp / "pluginDescription.json",
                      R"({"name":"Main","vendorName":"Corvalune","uiScales":{"a":1,"b":2}})");
    V3Test::writeFile(tmp / "pluginDescription.json.mac", R"({"name":"Override","uiScales":{"a":5}})");
    ZintraPluginDescription d(tmp.str());
    EXPECT_EQ(d.getName(), "Override");
    EXPECT_EQ(d.getVendorName(), "Corvalune");
    const auto& scales = d.getValue("uiScales");
    ASSERT_TRUE(scales.is<picojson::object>());
    EXPECT_EQ(scales.get<picojson::object>().size(), 1u) << "nested objects are replaced, not merged";
    EXPECT_EQ(alerts.count(), 0u);

    // A compressed override is read too; one that does not parse adds nothing and says so.
    std::string packed;
    const std::string text = R"({"vendorName":"Packed"})";
    ASSERT_TRUE(Tolvane::zlibCompress(text.data(), text.size(), packed));
    V3Test::writeFile(tmp / "pluginDescription.json.mac", packed);
    EXPECT_TRUE(d.load(tmp.str()));
    EXPECT_EQ(d.getVendorName(), "Packed");
    EXPECT_EQ(d.getName(), "Main");

    V3Test::writeFile(tmp / "pluginDescription.json.mac", R"({"name":)");
    EXPECT_TRUE(d.load(tmp.str()));
    EXPECT_EQ(d.getName(), "Main");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].message.rfind("pluginDescription.json.mac: ", 0), 0u) << alerts.alerts()[0].message;
}

TEST(ZintraPluginDescription, LoadFailuresAlertAndLeaveAnEmptyDescription)
{
    TempFolder tmp;
    V3Test::writeFile(tmp / "empty/readme.txt", "no description here");
    V3Test::writeFile(tmp / "broken/pluginDescription.json", R"({"name":"Broken",)");
    V3Test::writeFile(tmp / "array/pluginDescription.json", R"(["name","Array"])");
    const std::string missing = tmp / "missing";
    struct Case
    {
        std::string path;
        std::string message; // the whole message, or its start when it ends with a space
    };
    const Case cases[] = {
        {missing, "Folder " + missing + " is missing"},
        {tmp / "empty", "pluginDescription.json: empty or missing"},
        {tmp / "broken", "pluginDescription.json: "},
        {tmp / "array", "pluginDescription.json: not a JSON object"},
    };
    for (const auto& c : cases)
    {
        V3Test::RecordingAlerts alerts;
        ZintraPluginDescription d;
        d.setJson(picojson::value(picojson::object{{"name", picojson::value("Old")}}));
        EXPECT_FALSE(d.load(c.path)) << c.path;
        EXPECT_EQ(d.getName(), "") << c.path;
        picojson::value object;
        d.getJson(object);
        EXPECT_TRUE(object.is<picojson::object>() && object.get<picojson::object>().empty()) << c.path;
        const auto shown = alerts.alerts();
        ASSERT_EQ(shown.size(), 1u) << c.path;
        const auto& last = shown[0];
        EXPECT_EQ(last.title, "Zintra Engine");
        EXPECT_EQ(last.level, Level::note);
        if (c.message.back() == ' ')
            EXPECT_EQ(last.message.rfind(c.message, 0), 0u) << last.message;
        else
            EXPECT_EQ(last.message, c.message);
    }

    // A relative path is named by its absolute form.
    V3Test::RecordingAlerts alerts;
    ZintraPluginDescription d("no-such-content-folder");
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].message,
              "Folder " + (std::filesystem::current_path() / "no-such-content-folder").string() + " is missing");
}

TEST(ZintraPluginDescription, FileThatOpensAsNoFileSystem)
{
    V3Test::RecordingAlerts alerts;
    TempFolder tmp;
    // A fifo exists but is neither a folder nor a regular file.
    const std::string fifo = tmp / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ZintraPluginDescription d(fifo);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].message, fifo + ": empty or missing");
}
} // namespace
