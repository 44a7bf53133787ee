// The bundle's editor in a real window of a JUCE host (registered under xvfb-run, label
// "display"), used with the mouse and the keyboard as a musician uses it: every edit of a host
// parameter is one gesture the host hears begin and end, typed text arrives in the field that
// opens, and the question before a saved preset is replaced waits for the answer.
#include "EditorWindow.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using V3Test::EditorWindow;
using V3Test::HostParameterEvent;
using V3Test::QuestionAnswerer;
namespace fs = std::filesystem;

namespace
{
// Where the default front end puts what the tests use, in editor pixels: the first card of
// the first page is the instrument's (Level, Pan, Transpose), the header holds Save.
constexpr int levelKnobX = 282, levelKnobY = 156;
constexpr int levelValueX = 282, levelValueY = 190;
constexpr int saveButtonX = 792, saveButtonY = 26;

/** The gestures of one parameter in the log, as a word per event: "begin", "value", "end". */
std::string gestureWords(const std::vector<HostParameterEvent>& events, int index)
{
    std::string words;
    const char* names[] = {"value", "begin", "end"};
    for (const auto& e : events)
        if (e.index == index)
        {
            const std::string word = names[e.kind];
            // Runs of value changes read as one word.
            if (word == "value" && words.size() >= 5 && words.compare(words.size() - 5, 5, "value") == 0)
                continue;
            words += (words.empty() ? "" : " ") + word;
        }
    return words;
}

/** Value changes of index the host heard outside a begin/end pair. */
int changesOutsideGestures(const std::vector<HostParameterEvent>& events, int index)
{
    int open = 0, outside = 0;
    for (const auto& e : events)
    {
        if (e.index != index)
            continue;
        if (e.kind == HostParameterEvent::begin)
            ++open;
        else if (e.kind == HostParameterEvent::end)
            --open;
        else if (open <= 0)
            ++outside;
    }
    return outside;
}

std::string readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/** The user preset file name.zntp below folder, or an empty path. */
fs::path findPreset(const std::string& folder, const std::string& name)
{
    if (!fs::exists(folder))
        return {};
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() == name + ".zntp")
            return entry.path();
    return {};
}

} // namespace

TEST_F(EditorWindow, EveryEditOfAHostParameterIsOneGestureTheHostHears)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);

    // A drag: one gesture around all its value changes.
    dragVertically(levelKnobX, levelKnobY, 40);
    auto events = log.events();
    EXPECT_EQ(gestureWords(events, level), "begin value end") << snapshot("drag", 0, 0, 1000, 640);

    // A run of wheel steps: one gesture, ended once the wheel rests.
    log.clear();
    wheel(levelKnobX, levelKnobY, -3);
    settleUntil([&] { return gestureWords(log.events(), level).find("end") != std::string::npos; });
    events = log.events();
    EXPECT_EQ(gestureWords(events, level), "begin value end");

    // A double click (each press is a drag of its own; the second also resets the value).
    log.clear();
    click(levelKnobX, levelKnobY, 2);
    events = log.events();
    EXPECT_EQ(changesOutsideGestures(events, level), 0) << gestureWords(events, level);
    EXPECT_NE(gestureWords(events, level).find("begin value end"), std::string::npos) << gestureWords(events, level);
    EXPECT_NEAR(plugin->getParameters()[level]->getValue(), plugin->getParameters()[level]->getDefaultValue(), 1e-3)
        << "the reset returns to the parameter's default";
}

TEST_F(EditorWindow, ATypedValueArrivesInTheFieldAndIsOneGesture)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    click(levelValueX, levelValueY);
    type("-12");
    key("Return");
    EXPECT_EQ(parameterText(level), "-12.0 dB") << "what was typed reached the field: " << snapshot("typed", 0, 0, 1000, 640);
    EXPECT_EQ(gestureWords(log.events(), level), "begin value end");

    // Escape leaves the value as it was.
    log.clear();
    click(levelValueX, levelValueY);
    type("3");
    key("Escape");
    EXPECT_EQ(parameterText(level), "-12.0 dB");
    EXPECT_EQ(gestureWords(log.events(), level), "");
}

TEST_F(EditorWindow, SavingUnderATypedNameAsksBeforeReplacingAndCancelKeepsTheFile)
{
    click(saveButtonX, saveButtonY);
    type("My Pad");
    key("Return");
    const fs::path saved = findPreset(userFolder, "My Pad");
    ASSERT_FALSE(saved.empty()) << "no user preset \"My Pad\" was written: " << snapshot("saved", 0, 0, 1000, 640);
    const std::string first = readBytes(saved);

    // The sound changes, then Save under the same name: Cancel keeps the first file whole.
    dragVertically(levelKnobX, levelKnobY, 40);
    click(saveButtonX, saveButtonY);
    type("My Pad");
    {
        QuestionAnswerer user("Warning", "Escape");
        key("Return");
        EXPECT_TRUE(settleUntil([&] { return user.answered.load(); }, 12000)) << "no question was asked";
        settle(300);
        EXPECT_NEAR(user.centreX.load(), 500, 8) << "the box is centred over the editor";
        EXPECT_NEAR(user.centreY.load(), 320, 8) << "the box is centred over the editor";
    }
    EXPECT_EQ(readBytes(saved), first) << "Cancel must leave the saved preset untouched";

    // OK replaces it.
    click(saveButtonX, saveButtonY);
    type("My Pad");
    {
        QuestionAnswerer user("Warning", "Return");
        key("Return");
        EXPECT_TRUE(settleUntil([&] { return user.answered.load(); }, 12000)) << "no question was asked";
        settle(300);
    }
    EXPECT_NE(readBytes(saved), first) << "OK replaces the saved preset";
}
