// preset_roundtrip: loads an instrument state (".zntp" preset or host chunk text) into an
// instrument whose modules come from a stand-in factory, then writes the state back, so that a
// diff shows what the instrument, its layers and racks keep, change or drop.

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/BusSendEffect.h"
#include "engine/modules/EffectsBus.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ParallelEffectChain.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntUtility.h"
#include "kernel/JsonWriter.h"
#include "kernel/MainThread.h"
#include "kernel/Serializable.h"
#include "kernel/VoiceManager.h"
#include "kernel/Zlib.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr const char* kUsage = R"(Usage: preset_roundtrip [options] <state file>

Loads an instrument state (a ".zntp" preset or a host chunk: JSON text, or its zlib stream)
into an instrument built with stand-in modules, and writes the state the instrument gives back.
Every module type named in the file is played by a stand-in of its kind that keeps the
module's own keys, so differences come from the instrument, its layers and its racks.

Options:
  -o, --out FILE          Write the state to FILE (default: standard output).
  -d, --description FILE  Plug-in description (JSON object) the instrument reads, e.g. its
                          "compatibleTemplateVersions" and "patchFormatVersion".
  -z, --compressed        Write the zlib stream instead of the JSON text.
  -c, --check             Write nothing; exit 1 when the state written back differs from the
                          input (both as the engine writes JSON), printing the first difference.
  -h, --help              Show this help.

Exit status: 0 on success, 1 when the file cannot be read or is refused, or differs with
--check, 2 for a bad command line.
)";

// Stand-in modules -----------------------------------------------------------------------------

/** What the file says about one module type: the number of parameter values it stores. */
struct TypeRecord
{
    Znt::ZntPluginInfo info;
    int parameters = 0;
};

std::map<std::string, TypeRecord>& typeRecords()
{
    static std::map<std::string, TypeRecord> records;
    return records;
}

const Znt::ZntPluginInfo& placeholderInfo()
{
    static const Znt::ZntPluginInfo info{"?", "Stand-in", "Stand-ins", Znt::ZntPluginInfo::FLAG_VOICE_LEVEL | Znt::ZntPluginInfo::FLAG_GLOBAL_LEVELS, 0, 0.1f};
    return info;
}

class EffectVoice : public Znt::ZntPlugin::ZntVoice
{
public:
    explicit EffectVoice(Znt::ZntPlugin* owner) : ZntVoice(owner) {}
    int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float**, float**, int, int) noexcept override { return true; }
};

class OscVoice : public Znt::ZntOsc::OscVoice
{
public:
    explicit OscVoice(Znt::ZntOsc* owner) : Znt::ZntOsc::OscVoice(owner) {}
    bool render(float**, float**, int, int) noexcept override { return true; }
    void setNote(float) noexcept override {}
};

class ModVoice : public Znt::ZntModulator::ModulatorVoice
{
public:
    explicit ModVoice(Znt::ZntModulator* owner) : ModulatorVoice(owner) {}
    float getValue(int) override { return 0.0f; }
};

/** A module of kind Kind that takes its type from the "path" of the state it reads, stores as
    many parameter values as the file gives for that type, and writes back every key of its
    state that the module base does not write itself. */
template <typename Kind, typename Voice>
class StandIn : public Kind
{
public:
    using Kind::getState;
    using Kind::setState;

    StandIn(Znt::IModuleHost* host, const std::string& uid) : Kind(host, uid) {}

    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return record != nullptr ? record->info : placeholderInfo(); }
    int getNumParameters() override
    {
        const int own = Kind::getNumParameters();
        return record != nullptr ? std::clamp(std::max(own, record->parameters), 0, 128) : own;
    }
    std::string getParameterName(int index) override
    {
        return index < Kind::getNumParameters() ? Kind::getParameterName(index) : "Parameter " + std::to_string(index);
    }
    float getParameterDefaultValue(int index) override { return index < Kind::getNumParameters() ? Kind::getParameterDefaultValue(index) : 0.0f; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, this->getProcessingLevel() != 0 ? 1 : 4);
    }
    bool setState(const picojson::value& value) override
    {
        const auto* path = Tolvane::Json::getAs<std::string>(value, "path");
        if (path != nullptr)
        {
            auto it = typeRecords().find(*path);
            if (it != typeRecords().end())
                record = &it->second;
        }
        this->resizeParameterValues(getNumParameters());
        kept = value;
        return Kind::setState(value);
    }
    void getState(picojson::value& out) override
    {
        Kind::getState(out);
        if (!kept.is<picojson::object>() || !out.is<picojson::object>())
            return;
        auto& written = out.get<picojson::object>();
        for (const auto& [key, member] : kept.get<picojson::object>())
            written.emplace(key, member);
    }

