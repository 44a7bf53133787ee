// Two instances of the bundle in one host process, as two tracks of a DAW (registered under
// xvfb-run on a screen wide enough for both editors side by side, label "display"): each editor
// edits, loads, types, plays and shows its own instance only, and a state or automation the
// host gives one reaches that editor only; one editor closed or its instance gone leaves the
// other painting, taking clicks and following its automation (in a host that gives every plug-in
// window one run loop, as this JUCE host does); editors opened one after another, or many times
// over, work as the first; a user preset saved in one is listed in the other's browser; both
// instances sound as each does alone.
#include "EditorWindow.h"

#include <atomic>
#include <thread>

using V3Test::EditorWindow;
using V3Test::HostParameterEvent;
using V3Test::HostParameterLog;
using V3Test::QuestionAnswerer;

namespace
{
// Where the default front end puts what the tests use, in editor pixels: the Master Level knob
// on the first card, the preset browser's rows (22 pixels apart from y = 90; row 15 is String
// Split at -15.6 dB, row 12 Saw Otaf at -25.0 dB), and the pages with their cards.
constexpr int levelKnobX = 282, levelKnobY = 156;
constexpr int levelValueX = 282, levelValueY = 190;
constexpr int saveButtonX = 792, saveButtonY = 26;
constexpr int whiteKeyX = 600, whiteKeyY = 620; // the lower half of a white key of the keyboard
constexpr int rowX = 80;
constexpr int rowY(int row) { return 90 + 22 * row; }
constexpr int firstUserRowY = rowY(19) + 8; // below the 19 shipped presets and the user header
constexpr int pagesX = 230, pagesY = 92, pagesWidth = 740, pagesHeight = 440;

std::vector<float> valuesOf(juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* parameter : instance.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

int countOf(const std::vector<HostParameterEvent>& events, int index, HostParameterEvent::Kind kind)
{
    int n = 0;
    for (const auto& e : events)
        n += e.index == index && e.kind == kind ? 1 : 0;
    return n;
}

bool sameAudio(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

juce::MidiBuffer chord(int length)
{
    juce::MidiBuffer midi;
    for (const int note : {48, 60, 64, 67})
    {
        midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        midi.addEvent(juce::MidiMessage::noteOff(1, note), length / 2);
    }
    return midi;
}
} // namespace

/** The fixture's instance and editor at the screen's top left (first), and a second instance
    with its editor open just right of it, with a host parameter log of its own. */
class TwoInstances : public EditorWindow
{
protected:
    void SetUp() override
    {
        EditorWindow::SetUp();
        if (HasFatalFailure())
            return;
        second = loadInstance(secondLog);
        ASSERT_NE(second, nullptr);
        secondX = editor->getWidth();
        secondEditor = openEditor(*second, secondX, 0);
        ASSERT_NE(secondEditor, nullptr);
        ASSERT_TRUE(secondEditor->isShowing());
        log.clear();
        secondLog.clear();
    }

    void TearDown() override
    {
        closeEditor(secondEditor);
        if (second != nullptr)
            releaseInstance(second, secondLog);
        EditorWindow::TearDown();
    }

    std::unique_ptr<juce::AudioPluginInstance> loadInstance(HostParameterLog& heard) const
    {
        juce::String error;
        auto instance = Vst3Host::loadBundle(juce::File(V3_VST3_BUNDLE), 44100.0, 512, error);
        if (instance == nullptr)
        {
            ADD_FAILURE() << error;
            return instance;
        }
        instance->setPlayConfigDetails(0, 2, 44100.0, 512);
        instance->prepareToPlay(44100.0, 512);
        for (auto* parameter : instance->getParameters())
            parameter->addListener(&heard);
        return instance;
    }

    static void releaseInstance(std::unique_ptr<juce::AudioPluginInstance>& instance, HostParameterLog& heard)
    {
        for (auto* parameter : instance->getParameters())
            parameter->removeListener(&heard);
        instance->releaseResources();
        instance.reset();
        settle(100);
    }

    /** The pages of the editor whose top left is at (x, 0). */
    static std::vector<juce::uint32> pagesAt(int x) { return capture(x + pagesX, pagesY, pagesWidth, pagesHeight); }

    /** A drag on the Master Level knob of the editor at (x, 0). */
    static void dragLevel(int x) { dragVertically(x + levelKnobX, levelKnobY, 40); }

    std::unique_ptr<juce::AudioPluginInstance> second;
    std::unique_ptr<juce::AudioProcessorEditor> secondEditor;
    HostParameterLog secondLog;
    int secondX = 0;
};

TEST_F(TwoInstances, AnEditOrAPresetLoadInOneEditorChangesThatInstanceOnly)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    struct Side
    {
        const char* name;
        juce::AudioPluginInstance* instance;
        HostParameterLog* heard;
        int x;
    };
    const Side first{"first", plugin.get(), &log, 0};
    const Side other{"second", second.get(), &secondLog, secondX};
    for (const auto& [edited, untouched] : {std::pair{first, other}, std::pair{other, first}})
    {
        SCOPED_TRACE(std::string("edited in the ") + edited.name + " editor");
        log.clear();
        secondLog.clear();
        const auto editedBefore = edited.instance->getParameters()[level]->getValue();
        const auto untouchedValues = valuesOf(*untouched.instance);
        const auto untouchedPages = pagesAt(untouched.x);
        const auto editedPages = pagesAt(edited.x);

        dragLevel(edited.x);
        const auto heard = edited.heard->events();
        EXPECT_NE(edited.instance->getParameters()[level]->getValue(), editedBefore)
            << "the drag did not reach its instance: " << snapshot("drag", 0, 0, 2 * secondX, 640);
        EXPECT_EQ(countOf(heard, level, HostParameterEvent::begin), 1);
        EXPECT_EQ(countOf(heard, level, HostParameterEvent::end), 1);
        EXPECT_GT(differing(editedPages, pagesAt(edited.x)), 0) << "the edited editor did not repaint its knob";
        EXPECT_TRUE(untouched.heard->events().empty()) << "the other instance's host heard of the edit";
        EXPECT_EQ(valuesOf(*untouched.instance), untouchedValues) << "the other instance's values changed";
        EXPECT_EQ(differing(untouchedPages, pagesAt(untouched.x)), 0) << "the other editor changed: " << snapshot("other", 0, 0, 2 * secondX, 640);

        // A preset chosen in the edited editor's browser.
        click(edited.x + rowX, rowY(15));
        EXPECT_TRUE(settleUntil([&] { return edited.instance->getParameters()[0]->getCurrentValueAsText() == "-15.6 dB"; }))
            << "the preset did not load into its instance";
        settle(300);
        EXPECT_TRUE(untouched.heard->events().empty()) << "the other instance's host heard of the load";
        EXPECT_EQ(valuesOf(*untouched.instance), untouchedValues) << "the load changed the other instance";
        EXPECT_EQ(differing(untouchedPages, pagesAt(untouched.x)), 0) << "the load changed the other editor: " << snapshot("load", 0, 0, 2 * secondX, 640);
    }
}

TEST_F(TwoInstances, HostAutomationOfOneInstanceMovesItsOwnEditorOnly)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    for (const bool automateSecond : {true, false})
    {
        SCOPED_TRACE(automateSecond ? "the second automated" : "the first automated");
        auto& automated = automateSecond ? *second : *plugin;
        const int ownX = automateSecond ? secondX : 0, otherX = automateSecond ? 0 : secondX;
        const auto own = pagesAt(ownX), other = pagesAt(otherX);
        automated.getParameters()[level]->setValueNotifyingHost(automated.getParameters()[level]->getValue() > 0.5f ? 0.1f : 0.9f);
        settle(600);
        EXPECT_GT(differing(own, pagesAt(ownX)), 60) << "its editor did not follow: " << snapshot("automation", 0, 0, 2 * secondX, 640);
        EXPECT_EQ(differing(other, pagesAt(otherX)), 0) << "the other editor moved: " << snapshot("automation", 0, 0, 2 * secondX, 640);
    }
}

