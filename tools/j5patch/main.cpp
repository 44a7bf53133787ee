// j5patch: loads a patch from its XML state (parts of the types the library registers), plays a
// Standard MIDI File through it and writes a stereo 32-bit float WAV; --save writes the state
// the patch gives back.

#include "dsp/core/J5Debug.h"
#include "dsp/core/J5StreamManager.h"
#include "dsp/core/J5WavWriter.h"
#include "dsp/patch/J5Patch.h"
#include "dsp/synths/patch/J5VoiceManager.h"
#include "platform/base/AtomicFile.h"
#include "tests/support/dsp/TestPatch.h"
#include "tools/common/MidiFileReader.h"
#include "tools/common/ToolFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Olvex::J5M;

constexpr const char* usage = R"(Usage: j5patch state.xml in.mid out.wav [options]
       j5patch --help
Loads a patch from its XML state (a J5Patch document), plays the MIDI file through it and
writes a stereo 32-bit float WAV (the file's length plus one second of tail).
Options:
  --save out.xml    writes the patch's state text after loading
  --rate R          sample rate in Hz (default 48000)
  --block N         frames per block, 1..8192 (default 256)
Exit status: 0 written, 1 failed (unreadable or malformed state, unreadable MIDI, write error),
2 bad arguments.
)";

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "j5patch: %s\n", message.c_str());
    return code;
}

struct Options
{
    std::string state, midi, wav, save;
    double rate = 48000.0;
    long block = 256;
};

int run(int argc, char** argv)
{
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
        std::string v;
        if (a == "--help" || a == "-h")
        {
            std::fputs(usage, stdout);
            std::string error;
            return ZntTools::finishStandardOutput(error) ? 0 : fail(1, error);
        }
        if (a == "--save")
        {
            if (!value(o.save))
                return fail(2, "--save needs a file name");
        }
        else if (a == "--rate")
        {
            if (!value(v) || (o.rate = std::strtod(v.c_str(), nullptr), !(o.rate >= 8000.0 && o.rate <= 384000.0)))
                return fail(2, "--rate needs a sample rate from 8000 to 384000");
        }
        else if (a == "--block")
        {
            if (!value(v) || (o.block = std::strtol(v.c_str(), nullptr, 10), o.block < 1 || o.block > 8192))
                return fail(2, "--block needs a frame count from 1 to 8192");
        }
        else if (!a.empty() && a[0] == '-')
            return fail(2, "unknown option " + a + " (see --help)");
        else
            positional.push_back(a);
    }
    if (positional.size() != 3)
        return fail(2, "expected state.xml in.mid out.wav (see --help)");
    o.state = positional[0];
    o.midi = positional[1];
    o.wav = positional[2];

    // The library's diagnostics (a part type that is not built, an ignored item) go to stderr.
    J5Debug::setOutputCallback([](const char* text) { std::fprintf(stderr, "j5patch: %s\n", text); });
    std::string error, stateText;
    if (!ZntTools::readWholeFile(o.state, stateText, error, 16u << 20))
        return fail(1, error);
    std::vector<std::uint8_t> midiBytes;
    ZntTools::MidiFileContent midi;
    if (!ZntTools::readWholeFile(o.midi, midiBytes, error, 16u << 20) || !ZntTools::readMidiFile(midiBytes, midi, error))
        return fail(1, o.midi + ": " + error);

    const int block = static_cast<int>(o.block);
    xvStreamInfo info;
    info.setSampleRate(static_cast<float>(o.rate));
    info.blockSize = block;
    info.setTempo(120.0);
    J5StreamManager manager;
    manager.prepare(block, 2, 0);
    J5VoiceManager pool(J5Test::largestVoiceSize(), J5VoiceManager::maxVoices);
    J5Patch patch(nullptr, &info, nullptr, &pool, &manager);
    manager.setOwner(&patch);
    if (!patch.setData(fourCC("chnk"), stateText.data(), static_cast<std::int64_t>(stateText.size())))
        return fail(1, o.state + ": not a readable J5Patch state");
    patch.setStreamInfo(&info);
    if (!o.save.empty())
    {
        int length = 0;
        const char* saved = patch.getState(&length);
        if (!Tolvane::writeFileAtomically(o.save, std::string_view(saved, static_cast<std::size_t>(length)), &error))
            return fail(1, error);
    }

    const auto total = static_cast<std::int64_t>(std::ceil((midi.lengthSeconds + 1.0) * o.rate));
    std::vector<float> scratch(static_cast<std::size_t>(block) * 8, 0.0f), left(static_cast<std::size_t>(block)),
        right(static_cast<std::size_t>(block)), interleaved;
    interleaved.reserve(static_cast<std::size_t>(total) * 2);
    float* parts[8];
    for (int c = 0; c < 8; ++c)
        parts[c] = scratch.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(block);
    float* host[2] = {left.data(), right.data()};
    std::size_t next = 0;
    for (std::int64_t done = 0; done < total; done += block)
    {
        const int n = static_cast<int>(std::min<std::int64_t>(block, total - done));
        const double end = static_cast<double>(done + n) / o.rate;
        for (; next < midi.messages.size() && midi.messages[next].seconds < end; ++next)
        {
            xvEvent e;
            e.kind = midi.messages[next].bytes[0];
            e.data1 = midi.messages[next].bytes[1];
            e.data2 = midi.messages[next].bytes[2];
            patch.processEvent(&e);
        }
        info.songPosition = static_cast<double>(done) * info.beatsPerSample;
        manager.beginBlock(nullptr, host, n, 0);
        std::uint64_t flags = 0;
        patch.process(parts, parts, n, &flags, 0);
        manager.endBlock(n, 0);
        for (int i = 0; i < n; ++i)
        {
            interleaved.push_back(std::isfinite(left[static_cast<std::size_t>(i)]) ? left[static_cast<std::size_t>(i)] : 0.0f);
            interleaved.push_back(std::isfinite(right[static_cast<std::size_t>(i)]) ? right[static_cast<std::size_t>(i)] : 0.0f);
        }
        if (done % (block * 64) == 0)
            patch.idle();
    }
    J5WavWriter writer;
    if (!writer.open(o.wav.c_str(), static_cast<std::int32_t>(o.rate), 32, 2) ||
        !writer.writeData32(interleaved.data(), static_cast<std::int64_t>(interleaved.size())) || !writer.finish())
        return fail(1, "cannot write " + o.wav);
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
