// Two instances of the bundle in one host process, each editor open (TwoInstances.h): each
// editor edits, loads, plays and shows its own instance only, a state or automation the host
// gives one reaches that editor only, and both instances sound as each does alone.
#include "TwoInstances.h"

using V3Test::HostParameterEvent;
using V3Test::HostParameterLog;
using V3Test::QuestionAnswerer;
using namespace V3Test::TwoEditors;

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
    for (const auto& sides : {std::pair{first, other}, std::pair{other, first}})
    {
        const Side& edited = sides.first;
        const Side& untouched = sides.second;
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