TEST_F(TwoInstances, AStateTheHostRestoresIntoOneInstanceShowsInItsEditorOnly)
{
    // String Split's state, taken from the second instance, which then loads Saw Otaf.
    click(secondX + rowX, rowY(15));
    ASSERT_TRUE(settleUntil([&] { return second->getParameters()[0]->getCurrentValueAsText() == "-15.6 dB"; }));
    settle(300);
    juce::MemoryBlock split;
    second->getStateInformation(split);
    click(secondX + rowX, rowY(12));
    ASSERT_TRUE(settleUntil([&] { return second->getParameters()[0]->getCurrentValueAsText() == "-25.0 dB"; }));
    settle(300);

    const auto firstPages = pagesAt(0), secondPages = pagesAt(secondX);
    const auto secondValues = valuesOf(*second);
    secondLog.clear();
    plugin->setStateInformation(split.getData(), static_cast<int>(split.getSize()));
    settle(600);
    EXPECT_EQ(plugin->getParameters()[0]->getCurrentValueAsText(), "-15.6 dB");
    EXPECT_GT(differing(firstPages, pagesAt(0)), 60) << "the first editor did not show the restored sound: "
                                                     << snapshot("restored", 0, 0, 2 * secondX, 640);
    EXPECT_EQ(valuesOf(*second), secondValues) << "the restore changed the other instance";
    EXPECT_TRUE(secondLog.events().empty()) << "the other instance's host heard of the restore";
    EXPECT_EQ(differing(secondPages, pagesAt(secondX)), 0) << "the other editor changed: " << snapshot("other", 0, 0, 2 * secondX, 640);
}

