// instrument_render: renders a Standard MIDI File through an instrument with two layers of test
// oscillators (a sine layer and a sawtooth layer) to a 32-bit float stereo WAV file.

#include "TestOscillators.h"

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/MainThread.h"
#include "kernel/MidiEvents.h"
#include "kernel/NumberText.h"
#include "platform/vst2/VstInterface.h"
#include "platform/base/AtomicFile.h"
#include "tools/common/MidiFileReader.h"
#include "tools/common/ToolFiles.h"
#include "tools/zntrender/WavFileWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t kMaxMidiFileBytes = std::size_t{64} << 20;

void printHelp()
{
    std::cout << "Usage: instrument_render --midi FILE.mid --out FILE.wav [options]\n"
                 "\n"
                 "Renders a Standard MIDI File (format 0 or 1) through an instrument with two layers\n"
                 "of test oscillators (sine and sawtooth) at 44100 Hz to a 32-bit float stereo WAV.\n"
                 "\n"
                 "Options:\n"
                 "  --midi FILE        MIDI file to render (required)\n"
                 "  --out FILE         WAV file to write (required)\n"
                 "  --block N          host block size in frames, 1..8192 (default 512)\n"
                 "  --tail SECONDS     time rendered after the last event, 0..60 (default 1)\n"
                 "  --max-seconds S    longest MIDI file played, 1..86400 seconds (default 600)\n"
                 "  --polyphony N      voices per layer, 1..256 (default 16)\n"
                 "  --demo-midi FILE   first write a short demonstration MIDI file to FILE\n"
                 "  --expect-sound     exit with 1 when the rendering is silent\n"
                 "  --help             show this text\n"
                 "\n"
                 "The WAV file is replaced only when the whole rendering succeeded. Exit status: 0 on\n"
                 "success, 1 for a silent rendering with --expect-sound, 2 for anything that failed.\n";
}

int fail(const std::string& message)
{
    std::cerr << "instrument_render: " << message << "\n";
    return 2;
}

bool parseInRange(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value)
{
    return Tolvane::parseInt(text, value) && value >= low && value <= high;
}

