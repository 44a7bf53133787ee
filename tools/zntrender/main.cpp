// zntrender: renders a Standard MIDI File through an instrument built from an instrument state
// document (a preset), and writes a stereo WAV file.

#include "InstrumentRenderer.h"
#include "WavFileWriter.h"
#include "engine/content/FileSystem.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/WavetableFileReader.h"
#include "kernel/JsonObject.h"
#include "kernel/NumberText.h"
#include "tools/common/MidiFileReader.h"
#include "tools/common/ToolFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr const char* usage = R"(Usage: zntrender --preset FILE.json --midi FILE.mid --out FILE.wav [options]

Builds an instrument from an instrument state document (a preset file), plays a Standard
MIDI File through it and writes a stereo WAV file: the plug-in's sound, as a host playing at
120 BPM hears it.

Options:
  --preset FILE     instrument state document (JSON) to build the sound from
  --midi FILE       Standard MIDI File (format 0, 1 or 2) to play
  --out FILE        WAV file to write (replaced only when the render succeeds)
  --content PATH    content root the plug-in would load: a folder or a ".zntz" container
                    whose plug-in description, tempo divisions and wavetables the sound
                    takes (default: "data.zntz" in $V3SPERA_DATA_DIR when set, else the
                    default content the build packed)
  --max-seconds S   longest MIDI file played, 1..86400 seconds (default 600)
  --rate HZ         sample rate, 8000..384000 (default 44100)
  --block FRAMES    host block size, 1..8192 (default 512)
  --tail SECONDS    time rendered after the MIDI file ends, 0..60 (default 2)
  --format F        pcm16 or float (default pcm16)
  --time            print the render time as a fraction of real time
  --expect-sound    fail (exit 3) when the render is silent
  --voices-alone    render each Perihelon voice alone, not up to four side by side (the
                    reference form; the samples are meant to be the same)
  --help            show this text

Exit status: 0 on success; 1 when an input cannot be used, the render held non-finite
samples, or the WAV file or the standard output cannot be written; 3 for a silent render
with --expect-sound.
)";

// MIDI files are small; a larger file is no MIDI file worth reading whole.
constexpr std::size_t maxMidiFileBytes = std::size_t{64} << 20;

#ifndef V3_DEFAULT_CONTENT
#define V3_DEFAULT_CONTENT ""
#endif

