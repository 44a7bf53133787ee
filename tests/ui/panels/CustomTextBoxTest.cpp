// The text box item on a script heap: its looks per skin class and variant, the shown text
// ("rightTrim", the filmstrip frame), in-place editing through "editText" with the key and
// enter handlers, and its script members.
#include "ui/panels/CustomTextBox.h"

#include "platform/gui/CFrame.h"
#include "platform/gui/CTextEdit.h"
#include "platform/gui/RecordingDrawContext.h"
#include "tests/ui/panels/PanelTestRig.h"
#include "tests/ui/toolkit/SkinTestSupport.h"

#include <cstring>

using Tolvane::CustomEditableVectorBox;

namespace
{
class TextBoxTest : public PanelTest::Rig
{
protected:
    /** A box "t" of class cls on the root. */
    CustomEditableVectorBox* make(const std::string& cls)
    {
        run("var t = new TextBox('" + cls + "', -1); window.addView(t); var log = [];"
            "t.whenKeyPressed = function() { log.push('key ' + t.text); };"
            "t.whenTextEntered = function() { log.push('entered ' + t.text); };"
            "t.whenTextCancelled = function() { log.push('cancelled ' + t.text); };"
            "t.whenClick = function() { log.push('click'); };");
        return native<CustomEditableVectorBox>("t");
    }
    std::string shown(CustomEditableVectorBox* box)
    {
        std::string text = box->getText();
        box->adjustDisplayedText(text);
        return text;
    }
};
} // namespace

TEST_F(TextBoxTest, TakesItsRectangleAndInitialTextFromItsClass)
{
    skin("tb.position=10x20\ntb.size=80x16\ntb.text=hello\ntb.hasHover=false\n");
    auto* t = make("tb");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getViewSize(), Vgui::CRect(10, 20, 90, 36));
    EXPECT_EQ(run("t.text"), "hello");
    EXPECT_FALSE(t->isHoverEnabled());
    EXPECT_EQ(run("t.text = 'a\\u0000b'; t.text"), "a") << "texts are cut at a NUL";
    EXPECT_EQ(run("t instanceof TextBox && typeof t.editText"), "function");
    EXPECT_EQ(run("try { t.getStringWidth(3); } catch (e) { e.message }"), "Argument 0: expected std::string, got number");
    EXPECT_GT(std::stoi(run("t.getStringWidth('wide text')")), std::stoi(run("t.getStringWidth('w')")));
}

TEST_F(TextBoxTest, RightTrimDropsCharactersFromTheEndOfLongEnoughTexts)
{
    skin("tr.rightTrim=3\ntr.size=80x16\n");
    auto* t = make("tr");
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {{"12345", "12"}, {"12", "12"}, {"123", ""}, {"", ""}};
    for (const auto& c : cases)
    {
        t->setText(std::string(c.text));
        EXPECT_EQ(shown(t), c.shown) << c.text;
    }
    t->setText(std::string("12345"));
    Vgui::RecordingDrawContext rec;
    t->draw(&rec);
    bool drew = false;
    for (const auto& call : rec.getCalls())
        drew = drew || call.rfind("drawString \"12\"", 0) == 0;
    EXPECT_TRUE(drew) << "the drawn text is the trimmed one";
}

