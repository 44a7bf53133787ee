// modtrace: creates a modulator, MIDI player or utility by id in a one-layer instrument, plays a
// scripted MIDI list and prints one CSV row per internal block with the module's outputs.

#include "MidiScript.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modulators/MidiLayerGroupSource.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntUtility.h"
#include "kernel/IVoiceManager.h"
#include "kernel/JsonObject.h"
#include "kernel/NumberText.h"
#include "kernel/VoiceManager.h"
#include "tools/common/MidiFileReader.h"
#include "tools/common/ToolFiles.h"
#include "tools/zntrender/InstrumentRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr const char* usage = R"(Usage: modtrace ID [options]

Creates the module ID (a modulator, MIDI player or utility) in an instrument of one layer,
plays a scripted MIDI list and prints one CSV row per internal block of 128 frames: the block
index, then every output of a modulator (for the envelope "Env", "Stage" and "Inverted"); for a
MIDI player the messages that passed it in the block ("on 0 60 100" and the like, channels 0-15, separated by
"; ") and the layer group it publishes (empty when it publishes none); for a utility the
layer's sounding voices.

Options:
  --settings FILE   JSON object loaded as the module's settings ("pluginSettings")
  --param I=V       sets parameter I (0..count-1) to the normalised value V (0..1); repeatable
  --level L         "voice" (one voice per note) or "global" (one shared voice)
  --midi FILE       MIDI script, one event per line: "<time> on <ch> <key> <vel>",
                    "<time> off <ch> <key> [<vel>]", "<time> cc <ch> <cc> <value>",
                    "<time> bend <ch> <0-16383>", "<time> raw <hex> <hex> <hex>"; <time> in
                    frames or seconds with an "s" suffix
  --blocks N        blocks to print, 1..1000000 (default 64)
  --rate HZ         sample rate, 8000..384000 (default 48000)
  --out FILE        write the rows to FILE (replaced only when complete) instead of printing
  --help            show this text

Exit status: 0 on success; 1 when an input cannot be used or the output cannot be written;
2 for a malformed command line.
)";

constexpr int kBlock = 128;

struct Options
{
    std::string id;
    std::string settingsPath;
    std::vector<std::pair<int, float>> params;
    std::string level;
    std::string midiPath;
    std::int64_t blocks = 64;
    double rate = 48000.0;
    std::string outPath;
};

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "modtrace: %s\n", message.c_str());
    return code;
}

/** Parses the command line; false with error for a malformed one. */
bool parseArguments(int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
            {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--settings")
        {
            if (!value(o.settingsPath))
                return false;
        }
        else if (a == "--midi")
        {
            if (!value(o.midiPath))
                return false;
        }
        else if (a == "--out")
        {
            if (!value(o.outPath))
                return false;
        }
        else if (a == "--level")
        {
            if (!value(o.level))
                return false;
            if (o.level != "voice" && o.level != "global")
            {
                error = "--level must be \"voice\" or \"global\", not \"" + o.level + "\"";
                return false;
            }
        }
        else if (a == "--param")
        {
            if (!value(v))
                return false;
            const auto eq = v.find('=');
            std::int64_t index = 0;
            double x = 0.0;
            if (eq == std::string::npos || !Tolvane::parseInt(v.substr(0, eq), index) || !Tolvane::parseDouble(v.substr(eq + 1), x)
                || index < 0 || index > 127 || x < 0.0 || x > 1.0)
            {
                error = "--param takes INDEX=VALUE with INDEX 0..127 and VALUE 0..1, not \"" + v + "\"";
                return false;
            }
            o.params.emplace_back(static_cast<int>(index), static_cast<float>(x));
        }
        else if (a == "--blocks")
        {
            if (!value(v))
                return false;
            if (!Tolvane::parseInt(v, o.blocks) || o.blocks < 1 || o.blocks > 1000000)
            {
                error = "--blocks must be 1..1000000, not \"" + v + "\"";
                return false;
            }
        }
        else if (a == "--rate")
        {
            if (!value(v))
                return false;
            if (!Tolvane::parseDouble(v, o.rate) || o.rate < 8000.0 || o.rate > 384000.0)
            {
                error = "--rate must be 8000..384000, not \"" + v + "\"";
                return false;
            }
        }
        else if (!a.empty() && a[0] == '-')
        {
            error = "unknown option \"" + a + "\"";
            return false;
        }
        else if (o.id.empty())
            o.id = a;
        else
        {
            error = "more than one module id (\"" + o.id + "\", \"" + a + "\")";
            return false;
        }
    }
    if (o.id.empty())
    {
        error = "no module id given (see --help)";
        return false;
    }
    return true;
}

/** A MIDI player placed after the traced one in the same rack: it swallows nothing and records
    every message that reaches it, that is every message the traced player passed on (its own
    scheduled ones included). The tool reads and clears the record after each block. */
class PassProbe : public Znt::ZntMidiPlayer
{
public:
    static constexpr int kCapacity = 256;
    static const Znt::ZntPluginInfo info;

