#include "engine/sampler/SamplerEngine.h"

#include "engine/content/SampleLoaderThread.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modules/MacroVoice.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/oscillators/WavetableFileReader.h"
#include "engine/modules/ModuleTable.h"
#include "engine/sampler/SampleReaders.h"
#include "kernel/Executionner.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

#include <fmt/format.h>
#include <stdexcept>

namespace Znt::Sampler
{
namespace
{
const ModuleRow& samplerRow()
{
    static_assert(hasModuleRow("@Sampler"));
    return *findModuleRow("@Sampler");
}
} // namespace

const ZntPluginInfo Engine::info = makePluginInfo(samplerRow());

// Background loads ----

/** Where a module's finished background loads wait for the main thread. */
struct Engine::Inbox
{
    struct Result
    {
        std::string path;
        AutodetectSampleProvider::Decoded decoded;
        std::string error;
        bool ok = false;
    };
    std::mutex mutex;
    std::vector<Result> results;
};

/** One queued load: shared data only (the pack's file system is shared) and a weak reference
    to the module that asked. */
struct Engine::LoadJob
{
    SamplePack pack;
    std::string path;
    std::weak_ptr<Inbox> requester;

    static void run(void* context) noexcept
    {
        std::unique_ptr<LoadJob> job(static_cast<LoadJob*>(context));
        try
        {
            // A module destroyed since it asked gets nothing read for it.
            if (job->requester.expired())
                return;
            Inbox::Result result;
            result.path = job->path;
            result.ok = AutodetectSampleProvider::decode(job->pack, job->path, result.decoded, result.error);
            if (auto inbox = job->requester.lock())
            {
                const std::lock_guard<std::mutex> lock(inbox->mutex);
                inbox->results.push_back(std::move(result));
            }
        }
        catch (...)
        {
            // Out of memory on the worker: the load is lost, the module keeps its sample.
        }
    }
    static void discard(void* context) noexcept { delete static_cast<LoadJob*>(context); }
};

// Voice ----

bool Engine::Voice::render(float** /*inputs*/, float** /*outputs*/, int /*offset*/, int /*count*/) noexcept
{
    return !isFinished();
}

bool Engine::Voice::isAllNotesOffPending() const noexcept
{
    const auto* macro = dynamic_cast<const MacroVoiceBase*>(getParentVoice());
    return macro != nullptr && macro->isAllNotesOffPending();
}

void Engine::Voice::restart() noexcept
{
    if (isAllNotesOffPending())
        return;
    readPosition = 0;
    ++restarts;
}

void Engine::Voice::startVoice() noexcept
{
    restart();
    OscVoice::startVoice();
}

void Engine::Voice::setKeyAndVelocity(std::uint8_t newKey, std::int8_t newVelocity, bool restored) noexcept
{
    OscVoice::setKeyAndVelocity(newKey, newVelocity, restored);
    restart();
}

// Settings ----

void Engine::SamplerSettings::getState(picojson::value& out)
{
    if (!out.is<picojson::object>())
        out = picojson::value(picojson::object{});
    out.get<picojson::object>()["samplerOption"] = picojson::value(samplerOption);
}

bool Engine::SamplerSettings::setState(const picojson::value& state)
{
    resetToDefaults();
    samplerOption = Tolvane::Json::getBool(state, "samplerOption", samplerOption);
    return true;
}

// Module ----

Engine::Engine(IModuleHost* instrument, const std::string& uid)
    : ZntOsc(instrument, uid), samplerSettings(std::make_unique<SamplerSettings>()), inbox(std::make_shared<Inbox>())
{
    getOscSettings().extension = samplerSettings.get();
    readOptions();
    // The voices' pitch may use the process-wide scale: build it here, not on the audio thread.
    (void)Tolvane::TuningScale::getDefault();
}

Engine::~Engine()
{
    deleteVoiceManager();
    getOscSettings().extension = nullptr;
}

void Engine::registerType()
{
    registerModuleType<ZntOsc, Engine>(info);
}

std::unique_ptr<Tolvane::IVoiceManager> Engine::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

void Engine::readOptions()
{
    IModuleHost* host = getInstrument();
    options = SamplerOptions::read([host](const char* key) { return host != nullptr ? host->getDescriptionMember(key) : nullptr; });
}

void Engine::getPresetState(picojson::value& out, bool skipSelf)
{
    ZntOsc::getPresetState(out, skipSelf);
    if (!out.is<picojson::object>())
        return;
    auto& o = out.get<picojson::object>();
    o["multisample"] = picojson::value(multisample);
    o["baseKeyMode"] = picojson::value(baseKeyMode);
    for (const auto& [key, value] : keptKeys)
        o.try_emplace(key, value);
}

bool Engine::applyPresetState(const picojson::value& value, bool fromFullState)
{
    if (!ZntOsc::applyPresetState(value, fromFullState))
        return false;
    readOptions();
    baseKeyMode = Tolvane::Json::getInt(value, "baseKeyMode", 0);
    // Keys the module does not write itself are kept: what the base writes now, what the
    // full state adds and what the base writes only sometimes are understood.
    keptKeys.clear();
    picojson::value written;
    ZntOsc::getPresetState(written, false);
    static const char* const understood[] = {"uid", "parameters", "stash", "customFeedbackPlugin", "multisample", "baseKeyMode",
                                             "isSealed", "processingLevel", "timeDivManager"};
    for (const auto& [key, v] : value.get<picojson::object>())
    {
        if (Tolvane::Json::find(written, key) != nullptr || std::ranges::find(understood, key) != std::end(understood))
            continue;
        keptKeys.emplace(key, v);
    }
    setMultisample(Tolvane::Json::getString(value, "multisample", ""));
    return true;
}

bool Engine::isIgnoringSampleLoads() const noexcept
{
    IModuleHost* host = getInstrument();
    const ZntInstrument* instrument = host != nullptr ? host->asInstrument() : nullptr;
    return instrument != nullptr && instrument->isIgnoringSampleLoads();
}

std::optional<SamplePack> Engine::resolvePack(std::string& path) const
{
    std::string id;
    SamplePaths::splitPackPrefix(path, id);
    if (explicitPack)
        return id.empty() || id == explicitPack->id ? explicitPack : std::nullopt;
    if (auto content = Osc::WavetableFileReader::getContent(); content && !content->packs.empty())
    {
        if (id.empty())
            return SamplePack{"", content->packs.front().fileSystem};
        for (const auto& pack : content->packs)
            if (pack.id == id)
                return SamplePack{pack.id, pack.fileSystem};
        return std::nullopt;
    }
    // Without installed content: the instrument's main pack, which outlives its modules.
    IModuleHost* host = getInstrument();
    FileSystem* main = host != nullptr && id.empty() ? host->getMainContentFileSystem() : nullptr;
    if (main == nullptr)
        return std::nullopt;
    return SamplePack{"", std::shared_ptr<FileSystem>(main, [](FileSystem*) {})};
}

bool Engine::setMultisample(const std::string& path)
{
    multisample = path;
    return path.empty() || loadSample(path);
}

bool Engine::loadSample(const std::string& asked)
{
    lastError.clear();
    if (isIgnoringSampleLoads())
    {
        // Callers rely on success here; the path is kept and saved all the same.
        ++skippedLoads;
        lastStatus = LoadStatus::skipped;
        return true;
    }
    std::string path = asked;
    const auto pack = resolvePack(path);
    if (!pack)
    {
        lastStatus = LoadStatus::failed;
        lastError = fmt::format("{}: no content pack for this path", asked);
        return false;
    }
    auto* loader = Tolvane::Executionner<SampleLoaderThread>::existing();
    // Only a pack the job shares ownership of may be read in the background (the instrument's
    // own file system, held without ownership, is read now).
    const bool shared = pack->fileSystem.use_count() > 1;
    if (options.loadSamplesInBackground && loader != nullptr && loader->isRunning() && shared)
    {
        auto job = std::make_unique<LoadJob>(LoadJob{*pack, path, inbox});
        if (loader->post({&LoadJob::run, job.get(), &LoadJob::discard}))
        {
            job.release();
            lastStatus = LoadStatus::pending;
            return true;
        }
    }
    std::string error;
    auto loaded = AutodetectSampleProvider::load(*pack, path, error);
    if (!loaded)
    {
        lastStatus = LoadStatus::failed;
        lastError = error;
        return false;
    }
    sample = std::move(loaded);
    lastStatus = LoadStatus::loaded;
    return true;
}

int Engine::processLoadResults()
{
    std::vector<Inbox::Result> arrived;
    {
        const std::lock_guard<std::mutex> lock(inbox->mutex);
        arrived.swap(inbox->results);
    }
    for (auto& result : arrived)
    {
        if (!result.ok)
        {
            lastStatus = LoadStatus::failed;
            lastError = result.error;
            continue;
        }
        sample = AutodetectSampleProvider::file(std::move(result.decoded), SampleCaches::processWide());
        lastStatus = LoadStatus::loaded;
    }
    return static_cast<int>(arrived.size());
}

// Script members ----

std::string Engine::noRegionsMessage(const std::string& member)
{
    return fmt::format("Sampler.{}: this build holds no regions", member);
}

std::int64_t Engine::getSampleStart(int) const
{
    throw std::out_of_range(noRegionsMessage("getSampleStart"));
}

void Engine::setSampleStart(int, std::int64_t)
{
    throw std::out_of_range(noRegionsMessage("setSampleStart"));
}

std::int64_t Engine::getSampleEnd(int) const
{
    throw std::out_of_range(noRegionsMessage("getSampleEnd"));
}

void Engine::setSampleEnd(int, std::int64_t)
{
    throw std::out_of_range(noRegionsMessage("setSampleEnd"));
}

int Engine::addRegion(const picojson::value&)
{
    throw std::out_of_range(noRegionsMessage("addRegion"));
}
} // namespace Znt::Sampler
