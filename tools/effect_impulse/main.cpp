// effect_impulse: prints the impulse response of a parallel effect chain in each routing mode
// and of an effects bus fed by a send, rendered through a whole instrument. Two small effects of
// its own (a delay with a gain) make every path visible as a tap of known delay and gain.

#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/BusSendEffect.h"
#include "engine/modules/EffectsBus.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ParallelEffectChain.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "kernel/NumberText.h"
#include "kernel/VoiceManager.h"
#include "tools/common/ToolFiles.h"
#include "tools/zntrender/InstrumentRenderer.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr const char* usage = R"(Usage: effect_impulse [--samples N]

Renders one note that plays an impulse (100 ms after the note starts) through an instrument whose layer holds a parallel effect chain
of two delay effects (branch 1: 2 samples, gain 0.5; branch 2: 5 samples, gain -0.25), once
per routing mode, then through an effects bus holding the same two effects fed by a bus send,
and prints the first N samples of the left output of each (default 16, 1..4096), relative to
the impulse as the layer plays it without effects (the first line).

Exit status: 0 on success, 1 when a render fails or holds non-finite samples, 2 for a bad
command line.
)";

/** A delay of "Delay" samples (parameter 6: value × 32, rounded) with a gain (parameter 5:
    2 × value - 1), per channel. */
class DelayGainFx : public Znt::ZntEffect
{
public:
    static constexpr int kGain = 5;
    static constexpr int kDelay = 6;
    static constexpr int kLongest = 32;

    class Voice : public ZntVoice
    {
    public:
        explicit Voice(DelayGainFx* owner) : ZntVoice(owner) {}
        int getNumOutputChannels() const noexcept override { return 2; }
        void setParameter(int index, float value, float) noexcept override
        {
            if (index == kGain)
                gain = 2.0f * value - 1.0f;
            else if (index == kDelay)
                delay = static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * kLongest));
        }
        void clearState() noexcept override { history = {}; }
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override
        {
            for (int i = offset; i < offset + count; ++i)
            {
                for (int c = 0; c < 2; ++c)
                {
                    auto& line = history[static_cast<std::size_t>(c)];
                    line[static_cast<std::size_t>(position)] = inputs[c][i];
                    const int from = (position - delay + kLongest + 1) % (kLongest + 1);
                    outputs[c][i] = gain * line[static_cast<std::size_t>(from)];
                }
                position = (position + 1) % (kLongest + 1);
            }
            return true;
        }

    private:
        std::array<std::array<float, kLongest + 1>, 2> history{};
        int position = 0;
        float gain = 0.0f;
        int delay = 0;
    };

    DelayGainFx(Znt::IModuleHost* host, const std::string& uid) : ZntEffect(host, uid) {}
    static inline const Znt::ZntPluginInfo info{"@ImpulseDelay", "Impulse Delay", "Tools", 0x0018, 0, 0.1f};
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    int getNumParameters() override { return 7; }
    std::string getParameterName(int index) override
    {
        return index == kGain ? "Gain" : index == kDelay ? "Delay" : ZntEffect::getParameterName(index);
    }
    float getParameterDefaultValue(int index) override
    {
        return index == kGain ? 1.0f : index == kDelay ? 0.0f : ZntEffect::getParameterDefaultValue(index);
    }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getMaxVoices());
    }
};

/** When the impulse plays: 100 ms after the note starts at 48 kHz, once the layer's level and
    the effects' dry/wet smoothing have settled, so that the response shows the routing alone. */
constexpr int impulseFrame = 4800;

/** An oscillator whose voice plays one sample of 1 at impulseFrame after its note starts. */
class ImpulseOsc : public Znt::ZntOsc
{
public:
    class Voice : public OscVoice
    {
    public:
        explicit Voice(ImpulseOsc* owner) : OscVoice(owner) {}
        void setNote(float) noexcept override {}
        void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept override
        {
            OscVoice::setKeyAndVelocity(key, velocity, restored);
            played = 0;
        }
        bool render(float**, float** outputs, int offset, int count) noexcept override
        {
            if (played <= impulseFrame && impulseFrame < played + count)
            {
                outputs[0][offset + impulseFrame - played] += 1.0f;
                outputs[1][offset + impulseFrame - played] += 1.0f;
            }
            played += count;
            return !isFinished();
        }

