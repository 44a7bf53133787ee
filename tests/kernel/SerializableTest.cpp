#include "kernel/JsonWriter.h"
#include "kernel/Serializable.h"
#include "kernel/Zlib.h"
#include "tests/support/PrivateDevices.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

using namespace Tolvane;

namespace
{
/** A state that is any JSON object; records what reaches it. */
class ObjectState : public Serializable
{
public:
    using Serializable::getState;
    using Serializable::setState;

    void getState(picojson::value& out) override { out = state; }

    bool setState(const picojson::value& value) override
    {
        ++applied;
        if (!value.is<picojson::object>())
            return false;
        state = value;
        return true;
    }

    void jonParseError(const std::string& message) override
    {
        parseErrors.push_back(message);
        Serializable::jonParseError(message);
    }

    picojson::value state{picojson::object{}};
    int applied = 0;
    std::vector<std::string> parseErrors;
};

picojson::value parse(const std::string& text)
{
    picojson::value v;
    EXPECT_EQ(picojson::parse(v, text), "");
    return v;
}

std::string folderFor(const std::string& name)
{
    auto dir = V3Test::testTemp() / "Serializable" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* kSample = R"({"name":"lead","gain":0.75,"steps":[1,2,3],"inner":{"on":true,"uid":"\u00e9\/x"}})";
} // namespace

TEST(Serializable, EmptyTextIsRefusedWithoutAnyCall)
{
    ObjectState s;
    EXPECT_FALSE(s.setState(std::string()));
    EXPECT_EQ(s.applied, 0);
    EXPECT_TRUE(s.parseErrors.empty());
}

TEST(Serializable, UnparsableTextsReportThroughJonParseErrorAndChangeNothing)
{
    // "xy" and "x" are too short to be a zlib stream, so they are parsed (and fail) as JSON.
    // "1e999" overflows a double: picojson throws on it, which must come back as a parse error.
    const char* texts[] = {"xy", "x", "{\"a\":", "{bad}", "1e999", "[1e400]", "nul"};
    for (const char* text : texts)
    {
        ObjectState s;
        s.state = parse(R"({"kept":1})");
        EXPECT_FALSE(s.setState(std::string(text))) << text;
        ASSERT_EQ(s.parseErrors.size(), 1u) << text;
        EXPECT_FALSE(s.parseErrors[0].empty());
        EXPECT_EQ(Serializable::lastParseError(), "Serializable::jonParseError: " + s.parseErrors[0]);
        EXPECT_EQ(s.applied, 0);
        EXPECT_EQ(s.state, parse(R"({"kept":1})"));
    }
}

TEST(Serializable, PlainAndDeflatedTextsRoundTrip)
{
    for (bool compressed : {false, true})
    {
        ObjectState source;
        source.state = parse(kSample);
        const std::string text = source.getState(compressed);
        if (compressed)
            EXPECT_EQ(text[0], 'x');
        else
        {
            std::string expected;
            Znt::serializeJson(source.state, expected);
            EXPECT_EQ(text, expected);
        }
        ObjectState target;
        EXPECT_TRUE(target.setState(text));
        EXPECT_EQ(target.state, source.state) << compressed;
        EXPECT_TRUE(target.parseErrors.empty());
    }
}

TEST(Serializable, BadDeflatedTextsAreRefusedWithoutParsing)
{
    ObjectState source;
    source.state = parse(kSample);
    const std::string packed = source.getState(true);

    std::string corrupt = packed;
    corrupt[corrupt.size() / 2] ^= 0x55;
    std::string twice; // a stream of a stream: inflated once only, so it is not JSON
    ASSERT_TRUE(zlibCompress(packed.data(), packed.size(), twice));
    std::string empty;
    ASSERT_TRUE(zlibCompress("", 0, empty));

    struct Case { const char* name; std::string text; bool parseError; };
    const Case cases[] = {
        {"truncated", packed.substr(0, packed.size() - 4), false},
        {"corrupt", corrupt, false},
        {"not zlib", "xyz", false},
        {"inflates to nothing", empty, false},
        {"deflated twice", twice, true},
    };
    for (const auto& c : cases)
    {
        ObjectState s;
        EXPECT_FALSE(s.setState(c.text)) << c.name;
        EXPECT_EQ(s.applied, 0) << c.name;
        EXPECT_EQ(s.parseErrors.size(), c.parseError ? 1u : 0u) << c.name;
    }
}

TEST(Serializable, HookSeesAndChangesTheParsedValue)
{
    ObjectState s;
    const bool ok = s.setStateWithHook(R"({"uid":"a"})", [](picojson::value& v) {
        v.get<picojson::object>()["uid"] = picojson::value("b");
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(s.state, parse(R"({"uid":"b"})"));
}

TEST(Serializable, ResultOfTheValueFormIsReturned)
{
    ObjectState s;
    EXPECT_FALSE(s.setState(std::string("[1,2]")));
    EXPECT_EQ(s.applied, 1);
    EXPECT_TRUE(s.parseErrors.empty());
}

TEST(Serializable, UpdateValueForKeysVisitsOnlyStringMembersOfTheKeys)
{
    picojson::value v = parse(R"({"uid":"a","list":[{"uid":"b"}],"x":{"uid":3},"other":"c","":"e"})");
    std::vector<std::string> seen;
    Serializable::updateValueForKeys(v, {"uid"}, [&](std::string& s) {
        seen.push_back(s);
        s += "!";
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "a"})); // key order: "list" before "uid"
    EXPECT_EQ(v, parse(R"({"uid":"a!","list":[{"uid":"b!"}],"x":{"uid":3},"other":"c","":"e"})"));

    seen.clear();
    Serializable::updateValueForKeys(v, {"", "other"}, [&](std::string& s) { seen.push_back(s); });
    EXPECT_EQ(seen, (std::vector<std::string>{"e", "c"})); // key order: "" before "other"
}

TEST(Serializable, FilesRoundTripAndLoadAcceptsNoDeflatedForm)
{
    const std::string dir = folderFor("files");
    ObjectState source;
    source.state = parse(R"({"b":[1,2],"a":"\/"})");

    ASSERT_TRUE(source.saveToFile(dir + "plain.json", false));
    EXPECT_EQ(readAll(dir + "plain.json"), "{\n\t\"a\":\"\\/\",\n\t\"b\":[1,2]\n}");
    ObjectState plain;
    EXPECT_TRUE(plain.loadFromFile(dir + "plain.json"));
    EXPECT_EQ(plain.state, source.state);

    ASSERT_TRUE(source.saveToFile(dir + "packed.bin", true));
    EXPECT_EQ(readAll(dir + "packed.bin"), source.getState(true));
    ObjectState packed;
    EXPECT_FALSE(packed.loadFromFile(dir + "packed.bin"));
    EXPECT_EQ(packed.applied, 0);
    EXPECT_TRUE(packed.parseErrors.empty()); // not reported on the file road
    EXPECT_TRUE(packed.setState(readAll(dir + "packed.bin")));
    EXPECT_EQ(packed.state, source.state);
}

TEST(Serializable, FileFailuresReturnFalse)
{
    const std::string dir = folderFor("failures");
    ObjectState s;
    EXPECT_FALSE(s.loadFromFile(dir + "missing.json"));
    EXPECT_FALSE(s.loadFromFile(dir)); // a folder
    EXPECT_FALSE(s.saveToFile(dir + "no/such/folder/state.json", false));
    EXPECT_FALSE(std::filesystem::exists(dir + "no"));
    if (V3Test::makePrivateDevice(dir + "full", V3Test::PrivateDevice::full))
        EXPECT_FALSE(s.saveToFile(dir + "full", false)); // opens, but no byte fits
    else
        std::cout << "[ NOTE     ] a full disk not tried: " << V3Test::privateDeviceNote() << "\n";
    EXPECT_EQ(s.applied, 0);
}
