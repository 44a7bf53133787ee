// sample_info: loads one sample of a content folder or pack the way the sampler does
// (Znt::SampleFile for the metadata, Znt::AutodetectSampleProvider or the ".znts" reader for the
// frames, optionally through a started background loader) and prints what it found.

#include "engine/content/FileSystem.h"
#include "engine/content/SampleLoaderThread.h"
#include "engine/oscillators/WavetableLoader.h"
#include "engine/sampler/SampleFile.h"
#include "engine/sampler/SampleReaders.h"
#include "kernel/Executionner.h"
#include "tools/common/ToolFiles.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace
{
constexpr const char* usage = R"(Usage: sample_info <folder-or-pack> <path> [--background]

Loads the sample at <path> of a content folder, ".zip" archive or packed container and prints
its metadata (channels, frames, root note, pack id, the path recorded in the file) and the peak
of each channel. <path> may start with a pack prefix "<ABCD>:" naming the pack's id.
Readable: ".wav"/".WAV", ".flac"/".FLAC" and ".znts". Paths stay inside the pack.

  --background   load the frames through a started background sample loader
  --help         this text

Exit status: 0 on success, 1 when the path is refused or the file cannot be read, 2 for a bad
command line.
)";

int fail(int code, const std::string& message)
{
    std::fprintf(stderr, "sample_info: %s\n", message.c_str());
    return code;
}

/** The frames of path: the ".znts" reader or the provider's reader by extension. */
std::shared_ptr<Znt::InMemorySampleData> readFrames(const Znt::SamplePack& pack, const std::string& path,
                                                    const Znt::SampleMetaDataPtr& metadata, std::string& error)
{
    std::unique_ptr<Znt::SampleReader> reader;
    if (Znt::Osc::WavetableLoader::extension(path) == ".znts")
        reader = std::make_unique<Znt::ZntsReader>(pack);
    else
        reader = Znt::AutodetectSampleProvider::createReader(pack, path);
    if (!reader || !reader->open(path))
    {
        error = reader ? reader->getError() : path + ": not a sample file";
        return nullptr;
    }
    if (reader->getNumChannels() != metadata->getNumChannels() || reader->getNumFrames() != metadata->getNumFrames())
    {
        error = path + ": the file no longer matches its metadata";
        return nullptr;
    }
    return std::make_shared<Znt::InMemorySampleData>(metadata, std::move(reader->getData().samples));
}

/** The loader's job: read on the worker, hand the result back to the main thread. */
struct Job
{
    Znt::SamplePack pack;
    std::string path;
    Znt::SampleMetaDataPtr metadata;
    std::shared_ptr<Znt::InMemorySampleData> data;
    std::string error;
    std::atomic<bool> done{false};

    static void run(void* context) noexcept
    {
        auto* job = static_cast<Job*>(context);
        try
        {
            job->data = readFrames(job->pack, job->path, job->metadata, job->error);
        }
        catch (...)
        {
            job->error = "out of memory";
        }
        job->done.store(true, std::memory_order_release);
    }
};

int run(int argc, char** argv)
{
    std::string root, path;
    bool background = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h")
        {
            std::fputs(usage, stdout);
            return 0;
        }
        if (a == "--background")
            background = true;
        else if (a.starts_with("--"))
            return fail(2, "unknown option " + a + " (see --help)");
        else if (positional == 0)
            root = a, ++positional;
        else if (positional == 1)
            path = a, ++positional;
        else
            return fail(2, "too many arguments (see --help)");
    }
    if (positional != 2)
        return fail(2, "expected <folder-or-pack> <path> (see --help)");

    std::shared_ptr<Znt::FileSystem> fileSystem(Znt::FileSystem::openPath(root));
    if (!fileSystem)
        return fail(1, "cannot open " + root + " as a folder or pack");
    Znt::SamplePack pack{"", fileSystem};
    Znt::SamplePaths::splitPackPrefix(path, pack.id);

    Znt::SampleMetaDataRegistry registry;
    const Znt::SampleFile file(pack, path, registry);
    const Znt::SampleMetaDataPtr& metadata = file.getMetaData();
    if (!metadata)
        return fail(1, file.getError());

    std::shared_ptr<Znt::InMemorySampleData> data;
    std::string error;
    if (background)
    {
        Znt::SampleLoaderThread loader;
        loader.start(1);
        Job job;
        job.pack = pack;
        job.path = path;
        job.metadata = metadata;
        if (!loader.post({&Job::run, &job, nullptr}))
            return fail(1, "the background loader refused the request");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!job.done.load(std::memory_order_acquire))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return fail(1, "the background loader did not finish within 60 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        data = std::move(job.data);
        error = job.error;
    }
    else
    {
        data = readFrames(pack, path, metadata, error);
    }
    if (!data)
        return fail(1, error);

    std::string text = fmt::format("path: {}\nchannels: {}\nframes: {}\nroot note: {}\npack: {}\nrecorded path: {}\n",
                                   metadata->getQualifiedPath(), metadata->getNumChannels(), metadata->getNumFrames(),
                                   metadata->getRootNote(), metadata->getPackId().empty() ? "(main)" : metadata->getPackId(),
                                   metadata->getRecordedPath().empty() ? "(none)" : metadata->getRecordedPath());
    for (int c = 0; c < data->getNumChannels(); ++c)
        text += fmt::format("peak {}: {:.6f}\n", c + 1, data->getPeak(c));
    std::fputs(text.c_str(), stdout);
    if (!ZntTools::finishStandardOutput(error))
        return fail(1, error);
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