    class Voice : public MidiPlayerVoice
    {
    public:
        explicit Voice(PassProbe* owner) : MidiPlayerVoice(owner), probe(owner) {}
        bool processMidiEvent(const VstMidiEvent& event) noexcept override
        {
            probe->record(event);
            return true;
        }

    private:
        PassProbe* probe;
    };

    using ZntMidiPlayer::ZntMidiPlayer;
    [[nodiscard]] const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 0, 1);
    }

    void record(const VstMidiEvent& event) noexcept
    {
        if (count < kCapacity)
            events[static_cast<std::size_t>(count)] = event;
        ++count;
    }

    /** The recorded messages as text, then forgets them. */
    std::string takeText()
    {
        std::string text;
        for (int i = 0; i < std::min(count, kCapacity); ++i)
        {
            if (!text.empty())
                text += "; ";
            text += describe(events[static_cast<std::size_t>(i)]);
        }
        if (count > kCapacity)
            text += "; (" + std::to_string(count - kCapacity) + " more)";
        count = 0;
        return text;
    }

private:
    static std::string describe(const VstMidiEvent& e)
    {
        const auto byte = [&](int i) { return static_cast<int>(static_cast<unsigned char>(e.midiData[i])); };
        const int status = byte(0) & 0xF0;
        const std::string channel = std::to_string(byte(0) & 0x0F); // 0-15, as the MIDI script writes it
        const std::string d1 = std::to_string(byte(1));
        const std::string d2 = std::to_string(byte(2));
        switch (status)
        {
        case 0x90: return "on " + channel + " " + d1 + " " + d2;
        case 0x80: return "off " + channel + " " + d1 + " " + d2;
        case 0xB0: return "cc " + channel + " " + d1 + " " + d2;
        case 0xE0: return "bend " + channel + " " + std::to_string(byte(1) | (byte(2) << 7));
        default:
        {
            char hex[16];
            std::snprintf(hex, sizeof hex, "raw %02X %02X %02X", byte(0), byte(1), byte(2));
            return hex;
        }
        }
    }

    std::array<VstMidiEvent, kCapacity> events{};
    int count = 0;
};

const Znt::ZntPluginInfo PassProbe::info{"@ModTracePassProbe", "Pass Probe", "Trace", 0x0012, 0, 0.1f};

/** The module in a layer of the instrument: a modulator or MIDI player of the layer, else a
    utility of the instrument. */
Znt::ZntPlugin* createModule(Znt::ZntInstrument& instrument, Znt::ZntLayer& layer, const std::string& id)
{
    if (Znt::ZntModulator* m = layer.addModulator(id, "trace"))
        return m;
    if (Znt::ZntMidiPlayer* p = layer.addMidiPlayer(id, "trace"))
        return p;
    return instrument.addUtility(id, "trace");
}

