// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), saving user presets under names a file system may refuse: a name too long for a
// file saves nothing, says so and leaves the sound's name and its marked row, and the next save
// goes as the first; a name of letters beyond ASCII saves under that name; a user preset named
// as a shipped one keeps its own row marked after a restore and a reopen; a name being typed
// when the host restores a state ends as Escape ends it.
#include "EditorInputSupport.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

TEST_F(EditorWindow, ANameTooLongForAFileSavesNothingAndLeavesTheSoundsNameAndRow)
{
    // A file name holds at most 255 bytes. The engine says it could not write the file (a box
    // the user closes); the front end said "Saved as a user preset" and the header named the
    // sound after the file that was never written.
    const auto pixel = [](int x, int y) {
        const auto p = capture(x, y, 1, 1);
        return p.empty() ? 0u : p[0];
    };
    const auto name = [] { return capture(nameBoxX, nameBoxY, nameBoxW, nameBoxH); };
    const auto hint = [] { return capture(hintX, hintY, hintW, hintH); };
    const auto save = [&](const std::string& keys) {
        click(saveButtonX, saveButtonY);
        xdotool("key --delay 4 " + keys);
        settle(200);
        key("Return");
        xdotool("mousemove 1200 900");
        settle(200);
    };
    save("S h o r t");
    ASSERT_FALSE(findPreset(userFolder, "Short").empty()) << "no user preset was written";
    const auto savedHint = hint();
    const auto savedName = name();
    const juce::uint32 marked = pixel(rowMarkX, firstUserRowY);
    ASSERT_NE(marked, pixel(rowMarkX, rowY(sawLeadRow))) << "the saved preset's row is not marked";

    std::string keys;
    for (int i = 0; i < 260; ++i)
        keys += i == 0 ? "w" : " w";
    {
        V3Test::QuestionAnswerer user("Zintra Engine", "Return");
        save(keys);
        EXPECT_TRUE(settleUntil([&] { return user.answered.load(); }, 10000)) << "the engine did not say it could not write";
        settle(300);
    }
    xdotool("mousemove 1200 900");
    settle(200);
    int presets = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(userFolder))
        presets += entry.path().extension() == ".zntp" ? 1 : 0;
    EXPECT_EQ(presets, 1) << "a file was written";
    EXPECT_EQ(differing(savedName, name()), 0) << "the header names a preset that was not saved: " << snapshot("too-long", 0, 0, 1000, 640);
    EXPECT_GT(differing(savedHint, hint()), 0) << "the hint says the preset was saved";
    EXPECT_EQ(pixel(rowMarkX, firstUserRowY), marked) << "the sound's row lost its mark";

    // The next save goes as the first.
    save("N e x t");
    EXPECT_FALSE(findPreset(userFolder, "Next").empty()) << "the save after it wrote nothing";
    EXPECT_EQ(differing(savedHint, hint()), 0) << "the save after it does not say it saved: " << snapshot("next", 0, 0, 1000, 640);
}

