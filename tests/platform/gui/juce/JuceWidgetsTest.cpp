#include "platform/gui/CFrame.h"
#include "platform/gui/COptionMenu.h"
#include "platform/gui/CTextEdit.h"
#include "platform/gui/juce/FrameComponent.h"
#include "platform/gui/juce/JuceFont.h"
#include "platform/gui/juce/JuceGraphicsFactory.h"
#include "platform/gui/juce/JucePlatformMenus.h"
#include "platform/gui/juce/JuceTextFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

using namespace Vgui;

namespace
{
class JuceWidgetsTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceGui;
};

/** A text edit that logs what its platform field tells it. */
struct LoggingEdit : CTextEdit
{
    LoggingEdit(const CRect& r, IControlListener* l) : CTextEdit(r, l, 7, "old") {}
    void platformTextDidChange() override
    {
        if (auto* f = getPlatformTextEdit())
            changes.push_back(f->getText());
    }
    std::vector<std::string> changes;
};

struct TextListener : IControlListener
{
    void valueChanged(CControl* c) override { texts.push_back(static_cast<CTextEdit*>(c)->getText()); }
    std::vector<std::string> texts;
};
} // namespace

TEST_F(JuceWidgetsTest, KeyPressesMapToOurCodes)
{
    const struct
    {
        juce::KeyPress key;
        std::int32_t code;
    } cases[] = {
        {juce::KeyPress(juce::KeyPress::returnKey), kKeyReturn},
        {juce::KeyPress(juce::KeyPress::escapeKey), kKeyEscape},
        {juce::KeyPress(juce::KeyPress::backspaceKey), kKeyBackspace},
        {juce::KeyPress(juce::KeyPress::deleteKey), kKeyDelete},
        {juce::KeyPress(juce::KeyPress::leftKey), kKeyLeft},
        {juce::KeyPress(juce::KeyPress::pageDownKey), kKeyPageDown},
        {juce::KeyPress(juce::KeyPress::F1Key), kKeyF1},
        {juce::KeyPress(juce::KeyPress::F12Key), kKeyF12},
        {juce::KeyPress('a', juce::ModifierKeys(), 'a'), 'a'},
        {juce::KeyPress('A', juce::ModifierKeys::shiftModifier, 'A'), 'A'},
        {juce::KeyPress(0xe9, juce::ModifierKeys(), 0xe9), 0xe9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameComponent::keyCodeOf(c.key), c.code) << c.key.getTextDescription();
}

TEST_F(JuceWidgetsTest, MenusBuildEveryKindOfEntryAndResolveTheChoice)
{
    auto menu = owned(new COptionMenu());
    menu->setNbItemsPerColumn(3);
    menu->addEntry("Title", CMenuItem::kTitle);
    menu->addEntry("Off", CMenuItem::kDisabled);
    menu->addSeparator();
    menu->addEntry("On", CMenuItem::kChecked);
    auto sub = owned(new COptionMenu());
    sub->addEntry("Deep");
    sub->addEntry("Deeper");
    menu->addEntry(sub.get(), "More");
    EXPECT_EQ(JucePlatformMenus::describe(*menu), (std::vector<std::string>{
                                                      "[Title]", "1 Off disabled", "---", "|", "2 On ticked", "> More", "  3 Deep",
                                                      "  4 Deeper"}));
    COptionMenu* chosen = nullptr;
    int index = -2;
    const auto done = [&](COptionMenu* m, int i) {
        chosen = m;
        index = i;
    };
    JucePlatformMenus::resolve(*menu, 4, done);
    EXPECT_EQ(chosen, sub.get());
    EXPECT_EQ(index, 1);
    JucePlatformMenus::resolve(*menu, 2, done);
    EXPECT_EQ(chosen, menu.get());
    EXPECT_EQ(index, 3);
    JucePlatformMenus::resolve(*menu, 0, done);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(index, -1) << "dismissed";
}

TEST_F(JuceWidgetsTest, TextFieldsEditOverTheViewAndEndOnReturnOrEscape)
{
    JuceTextFields fields;
    TextListener listener;
    auto frame = owned(new CFrame(CRect(0, 0, 300, 200)));
    auto* box = new CViewContainer(CRect(20, 30, 220, 130));
    frame->addView(box);
    auto* edit = new LoggingEdit(CRect(10, 5, 110, 25), &listener);
    edit->setHoriAlign(kRightText);
    box->addView(edit);
    {
        FrameComponent component(frame.get());
        frame->setFocusView(edit);
        juce::TextEditor* editor = JuceTextFields::editorOf(*edit);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getParentComponent(), &component);
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(30, 35, 100, 20)) << "the edit's rectangle in the frame";
        EXPECT_EQ(editor->getText(), "old");
        EXPECT_TRUE(editor->getJustificationType().testFlags(juce::Justification::right));

        editor->setText("new", false);
        editor->onTextChange();
        EXPECT_EQ(edit->changes, std::vector<std::string>{"new"});
        editor->onReturnKey();
        EXPECT_EQ(listener.texts, std::vector<std::string>{"new"}) << "Return commits";
        EXPECT_EQ(JuceTextFields::editorOf(*edit), nullptr);
        EXPECT_EQ(component.getNumChildComponents(), 0) << "the field left the window";

        frame->setFocusView(edit);
        editor = JuceTextFields::editorOf(*edit);
        ASSERT_NE(editor, nullptr);
        editor->setText("dropped", false);
        editor->onEscapeKey();
        EXPECT_EQ(edit->getText(), "new") << "Escape cancels";
        EXPECT_EQ(listener.texts.size(), 1u);
        EXPECT_EQ(frame->getFocusView(), nullptr);
    }
    auto headless = owned(new CFrame(CRect(0, 0, 100, 100)));
    auto* alone = new CTextEdit(CRect(0, 0, 50, 20), nullptr, 0, "x");
    headless->addView(alone);
    headless->setFocusView(alone);
    EXPECT_FALSE(alone->isEditing()) << "a frame without a window gets no field";
}

