#pragma once

#include "engine/content/PhysicalFileSystem.h"
#include "engine/modules/IModuleHost.h"
#include "engine/modules/ITempoDivisions.h"
#include "engine/oscillators/WavetableAudioFile.h"
#include "engine/oscillators/WavetableOsc.h"
#include "engine/oscillators/WavetableOscVoice.h"
#include "kernel/MainThread.h"
#include "tests/engine/content/ContentTestSupport.h"
#include "WavetableTestSignals.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace V3Test
{
/** A content pack in a temporary folder, installed as the process-wide wavetable content
    (main pack "MAIN", plus optional others) for the fixture's life. */
class WavetablePack
{
public:
    WavetablePack() : previous(Znt::Osc::WavetableFileReader::getContent())
    {
        Tolvane::setMainThread(); // the test's thread drives the main timer

        std::filesystem::create_directories(folder.path / "main");
        mainPack = std::make_shared<Znt::PhysicalFileSystem>((folder.path / "main").string());
        content.packs.push_back({"MAIN", mainPack});
    }
    ~WavetablePack()
    {
        Znt::Osc::WavetableFileReader::setContent(previous);
        Tolvane::clearMainThread();
    }
    WavetablePack(const WavetablePack&) = delete;
    WavetablePack& operator=(const WavetablePack&) = delete;

    /** Adds a pack in its own folder (before install()). */
    std::shared_ptr<Znt::FileSystem> addPack(const std::string& id)
    {
        std::filesystem::create_directories(folder.path / id);
        auto fs = std::make_shared<Znt::PhysicalFileSystem>((folder.path / id).string());
        content.packs.push_back({id, fs});
        return fs;
    }

    /** Writes bytes at a path relative to the folder of a pack ("main" or an id), or of the
        temporary folder itself with an empty pack name. */
    void write(const std::string& pack, const std::string& path, const std::vector<std::uint8_t>& bytes) const
    {
        const auto root = pack.empty() ? folder.path : folder.path / pack;
        writeFile((root / path).string(), std::string(bytes.begin(), bytes.end()));
    }
    void writeMain(const std::string& path, const std::vector<std::uint8_t>& bytes) const { write("main", path, bytes); }

    void install() { Znt::Osc::WavetableFileReader::setContent(std::make_shared<Znt::Osc::WavetableContent>(content)); }

    TempFolder folder;
    std::shared_ptr<Znt::FileSystem> mainPack;
    Znt::Osc::WavetableContent content;

private:
    std::shared_ptr<const Znt::Osc::WavetableContent> previous;
};

/** The least instrument a module needs: nothing but the preset-loading flag. */
class StubHost : public Znt::IModuleHost
{
public:
    Znt::PluginEvents* getEventHub() noexcept override { return nullptr; }
    Znt::PluginsRegistryHolder* getUidRegistry() noexcept override { return nullptr; }
    const Znt::ModuleProjectSettings* getProjectSettings() const noexcept override { return &settings; }
    const picojson::value* getOverrideSettings(const std::string&) const override { return nullptr; }
    Znt::ITempoDivisions* getTempoDivisions() noexcept override { return nullptr; }
    std::unique_ptr<Znt::ITempoDivisions> createTempoDivisions() override { return nullptr; }
    const Tolvane::TuningScale* getTuningScale() const noexcept override { return nullptr; }
    void registerModule(Znt::ZntPlugin*) override {}
    void unregisterModule(Znt::ZntPlugin*) override {}
    void notifyLayoutChanged(bool) override {}
    Znt::ZntPlugin* duplicateModule(Znt::ZntPlugin*) override { return nullptr; }
    void acquireReader() noexcept override {}
    void releaseReader() noexcept override {}
    void beginRenderSuspension() noexcept override {}
    void endRenderSuspension() noexcept override {}
    std::string generateUid() override { return "uid-" + std::to_string(++uids); }
    std::int64_t nextUidCopyCounter() noexcept override { return ++copies; }
    bool isLoadingPreset() const noexcept override { return loadingPreset; }
    Tolvane::IBlockSizeBuffers* getScratchBuffers() noexcept override { return nullptr; }
    Tolvane::ModulationLinkPool* getModulationLinkPool() noexcept override { return nullptr; }
    void addPendingLinkCount(int) override {}

    Znt::ModuleProjectSettings settings;
    bool loadingPreset = false;
    int uids = 0;
    std::int64_t copies = 0;
};

/** Destroys a module through destroy() (stop, release, delete). */
struct WavetableOscDeleter
{
    void operator()(Znt::Osc::WavetableOsc* osc) const { osc->destroy(); }
};
using WavetableOscPtr = std::unique_ptr<Znt::Osc::WavetableOsc, WavetableOscDeleter>;

/** Settings of 16 waveforms of 512 frames: files of 8192 frames, quick to analyse. */
inline void useSmallTables(Znt::Osc::WavetableOsc& osc)
{
    picojson::object o;
    o["numWavetablesIdx"] = picojson::value(std::int64_t{0});
    o["wavetableLengthIdx"] = picojson::value(std::int64_t{0});
    osc.getSamplePlayerSettings().setState(picojson::value(o));
}

/** A started per-voice module (16 x 512 tables) with its voices built. */
inline WavetableOscPtr makeOsc(Znt::IModuleHost* host = nullptr)
{
    // A given uid: generating one waits for the clock to move on.
    static int counter = 0;
    WavetableOscPtr osc(new Znt::Osc::WavetableOsc(host, "wtosc-" + std::to_string(++counter)));
    useSmallTables(*osc);
    osc->start();
    osc->setProcessingLevel(0);
    osc->rebuildVoices(false, false);
    return osc;
}

/** 16 waveforms of 512 samples; waveform f from fn(f, t) with t in [0, 1). */
template <typename F>
Znt::Osc::WavetableSampleData makeFrames(F&& fn, int frames = 16, int length = 512)
{
    return makeMono(static_cast<std::int64_t>(frames) * length, [&](std::int64_t i) {
        return fn(static_cast<int>(i / length), static_cast<double>(i % length) / length);
    });
}

inline std::vector<std::uint8_t> wavBytes(const Znt::Osc::WavetableSampleData& data)
{
    return Znt::Osc::WavetableAudioFile::writeWav(data, Znt::Osc::WavetableAudioFile::WavEncoding::float32);
}

/** Stereo output buffers. */
struct StereoBuffer
{
    explicit StereoBuffer(int n) : left(static_cast<std::size_t>(n)), right(static_cast<std::size_t>(n)) {}
    float* channels[2] = {nullptr, nullptr};
    float** get()
    {
        channels[0] = left.data();
        channels[1] = right.data();
        return channels;
    }
    void clear()
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
    }
    std::vector<float> left;
    std::vector<float> right;
};

/** Renders n samples of one voice, in blocks of at most the module's block size. */
inline std::vector<float> renderLeft(Znt::Osc::WavetableOsc::Voice& voice, int n, int block = 64)
{
    std::vector<float> out;
    out.reserve(static_cast<std::size_t>(n));
    StereoBuffer buffer(block);
    while (n > 0)
    {
        const int count = std::min(n, block);
        buffer.clear();
        voice.render(nullptr, buffer.get(), 0, count);
        out.insert(out.end(), buffer.left.begin(), buffer.left.begin() + count);
        n -= count;
    }
    return out;
}

/** Frequency in Hz from the rising zero crossings of x (linear interpolation between samples). */
inline double measureFrequency(const std::vector<float>& x, double sampleRate)
{
    double first = -1.0;
    double last = -1.0;
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

/** Largest |x[i] - x[i - 1]| in [begin, end). */
inline float maxStep(const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    float m = 0.0f;
    for (std::size_t i = std::max<std::size_t>(begin, 1); i < end && i < x.size(); ++i)
        m = std::max(m, std::fabs(x[i] - x[i - 1]));
    return m;
}
} // namespace V3Test
