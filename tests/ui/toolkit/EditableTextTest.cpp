#include "ui/toolkit/EditableText.h"
#include "ui/toolkit/TextFilters.h"

#include "platform/gui/CFrame.h"

#include <gtest/gtest.h>

using namespace Tolvane;
using Vgui::CRect;

namespace
{
/** A view edited in place, logging what its editor reports. */
class Field : public Vgui::CView, public EditableText
{
public:
    explicit Field(bool digits = false) : CView(CRect(10, 20, 110, 40)), digitsOnly(digits) {}
    CRect getEditorRect() const override { return CRect(2, 2, 50, 18); }
    void onTextChange(const std::string& text, bool final) override { log.push_back((final ? "final " : "change ") + text); }
    void onEditEnd() override
    {
        log.push_back("end");
        EditableText::onEditEnd();
    }
    void configureEditor(MyTextEdit* e) override { e->setFontColor(Vgui::CColor(1, 2, 3)); }
    Vgui::CHoriTxtAlign getEditorAlignment() const override { return Vgui::kRightText; }
    bool filterText(std::string& text) override { return digitsOnly && TextFilters::digitsOnly(text); }
    bool digitsOnly;
    std::vector<std::string> log;
};
} // namespace

TEST(EditableText, TypingIsFilteredInEditorAndFieldAndReturnCommits)
{
    Vgui::ScriptedTextField typing;
    Vgui::CFrame frame(CRect(0, 0, 200, 100));
    auto* field = new Field(true);
    frame.addView(field);
    field->openEditor(field, "");
    ASSERT_NE(field->getEditor(), nullptr);
    EXPECT_EQ(field->getEditor()->getViewSize(), CRect(2, 2, 50, 18)) << "the rectangle in frame coordinates";
    EXPECT_EQ(field->getEditor()->getHoriAlign(), Vgui::kRightText);
    EXPECT_EQ(field->getEditor()->getFontColor(), Vgui::CColor(1, 2, 3));
    EXPECT_EQ(frame.getFocusView(), field->getEditor());
    ASSERT_TRUE(typing.isOpen());

    typing.type("12a3");
    EXPECT_EQ(typing.text(), "123") << "the platform field shows the filtered text";
    EXPECT_EQ(field->getEditor()->getText(), "123");
    EXPECT_EQ(field->log, (std::vector<std::string>{"change 1", "change 12", "change 12", "change 123"}));

    field->log.clear();
    EXPECT_EQ(frame.platformOnKeyDown(Vgui::kKeyReturn, 0), 1);
    EXPECT_EQ(field->log, (std::vector<std::string>{"final 123", "end"}));
    EXPECT_EQ(field->getEditor(), nullptr);
    EXPECT_EQ(frame.getNbViews(), 1u) << "the editor removed itself";
    EXPECT_FALSE(typing.isOpen());
}

TEST(EditableText, EscapeAndFocusLossEndWithoutAFinalChange)
{
    // The editor opens with its text selected: what is typed replaces "old".
    Vgui::ScriptedTextField typing;
    Vgui::CFrame frame(CRect(0, 0, 200, 100));
    auto* field = new Field();
    frame.addView(field);

    field->openEditor(field, "old");
    typing.type("x");
    EXPECT_TRUE(typing.pressEscape());
    EXPECT_EQ(field->log, (std::vector<std::string>{"change x", "end"}));

    field->log.clear();
    field->openEditor(field, "old");
    typing.type("y");
    frame.setFocusView(nullptr); // a click elsewhere
    EXPECT_EQ(field->log, (std::vector<std::string>{"change y", "end"}));
    EXPECT_EQ(frame.getNbViews(), 1u);
}

TEST(EditableText, ASecondEditorClosesTheFirstWithoutCommitting)
{
    Vgui::ScriptedTextField typing;
    Vgui::CFrame frame(CRect(0, 0, 200, 100));
    auto* field = new Field();
    frame.addView(field);
    field->openEditor(field, "one");
    typing.type("!");
    typing.edit()->setReturnPressed(true); // even a pending commit is dropped
    field->openEditor(field, "two");
    EXPECT_EQ(field->log, (std::vector<std::string>{"change !", "end"}));
    ASSERT_NE(field->getEditor(), nullptr);
    EXPECT_EQ(field->getEditor()->getText(), "two");
    EXPECT_EQ(typing.fieldsOpened(), 2);
    EXPECT_EQ(frame.getNbViews(), 2u);
}

TEST(EditableText, OwnerDyingFirstDetachesItsEditor)
{
    Vgui::ScriptedTextField typing;
    Vgui::CFrame frame(CRect(0, 0, 200, 100));
    {
        Field loose; // in no frame
        loose.openEditor(&loose, "x");
        EXPECT_EQ(loose.getEditor(), nullptr) << "a view in no frame opens nothing";
        auto* view = new Field();
        frame.addView(view);
        view->openEditor(view, "text");
        ASSERT_NE(view->getEditor(), nullptr);
        frame.removeView(view); // the owner dies with its editor open
    }
    EXPECT_EQ(frame.getNbViews(), 0u);
    EXPECT_FALSE(typing.isOpen());
    EXPECT_FALSE(typing.type("z")) << "nothing left to type into";
}

TEST(TextFilters, EachKeepsOrRemovesItsCharacters)
{
    const struct
    {
        bool (*filter)(std::string&);
        const char* in;
        const char* out;
    } cases[] = {
        {TextFilters::digitsOnly, "12a3", "123"},
        {TextFilters::decimalOnly, "-1.5e3", "1.53"},
        {TextFilters::removeFileNameCharacters, "a/b\\c:d*e?f\"g<h>i", "a/bcdefghi"},
        {TextFilters::removeNameCharacters, "a/b\\c", "abc"},
        {TextFilters::digitsOnly, "42", "42"},
    };
    for (const auto& c : cases)
    {
        std::string s = c.in;
        EXPECT_EQ(c.filter(s), std::string(c.in) != c.out) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
}
