#include "tests/ui/ioconfig/IoConfigTestRig.h"

namespace IoConfigTest
{
TEST(IoConfigQueryCodes, PackTheFirstCharacterIntoTheTopByte)
{
    EXPECT_EQ(Q::query, 0x5A4E543Fu);
    EXPECT_EQ(Q::answered, 0x5A4E5421u);
    EXPECT_EQ(Q::midiInputs, 0x7A6E7431u);
    EXPECT_EQ(Q::audioDevices, 0x7A6E7433u);
    EXPECT_EQ(Q::configuration, 0x7A6E7434u);
    EXPECT_EQ(Q::applyConfiguration, 0x7A6E7435u);
}

using IoConfigQueryTest = Rig;

TEST_F(IoConfigQueryTest, OnlyZntBangWithAParsableTextIsAnAnswer)
{
    struct Case
    {
        const char* what;
        VstIntPtr result;
        const char* text; ///< null: the host leaves the pointer null
        bool answered;
    };
    const Case cases[] = {
        {"'ZNT!' with a text", static_cast<VstIntPtr>(Q::answered), R"({"a":1})", true},
        {"1 although the text is filled", 1, R"({"a":1})", false},
        {"the query's own index", static_cast<VstIntPtr>(Q::query), R"({"a":1})", false},
        {"0, as from a missing host", 0, R"({"a":1})", false},
        {"'ZNT!' with a null text pointer", static_cast<VstIntPtr>(Q::answered), nullptr, false},
        {"'ZNT!' with a syntax error", static_cast<VstIntPtr>(Q::answered), R"({"a":1,)", false},
        {"'ZNT!', trailing characters ignored", static_cast<VstIntPtr>(Q::answered), R"({"a":1} trailing ]] garbage)", true},
    };
    for (const Case& c : cases)
    {
        host.answers[Q::configuration] = Answer{c.result, c.text != nullptr ? c.text : "", c.text == nullptr};
        picojson::value out(std::string("before"));
        EXPECT_EQ(Q::read(plugin.get(), Q::configuration, out), c.answered) << c.what;
        if (c.answered)
            EXPECT_EQ(Q::intMember(out, "a", -1), 1) << c.what;
        else
            EXPECT_EQ(out.to_str(), "before") << c.what << ": no answer leaves the value as it was";
    }
    EXPECT_TRUE(host.wrongIndex.empty()) << "every call uses index 'ZNT?' and opt 0";
    picojson::value out;
    EXPECT_FALSE(Q::read(nullptr, Q::configuration, out)) << "no plug-in object";
}

TEST_F(IoConfigQueryTest, AnEmptyArrayIsAnAnswer)
{
    host.answer(Q::midiInputs, "[]");
    picojson::value out;
    ASSERT_TRUE(Q::read(plugin.get(), Q::midiInputs, out));
    ASSERT_TRUE(out.is<picojson::array>());
    EXPECT_TRUE(out.get<picojson::array>().empty());
}

TEST(IoConfigQueryText, IsTheEngineWritersLayoutInNameOrder)
{
    picojson::value v;
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"tempo":128.5, "sampleRate":48000,  "internalMidiIn":0})", v).empty());
    EXPECT_EQ(Q::configurationText(v), "{\n\t\"internalMidiIn\":0,\n\t\"sampleRate\":48000,\n\t\"tempo\":128.5\n}");
    EXPECT_EQ(Q::configurationText(picojson::value(picojson::object{})), "{\n\n}");
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"tempo":120.0})", v).empty());
    EXPECT_EQ(Q::configurationText(v), "{\n\t\"tempo\":120.0\n}");
}

TEST(IoConfigQueryMembers, CountOnlyInTheirKind)
{
    struct Case
    {
        const char* json;
        std::int32_t expected;
    };
    const Case cases[] = {
        {R"({"internalMidiIn":1})", 1},
        {R"({"internalMidiIn":2.0})", -1},
        {R"({"internalMidiIn":"1"})", -1},
        {R"({"internalMidiIn":null})", -1},
        {R"({})", -1},
        {R"([1,2])", -1},
        {R"(7)", -1},
        {R"({"internalMidiIn":4294967297})", 1}, // low 32 bits
    };
    for (const Case& c : cases)
    {
        picojson::value v;
        ASSERT_TRUE(Tolvane::JsonText::parse(c.json, v).empty()) << c.json;
        EXPECT_EQ(Q::intMember(v, "internalMidiIn", -1), c.expected) << c.json;
    }
}
} // namespace IoConfigTest
