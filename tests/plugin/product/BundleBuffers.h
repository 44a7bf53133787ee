#pragma once

// What the bundle tests share: the bundle loaded and prepared, and what they ask of the blocks it
// rendered.

#include "BundleHost.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

namespace BundleBuffers
{
/** A home and user data folder of the test's own, empty, under V3_TEST_TMP (the bundle then
    finds only its own content), and none of the user's data folder or telemetry settings;
    the home's path. */
inline std::filesystem::path useOwnHome(const char* name)
{
    const char* tmp = std::getenv("V3_TEST_TMP");
    const auto root = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / name;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "xdg");
    unsetenv("V3SPERA_DATA_DIR");
    unsetenv("V3SPERA_TELEMETRY");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    return root;
}

/** The bundle at path loaded as a host loads it, with no inputs and a stereo output, prepared
    at rate and block; null, with the loader's error as a test failure, when it cannot be. */
inline std::unique_ptr<juce::AudioPluginInstance> loadPrepared(const char* path, double rate, int block)
{
    juce::String error;
    auto plugin = Vst3Host::loadBundle(juce::File(path), rate, block, error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin != nullptr)
    {
        plugin->setPlayConfigDetails(0, 2, rate, block);
        plugin->prepareToPlay(rate, block);
    }
    return plugin;
}

/** Whether b holds a's channels and samples, bit for bit. */
inline bool same(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}

/** Whether every sample of every channel is finite and within ±bound. */
inline bool finiteWithin(const juce::AudioBuffer<float>& audio, float bound = std::numeric_limits<float>::max())
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(audio.getSample(c, i)) || std::abs(audio.getSample(c, i)) > bound)
                return false;
    return true;
}
} // namespace BundleBuffers
