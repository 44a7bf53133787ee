// j5fx: renders a DSP-library effect, chosen by class name, over a WAV file or a generated
// signal through the host calling order (stream information, parameters, setStreamInfo, then
// per block tempoChanged with the song and bar positions advancing as a playing host's, process
// and, on request, idle), writes the result and prints the observer's notifications and the
// effect's keyed data.

#include "dsp/blocks/Random.h"
#include "dsp/core/J5TextFormat.h"
#include "dsp/core/J5WavWriter.h"
#include "dsp/effects/EffectRegistry.h"
#include "dsp/effects/eq/ParametricEQ.h"
#include "engine/adapters/J5OwnerServices.h"
#include "engine/content/FileSystem.h"
#include "engine/oscillators/WavetableAudioFile.h"
#include "platform/base/FlushDenormalsScope.h"
#include "platform/os/DataFolders.h"
#include "tools/common/ToolFiles.h"
#include "tools/zntrender/WavFileWriter.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Olvex::J5M;

namespace
{
constexpr const char* usage = R"(Usage: j5fx <Class> [in.wav | --signal sine:HZ|noise|impulse|sweep|bursts|silence] [options] [id=value ...]
       j5fx --list          the registered classes
       j5fx --rows <Class>  the parameter rows of a class
       j5fx --help          this text

Renders a library effect through the host calling order and writes a stereo 32-bit float WAV.
  in.wav             Mono or stereo input of at most 128 MiB; or --signal (default "bursts":
                     100 ms of 1 kHz at 0.8, 100 ms of silence, repeated).
  --side in2.wav     A second input pair, given to the effect as input channels 3 and 4.
  -o out.wav         The output file (written beside the target, renamed when complete).
  --content PATH     The content the effect loads from (a folder, a ".zip" archive or a ".zntz"
                     pack; default: the installed "data.zntz").
  --export-folder D  The folder the effect's exports go to (default: the current folder).
  --data KEY=TEXT    After the render, hands TEXT to the effect's setData under KEY (a number or
                     four characters; AudioRecorder's 8 exports its loop to the file TEXT) and
                     prints whether it took it. The effect's idle then runs once.
  --rate R           Sample rate, 1000..768000 Hz (default: the input's, else 48000).
  --block N          Frames per process call, 1..8192 (default 512).
  --channels IN:OUT  1:2, 2:2, 2:6 or 5:5 (default 2:2); a mono input feeds both channels. 2:6
                     runs a six-channel effect (L R Ls Rs C LFE; the extra inputs silent, or
                     --side) and writes a six-channel WAV. 5:5 runs a five-channel effect (L R Ls
                     Rs C, the surround pair and centre flagged as carrying signal): a five-
                     channel input fills all five, a generated signal feeds each of them, a mono
                     or stereo input feeds left and right (--side the surround pair); it writes a
                     five-channel WAV.
  --tempo BPM        Host tempo (default 120; the effect sanitises what it cannot use).
  --seconds S        Length of a generated signal, above 0 and up to 600 (default 2).
  --flags W          The flags word each block starts with (1: input silent).
  --ftz on|off       Flush denormals to zero while rendering (default on, as the plug-in).
  --seed N           Seeds the library's random generator and the noise signal (default 1).
  --idle             Calls idle between blocks.
  --observer         Prints the effect's observer notifications.
  --get KEY,...|all  Prints keyed data after the render: four-character codes or numbers;
                     one value, a curve as comma-separated values, a text
                     ("note") or a byte record (a pattern) as bytes; the
                     ParametricEQ's curve (27) as CSV rows "frequency,dB".
  id=value           Sets a parameter by row id, or by its number as --rows lists it, to a
                     normalised value 0..1 before preparation.

Content the effect asks for and does not find is named on standard error; when the render is
then silent although its input is not, the exit status is 3. Bad arguments give 2, other
failures 1.
)";

const char* const allKeys[] = {"imtl", "imtr", "omtl", "omtr", "iRMt", "RMmt", "rmet", "gmet", "lmet", "envF", "ltcy", "KNEE", "5", "9"};

bool isIntegerKey(const std::string& key) { return key == "ltcy" || key == "9"; }
bool isTextKey(const std::string& key) { return key == "note"; }

int fail(const std::string& message, bool withUsage)
{
    std::fprintf(stderr, "j5fx: %s\n", message.c_str());
    if (withUsage)
        std::fprintf(stderr, "\n%s", usage);
    return withUsage ? 2 : 1;
}

bool readNumber(const char* text, double low, double high, double& value)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= low && v <= high))
        return false;
    value = v;
    return true;
}