TEST_F(TwoInstances, AKeyHeldOnOneEditorsKeyboardSoundsInThatInstanceOnly)
{
    // The host's audio thread renders both instances; their loudest sample since the last
    // restart, which the audio thread itself makes when asked (no update is lost to it).
    std::atomic<bool> running{true}, restart{false};
    std::atomic<float> loudest[2] = {0.0f, 0.0f};
    std::thread audio([&] {
        juce::AudioPluginInstance* instances[2] = {plugin.get(), second.get()};
        juce::AudioBuffer<float> buffer(2, 512);
        while (running)
        {
            if (restart.exchange(false))
                loudest[0] = loudest[1] = 0.0f;
            for (int k = 0; k < 2; ++k)
            {
                juce::MidiBuffer none;
                buffer.clear();
                instances[k]->processBlock(buffer, none);
                loudest[k] = std::max(loudest[k].load(), buffer.getMagnitude(0, 512));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(11));
        }
    });
    for (const int pressed : {1, 0})
    {
        SCOPED_TRACE(pressed == 1 ? "a key of the second editor" : "a key of the first editor");
        settle(1500); // the last note's release fades
        xdotool("mousemove " + std::to_string((pressed == 1 ? secondX : 0) + whiteKeyX) + " " + std::to_string(whiteKeyY));
        settle(60);
        restart = true;
        EXPECT_TRUE(settleUntil([&] { return !restart.load(); }));
        xdotool("mousedown 1");
        settle(600);
        const float heard[2] = {loudest[0].load(), loudest[1].load()};
        xdotool("mouseup 1");
        settle(100);
        EXPECT_GT(heard[pressed], 1.0e-3f) << "the key did not sound in its instance: " << snapshot("key", 0, 0, 2 * secondX, 640);
        EXPECT_EQ(heard[1 - pressed], 0.0f) << "the key sounded in the other instance";
    }
    running = false;
    audio.join();
}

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

TEST_F(TwoInstances, WithOneEditorClosedOrItsInstanceGoneTheOtherPaintsTakesClicksAndFollowsAutomation)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    const struct
    {
        const char* step;
        bool destroyInstance;
    } steps[] = {{"the first editor closed", false}, {"the first instance destroyed", true}};
    float automated = 0.2f;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.step);
        closeEditor(editor);
        if (step.destroyInstance)
            releaseInstance(plugin, log);
        settle(300);

        // The host automates the second instance: its editor repaints the knob.
        const auto before = pagesAt(secondX);
        second->getParameters()[level]->setValueNotifyingHost(automated);
        settle(600);
        EXPECT_GT(differing(before, pagesAt(secondX)), 60) << "the remaining editor did not follow its automation: "
                                                           << snapshot("automation", secondX, 0, secondX, 640);
        automated = 1.0f - automated;

        // A drag in it is one gesture of its own instance.
        secondLog.clear();
        const auto value = second->getParameters()[level]->getValue();
        dragLevel(secondX);
        EXPECT_NE(second->getParameters()[level]->getValue(), value) << "the remaining editor took no drag: "
                                                                      << snapshot("drag", secondX, 0, secondX, 640);
        EXPECT_EQ(countOf(secondLog.events(), level, HostParameterEvent::begin), 1);
        EXPECT_EQ(countOf(secondLog.events(), level, HostParameterEvent::end), 1);

        // The closed editor opens again for the next step.
        if (!step.destroyInstance)
        {
            editor = openEditor(*plugin, 0, 0);
            ASSERT_NE(editor, nullptr);
        }
    }
}

TEST_F(TwoInstances, TheOtherEditorPaintsAsBeforeOnceTheFirstInstanceIsGone)
{
    // Everything the second editor shows, text and skin included, painted anew (its window
    // hidden and shown) after the first editor closed and its instance went.
    const auto whole = [&] { return capture(secondX, 0, secondEditor->getWidth(), secondEditor->getHeight() - 110); };
    const auto before = whole();
    closeEditor(editor);
    releaseInstance(plugin, log);
    settle(300);
    auto* peer = secondEditor->getPeer();
    ASSERT_NE(peer, nullptr);
    const auto window = std::to_string(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()));
    ASSERT_TRUE(xdotool("windowunmap --sync " + window));
    settle(200);
    ASSERT_TRUE(xdotool("windowmap --sync " + window));
    settle(600);
    EXPECT_LT(differing(before, whole()), 60) << "the second editor paints otherwise: " << snapshot("repainted", secondX, 0, secondX, 640);
}