int activeVoices(Znt::ZntPlugin& module)
{
    auto manager = module.readVoiceManager();
    return manager ? manager->getNumActiveVoices() : 0;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help")
        {
            std::fputs(usage, stdout);
            std::string error;
            return ZntTools::finishStandardOutput(error) ? 0 : fail(1, error);
        }

    Options o;
    std::string error;
    if (!parseArguments(argc, argv, o, error))
        return fail(2, error);

    picojson::value settings;
    if (!o.settingsPath.empty())
    {
        std::string text;
        if (!ZntTools::readWholeFile(o.settingsPath, text, error, 1u << 20))
            return fail(1, error);
        const std::string parseError = Tolvane::JsonText::parse(text, settings);
        if (!parseError.empty())
            return fail(1, o.settingsPath + ": " + parseError);
        if (!settings.is<picojson::object>())
            return fail(1, o.settingsPath + ": the settings must be a JSON object");
    }

    ZntTools::MidiFileContent midi;
    if (!o.midiPath.empty())
    {
        std::string text;
        if (!ZntTools::readWholeFile(o.midiPath, text, error, 16u << 20))
            return fail(1, error);
        std::vector<V3TestHost::TimedMidi> events;
        if (!V3TestHost::parseMidiScript(text, o.rate, events, error))
            return fail(1, o.midiPath + ": " + error);
        for (const V3TestHost::TimedMidi& e : events)
        {
            ZntTools::TimedMidiMessage m;
            m.seconds = static_cast<double>(e.frame) / o.rate;
            for (int b = 0; b < 3; ++b)
                m.bytes[b] = e.bytes[b];
            midi.messages.push_back(m);
        }
    }

    ZntRender::InstrumentRenderer renderer(static_cast<float>(o.rate), kBlock);
    // An instrument of one empty layer, in the form of a preset.
    picojson::object layerState;
    layerState["path"] = picojson::value("@ZntLayer");
    layerState["uid"] = picojson::value("Layer1");
    layerState["instanceName"] = picojson::value("Layer1");
    layerState["mods"] = picojson::value(picojson::array{});
    layerState["oscs"] = picojson::value(picojson::array{});
    layerState["midiPlayers"] = picojson::value(picojson::array{});
    picojson::object document;
    document["uid"] = picojson::value("Instrument");
    document["path"] = picojson::value("@ZntInstrument");
    document["layers"] = picojson::value(picojson::array{picojson::value(layerState)});
    if (!renderer.loadState(picojson::value(document), error))
        return fail(1, "cannot build the instrument: " + error);
    Znt::ZntInstrument& instrument = renderer.getInstrument();
    Znt::ZntLayer* layer = instrument.getLayers().size() > 0 ? instrument.getLayers().at(0) : nullptr;
    if (layer == nullptr)
        return fail(1, "cannot build the instrument: no layer");

    // Layer voices start per-note modules only while the layer has an oscillator to play.
    if (layer->addOscillator("@QuilloOsc", "osc") == nullptr)
        return fail(1, "cannot build the instrument: no oscillator type \"@QuilloOsc\"");
    Znt::ZntPlugin* module = createModule(instrument, *layer, o.id);
    if (module == nullptr)
        return fail(1, "unknown module id \"" + o.id + "\" (no modulator, MIDI player or utility has it)");
    if (!o.level.empty())
    {
        const std::uint8_t level = o.level == "voice" ? 0 : 1;
        if (!module->supportsProcessingLevel(level))
            return fail(1, "\"" + o.id + "\" does not run at the " + o.level + " level");
        module->changeProcessingLevel(level);
        // The layer keeps per-note and global modules in racks of their own: it files the module
        // again, or the layer's voices would never start it per note.
        layer->regroupModulators();
        layer->regroupEffects();
        if (level != 0)
            module->startGlobalVoice();
    }
    if (!o.settingsPath.empty())
    {
        if (module->getSettings() == nullptr)
            return fail(1, "\"" + o.id + "\" has no settings to load");
        picojson::value state;
        module->getState(state);
        state.get<picojson::object>()["pluginSettings"] = settings;
        if (!module->setState(state))
            return fail(1, "\"" + o.id + "\" refused the settings");
    }
    for (const auto& [index, value] : o.params)
    {
        if (index >= module->getNumParameters())
            return fail(1, "parameter " + std::to_string(index) + " out of range: \"" + o.id + "\" has "
                               + std::to_string(module->getNumParameters()) + " parameters");
        module->setParameterValue(index, value);
    }

    // A MIDI player is followed by a probe that records what it passes.
    PassProbe* probe = nullptr;
    auto* groupSource = dynamic_cast<Znt::MidiLayerGroupSource*>(module);
    if (dynamic_cast<Znt::ZntMidiPlayer*>(module) != nullptr)
    {
        Znt::registerModuleType<Znt::ZntMidiPlayer, PassProbe>(PassProbe::info);
        probe = dynamic_cast<PassProbe*>(layer->addMidiPlayer(PassProbe::info.id, "passed"));
        if (probe == nullptr)
            return fail(1, "cannot build the instrument: no pass probe");
    }

    auto* modulator = dynamic_cast<Znt::ZntModulator*>(module);
    const int outputs = modulator != nullptr ? std::max(modulator->getNumModulationOutputs(), 1) : 0;
    std::string csv = "block";
    if (modulator != nullptr)
        for (int i = 0; i < outputs; ++i)
        {
            const std::string name = modulator->getModulationOutputName(i);
            csv += "," + (name.empty() ? "out" + std::to_string(i) : name);
        }
    else if (probe != nullptr)
        csv += ",passed,group";
    else
        csv += ",voices";
    csv += "\n";

    std::int64_t block = 0;
    const double seconds = static_cast<double>(o.blocks * kBlock) / o.rate;
    // The sink stops the render after the last block; the tail only has to reach it.
    const double tail = seconds + 1.0 - std::max(0.0, midi.lengthSeconds);
    renderer.render(midi, std::max(tail, 1.0), [&](const float*, const float*, int) {
        csv += Tolvane::formatInt(block);
        if (modulator != nullptr)
            for (int i = 0; i < outputs; ++i)
            {
                csv += ",";
                Tolvane::appendFixed(csv, modulator->getModulatorOutput(i), 6);
            }
        else if (probe != nullptr)
            csv += "," + probe->takeText() + "," + (groupSource != nullptr ? groupSource->getLayerGroup() : std::string());
        else
            csv += "," + Tolvane::formatInt(activeVoices(*layer));
        csv += "\n";
        return ++block < o.blocks;
    });

    if (!o.outPath.empty())
    {
        if (Tolvane::JsonText::writeFile(o.outPath, csv, Tolvane::StreamTargets::writtenInPlace) != Tolvane::JsonText::FileResult::ok)
            return fail(1, "cannot write " + o.outPath);
        return 0;
    }
    std::fputs(csv.c_str(), stdout);
    return ZntTools::finishStandardOutput(error) ? 0 : fail(1, error);
}
