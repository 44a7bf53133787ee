// Two instances of the bundle in one host process, each editor open (TwoInstances.h): a value
// typed in one reaches that instance only, also once the other editor closed (with its field
// open); the replace question opens over the editor that asked; a user preset saved in one is
// listed in the other's browser, open or opened again.
#include "TwoInstances.h"

using V3Test::HostParameterEvent;
using V3Test::HostParameterLog;
using V3Test::QuestionAnswerer;
using namespace V3Test::TwoEditors;

TEST_F(TwoInstances, AValueTypedInOneEditorReachesThatInstanceOnlyAlsoWithTheOtherClosed)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    const struct
    {
        const char* step;
        bool closeFirstEditor;
        bool inSecond;
        const char* typed;
        const char* shown;
    } steps[] = {{"typed in the second editor", false, true, "-12", "-12.0 dB"},
                 {"typed in the first editor", false, false, "-6", "-6.0 dB"},
                 {"typed in the second editor with the first closed", true, true, "-18", "-18.0 dB"}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.step);
        if (step.closeFirstEditor)
            closeEditor(editor);
        auto& typedInto = step.inSecond ? *second : *plugin;
        juce::AudioPluginInstance* other = step.inSecond ? (editor != nullptr ? plugin.get() : nullptr) : second.get();
        const auto otherValues = other != nullptr ? valuesOf(*other) : std::vector<float>{};
        click((step.inSecond ? secondX : 0) + levelValueX, levelValueY);
        type(step.typed);
        key("Return");
        EXPECT_EQ(typedInto.getParameters()[level]->getCurrentValueAsText(), step.shown)
            << "what was typed did not reach its instance: " << snapshot("typed", 0, 0, 2 * secondX, 640);
        if (other != nullptr)
            EXPECT_EQ(valuesOf(*other), otherValues) << "the other instance changed";
    }
}

TEST_F(TwoInstances, AnEditorClosedWithItsValueFieldOpenLeavesTheOtherTakingTypedValues)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    click(secondX + levelValueX, levelValueY);
    type("-3");
    closeEditor(secondEditor);
    settle(300);
    click(levelValueX, levelValueY);
    type("-9");
    key("Return");
    EXPECT_EQ(parameterText(level), "-9.0 dB") << snapshot("typed", 0, 0, 2 * secondX, 640);
    EXPECT_NE(second->getParameters()[level]->getCurrentValueAsText(), "-3.0 dB") << "the closed editor's field was entered";

    // Its editor opened again takes a typed value too.
    secondEditor = openEditor(*second, secondX, 0);
    ASSERT_NE(secondEditor, nullptr);
    click(secondX + levelValueX, levelValueY);
    type("-15");
    key("Return");
    EXPECT_EQ(second->getParameters()[level]->getCurrentValueAsText(), "-15.0 dB") << snapshot("reopened", 0, 0, 2 * secondX, 640);
    EXPECT_EQ(parameterText(level), "-9.0 dB");
}

TEST_F(TwoInstances, TheReplaceQuestionOfTheSecondEditorOpensOverIt)
{
    // A preset saved twice under one name from the second editor: the question opens centred
    // over that editor, and Cancel answers it.
    for (int saving = 0; saving < 2; ++saving)
    {
        click(secondX + saveButtonX, saveButtonY);
        type("Second Pad");
        if (saving == 0)
        {
            key("Return");
            continue;
        }
        QuestionAnswerer user("Warning", "Escape");
        key("Return");
        EXPECT_TRUE(settleUntil([&] { return user.answered.load(); }, 12000))
            << "no question was asked: " << snapshot("save", 0, 0, 2 * secondX, 640);
        settle(300);
        EXPECT_NEAR(user.centreX.load(), secondX + editor->getWidth() / 2, 8) << "the box is not centred over its editor";
        EXPECT_NEAR(user.centreY.load(), editor->getHeight() / 2, 8);
    }
}

TEST_F(TwoInstances, APresetSavedInOneInstanceIsListedInTheOthersEditorOpenOrOpenedAgain)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    click(levelValueX, levelValueY);
    type("-7");
    key("Return");
    click(saveButtonX, saveButtonY);
    type("Shared Pad");
    key("Return");
    ASSERT_EQ(parameterText(level), "-7.0 dB");

    // The second editor, open all the while, then opened again: each time its browser lists
    // the preset, and a click loads it.
    for (const bool reopened : {false, true})
    {
        SCOPED_TRACE(reopened ? "opened again" : "open all the while");
        second->getParameters()[level]->setValueNotifyingHost(0.5f);
        if (reopened)
        {
            closeEditor(secondEditor);
            secondEditor = openEditor(*second, secondX, 0);
            ASSERT_NE(secondEditor, nullptr);
        }
        settle(300);
        click(secondX + rowX, firstUserRowY);
        EXPECT_TRUE(settleUntil([&] { return second->getParameters()[level]->getCurrentValueAsText() == "-7.0 dB"; }))
            << "the second editor does not list the preset the first saved: " << snapshot("browser", 0, 0, 2 * secondX, 640);
    }
}
