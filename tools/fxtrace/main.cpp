// fxtrace: runs one engine effect, created by id through the effects factory, over a WAV file
// or a generated signal; writes the audio it leaves and, per block, the module's named outputs
// (the VU meter's peaks, the zero-crossing value) as CSV, and says whether the audio left the
// effect bit-identical.

#include "engine/effects/ZntQmodSource.h"
#include "engine/effects/VuMeterEffect.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"
#include "engine/oscillators/WavetableAudioFile.h"
#include "engine/registry/ModuleRegistration.h"
#include "platform/base/AtomicFile.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "kernel/NumberText.h"
#include "tools/common/ToolFiles.h"
#include "tools/zntrender/WavFileWriter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr const char* usage = R"(Usage: fxtrace --effect ID (--in FILE.wav | --signal sine|noise|silence)
              [--out OUT.wav] [--csv OUT.csv] [--settings JSON] [--seconds S] [--rate HZ]
              [--block N] [--expect-identical] [--expect-moving NAME]

Creates the engine effect ID (for example "@FXVU", "@ZCEXT", "@Gain") at its global level and
renders the input through it in place, in blocks of N frames (default 256, 1..8192). A
generated signal lasts S seconds (default 1, up to 600) at HZ (default 48000): "sine" is 220 Hz
at 0.5 on the left and 330 Hz at 0.8 on the right, "noise" is white noise at 0.5, "silence" is 0.
A WAV file keeps its own rate; mono is played on both channels.

--out writes the audio the effect leaves (32-bit float WAV); --csv writes one line per block:
"block,frame" and the value of each named output of the module (none for most effects).
--settings gives the module's settings object as JSON (its "pluginSettings").
The VU meter is measured as a display would: the tool listens to its meter.

The last line printed says whether the audio left the effect bit-identical to its input.
--expect-identical fails (status 1) when it did not; --expect-moving NAME fails when the named
output never changed during the render.

Exit status: 0 on success, 1 when a file cannot be read or written or an expectation fails,
2 for a bad command line or an unknown effect id.
)";

struct Options
{
    std::string effect;
    std::string input;
    std::string signal;
    std::string out;
    std::string csv;
    std::string settings;
    std::string expectMoving;
    double seconds = 1.0;
    double rate = 48000.0;
    int block = 256;
    bool expectIdentical = false;
};

int badArgument(const std::string& what)
{
    std::fprintf(stderr, "fxtrace: %s (see --help)\n", what.c_str());
    return 2;
}

/** Parses the command line; 0 when it is good, else the exit status (help prints and gives -1). */
int parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return -1;
        if (arg == "--expect-identical")
        {
            o.expectIdentical = true;
            continue;
        }
        if (i + 1 >= argc)
            return badArgument("missing value after \"" + arg + "\"");
        const std::string value = argv[++i];
        double number = 0.0;
        std::int64_t whole = 0;
        if (arg == "--effect")
            o.effect = value;
        else if (arg == "--in")
            o.input = value;
        else if (arg == "--signal")
            o.signal = value;
        else if (arg == "--out")
            o.out = value;
        else if (arg == "--csv")
            o.csv = value;
        else if (arg == "--settings")
            o.settings = value;
        else if (arg == "--expect-moving")
            o.expectMoving = value;
        else if (arg == "--seconds" && Tolvane::parseDouble(value, number) && number > 0.0 && number <= 600.0)
            o.seconds = number;
        else if (arg == "--rate" && Tolvane::parseDouble(value, number) && number >= 8000.0 && number <= 384000.0)
            o.rate = number;
        else if (arg == "--block" && Tolvane::parseInt(value, whole) && whole >= 1 && whole <= 8192)
            o.block = static_cast<int>(whole);
        else
            return badArgument("bad argument \"" + arg + " " + value + "\"");
    }
    if (o.effect.empty())
        return badArgument("no --effect given");
    if (o.input.empty() == o.signal.empty())
        return badArgument("give exactly one of --in and --signal");
    if (!o.signal.empty() && o.signal != "sine" && o.signal != "noise" && o.signal != "silence")
        return badArgument("unknown signal \"" + o.signal + "\"");
    return 0;
}

/** The input audio, planar stereo. */
struct Audio
{
    std::vector<float> left;
    std::vector<float> right;
    double rate = 48000.0;
};

bool readInput(const Options& o, Audio& audio, std::string& error)
{
    if (!o.signal.empty())
    {
        audio.rate = o.rate;
        const auto frames = static_cast<std::size_t>(std::llround(o.seconds * o.rate));
        audio.left.assign(frames, 0.0f);
        audio.right.assign(frames, 0.0f);
        std::uint32_t seed = 0x12345678u;
        for (std::size_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / o.rate;
            if (o.signal == "sine")
            {
                audio.left[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 220.0 * t));
                audio.right[i] = static_cast<float>(0.8 * std::sin(2.0 * 3.141592653589793 * 330.0 * t));
            }
            else if (o.signal == "noise")
            {
                seed = seed * 1664525u + 1013904223u;
                audio.left[i] = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
                seed = seed * 1664525u + 1013904223u;
                audio.right[i] = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
            }
        }
        return true;
    }
    std::vector<std::uint8_t> bytes;
    if (!ZntTools::readWholeFile(o.input, bytes, error))
        return false;
    Znt::Osc::WavetableSampleData data;
    if (!Znt::Osc::WavetableAudioFile::readWav(bytes, data, error))
    {
        error = o.input + ": " + error;
        return false;
    }
    audio.rate = data.sampleRate;
    audio.left.assign(data.channel(0), data.channel(0) + data.frames);
    const float* right = data.channels > 1 ? data.channel(1) : data.channel(0);
    audio.right.assign(right, right + data.frames);
    return true;
}

