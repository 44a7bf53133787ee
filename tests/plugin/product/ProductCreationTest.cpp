// The VST3 client's creation function, called in process.
#include "plugin/bridge/ZNTVSTPluginInstance.h"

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
