// The VST3 client's creation function, called in process.
#include "plugin/bridge/VSTPluginWindow.h"
#include "plugin/bridge/ZNTVSTPluginInstance.h"
#include "platform/gui/juce/FrameComponent.h"

#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
/** A home and user data folder of the test's own: the product writes its configuration and
    user presets folder there, never into the real user's. */
class ProductCreation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = V3Test::testTemp() / "product-creation-home";
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "xdg");
        for (auto& [name, value] : saved)
            if (const char* now = std::getenv(name))
                value = now;
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "xdg").c_str(), 1);
        unsetenv("V3SPERA_TELEMETRY");
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved)
        {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    std::filesystem::path home;
    std::pair<const char*, std::optional<std::string>> saved[3]{
        {"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"V3SPERA_TELEMETRY", std::nullopt}};
};
} // namespace

TEST_F(ProductCreation, GivesTheBridgeInstanceAt44100And512)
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
    EXPECT_TRUE(std::filesystem::exists(home / "xdg" / "Corvalune" / "V3SPERA" / "config.json"))
        << "the product's user data went elsewhere than the test's own folder";
}

TEST_F(ProductCreation, EditorFrameOpensInsideTheBridgeWindowAndCloses)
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