bool keyCode(const std::string& key, std::int32_t& code)
{
    if (!key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }) && key.size() < 9)
    {
        code = std::atoi(key.c_str());
        return true;
    }
    if (key.size() != 4)
        return false;
    char text[5] = {key[0], key[1], key[2], key[3], 0};
    code = fourCC(text);
    return true;
}

/** Largest input file read (in.wav, --side). */
constexpr std::size_t kMaxInputBytes = std::size_t{128} << 20;

/** Reads a WAV file of 1 or 2 channels, or of 5 where fiveChannels allows it. */
bool readWavFile(const std::string& path, Znt::Osc::WavetableSampleData& audio, std::string& error, bool fiveChannels = false)
{
    // Read only up to a stated size: an endless input (a device, a pipe) ends with an error.
    std::vector<std::uint8_t> bytes;
    if (!ZntTools::readWholeFile(path, bytes, error, kMaxInputBytes))
        return false;
    Znt::Osc::WavetableReadLimits limits;
    limits.maxSamples = std::int64_t{1} << 27;
    if (!Znt::Osc::WavetableAudioFile::readWav(bytes, audio, error, limits))
    {
        error = "'" + path + "': " + error;
        return false;
    }
    if (audio.channels < 1 || (audio.channels > 2 && !(fiveChannels && audio.channels == 5)))
    {
        error = "'" + path + "' has " + std::to_string(audio.channels) + " channels; mono and stereo files only" +
                (fiveChannels ? ", or five channels" : "");
        return false;
    }
    return true;
}

/** The effect's owner: the content it loads from and the folder its exports go to. */
struct ToolOwner : xvDSP_Parent
{
    explicit ToolOwner(Znt::J5OwnerServices offered) : services(std::move(offered)) {}
    const void* getData(std::int32_t key, std::int64_t* outSize) override { return services.answer(key, outSize); }
    Znt::J5OwnerServices services;
};

/** The value that follows option in the arguments, or fallback; checked again, in order, with
    the other arguments. */
std::string optionValue(int argc, char** argv, const char* option, const std::string& fallback)
{
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return argv[i + 1];
    return fallback;
}

struct PrintingObserver : xvObserver
{
    void notify(xvDSP*, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float value) override
    {
        std::printf("observer: kind %d index %d value %g\n", kind, index, static_cast<double>(value));
    }
};

struct Signal
{
    std::string kind = "bursts";
    double hz = 1000.0;
};

void generate(const Signal& s, float rate, std::uint32_t seed, std::vector<float>& left, std::vector<float>& right)
{
    const double fs = rate;
    std::uint32_t state = seed * 2654435761u + 1u;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        const double t = static_cast<double>(i) / fs;
        float v = 0.0f;
        if (s.kind == "sine")
            v = 0.5f * static_cast<float>(std::sin(6.283185307179586 * s.hz * t));
        else if (s.kind == "noise")
        {
            state = state * 1664525u + 1013904223u;
            v = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.5f;
        }
        else if (s.kind == "impulse")
            v = i == 0 ? 1.0f : 0.0f;
        else if (s.kind == "sweep")
        {
            const double duration = static_cast<double>(left.size()) / fs;
            const double k = std::log(1000.0) / duration; // 20 Hz to 20 kHz
            v = 0.5f * static_cast<float>(std::sin(6.283185307179586 * 20.0 * (std::exp(k * t) - 1.0) / k));
        }
        else if (s.kind == "bursts")
        {
            const auto period = static_cast<std::size_t>(0.2 * fs);
            const bool on = period == 0 || (i % period) < period / 2;
            v = on ? 0.8f * static_cast<float>(std::sin(6.283185307179586 * 1000.0 * t)) : 0.0f;
        }
        left[i] = right[i] = v;
    }
}

