// The engine's editor window: sizes, open and close alternation, keys and the idle timer.
#include "plugin/bridge/VSTPluginWindow.h"
#include "plugin/bridge/ZNTVSTPluginFormat.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/plugin/bridge/RecordingEngine.h"

using namespace BridgeTest;
using juce::VSTPluginWindow;
using juce::ZNTVSTPluginFormat;
using juce::ZNTVSTPluginInstance;

namespace
{
/** An engine with an editor whose rectangle (effEditGetRect) the test chooses; null when unset. */
struct EditorEngine
{
    ERect rect{};
    bool hasRect = false;
    VstIntPtr keysRequired = 0;

    void install(EngineSetup& setup)
    {
        setup.flags |= effFlagsHasEditor;
        setup.custom = [this](VstInt32 opcode, VstInt32, VstIntPtr, void* ptr) -> VstIntPtr {
            if (opcode == effEditGetRect)
            {
                *static_cast<ERect**>(ptr) = hasRect ? &rect : nullptr;
                return hasRect ? 1 : 0;
            }
            if (opcode == effKeysRequired)
                return keysRequired;
            return 0;
        };
    }
    void setSize(short w, short h)
    {
        rect = ERect{0, 0, h, w};
        hasRect = true;
    }
};

std::unique_ptr<ZNTVSTPluginInstance> create()
{
    return ZNTVSTPluginFormat::createInstanceFromEntryFunction(&recordingEntry, 512, {}, "KOVA1", 44100.0);
}

int fakeView = 0; ///< stands in for the native window the engine draws into

using EditorWindow = BridgeFixture;
} // namespace

TEST_F(EditorWindow, EngineWithoutEditorGetsNoWindow)
{
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(instance->hasEditor());
    EXPECT_EQ(instance->createEditor(), nullptr);
}

TEST_F(EditorWindow, SizesFollowTheEnginesRectangle)
{
    EditorEngine engine;
    engine.install(nextSetup());
    auto instance = create();
    ASSERT_NE(instance, nullptr);

    struct Case
    {
        const char* what;
        bool hasRect;
        short w, h;
        int expectedW, expectedH;
    };
    const Case cases[] = {
        {"small rectangle raised to 32", true, 20, 10, 32, 32},
        {"no rectangle", false, 0, 0, 250, 150},
        {"empty rectangle", true, 0, 300, 250, 150},
        {"ordinary", true, 640, 480, 640, 480},
    };
    for (const auto& c : cases)
    {
        engine.hasRect = false;
        std::unique_ptr<VSTPluginWindow> window(static_cast<VSTPluginWindow*>(instance->createEditor()));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getWidth(), 1) << c.what << ": 1 x 1 before the first opening";
        if (c.hasRect)
            engine.setSize(c.w, c.h);
        window->openPluginWindow(&fakeView);
        EXPECT_EQ(window->getWidth(), c.expectedW) << c.what;
        EXPECT_EQ(window->getHeight(), c.expectedH) << c.what;
    }
}

TEST_F(EditorWindow, DesktopScaleDividesThePixelSize)
{
    EditorEngine engine;
    engine.install(nextSetup());
    auto instance = create();
    std::unique_ptr<VSTPluginWindow> window(static_cast<VSTPluginWindow*>(instance->createEditor()));
    juce::Desktop::getInstance().setGlobalScaleFactor(2.0f);
    window->sizeFromEditor(801, 600);
    juce::Desktop::getInstance().setGlobalScaleFactor(1.0f);
    EXPECT_EQ(window->getWidth(), 401);
    EXPECT_EQ(window->getHeight(), 300);
}

TEST_F(EditorWindow, TheHostsContentScaleScalesTheWindowInItsParentAndBadScalesAreIgnored)
{
    EditorEngine engine;
    engine.setSize(800, 500);
    engine.install(nextSetup());
    auto instance = create();
    std::unique_ptr<VSTPluginWindow> window(static_cast<VSTPluginWindow*>(instance->createEditor()));
    juce::Component host; // the VST3 client's wrapper: it sizes the host's window from these bounds
    host.addChildComponent(*window);
    const auto inHost = [&] { return window->getBoundsInParent(); };
    window->setScaleFactor(1.5f);
    EXPECT_EQ(inHost(), juce::Rectangle<int>(0, 0, 1200, 750));
    EXPECT_EQ(window->getWidth(), 800) << "the engine's editor keeps its own size in pixels";
    for (const float bad : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        window->setScaleFactor(bad);
        EXPECT_EQ(inHost(), juce::Rectangle<int>(0, 0, 1200, 750)) << bad;
    }
    window->setScaleFactor(1.0f);
    EXPECT_EQ(inHost(), juce::Rectangle<int>(0, 0, 800, 500));
    host.removeChildComponent(window.get());
}

TEST_F(EditorWindow, OpenAndCloseStrictlyAlternateAndIdleRunsWhileOpen)
{
    EditorEngine engine;
    engine.install(nextSetup());
    auto instance = create();
    std::unique_ptr<VSTPluginWindow> window(static_cast<VSTPluginWindow*>(instance->createEditor()));
    log()->clear();

    window->openPluginWindow(nullptr); // no native window yet: nothing happens
    for (int i = 0; i < 2; ++i)
    {
        window->openPluginWindow(&fakeView);
        window->openPluginWindow(&fakeView); // already open
        const int interval = window->getIdleInterval();
        EXPECT_GE(interval, 18);
        EXPECT_LE(interval, 22);
        window->closePluginWindow();
        window->closePluginWindow(); // already closed
        EXPECT_EQ(window->getIdleInterval(), 0);
    }
    window->openPluginWindow(&fakeView);
    window.reset(); // destruction closes an open editor

    std::vector<VstInt32> editorCalls;
    for (const auto opcode : log()->opcodes())
        if (opcode == effEditOpen || opcode == effEditClose)
            editorCalls.push_back(opcode);
    EXPECT_EQ(editorCalls, (std::vector<VstInt32>{effEditOpen, effEditClose, effEditOpen, effEditClose, effEditOpen,
                                                  effEditClose}));
    EXPECT_EQ(instance->getActiveEditor(), nullptr);
}

TEST_F(EditorWindow, KeysAreTakenOnlyWhenTheEngineWantsThem)
{
    EditorEngine engine;
    engine.install(nextSetup());
    auto instance = create();
    for (const VstIntPtr answer : {VstIntPtr{0}, VstIntPtr{1}})
    {
        engine.keysRequired = answer;
        std::unique_ptr<VSTPluginWindow> window(static_cast<VSTPluginWindow*>(instance->createEditor()));
        window->openPluginWindow(&fakeView);
        EXPECT_EQ(window->keyPressed(juce::KeyPress('a')), answer == 0);
    }
}
