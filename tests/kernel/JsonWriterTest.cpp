#include "kernel/JsonWriter.h"
#include "kernel/JsonObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Znt;

namespace
{
picojson::value parse(const std::string& text)
{
    picojson::value v;
    const std::string error = picojson::parse(v, text);
    if (!error.empty())
        throw std::runtime_error(error);
    return v;
}

std::string serialize(const picojson::value& v)
{
    std::string text;
    serializeJson(v, text);
    return text;
}

picojson::value number(double d)
{
    picojson::value v(0.0);
    v.get<double>() = d; // picojson's constructor refuses non-finite values; states can still hold them
    return v;
}
} // namespace

TEST(JsonWriter, NumberTextCutsTrailingZerosToOneDecimal)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {1.5, "1.5"},
        {2.0, "2.0"},
        {0.1, "0.1"},
        {1e-9, "0.0"},
        {-0.25, "-0.25"},
        {123456.123456789, "123456.12345679"},
        {100.0, "100.0"},
        {0.000000005, "0.00000001"}, // rounds like "%.8f"
        {1e20, "100000000000000000000.0"},
        // Non-finite values would write "nan"/"inf", which no JSON reader accepts.
        {std::numeric_limits<double>::quiet_NaN(), "0.0"},
        {std::numeric_limits<double>::infinity(), "0.0"},
        {-std::numeric_limits<double>::infinity(), "0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonValueToText(number(c.value)), c.text) << c.value;
}

TEST(JsonWriter, ScalarTexts)
{
    struct Case { picojson::value value; const char* text; };
    const Case cases[] = {
        {picojson::value(), "null"},
        {picojson::value(true), "true"},
        {picojson::value(false), "false"},
        {picojson::value(std::int64_t{-5}), "-5"},
        {picojson::value(std::int64_t{9223372036854775807}), "9223372036854775807"},
        {picojson::value(std::string("a\"b")), "a\"b"},
        {picojson::value(picojson::array{}), "array"},
        {picojson::value(picojson::object{}), "object"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonValueToText(c.value), c.text);
}

TEST(JsonWriter, StringEscapes)
{
    struct Case { std::string in; const char* out; };
    const Case cases[] = {
        {"/", "\"\\/\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {"\x01", "\"\\u0001\""},
        {"\x1f\x7f", "\"\\u001f\\u007f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""}, // UTF-8 passes unchanged
        {"", "\"\""},
    };
    for (const auto& c : cases)
    {
        std::string text = "<";
        writeJsonString(c.in, text);
        EXPECT_EQ(text, std::string("<") + c.out);
    }
}

TEST(JsonWriter, LayoutOfObjectsAndArrays)
{
    struct Case { const char* json; const char* text; };
    const Case cases[] = {
        {R"({"b":[true,null],"a":1.0})", "{\n\t\"a\":1.0,\n\t\"b\":[true,null]\n}"},
        {"{}", "{\n\n}"},
        {"[]", "[]"},
        {R"([1,"x",[2.5,{}]])", "[1,\"x\",[2.5,{\n\n}]]"},
        {R"({"o":{"i":{"k":"v"}},"e":{}})",
         "{\n\t\"e\":{\n\n\t},\n\t\"o\":{\n\t\t\"i\":{\n\t\t\t\"k\":\"v\"\n\t\t}\n\t}\n}"},
        {R"({"list":[{"u":1}]})", "{\n\t\"list\":[{\n\t\t\"u\":1\n\t}]\n}"},
        {R"({"B":1,"a":2,"_":3})", "{\n\t\"B\":1,\n\t\"_\":3,\n\t\"a\":2\n}"}, // byte order of keys
        {"\"a/b\"", "\"a\\/b\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serialize(parse(c.json)), c.text) << c.json;
}

TEST(JsonWriter, AppendsAndEveryTextStartsAtTheOuterLevel)
{
    std::string text = "prefix:";
    serializeJson(parse(R"({"a":{"b":1}})"), text);
    EXPECT_EQ(text, "prefix:{\n\t\"a\":{\n\t\t\"b\":1\n\t}\n}");
    EXPECT_EQ(serialize(parse(R"({"c":2})")), "{\n\t\"c\":2\n}");
}

TEST(JsonWriter, OutputParsesBackToTheSameValue)
{
    picojson::value v = parse(R"({"n":-1.25,"i":-7,"s":"\u0001\/\"x","a":[[],{"k":false}],"z":null})");
    picojson::object& o = v.get<picojson::object>();
    o["bad"] = number(std::numeric_limits<double>::infinity());
    const picojson::value back = parse(serialize(v));
    o["bad"] = picojson::value(0.0);
    EXPECT_EQ(serialize(back), serialize(v));
    EXPECT_TRUE(back.get("i").is<std::int64_t>());
    EXPECT_EQ(back.get("s").get<std::string>(), "\x01/\"x");
}

// A value nested past what the reader accepts can only be built in code; the writer writes
// null at the limit, so its text reads back instead of being refused (or the write recursing
// as deep as the value goes).
TEST(JsonWriter, NestingPastTheReadersLimitIsWrittenAsNull)
{
    const int depth = static_cast<int>(Tolvane::JsonText::kMaxDepth) + 50;
    for (const bool objects : {false, true})
    {
        picojson::value deep(1.0);
        for (int i = 0; i < depth; ++i)
        {
            picojson::value outer = objects ? picojson::value(picojson::object{}) : picojson::value(picojson::array{});
            if (objects)
                outer.get<picojson::object>()["a"] = std::move(deep);
            else
                outer.get<picojson::array>().push_back(std::move(deep));
            deep = std::move(outer);
        }
        picojson::value back;
        ASSERT_EQ(Tolvane::JsonText::parse(serialize(deep), back), "") << (objects ? "objects" : "arrays");
        int levels = 0;
        for (const picojson::value* v = &back; v->is<picojson::array>() || v->is<picojson::object>(); ++levels)
            v = v->is<picojson::array>() ? &v->get<picojson::array>()[0] : &v->get<picojson::object>().at("a");
        EXPECT_EQ(levels, static_cast<int>(Tolvane::JsonText::kMaxDepth));
    }
}
