// filter_render: runs one filter module, created by id through the effects factory, on one voice
// over a generated or read signal and writes the result; optionally writes the module's own
// impulse response (computeImpulseResponse) as CSV.

#include "engine/filters/XPanderFilterEffect.h"
#include "engine/filters/dsp/XPanderFilter.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntFilter.h"
#include "engine/oscillators/WavetableAudioFile.h"
#include "kernel/IVoiceManager.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "kernel/NumberText.h"
#include "platform/base/AtomicFile.h"
#include "tools/common/ToolFiles.h"
#include "tools/zntrender/InstrumentRenderer.h"
#include "tools/zntrender/WavFileWriter.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* usage = R"(Usage: filter_render <id> [--param i=v]... [--settings JSON] [--rate HZ] [--seconds S]
                     (--in in.wav | --impulse | --sine HZ | --sweep) --out out.wav [--response out.csv]
                     [--variant P,m,n]

Creates the effect module <id> (for example "@OTAF" or "@SH101F"), applies the settings object
JSON and each normalised parameter value v (0..1) of index i, runs the signal through one voice
at the sample rate (default 48000, or the rate of --in) and writes a stereo 32-bit float WAV.
Generated signals last S seconds (default 1): a unit impulse, a sine of amplitude 0.5, or a
logarithmic sweep of amplitude 0.5 from 20 Hz to 0.45 of the rate. --response writes the
module's impulse response (2048 values from computeImpulseResponse, filter modules only) as
"index,value" lines.

--variant P,m,n (with "@XPANDF" only) runs the multimode filter core of that member directly,
without a voice or glides: P 2 or 4 sub-steps, m 0..2 the cutoff prewarp, n 0..2 the saturator;
cutoff, resonance, modes and morph come from the module's parameters 5 to 9. Without it, the
settings choose the member ("oversample", "cutoffApproximationMode", "distortionModel").

Exit status: 0 on success, 1 when a file cannot be read or written or the id is unknown, 2 for a
bad command line.
)";

constexpr int kBlock = 128;
constexpr int kResponseLength = 2048;

struct Options
{
    std::string id;
    std::vector<std::pair<int, float>> params;
    std::string settings;
    double rate = 0.0;
    double seconds = 1.0;
    std::string input;
    bool impulse = false;
    double sineHz = 0.0;
    bool sweep = false;
    std::string out;
    std::string response;
    bool hasVariant = false;
    Znt::XPanderVariant variant;
};

struct ModuleDeleter
{
    void operator()(Znt::ZntEffect* m) const { m->destroy(); }
};

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "filter_render: %s\n", message.c_str());
    return code;
}

bool parseNumber(const std::string& text, double& value)
{
    return Tolvane::parseDouble(text, value) && std::isfinite(value);
}

/** Parses the command line; an empty result is success, else the message. */
std::string parseArguments(int argc, char** argv, Options& o, bool& help)
{
    int sources = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h")
        {
            help = true;
            return {};
        }
        if (a == "--param")
        {
            double index = 0.0, x = 0.0;
            const auto eq = value(v) ? v.find('=') : std::string::npos;
            if (eq == std::string::npos || !parseNumber(v.substr(0, eq), index) || !parseNumber(v.substr(eq + 1), x)
                || index < 0.0 || index > 127.0 || index != std::floor(index))
                return "--param needs i=v with an index 0..127 and a number";
            o.params.emplace_back(static_cast<int>(index), static_cast<float>(x));
        }
        else if (a == "--settings")
        {
            if (!value(o.settings))
                return "--settings needs a JSON object";
        }
        else if (a == "--rate")
        {
            if (!value(v) || !parseNumber(v, o.rate) || o.rate < 8000.0 || o.rate > 384000.0)
                return "--rate needs a sample rate from 8000 to 384000";
        }
        else if (a == "--seconds")
        {
            if (!value(v) || !parseNumber(v, o.seconds) || o.seconds <= 0.0 || o.seconds > 600.0)
                return "--seconds needs a length above 0 and at most 600";
        }
        else if (a == "--in")
        {
            ++sources;
            if (!value(o.input))
                return "--in needs a WAV file";
        }
        else if (a == "--impulse")
        {
            ++sources;
            o.impulse = true;
        }
        else if (a == "--sine")
        {
            ++sources;
            if (!value(v) || !parseNumber(v, o.sineHz) || o.sineHz <= 0.0)
                return "--sine needs a frequency above 0";
        }
        else if (a == "--sweep")
        {
            ++sources;
            o.sweep = true;
        }
        else if (a == "--out")
        {
            if (!value(o.out))
                return "--out needs a file";
        }
        else if (a == "--variant")
        {
            std::string text;
            int p = 0, m = 0, n = 0;
            char extra = 0;
            if (!value(text) || std::sscanf(text.c_str(), "%d,%d,%d%c", &p, &m, &n, &extra) != 3 || (p != 2 && p != 4)
                || m < 0 || m > 2 || n < 0 || n > 2)
                return "--variant needs P,m,n with P 2 or 4 and m, n from 0 to 2";
            o.hasVariant = true;
            o.variant = {p, m, n};
        }
        else if (a == "--response")
        {
            if (!value(o.response))
                return "--response needs a file";
        }
        else if (!a.empty() && a[0] == '-')
            return "unknown option " + a;
        else if (o.id.empty())
            o.id = a;
        else
            return "more than one module id";
    }
    if (o.id.empty())
        return "no module id";
    if (sources != 1)
        return "give exactly one of --in, --impulse, --sine and --sweep";
    if (o.out.empty())
        return "no --out file";
    return {};
}

