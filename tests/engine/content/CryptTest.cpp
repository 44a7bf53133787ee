#include "engine/content/Crypt.h"
#include "engine/content/GlobalCrypt.h"
#include "kernel/Executionner.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

using namespace Znt;

TEST(Crypt, TablesAreAPermutationAndItsInverse)
{
    for (const char* key : {"", "A", "VSPRA", "another key", "\xff\x80\x7f"})
    {
        SCOPED_TRACE(key);
        Crypt crypt(key);
        const auto& p = crypt.forwardTable();
        const auto& q = crypt.inverseTable();
        std::array<int, 256> seen{};
        for (int i = 0; i < 256; ++i)
        {
            ++seen[p[static_cast<std::size_t>(i)]];
            EXPECT_EQ(q[p[static_cast<std::size_t>(i)]], i);
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 256);
    }
    // The 4096 rounds of swaps leave no trace of the identity.
    const Crypt global("VSPRA");
    const auto& p = global.forwardTable();
    int fixedPoints = 0;
    for (int i = 0; i < 256; ++i)
        fixedPoints += p[static_cast<std::size_t>(i)] == i;
    EXPECT_LT(fixedPoints, 16);
}

TEST(Crypt, OnlyTheFirstFourKeyBytesCount)
{
    EXPECT_EQ(Crypt("ABCDE").forwardTable(), Crypt("ABCDxyz").forwardTable());
    EXPECT_EQ(Crypt("ABCD").forwardTable(), Crypt("ABCD").forwardTable());
    EXPECT_NE(Crypt("ABCD").forwardTable(), Crypt("ABCE").forwardTable());
    EXPECT_NE(Crypt("ABC").forwardTable(), Crypt("ABCD").forwardTable());
    // Key bytes are signed: a high byte subtracts from its seed.
    EXPECT_NE(Crypt("\x80").forwardTable(), Crypt("\x7f").forwardTable());
}

TEST(Crypt, ScrambleRoundTripsAnyText)
{
    const Crypt crypt("VSPRA");
    const std::string texts[] = {"", "a", "ab", "abc", "{\"uid\":\"ZntInstrument\"}", V3Test::allByteValues(1000),
                                 std::string(700, 'x')};
    for (const std::string& text : texts)
    {
        const std::string scrambled = crypt.scramble(text);
        EXPECT_EQ(crypt.unscramble(scrambled), text);
        EXPECT_EQ(scrambled.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
                  std::string::npos);
    }
    // The position offset: equal bytes scramble differently, and wrap after 256.
    std::string same(600, 'x');
    crypt.scrambleInPlace(same);
    EXPECT_NE(same[0], same[1]);
    EXPECT_EQ(same[0], same[256]);
    EXPECT_NE(Crypt("OTHER").unscramble(crypt.scramble("secret text")), "secret text");
}

TEST(Crypt, Base64IsStandardWithoutPadding)
{
    const struct
    {
        std::string bytes, text;
    } cases[] = {{"", ""},          {"f", "Zg"},           {"fo", "Zm8"},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Crypt::toBase64(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(Crypt::fromBase64(c.text), c.bytes) << c.text;
    }
    EXPECT_EQ(Crypt::fromBase64("Zm9v\nYmE=\r\n"), "fooba");
    EXPECT_EQ(Crypt::fromBase64(" Zg== "), "f");
    EXPECT_EQ(Crypt::fromBase64("Z"), ""); // leftover bits are dropped
}

TEST(GlobalCrypt, StringTableIsFixed)
{
    V3Test::SingletonReset reset;
    GlobalCrypt& crypt = GlobalCrypt::getInstance();
    EXPECT_EQ(&crypt, &GlobalCrypt::getInstance());
    const std::size_t lengths[] = {1, 5, 2, 2, 13, 14};
    for (int i = 0; i < GlobalCrypt::kItemCount; ++i)
        EXPECT_EQ(crypt.getItem(i).size(), lengths[i]) << i;
    // Instrument uids are stored in states: item 4 may never change.
    EXPECT_EQ(crypt.getItem(GlobalCrypt::kInstrumentUidItem), "ZntInstrument");
    EXPECT_EQ(crypt.unscramble(crypt.scramble("state")), "state");
    EXPECT_EQ(Tolvane::Executionner<GlobalCrypt>::existing(), &crypt);
    V3Test::releaseAllSingletons();
    EXPECT_EQ(Tolvane::Executionner<GlobalCrypt>::existing(), nullptr);
    EXPECT_EQ(GlobalCrypt::getInstance().getItem(4), "ZntInstrument");
}
