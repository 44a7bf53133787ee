#pragma once

// What the bundle tests ask of the blocks the plug-in rendered.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>

namespace BundleBuffers
{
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