TEST_F(EditorWindow, ANameOfLettersBeyondAsciiSavesUnderThatName)
{
    // The save finds the file it wrote by its name: a name of accented letters is found too.
    const auto name = [] { return capture(nameBoxX, nameBoxY, nameBoxW, nameBoxH); };
    const auto hint = [] { return capture(hintX, hintY, hintW, hintH); };
    click(saveButtonX, saveButtonY);
    type("Plain");
    key("Return");
    xdotool("mousemove 1200 900");
    settle(200);
    ASSERT_FALSE(findPreset(userFolder, "Plain").empty()) << "no user preset was written";
    const auto savedHint = hint();
    const auto plainName = name();
    // A French keyboard has the accented letters on keys of their own (xdotool's scratch key
    // codes for them arrive empty); the server is this test's own.
    if (std::system("setxkbmap -layout fr > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "setxkbmap cannot set the keyboard layout";
    settle(300);
    click(saveButtonX, saveButtonY);
    xdotool("key --delay 30 C a f eacute space egrave ccedilla agrave");
    settle(200);
    key("Return");
    xdotool("mousemove 1200 900");
    settle(200);
    (void)std::system("setxkbmap -layout us > /dev/null 2>&1");
    EXPECT_FALSE(findPreset(userFolder, "Caf\xc3\xa9 \xc3\xa8\xc3\xa7\xc3\xa0").empty()) << "no file of that name";
    EXPECT_EQ(differing(savedHint, hint()), 0) << "the save does not say it saved: " << snapshot("accented", 0, 0, 1000, 640);
    EXPECT_GT(differing(plainName, name()), 0) << "the header kept the name before";
}

TEST_F(EditorWindow, AUserPresetOfAShippedTitleKeepsItsRowMarkedAfterARestoreAndAReopen)
{
    // A user "saw-lead" reads "Saw Lead", as the shipped one does. The host's state of the
    // user's sound, restored over the shipped one, marked the shipped row (the first of the
    // title); so did an editor opened again on it.
    const auto pixel = [](int x, int y) {
        const auto p = capture(x, y, 1, 1);
        return p.empty() ? 0u : p[0];
    };
    click(saveButtonX, saveButtonY);
    type("saw-lead");
    key("Return");
    xdotool("mousemove 1200 900");
    settleUntilIdle();
    ASSERT_FALSE(findPreset(userFolder, "saw-lead").empty()) << "no user preset was written";
    const juce::uint32 marked = pixel(rowMarkX, firstUserRowY);
    ASSERT_NE(marked, pixel(rowMarkX, rowY(sawLeadRow))) << "the saved preset's row is not marked";
    juce::MemoryBlock state;
    plugin->getStateInformation(state);

    click(rowX, rowY(sawLeadRow));
    xdotool("mousemove 1200 900");
    settleUntilIdle();
    ASSERT_EQ(pixel(rowMarkX, rowY(sawLeadRow)), marked) << "the shipped row is not marked once chosen";
    plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    settleUntilIdle();
    EXPECT_EQ(pixel(rowMarkX, firstUserRowY), marked) << "after the restore: " << snapshot("restored", 0, 0, 1000, 640);
    EXPECT_NE(pixel(rowMarkX, rowY(sawLeadRow)), marked) << "the shipped row is marked after the restore";

    closeEditor(editor);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    xdotool("mousemove 1200 900");
    settleUntilIdle();
    EXPECT_EQ(pixel(rowMarkX, firstUserRowY), marked) << "opened again: " << snapshot("reopened", 0, 0, 1000, 640);
    EXPECT_NE(pixel(rowMarkX, rowY(sawLeadRow)), marked) << "the shipped row is marked in the editor opened again";
}

TEST_F(EditorWindow, ANameBeingTypedWhenTheHostRestoresAStateEndsAsEscapeEndsIt)
{
    // The host restores another sound while the user types a name for Save: the typed name was
    // for the sound before. The field stayed open over the new sound with the typed name, and
    // Return left the header naming the sound after it while nothing was saved.
    // The sound's name and the prompt beside Save.
    const auto header = [] {
        xdotool("mousemove 1200 900");
        settle(150);
        auto shown = capture(nameBoxX, nameBoxY, nameBoxW, nameBoxH);
        const auto hint = capture(hintX, hintY, hintW, hintH);
        shown.insert(shown.end(), hint.begin(), hint.end());
        return shown;
    };
    click(rowX, rowY(12)); // Saw Otaf
    settleUntilIdle();
    juce::MemoryBlock otaf;
    plugin->getStateInformation(otaf);
    const auto otafHeader = header();
    click(rowX, rowY(sawLeadRow));
    settleUntilIdle();
    ASSERT_GT(differing(otafHeader, header()), 0);

    click(saveButtonX, saveButtonY);
    type("Under");
    plugin->setStateInformation(otaf.getData(), static_cast<int>(otaf.getSize()));
    settleUntilIdle();
    EXPECT_EQ(differing(otafHeader, header()), 0) << "the field stays open over the restored sound: "
                                                  << snapshot("restored", 0, 0, frontWidth, frontHeight);
    // Return and more keys go nowhere: nothing is saved, the header names the restored sound.
    type("X");
    key("Return");
    settleUntilIdle();
    EXPECT_TRUE(findPreset(userFolder, "Under").empty()) << "a preset was saved";
    EXPECT_TRUE(findPreset(userFolder, "UnderX").empty()) << "a preset was saved";
    EXPECT_EQ(differing(otafHeader, header()), 0) << "the header does not name the restored sound: "
                                                  << snapshot("returned", 0, 0, frontWidth, frontHeight);
    // The next save goes as ever.
    click(saveButtonX, saveButtonY);
    type("Again");
    key("Return");
    settleUntilIdle();
    EXPECT_FALSE(findPreset(userFolder, "Again").empty()) << "the next save wrote nothing";
}
