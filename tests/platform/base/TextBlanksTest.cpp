// The two readings of blank text: the number readers and the module description reader skip
// blanks (space, tab, line feed, carriage return); typed parameter texts and skin values trim
// white space as the C locale has it, vertical tab and form feed too, whatever the process
// locale is.

#include "platform/base/TextBlanks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

using namespace Tolvane;

TEST(TextBlanks, SpaceIsTheCLocaleSetAndBlankLeavesVerticalTabAndFormFeed)
{
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    for (int c = 0; c < 256; ++c)
    {
        const char ch = static_cast<char>(c);
        EXPECT_EQ(isSpace(ch), std::isspace(c) != 0) << c;
        EXPECT_EQ(isBlank(ch), isSpace(ch) && ch != '\v' && ch != '\f') << c;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(TextBlanks, TrimsEachFormAtBothEnds)
{
    struct Case { std::string_view text, blanks, space, skipped; };
    const Case cases[] = {
        {"", "", "", ""},
        {" \t\r\n", "", "", ""},
        {"  12 ms\r\n", "12 ms", "12 ms", "12 ms\r\n"},
        {"\v12\f", "\v12\f", "12", "\v12\f"},
        {" \f a b \v ", "\f a b \v", "a b", "\f a b \v "},
        {"\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(trimmedBlanks(c.text), c.blanks) << c.text;
        EXPECT_EQ(trimmedSpace(c.text), c.space) << c.text;
        EXPECT_EQ(skipBlanks(c.text), c.skipped) << c.text;
    }
}
