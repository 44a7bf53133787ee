#pragma once

// Two instances of the bundle in one host process, as two tracks of a DAW, each with its editor
// open in a real window side by side (the display tests of two editors, registered under
// xvfb-run on a screen wide enough for both, label "display"), and what the tests use of the
// default front end's layout.
#include "EditorWindow.h"
#include "tests/plugin/product/BundleBuffers.h"

#include <atomic>
#include <thread>
#include <utility>

namespace V3Test::TwoEditors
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

inline std::vector<float> valuesOf(juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (auto* parameter : instance.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

inline int countOf(const std::vector<HostParameterEvent>& events, int index, HostParameterEvent::Kind kind)
{
    int n = 0;
    for (const auto& e : events)
        n += e.index == index && e.kind == kind ? 1 : 0;
    return n;
}

inline bool sameAudio(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) { return BundleBuffers::same(a, b); }

inline juce::MidiBuffer chord(int length)
{
    juce::MidiBuffer midi;
    for (const int note : {48, 60, 64, 67})
    {
        midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        midi.addEvent(juce::MidiMessage::noteOff(1, note), length / 2);
    }
    return midi;
}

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
} // namespace V3Test::TwoEditors
