#include "InstrumentRenderer.h"

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/PluginFactory.h"
#include "engine/modules/ZntOsc.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/QuilloOsc.h"
#include "kernel/Executionner.h"
#include "kernel/MidiEvents.h"
#include "kernel/VstPlugin.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

namespace ZntRender
{
namespace
{
VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

/** A bare plug-in object (no description): the sample rate and block size every module reads
    through its event hub. */
class HostPlugin : public Tolvane::VstPlugin
{
public:
    HostPlugin() : VstPlugin(&silentHost, new Znt::PluginEvents(this), nullptr, nullptr, nullptr) {}
};

/** The MIDI messages of one host block as VST 2 events. */
class BlockEvents : public Tolvane::IMidiEventsSource
{
public:
    void rewind() noexcept override { position = 0; }
    VstEvent* next() noexcept override
    {
        return position < events.size() ? reinterpret_cast<VstEvent*>(&events[position++]) : nullptr;
    }
    [[nodiscard]] std::int64_t getNumEvents() const noexcept override { return static_cast<std::int64_t>(events.size()); }

    void clear() noexcept
    {
        events.clear();
        position = 0;
    }
    void add(const TimedMidiMessage& m, int frame)
    {
        VstMidiEvent e;
        e.deltaFrames = frame;
        e.flags = kVstMidiEventIsRealtime;
        for (int i = 0; i < 3; ++i)
            e.midiData[i] = static_cast<char>(m.bytes[i]);
        events.push_back(e);
    }

private:
    std::vector<VstMidiEvent> events;
    std::size_t position = 0;
};

/** Flush-to-zero and denormals-are-zero for a scope, as the plug-in object renders. */
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    unsigned saved;
};

void registerModuleTypes()
{
    (void)Tolvane::Executionner<Znt::PluginFactory>::instance();
    Znt::Osc::PerihelonOsc::registerType();
    Znt::Osc::QuilloOsc::registerType();
}

/** Oscillator voices driven without layer voices: each note starts a voice in every oscillator of
    the loaded layers, a note-off fades them out over the layer's "noEnvFadeoutTimeMs", and the
    modules get their control tick every 128 frames. Used while layers cannot play notes yet. */
class DirectOscillatorHost
{
public:
    struct Oscillator
    {
        Znt::ZntOsc* module;
        float fadeOutMs;
    };

    DirectOscillatorHost(std::vector<Oscillator> oscillators, float sampleRate)
        : oscillators(std::move(oscillators)), samplePeriod(1.0f / sampleRate)
    {
        voices.reserve(kMaxVoices);
    }

    void midi(const TimedMidiMessage& m) noexcept
    {
        const std::uint8_t kind = m.bytes[0] & 0xF0u;
        const std::uint8_t channel = m.bytes[0] & 0x0Fu;
        if (kind == 0x90u && m.bytes[2] > 0)
        {
            if (voices.size() + oscillators.size() > kMaxVoices)
                return;
            for (const Oscillator& o : oscillators)
                if (auto* v = static_cast<Znt::ZntOsc::OscVoice*>(
                        o.module->noteOn(m.bytes[1], static_cast<std::int8_t>(m.bytes[2]), channel, nullptr)))
                    voices.push_back({v, o.fadeOutMs, m.bytes[1], channel, false});
        }
        else if (kind == 0x80u || kind == 0x90u)
        {
            for (Voice& v : voices)
                if (!v.releasing && v.key == m.bytes[1] && v.channel == channel)
                {
                    v.releasing = true;
                    v.voice->noteOff(channel, v.key, m.bytes[2]);
                    v.voice->startFadeout(v.fadeOutMs > 0.0f ? samplePeriod * 1000.0f / v.fadeOutMs : 0.0f);
                }
        }
    }