/** Writes text to path through a temporary file; false with error set on failure. */
bool writeText(const std::string& path, const std::string& text, std::string& error)
{
    if (Tolvane::writeFileAtomically(path, text, &error))
        return true;
    error = path + ": " + error;
    return false;
}

struct DestroyModule
{
    void operator()(Znt::ZntPlugin* module) const { module->destroy(); }
};

int run(const Options& o)
{
    Znt::registerAllModules();
    std::unique_ptr<Znt::ZntEffect, DestroyModule> effect(Znt::EffectsFactory::instance()->createPlugin(o.effect, nullptr, "fx"));
    if (!effect)
    {
        std::fprintf(stderr, "fxtrace: unknown effect id \"%s\"\n", o.effect.c_str());
        return 2;
    }
    Audio audio;
    std::string error;
    if (!readInput(o, audio, error))
    {
        std::fprintf(stderr, "fxtrace: %s\n", error.c_str());
        return 1;
    }
    if (!o.settings.empty())
    {
        picojson::value settings;
        const std::string parseError = Tolvane::JsonText::parse(o.settings, settings);
        if (!parseError.empty() || effect->getSettings() == nullptr)
            return badArgument(parseError.empty() ? "this effect has no settings" : "--settings: " + parseError);
        picojson::value state;
        effect->getState(state);
        state.get<picojson::object>()["pluginSettings"] = settings;
        (void)effect->setState(state);
    }

    effect->sampleRateChanged(static_cast<float>(audio.rate));
    effect->blockSizeChanged(o.block);
    effect->start();
    effect->setProcessingLevel(1);
    effect->rebuildVoices(false, true);
    // The tool reads the meter as a display does, so its levels move.
    auto* meter = dynamic_cast<Znt::VuMeterEffect*>(effect.get());
    if (meter != nullptr)
        meter->getVuMeterProvider()->addListener();
    auto* outputs = dynamic_cast<Znt::ZntQmodSource*>(effect.get());

    std::vector<float> left = audio.left;
    std::vector<float> right = audio.right;
    std::string csv = "block,frame";
    const int numOutputs = outputs != nullptr ? outputs->getNumOutputs() : 0;
    for (int k = 0; k < numOutputs; ++k)
        csv += "," + outputs->getOutputName(k);
    csv += "\n";
    int movingIndex = -1;
    for (int k = 0; k < numOutputs; ++k)
        if (outputs->getOutputName(k) == o.expectMoving)
            movingIndex = k;
    if (!o.expectMoving.empty() && movingIndex < 0)
        return badArgument("the effect has no output \"" + o.expectMoving + "\"");
    float firstValue = 0.0f;
    bool moved = false;

    const std::size_t frames = left.size();
    std::size_t block = 0;
    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(o.block), ++block)
    {
        const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(o.block), frames - start));
        float* channels[2] = {left.data() + start, right.data() + start};
        effect->beginBlock();
        effect->render(channels, channels, 0, count);
        csv += std::to_string(block) + "," + std::to_string(start);
        for (int k = 0; k < numOutputs; ++k)
            csv += "," + Tolvane::formatFixed(outputs->getOutputValue(k), 6);
        csv += "\n";
        if (movingIndex >= 0)
        {
            const float v = outputs->getOutputValue(movingIndex);
            if (block == 0)
                firstValue = v;
            else if (v != firstValue)
                moved = true;
        }
    }
    if (meter != nullptr)
        meter->getVuMeterProvider()->removeListener();

    if (!o.out.empty() && !ZntRender::writeStereoWav(o.out, left, right, static_cast<int>(std::lround(audio.rate)),
                                                     ZntRender::WavFormat::float32, error))
    {
        std::fprintf(stderr, "fxtrace: %s\n", error.c_str());
        return 1;
    }
    if (!o.csv.empty() && !writeText(o.csv, csv, error))
    {
        std::fprintf(stderr, "fxtrace: %s\n", error.c_str());
        return 1;
    }
    const bool identical = std::memcmp(left.data(), audio.left.data(), frames * sizeof(float)) == 0 &&
                           std::memcmp(right.data(), audio.right.data(), frames * sizeof(float)) == 0;
    std::printf("%s (%s): %zu frames in %zu blocks, %d named outputs\n", o.effect.c_str(), effect->getDisplayName().c_str(),
                frames, block, numOutputs);
    for (int k = 0; k < numOutputs; ++k)
        std::printf("  %s = %s\n", outputs->getOutputName(k).c_str(), Tolvane::formatFixed(outputs->getOutputValue(k), 6).c_str());
    std::printf("audio bit-identical to input: %s\n", identical ? "yes" : "no");
    if (!ZntTools::finishStandardOutput(error))
    {
        std::fprintf(stderr, "fxtrace: %s\n", error.c_str());
        return 1;
    }
    if (o.expectIdentical && !identical)
    {
        std::fprintf(stderr, "fxtrace: the audio changed\n");
        return 1;
    }
    if (movingIndex >= 0 && !moved)
    {
        std::fprintf(stderr, "fxtrace: \"%s\" never changed\n", o.expectMoving.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    const int parsed = parse(argc, argv, options);
    if (parsed == -1)
    {
        std::fputs(usage, stdout);
        std::string error;
        return ZntTools::finishStandardOutput(error) ? 0 : 1;
    }
    if (parsed != 0)
        return parsed;
    Tolvane::setMainThread();
    try
    {
        return run(options);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "fxtrace: %s\n", e.what());
        return 1;
    }
}
