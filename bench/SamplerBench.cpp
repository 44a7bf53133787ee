// The sampler's costs: a silent voice's render (ns per voice-sample), the streamer's wake-up per
// call with and without work flagged, and loading a 10-second stereo WAV and FLAC through the
// background loader (ms per file).

#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/SampleLoaderThread.h"
#include "engine/oscillators/WavetableAudioFile.h"
#include "engine/sampler/SampleReaders.h"
#include "engine/sampler/SampleStreamerThread.h"
#include "engine/sampler/SamplerEngine.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace SamplerBench
{

namespace
{
constexpr int blockSize = 512;

struct Deleter
{
    void operator()(Znt::ZntOsc* m) const { m->destroy(); }
};

void BM_SamplerVoiceRender(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    std::unique_ptr<Znt::Sampler::Engine, Deleter> engine(new Znt::Sampler::Engine(nullptr, "bench"));
    engine->start();
    engine->setProcessingLevel(0);
    engine->rebuildVoices(false, false);
    for (int v = 0; v < voices; ++v)
        (void)engine->noteOn(static_cast<std::uint8_t>(36 + v), 100, 0, nullptr);
    std::vector<float> left(blockSize), right(blockSize);
    float* outs[2] = {left.data(), right.data()};
    for (auto _ : state)
    {
        engine->beginBlock();
        engine->renderAdding(nullptr, outs, 0, blockSize);
        benchmark::DoNotOptimize(left.data());
    }
    // Seconds per voice-sample, printed with its SI prefix ("100p" is 0.1 ns).
    state.counters["per_voice_sample"] =
        benchmark::Counter(static_cast<double>(voices) * blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SamplerVoiceRender)->Arg(1)->Arg(16)->Arg(64);

void BM_StreamerWake(benchmark::State& state)
{
    const bool flagged = state.range(0) != 0;
    Znt::SampleStreamerThread streamer;
    for (auto _ : state)
    {
        if (flagged)
            streamer.flagWork();
        streamer.wake();
    }
    state.SetLabel(flagged ? "work flagged" : "idle");
}
BENCHMARK(BM_StreamerWake)->Arg(0)->Arg(1);

/** A folder with a 10-second stereo 44.1 kHz WAV (16-bit) and FLAC (16-bit). */
struct TenSecondFiles
{
    TenSecondFiles()
    {
        folder = std::filesystem::temp_directory_path() / ("v3-sampler-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        Znt::Osc::WavetableSampleData d;
        d.channels = 2;
        d.frames = 441000;
        d.samples.resize(static_cast<std::size_t>(d.channels * d.frames));
        for (std::size_t i = 0; i < d.samples.size(); ++i)
            d.samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i % 100000));
        write("ten.wav", Znt::Osc::WavetableAudioFile::writeWav(d, Znt::Osc::WavetableAudioFile::WavEncoding::pcm16));
        write("ten.flac", Znt::Osc::WavetableAudioFile::writeFlac(d, 16));
        pack.fileSystem = std::make_shared<Znt::PhysicalFileSystem>(folder.string());
    }
    ~TenSecondFiles() { std::filesystem::remove_all(folder); }
    void write(const char* name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::path folder;
    Znt::SamplePack pack;
};

struct LoadJob
{
    const Znt::SamplePack* pack = nullptr;
    const char* path = nullptr;
    std::atomic<bool> done{false};
    bool ok = false;
    static void run(void* c) noexcept
    {
        auto* job = static_cast<LoadJob*>(c);
        Znt::AutodetectSampleProvider::Decoded decoded;
        std::string error;
        job->ok = Znt::AutodetectSampleProvider::decode(*job->pack, job->path, decoded, error);
        job->done.store(true, std::memory_order_release);
    }
};

void BM_LoadTenSecondsThroughLoader(benchmark::State& state)
{
    static TenSecondFiles files;
    const char* path = state.range(0) == 0 ? "ten.wav" : "ten.flac";
    Znt::SampleLoaderThread loader;
    loader.start(4);
    for (auto _ : state)
    {
        LoadJob job;
        job.pack = &files.pack;
        job.path = path;
        if (!loader.post({&LoadJob::run, &job, nullptr}))
        {
            state.SkipWithError("the loader refused the request");
            break;
        }
        while (!job.done.load(std::memory_order_acquire))
            std::this_thread::yield();
        if (!job.ok)
        {
            state.SkipWithError("the file did not load");
            break;
        }
    }
    state.SetLabel(path);
}
BENCHMARK(BM_LoadTenSecondsThroughLoader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
} // namespace SamplerBench
