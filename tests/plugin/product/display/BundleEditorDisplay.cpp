// The bundle's editor in a real window (registered under xvfb-run, label "display"): the host
// shows the plug-in's editor, the plug-in embeds its editor frame in it and draws, and closing
// and opening again leaves the instance working.
#include "BundleHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>

namespace
{
int xErrors = 0;

// A bare Xvfb has no window manager; like a host, the test counts X errors instead of letting
// Xlib's default handler end the process.
void ignoreXErrors()
{
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(x11, nullptr) << dlerror();
    auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"));
    ASSERT_NE(set, nullptr);
    set([](void*, void*) { ++xErrors; return 0; });
}
} // namespace

TEST(BundleEditor, OpensInAWindowClosesAndOpensAgain)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI juceGui;
    juce::String error;
    auto plugin = Vst3Host::loadBundle(juce::File(V3_VST3_BUNDLE), 44100.0, 512, error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->setPlayConfigDetails(0, 2, 44100.0, 512);
    plugin->prepareToPlay(44100.0, 512);
    ASSERT_TRUE(plugin->hasEditor());

    for (int opening = 0; opening < 2; ++opening)
    {
        SCOPED_TRACE(opening);
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditor());
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true);
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        Vst3Host::settle(600); // the view attaches, the frame opens, idles and paints
        EXPECT_TRUE(editor->isShowing());
        EXPECT_GT(editor->getWidth(), 32) << "sized from the plug-in's editor rectangle";
        EXPECT_GT(editor->getHeight(), 32);
        editor->removeFromDesktop();
        editor.reset();
        Vst3Host::settle(100);
    }
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
    const auto audio = Vst3Host::render(*plugin, midi, 8192, 512);
    bool finite = true;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            finite = finite && std::isfinite(audio.getSample(c, i));
    EXPECT_TRUE(finite) << "the instance keeps working after its editor closed";
    EXPECT_GT(audio.getMagnitude(0, 0, 8192), 0.0f);
    plugin.reset();
}