    /** Renders count ≤ 128 frames into left and right (added). */
    void render(float* left, float* right, int count) noexcept
    {
        if (framesToTick <= 0)
        {
            for (const Oscillator& o : oscillators)
                o.module->beginBlock();
            framesToTick = kControlBlock;
        }
        framesToTick -= count;
        for (std::size_t i = 0; i < voices.size();)
        {
            Voice& v = voices[i];
            std::fill_n(scratchLeft, count, 0.0f);
            std::fill_n(scratchRight, count, 0.0f);
            float* scratch[2] = {scratchLeft, scratchRight};
            v.voice->render(nullptr, scratch, 0, count);
            for (int k = 0; k < count; ++k)
            {
                const float g = v.voice->advanceFade();
                left[k] += g * scratchLeft[k];
                right[k] += g * scratchRight[k];
            }
            if (v.voice->isFadeFinished())
            {
                v.voice->releaseFromManager();
                v = voices.back();
                voices.pop_back();
            }
            else
                ++i;
        }
    }

    /** Frames until the next control tick. */
    [[nodiscard]] int framesUntilTick() const noexcept { return framesToTick > 0 ? framesToTick : kControlBlock; }

private:
    static constexpr std::size_t kMaxVoices = 256;
    static constexpr int kControlBlock = 128;

    struct Voice
    {
        Znt::ZntOsc::OscVoice* voice;
        float fadeOutMs;
        std::uint8_t key;
        std::uint8_t channel;
        bool releasing;
    };

    std::vector<Oscillator> oscillators;
    std::vector<Voice> voices;
    float samplePeriod;
    int framesToTick = 0;
    float scratchLeft[kControlBlock] = {};
    float scratchRight[kControlBlock] = {};
};

/** The instrument's own state reader when it has one. */
template <typename I>
bool loadWithInstrument(I& instrument, const picojson::value& document, bool& handled)
{
    if constexpr (requires { instrument.loadPreset(document); })
    {
        handled = true;
        return instrument.loadPreset(document);
    }
    handled = false;
    return false;
}
} // namespace

struct InstrumentRenderer::Host
{
    HostPlugin plugin;
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    BlockEvents events;
    /** Set when the loaded layers cannot play notes themselves. */
    std::unique_ptr<DirectOscillatorHost> direct;
};

InstrumentRenderer::InstrumentRenderer(float rate, int block) : host(std::make_unique<Host>()), sampleRate(rate), blockSize(block)
{
    registerModuleTypes();
    host->project.hub = static_cast<Znt::PluginEvents*>(host->plugin.getEventsHub());
    host->plugin.setSampleRate(sampleRate);
    host->plugin.setBlockSize(blockSize);
    host->instrument = std::make_unique<Znt::ZntInstrument>(&host->project, "Instrument");
    // Generated uids are time stamps that wait for the clock; numbered ones do not.
    host->instrument->setUidGenerator([n = 0]() mutable { return "zntrender" + std::to_string(++n); });
    host->plugin.setInternalPlugin(host->instrument.get());
    host->instrument->start();
}

InstrumentRenderer::~InstrumentRenderer()
{
    host->instrument->stop();
    host->plugin.setInternalPlugin(nullptr);
    host->instrument.reset();
}