/** The events of one host block, with frame offsets inside the block. */
class BlockEvents : public Tolvane::IMidiEventsSource
{
public:
    BlockEvents() { events.reserve(1024); }
    void clear() { events.clear(); }
    void add(int frame, const std::array<std::uint8_t, 3>& bytes)
    {
        VstMidiEvent e;
        e.deltaFrames = frame;
        e.flags = 1;
        for (int i = 0; i < 3; ++i)
            e.midiData[i] = static_cast<char>(bytes[static_cast<std::size_t>(i)]);
        events.push_back(e);
    }
    void rewind() noexcept override { position = 0; }
    VstEvent* next() noexcept override { return position < events.size() ? reinterpret_cast<VstEvent*>(&events[position++]) : nullptr; }
    std::int64_t getNumEvents() const noexcept override { return static_cast<std::int64_t>(events.size()); }

private:
    std::vector<VstMidiEvent> events;
    std::size_t position = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::string midiPath, outPath, demoPath;
    std::int64_t blockSize = 512, polyphony = 16;
    double tailSeconds = 1.0;
    ZntTools::MidiFileLimits limits;
    bool expectSound = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h")
        {
            printHelp();
            return 0;
        }
        if (arg == "--midi")
        {
            if (!value(midiPath))
                return fail("--midi needs a file");
        }
        else if (arg == "--out")
        {
            if (!value(outPath))
                return fail("--out needs a file");
        }
        else if (arg == "--demo-midi")
        {
            if (!value(demoPath))
                return fail("--demo-midi needs a file");
        }
        else if (arg == "--block")
        {
            if (!value(text) || !parseInRange(text, 1, 8192, blockSize))
                return fail("--block needs a whole number from 1 to 8192");
        }
        else if (arg == "--polyphony")
        {
            if (!value(text) || !parseInRange(text, 1, 256, polyphony))
                return fail("--polyphony needs a whole number from 1 to 256");
        }
        else if (arg == "--tail")
        {
            if (!value(text) || !Tolvane::parseDouble(text, tailSeconds) || !(tailSeconds >= 0.0 && tailSeconds <= 60.0))
                return fail("--tail needs seconds from 0 to 60");
        }
        else if (arg == "--max-seconds")
        {
            if (!value(text) || !Tolvane::parseDouble(text, limits.maxSeconds) || !(limits.maxSeconds >= 1.0 && limits.maxSeconds <= 86400.0))
                return fail("--max-seconds needs seconds from 1 to 86400");
        }
        else if (arg == "--expect-sound")
            expectSound = true;
        else
            return fail("unknown option " + arg + " (see --help)");
    }
    if (midiPath.empty() || outPath.empty())
        return fail("--midi and --out are required (see --help)");

    std::string error;
    if (!demoPath.empty())
    {
        const std::vector<std::uint8_t> demo = ZntTools::makeDemoMidiFile();
        if (!Tolvane::writeFileAtomically(demoPath, std::string_view(reinterpret_cast<const char*>(demo.data()), demo.size()), &error))
            return fail(error);
    }

    std::vector<std::uint8_t> bytes;
    if (!ZntTools::readWholeFile(midiPath, bytes, error, kMaxMidiFileBytes))
        return fail(error);
    ZntTools::MidiFileContent midi;
    if (!ZntTools::readMidiFile(bytes, midi, error, limits))
        return fail(midiPath + ": " + error +
                    (error.find("longer than the limit") != std::string::npos ? " (--max-seconds raises it)" : ""));
    const std::vector<ZntTools::TimedMidiMessage>& messages = midi.messages;
    const double lastSeconds = midi.lengthSeconds;

    // The instrument: two layers, a sine and a sawtooth, panned apart.
    Tolvane::setMainThread();
    InstrumentRender::TestOscillator::registerTypes();
    Znt::PluginEvents hub(nullptr);
    Znt::InstrumentProject project;
    project.hub = &hub;
    Znt::ZntInstrument instrument(&project, "instrument");
    instrument.start();
    const char* kinds[] = {"irSine", "irSaw"};
    const float pans[] = {0.35f, 0.65f};
    const float levels[] = {0.5f, 0.25f};
    for (int i = 0; i < 2; ++i)
    {
        Znt::ZntLayer* layer = instrument.addLayer();
        if (layer == nullptr || layer->addOscillator(kinds[i], "") == nullptr)
            return fail("cannot build the instrument's layers");
        layer->applyPolyphony(static_cast<unsigned>(polyphony));
        layer->setParameterValue(Znt::ZntLayer::kLevel, levels[i]);
        layer->setParameterValue(Znt::ZntLayer::kPan, pans[i]);
    }
    const float rate = instrument.getSampleRate();

    const auto totalFrames = static_cast<std::int64_t>(std::ceil((lastSeconds + tailSeconds) * rate)) + 1;
    std::vector<float> left(static_cast<std::size_t>(blockSize)), right(static_cast<std::size_t>(blockSize));
    // Streamed to a file beside the target, which replaces it only when the rendering succeeded.
    ZntRender::WavStreamWriter writer(outPath, static_cast<int>(rate), ZntRender::WavFormat::float32);
    if (!writer.isOpen())
        return fail(writer.error());
    BlockEvents events;
    std::size_t next = 0;
    float peak = 0.0f;
    for (std::int64_t start = 0; start < totalFrames; start += blockSize)
    {
        const int frames = static_cast<int>(std::min<std::int64_t>(blockSize, totalFrames - start));
        events.clear();
        while (next < messages.size())
        {
            const auto frame = static_cast<std::int64_t>(std::llround(messages[next].seconds * rate));
            if (frame >= start + frames)
                break;
            const auto& m = messages[next].bytes;
            events.add(static_cast<int>(std::max<std::int64_t>(frame - start, 0)), {m[0], m[1], m[2]});
            ++next;
        }
        float* outs[2] = {left.data(), right.data()};
        instrument.processEventsAndRender(&events, nullptr, outs, frames);
        for (int i = 0; i < frames; ++i)
        {
            if (!std::isfinite(left[static_cast<std::size_t>(i)]) || !std::isfinite(right[static_cast<std::size_t>(i)]))
                return fail("the rendering produced a non-finite sample; " + outPath + " was not written");
            peak = std::max({peak, std::fabs(left[static_cast<std::size_t>(i)]), std::fabs(right[static_cast<std::size_t>(i)])});
        }
        if (!writer.write(left.data(), right.data(), static_cast<std::size_t>(frames)))
            return fail(writer.error());
    }
    if (!writer.finish())
        return fail(writer.error());
    std::cout << "instrument_render: " << messages.size() << " MIDI messages, " << totalFrames << " frames at "
              << Tolvane::formatFixed(rate, 0) << " Hz, peak " << Tolvane::formatFixed(peak, 4) << " -> " << outPath << "\n";
    if (!ZntTools::finishStandardOutput(error))
        return fail(error);
    if (expectSound && peak < 1e-4f)
    {
        std::cerr << "instrument_render: the rendering is silent\n";
        return 1;
    }
    return 0;
}
