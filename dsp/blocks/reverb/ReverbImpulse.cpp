#include "dsp/blocks/reverb/ReverbImpulse.h"

#include "dsp/blocks/reverb/AlgorithmicTank.h"
#include "dsp/blocks/reverb/GlidingReverbTank.h"
#include "dsp/blocks/reverb/HouseholderNetwork.h"
#include "dsp/blocks/reverb/ModulatedReverbTank.h"
#include "dsp/blocks/reverb/ReverbTank.h"
#include "dsp/blocks/reverb/StereoEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundEarlyReflections.h"
#include "dsp/blocks/reverb/SurroundReverbTank.h"

#include <cmath>
#include <map>
#include <memory>
#include <sstream>

namespace Olvex::J5M::ReverbImpulse
{
namespace
{
constexpr int blockFrames = 512;
constexpr const char* tankSettings = "size density time timelow timehigh ambience freqlow freqhigh";

using Settings = std::map<std::string, float>;

bool known(const Network& n, const std::string& name)
{
    std::istringstream words(n.settings);
    for (std::string w; words >> w;)
        if (w == name)
            return true;
    return false;
}

float get(const Settings& s, const char* name, float fallback)
{
    const auto it = s.find(name);
    return it == s.end() ? fallback : it->second;
}

// The owner's way of setting up a tank: everything applied at once, then the fade armed.
template <typename Tank>
void applyTankControls(Tank& tank, const Settings& s)
{
    tank.changeFade.deferring = false;
    if (s.count("size"))
        tank.setSize(s.at("size"));
    if (s.count("density"))
        tank.setDensity(s.at("density"));
    tank.setTime(get(s, "time", 0.5f));
    tank.setTimeLow(get(s, "timelow", 0.5f));
    tank.setTimeHigh(get(s, "timehigh", 0.5f));
    tank.setAmbience(get(s, "ambience", 0.5f));
    tank.setFreqLow(get(s, "freqlow", 0.01f));
    tank.setFreqHigh(get(s, "freqhigh", 0.9f));
    tank.changeFade.arm();
}

template <typename Early>
void applyEarlyControls(Early& er, const Settings& s)
{
    er.changeFade.deferring = false;
    er.setPreDelay(get(s, "predelay", 0.0f));
    er.setReverbDelay(get(s, "reverbdelay", 0.0f));
    er.setLength(get(s, "length", 1.0f));
    er.setType(static_cast<int>(get(s, "type", 1.0f)));
    er.changeFade.arm();
}

void resize(Response& out, int channels, std::size_t frames)
{
    out.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames, 0.0f));
    for (auto& c : out.channels)
        c[0] = 1.0f;
}

// Runs a block processor over all channels of out, in place.
template <typename Block>
void inBlocks(Response& out, Block&& block)
{
    const std::size_t total = out.channels[0].size();
    for (std::size_t start = 0; start < total; start += blockFrames)
    {
        const int n = static_cast<int>(std::min<std::size_t>(blockFrames, total - start));
        float* p[5] = {};
        for (std::size_t c = 0; c < out.channels.size(); ++c)
            p[c] = out.channels[c].data() + start;
        block(p, n);
    }
}
} // namespace

const std::vector<Network>& networks()
{
    static const std::vector<Network> list = {
        {"reverb", "four-line reverb tank", tankSettings},
        {"gliding", "gliding four-line reverb tank", tankSettings},
        {"modulated", "modulated eight-line reverb tank", "size density time timelow timehigh ambience freqlow freqhigh modrate moddepth lines"},
        {"surround", "five-line surround reverb tank (5 channels)", tankSettings},
        {"early", "stereo early reflections (reflection sums)", "type length predelay reverbdelay"},
        {"surround-early", "surround early reflections (5 channels of reflection sums)", "type length predelay reverbdelay"},
        {"algorithmic", "algorithmic tank line (output, tap output)", "seconds ratio first last lowpass highpass tap"},
        {"householder", "four-line Householder network", "a b c decay"},
    };
    return list;
}