/** The input signal (two channels) from the options; false with error for an unreadable file. */
bool makeInput(Options& o, std::vector<float>& left, std::vector<float>& right, std::string& error)
{
    if (!o.input.empty())
    {
        std::vector<std::uint8_t> bytes;
        if (!ZntTools::readWholeFile(o.input, bytes, error))
            return false;
        Znt::Osc::WavetableSampleData data;
        if (!Znt::Osc::WavetableAudioFile::readWav(bytes, data, error))
        {
            error = o.input + ": " + error;
            return false;
        }
        if (o.rate == 0.0)
            o.rate = data.sampleRate < 8000.0 || data.sampleRate > 384000.0 ? 48000.0 : data.sampleRate;
        const auto frames = static_cast<std::size_t>(data.frames);
        left.assign(data.channel(0), data.channel(0) + frames);
        const float* r = data.channel(data.channels > 1 ? 1 : 0);
        right.assign(r, r + frames);
        return true;
    }
    if (o.rate == 0.0)
        o.rate = 48000.0;
    const auto frames = static_cast<std::size_t>(std::llround(o.seconds * o.rate));
    left.assign(frames, 0.0f);
    if (o.impulse && frames > 0)
        left[0] = 1.0f;
    const double twoPi = 6.283185307179586;
    if (o.sineHz > 0.0)
        for (std::size_t i = 0; i < frames; ++i)
            left[i] = static_cast<float>(0.5 * std::sin(twoPi * o.sineHz * static_cast<double>(i) / o.rate));
    if (o.sweep)
    {
        const double f0 = 20.0, f1 = 0.45 * o.rate, length = static_cast<double>(frames) / o.rate;
        const double k = std::log(f1 / f0);
        for (std::size_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / o.rate;
            left[i] = static_cast<float>(0.5 * std::sin(twoPi * f0 * length / k * (std::exp(t / length * k) - 1.0)));
        }
    }
    right = left;
    return true;
}

/** Runs one multimode filter core member over the two channels, at fixed coefficients. */
template <int P, int M, int N>
void runXPanderCore(const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& outL,
                    std::vector<float>& outR, float resonance, float cutoff, const float* weights)
{
    Tolvane::Dsp::XPanderFilter<P, M, N, VSimd<float, 2>> core;
    core.computeCoefficients(resonance, cutoff);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        const VSimd<float, 2> y = core.processSample(VSimd<float, 2>(left[i], right[i]), weights);
        outL[i] = y.lane(0);
        outR[i] = y.lane(1);
    }
}

using CoreRunner = void (*)(const std::vector<float>&, const std::vector<float>&, std::vector<float>&, std::vector<float>&,
                            float, float, const float*);

/** The eighteen members, indexed [P == 4][m][n]. */
constexpr CoreRunner coreRunners[2][3][3] = {
    {{runXPanderCore<2, 0, 0>, runXPanderCore<2, 0, 1>, runXPanderCore<2, 0, 2>},
     {runXPanderCore<2, 1, 0>, runXPanderCore<2, 1, 1>, runXPanderCore<2, 1, 2>},
     {runXPanderCore<2, 2, 0>, runXPanderCore<2, 2, 1>, runXPanderCore<2, 2, 2>}},
    {{runXPanderCore<4, 0, 0>, runXPanderCore<4, 0, 1>, runXPanderCore<4, 0, 2>},
     {runXPanderCore<4, 1, 0>, runXPanderCore<4, 1, 1>, runXPanderCore<4, 1, 2>},
     {runXPanderCore<4, 2, 0>, runXPanderCore<4, 2, 1>, runXPanderCore<4, 2, 2>}},
};