TEST_F(TextBoxTest, VariantLooksFallBackToThePlainKeyOnlyForColoursAndFont)
{
    skin("lk.size=20x20\nlk.borderColor=#102030\nlk.radius=4\nlk.backgroundColor.hover=#405060\n");
    auto* t = make("lk");
    const auto* plain = t->getCustomProperties(&Tolvane::VARIANT_NONE);
    const auto* hover = t->getCustomProperties(&Tolvane::VARIANT_HOVER);
    EXPECT_EQ(plain->borderColor, Vgui::CColor(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(plain->foregroundColor, plain->borderColor) << "text colour defaults to the border colour";
    EXPECT_EQ(plain->backgroundColor, Tolvane::GuiProperties::defaultColor()) << "no fill key: the store's default";
    EXPECT_EQ(plain->radius, 4);
    EXPECT_EQ(hover->borderColor, plain->borderColor) << "colours fall back to the plain key";
    EXPECT_EQ(hover->backgroundColor, Vgui::CColor(0x40, 0x50, 0x60, 255));
    EXPECT_EQ(hover->radius, 0) << "the radius has no fallback";
    EXPECT_EQ(plain->borderWidth, 1.0);

    skin("sel.size=20x20\nsel.useSelectedVariant=true\n");
    auto* s = make("sel");
    EXPECT_EQ(s->getVariantName(), &Tolvane::VARIANT_NONE);
    s->setValue(1.f);
    EXPECT_EQ(s->getVariantName(), &Tolvane::VARIANT_SELECTED);
}

TEST_F(TextBoxTest, AFilmstripBackgroundShowsTheValuesFrame)
{
    V3Test::FakeImageFactory images;
    const char strip[] = "FAKEIMG 20 60";
    (void)Tolvane::GuiProperties::instance()->bitmapFromMemory("fs.png", strip, sizeof strip - 1);
    skin("fs.size=20x20\nfs.backgroundBitmap=fs.png\nfs.numFrames=3\nnf.size=20x20\nnf.backgroundBitmap=fs.png\n");
    auto* t = make("fs");
    const struct
    {
        float value;
        double offset;
    } cases[] = {{0.f, 0}, {0.3f, 20}, {0.74f, 20}, {0.75f, 40}, {1.f, 40}};
    for (const auto& c : cases)
    {
        t->setValue(c.value);
        EXPECT_EQ(t->getBackgroundBitmapOffset().y, c.offset) << "value " << c.value;
    }
    auto* single = make("nf");
    single->setValue(1.f);
    EXPECT_EQ(single->getBackgroundBitmapOffset().y, 0) << "one frame: no offset";
}

TEST_F(TextBoxTest, OnlyEditTextOpensTheEditorWhoseChangesRunTheHandlers)
{
    Vgui::ScriptedTextField typing;
    Vgui::CFrame frame(Vgui::CRect(0, 0, 200, 100));
    root->remember();
    frame.addView(root);
    skin("ed.size=80x16\ned.editorForegroundColor=#010203\n");
    auto* t = make("ed");
    run("t.click();");
    EXPECT_EQ(t->getEditor(), nullptr) << "a click never opens a text box's editor";
    EXPECT_EQ(run("log.join()"), "click");

    run("log = []; t.whenKeyPressed = function() { t.text = t.text.toUpperCase(); log.push('key ' + t.text); };"
        "t.editText();");
    ASSERT_NE(t->getEditor(), nullptr);
    EXPECT_EQ(t->getEditor()->getFontColor(), Vgui::CColor(1, 2, 3));
    typing.type("ab");
    EXPECT_EQ(typing.text(), "AB") << "the handler's rewrite shows in the editor";
    EXPECT_EQ(run("log.join()"), "key A,key AB");
    EXPECT_EQ(frame.platformOnKeyDown(Vgui::kKeyReturn, 0), 1);
    EXPECT_EQ(run("log.join()"), "key A,key AB,entered AB");
    EXPECT_EQ(t->getText(), "AB");

    // Closed without Return (the focus taken elsewhere, or Escape): nothing is entered, the
    // cancel is told (a prompt the script showed for the edit goes) and the box shows again
    // what it showed before, not the typed text. The editor opens with the text selected, so
    // typing replaces it.
    run("log = []; t.editText();");
    typing.type("c");
    EXPECT_EQ(t->getText(), "C") << "while the edit is open the box follows the typing";
    frame.setFocusView(nullptr);
    EXPECT_EQ(t->getEditor(), nullptr);
    EXPECT_EQ(run("log.join()"), "key C,cancelled AB");
    EXPECT_EQ(t->getText(), "AB");
    run("log = []; t.editText();");
    typing.type("d");
    EXPECT_EQ(frame.platformOnKeyDown(Vgui::kKeyEscape, 0), 1);
    EXPECT_EQ(t->getEditor(), nullptr);
    EXPECT_EQ(t->getText(), "AB") << "Escape";
    EXPECT_EQ(run("log.join()"), "key D,cancelled AB");
    // A text the script gives the box while the edit is open (a value moved by automation) is
    // the one a cancelled edit shows.
    run("t.editText();");
    typing.type("e");
    run("t.text = 'NEW';");
    EXPECT_EQ(frame.platformOnKeyDown(Vgui::kKeyEscape, 0), 1);
    EXPECT_EQ(t->getText(), "NEW");
    // The views go with the edit open (the editor closing): the cancel runs at most once,
    // while the box is still whole.
    run("log = []; t.editText();");
    typing.type("f");
    frame.removeAll();
    const std::string closed = run("log.join()");
    EXPECT_TRUE(closed == "key F" || closed == "key F,cancelled NEW") << closed;
}
