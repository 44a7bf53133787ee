// j5synth: builds a synth engine by its type name in the test patch host, applies parameter
// values and keyed data, plays a Standard MIDI File through it and writes a 32-bit float WAV.

#include "dsp/core/J5WavWriter.h"
#include "tests/support/dsp/TestPatch.h"
#include "tools/common/ToolFiles.h"
#include "tools/j5synth/InputFile.h"
#include "tools/j5synth/UnitTrace.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace J5Test;

constexpr const char* usage = R"(Usage: j5synth <TypeName> in.mid out.wav [options]
       j5synth --list | --help
       (and j5synth --trace, below)
Builds the named synth engine in the test patch host (64 shared voices), plays the MIDI file
through it and writes a stereo 32-bit float WAV (the file's length plus one second of tail).
The engine runs a tenth of a second (not written) with its settings before the file starts.
Options:
  --rate R          sample rate in Hz (default 48000)
  --block N         frames per block, 1..8192 (default 512)
  --set id=value    sets the parameter with that row id to a normalised value 0..1 (repeatable)
  --data key=path   hands path to the engine's setData under key: a four-character code or a
                    number (repeatable), before the --set values; a key the engine answers false
                    to is reported (some engines take data and answer false) and the render goes on
  --seed N          seeds the random generators so renders repeat
  --input in.wav    an audio file the engine gets as its input (the Harmonizer sings it); a mono
                    file feeds both channels, another rate is resampled, silence follows its end;
                    at most 256 MiB, at a rate from 1000 to 768000 Hz
  --time            prints the real-time factor and ns per voice-sample
  --list            prints the registered type names
Exit status: 0 written, 1 failed (unreadable MIDI, write error), 2 bad arguments, 3 written but
silent (nothing above -120 dBFS): the error output says what the engine missed (its content, an
input, a note).
)";

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "j5synth: %s\n", message.c_str());
    return code;
}

/** What an engine that sounds only with content of its own, or with an input, needs: the data key
    (empty for the input) and how to give it. */
struct Need
{
    const char* type;
    const char* key;
    const char* how;
};
constexpr Need needs[] = {
    {"TonewheelOrgan", "11", "its tonewheel file: --data 11=<file> (the format is in dsp/synths/tonewheelorgan/TonewheelOrgan.h)"},
    {"PhysicalModel", "3", "an excitation sample: --data 3=<sample.wav>"},
    {"Sampler", "195", "a sample or a sample map: --data 195=<sample.wav>"},
    {"Scratcher", "5", "a sample to scratch: --data 5=<sample.wav>"},
    {"Harmonizer", "", "an input to sing: --input <voice.wav>, or its test tone: --set Test=<0..1>"},
    {"DrumSynth", "284", "a kit folder: --data 284=<folder> (without kits only its metal layers sound, off at the defaults: "
                         "--set MKtOn=1)"},
};

bool parseNumber(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0';
}

bool parseKey(const std::string& text, std::int32_t& key)
{
    double n = 0.0;
    if (parseNumber(text, n) && n == static_cast<double>(static_cast<std::int32_t>(n)))
    {
        key = static_cast<std::int32_t>(n);
        return true;
    }
    if (text.size() != 4)
        return false;
    key = static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
                                    (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
                                    (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])));
    return true;
}

struct Options
{
    std::string type, midi, wav;
    double rate = 48000.0;
    int block = 512;
    std::vector<std::pair<std::string, std::string>> sets, data;
    std::string input;
    bool seeded = false, timed = false;
    std::uint32_t seed = 0;
};

