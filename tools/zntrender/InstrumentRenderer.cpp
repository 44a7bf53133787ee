#include "InstrumentRenderer.h"

#include "engine/content/FileSystem.h"
#include "engine/content/ZintraPluginDescription.h"
#include "engine/content/ZntProject.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ProjectInstrumentServices.h"
#include "engine/instrument/ZntInstrument.h"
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
    // hosting report it (a bare plug-in object that hears no tempo takes it at its first block).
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
    if (std::string oversized = Znt::ZntInstrument::describeOversizedModuleList(document); !oversized.empty())
    {
        error = std::move(oversized);
        return false;
    }
    Znt::ZntInstrument& instrument = *host->instrument;
    if (!instrument.loadPreset(document))
    {
        error = "the instrument refused the state document";
        return false;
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
                        // A module without a name (its "uid") is left out too: say which it was.
                        if (Tolvane::Json::getAs<std::string>(oscEntry, "uid") == nullptr)
                            error = "an oscillator of type \"" + typeId + "\" has no \"uid\" (a text naming it), so it was left out";
                        else
                            error = "unknown oscillator type \"" + typeId + "\"";
                        return false;
                    }
                }
    numLayers = 0;
    numOscillators = 0;
    for (std::size_t i = 0, n = instrument.getLayers().size(); i < n; ++i)
        if (Znt::ZntLayer* layer = instrument.getLayers().at(i))
        {
            ++numLayers;
            numOscillators += static_cast<int>(layer->oscillators.size());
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
    const std::uint64_t silencedBefore = static_cast<std::uint64_t>(host->instrument->getNonFiniteBlockCount());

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
        host->instrument->processEventsAndRender(&host->events, nullptr, outputs, count);
        std::uint64_t bad = 0;
        for (int i = 0; i < count; ++i)
            bad += (std::isfinite(left[static_cast<std::size_t>(i)]) ? 0 : 1) + (std::isfinite(right[static_cast<std::size_t>(i)]) ? 0 : 1);
        nonFiniteSamples += bad;
        nonFiniteBlocks += bad != 0 ? 1 : 0;
        if (!sink(left.data(), right.data(), count))
            return false;
    }
    nonFiniteBlocks = std::max(nonFiniteBlocks, static_cast<std::uint64_t>(host->instrument->getNonFiniteBlockCount()) - silencedBefore);
    return true;
}

} // namespace ZntRender

