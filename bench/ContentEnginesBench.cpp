// The engines that play content: 16 PhysicalModel strings (ns per voice-sample), the tonewheel
// organ's 96-wheel integer mix (ns per output sample, and per mixed wheel frame) and the
// Scratcher (ns per sample). Content is generated into a temporary folder.

#include "dsp/core/J5WavWriter.h"
#include "dsp/synths/physicalmodel/PhysicalModel.h"
#include "dsp/synths/tonewheelorgan/TonewheelOrgan.h"
#include "tests/support/dsp/TestPatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace J5Test;
namespace fs = std::filesystem;

const auto perItemContent = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;

/** A folder with a noise burst, a sine and a tonewheel file, removed with the object. */
struct BenchContent
{
    BenchContent() : dir(fs::temp_directory_path() / ("v3contentbench-" + std::to_string(::getpid())))
    {
        fs::create_directories(dir);
        std::vector<std::int16_t> data(48000);
        std::uint32_t s = 1;
        for (std::size_t i = 0; i < data.size(); ++i)
        {
            s = s * 1664525u + 1013904223u;
            data[i] = i < 240 ? static_cast<std::int16_t>(static_cast<std::int32_t>(s) >> 17) : 0;
        }
        writeWav(noise, std::vector<std::int16_t>(data.begin(), data.begin() + 240));
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / 48000.0)));
        writeWav(sine, data);

        std::vector<std::int16_t> units(56, 0);
        std::int32_t words[28] = {};
        for (int g = 0; g < 12; ++g)
        {
            const int frames = static_cast<int>(std::lround(44100.0 / (440.0 * std::exp2((12 + g - 69) / 12.0))));
            words[4 + g] = static_cast<std::int32_t>(units.size());
            words[16 + g] = frames * 8;
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < 8; ++c)
                    units.push_back(static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * std::exp2(c) * i / frames))));
        }
        std::memcpy(units.data(), words, sizeof(words));
        if (std::FILE* f = std::fopen(wheels.c_str(), "wb"))
        {
            std::fwrite(units.data(), 2, units.size(), f);
            std::fclose(f);
        }
    }
    ~BenchContent()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void writeWav(const std::string& path, const std::vector<std::int16_t>& data)
    {
        Olvex::J5M::J5WavWriter w;
        if (w.open(path.c_str(), 48000, 16, 1))
        {
            w.writeData16(data.data(), static_cast<std::int64_t>(data.size()));
            w.finish();
        }
    }
    fs::path dir;
    std::string noise = (dir / "noise.wav").string();
    std::string sine = (dir / "sine.wav").string();
    std::string wheels = (dir / "wheels.tw").string();
};

bool benchSetData(xvDSP* node, std::int32_t key, const std::string& text)
{
    return node->setData(key, text.c_str(), static_cast<std::int64_t>(text.size() + 1));
}

void physicalModelSixteenStrings(benchmark::State& state)
{
    BenchContent content;
    TestPatch patch{16};
    BlockDriver driver(patch, "PhysicalModel", 48000.0f, 512);
    if (!benchSetData(driver.dsp(), PhysicalModel::contentKey, content.noise))
    {
        state.SkipWithError("no content");
        return;
    }
    std::vector<TimedEvent> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back({0, noteStart(40 + i * 2, 100)});
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    for (int b = 0; b < 4; ++b) // every string has its buffer once idle has refilled the cache
        driver.renderBlock(left.data(), right.data(), 512, notes.data(), notes.size(), next);
    for (auto _ : state)
    {
        std::size_t none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    const double voiceSamples = 512.0 * patch.getVoicePool()->getActiveVoiceCount();
    state.counters["time_per_voice_sample"] = benchmark::Counter(voiceSamples, perItemContent);
}
BENCHMARK(physicalModelSixteenStrings);

void tonewheelOrganMix(benchmark::State& state)
{
    BenchContent content;
    TestPatch patch;
    BlockDriver driver(patch, "TonewheelOrgan", 48000.0f, 512);
    xvDSP* organ = driver.dsp();
    if (!benchSetData(organ, TonewheelOrgan::contentKey, content.wheels))
    {
        state.SkipWithError("no content");
        return;
    }
    for (int d = 0; d < 9; ++d)
        organ->setParameter(d, 1.0f);
    organ->setParameter(9, 0.3f); // leakage: all 96 wheels mix
    std::vector<TimedEvent> chord = {{0, noteStart(48, 100)}, {0, noteStart(55, 100)}, {0, noteStart(64, 100)}};
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, chord.data(), chord.size(), next);
    for (auto _ : state)
    {
        std::size_t none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["time_per_sample"] = benchmark::Counter(512.0, perItemContent);
    // 44.1 kHz wheels at 48 kHz output: 0.92 mix frames of 96 wheels per output sample.
    state.counters["time_per_wheel_frame"] = benchmark::Counter(512.0 * 96.0 * 44100.0 / 48000.0, perItemContent);
}
BENCHMARK(tonewheelOrganMix);

void scratcherPlaying(benchmark::State& state)
{
    BenchContent content;
    TestPatch patch;
    BlockDriver driver(patch, "Scratcher", 48000.0f, 512);
    xvDSP* node = driver.dsp();
    benchSetData(node, 5, content.sine);
    benchSetData(node, 6 + 3 * 70, "2\n0, 0, 0\n100000, 100000, 0");
    benchSetData(node, 7 + 3 * 70, "2\n0, 1, 0\n100000, 1, 0");
    std::vector<TimedEvent> note = {{0, noteStart(70, 64)}};
    std::vector<float> left(512), right(512);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 512, note.data(), note.size(), next);
    for (auto _ : state)
    {
        std::size_t none = 0;
        driver.renderBlock(left.data(), right.data(), 512, nullptr, 0, none);
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["time_per_sample"] = benchmark::Counter(512.0, perItemContent);
}
BENCHMARK(scratcherPlaying);
} // namespace
