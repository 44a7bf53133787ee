// The bundle's editor in a real window of a JUCE host (label "display"): the header's previous
// and next buttons step through the browser's rows, past a preset that cannot be read.
#include "EditorPlayingSupport.h"

#include <fstream>
#include <tuple>

using namespace V3Test::EditorInput;
using namespace V3Test::EditorPlaying;

TEST_F(BrowsingWindow, PreviousAndNextStepPastAPresetThatCannotBeRead)
{
    // Three user presets, the middle one damaged or gone since the browser listed it: from the
    // first, next says it could not read the middle one and keeps the sound, and next again
    // loads the third; previous from the third does the same the other way.
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    const char* source = std::getenv("V3_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const auto shipped = [&](const char* file) {
        std::ifstream in(std::filesystem::path(source) / "content" / "presets" / file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string first = shipped("saw-otaf.json"), third = shipped("string-split.json");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(third.empty());
    constexpr int previousX = 678, nextX = 718, arrowY = 26;
    const auto step = [](int x) {
        xdotool("mousemove " + std::to_string(x) + " " + std::to_string(arrowY) + " sleep 0.03 click 1 sleep 0.03 mousemove 1300 900");
        settle(300);
        settleUntilIdle();
    };
    const auto hint = [] { return capture(hintX, hintY, hintW, hintH); };
    const struct
    {
        const char* what;
        bool removed; ///< else its text is no preset
    } cases[] = {{"damaged", false}, {"gone", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(userPresets());
        std::ofstream(userPresets() / "Step A.zntp", std::ios::binary) << first;
        std::ofstream(userPresets() / "Step B.zntp", std::ios::binary) << first;
        std::ofstream(userPresets() / "Step C.zntp", std::ios::binary) << third;
        closeEditor(editor);
        editor = openEditor(*plugin, 0, 0);
        ASSERT_NE(editor, nullptr);
        parkPointer();
        if (c.removed)
            std::filesystem::remove(userPresets() / "Step B.zntp");
        else
            std::ofstream(userPresets() / "Step B.zntp", std::ios::binary | std::ios::trunc) << "{ \"not\": a preset";
        load(firstUserRowY);
        ASSERT_EQ(parameterText(level), "-25.0 dB") << snapshot(std::string("first-") + c.what, 0, 0, 1000, 640);
        const auto quiet = hint();
        for (const auto& [x, to, toText] : {std::tuple{nextX, "Step C", "-15.6 dB"}, std::tuple{previousX, "Step A", "-25.0 dB"}})
        {
            SCOPED_TRACE(to);
            const juce::String before = parameterText(level);
            step(x);
            EXPECT_EQ(parameterText(level), before) << "the unreadable preset changed the sound";
            EXPECT_GT(differing(quiet, hint()), 0) << "nothing said the preset was not read";
            step(x);
            EXPECT_EQ(parameterText(level), juce::String(toText)) << "the step did not go past the unreadable preset: "
                                                    << snapshot(std::string("past-") + c.what, 0, 0, 1000, 640);
        }
    }
}
