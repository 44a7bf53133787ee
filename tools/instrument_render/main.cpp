// instrument_render: renders a Standard MIDI File through an instrument with two layers of test
// oscillators (a sine layer and a sawtooth layer) to a 32-bit float stereo WAV file.

#include "MidiFile.h"
#include "TestOscillators.h"

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntInstrumentProcessing.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/MainThread.h"
#include "kernel/MidiEvents.h"
#include "kernel/NumberText.h"
#include "platform/vst2/VstInterface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr std::uintmax_t kMaxMidiFileBytes = 64u << 20;
constexpr double kMaxSeconds = 3600.0;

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
                 "  --polyphony N      voices per layer, 1..256 (default 16)\n"
                 "  --demo-midi FILE   first write a short demonstration MIDI file to FILE\n"
                 "  --expect-sound     exit with 1 when the rendering is silent\n"
                 "  --help             show this text\n";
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

void put32(std::ofstream& f, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put16(std::ofstream& f, std::uint16_t v)
{
    f.put(static_cast<char>(v & 0xFF));
    f.put(static_cast<char>(v >> 8));
}

bool writeWav(const std::string& path, const std::vector<float>& interleaved, std::uint32_t rate, std::string& error)
{
    std::ofstream f(path, std::ios::binary);
    if (!f)
        return error = "cannot write " + path, false;
    const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
    f.write("RIFF", 4);
    put32(f, 36 + dataBytes);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 3); // IEEE float
    put16(f, 2);
    put32(f, rate);
    put32(f, rate * 2 * sizeof(float));
    put16(f, 2 * sizeof(float));
    put16(f, 32);
    f.write("data", 4);
    put32(f, dataBytes);
    for (float s : interleaved)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &s, sizeof bits);
        put32(f, bits);
    }
    if (!f)
        return error = "write error on " + path, false;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    std::string midiPath, outPath, demoPath;
    std::int64_t blockSize = 512, polyphony = 16;
    double tailSeconds = 1.0;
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
        else if (arg == "--expect-sound")
            expectSound = true;
        else
            return fail("unknown option " + arg + " (see --help)");
    }
    if (midiPath.empty() || outPath.empty())
        return fail("--midi and --out are required (see --help)");

    if (!demoPath.empty())
    {
        const std::vector<std::uint8_t> demo = InstrumentRender::makeDemoMidiFile();
        std::ofstream f(demoPath, std::ios::binary);
        f.write(reinterpret_cast<const char*>(demo.data()), static_cast<std::streamsize>(demo.size()));
        if (!f)
            return fail("cannot write " + demoPath);
    }

    std::ifstream in(midiPath, std::ios::binary);
    if (!in)
        return fail("cannot open " + midiPath);
    std::vector<std::uint8_t> bytes;
    for (char c; in.get(c);)
    {
        if (bytes.size() >= kMaxMidiFileBytes)
            return fail(midiPath + " is larger than 64 MiB");
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    std::vector<InstrumentRender::TimedMessage> messages;
    std::string error;
    if (!InstrumentRender::readMidiFile(bytes, messages, error))
        return fail(midiPath + ": " + error);
    const double lastSeconds = messages.empty() ? 0.0 : messages.back().seconds;
    if (lastSeconds + tailSeconds > kMaxSeconds)
        return fail(midiPath + " lasts longer than an hour");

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
    std::vector<float> interleaved;
    interleaved.reserve(static_cast<std::size_t>(totalFrames) * 2);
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
            events.add(static_cast<int>(std::max<std::int64_t>(frame - start, 0)), messages[next].bytes);
            ++next;
        }
        float* outs[2] = {left.data(), right.data()};
        instrument.processEventsAndRender(&events, nullptr, outs, frames);
        for (int i = 0; i < frames; ++i)
        {
            if (!std::isfinite(left[static_cast<std::size_t>(i)]) || !std::isfinite(right[static_cast<std::size_t>(i)]))
                return fail("the rendering produced a non-finite sample");
            peak = std::max({peak, std::fabs(left[static_cast<std::size_t>(i)]), std::fabs(right[static_cast<std::size_t>(i)])});
            interleaved.push_back(left[static_cast<std::size_t>(i)]);
            interleaved.push_back(right[static_cast<std::size_t>(i)]);
        }
    }
    if (!writeWav(outPath, interleaved, static_cast<std::uint32_t>(rate), error))
        return fail(error);
    std::cout << "instrument_render: " << messages.size() << " MIDI messages, " << totalFrames << " frames at "
              << Tolvane::formatFixed(rate, 0) << " Hz, peak " << Tolvane::formatFixed(peak, 4) << " -> " << outPath << "\n";
    if (expectSound && peak < 1e-4f)
    {
        std::cerr << "instrument_render: the rendering is silent\n";
        return 1;
    }
    return 0;
}
