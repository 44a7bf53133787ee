// The shipped presets play cleanly high up the keyboard: rendered at 44.1 kHz, what folds back
// from above Nyquist into the range below 16 kHz stays at least 30 dB below the sound itself.
// The reference is the same preset rendered at four times the rate, whose spectrum there is free
// of those folded components. (The fm-bell once played the standard Perihelon kernel without
// oversampling: its folded components came within 2 dB of the sound at key 103.)

#include "engine/instrument/InstrumentProject.h"
#include "tests/support/engine/BareHost.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/PluginEvents.h"
#include "engine/oscillators/Fft.h"
#include "engine/oscillators/OscillatorModules.h"
#include "kernel/MainThread.h"
#include "kernel/MidiEvents.h"
#include "kernel/VstPlugin.h"
#include "platform/vst2/VstInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Host = V3Test::BareHost;

/** A preset loaded into a started instrument, hosted at a given rate. */
struct PresetRig
{
    PresetRig(const picojson::value& preset, float rate)
    {
        Tolvane::setMainThread();
        Znt::Osc::registerOscillatorModules();
        host = std::make_unique<Host>();
        host->setSampleRate(rate);
        project.hub = host->hub();
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "alias" + std::to_string(++n); });
        host->setInternalPlugin(instrument.get());
        instrument->start();
        loaded = instrument->setState(preset);
    }
    ~PresetRig()
    {
        host->setInternalPlugin(nullptr);
        instrument->stop();
        instrument.reset();
        host.reset();
    }

    /** The left channel while key is held for frames. */
    std::vector<float> hold(std::uint8_t key, int frames)
    {
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(left.size());
        VstEventsPtr block = allocateVstEvents(1);
        VstMidiEvent record{};
        Tolvane::makeVstMidiEvent(record, 0x90, key, 100, 0, 0);
        block->events[0] = reinterpret_cast<VstEvent*>(&record);
        block->numEvents = 1;
        Tolvane::MidiEventsSource reader;
        reader.setEvents(block.get());
        for (int done = 0; done < frames; done += 256)
        {
            float* outs[2] = {left.data() + done, right.data() + done};
            instrument->processEventsAndRender(done == 0 ? &reader : nullptr, nullptr, outs, std::min(256, frames - done));
        }
        return left;
    }

    std::unique_ptr<Host> host;
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    bool loaded = false;
};

/** Magnitudes of a Hann-windowed transform of size samples of x from start. */
std::vector<double> spectrum(const std::vector<float>& x, std::size_t start, std::uint32_t size)
{
    std::vector<float> windowed(size), re(size), im(size);
    for (std::uint32_t i = 0; i < size; ++i)
        windowed[i] = x[start + i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * i / size));
    Tolvane::Dsp::FFT(size).transform(windowed.data(), nullptr, re.data(), im.data(), false);
    std::vector<double> magnitude(size / 2);
    for (std::uint32_t i = 0; i < size / 2; ++i)
        magnitude[i] = std::hypot(static_cast<double>(re[i]), static_cast<double>(im[i]));
    return magnitude;
}

/** Level in dB, relative to the strongest component, of the strongest component below 16 kHz
    that the reference (same bin spacing, four times the rate) does not have: at least 40 dB
    above the reference in that bin and its neighbours. */
double foldedLevelDb(const std::vector<float>& base, const std::vector<float>& reference)
{
    constexpr std::uint32_t size = 16384;
    const std::vector<double> a = spectrum(base, 8820, size);
    const std::vector<double> r = spectrum(reference, 4 * 8820, 4 * size);
    const double peak = *std::max_element(a.begin(), a.end());
    const double aScale = 1.0 / size, rScale = 1.0 / (4.0 * size);
    double folded = 0.0;
    const std::size_t top = static_cast<std::size_t>(16000.0 / (44100.0 / size));
    for (std::size_t k = 2; k < top; ++k)
    {
        const double near = std::max({r[k - 1], r[k], r[k + 1]}) * rScale;
        if (a[k] * aScale > 100.0 * near)
            folded = std::max(folded, a[k]);
    }
    return folded > 0.0 ? 20.0 * std::log10(folded / peak) : -200.0;
}
} // namespace

TEST(ShippedPresetsAliasing, HighNotesFoldBackFarBelowTheSound)
{
    const char* source = std::getenv("V3_SOURCE_DIR");
    if (source == nullptr)
        GTEST_SKIP() << "V3_SOURCE_DIR is not set";
    const std::filesystem::path folder = std::filesystem::path(source) / "content" / "presets";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() != ".json")
            continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        picojson::value preset;
        ASSERT_TRUE(picojson::parse(preset, text.str()).empty()) << entry.path();
        for (std::uint8_t key : {96, 103, 108})
        {
            PresetRig base(preset, 44100.0f);
            PresetRig reference(preset, 4.0f * 44100.0f);
            ASSERT_TRUE(base.loaded && reference.loaded) << entry.path();
            const std::vector<float> a = base.hold(key, 44100);
            const std::vector<float> r = reference.hold(key, 4 * 44100);
            const double level = foldedLevelDb(a, r);
            std::cout << "[ note ] " << entry.path().filename().string() << " key " << int(key) << ": folded components at "
                      << level << " dB\n";
            EXPECT_LT(level, -30.0) << entry.path().filename() << " key " << int(key);
        }
        ++checked;
    }
    EXPECT_GE(checked, 3);
}
