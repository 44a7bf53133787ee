#include "kernel/JsonObject.h"
#include "platform/base/AtomicFile.h"
#include "tests/support/PrivateDevices.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>

using namespace Tolvane;

namespace
{
std::string folderFor(const std::string& name)
{
    auto dir = V3Test::testTemp() / "JsonObject" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

void writeAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(JsonObject, SaveToFileUsesTheEngineLayout)
{
    const std::string dir = folderFor("layout");
    JsonObject empty;
    ASSERT_TRUE(empty.saveToFile(dir + "empty.json"));
    EXPECT_EQ(readAll(dir + "empty.json"), "{\n\n}");

    JsonObject o;
    ASSERT_TRUE(o.parse(R"({"b":[1,2],"a":1,"s":"a/b"})"));
    ASSERT_TRUE(o.saveToFile(dir + "o.json"));
    EXPECT_EQ(readAll(dir + "o.json"), "{\n\t\"a\":1,\n\t\"b\":[1,2],\n\t\"s\":\"a\\/b\"\n}");
}

TEST(JsonObject, JsonFilesAreWrittenAtomically)
{
    const std::string target = folderFor("atomic") + "state.json";
    writeAll(target, "{\"kept\":1}");
    AtomicFileWriter::simulateFullDiskAfterForTests(2);
    EXPECT_EQ(JsonText::writeFile(target, "{\"new\":2}"), JsonText::FileResult::ioError);
    AtomicFileWriter::simulateFullDiskAfterForTests(-1);
    EXPECT_EQ(readAll(target), "{\"kept\":1}");
    EXPECT_EQ(JsonText::writeFile(target, "{\"new\":2}"), JsonText::FileResult::ok);
    EXPECT_EQ(readAll(target), "{\"new\":2}");
}

TEST(JsonObject, TypedGettersAndSetters)
{
    JsonObject o;
    o.setInt("i", -5);
    o.setInt("big", 2147483647);
    o.setFloat("f", 0.25f);
    o.setBool("b", true);
    EXPECT_EQ(o.getInt("i", 0), -5);
    EXPECT_EQ(o.getInt("big", 0), 2147483647);
    EXPECT_FLOAT_EQ(o.getFloat("f", 0.0f), 0.25f);
    EXPECT_TRUE(o.getBool("b", false));
    EXPECT_TRUE(o.getValue().get("i").is<std::int64_t>());

    o.setInt("i", 7); // replaces
    EXPECT_EQ(o.getInt("i", 0), 7);

    // Missing keys and members of another kind give the default; nothing throws.
    ASSERT_TRUE(o.parse(R"({"s":"3","b":true,"o":{},"n":null,"d":2.75,"huge":1e300,"wide":4294967301})"));
    struct Case { const char* key; int i; float f; bool b; };
    const Case cases[] = {
        {"missing", -1, -1.0f, true},
        {"s", -1, -1.0f, true},
        {"o", -1, -1.0f, true},
        {"n", -1, -1.0f, true},
        {"b", -1, -1.0f, true},
        {"d", 2, 2.75f, true},
        {"huge", -1, -1.0f, true}, // beyond float: the default, not infinity
        {"wide", 5, 4294967301.0f, true}, // an integer keeps its low 32 bits
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(o.getInt(c.key, -1), c.i) << c.key;
        EXPECT_EQ(o.getFloat(c.key, -1.0f), c.f) << c.key;
        EXPECT_EQ(o.getBool(c.key, true), c.b) << c.key;
    }
}

TEST(JsonObject, NonFiniteFloatIsStoredAsZero)
{
    JsonObject o;
    o.setFloat("nan", std::numeric_limits<float>::quiet_NaN());
    o.setFloat("inf", -std::numeric_limits<float>::infinity());
    EXPECT_EQ(o.getFloat("nan", 1.0f), 0.0f);
    EXPECT_EQ(o.getFloat("inf", 1.0f), 0.0f);
}

TEST(JsonObject, SettersTurnANonObjectIntoAnObject)
{
    JsonObject o;
    ASSERT_TRUE(o.parse("[1,2]"));
    EXPECT_EQ(o.getInt("a", 9), 9);
    o.setBool("a", false);
    ASSERT_TRUE(o.getValue().is<picojson::object>());
    EXPECT_FALSE(o.getBool("a", true));
}

TEST(JsonObject, LoadFromFileErrors)
{
    const std::string dir = folderFor("load");
    writeAll(dir + "array.json", "[1,2]");
    writeAll(dir + "bad.json", "{\"a\":");
    writeAll(dir + "ok.json", "{\"a\":3}");

    JsonObject o;
    EXPECT_FALSE(o.loadFromFile(dir + "missing.json"));
    EXPECT_EQ(JsonObject::lastError(), "File not found");

    ASSERT_TRUE(o.loadFromFile(dir + "ok.json"));
    EXPECT_EQ(JsonObject::lastError(), "");
    EXPECT_EQ(o.getInt("a", 0), 3);

    EXPECT_FALSE(o.loadFromFile(dir + "bad.json"));
    EXPECT_NE(JsonObject::lastError(), "");
    EXPECT_EQ(o.getInt("a", 0), 3); // unchanged by a text that does not parse

    EXPECT_FALSE(o.loadFromFile(dir + "array.json"));
    EXPECT_EQ(JsonObject::lastError(), "File is not a json object");
    EXPECT_TRUE(o.getValue().is<picojson::array>());

    // A FIFO in place of the file is refused at once: opening it would wait for a writer.
    const std::string fifo = dir + "fifo.json";
    if (::mkfifo(fifo.c_str(), 0600) == 0)
    {
        auto load = std::async(std::launch::async, [&] { return JsonObject().loadFromFile(fifo); });
        const bool finished = load.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!finished) // let the blocked reader go before failing
            std::ofstream(fifo) << "{}";
        ASSERT_TRUE(finished) << "loading a FIFO blocked";
        EXPECT_FALSE(load.get());
    }

    EXPECT_FALSE(o.parse("1e999"));
    EXPECT_NE(JsonObject::lastError(), "");
}

TEST(JsonObject, SaveToFileReportsFilesThatCannotBeWritten)
{
    JsonObject o;
    o.setInt("a", 1);
    const std::string dir = folderFor("save");
    EXPECT_FALSE(o.saveToFile(dir + "no/such/folder/x.json"));
    EXPECT_EQ(JsonObject::lastError(), "File not found");
    if (!V3Test::makePrivateDevice(dir + "full", V3Test::PrivateDevice::full))
        GTEST_SKIP() << V3Test::privateDeviceNote();
    EXPECT_FALSE(o.saveToFile(dir + "full")); // opens, but the bytes do not fit
    EXPECT_EQ(JsonObject::lastError(), "Unable to write file");
}
