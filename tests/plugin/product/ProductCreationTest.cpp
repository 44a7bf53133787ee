// The VST3 client's creation function, called in process.
#include "plugin/bridge/VSTPluginWindow.h"
#include "plugin/bridge/ZNTVSTPluginInstance.h"
#include "platform/gui/juce/FrameComponent.h"

#include <gtest/gtest.h>

#include <cstdlib>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

TEST(ProductCreation, GivesTheBridgeInstanceAt44100And512)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    // In process there is no bundle around the test: the built default content stands in.
    setenv("V3SPERA_DATA_DIR", V3_DATA_DIR, 1);
    std::unique_ptr<juce::AudioProcessor> product(createPluginFilter());
    unsetenv("V3SPERA_DATA_DIR");
    auto* instance = dynamic_cast<juce::ZNTVSTPluginInstance*>(product.get());
    ASSERT_NE(instance, nullptr) << "the product's engine could not be made";
    EXPECT_EQ(instance->getSampleRate(), 44100.0);
    EXPECT_EQ(instance->getBlockSize(), 512);
    EXPECT_EQ(instance->getName(), "V3SPERA");
    EXPECT_EQ(instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE(instance->acceptsMidi());
}

TEST(ProductCreation, EditorFrameOpensInsideTheBridgeWindowAndCloses)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    setenv("V3SPERA_DATA_DIR", V3_DATA_DIR, 1);
    std::unique_ptr<juce::AudioProcessor> product(createPluginFilter());
    unsetenv("V3SPERA_DATA_DIR");
    auto* instance = dynamic_cast<juce::ZNTVSTPluginInstance*>(product.get());
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor()) << "the product builds its editor";
    std::unique_ptr<juce::VSTPluginWindow> window(dynamic_cast<juce::VSTPluginWindow*>(instance->createEditor()));
    ASSERT_NE(window, nullptr);
    juce::Component* parent = window->getEditorParent();

    for (int opening = 0; opening < 2; ++opening) // closing and opening again
    {
        SCOPED_TRACE(opening);
        window->openPluginWindow(parent);
        ASSERT_TRUE(window->isEditorOpen());
        ASSERT_EQ(parent->getNumChildComponents(), 1) << "the editor's frame sits inside the bridge window";
        auto* frame = dynamic_cast<Vgui::FrameComponent*>(parent->getChildComponent(0));
        ASSERT_NE(frame, nullptr);
        EXPECT_GT(frame->getWidth(), 1);
        EXPECT_EQ(frame->getBounds(), parent->getLocalBounds());
        EXPECT_EQ(window->getWidth(), frame->getWidth()) << "the window is sized from the editor's rectangle";
        EXPECT_TRUE(frame->getFrame()->isOpen());
        window->closePluginWindow();
        EXPECT_EQ(parent->getNumChildComponents(), 0);
    }
    window.reset();
}
