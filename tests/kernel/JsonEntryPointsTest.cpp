// Every road by which JSON text enters the kernel, fed the texts that broke parsers before: a
// number beyond the double range, deep nesting and a cut text. Each must refuse the text with a
// short, clear error and leave what it would have changed as it was.

#include "tests/kernel/VstPluginFixture.h"

#include "kernel/Configuration.h"
#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"
#include "kernel/ModulationLinksModel.h"
#include "kernel/Serializable.h"
#include "kernel/Zlib.h"
#include "tests/support/SingletonReset.h"

#include <fstream>
#include <iterator>

namespace
{
using namespace V3Test;
using namespace Tolvane;

struct BadText
{
    const char* what;
    std::string text;
};

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

const std::vector<BadText>& badTexts()
{
    static const std::vector<BadText> texts = {
        {"number beyond the double range", R"({"programName":"Bad","parameters":[1e400],"n":1e400})"},
        {"negative number beyond the range", R"({"programName":"Bad","parameters":[-1e400]})"},
        {"100000 nested arrays", std::string(100000, '[')},
        {"nesting inside a member", "{\"programName\":\"Bad\",\"parameters\":" + std::string(100000, '[')},
        // picojson's own depth count left objects out, so these recursed until the stack ran out.
        {"100000 nested objects", repeated("{\"a\":", 100000) + "1" + std::string(100000, '}')},
        {"arrays and objects in turn", repeated("[{\"a\":", 50000)},
        {"cut short", R"({"programName":"Bad","parameters":[0.5,)"},
        {"cut inside a string", R"({"programName":"Ba)"},
    };
    return texts;
}

/** A parse error names the problem (the depth of a nesting past the limit) and quotes about 80
    characters of the input at most. */
void expectClearError(const std::string& error)
{
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(error.find("syntax error") != std::string::npos || error.find("out of range") != std::string::npos
                || error.find("nesting deeper than 256 levels") != std::string::npos)
        << error;
    EXPECT_LE(error.size(), 160u) << error.substr(0, 200);
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class JsonEntryPointsTest : public VstPluginFixture
{
protected:
    SingletonReset singletons; // configurations are saved and freed before the folder goes

    /** plugin, behind its entry, keeps its real state, started and named "Kept". */
    static void startKept(RecordingPlugin& plugin)
    {
        plugin.useRealState = true;
        plugin.start();
        plugin.setName("Kept");
    }
};

TEST_F(JsonEntryPointsTest, TheSafeEntryRefusesWithoutChangingItsOutput)
{
    for (const auto& bad : badTexts())
    {
        SCOPED_TRACE(bad.what);
        picojson::value out(std::string("kept"));
        std::string error;
        EXPECT_NO_THROW(error = JsonText::parse(bad.text, out));
        expectClearError(error);
        EXPECT_EQ(out, picojson::value(std::string("kept")));

        JsonObject object;
        object.setInt("kept", 1);
        EXPECT_FALSE(object.parse(bad.text));
        expectClearError(JsonObject::lastError());
        EXPECT_EQ(object.getInt("kept", 0), 1);
    }
}

// The limit lies well above what any state uses: a text nested exactly that deep reads, one
// level more is refused with the depth named, in either kind of nesting.
TEST_F(JsonEntryPointsTest, NestingUpToTheLimitReadsAndOneMoreIsRefused)
{
    const int limit = static_cast<int>(JsonText::kMaxDepth);
    for (const auto& [open, close] : {std::pair<std::string, std::string>{"[", "]"}, {"{\"a\":", "}"}})
    {
        SCOPED_TRACE(open);
        picojson::value out;
        EXPECT_EQ(JsonText::parse(repeated(open, limit) + "1" + repeated(close, limit), out), "");
        EXPECT_EQ(JsonText::parse(repeated(open, limit + 1) + "1" + repeated(close, limit + 1), out),
                  "nesting deeper than 256 levels at line 1");
        // What the writer writes from the deepest value, the reader reads back.
        std::string written;
        Znt::serializeJson(out, written);
        picojson::value again;
        EXPECT_EQ(JsonText::parse(written, again), "");
        EXPECT_EQ(again, out);
    }
}

// Each value read costs memory far beyond its text ("{}," takes some 80 bytes), so a state
// within the size limits, inflated from a small stream, could take gigabytes: a text of as
// many values as the limit reads, one more is refused with the count named, and a host chunk
// of a compressed stream of such pieces is refused and changes nothing.
TEST_F(JsonEntryPointsTest, ValuesUpToTheLimitReadAndOneMoreIsRefused)
{
    const std::size_t limit = JsonText::kMaxValues;
    std::string text = "[" + repeated("0,", static_cast<int>(limit - 2)) + "0]"; // the array and limit - 1 numbers
    picojson::value out;
    EXPECT_EQ(JsonText::parse(text, out), "");
    ASSERT_TRUE(out.is<picojson::array>());
    EXPECT_EQ(out.get<picojson::array>().size(), limit - 1);
    text.insert(1, "0,");
    EXPECT_EQ(JsonText::parse(text, out), "more than 4194304 values at line 1");
    EXPECT_EQ(out.get<picojson::array>().size(), limit - 1);

    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    startKept(plugin);
    const std::string before = plugin.getState(false);
    const std::string pieces = "{\"programName\":\"Bad\",\"parameters\":[" + repeated("{},", static_cast<int>(limit)) + "{}]}";
    std::string packed;
    ASSERT_TRUE(zlibCompress(pieces.data(), pieces.size(), packed, 9));
    EXPECT_LT(packed.size(), 64u * 1024u);
    EXPECT_EQ(fx.setChunk(packed.data(), static_cast<VstInt32>(packed.size())), 0);
    EXPECT_EQ(plugin.getState(false), before);
    EXPECT_NE(Serializable::lastParseError().find("more than 4194304 values"), std::string::npos)
        << Serializable::lastParseError();
}

TEST_F(JsonEntryPointsTest, HostChunkAndPluginPresetKeepTheState)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    startKept(plugin);
    plugin.setParameterValue(0, 0.75f);
    const std::string before = plugin.getState(false);

    for (const auto& bad : badTexts())
    {
        SCOPED_TRACE(bad.what);
        std::string packed;
        ASSERT_TRUE(zlibCompress(bad.text.data(), bad.text.size(), packed, 1));
        for (std::string chunk : {bad.text, packed})
        {
            EXPECT_EQ(fx.setChunk(chunk.data(), static_cast<VstInt32>(chunk.size())), 0);
            EXPECT_EQ(plugin.getState(false), before);
        }
        expectClearError(Serializable::lastParseError());

        EXPECT_FALSE(plugin.setPresetStateFromText(bad.text));
        EXPECT_EQ(plugin.getName(), "Kept");
        EXPECT_EQ(plugin.getParameterValue(0), 0.75f);

        const auto file = folder / "state.json";
        std::ofstream(file, std::ios::binary) << bad.text;
        EXPECT_EQ(fx.loadStateFromFile(file.string()), 0);
        EXPECT_EQ(plugin.getState(false), before);
    }
}

TEST_F(JsonEntryPointsTest, DescriptionsAndLinksKeepWhatTheyHeld)
{
    JsonPluginDescription description(R"({"name":"Kept","numInputs":2})");
    JsonParametersDescription parameterList(R"([{"n":"A"},{"n":"B"}])");
    ModulationLinksModel links;
    links.addLink();
    for (const auto& bad : badTexts())
    {
        SCOPED_TRACE(bad.what);
        EXPECT_FALSE(description.setState(bad.text));
        expectClearError(Serializable::lastParseError());
        EXPECT_EQ(description.getName(), "Kept");
        EXPECT_EQ(description.getNumInputs(), 2);

        EXPECT_FALSE(parameterList.setState(bad.text));
        EXPECT_EQ(parameterList.getNumParameters(), 2);

        EXPECT_FALSE(links.setState(bad.text));
        EXPECT_EQ(links.getNumLinks(), 1);

        // Built from such a text, a description is a bare one.
        std::unique_ptr<JsonPluginDescription> built;
        EXPECT_NO_THROW(built = std::make_unique<JsonPluginDescription>(bad.text));
        EXPECT_TRUE(built->getName().empty());
        std::unique_ptr<JsonParametersDescription> builtList;
        EXPECT_NO_THROW(builtList = std::make_unique<JsonParametersDescription>(bad.text));
        EXPECT_EQ(builtList->getNumParameters(), 0);
    }
}

// A settings file that does not parse is neither used nor lost: the instance starts from
// empty settings, and the file's text is kept beside it before the settings are saved over it.
TEST_F(JsonEntryPointsTest, SettingsFileThatDoesNotParseIsKeptAside)
{
    int index = 0;
    for (const auto& bad : badTexts())
    {
        SCOPED_TRACE(bad.what);
        const auto dir = folder / ("settings" + std::to_string(index++));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "config.json", std::ios::binary) << bad.text;

        JsonObject object;
        object.setInt("kept", 1);
        EXPECT_FALSE(object.loadFromFile((dir / "config.json").string()));
        expectClearError(JsonObject::lastError());
        EXPECT_EQ(object.getInt("kept", 0), 1);

        Configuration* configuration = nullptr;
        EXPECT_NO_THROW(configuration = Configuration::forFolder(dir.string()));
        ASSERT_NE(configuration, nullptr);
        EXPECT_EQ(configuration->getStringProperty("scaling", "none"), "none");
        configuration->setStringProperty("scaling", "1.0");
        configuration->save();
        EXPECT_EQ(readAll(dir / "config.json.invalid"), bad.text);
    }
}
} // namespace