void printRows(J5Effect& fx)
{
    for (std::int64_t i = 0; i < fx.getCount(1); ++i)
    {
        const xvParameterInfo* row = fx.getParameterInfo(i);
        if (!row)
            continue;
        char text[parameterTextCapacity] = {};
        char unit[parameterTextCapacity] = {};
        if (row->type)
        {
            row->type->getValueText(text, sizeof text, row->defaultValue);
            row->type->getUnitText(unit, sizeof unit, row->defaultValue);
        }
        std::printf("%2lld %-24s %-20s default %.4f (%s%s%s)%s\n", static_cast<long long>(i), row->id ? row->id : "", row->label ? row->label : "",
                    static_cast<double>(row->defaultValue), text, unit[0] ? " " : "", unit, i < fx.getCount(0) ? "" : " [extra]");
    }
}

bool printKey(J5Effect& fx, const std::string& key, bool quietWhenMissing)
{
    std::int32_t code = 0;
    if (!keyCode(key, code))
        return false;
    std::int64_t size = 0;
    const void* data = fx.getData(code, &size);
    if (!data || size <= 0)
    {
        if (!quietWhenMissing)
            std::printf("%s: size 0 (none)\n", key.c_str());
        return true;
    }
    if (isTextKey(key))
    {
        std::printf("%s: size %lld text %.*s\n", key.c_str(), static_cast<long long>(size), static_cast<int>(size), static_cast<const char*>(data));
        return true;
    }
    if (size % 4 != 0) // a byte record (a pattern)
    {
        std::printf("%s: size %lld bytes ", key.c_str(), static_cast<long long>(size));
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::int64_t i = 0; i < size; ++i)
            std::printf("%s%u", i ? "," : "", static_cast<unsigned>(bytes[i]));
        std::printf("\n");
        return true;
    }
    if (size == 4)
    {
        if (isIntegerKey(key))
            std::printf("%s: size 4 value %d\n", key.c_str(), *static_cast<const std::int32_t*>(data));
        else
            std::printf("%s: size 4 value %.6f\n", key.c_str(), static_cast<double>(*static_cast<const float*>(data)));
        return true;
    }
    if (auto* eq = dynamic_cast<ParametricEQ*>(&fx); eq != nullptr && code == ParametricEQ::keyCurve)
    {
        // The curve against its own frequency axis, one point a row.
        std::printf("frequency,dB\n");
        const auto* db = static_cast<const float*>(data);
        for (std::int64_t i = 0; i < size / 4; ++i)
            std::printf("%.6g,%.6g\n", static_cast<double>(eq->curveFrequency(i)), static_cast<double>(db[i]));
        return true;
    }
    std::printf("%s: size %lld values ", key.c_str(), static_cast<long long>(size));
    const auto* values = static_cast<const float*>(data);
    for (std::int64_t i = 0; i < size / 4; ++i)
        std::printf("%s%.6g", i ? "," : "", static_cast<double>(values[i]));
    std::printf("\n");
    return true;
}

