#include "ui/toolkit/PropertiesLoader.h"

#include <gtest/gtest.h>

using Tolvane::PropertiesLoader;

namespace
{
struct Case
{
    std::string text;
    std::vector<std::pair<std::string, std::string>> entries; ///< expected, in any order
    const char* what;
};
} // namespace

TEST(PropertiesLoader, ParsesEveryLineAsBlankCommentOrEntry)
{
    const Case cases[] = {
        {"a=1\nb : two \n", {{"a", "1"}, {"b", "two"}}, "= and : separate; both ends are trimmed"},
        {"word 12\n", {{"word 12", ""}}, "blanks alone never separate: one key, empty value"},
        {"  # comment\n!also\nx=#FF0000", {{"x", "#FF0000"}}, "# and ! comment only as the first non-blank"},
        {"k=a\\\n   b", {{"k", "a   b"}}, "a backslash-newline continues and keeps the next line's leading blanks"},
        {"k=a\\\r\nb", {{"k", "ab"}}, "CR LF after the backslash continues too"},
        {"k=\\u0041", {{"k", "u0041"}}, "no Unicode escapes: backslash-u gives u"},
        {"k=a\\tb\\nc\\f\\\\\\=", {{"k", "a\tb\nc\f\\="}}, "escapes"},
        {"k=x\\", {{"k", "x"}}, "a backslash at the end of input ends the value"},
        {std::string("k=ab\0c=d\n", 9), {{"k", "ab"}, {"c", "d"}}, "NUL ends the value; the rest is a new entry"},
        {"a=1\na=2", {{"a", "2"}}, "the later line wins"},
        {"=v\nk=\n", {{"", "v"}, {"k", ""}}, "empty keys and values are stored"},
        {"\x01key=v", {{"\x01key", "v"}}, "other control characters begin a key"},
        {"a=1\rb=2", {{"a", "1"}, {"b", "2"}}, "a lone CR ends a line"},
    };
    for (const auto& c : cases)
    {
        PropertiesLoader loader;
        loader.loadText(c.text);
        EXPECT_EQ(loader.getTable().size(), c.entries.size()) << c.what;
        for (const auto& [k, v] : c.entries)
        {
            const auto it = loader.getTable().find(k);
            ASSERT_NE(it, loader.getTable().end()) << c.what << ": key " << k;
            EXPECT_EQ(it->second, v) << c.what;
        }
    }
}

TEST(PropertiesLoader, MissingFileAddsNothing)
{
    PropertiesLoader loader;
    loader.loadFile("/nonexistent/skin.properties");
    EXPECT_TRUE(loader.getTable().empty());
}
