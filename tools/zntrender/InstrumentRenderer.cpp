#include "InstrumentRenderer.h"

#include "engine/content/FileSystem.h"
#include "engine/content/ZintraPluginDescription.h"
#include "engine/content/ZntProject.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ProjectInstrumentServices.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntOsc.h"
#include "engine/registry/ModuleRegistration.h"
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
    void add(const ZntTools::TimedMidiMessage& m, int frame)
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

/** The count of blocks whose non-finite output the instrument's output stage silenced, where
    the instrument keeps one. */
template <typename I>
std::uint64_t silencedBlocks(const I& instrument)
{
    if constexpr (requires { instrument.getNonFiniteBlockCount(); })
        return static_cast<std::uint64_t>(instrument.getNonFiniteBlockCount());
    else
        return 0;
}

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

/** The project's view of the engine: the content's plug-in description, or none. */
class DescriptionHost : public Znt::ProjectHost
{
public:
    Tolvane::PluginDescription* getPluginDescription() override { return description.get(); }
    std::unique_ptr<Znt::ZintraPluginDescription> description;
};

/** The project the engine builds on its content, without the user's folder and packs: the main
    pack at contentRoot (when it opens), the description when the pack has one (read as the
    engine reads it), then the settings and tempo divisions it gives. */
std::unique_ptr<Znt::ZntProject> loadContentProject(DescriptionHost& host, const std::string& contentRoot)
{
    auto project = std::make_unique<Znt::ZntProject>(&host);
    if (!contentRoot.empty())
    {
        const std::unique_ptr<Znt::FileSystem> fileSystem(Znt::FileSystem::openPath(contentRoot));
        if (fileSystem && !fileSystem->readWholeFile(Znt::ZintraPluginDescription::kFileName, true).empty())
            host.description = std::make_unique<Znt::ZintraPluginDescription>(contentRoot);
        if (fileSystem)
            project->addExpansion(contentRoot, std::string());
    }
    project->loadSettings();
    return project;
}
} // namespace

struct InstrumentRenderer::Host
{
    HostPlugin plugin;
    DescriptionHost projectHost;
    std::unique_ptr<Znt::ZntProject> content;
    std::unique_ptr<Znt::ProjectTempoDivisions> tempoDivisions;
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    BlockEvents events;
    /** The instrument's audio road and its layers' audio processors, for an instrument that
        does not yet render its layers' voices through its own processing. */
    Znt::LayerAudioRegistry layerAudio;
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
};

InstrumentRenderer::InstrumentRenderer(float rate, int block, const std::string& contentRoot)
    : host(std::make_unique<Host>()), sampleRate(rate), blockSize(block)
{
    Znt::registerAllModules();
    host->content = loadContentProject(host->projectHost, contentRoot);
    host->tempoDivisions = std::make_unique<Znt::ProjectTempoDivisions>(*host->content);
    host->project = Znt::makeInstrumentProject(*host->content, static_cast<Znt::PluginEvents*>(host->plugin.getEventsHub()),
                                               host->tempoDivisions.get());
    host->plugin.setSampleRate(sampleRate);
    host->plugin.setBlockSize(blockSize);
    // The host's tempo where nothing sets another: 120 BPM, as the VST 2 test host and the VST3
    // hosting report it (a bare plug-in object that hears no tempo keeps one below it).
    host->plugin.updateTempo(kHostTempo);
    host->instrument = std::make_unique<Znt::ZntInstrument>(&host->project, "Instrument");
    // Generated uids are time stamps that wait for the clock; numbered ones do not.
    host->instrument->setUidGenerator([n = 0]() mutable { return "zntrender" + std::to_string(++n); });
    host->plugin.setInternalPlugin(host->instrument.get());
    // The primary instrument answers the hub's link requests: a state's modulation links are
    // re-created through them.
    host->instrument->makePrimary(true);
    host->instrument->start();
    // The engine's configuration step: without a configuration, its defaults.
    host->instrument->loadSettings();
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
    // The instrument's state reader skips a module of an unknown type; a render that silently
    // lost an oscillator is refused instead.
    std::vector<std::string> builtTypes;
    instrument.getLayers().forEach([&builtTypes](Znt::ZntLayer* layer) {
        layer->oscillators.forEach([&builtTypes](Znt::ZntOsc* osc) { builtTypes.push_back(osc->getPluginInfo().id); });
    });
    if (const auto* layers = Tolvane::Json::getAs<picojson::array>(document, "layers"))
        for (const picojson::value& entry : *layers)
            if (const auto* oscs = Tolvane::Json::getAs<picojson::array>(entry, "oscs"))
                for (const picojson::value& oscEntry : *oscs)
                {
                    const std::string typeId = Tolvane::Json::getString(oscEntry, "path", "");
                    if (std::find(builtTypes.begin(), builtTypes.end(), typeId) == builtTypes.end())
                    {
                        error = "unknown oscillator type \"" + typeId + "\"";
                        return false;
                    }
                }
    numLayers = 0;
    numOscillators = 0;
    std::vector<Znt::ZntLayer*> silentLayers;
    for (std::size_t i = 0, n = instrument.getLayers().size(); i < n; ++i)
        if (Znt::ZntLayer* layer = instrument.getLayers().at(i))
        {
            ++numLayers;
            numOscillators += static_cast<int>(layer->oscillators.size());
            if (auto manager = layer->readVoiceManager(); !manager || manager->getPoolSize() == 0)
                silentLayers.push_back(layer);
        }
    if (!silentLayers.empty())
    {
        // The layers have no voices of their own yet: give them layer voices and render through
        // the instrument's audio road.
        host->road = std::make_unique<Znt::InstrumentAudioProcessor>(instrument);
        Znt::ZntInstrument::ScopedSuspension suspension(instrument);
        for (Znt::ZntLayer* layer : silentLayers)
            host->layerAudio.add(*layer, &host->road->getPitchBendSettings(), layer->getMaxVoices()).beginBlock();
        host->road->setLayerResolver(&Znt::LayerAudioRegistry::resolve, &host->layerAudio);
        // The document's pitch-bend keys, as the instrument's state reader takes them.
        Znt::PitchBendSettings& bend = host->road->getPitchBendSettings();
        const std::int64_t range = Tolvane::Json::getInt(document, "pitchBendRange", bend.rangeUp);
        bend.rangeUp = static_cast<std::int32_t>(std::clamp<std::int64_t>(Tolvane::Json::getInt(document, "pitchBendRangeUp", range), 0, 48));
        bend.rangeDown = static_cast<std::int32_t>(std::clamp<std::int64_t>(Tolvane::Json::getInt(document, "pitchBendRangeDown", range), 0, 48));
        bend.setSteps(static_cast<std::int32_t>(std::clamp<std::int64_t>(Tolvane::Json::getInt(document, "pitchBendSmoothSteps", 64), 0, 4096)));
        Znt::InstrumentProcessingSettings settings;
        settings.readDescription(host->project.description);
        host->road->start(settings, sampleRate);
    }
    return true;
}

