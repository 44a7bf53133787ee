// filter_response: prints the response curve a filter shows on its display (the provider of
// engine/modules/FilterResponseProvider.h), for any registered filter type with given parameter
// values and settings, or for one of two test filters of its own.

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/FilterResponseProvider.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"
#include "engine/registry/ModuleRegistration.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "kernel/NumberText.h"
#include "kernel/TuningScale.h"
#include "tools/common/ToolFiles.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr const char* usage = R"(Usage: filter_response <id> [--param INDEX=VALUE]... [--settings JSON] [--rate HZ] [--csv]

Prints the frequency response a filter shows on its display: 256 points spaced evenly in MIDI
notes from 0 (about 8.18 Hz) to 128 (about 13290 Hz), in dB, computed from the filter's impulse
response through a windowed 4096-point FFT.

  <id>                  a registered filter type id (e.g. "@OTAF"), or a test filter:
                        "test:passthrough" (0 dB everywhere) or "test:onepole", the lowpass
                        y = a y' + (1 - a) x with a = the value of parameter 0 (default 0.9)
  --param INDEX=VALUE   sets a normalised parameter value (0..1) before the curve is computed
  --settings JSON       the module's settings object state (a JSON object)
  --rate HZ             sample rate of the test filters (default 44100, 1000..768000); a
                        registered filter runs at the engine's rate without a host, 44100 Hz
  --csv                 "point,note,frequency_hz,db" lines with a header, instead of text

Exit status: 0 on success, 1 when the id names no filter or a write fails, 2 for a bad
command line.
)";

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "filter_response: %s\n", message.c_str());
    return code;
}

/** The tool's own test filters. */
class TestFilter : public Znt::IFilterResponseSource
{
public:
    TestFilter(float pole, float rate) : pole(pole), rate(rate) {}
    void computeImpulseResponse(std::vector<float>& response) override
    {
        float y = 0.0f;
        for (std::size_t i = 0; i < response.size(); ++i)
        {
            y = pole * y + (1.0f - pole) * (i == 0 ? 1.0f : 0.0f);
            response[i] = y;
        }
    }
    float getResponseSampleRate() const noexcept override { return rate; }
    std::int32_t getResponseDataVersion() const noexcept override { return 1; }

private:
    float pole;
    float rate;
};

struct Options
{
    std::string id;
    std::vector<std::pair<int, float>> parameters;
    picojson::value settings;
    bool hasSettings = false;
    float rate = 44100.0f;
    bool csv = false;
};

/** Parses the command line; an error message, or "" on success. */
std::string parseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--csv")
            options.csv = true;
        else if (arg == "--param" && hasValue)
        {
            const std::string text = argv[++i];
            const auto equals = text.find('=');
            std::int64_t index = 0;
            double value = 0.0;
            if (equals == std::string::npos || !Tolvane::parseInt(text.substr(0, equals), index) ||
                !Tolvane::parseDouble(text.substr(equals + 1), value) || index < 0 || index >= 128 ||
                !(value >= 0.0 && value <= 1.0))
                return "bad --param \"" + text + "\" (INDEX 0..127 = VALUE 0..1)";
            options.parameters.emplace_back(static_cast<int>(index), static_cast<float>(value));
        }
        else if (arg == "--settings" && hasValue)
        {
            const std::string error = Tolvane::JsonText::parse(argv[++i], options.settings);
            if (!error.empty())
                return "bad --settings: " + error;
            if (!options.settings.is<picojson::object>())
                return "bad --settings: not a JSON object";
            options.hasSettings = true;
        }
        else if (arg == "--rate" && hasValue)
        {
            double rate = 0.0;
            if (!Tolvane::parseDouble(argv[++i], rate) || !(rate >= 1000.0 && rate <= 768000.0))
                return std::string("bad --rate \"") + argv[i] + "\" (1000..768000 Hz)";
            options.rate = static_cast<float>(rate);
        }
        else if (!arg.empty() && arg[0] != '-' && options.id.empty())
            options.id = arg;
        else
            return "bad argument \"" + arg + "\" (see --help)";
    }
    if (options.id.empty())
        return "no filter id (see --help)";
    return {};
}