TEST_F(JuceWidgetsTest, BoldAndItalicFacesOfOneFamilyLiveSideBySide)
{
    JuceGraphicsFactory factory;
    const auto read = [](const char* name) {
        juce::MemoryBlock block;
        juce::File(juce::String("/usr/share/fonts/truetype/dejavu/") + name).loadFileAsData(block);
        return std::string(static_cast<const char*>(block.getData()), block.getSize());
    };
    const std::string regular = read("DejaVuSans.ttf"), bold = read("DejaVuSans-Bold.ttf"), oblique = read("DejaVuSans-Oblique.ttf"),
                      light = read("DejaVuSans-ExtraLight.ttf");
    ASSERT_FALSE(regular.empty());
    ASSERT_FALSE(bold.empty());
    ASSERT_TRUE(factory.registerTypeface("Face Test", regular));
    ASSERT_TRUE(factory.registerTypeface("Face Test", bold)); // after the regular face: must not replace it
    if (!light.empty())
        factory.registerTypeface("Face Test", light);
    const auto styleOf = [&](std::int32_t style) {
        auto font = factory.createFont("face test", 13, style);
        return static_cast<JuceFont*>(font.get())->getFont().getTypefacePtr()->getStyle().toStdString();
    };
    EXPECT_EQ(styleOf(kNormalFace), "Book");
    EXPECT_EQ(styleOf(kBoldFace), "Bold");
    EXPECT_EQ(styleOf(kBoldFace | kItalicFace), "Bold") << "the closest face: bold without italic";
    EXPECT_EQ(styleOf(kItalicFace), "Book") << "no italic face registered yet";
    if (!oblique.empty())
    {
        factory.registerTypeface("Face Test", oblique);
        EXPECT_EQ(styleOf(kItalicFace), "Oblique");
    }
    const double plainWidth = factory.createFont("face test", 13, kNormalFace)->getStringWidth("Heavy words");
    const double boldWidth = factory.createFont("face test", 13, kBoldFace)->getStringWidth("Heavy words");
    EXPECT_GT(boldWidth, plainWidth);
}