private:
    const TypeRecord* record = nullptr;
    picojson::value kept;
};

using StandInEffect = StandIn<Znt::ZntEffect, EffectVoice>;
using StandInModulator = StandIn<Znt::ZntModulator, ModVoice>;
using StandInOsc = StandIn<Znt::ZntOsc, OscVoice>;
using StandInMidiPlayer = StandIn<Znt::ZntMidiPlayer, Znt::ZntMidiPlayer::MidiPlayerVoice>;
using StandInUtility = StandIn<Znt::ZntUtility, EffectVoice>;

enum class Kind
{
    none,
    effect,
    modulator,
    osc,
    midiPlayer,
    utility
};

Kind kindOfRack(const std::string& key)
{
    if (key == "fxs" || key == "filters" || key == "fxBuses" || key == "a")
        return Kind::effect;
    if (key == "mods" || key == "gmods")
        return Kind::modulator;
    if (key == "oscs")
        return Kind::osc;
    if (key == "midiPlayers")
        return Kind::midiPlayer;
    if (key == "utilities")
        return Kind::utility;
    return Kind::none;
}

template <typename Base, typename Module>
void registerStandIn(const std::string& id)
{
    const TypeRecord& record = typeRecords()[id];
    auto creator = [](Znt::IModuleHost* host, const std::string& uid) -> Base* { return new Module(host, uid); };
    Znt::ModuleRegistry<Base>::instance()->registerCreator(id, creator, &record.info);
}

/** Registers a stand-in for every module type the document names in a rack, by the rack's kind. */
void registerTypes(const picojson::value& value, Kind kind)
{
    if (value.is<picojson::array>())
    {
        for (const picojson::value& element : value.get<picojson::array>())
            registerTypes(element, kind);
        return;
    }
    if (!value.is<picojson::object>())
        return;
    const auto* path = Tolvane::Json::getAs<std::string>(value, "path");
    if (kind != Kind::none && path != nullptr && !path->empty() && path->front() != '@')
    {
        const bool fresh = typeRecords().count(*path) == 0;
        TypeRecord& record = typeRecords()[*path];
        record.info = Znt::ZntPluginInfo{*path, *path, "Stand-ins", placeholderInfo().flags, 0, 0.1f};
        if (const auto* parameters = Tolvane::Json::getAs<picojson::array>(value, "parameters"))
            record.parameters = std::max(record.parameters, static_cast<int>(std::min<std::size_t>(parameters->size(), 128)));
        if (fresh)
        {
            switch (kind)
            {
            case Kind::effect: registerStandIn<Znt::ZntEffect, StandInEffect>(*path); break;
            case Kind::modulator: registerStandIn<Znt::ZntModulator, StandInModulator>(*path); break;
            case Kind::osc: registerStandIn<Znt::ZntOsc, StandInOsc>(*path); break;
            case Kind::midiPlayer: registerStandIn<Znt::ZntMidiPlayer, StandInMidiPlayer>(*path); break;
            case Kind::utility: registerStandIn<Znt::ZntUtility, StandInUtility>(*path); break;
            case Kind::none: break;
            }
        }
    }
    for (const auto& [key, member] : value.get<picojson::object>())
    {
        const Kind inner = kindOfRack(key);
        // "a" wraps an effect rack's array; any other key keeps the kind it was found under.
        registerTypes(member, inner != Kind::none && (key != "a" || kind == Kind::effect) ? inner : Kind::none);
    }
}

// Files ----------------------------------------------------------------------------------------

bool readFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