Znt::ZntInstrument& InstrumentRenderer::getInstrument() noexcept
{
    return *host->instrument;
}

std::uint64_t InstrumentRenderer::framesFor(const ZntTools::MidiFileContent& midi, double tailSeconds) const noexcept
{
    const double seconds = std::max(0.0, midi.lengthSeconds) + std::max(0.0, tailSeconds);
    return static_cast<std::uint64_t>(std::ceil(seconds * sampleRate));
}

bool InstrumentRenderer::render(const ZntTools::MidiFileContent& midi, double tailSeconds, const BlockSink& sink)
{
    const std::uint64_t frames = framesFor(midi, tailSeconds);
    std::vector<float> left(static_cast<std::size_t>(blockSize));
    std::vector<float> right(static_cast<std::size_t>(blockSize));
    nonFiniteSamples = 0;
    nonFiniteBlocks = 0;
    const std::uint64_t silencedBefore = silencedBlocks(*host->instrument);

    ScopedFlushDenormals flush;
    // The frame of the next message, taken once per message rather than in every block it waits.
    const auto frameOf = [&](std::size_t i) { return static_cast<std::uint64_t>(std::llround(midi.messages[i].seconds * sampleRate)); };
    std::size_t next = 0;
    std::uint64_t nextFrame = midi.messages.empty() ? 0 : frameOf(0);
    for (std::uint64_t start = 0; start < frames; start += static_cast<std::uint64_t>(blockSize))
    {
        const int count = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(blockSize), frames - start));
        host->events.clear();
        while (next < midi.messages.size())
        {
            const std::uint64_t frame = nextFrame;
            if (frame >= start + static_cast<std::uint64_t>(count))
                break;
            host->events.add(midi.messages[next], static_cast<int>(frame > start ? frame - start : 0));
            if (++next < midi.messages.size())
                nextFrame = frameOf(next);
        }
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* outputs[2] = {left.data(), right.data()};
        if (host->road)
            host->road->processBlock(&host->events, nullptr, outputs, count);
        else
            host->instrument->processEventsAndRender(&host->events, nullptr, outputs, count);
        std::uint64_t bad = 0;
        for (int i = 0; i < count; ++i)
            bad += (std::isfinite(left[static_cast<std::size_t>(i)]) ? 0 : 1) + (std::isfinite(right[static_cast<std::size_t>(i)]) ? 0 : 1);
        nonFiniteSamples += bad;
        nonFiniteBlocks += bad != 0 ? 1 : 0;
        if (!sink(left.data(), right.data(), count))
            return false;
    }
    nonFiniteBlocks = std::max(nonFiniteBlocks, silencedBlocks(*host->instrument) - silencedBefore);
    return true;
}

} // namespace ZntRender

