// Two instances of the bundle in one host process (TwoInstances.h): one editor closed or its
// instance gone leaves the other painting, taking clicks and following its automation, in a host
// that gives every plug-in window one run loop as this JUCE host does (JUCE 7.0.5's VST3 client
// forgot that run loop for every editor when one closed: cmake/V3JucePatches.cmake); editors
// opened one after another, or many times over, work as the first.
#include "TwoInstances.h"

using V3Test::HostParameterEvent;
using V3Test::HostParameterLog;
using V3Test::QuestionAnswerer;
using namespace V3Test::TwoEditors;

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