struct Options
{
    std::string preset;
    std::string midi;
    std::string out;
    std::string content;
    double maxSeconds = 600.0;
    double rate = 44100.0;
    std::int64_t block = 512;
    double tail = 2.0;
    ZntRender::WavFormat format = ZntRender::WavFormat::pcm16;
    bool time = false;
    bool expectSound = false;
    bool voicesAlone = false;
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

/** The content root when none is given: the user's data folder, else the build's packed content. */
std::string defaultContent()
{
    if (const char* folder = std::getenv("V3SPERA_DATA_DIR"); folder != nullptr && *folder != '\0')
        return std::string(folder) + "/data.zntz";
    return V3_DEFAULT_CONTENT;
}

/** Makes the content root the wavetables' main pack. False with a reason when it is no folder
    and no container. */
bool installContent(const std::string& path, std::string& error)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
    {
        error = "the content root \"" + path + "\" does not exist";
        return false;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
    {
        // Opening a FIFO would wait for a writer.
        error = "the content root \"" + path + "\" is neither a folder nor a file: give a folder or a \".zntz\" container";
        return false;
    }
    if (!S_ISDIR(st.st_mode))
    {
        char magic[4] = {};
        std::FILE* f = std::fopen(path.c_str(), "rb");
        const bool container = f != nullptr && std::fread(magic, 1, 4, f) == 4 && std::string(magic, 4) == "!ZNT";
        if (f != nullptr)
            std::fclose(f);
        if (!container)
        {
            error = "the content root \"" + path + "\" is neither a folder nor a \".zntz\" container";
            return false;
        }
    }
    std::shared_ptr<Znt::FileSystem> fileSystem(Znt::FileSystem::openPath(path));
    if (!fileSystem)
    {
        error = "the content root \"" + path + "\" cannot be opened";
        return false;
    }
    auto content = std::make_shared<Znt::Osc::WavetableContent>();
    content->packs.push_back({"MAIN", std::move(fileSystem)});
    Znt::Osc::WavetableFileReader::setContent(std::move(content));
    return true;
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
        else if (arg == "--voices-alone")
            o.voicesAlone = true;
        else if (arg == "--preset" || arg == "--midi" || arg == "--out" || arg == "--content")
        {
            if (!value(arg == "--preset" ? o.preset : arg == "--midi" ? o.midi : arg == "--out" ? o.out : o.content))
                return false;
        }
        else if (arg == "--max-seconds")
        {
            if (!value(text) || !Tolvane::parseDouble(text, o.maxSeconds) || !(o.maxSeconds >= 1.0 && o.maxSeconds <= 86400.0))
            {
                error = error.empty() ? "--max-seconds needs seconds from 1 to 86400, not \"" + text + "\"" : error;
                return false;
            }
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
        return ZntTools::finishStandardOutput(error) ? 0 : fail(error);
    }

    std::string presetText;
    if (!ZntTools::readWholeFile(options.preset, presetText, error))
        return fail("cannot read the preset: " + error);
    picojson::value document;
    const std::string parseError = Tolvane::JsonText::parse(presetText, document);
    if (!parseError.empty())
        return fail("the preset \"" + options.preset + "\" is not valid JSON: " + printable(parseError));

    std::vector<std::uint8_t> midiBytes;
    if (!ZntTools::readWholeFile(options.midi, midiBytes, error, maxMidiFileBytes))
        return fail("cannot read the MIDI file: " + error);
    ZntTools::MidiFileContent midi;
    ZntTools::MidiFileLimits limits;
    limits.maxSeconds = options.maxSeconds;
    if (!ZntTools::readMidiFile(midiBytes, midi, error, limits))
        return fail("the MIDI file \"" + options.midi + "\" cannot be played: " + error +
                    (error.find("longer than the limit") != std::string::npos ? " (--max-seconds raises it)" : ""));

    const bool contentGiven = !options.content.empty();
    const std::string contentRoot = contentGiven ? options.content : defaultContent();
    const bool contentInstalled = !contentRoot.empty() && installContent(contentRoot, error);
    if (!contentRoot.empty() && !contentInstalled)
    {
        if (contentGiven)
            return fail(error);
        std::fprintf(stderr, "zntrender: %s; wavetables will not load (see --content)\n", error.c_str());
    }

    Znt::Osc::PerihelonOsc::setVoicesSideBySide(!options.voicesAlone);
    // The project comes from the same content as the wavetables, as in the plug-in.
    ZntRender::InstrumentRenderer renderer(static_cast<float>(options.rate), static_cast<int>(options.block),
                                           contentRoot.empty() || !contentInstalled ? std::string() : contentRoot);
    if (!renderer.loadState(document, error))
        return fail("the preset \"" + options.preset + "\" cannot be loaded: " + error);

    // The audio goes straight to the file, block by block; the file replaces the old one only
    // when the whole render succeeded.
    ZntRender::WavStreamWriter writer(options.out, static_cast<int>(std::lround(options.rate)), options.format);
    if (!writer.isOpen())
        return fail(writer.error());
    float peak = 0.0f;
    const auto begin = std::chrono::steady_clock::now();
    const bool rendered = renderer.render(midi, options.tail, [&](const float* left, const float* right, int frames) {
        for (int i = 0; i < frames; ++i)
            if (std::isfinite(left[i]) && std::isfinite(right[i]))
                peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        return writer.write(left, right, static_cast<std::size_t>(frames));
    });
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!rendered)
        return fail(writer.error());
    if (renderer.getNonFiniteSamples() > 0 || renderer.getNonFiniteBlocks() > 0)
        return fail("the render held non-finite samples (" + std::to_string(renderer.getNonFiniteSamples()) + " samples in " +
                    std::to_string(renderer.getNonFiniteBlocks()) + " blocks): the preset's values make the sound blow up; \"" +
                    options.out + "\" was not written");
    if (!writer.finish())
        return fail(writer.error());

    const double audioSeconds = static_cast<double>(writer.framesWritten()) / options.rate;
    std::printf("zntrender: %d layer(s), %d oscillator(s), %zu MIDI message(s), %s s written to %s (peak %s)\n",
                renderer.getNumLayers(), renderer.getNumOscillators(), midi.messages.size(),
                Tolvane::formatFixed(audioSeconds, 3).c_str(), options.out.c_str(), Tolvane::formatFixed(peak, 4).c_str());
    if (peak > 1.0f && options.format == ZntRender::WavFormat::pcm16)
        std::fprintf(stderr, "zntrender: the render peaks above full scale and was clipped; --format float keeps it\n");
    if (options.time)
        std::printf("zntrender: render time %s s for %s s of audio: %s of real time\n", Tolvane::formatFixed(elapsed, 4).c_str(),
                    Tolvane::formatFixed(audioSeconds, 3).c_str(),
                    Tolvane::formatFixed(audioSeconds > 0.0 ? elapsed / audioSeconds : 0.0, 5).c_str());
    if (!ZntTools::finishStandardOutput(error))
        return fail(error);
    if (options.expectSound && !(peak > 1e-4f))
        return fail("the render is silent", 3);
    return 0;
}