int finishOutput()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail("cannot write to standard output", false);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        if (argc < 2)
            return fail("missing the effect class", true);
        const std::string first = argv[1];
        if (first == "--help" || first == "-h")
        {
            std::fputs(usage, stdout);
            return finishOutput();
        }
        if (first == "--list")
        {
            for (const EffectEntry& e : registeredEffects())
                std::printf("%s\n", e.className);
            return finishOutput();
        }
        if (first == "--rows")
        {
            if (argc != 3)
                return fail("--rows takes one class name", true);
            const auto fx = createEffect(argv[2], nullptr, nullptr);
            if (!fx)
                return fail(std::string("unknown class '") + argv[2] + "' (see --list)", true);
            printRows(*fx);
            return finishOutput();
        }
        if (!first.empty() && first[0] == '-')
            return fail("the first argument is the effect class, not '" + first + "'", true);

        // The owner exists before the effect, which may ask for its content while it is built.
        const std::string installed = Tolvane::Platform::contentFolder() + "data.zntz";
        const std::string contentPath = optionValue(argc, argv, "--content", installed);
        std::shared_ptr<Znt::FileSystem> content;
        {
            std::error_code ec;
            if (std::filesystem::exists(contentPath, ec))
                content.reset(Znt::FileSystem::openPath(contentPath));
            if (!content && contentPath != installed)
                return fail("cannot open the content '" + contentPath + "' (a folder, a .zip archive or a .zntz pack)", true);
        }
        // Content the effect asks for and does not get leaves it quiet without a word: remember it.
        std::vector<std::string> missingContent;
        auto readContent = [content, &missingContent](const std::string& path, std::vector<std::uint8_t>& bytes) {
            const bool read = content && isSafeExportName(path) && content->readWholeFileBytes("", path, bytes);
            if (!read && std::find(missingContent.begin(), missingContent.end(), path) == missingContent.end())
                missingContent.push_back(path);
            return read;
        };
        ToolOwner owner(Znt::J5OwnerServices(readContent, optionValue(argc, argv, "--export-folder", ".")));
        auto effect = createEffect(first.c_str(), &owner, nullptr);
        if (!effect)
            return fail("unknown class '" + first + "' (see --list)", true);

        // Arguments, all checked before any work.
        std::string inPath, sidePath, outPath;
        Signal signal;
        bool signalGiven = false, idle = false, observe = false, ftz = true;
        double rate = 0.0, block = 512.0, tempo = 120.0, seconds = 2.0, flagsWord = 0.0, seed = 1.0;
        int inChannels = 2;
        int outChannels = 2;
        std::vector<std::string> keys;
        std::vector<std::pair<std::int64_t, float>> settings;
        std::vector<std::pair<std::int32_t, std::string>> dataAfter;
        for (int i = 2; i < argc; ++i)
        {
            const std::string arg = argv[i];
            const auto value = [&](const char* what) -> const char* {
                if (i + 1 >= argc)
                    throw std::invalid_argument(arg + " needs " + what);
                return argv[++i];
            };
            if (arg == "-o")
                outPath = value("a file name");
            else if (arg == "--content" || arg == "--export-folder")
                (void)value("a path"); // read before the effect was built
            else if (arg == "--data")
            {
                const std::string d = value("KEY=TEXT");
                const auto eq = d.find('=');
                std::int32_t code = 0;
                if (eq == std::string::npos || !keyCode(d.substr(0, eq), code))
                    return fail("--data takes KEY=TEXT with a number or four characters as the key, not '" + d + "'", true);
                dataAfter.emplace_back(code, d.substr(eq + 1));
            }
            else if (arg == "--side")
                sidePath = value("a file name");
            else if (arg == "--signal")
            {
                const std::string s = value("a signal");
                signalGiven = true;
                if (s.rfind("sine:", 0) == 0)
                {
                    signal.kind = "sine";
                    if (!readNumber(s.c_str() + 5, 0.001, 384000.0, signal.hz))
                        return fail("--signal sine:HZ needs a frequency above 0, not '" + s + "'", true);
                }
                else if (s == "noise" || s == "impulse" || s == "sweep" || s == "bursts" || s == "silence")
                    signal.kind = s;
                else
                    return fail("unknown signal '" + s + "'", true);
            }
            else if (arg == "--rate")
            {
                if (!readNumber(value("a rate"), 1000.0, 768000.0, rate))
                    return fail("--rate needs a rate from 1000 to 768000 Hz, not '" + std::string(argv[i]) + "'", true);
            }
            else if (arg == "--block")
            {
                if (!readNumber(value("a frame count"), 1.0, 8192.0, block) || block != std::floor(block))
                    return fail("--block needs a whole number from 1 to 8192, not '" + std::string(argv[i]) + "'", true);
            }
            else if (arg == "--channels")
            {
                const std::string c = value("IN:OUT");
                if (c == "1:2")
                    inChannels = 1;
                else if (c == "2:2")
                    inChannels = 2;
                else if (c == "2:6")
                    outChannels = 6;
                else if (c == "5:5")
                    inChannels = outChannels = 5;
                else
                    return fail("channel layout '" + c + "' refused: " + first + " takes 1:2, 2:2, 2:6 or 5:5", true);
            }
            else if (arg == "--tempo")
            {
                if (!readNumber(value("a tempo"), -1e9, 1e9, tempo))
                    return fail("--tempo needs a number, not '" + std::string(argv[i]) + "'", true);
            }
            else if (arg == "--seconds")
            {
                if (!readNumber(value("a length"), 1e-6, 600.0, seconds))
                    return fail("--seconds needs a length above 0 and up to 600, not '" + std::string(argv[i]) + "'", true);
            }
            else if (arg == "--flags")
            {
                if (!readNumber(value("a flags word"), 0.0, 4294967295.0, flagsWord) || flagsWord != std::floor(flagsWord))
                    return fail("--flags needs a whole number, not '" + std::string(argv[i]) + "'", true);
            }
            else if (arg == "--ftz")
            {
                const std::string f = value("on or off");
                if (f != "on" && f != "off")
                    return fail("--ftz takes on or off, not '" + f + "'", true);
                ftz = f == "on";
            }
            else if (arg == "--seed")
            {
                if (!readNumber(value("a number"), 0.0, 4294967295.0, seed) || seed != std::floor(seed))
                    return fail("--seed needs a whole number, not '" + std::string(argv[i]) + "'", true);
            }
            else if (arg == "--idle")
                idle = true;
            else if (arg == "--observer")
                observe = true;
            else if (arg == "--get")
            {
                std::string list = value("keys");
                if (list == "all")
                    keys.assign(std::begin(allKeys), std::end(allKeys));
                else
                    for (std::size_t start = 0; start <= list.size();)
                    {
                        const std::size_t comma = std::min(list.find(',', start), list.size());
                        const std::string key = list.substr(start, comma - start);
                        std::int32_t code = 0;
                        if (!keyCode(key, code))
                            return fail("'" + key + "' is not a key (four characters or a number)", true);
                        keys.push_back(key);
                        start = comma + 1;
                    }
            }
            else if (const auto eq = arg.find('='); eq != std::string::npos && eq > 0 && arg[0] != '-')
            {
                const std::string id = arg.substr(0, eq);
                int index = effect->findParameter(id.c_str(), 0);
                // A row's number, as --rows lists it, names it too (extra rows included).
                const bool number = !id.empty() && id.size() < 10 && id.find_first_not_of("0123456789") == std::string::npos;
                if (index < 0 && number && std::stoll(id) < effect->getCount(1) && effect->getParameterInfo(std::stoll(id)) != nullptr)
                    index = static_cast<int>(std::stoll(id));
                if (index < 0)
                    return fail(first + " has no row '" + id + "' (see --rows " + first + ")", true);
                double v = 0.0;
                if (!readNumber(arg.c_str() + eq + 1, 0.0, 1.0, v))
                    return fail("the value of '" + id + "' must be a number from 0 to 1, not '" + arg.substr(eq + 1) + "'", true);
                settings.emplace_back(index, static_cast<float>(v));
            }
            else if (arg[0] != '-' && inPath.empty() && !signalGiven)
                inPath = arg;
            else
                return fail("unexpected argument '" + arg + "'", true);
        }
        if (!inPath.empty() && signalGiven)
            return fail("give an input file or --signal, not both", true);

        // Input.
        std::string error;
        const bool five = inChannels == 5;
        std::vector<float> inL, inR, sideL, sideR, inC;
        if (!inPath.empty())
        {
            Znt::Osc::WavetableSampleData audio;
            if (!readWavFile(inPath, audio, error, five))
                return fail(error, true);
            if (rate == 0.0)
                rate = audio.sampleRate;
            if (!(rate >= 1000.0 && rate <= 768000.0))
                return fail("'" + inPath + "' has an unusable sample rate", true);
            const auto frames = static_cast<std::size_t>(audio.frames);
            inL.assign(audio.channel(0), audio.channel(0) + frames);
            const int second = audio.channels > 1 && inChannels > 1 ? 1 : 0;
            inR.assign(audio.channel(second), audio.channel(second) + frames);
            if (audio.channels == 5)
            {
                sideL.assign(audio.channel(2), audio.channel(2) + frames);
                sideR.assign(audio.channel(3), audio.channel(3) + frames);
                inC.assign(audio.channel(4), audio.channel(4) + frames);
            }
        }
        else
        {
            if (rate == 0.0)
                rate = 48000.0;
            const auto frames = static_cast<std::size_t>(std::max(1.0, std::round(seconds * rate)));
            inL.assign(frames, 0.0f);
            inR.assign(frames, 0.0f);
            generate(signal, static_cast<float>(rate), static_cast<std::uint32_t>(seed), inL, inR);
            if (five) // a generated signal feeds every channel
            {
                sideL = inL;
                sideR = inR;
                inC = inL;
            }
        }
        if (!sidePath.empty() && sideL.empty())
        {
            Znt::Osc::WavetableSampleData side;
            if (!readWavFile(sidePath, side, error))
                return fail(error, true);
            sideL.assign(inL.size(), 0.0f);
            sideR.assign(inL.size(), 0.0f);
            const auto n = std::min<std::size_t>(inL.size(), static_cast<std::size_t>(side.frames));
            std::copy_n(side.channel(0), n, sideL.begin());
            std::copy_n(side.channel(side.channels > 1 ? 1 : 0), n, sideR.begin());
        }

        // The host calling order.
        seedRandomForThisThread(static_cast<std::uint32_t>(seed));
        xvStreamInfo info;
        info.setSampleRate(static_cast<float>(rate));
        info.blockSize = static_cast<std::int32_t>(block);
        info.inputChannels = five ? 5 : sidePath.empty() ? 2 : 4;
        info.outputChannels = outChannels;
        if (!info.setTempo(tempo))
            info.tempo = tempo; // a tempo the record refuses (not finite) still reaches the effect
        info.playing = true;
        if (observe)
            effect->setObserver(new PrintingObserver);
        for (const auto& [index, v] : settings)
            effect->setParameter(index, v);
        effect->setStreamInfo(&info);

        const auto frames = static_cast<std::int64_t>(block);
        const std::size_t total = inL.size();
        std::vector<float> outL(total), outR(total);
        std::vector<float> workL(static_cast<std::size_t>(frames)), workR(static_cast<std::size_t>(frames));
        std::vector<float> workSL(static_cast<std::size_t>(frames)), workSR(static_cast<std::size_t>(frames));
        std::vector<float> workC(static_cast<std::size_t>(frames));
        const bool manyOut = outChannels > 2; // every output channel kept whole for the file
        // Every effect is given eight input and eight output channels, so a six-channel effect (or
        // a tester that counts to eight) never reads past the arrays: the channels beyond the
        // layout are silent scratch buffers, cleared per block.
        std::vector<float> silentIn(static_cast<std::size_t>(frames) * 4);
        std::vector<float> extraOut[4], scratchOut(static_cast<std::size_t>(frames) * 2);
        for (int c = 0; c < 4; ++c)
            extraOut[c].assign(manyOut ? total : static_cast<std::size_t>(frames), 0.0f);
        {
            std::unique_ptr<FlushDenormalsScope> flush;
            const unsigned savedCsr = _mm_getcsr();
            if (ftz)
                flush = std::make_unique<FlushDenormalsScope>();
            else
                _mm_setcsr(savedCsr & ~0x8040u);
            for (std::size_t start = 0; start < total; start += static_cast<std::size_t>(frames))
            {
                const auto n = static_cast<std::int64_t>(std::min<std::size_t>(static_cast<std::size_t>(frames), total - start));
                std::copy_n(inL.data() + start, n, workL.data());
                std::copy_n(inR.data() + start, n, workR.data());
                if (!sideL.empty())
                {
                    std::copy_n(sideL.data() + start, n, workSL.data());
                    std::copy_n(sideR.data() + start, n, workSR.data());
                }
                if (!inC.empty())
                    std::copy_n(inC.data() + start, n, workC.data());
                std::fill(silentIn.begin(), silentIn.end(), 0.0f);
                std::fill(scratchOut.begin(), scratchOut.end(), 0.0f);
                float* in[8] = {workL.data(), workR.data(), workSL.data(), workSR.data(), five ? workC.data() : silentIn.data(),
                                silentIn.data() + frames, silentIn.data() + 2 * frames, silentIn.data() + 3 * frames};
                const std::size_t extraStart = manyOut ? start : 0;
                if (!manyOut)
                    for (auto& e : extraOut)
                        std::fill(e.begin(), e.end(), 0.0f);
                float* out[8] = {outL.data() + start, outR.data() + start, extraOut[0].data() + extraStart, extraOut[1].data() + extraStart,
                                 extraOut[2].data() + extraStart, extraOut[3].data() + extraStart, scratchOut.data(), scratchOut.data() + frames};
                info.updateBarStart();
                effect->tempoChanged(xvTempoChange::tempo, 0.0);
                std::uint64_t flags = static_cast<std::uint64_t>(flagsWord);
                if (five) // the surround pair and the centre carry signal
                    flags |= xvProcessFlags::channels3And4 | xvProcessFlags::channel5;
                effect->process(in, out, n, &flags, 0);
                if (flags & xvProcessFlags::outputSilent)
                    for (int c = 0; c < outChannels; ++c)
                        std::fill_n(out[c], n, 0.0f);
                info.advancePosition(static_cast<int>(n));
                if (idle)
                    effect->idle();
            }
            if (!ftz)
                _mm_setcsr(savedCsr);
        }

        if (!outPath.empty())
        {
            if (manyOut)
            {
                const auto count = static_cast<std::size_t>(outChannels);
                std::vector<float> interleaved(total * count);
                const std::vector<float>* channels[6] = {&outL, &outR, &extraOut[0], &extraOut[1], &extraOut[2], &extraOut[3]};
                for (std::size_t i = 0; i < total; ++i)
                    for (std::size_t c = 0; c < count; ++c)
                        interleaved[i * count + c] = (*channels[c])[i];
                J5WavWriter writer;
                if (!writer.open(outPath.c_str(), static_cast<std::int32_t>(rate), 32, outChannels) ||
                    !writer.writeData32(interleaved.data(), static_cast<std::int64_t>(interleaved.size())) || !writer.finish())
                    return fail("cannot write '" + outPath + "'", false);
            }
            else if (!ZntRender::writeStereoWav(outPath, outL, outR, static_cast<int>(rate), ZntRender::WavFormat::float32, error))
                return fail(error, false);
            std::printf("%s: %zu frames at %d Hz through %s in blocks of %lld\n", outPath.c_str(), total, static_cast<int>(rate),
                        first.c_str(), static_cast<long long>(frames));
        }
        if (!missingContent.empty())
        {
            const std::string where = content ? "it is not in '" + contentPath + "'"
                                              : "no content was given and none is installed at '" + installed + "'; see --content";
            for (const std::string& path : missingContent)
                std::fprintf(stderr, "j5fx: %s found no content \"%s\" (%s)\n", first.c_str(), path.c_str(), where.c_str());
            // Sound was expected where the input had some: an output that stayed silent is a failure.
            const auto peakOf = [](const std::vector<float>& a, const std::vector<float>& b) {
                float p = 0.0f;
                for (std::size_t i = 0; i < a.size(); ++i)
                    p = std::max({p, std::fabs(a[i]), std::fabs(b[i])});
                return p;
            };
            if (peakOf(inL, inR) > 1e-4f && !(peakOf(outL, outR) > 1e-4f))
            {
                std::fprintf(stderr, "j5fx: the render is silent without that content\n");
                return 3;
            }
        }
        const bool all = keys.size() == std::size(allKeys) && keys.front() == allKeys[0];
        for (const std::string& key : keys)
            printKey(*effect, key, all);
        for (const auto& [code, text] : dataAfter)
            std::printf("data %d: %s\n", code, effect->setData(code, text.data(), static_cast<std::int64_t>(text.size())) ? "taken" : "refused");
        effect->idle(); // work the effect left for the main thread (a captured profile) is done now
        return finishOutput();
    }
    catch (const std::invalid_argument& e)
    {
        return fail(e.what(), true);
    }
    catch (const std::exception& e)
    {
        return fail(std::string("failed: ") + e.what(), false);
    }
}