    private:
        int played = 0;
    };

    ImpulseOsc(Znt::IModuleHost* host, const std::string& uid) : ZntOsc(host, uid) {}
    static inline const Znt::ZntPluginInfo info{"@ImpulseOsc", "Impulse", "Tools", 0x0008, 0, 0.1f};
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, getProcessingLevel() != 0 ? 1 : getMaxVoices());
    }
};

/** The two delay effects of every render, added to a chain or a bus. */
template <typename Container>
bool addDelays(Container& container)
{
    struct Tap
    {
        const char* uid;
        int delay;
        float gain;
    };
    for (const Tap tap : {Tap{"delay1", 2, 0.5f}, Tap{"delay2", 5, -0.25f}})
    {
        Znt::ZntEffect* fx = container.addEffect(std::string(DelayGainFx::info.id), tap.uid);
        if (fx == nullptr)
            return false;
        fx->setParameterValue(Znt::ZntEffect::kDryWet, 1.0f);
        fx->setParameterValue(DelayGainFx::kGain, (tap.gain + 1.0f) * 0.5f);
        fx->setParameterValue(DelayGainFx::kDelay, static_cast<float>(tap.delay) / DelayGainFx::kLongest);
    }
    return true;
}

/** What a render needs set up before it plays: the layer that holds the impulse. */
using Setup = bool (*)(Znt::ZntInstrument& instrument, Znt::ZntLayer& layer, float mode);

bool chainSetup(Znt::ZntInstrument&, Znt::ZntLayer& layer, float mode)
{
    auto* chain = dynamic_cast<Znt::ParallelEffectChain*>(layer.addEffect(std::string(Znt::ParallelEffectChain::info.id), "chain"));
    if (chain == nullptr || !addDelays(*chain))
        return false;
    chain->setParameterValue(Znt::ParallelEffectChain::kMode, mode);
    chain->setParameterValue(Znt::ZntEffect::kDryWet, 1.0f);
    return true;
}

bool busSetup(Znt::ZntInstrument& instrument, Znt::ZntLayer& layer, float mode)
{
    auto* bus = dynamic_cast<Znt::EffectsBus*>(instrument.addEffect(std::string(Znt::EffectsBus::info.id), "Bus1"));
    if (bus == nullptr || !addDelays(*bus))
        return false;
    bus->setParameterValue(Znt::ParallelEffectChain::kMode, mode);
    bus->setParameterValue(Znt::ZntEffect::kDryWet, 1.0f);
    auto* send = dynamic_cast<Znt::BusSendEffect*>(layer.addEffect(std::string(Znt::BusSendEffect::info.id), "send"));
    if (send == nullptr)
        return false;
    send->setBusByUid(bus->getUid());
    send->sendSettings().gainScale = 0.0f; // the bus hears the layer at unity gain
    send->sendSettings().gain = 1.0f;
    send->setParameterValue(Znt::BusSendEffect::kAmount, 1.0f);
    return true;
}

bool drySetup(Znt::ZntInstrument&, Znt::ZntLayer&, float)
{
    return true;
}