/** The JSON value of a state text (plain or zlib stream); false with a reason. */
bool parseState(const std::string& text, picojson::value& value, std::string& reason)
{
    std::string json = text;
    if (text.size() > 2 && text.front() == 'x')
    {
        json.clear();
        if (!Tolvane::zlibInflate(text.data(), text.size(), json))
        {
            reason = "it starts like a zlib stream but does not inflate";
            return false;
        }
    }
    const std::string error = picojson::parse(value, json);
    if (!error.empty())
    {
        reason = "it is not valid JSON: " + error;
        return false;
    }
    return true;
}

void printFirstDifference(const std::string& expected, const std::string& actual)
{
    std::istringstream a(expected);
    std::istringstream b(actual);
    std::string lineA;
    std::string lineB;
    for (int line = 1;; ++line)
    {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB)
            return;
        if (!moreA || !moreB || lineA != lineB)
        {
            std::cerr << "first difference at line " << line << ":\n- " << (moreA ? lineA : "(end)") << "\n+ " << (moreB ? lineB : "(end)")
                      << '\n';
            return;
        }
    }
}

struct Options
{
    std::string input;
    std::string output;
    std::string description;
    bool compressed = false;
    bool check = false;
};

int fail(const std::string& message, int status)
{
    std::cerr << "preset_roundtrip: " << message << '\n';
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help")
        {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "-o" || arg == "--out")
        {
            if (!value(options.output))
                return fail(arg + " needs a file name (see --help)", 2);
        }
        else if (arg == "-d" || arg == "--description")
        {
            if (!value(options.description))
                return fail(arg + " needs a file name (see --help)", 2);
        }
        else if (arg == "-z" || arg == "--compressed")
            options.compressed = true;
        else if (arg == "-c" || arg == "--check")
            options.check = true;
        else if (!arg.empty() && arg.front() == '-')
            return fail("unknown option " + arg + " (see --help)", 2);
        else if (options.input.empty())
            options.input = arg;
        else
            return fail("only one state file is read (see --help)", 2);
    }
    if (options.input.empty())
        return fail("no state file given (see --help)", 2);

    Tolvane::setMainThread();
    std::string text;
    if (!readFile(options.input, text))
        return fail("cannot read " + options.input, 1);
    picojson::value state;
    std::string reason;
    if (!parseState(text, state, reason))
        return fail(options.input + " cannot be loaded: " + reason, 1);

    Znt::InstrumentProject project;
    Znt::PluginEvents hub(nullptr);
    project.hub = &hub;
    if (!options.description.empty())
    {
        std::string descriptionText;
        if (!readFile(options.description, descriptionText))
            return fail("cannot read " + options.description, 1);
        const std::string error = picojson::parse(project.description, descriptionText);
        if (!error.empty() || !project.description.is<picojson::object>())
            return fail(options.description + " is not a JSON object" + (error.empty() ? "" : ": " + error), 1);
    }

    Znt::EffectsBus::registerType();
    Znt::ParallelEffectChain::registerType();
    Znt::BusSendEffect::registerType();
    registerTypes(state, Kind::none);

    int status = 0;
    {
        Znt::ZntInstrument instrument(&project, "");
        instrument.start();
        if (!instrument.loadPreset(state))
        {
            status = fail(options.input +
                              " was refused: it is not an instrument state (\"path\" must be \"@ZntInstrument\"), names an internal "
                              "preset, or its template version is not compatible",
                          1);
        }
        else if (options.check)
        {
            std::string expected;
            Znt::serializeJson(state, expected);
            const std::string actual = instrument.Tolvane::Serializable::getState(false);
            if (actual != expected)
            {
                printFirstDifference(expected, actual);
                status = fail(options.input + " changes when it is loaded and written back", 1);
            }
        }
        else
        {
            const std::string written = instrument.Tolvane::Serializable::getState(options.compressed);
            if (options.output.empty())
            {
                std::cout << written;
                std::cout.flush();
            }
            else
            {
                std::ofstream out(options.output, std::ios::binary | std::ios::trunc);
                out << written;
                out.close();
                if (!out)
                    status = fail("cannot write " + options.output, 1);
            }
        }
        instrument.stop();
    }
    return status;
}
