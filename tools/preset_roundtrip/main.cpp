// preset_roundtrip: loads an instrument state (".zntp" preset or host chunk text) into an
// instrument built with every module type there is, then writes the state back, so that a diff
// shows what the instrument, its layers, racks and modules keep, change or drop.

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntUtility.h"
#include "engine/registry/ModuleRegistration.h"
#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"
#include "kernel/MainThread.h"
#include "kernel/NumberText.h"
#include "kernel/Serializable.h"
#include "kernel/Zlib.h"
#include "platform/base/AtomicFile.h"
#include "tools/common/ToolFiles.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace
{
constexpr const char* kUsage = R"(Usage: preset_roundtrip [options] <state file>

Loads an instrument state (a ".zntp" preset or a host chunk: JSON text, or its zlib stream)
into an instrument built with every module type the engine has, and writes the state the
instrument gives back. A module of a type the engine does not know is an error.

Options:
  -o, --out FILE          Write the state to FILE (default: standard output); FILE is
                          replaced only when the whole state was written.
  -d, --description FILE  Plug-in description (JSON object) the instrument reads, e.g. its
                          "compatibleTemplateVersions" and "patchFormatVersion".
  -z, --compressed        Write the zlib stream instead of the JSON text.
  -c, --check             Write nothing; exit 1 when the state written back differs from the
                          input, printing the first difference (numbers compare at the float
                          precision the engine stores them in).
  -h, --help              Show this help.

Exit status: 0 on success, 1 when a file cannot be read or written, the state is refused,
names an unknown module type, or differs with --check, 2 for a bad command line.
)";

int fail(const std::string& message, int status)
{
    std::cerr << "preset_roundtrip: " << message << '\n';
    return status;
}

/** A short, printable excerpt of outside text for a message. */
std::string excerpt(const std::string& text)
{
    std::string out;
    for (char c : text.substr(0, 80))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return text.size() > 80 ? out + "..." : out;
}

// Module types ---------------------------------------------------------------------------------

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

const char* kindName(Kind kind)
{
    switch (kind)
    {
    case Kind::effect: return "effect";
    case Kind::modulator: return "modulator";
    case Kind::osc: return "oscillator";
    case Kind::midiPlayer: return "MIDI player";
    case Kind::utility: return "utility";
    case Kind::none: break;
    }
    return "module";
}

bool isRegistered(Kind kind, const std::string& id)
{
    switch (kind)
    {
    case Kind::effect: return Znt::ModuleRegistry<Znt::ZntEffect>::instance()->getRegistry().count(id) != 0;
    case Kind::modulator: return Znt::ModuleRegistry<Znt::ZntModulator>::instance()->getRegistry().count(id) != 0;
    case Kind::osc: return Znt::ModuleRegistry<Znt::ZntOsc>::instance()->getRegistry().count(id) != 0;
    case Kind::midiPlayer: return Znt::ModuleRegistry<Znt::ZntMidiPlayer>::instance()->getRegistry().count(id) != 0;
    case Kind::utility: return Znt::ModuleRegistry<Znt::ZntUtility>::instance()->getRegistry().count(id) != 0;
    case Kind::none: break;
    }
    return true;
}

/** The first module of the document, in a rack of some kind, whose type no factory of that kind
    knows: "oscillator "Saws" (type "@Nope") at layers[0].oscs[0]". Nothing when all are known. */
std::optional<std::string> findUnknownModule(const picojson::value& value, Kind kind, const std::string& where)
{
    if (value.is<picojson::array>())
    {
        const auto& items = value.get<picojson::array>();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (auto found = findUnknownModule(items[i], kind, where + "[" + std::to_string(i) + "]"))
                return found;
        return std::nullopt;
    }
    if (!value.is<picojson::object>())
        return std::nullopt;
    const auto* path = Tolvane::Json::getAs<std::string>(value, "path");
    if (kind != Kind::none && path != nullptr && !isRegistered(kind, *path))
    {
        const std::string name = Tolvane::Json::getString(value, "instanceName", "");
        return std::string(kindName(kind)) + (name.empty() ? "" : " \"" + excerpt(name) + "\"") + " of unknown type \"" +
               excerpt(*path) + "\" at " + where;
    }
    for (const auto& [key, member] : value.get<picojson::object>())
    {
        const Kind inner = kindOfRack(key);
        // "a" wraps an effect rack's array; any other key keeps the kind it was found under.
        const Kind next = inner != Kind::none && (key != "a" || kind == Kind::effect) ? inner : Kind::none;
        if (auto found = findUnknownModule(member, next, where.empty() ? key : where + "." + key))
            return found;
    }
    return std::nullopt;
}

// States ---------------------------------------------------------------------------------------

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
    const std::string error = Tolvane::JsonText::parse(json, value);
    if (!error.empty())
    {
        reason = "it is not valid JSON: " + excerpt(error);
        return false;
    }
    return true;
}

