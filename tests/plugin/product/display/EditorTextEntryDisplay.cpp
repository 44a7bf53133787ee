// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), given text as a musician types it: a time typed with its unit ("2 s", "500 ms")
// or without one (milliseconds) sets the time it names, on a control whose texts pass from
// milliseconds to seconds or from microseconds to milliseconds, and on one whose end is named
// ("Off"); a pan reads a number as its right share; a preset saved under a name whose title
// reads otherwise ("warm-pad" reads "Warm Pad") is the row the browser marks; Escape ends a
// save with its prompt; a name of only characters a file name cannot hold saves nothing and
// leaves the sound's name as it was; a long name ends in an ellipsis inside its row; a preset
// file that cannot be read leaves the sound, its name and its marked row as they were.
#include "EditorInputSupport.h"

using V3Test::EditorWindow;
using namespace V3Test::EditorInput;

namespace
{
// The instrument's card of the first page shows the pan's text, the Layer 1 card the glide's.
constexpr int panTextX = 370, panTextY = 190;
constexpr int glideTextX = 634, glideTextY = 324;
// Pluck Envelope (browser row 9) has the amplitude envelope "AmpEnv", whose attack and release
// are the host's "Amp Attack" and "Amp Release"; its Modulation tab is the fourth, and the
// envelope's card shows Attack's text in its first row and Release's in its second.
constexpr int pluckEnvelopeRow = 9;
constexpr int modulationTabX = 660, modulationTabY = 72;
constexpr int attackTextX = 370, attackTextY = 190;
constexpr int releaseTextX = 282, releaseTextY = 280;
// Bell Eq Compressor (row 0) shows its compressor on the Effects tab, the fourth of its five.
constexpr int bellEqCompressorRow = 0;
constexpr int effectsTabX = 660, effectsTabY = 72;
constexpr int compressorAttackTextX = 458, compressorAttackTextY = 414, compressorAttackKnobY = 380;
} // namespace

TEST_F(EditorWindow, ATimeTypedWithOrWithoutItsUnitSetsThatTime)
{
    const int attack = parameterIndex("Amp Attack");
    const int release = parameterIndex("Amp Release");
    ASSERT_GE(attack, 0);
    ASSERT_GE(release, 0);

    // The initial preset's glide reads "Off" at its low end, times above it: a number reaches
    // the times, and one below the shortest is the named end.
    const int glide = parameterIndex("Layer 1 Glide");
    ASSERT_GE(glide, 0);
    for (const auto& [typed, shown] : {std::pair{"47", "47 ms"}, {"0", "Off"}})
    {
        click(glideTextX, glideTextY);
        type(typed);
        key("Return");
        EXPECT_EQ(parameterText(glide), juce::String(shown)) << "typed \"" << typed << "\" on the glide";
    }

    click(rowX, rowY(pluckEnvelopeRow));
    ASSERT_TRUE(settleUntil([&] { return parameterText(attack) == "5.0 ms"; })) << "Pluck Envelope did not load";
    click(modulationTabX, modulationTabY);

    struct Case
    {
        int x, y, parameter;
        const char* typed;
        const char* shown;
        const char* what;
    };
    const Case cases[] = {
        {releaseTextX, releaseTextY, release, "2 s", "2.00 s", "seconds on a time shown in milliseconds"},
        {attackTextX, attackTextY, attack, "500 ms", "500 ms", "milliseconds on a time shown in them"},
        {attackTextX, attackTextY, attack, "1.5 s", "1.50 s", "seconds with a fraction"},
        {releaseTextX, releaseTextY, release, "120", "120 ms", "a number alone is milliseconds"},
        {attackTextX, attackTextY, attack, "0.25 s", "250 ms", "seconds below one, shown in milliseconds"},
    };
    for (const auto& c : cases)
    {
        click(c.x, c.y);
        type(c.typed);
        key("Return");
        EXPECT_EQ(parameterText(c.parameter), juce::String(c.shown)) << c.what << " (typed \"" << c.typed << "\")";
    }

    // Bell Eq Compressor's compressor attack passes from microseconds to milliseconds: 2 ms
    // typed in either unit, or in seconds, shows one text, and not the longest attack's.
    click(rowX, rowY(bellEqCompressorRow));
    click(effectsTabX, effectsTabY);
    const auto box = [&] {
        xdotool("mousemove 1200 900");
        settle(150);
        return capture(compressorAttackTextX - 40, compressorAttackTextY - 8, 80, 16);
    };
    const auto typed = [&](const char* text) {
        click(compressorAttackTextX, compressorAttackTextY);
        type(text);
        key("Return");
        return box();
    };
    dragVertically(compressorAttackTextX, compressorAttackKnobY, -300);
    const auto longest = box();
    const auto twoMs = typed("2 ms");
    EXPECT_GT(differing(longest, twoMs), 0) << "\"2 ms\" set the longest attack: " << snapshot("attack", 0, 0, 1000, 640);
    EXPECT_EQ(differing(twoMs, typed("2000 us")), 0) << "\"2000 us\" is not \"2 ms\"";
    EXPECT_EQ(differing(twoMs, typed("0.002 s")), 0) << "\"0.002 s\" is not \"2 ms\"";
}