int run(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--trace") == 0)
        return J5SynthTrace::run(argc, argv, 2);
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        auto pair = [](const std::string& text, std::pair<std::string, std::string>& out) {
            const auto eq = text.find('=');
            if (eq == std::string::npos || eq == 0)
                return false;
            out = {text.substr(0, eq), text.substr(eq + 1)};
            return true;
        };
        std::string v;
        double n = 0.0;
        if (a == "--help" || a == "-h" || a == "--list")
        {
            if (a == "--list")
                for (const std::string& name : registeredTypeNames())
                    std::printf("%s\n", name.c_str());
            else
            {
                std::fputs(usage, stdout);
                std::fputs(J5SynthTrace::usage, stdout);
            }
            std::string error;
            return ZntTools::finishStandardOutput(error) ? 0 : fail(1, error);
        }
        if (a == "--rate")
        {
            if (!value(v) || !parseNumber(v, n) || !(n >= 8000.0 && n <= 384000.0))
                return fail(2, "--rate needs a rate between 8000 and 384000 Hz");
            o.rate = n;
        }
        else if (a == "--block")
        {
            if (!value(v) || !parseNumber(v, n) || !(n >= 1.0 && n <= 8192.0) || n != static_cast<int>(n))
                return fail(2, "--block needs a whole number of frames between 1 and 8192");
            o.block = static_cast<int>(n);
        }
        else if (a == "--seed")
        {
            if (!value(v) || !parseNumber(v, n) || n < 0.0 || n > 4294967295.0)
                return fail(2, "--seed needs a number between 0 and 4294967295");
            o.seeded = true;
            o.seed = static_cast<std::uint32_t>(n);
        }
        else if (a == "--set" || a == "--data")
        {
            std::pair<std::string, std::string> p;
            if (!value(v) || !pair(v, p))
                return fail(2, a + " needs key=value");
            (a == "--set" ? o.sets : o.data).push_back(p);
        }
        else if (a == "--input")
        {
            if (!value(o.input) || o.input.empty())
                return fail(2, "--input needs an audio file");
        }
        else if (a == "--time")
            o.timed = true;
        else if (a.size() > 1 && a[0] == '-')
            return fail(2, "unknown option " + a + " (see --help)");
        else
            positional.push_back(a);
    }
    if (positional.size() != 3)
        return fail(2, "expected <TypeName> in.mid out.wav (see --help)");
    o.type = positional[0];
    o.midi = positional[1];
    o.wav = positional[2];

    if (!findDspType(o.type))
        return fail(2, "unknown type name \"" + o.type + "\" (see --list)");
    if (o.seeded)
        setRandomSeedForThread(o.seed);

    MidiToEvents midi;
    std::string error;
    if (!loadMidiEvents(o.midi, o.rate, midi, error))
        return fail(1, "cannot read " + o.midi + ": " + error);

    TestPatch patch;
    BlockDriver driver(patch, o.type, static_cast<float>(o.rate), o.block);
    if (!driver.valid())
        return fail(1, "cannot build " + o.type);
    xvDSP* node = driver.dsp();
    // Data first: content it hands over fills the lists that --set then chooses from.
    std::vector<std::string> refused, taken;
    for (const auto& [keyText, path] : o.data)
    {
        std::int32_t key = 0;
        if (!parseKey(keyText, key))
            return fail(2, "data key \"" + keyText + "\" is neither a number nor four characters");
        const bool took = node->setData(key, path.c_str(), static_cast<std::int64_t>(path.size() + 1));
        (took ? taken : refused).push_back(keyText);
        if (!took)
            std::fprintf(stderr,
                         "j5synth: the engine answered false to data key \"%s\" (%s): it refused the data, or took it "
                         "without saying so (DrumSynth answers false to the content folder it loads); playing on\n",
                         keyText.c_str(), path.c_str());
    }
    for (const auto& [id, text] : o.sets)
    {
        const int index = node->findParameter(id.c_str(), 0);
        double n = 0.0;
        if (index < 0)
            return fail(2, "unknown parameter id \"" + id + "\" of " + o.type);
        if (!parseNumber(text, n) || !(n >= 0.0 && n <= 1.0))
            return fail(2, "value of " + id + " must be a normalised number 0..1");
        node->setParameter(index, static_cast<float>(n));
    }
    // Engines apply some settings at their next block (a new voice count drops what plays) and
    // glide others from their defaults: a tenth of a second of silence before the phrase.
    driver.settle(static_cast<std::int64_t>(o.rate * 0.1));

    std::vector<float> inputLeft, inputRight;
    if (!o.input.empty())
    {
        if (!J5SynthInput::loadInput(o.input, o.rate, inputLeft, inputRight, error))
            return fail(1, "cannot read " + o.input + ": " + error);
        driver.setInput(inputLeft.data(), inputRight.data(), static_cast<std::int64_t>(inputLeft.size()));
    }

    const std::int64_t total = midi.lengthFrames + static_cast<std::int64_t>(o.rate);
    std::vector<float> left, right;
    const auto start = std::chrono::steady_clock::now();
    driver.render(midi.events, total, left, right, o.block);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<float> interleaved(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    J5WavWriter writer;
    if (!writer.open(o.wav.c_str(), static_cast<std::int32_t>(o.rate), 32, 2) ||
        !writer.writeData32(interleaved.data(), static_cast<std::int64_t>(interleaved.size())) || !writer.finish())
        return fail(1, "cannot write " + o.wav);

    // An engine that had nothing to play from renders silence (nothing above -120 dBFS, what its
    // filters leave of nothing): say what it missed.
    const auto silent = [](const std::vector<float>& x) {
        return std::all_of(x.begin(), x.end(), [](float v) { return std::fabs(v) <= 1.0e-6f; });
    };
    if (silent(left) && silent(right))
    {
        std::vector<std::string> missed;
        for (const Need& need : needs)
            if (o.type == need.type)
            {
                const bool given = need.key[0] == '\0' ? !o.input.empty() || !o.sets.empty()
                                                        : std::find(taken.begin(), taken.end(), need.key) != taken.end();
                if (!given)
                    missed.push_back(std::string("it needs ") + need.how);
            }
        for (const std::string& key : refused)
            missed.push_back("it refused the data of key \"" + key + "\"");
        if (std::none_of(midi.events.begin(), midi.events.end(), [](const TimedEvent& e) { return e.event.kind == 0x10; }))
            missed.push_back("the MIDI file starts no note");
        if (missed.empty())
            missed.push_back("nothing it was given made it sound");
        std::string why;
        for (const std::string& m : missed)
            why += (why.empty() ? "" : "; ") + m;
        std::fprintf(stderr, "j5synth: %s rendered silence: %s\n", o.type.c_str(), why.c_str());
        if (!o.timed)
            return 3;
    }

    if (o.timed)
    {
        const double audio = static_cast<double>(total) / o.rate;
        const double voiceSamples = static_cast<double>(driver.voiceFrames());
        std::printf("real-time factor: %.1f\n", seconds > 0.0 ? audio / seconds : 0.0);
        std::printf("ns per voice-sample: %.2f\n", voiceSamples > 0.0 ? seconds * 1e9 / voiceSamples : 0.0);
        if (!ZntTools::finishStandardOutput(error))
            return fail(1, error);
        if (silent(left) && silent(right))
            return 3;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        return run(argc, argv);
    }
    catch (const std::exception& e)
    {
        return fail(1, e.what());
    }
}