/** The first samples of the left output of one note through an instrument set up by setup. */
bool impulseResponse(Setup setup, float mode, int samples, std::vector<float>& out, std::string& error)
{
    ZntRender::InstrumentRenderer renderer(48000.0f, 64);
    Znt::registerModuleType<Znt::ZntOsc, ImpulseOsc>(ImpulseOsc::info);
    Znt::registerModuleType<Znt::ZntEffect, DelayGainFx>(DelayGainFx::info);
    picojson::value document;
    (void)Tolvane::JsonText::parse(R"({"path":"@ZntInstrument","layers":[{"path":"@ZntLayer","uid":"L","oscs":[{"path":"@ImpulseOsc","uid":"impulse"}]}]})",
                                   document);
    if (!renderer.loadState(document, error))
        return false;
    Znt::ZntInstrument& instrument = renderer.getInstrument();
    Znt::ZntLayer* layer = instrument.getLayers().at(0);
    if (layer == nullptr || !setup(instrument, *layer, mode))
    {
        error = "the instrument could not be built";
        return false;
    }
    ZntTools::MidiFileContent note;
    ZntTools::TimedMidiMessage on;
    on.bytes[0] = 0x90;
    on.bytes[1] = 60;
    on.bytes[2] = 127;
    on.size = 3;
    note.messages.push_back(on);
    out.clear();
    const bool rendered = renderer.render(note, static_cast<double>(impulseFrame + samples) / 48000.0,
                                          [&](const float* left, const float*, int count) {
                                              out.insert(out.end(), left, left + count);
                                              return true;
                                          });
    out.resize(static_cast<std::size_t>(impulseFrame + samples));
    out.erase(out.begin(), out.begin() + impulseFrame);
    if (!rendered || renderer.getNonFiniteSamples() > 0 || renderer.getNonFiniteBlocks() > 0)
    {
        error = "the render failed or held non-finite samples";
        return false;
    }
    return true;
}

std::string line(const std::vector<float>& samples)
{
    std::string text;
    for (float x : samples)
        text += (text.empty() ? "" : " ") + Tolvane::formatFixed(std::fabs(x) < 5e-5f ? 0.0 : x, 4);
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    int samples = 16;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        std::int64_t n = 0;
        if (arg == "--help" || arg == "-h")
        {
            std::fputs(usage, stdout);
            std::string error;
            return ZntTools::finishStandardOutput(error) ? 0 : 1;
        }
        if (arg == "--samples" && i + 1 < argc && Tolvane::parseInt(argv[i + 1], n) && n >= 1 && n <= 4096)
        {
            samples = static_cast<int>(n);
            ++i;
            continue;
        }
        std::fprintf(stderr, "effect_impulse: bad argument \"%s\" (see --help)\n", arg.c_str());
        return 2;
    }

    Tolvane::setMainThread();
    struct Render
    {
        const char* name;
        Setup setup;
        int mode;
    };
    const Render renders[] = {
        {"chain parallel", chainSetup, Znt::ParallelEffectChain::kParallel},
        {"chain feedback parallel", chainSetup, Znt::ParallelEffectChain::kFeedbackParallel},
        {"chain feedback serial", chainSetup, Znt::ParallelEffectChain::kFeedbackSerial},
        {"chain serial", chainSetup, Znt::ParallelEffectChain::kSerial},
        {"bus parallel", busSetup, Znt::ParallelEffectChain::kParallel},
        {"bus feedback parallel", busSetup, Znt::ParallelEffectChain::kFeedbackParallel},
        {"bus feedback serial", busSetup, Znt::ParallelEffectChain::kFeedbackSerial},
        {"bus serial", busSetup, Znt::ParallelEffectChain::kSerial},
    };
    // The layer's own gains scale the impulse; every response is printed relative to it.
    std::vector<float> dry;
    std::string error;
    if (!impulseResponse(drySetup, 0.0f, samples, dry, error) || !(std::fabs(dry[0]) > 1e-6f))
    {
        std::fprintf(stderr, "effect_impulse: the impulse itself does not play: %s\n", error.c_str());
        return 1;
    }
    std::printf("impulse: %s\n", line(std::vector<float>(dry.begin(), dry.end())).c_str());
    for (const Render& r : renders)
    {
        std::vector<float> response;
        if (!impulseResponse(r.setup, static_cast<float>(r.mode) / 3.0f, samples, response, error))
        {
            std::fprintf(stderr, "effect_impulse: %s: %s\n", r.name, error.c_str());
            return 1;
        }
        for (float& x : response)
            x /= dry[0];
        std::printf("%s: %s\n", r.name, line(response).c_str());
    }
    if (!ZntTools::finishStandardOutput(error))
    {
        std::fprintf(stderr, "effect_impulse: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