bool InstrumentRenderer::loadState(const picojson::value& document, std::string& error)
{
    if (Tolvane::Json::getString(document, "path", "") != "@ZntInstrument")
    {
        error = "not an instrument state document (its \"path\" must be \"@ZntInstrument\")";
        return false;
    }
    Znt::ZntInstrument& instrument = *host->instrument;
    bool handled = false;
    const bool loaded = loadWithInstrument(instrument, document, handled);
    if (handled && !loaded)
    {
        error = "the instrument refused the state document";
        return false;
    }
    if (!handled)
    {
        // Until the instrument reads whole documents: the layers with their settings and
        // parameters, and the oscillators of each layer.
        const auto* layers = Tolvane::Json::getAs<picojson::array>(document, "layers");
        if (layers == nullptr)
        {
            error = "the state document has no \"layers\" array";
            return false;
        }
        for (const picojson::value& entry : *layers)
        {
            if (!entry.is<picojson::object>() || Tolvane::Json::find(entry, "clonedFrom") != nullptr)
                continue;
            Znt::ZntLayer* layer = instrument.addLayer();
            layer->setState(entry);
            if (layer->oscillators.size() > 0)
                continue;
            const auto* oscs = Tolvane::Json::getAs<picojson::array>(entry, "oscs");
            if (oscs == nullptr)
                continue;
            for (const picojson::value& oscEntry : *oscs)
            {
                const std::string typeId = Tolvane::Json::getString(oscEntry, "path", "");
                Znt::ZntOsc* osc = layer->addOscillator(typeId, Tolvane::Json::getString(oscEntry, "uid", ""));
                if (osc == nullptr)
                {
                    error = "unknown oscillator type \"" + typeId + "\"";
                    return false;
                }
                osc->setState(oscEntry);
            }
        }
    }
    numLayers = 0;
    numOscillators = 0;
    bool layersPlayNotes = true;
    std::vector<DirectOscillatorHost::Oscillator> oscillators;
    const auto* entries = Tolvane::Json::getAs<picojson::array>(document, "layers");
    for (std::size_t i = 0, n = instrument.getLayers().size(); i < n; ++i)
        if (Znt::ZntLayer* layer = instrument.getLayers().at(i))
        {
            ++numLayers;
            numOscillators += static_cast<int>(layer->oscillators.size());
            if (auto manager = layer->readVoiceManager(); !manager || manager->getPoolSize() == 0)
                layersPlayNotes = false;
            const picojson::value* entry = entries != nullptr && i < entries->size() ? &(*entries)[i] : nullptr;
            const picojson::value* settings = entry != nullptr ? Tolvane::Json::find(*entry, "pluginSettings") : nullptr;
            const double fadeOut = settings != nullptr ? Tolvane::Json::getNumber(*settings, "noEnvFadeoutTimeMs", 3.0) : 3.0;
            for (std::size_t k = 0, m = layer->oscillators.size(); k < m; ++k)
                if (Znt::ZntOsc* osc = layer->oscillators.at(k))
                    oscillators.push_back({osc, static_cast<float>(std::clamp(fadeOut, 0.0, 60000.0))});
        }
    host->direct.reset();
    if (!layersPlayNotes)
        host->direct = std::make_unique<DirectOscillatorHost>(std::move(oscillators), sampleRate);
    return true;
}

void InstrumentRenderer::render(const MidiFileContent& midi, double tailSeconds, std::vector<float>& left,
                                std::vector<float>& right)
{
    const double seconds = std::max(0.0, midi.lengthSeconds) + std::max(0.0, tailSeconds);
    const auto frames = static_cast<std::size_t>(std::ceil(seconds * sampleRate));
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);

    ScopedFlushDenormals flush;
    if (host->direct)
    {
        renderDirect(midi, left, right);
        return;
    }
    std::size_t next = 0;
    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(blockSize))
    {
        const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(blockSize), frames - start));
        host->events.clear();
        while (next < midi.messages.size())
        {
            const TimedMidiMessage& m = midi.messages[next];
            const auto frame = static_cast<std::size_t>(std::llround(m.seconds * sampleRate));
            if (frame >= start + static_cast<std::size_t>(count))
                break;
            host->events.add(m, static_cast<int>(frame > start ? frame - start : 0));
            ++next;
        }
        float* outputs[2] = {left.data() + start, right.data() + start};
        host->instrument->processEventsAndRender(&host->events, nullptr, outputs, count);
    }
}

void InstrumentRenderer::renderDirect(const MidiFileContent& midi, std::vector<float>& left, std::vector<float>& right)
{
    DirectOscillatorHost& direct = *host->direct;
    const std::size_t frames = left.size();
    std::size_t next = 0;
    std::size_t position = 0;
    while (position < frames)
    {
        while (next < midi.messages.size()
               && static_cast<std::size_t>(std::llround(midi.messages[next].seconds * sampleRate)) <= position)
            direct.midi(midi.messages[next++]);
        std::size_t end = std::min(frames, position + static_cast<std::size_t>(direct.framesUntilTick()));
        if (next < midi.messages.size())
            end = std::min(end, static_cast<std::size_t>(std::llround(midi.messages[next].seconds * sampleRate)));
        end = std::max(end, position + 1);
        direct.render(left.data() + position, right.data() + position, static_cast<int>(end - position));
        position = end;
    }
}
} // namespace ZntRender

bool ZntRender::InstrumentRenderer::drivesOscillatorsDirectly() const noexcept
{
    return host->direct != nullptr;
}
