// Content file systems: the costs that sample loading and content start-up pay.

#include "engine/content/FileSystem.h"
#include "engine/content/PhysicalFileSystem.h"
#include "engine/content/VirtualFileSystem.h"
#include "engine/content/ZipFileSystem.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Znt::FileSystem;
using Znt::VirtualFileSystem;

constexpr int kSmallEntries = 1000;
constexpr std::size_t kLargeEntrySize = 50u * 1024u * 1024u;

/** Containers built once per run in a scratch folder, removed at exit. */
struct Fixture
{
    Fixture()
    {
        folder = fs::temp_directory_path() / ("v3-content-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        Znt::PhysicalFileSystem source(folder.string());

        small = (folder / "small.zntz").string();
        VirtualFileSystem::createContainer(small);
        VirtualFileSystem smallContainer(small);
        writeSource(std::string(256, 's'));
        for (int i = 0; i < kSmallEntries; ++i)
        {
            const std::string name = "samples/region" + std::to_string(i) + ".wav";
            smallContainer.copyFrom(source, "source.bin", name, VirtualFileSystem::ScramblePermute);
            smallNames.push_back(name);
        }

        large = (folder / "large.zntz").string();
        VirtualFileSystem::createContainer(large);
        VirtualFileSystem largeContainer(large);
        std::string data(kLargeEntrySize, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>((i * 2654435761u) >> 13);
        writeSource(data);
        largeContainer.copyFrom(source, "source.bin", "samples/long.wav", VirtualFileSystem::ScramblePermute);
        fs::remove(folder / "source.bin");
    }

    ~Fixture()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    void writeSource(const std::string& data) const
    {
        std::ofstream out(folder / "source.bin", std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }

    fs::path folder;
    std::string small, large;
    std::vector<std::string> smallNames;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

// Opening a permuted entry builds its substitution table: 1024 swaps of up to 255 generator steps.
void BM_OpenSmallPermutedEntries(benchmark::State& state)
{
    VirtualFileSystem container(fixture().small);
    for (auto _ : state)
    {
        for (const std::string& name : fixture().smallNames)
        {
            std::unique_ptr<FileSystem::Handle> handle(container.openHandle(name, FileSystem::kOpenWholeFile));
            benchmark::DoNotOptimize(handle.get());
        }
    }
    state.counters["open"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSmallEntries,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenSmallPermutedEntries)->Unit(benchmark::kMillisecond);

// Reading a permuted entry costs one table look-up per byte on top of the file read.
void BM_ReadLargePermutedEntry(benchmark::State& state)
{
    VirtualFileSystem container(fixture().large);
    std::vector<char> buffer(1u << 20);
    for (auto _ : state)
    {
        std::unique_ptr<FileSystem::Handle> handle(container.openHandle("samples/long.wav", FileSystem::kOpenWholeFile));
        std::size_t total = 0;
        while (std::size_t got = handle->read(buffer.data(), 1, buffer.size()))
            total += got;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kLargeEntrySize));
    state.counters["byte"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLargeEntrySize,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadLargePermutedEntry)->Unit(benchmark::kMillisecond);

// The usual whole-file read of a content file: one allocation of the file's size.
void BM_LoadWholePermutedEntry(benchmark::State& state)
{
    VirtualFileSystem container(fixture().small);
    const std::string& name = fixture().smallNames.front();
    for (auto _ : state)
        benchmark::DoNotOptimize(container.load(name));
    state.counters["load"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadWholePermutedEntry)->Unit(benchmark::kMicrosecond);

// Copying a zip archive looks every entry up by name: the cost per entry must not grow with the
// archive (it did, each look-up scanning from the first entry: 70,000 entries took minutes).
void BM_ZipLookUpEveryEntry(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    const std::string path = (fixture().folder / ("many-" + std::to_string(count) + ".zip")).string();
    std::vector<std::string> names;
    {
        Znt::PhysicalFileSystem source(fixture().folder.string());
        fixture().writeSource("entry");
        Znt::ZipFileSystem writer(path, true);
        for (int i = 0; i < count; ++i)
        {
            names.push_back("e/" + std::to_string(i) + ".txt");
            writer.copyFrom(source, "source.bin", names.back(), 0);
        }
    }
    for (auto _ : state)
    {
        Znt::ZipFileSystem zip(path, false);
        for (const std::string& name : names)
            benchmark::DoNotOptimize(zip.findEntry(name));
    }
    state.counters["entry"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ZipLookUpEveryEntry)->Arg(1000)->Arg(10000)->Arg(70000)->Unit(benchmark::kMillisecond);
} // namespace