bool writeResponse(const std::string& path, const std::vector<float>& h, std::string& error)
{
    std::string text = "index,value\n";
    for (std::size_t i = 0; i < h.size(); ++i)
        text += fmt::format("{},{:.9g}\n", i, std::isfinite(h[i]) ? h[i] : 0.0f);
    Tolvane::AtomicFileWriter file(path);
    if (!file.isOpen() || !file.write(text) || !file.commit())
    {
        error = file.error();
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    Options o;
    bool help = false;
    if (const std::string bad = parseArguments(argc, argv, o, help); !bad.empty())
        return fail(2, bad + " (see --help)");
    if (help)
    {
        std::fputs(usage, stdout);
        std::string error;
        return ZntTools::finishStandardOutput(error) ? 0 : fail(1, error);
    }

    picojson::value settings;
    if (!o.settings.empty())
    {
        const std::string error = Tolvane::JsonText::parse(o.settings, settings);
        if (!error.empty() || !settings.is<picojson::object>())
            return fail(2, "--settings is not a JSON object" + (error.empty() ? std::string() : ": " + error));
    }

    if (o.hasVariant && o.id != "@XPANDF")
        return fail(2, "--variant runs the \"@XPANDF\" core only (see --help)");

    std::vector<float> left, right;
    std::string error;
    if (!makeInput(o, left, right, error))
        return fail(1, error);

    try
    {
        Tolvane::setMainThread();
        ZntRender::InstrumentRenderer host(static_cast<float>(o.rate), kBlock);
        std::unique_ptr<Znt::ZntEffect, ModuleDeleter> module(
            Znt::EffectsFactory::instance()->createPlugin(o.id, &host.getInstrument(), "filter_render"));
        if (module == nullptr)
            return fail(1, "unknown effect module id \"" + o.id + "\"");
        auto* filter = dynamic_cast<Znt::ZntFilter*>(module.get());
        if (!o.response.empty() && filter == nullptr)
            return fail(1, "\"" + o.id + "\" is not a filter module: it has no impulse response");

        module->start();
        module->setProcessingLevel(0);
        if (module->getSettings() != nullptr && settings.is<picojson::object>())
            module->getSettings()->setState(settings);
        for (const auto& [index, value] : o.params)
        {
            if (index >= module->getNumParameters())
                return fail(2, fmt::format("parameter {} is beyond the module's {} parameters", index, module->getNumParameters()));
            module->setParameterValue(index, value);
        }

        std::vector<float> outL(left.size()), outR(right.size());
        std::unique_ptr<Tolvane::IVoiceManager> manager;
        if (o.hasVariant)
        {
            namespace D = Tolvane::Dsp;
            const D::XPanderWeights& a = D::xpanderModeRow(D::xpanderModeNumber(module->getParameterValue(7)));
            const D::XPanderWeights& b = D::xpanderModeRow(D::xpanderModeNumber(module->getParameterValue(8)));
            const float morph = module->getParameterValue(9);
            D::XPanderWeights w{};
            for (std::size_t i = 0; i < w.size(); ++i)
                w[i] = a[i] + (b[i] - a[i]) * morph;
            const float cutoff = Znt::XPanderFilterEffect::normalisedCutoff(module->getParameterValue(5), static_cast<float>(1.0 / o.rate));
            coreRunners[o.variant.oversampling == 4 ? 1 : 0][o.variant.cutoffApproximation][o.variant.distortionModel](
                left, right, outL, outR, module->getParameterValue(6), cutoff, w.data());
        }
        else
        {
            manager = module->createVoiceManager();
            if (manager == nullptr || manager->getPoolSize() == 0)
                return fail(1, "\"" + o.id + "\" made no voice");
            auto* voice = static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getPoolVoice(0));
            voice->startVoice();
            for (std::size_t done = 0; done < left.size(); done += kBlock)
            {
                const int n = static_cast<int>(std::min<std::size_t>(kBlock, left.size() - done));
                float* ins[2] = {left.data() + done, right.data() + done};
                float* outs[2] = {outL.data() + done, outR.data() + done};
                voice->render(ins, outs, 0, n);
            }
        }

        std::vector<float> response;
        if (filter != nullptr && !o.response.empty())
        {
            response.assign(kResponseLength, 0.0f);
            filter->computeImpulseResponse(response);
        }
        manager.reset();
        module.reset();

        if (!ZntRender::writeStereoWav(o.out, outL, outR, static_cast<int>(std::lround(o.rate)), ZntRender::WavFormat::float32, error))
            return fail(1, error);
        if (!o.response.empty() && !writeResponse(o.response, response, error))
            return fail(1, error);
    }
    catch (const std::exception& e)
    {
        return fail(1, e.what());
    }
    return 0;
}