TEST_F(EditorWindow, APanTypedAsANumberIsItsRightShare)
{
    const int pan = parameterIndex("Master Pan");
    ASSERT_GE(pan, 0);
    for (const auto& [typed, shown] : {std::pair{"75", "25:75"}, {"5:95", "05:95"}, {"0", "L"}, {"50", "C"}, {"130", "R"}})
    {
        click(panTextX, panTextY);
        type(typed);
        key("Return");
        EXPECT_EQ(parameterText(pan), juce::String(shown)) << "typed \"" << typed << "\" on the pan";
    }
}

TEST_F(EditorWindow, ASavedPresetIsTheMarkedRowAndANameWithoutLettersSavesNothing)
{
    const auto pixel = [](int x, int y) {
        const auto p = capture(x, y, 1, 1);
        return p.empty() ? 0u : p[0];
    };
    xdotool("mousemove 1200 900");
    settle(150);
    const juce::uint32 marked = pixel(rowMarkX, rowY(sawLeadRow));
    ASSERT_NE(marked, pixel(rowMarkX, rowY(sawLeadRow + 1))) << "Saw Lead's row is not marked at the start";

    // Escape ends the save: its prompt beside Save goes with the field.
    const auto hint = [] { return capture(hintX, hintY, hintW, hintH); };
    const auto quiet = hint();
    click(saveButtonX, saveButtonY);
    EXPECT_GT(differing(quiet, hint()), 0) << "no prompt beside Save";
    key("Escape");
    EXPECT_EQ(differing(quiet, hint()), 0) << "the prompt stayed after Escape: " << snapshot("escape", 0, 0, 1000, 640);

    click(saveButtonX, saveButtonY);
    type("warm-pad");
    key("Return");
    ASSERT_FALSE(findPreset(userFolder, "warm-pad").empty()) << "no user preset was written";
    xdotool("mousemove 1200 900");
    settle(150);
    EXPECT_EQ(pixel(rowMarkX, firstUserRowY), marked) << "the saved preset's row is not marked: " << snapshot("saved", 0, 0, 1000, 640);
    EXPECT_NE(pixel(rowMarkX, rowY(sawLeadRow)), marked) << "the row of the preset before stays marked";

    // Slashes alone name no file: nothing is written, and the header keeps the sound's name.
    const auto name = [] { return capture(nameBoxX, nameBoxY, nameBoxW, nameBoxH); };
    const auto before = name();
    click(saveButtonX, saveButtonY);
    xdotool("key --delay 30 slash slash slash");
    settle(200);
    key("Return");
    xdotool("mousemove 1200 900");
    settle(150);
    EXPECT_EQ(differing(before, name()), 0) << "the header lost the sound's name: " << snapshot("slashes", 0, 0, 1000, 640);
    std::size_t presets = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(userFolder))
        presets += entry.path().extension() == ".zntp" ? 1 : 0;
    EXPECT_EQ(presets, 1u);
}

TEST_F(EditorWindow, ALongPresetNameEndsInAnEllipsisInsideItsRow)
{
    // A row's text starts 10 pixels into its box: a name cut to the whole box's width ran on
    // past the row's end, clipped there without its ellipsis.
    click(saveButtonX, saveButtonY);
    type(std::string(40, 'W'));
    key("Return");
    ASSERT_FALSE(findPreset(userFolder, std::string(40, 'W')).empty()) << "no user preset was written";
    xdotool("mousemove 1200 900");
    settle(150);
    constexpr int rowRight = 212; // the browser's rows end here, its scroll bar beside them
    const auto end = capture(rowRight - 5, firstUserRowY - 7, 5, 14);
    ASSERT_FALSE(end.empty());
    int inked = 0;
    for (const auto p : end)
        inked += p != end.front() ? 1 : 0;
    EXPECT_EQ(inked, 0) << "the name runs to the row's end: " << snapshot("long-name", 0, 0, 1000, 640);
}

TEST_F(EditorWindow, APresetThatCannotBeReadLeavesTheSoundItsNameAndItsRow)
{
    const auto pixel = [](int x, int y) {
        const auto p = capture(x, y, 1, 1);
        return p.empty() ? 0u : p[0];
    };
    const std::filesystem::path presets = std::filesystem::path(userFolder) / "Corvalune" / "V3SPERA" / "presets";
    std::filesystem::create_directories(presets);
    std::ofstream(presets / "Broken.zntp") << "garbage{{{";
    closeEditor(editor);
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    xdotool("mousemove 1200 900");
    settle(150);
    const juce::uint32 marked = pixel(rowMarkX, rowY(sawLeadRow));
    const auto name = [] { return capture(nameBoxX, nameBoxY, nameBoxW, nameBoxH); };
    const auto before = name();
    const int level = parameterIndex("Master Level");
    const juce::String levelBefore = parameterText(level);

    click(rowX, firstUserRowY);
    xdotool("mousemove 1200 900");
    settle(150);
    EXPECT_EQ(differing(before, name()), 0) << "the header names the preset that was not read: " << snapshot("broken", 0, 0, 1000, 640);
    EXPECT_NE(pixel(rowMarkX, firstUserRowY), marked) << "the row of the preset that was not read is marked";
    EXPECT_EQ(pixel(rowMarkX, rowY(sawLeadRow)), marked) << "the sound's own row lost its mark";
    EXPECT_EQ(parameterText(level), levelBefore);
}