TEST_F(TwoInstances, EditorsOpenedOneAfterAnotherAndTenTimesOverTakeClicksAndShowCurrentValues)
{
    const int level = parameterIndex("Master Level");
    ASSERT_GE(level, 0);
    closeEditor(secondEditor);
    closeEditor(editor);

    // The first instance's editor opened and closed, then the second's opened ten times, the
    // host's value set before each opening: each shows it as the opening with the same value
    // before did, and takes a drag.
    editor = openEditor(*plugin, 0, 0);
    ASSERT_NE(editor, nullptr);
    closeEditor(editor);
    std::vector<juce::uint32> shown[2];
    for (int opening = 0; opening < 10; ++opening)
    {
        SCOPED_TRACE("opening " + std::to_string(opening + 1));
        const int which = opening % 2;
        second->getParameters()[level]->setValueNotifyingHost(which == 0 ? 0.25f : 0.75f);
        settle(100);
        secondEditor = openEditor(*second, secondX, 0);
        ASSERT_NE(secondEditor, nullptr);
        const auto pages = pagesAt(secondX);
        if (shown[which].empty())
            shown[which] = pages;
        else
            EXPECT_LT(differing(shown[which], pages), 60) << "the editor does not show the current value: "
                                                          << snapshot("opening", secondX, 0, secondX, 640);

        secondLog.clear();
        const auto value = second->getParameters()[level]->getValue();
        dragLevel(secondX);
        EXPECT_NE(second->getParameters()[level]->getValue(), value) << "the editor took no drag";
        EXPECT_EQ(countOf(secondLog.events(), level, HostParameterEvent::begin), 1);
        closeEditor(secondEditor);
    }
    EXPECT_GT(differing(shown[0], shown[1]), 60) << "the two values look alike: the comparison shows nothing";
}

TEST_F(TwoInstances, BothRenderAsEachAloneWhileBothEditorsAreOpen)
{
    // Different sounds: String Split in the first, Saw Otaf in the second.
    click(rowX, rowY(15));
    click(secondX + rowX, rowY(12));
    ASSERT_TRUE(settleUntil([&] { return plugin->getParameters()[0]->getCurrentValueAsText() == "-15.6 dB"
                                         && second->getParameters()[0]->getCurrentValueAsText() == "-25.0 dB"; }));
    settle(300);
    juce::MemoryBlock firstState, secondState;
    plugin->getStateInformation(firstState);
    second->getStateInformation(secondState);

    // The host's audio thread renders both, block by block, while the editors paint.
    constexpr int length = 44100, block = 512;
    juce::AudioBuffer<float> together[2];
    std::atomic<bool> done{false};
    std::thread audio([&] {
        juce::AudioPluginInstance* instances[2] = {plugin.get(), second.get()};
        const auto midi = chord(length);
        for (auto& out : together)
            out.setSize(2, length);
        juce::AudioBuffer<float> buffer(2, block);
        for (int start = 0; start < length; start += block)
        {
            const int n = std::min(block, length - start);
            for (int k = 0; k < 2; ++k)
            {
                juce::MidiBuffer events;
                for (const auto m : midi)
                    if (m.samplePosition >= start && m.samplePosition < start + n)
                        events.addEvent(m.getMessage(), m.samplePosition - start);
                buffer.setSize(2, n, false, false, true);
                buffer.clear();
                instances[k]->processBlock(buffer, events);
                for (int c = 0; c < 2; ++c)
                    together[k].copyFrom(c, start, buffer, c, 0, n);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    settleUntil([&] { return done.load(); }, 60000);
    audio.join();

    // Each state alone, in an instance of its own with no editor.
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k == 0 ? "first" : "second");
        HostParameterLog unused;
        auto alone = loadInstance(unused);
        ASSERT_NE(alone, nullptr);
        const auto& state = k == 0 ? firstState : secondState;
        alone->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        settle(300);
        juce::AudioBuffer<float> out;
        std::thread([&] { out = Vst3Host::render(*alone, chord(length), length, block); }).join();
        EXPECT_GT(out.getMagnitude(0, length), 1.0e-3f);
        EXPECT_TRUE(sameAudio(out, together[k])) << "rendered beside the other instance, it sounds otherwise than alone";
        releaseInstance(alone, unused);
    }
    EXPECT_FALSE(sameAudio(together[0], together[1])) << "the two presets sound alike: the comparison shows nothing";
}