std::string describe(const picojson::value& v)
{
    std::string text;
    Znt::serializeJson(v, text);
    std::string flat;
    for (char c : text)
        if (c != '\n')
            flat += c;
    return excerpt(flat);
}

/** Numbers are equal when they are the same float: the engine stores parameters and most
    settings as floats, so 0.53 is written back as the float nearest to it. */
bool sameNumber(double a, double b)
{
    return a == b || static_cast<float>(a) == static_cast<float>(b) ||
           std::fabs(a - b) <= 1e-6 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

/** The first difference between two states, by JSON path; nothing when they are the same. */
std::optional<std::string> firstDifference(const picojson::value& input, const picojson::value& written, const std::string& where)
{
    const std::string at = where.empty() ? "the top level" : where;
    const bool inputNumber = input.is<double>() || input.is<std::int64_t>();
    const bool writtenNumber = written.is<double>() || written.is<std::int64_t>();
    if (inputNumber && writtenNumber)
    {
        if (sameNumber(input.get<double>(), written.get<double>()))
            return std::nullopt;
        return at + ": " + describe(input) + " in the input, " + describe(written) + " written";
    }
    if (input.is<picojson::object>() && written.is<picojson::object>())
    {
        const auto& a = input.get<picojson::object>();
        const auto& b = written.get<picojson::object>();
        for (const auto& [key, member] : a)
        {
            const std::string path = where.empty() ? key : where + "." + key;
            const auto it = b.find(key);
            if (it == b.end())
                return path + ": in the input (" + describe(member) + "), not written";
            if (auto found = firstDifference(member, it->second, path))
                return found;
        }
        for (const auto& [key, member] : b)
            if (a.count(key) == 0)
                return (where.empty() ? key : where + "." + key) + ": written (" + describe(member) + "), not in the input";
        return std::nullopt;
    }
    if (input.is<picojson::array>() && written.is<picojson::array>())
    {
        const auto& a = input.get<picojson::array>();
        const auto& b = written.get<picojson::array>();
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (auto found = firstDifference(a[i], b[i], where + "[" + std::to_string(i) + "]"))
                return found;
        if (a.size() != b.size())
            return at + ": " + std::to_string(a.size()) + " element(s) in the input, " + std::to_string(b.size()) + " written";
        return std::nullopt;
    }
    if (input == written)
        return std::nullopt;
    return at + ": " + describe(input) + " in the input, " + describe(written) + " written";
}

struct Options
{
    std::string input;
    std::string output;
    std::string description;
    bool compressed = false;
    bool check = false;
};

/** Loads the state and checks or writes it back; the exit status. */
int run(const Options& options)
{
    std::string text;
    std::string error;
    if (!ZntTools::readWholeFile(options.input, text, error))
        return fail(error, 1);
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
        if (!ZntTools::readWholeFile(options.description, descriptionText, error))
            return fail(error, 1);
        const std::string parseError = Tolvane::JsonText::parse(descriptionText, project.description);
        if (!parseError.empty() || !project.description.is<picojson::object>())
            return fail(options.description + " is not a JSON object" + (parseError.empty() ? "" : ": " + excerpt(parseError)), 1);
    }

    Znt::registerAllModules();
    if (const auto unknown = findUnknownModule(state, Kind::none, ""))
        return fail(options.input + " names a module the engine does not have: " + *unknown, 1);

    int status = 0;
    Znt::ZntInstrument instrument(&project, "");
    // The primary instrument answers the hub's link requests: the state's modulation links are
    // re-created through them.
    instrument.makePrimary(true);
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
        const std::string actualText = instrument.Tolvane::Serializable::getState(false);
        picojson::value actual;
        const std::string parseError = Tolvane::JsonText::parse(actualText, actual);
        const auto difference = parseError.empty() ? firstDifference(state, actual, "") : std::optional<std::string>(parseError);
        if (difference)
        {
            std::cerr << "first difference: " << *difference << '\n';
            status = fail(options.input + " changes when it is loaded and written back", 1);
        }
    }
    else
    {
        const std::string written = instrument.Tolvane::Serializable::getState(options.compressed);
        if (options.output.empty())
            std::cout << written;
        else if (!Tolvane::writeFileAtomically(options.output, written, &error))
            status = fail(error, 1);
    }
    instrument.stop();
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
            std::string error;
            return ZntTools::finishStandardOutput(error) ? 0 : fail(error, 1);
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
    int status = 1;
    try
    {
        status = run(options);
    }
    catch (const std::exception& e)
    {
        status = fail(std::string("unexpected failure: ") + e.what(), 1);
    }
    std::string error;
    if (!ZntTools::finishStandardOutput(error))
        return fail(error, 1);
    return status;
}