/** A registered filter module with the options applied. */
class ModuleFilter : public Znt::IFilterResponseSource
{
public:
    ModuleFilter(Znt::ZntEffect* module, Znt::IFilterResponseSource* source) : module(module), source(source) {}
    ~ModuleFilter() override { module->destroy(); }
    ModuleFilter(const ModuleFilter&) = delete;
    ModuleFilter& operator=(const ModuleFilter&) = delete;
    void computeImpulseResponse(std::vector<float>& response) override { source->computeImpulseResponse(response); }
    float getResponseSampleRate() const noexcept override { return source->getResponseSampleRate(); }
    std::int32_t getResponseDataVersion() const noexcept override { return source->getResponseDataVersion(); }

    Znt::ZntEffect* module;

private:
    Znt::IFilterResponseSource* source;
};

void printCurve(const Znt::FilterResponseProvider& provider, bool csv)
{
    const Tolvane::TuningScale& scale = Tolvane::TuningScale::getDefault();
    if (csv)
        std::puts("point,note,frequency_hz,db");
    for (int i = 0; i < provider.getNumSamples(); ++i)
    {
        const float note = 128.0f * static_cast<float>(i) / 255.0f;
        const std::string db = Tolvane::formatFixed(provider.getSample(i), 4);
        const std::string hz = Tolvane::formatFixed(scale.noteToFrequency(note), 3);
        const std::string noteText = Tolvane::formatFixed(note, 4);
        if (csv)
            std::printf("%d,%s,%s,%s\n", i, noteText.c_str(), hz.c_str(), db.c_str());
        else
            std::printf("%3d  note %9s  %12s Hz  %10s dB\n", i, noteText.c_str(), hz.c_str(), db.c_str());
    }
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h")
        {
            std::fputs(usage, stdout);
            std::string error;
            return ZntTools::finishStandardOutput(error) ? 0 : fail(1, error);
        }

    Options options;
    if (const std::string error = parseArguments(argc, argv, options); !error.empty())
        return fail(2, error);

    try
    {
        Tolvane::setMainThread();
        // A bare instrument hosts the module, as a layer's would, without content.
        Znt::PluginEvents hub(nullptr);
        Znt::InstrumentProject project;
        project.hub = &hub;
        Znt::ZntInstrument instrument(&project, "instrument");
        std::unique_ptr<Znt::IFilterResponseSource> filter;
        if (options.id == "test:passthrough" || options.id == "test:onepole")
        {
            float pole = options.id == "test:onepole" ? 0.9f : 0.0f;
            for (const auto& [index, value] : options.parameters)
                if (index == 0 && options.id == "test:onepole")
                    pole = value;
            filter = std::make_unique<TestFilter>(pole, options.rate);
        }
        else
        {
            Znt::registerAllModules();
            Znt::ZntEffect* module = Znt::EffectsFactory::instance()->createPlugin(options.id, &instrument, "filter");
            if (module == nullptr)
                return fail(1, "\"" + options.id + "\" is not a registered effect type");
            auto* source = dynamic_cast<Znt::IFilterResponseSource*>(module);
            if (source == nullptr)
            {
                module->destroy();
                return fail(1, "\"" + options.id + "\" is not a filter (it has no response curve)");
            }
            auto owned = std::make_unique<ModuleFilter>(module, source);
            module->start();
            if (options.hasSettings)
            {
                if (module->getSettings() == nullptr)
                    return fail(2, "\"" + options.id + "\" has no settings");
                module->getSettings()->setState(options.settings);
            }
            for (const auto& [index, value] : options.parameters)
            {
                if (index >= module->getNumParameters())
                    return fail(2, "\"" + options.id + "\" has no parameter " + std::to_string(index));
                module->setParameterValue(index, value);
            }
            filter = std::move(owned);
        }

        const Znt::FilterResponseProvider provider(*filter);
        printCurve(provider, options.csv);
    }
    catch (const std::exception& e)
    {
        return fail(1, e.what());
    }

    std::string error;
    if (!ZntTools::finishStandardOutput(error))
        return fail(1, error);
    return 0;
}
