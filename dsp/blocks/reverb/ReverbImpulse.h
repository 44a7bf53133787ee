#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Olvex::J5M::ReverbImpulse
{
/** A rendered impulse response: one buffer per output channel. */
struct Response
{
    float sampleRate = 0.0f;
    std::vector<std::vector<float>> channels;
};

/** One network the renderer knows: its name on the command line, what it is, and its settings. */
struct Network
{
    const char* name;
    const char* what;
    const char* settings; ///< space-separated setting names
};

/** Every network: the tanks (stereo, surround with five channels), the early-reflection stages
    (the reflection sums; five channels for the surround block), the algorithmic tank line (its
    output and its tap output) and the Householder network. */
[[nodiscard]] const std::vector<Network>& networks();

/** Renders the response of a network to a unit impulse on every input channel, for seconds at
    rate Hz, after applying the named settings (normalised 0..1 controls unless the name says
    otherwise). Main thread; allocates. False with error set on an unknown network or setting or
    an unusable rate or length. */
bool render(const std::string& network, float rate, float seconds, const std::vector<std::pair<std::string, float>>& settings,
            Response& out, std::string& error);
} // namespace Olvex::J5M::ReverbImpulse
