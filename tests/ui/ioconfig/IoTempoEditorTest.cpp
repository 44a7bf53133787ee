#include "tests/ui/ioconfig/IoConfigTestRig.h"

#include "ui/ioconfig/IoTempoEditor.h"

namespace IoConfigTest
{
class IoTempoEditorTest : public Rig
{
public:
    Znt::ioTempoEditor* open(const std::string& configuration)
    {
        skin("ioConfigPanel.size=300x200\nioConfigPanel.tempo.position=10x10\nioConfigPanel.tempo.size=80x20\n");
        host.answer(Q::configuration, configuration);
        return find<Znt::ioTempoEditor>(openPanel());
    }
    /** Clicks the box, replaces the field's text and presses Return (or not). */
    void commit(Znt::ioTempoEditor* editor, const std::string& text, bool withReturn = true)
    {
        click(editor);
        ASSERT_TRUE(field.isOpen());
        ASSERT_TRUE(field.replace(text));
        if (withReturn)
            field.pressReturn();
        else
            editor->getEditor()->looseFocus();
    }
    Vgui::ScriptedTextField field;
};

TEST_F(IoTempoEditorTest, ShowsTheConfiguredTempoWithTwoDecimals)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "120.00"},
        {R"({"tempo":120.5})", "120.50"},
        {R"({"tempo":140})", "140.00"},     // an integer counts as its number
        {R"({"tempo":"90"})", "120.00"},    // a string is absent
        {R"({"tempo":1e300})", "1000000.00"}, // shown clamped: no overlong text
        {R"({"tempo":-1e300})", "-1000000.00"},
    };
    for (const auto& [configuration, shown] : cases)
    {
        Znt::ioTempoEditor* editor = open(configuration);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getText(), shown) << configuration;
        frame->setModalView(nullptr);
    }
}

TEST_F(IoTempoEditorTest, ACommittedTextIsReadKeptInRangeSentAndGivenToThePlugin)
{
    struct Case
    {
        const char* text;
        const char* shown;
        double stored; ///< 0: nothing stored or sent
    };
    const Case cases[] = {
        {"140", "140.00", 140},  {"12", "30.00", 30},           {"1000", "300.00", 300}, {"30", "30.00", 30},
        {"300", "300.00", 300},  {"  99.5 bpm", "99.50", 99.5}, {"1e2", "100.00", 100},  {"+75", "75.00", 75},
        {"abc", "120.50", 0},    {"", "120.50", 0},             {"nan", "120.50", 0},    {"inf", "120.50", 0},
        {"-inf", "120.50", 0},   {"1e999", "120.50", 0},
    };
    for (const Case& c : cases)
    {
        host.applied.clear();
        Znt::ioTempoEditor* editor = open(R"({"tempo":120.5,"other":1})");
        ASSERT_NE(editor, nullptr);
        plugin->setTempo(60.f);
        commit(editor, c.text);
        EXPECT_EQ(editor->getText(), c.shown) << c.text;
        if (c.stored == 0)
        {
            EXPECT_TRUE(host.applied.empty()) << c.text;
            EXPECT_FLOAT_EQ(plugin->getTempo(), 60.f) << c.text;
        }
        else
        {
            ASSERT_EQ(host.applied.size(), 1u) << c.text;
            EXPECT_DOUBLE_EQ(sentMember(host.applied[0], "tempo").get<double>(), c.stored) << c.text;
            EXPECT_EQ(sentMember(host.applied[0], "other").get<std::int64_t>(), 1);
            EXPECT_FLOAT_EQ(plugin->getTempo(), static_cast<float>(c.stored)) << c.text;
        }
        frame->setModalView(nullptr);
    }
}

TEST_F(IoTempoEditorTest, AnEditEndedWithoutReturnCommitsNothingAndTheSameTempoIsSentAgain)
{
    Znt::ioTempoEditor* editor = open(R"({"tempo":128.0})");
    commit(editor, "90", false);
    EXPECT_TRUE(host.applied.empty());
    EXPECT_EQ(editor->getText(), "128.00");
    commit(editor, "128");
    commit(editor, "128");
    ASSERT_EQ(host.applied.size(), 2u);
    EXPECT_EQ(host.applied[1], "{\n\t\"tempo\":128.0\n}");
}
} // namespace IoConfigTest