bool render(const std::string& network, float rate, float seconds, const std::vector<std::pair<std::string, float>>& settings,
            Response& out, std::string& error)
{
    const Network* net = nullptr;
    for (const Network& n : networks())
        if (network == n.name)
            net = &n;
    if (!net)
    {
        error = "unknown network '" + network + "'";
        return false;
    }
    if (!(rate >= 1000.0f && rate <= 768000.0f) || !(seconds > 0.0f && seconds <= 60.0f))
    {
        error = "the rate must be 1000..768000 Hz and the length 0..60 s";
        return false;
    }
    Settings s;
    for (const auto& [name, value] : settings)
    {
        if (!known(*net, name))
        {
            error = std::string("'") + net->name + "' has no setting '" + name + "' (it has: " + net->settings + ")";
            return false;
        }
        if (!std::isfinite(value))
        {
            error = "setting '" + name + "' is not a number";
            return false;
        }
        s[name] = value;
    }
    const auto frames = static_cast<std::size_t>(seconds * rate);
    if (frames == 0)
    {
        error = "the response would be empty";
        return false;
    }
    out.sampleRate = rate;
    const std::string name = net->name;
    if (name == "reverb")
    {
        auto tank = std::make_unique<ReverbTank>();
        tank->setSampleRate(rate);
        applyTankControls(*tank, s);
        resize(out, 2, frames);
        inBlocks(out, [&](float** p, int n) { tank->process(p[0], p[1], n); });
    }
    else if (name == "gliding")
    {
        auto tank = std::make_unique<GlidingReverbTank>();
        tank->setSampleRate(rate);
        tank->setSize(true, get(s, "size", 1.0f));
        tank->setDensity(get(s, "density", 1.0f));
        tank->setTime(get(s, "time", 0.5f));
        tank->setTimeLow(get(s, "timelow", 0.5f));
        tank->setTimeHigh(get(s, "timehigh", 0.5f));
        tank->setAmbience(get(s, "ambience", 0.5f));
        tank->setFreqLow(get(s, "freqlow", 0.01f));
        tank->setFreqHigh(get(s, "freqhigh", 0.9f));
        resize(out, 2, frames);
        inBlocks(out, [&](float** p, int n) { tank->processBlock(p[0], p[1], n); });
    }
    else if (name == "modulated")
    {
        auto tank = std::make_unique<ModulatedReverbTank>();
        tank->setSampleRate(rate);
        applyTankControls(*tank, s);
        if (!tank->setModulation(get(s, "modrate", 0.5f), get(s, "moddepth", 0.05f)))
        {
            error = "modrate must be above 0 Hz";
            return false;
        }
        tank->setModulatedLines(static_cast<int>(get(s, "lines", 8.0f)));
        tank->clear();
        resize(out, 2, frames);
        inBlocks(out, [&](float** p, int n) { tank->process(p[0], p[1], n); });
    }
    else if (name == "surround")
    {
        auto tank = std::make_unique<SurroundReverbTank>();
        tank->setSampleRate(rate);
        applyTankControls(*tank, s);
        resize(out, 5, frames);
        inBlocks(out, [&](float** p, int n) { tank->process(p[0], p[1], p[2], p[3], p[4], n); });
    }
    else if (name == "early")
    {
        auto er = std::make_unique<StereoEarlyReflections>();
        er->setSampleRate(false, rate);
        applyEarlyControls(*er, s);
        resize(out, 2, frames);
        inBlocks(out, [&](float** p, int n) { er->process(p[0], p[1], p[0], p[1], n); });
    }
    else if (name == "surround-early")
    {
        auto er = std::make_unique<SurroundEarlyReflections>();
        er->setSampleRate(rate);
        applyEarlyControls(*er, s);
        resize(out, 5, frames);
        inBlocks(out, [&](float** p, int n) { er->process(p, p, n); });
    }
    else if (name == "algorithmic")
    {
        auto line = std::make_unique<AlgorithmicTank>();
        line->setSampleRate(rate);
        line->setTapPositions(get(s, "seconds", 0.3f), get(s, "ratio", 0.5f));
        line->setAllpassCoefficients(get(s, "first", 0.7f), get(s, "last", 0.3f));
        line->setLowpassFrequency(get(s, "lowpass", 20000.0f));
        line->setHighpassFrequency(get(s, "highpass", 100.0f));
        line->setOutputTap(get(s, "tap", 5.0f));
        resize(out, 2, frames);
        for (std::size_t i = 0; i < frames; ++i)
            line->process(out.channels[0][i], out.channels[0][i], out.channels[1][i]);
    }
    else
    {
        auto network4 = std::make_unique<HouseholderNetwork>();
        if (!network4->setLengths(get(s, "a", 0.031f * rate), get(s, "b", 1.0f), get(s, "c", 1.37f)))
        {
            error = "every line length must come out 1 sample or more";
            return false;
        }
        network4->setDecay(get(s, "decay", 0.4f));
        resize(out, 2, frames);
        for (std::size_t i = 0; i < frames; ++i)
            out.channels[0][i] = out.channels[1][i] = network4->process(out.channels[0][i]);
    }
    return true;
}
} // namespace Olvex::J5M::ReverbImpulse
