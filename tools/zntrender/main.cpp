// zntrender: renders a Standard MIDI File through an instrument built from an instrument state
// document (a preset), and writes a stereo WAV file.

#include "InstrumentRenderer.h"
#include "SmfReader.h"
#include "WavFileWriter.h"
#include "kernel/Json.h"
#include "kernel/NumberText.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr const char* usage = R"(Usage: zntrender --preset FILE.json --midi FILE.mid --out FILE.wav [options]

Builds an instrument from an instrument state document (a preset file), plays a Standard
MIDI File through it and writes a stereo WAV file.

Options:
  --preset FILE     instrument state document (JSON) to build the sound from
  --midi FILE       Standard MIDI File (format 0, 1 or 2) to play
  --out FILE        WAV file to write
  --rate HZ         sample rate, 8000..384000 (default 44100)
  --block FRAMES    host block size, 1..8192 (default 512)
  --tail SECONDS    time rendered after the MIDI file ends, 0..60 (default 2)
  --format F        pcm16 or float (default pcm16)
  --time            print the render time as a fraction of real time
  --expect-sound    fail (exit 3) when the render is silent
  --help            show this text
)";

struct Options
{
    std::string preset;
    std::string midi;
    std::string out;
    double rate = 44100.0;
    std::int64_t block = 512;
    double tail = 2.0;
    ZntRender::WavFormat format = ZntRender::WavFormat::pcm16;
    bool time = false;
    bool expectSound = false;
};

int fail(const std::string& message, int code = 1)
{
    std::fprintf(stderr, "zntrender: %s\n", message.c_str());
    return code;
}

/** A message from outside data, printable and short. */
std::string printable(const std::string& text)
{
    std::string out;
    for (char c : text.substr(0, 120))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

/** Parses the command line; false with a message for anything it cannot use. */
bool parseArguments(int argc, char** argv, Options& o, bool& help, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
            {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h")
            help = true;
        else if (arg == "--time")
            o.time = true;
        else if (arg == "--expect-sound")
            o.expectSound = true;
        else if (arg == "--preset" || arg == "--midi" || arg == "--out")
        {
            if (!value(arg == "--preset" ? o.preset : arg == "--midi" ? o.midi : o.out))
                return false;
        }
        else if (arg == "--rate" || arg == "--tail")
        {
            double number = 0.0;
            if (!value(text) || !Tolvane::parseDouble(text, number))
            {
                error = error.empty() ? arg + " needs a number, not \"" + text + "\"" : error;
                return false;
            }
            (arg == "--rate" ? o.rate : o.tail) = number;
        }
        else if (arg == "--block")
        {
            if (!value(text) || !Tolvane::parseInt(text, o.block))
            {
                error = error.empty() ? "--block needs a whole number, not \"" + text + "\"" : error;
                return false;
            }
        }
        else if (arg == "--format")
        {
            if (!value(text))
                return false;
            if (text == "pcm16")
                o.format = ZntRender::WavFormat::pcm16;
            else if (text == "float")
                o.format = ZntRender::WavFormat::float32;
            else
            {
                error = "--format must be pcm16 or float, not \"" + text + "\"";
                return false;
            }
        }
        else
        {
            error = "unknown argument \"" + arg + "\" (see --help)";
            return false;
        }
    }
    if (help)
        return true;
    if (o.preset.empty() || o.midi.empty() || o.out.empty())
    {
        error = "--preset, --midi and --out are required (see --help)";
        return false;
    }
    if (!(o.rate >= 8000.0 && o.rate <= 384000.0))
    {
        error = "--rate must be between 8000 and 384000";
        return false;
    }
    if (o.block < 1 || o.block > 8192)
    {
        error = "--block must be between 1 and 8192";
        return false;
    }
    if (!(o.tail >= 0.0 && o.tail <= 60.0))
    {
        error = "--tail must be between 0 and 60 seconds";
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    bool help = false;
    std::string error;
    if (!parseArguments(argc, argv, options, help, error))
        return fail(error);
    if (help)
    {
        std::fputs(usage, stdout);
        return 0;
    }

    std::vector<std::uint8_t> presetBytes;
    if (!readFile(options.preset, presetBytes))
        return fail("cannot read the preset \"" + options.preset + "\"");
    picojson::value document;
    const std::string parseError = picojson::parse(document, std::string(presetBytes.begin(), presetBytes.end()));
    if (!parseError.empty())
        return fail("the preset \"" + options.preset + "\" is not valid JSON: " + printable(parseError));

    std::vector<std::uint8_t> midiBytes;
    if (!readFile(options.midi, midiBytes))
        return fail("cannot read the MIDI file \"" + options.midi + "\"");
    ZntRender::MidiFileContent midi;
    if (!ZntRender::readMidiFile(midiBytes, midi, error))
        return fail("the MIDI file \"" + options.midi + "\" cannot be played: " + error);
    if (midi.lengthSeconds > 3600.0)
        return fail("the MIDI file \"" + options.midi + "\" is longer than an hour");

    ZntRender::InstrumentRenderer renderer(static_cast<float>(options.rate), static_cast<int>(options.block));
    if (!renderer.loadState(document, error))
        return fail("the preset \"" + options.preset + "\" cannot be loaded: " + error);

    std::vector<float> left;
    std::vector<float> right;
    const auto begin = std::chrono::steady_clock::now();
    renderer.render(midi, options.tail, left, right);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    if (!ZntRender::writeStereoWav(options.out, left, right, static_cast<int>(std::lround(options.rate)), options.format, error))
        return fail(error);

    const double audioSeconds = static_cast<double>(left.size()) / options.rate;
    float peak = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    std::printf("zntrender: %d layer(s), %d oscillator(s), %zu MIDI message(s), %s s written to %s (peak %s)\n",
                renderer.getNumLayers(), renderer.getNumOscillators(), midi.messages.size(),
                Tolvane::formatFixed(audioSeconds, 3).c_str(), options.out.c_str(), Tolvane::formatFixed(peak, 4).c_str());
    if (peak > 1.0f && options.format == ZntRender::WavFormat::pcm16)
        std::fprintf(stderr, "zntrender: the render peaks above full scale and was clipped; --format float keeps it\n");
    if (options.time)
        std::printf("zntrender: render time %s s for %s s of audio: %s of real time\n", Tolvane::formatFixed(elapsed, 4).c_str(),
                    Tolvane::formatFixed(audioSeconds, 3).c_str(),
                    Tolvane::formatFixed(audioSeconds > 0.0 ? elapsed / audioSeconds : 0.0, 5).c_str());
    if (options.expectSound && !(peak > 1e-4f))
        return fail("the render is silent", 3);
    return 0;
}
