#pragma once

#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntPluginInfo.h"
#include "engine/sampler/InMemorySampleData.h"
#include "engine/sampler/SampleContent.h"
#include "kernel/Json.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct duk_hthread;

namespace Znt::Sampler
{
/** Engine-wide sampler options read from the plug-in description. */
struct SamplerOptions
{
    /** Smallest and largest accepted "samplerVoiceStreamingBufferBits": the ring of a
        streaming voice holds 2 to this power samples (4 Ki .. 1 Mi). */
    static constexpr int minStreamingBufferBits = 12;
    static constexpr int maxStreamingBufferBits = 20;

    /** "addPathToZntr": read and kept; nothing in this build depends on it. */
    bool addPathToZntr = false;
    /** "samplerVoiceStreamingBufferBits", clamped to min..max (default 18). No ring is
        allocated in this build. */
    int streamingBufferBits = 18;
    /** "loadSamplesInBackground": samples are loaded by the loader thread. */
    bool loadSamplesInBackground = false;

    /** Reads the three keys through lookup (key -> value or null); wrong kinds keep the
        defaults. */
    template <typename Lookup>
    [[nodiscard]] static SamplerOptions read(Lookup&& lookup)
    {
        SamplerOptions o;
        if (const picojson::value* v = lookup("addPathToZntr"); v != nullptr && v->is<bool>())
            o.addPathToZntr = v->get<bool>();
        if (const picojson::value* v = lookup("loadSamplesInBackground"); v != nullptr && v->is<bool>())
            o.loadSamplesInBackground = v->get<bool>();
        if (const picojson::value* v = lookup("samplerVoiceStreamingBufferBits"); v != nullptr)
        {
            if (v->is<std::int64_t>())
                o.streamingBufferBits = clampBufferBits(v->get<std::int64_t>());
            else if (v->is<double>())
                o.streamingBufferBits = clampBufferBits(static_cast<std::int64_t>(std::clamp(v->get<double>(), -1e9, 1e9)));
        }
        return o;
    }
    [[nodiscard]] static int clampBufferBits(std::int64_t bits) noexcept
    {
        return static_cast<int>(std::clamp<std::int64_t>(bits, minStreamingBufferBits, maxStreamingBufferBits));
    }
};

/** "@Sampler", shown as "Sampler": the sampler oscillator of this build. It registers, loads and
    saves the presets that name it, answers its script members and loads samples, but plays no
    sound: no file describes multisamples, regions or playback, so its voices write nothing.

    State: the oscillator base's parameters and settings, "multisample" (the path of the
    multisample it names), "baseKeyMode", and every key of a loaded state it does not understand,
    written back as it came. Settings: "samplerOption" (bool, default false) is what
    getSamplerOption answers.

    Threads: state, loads and script members on the main thread; voices on the audio thread. */
class Engine : public ZntOsc
{
public:
    /** One note. Renders nothing; its note start and legato retrigger skip their restart work
        while the owning layer passes an all-notes-off. Audio thread; nothing allocates. */
    class Voice : public ZntOsc::OscVoice
    {
    public:
        explicit Voice(Engine* owner) : OscVoice(owner) {}

        /** Writes nothing; true until the voice finished. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
        /** The restart (read position back to the start), unless the layer's all-notes-off is
            pending; then the base start. */
        void startVoice() noexcept override;
        /** The base retrigger; the restart as in startVoice. */
        void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept override;
        using OscVoice::setKeyAndVelocity;
        void setNote(float note) noexcept override { playbackNote = note; }

        /** True while the parent layer voice reports its layer's all-notes-off pending. */
        [[nodiscard]] bool isAllNotesOffPending() const noexcept;
        /** Times the restart work ran (tests). */
        [[nodiscard]] int getRestartCount() const noexcept { return restarts; }

    private:
        void restart() noexcept;

        float playbackNote = 60.0f;
        std::int64_t readPosition = 0;
        int restarts = 0;
    };

    /** The module's own settings (inside "pluginSettings"). */
    class SamplerSettings : public Settings
    {
    public:
        void getState(picojson::value& out) override;
        bool setState(const picojson::value& state) override;
        void resetToDefaults() override { samplerOption = false; }

        /** "samplerOption": answered by getSamplerOption. */
        bool samplerOption = false;
    };

    /** What became of the last load request. */
    enum class LoadStatus
    {
        none,
        /** Skipped (answered success) while the instrument ignored sample loads. */
        skipped,
        loaded,
        /** Posted to the loader; the result comes back through processLoadResults. */
        pending,
        failed,
    };

    /** The "@Sampler" row of the registration table. */
    static const ZntPluginInfo info;

    Engine(IModuleHost* instrument, const std::string& uid);
    ~Engine() override;

    /** Enters "@Sampler" in the oscillator factory (once). */
    static void registerType();

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] bool getSamplerOption() override { return samplerSettings->samplerOption; }
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    /** The base's, then "multisample", "baseKeyMode" and the keys kept from the loaded state. */
    void getPresetState(picojson::value& out, bool skipSelf) override;
    /** The base's, then "multisample" (loaded, see loadSample) and "baseKeyMode"; keys no part
        of the module understands are kept for saving. */
    bool applyPresetState(const picojson::value& value, bool fromFullState) override;
    /** Files results of background loads. Main thread. */
    void idle() override { processLoadResults(); }

    // Sample loading ------------------------------------------------------------------------
    /** Loads the sample at path (optionally "<ABCD>:"-prefixed). While the instrument ignores
        sample loads: answers true at once, reads nothing, records the skip. Otherwise with
        "loadSamplesInBackground" posts it to the running loader (true when posted), else
        loads now (true when loaded). A failed load keeps the sample in use. Main thread. */
    bool loadSample(const std::string& path);
    /** Files finished background loads of this module; returns how many arrived. Main thread. */
    int processLoadResults();
    /** The pack content paths resolve against, instead of the installed content (tests, tools). */
    void setSamplePack(SamplePack pack) { explicitPack = std::move(pack); }

    [[nodiscard]] const InMemorySampleDataPtr& getSampleData() const noexcept { return sample; }
    [[nodiscard]] LoadStatus getLastLoadStatus() const noexcept { return lastStatus; }
    [[nodiscard]] const std::string& getLastLoadError() const noexcept { return lastError; }
    [[nodiscard]] int getSkippedLoadCount() const noexcept { return skippedLoads; }
    [[nodiscard]] const SamplerOptions& getOptions() const noexcept { return options; }

    // Script members ------------------------------------------------------------------------
    /** "multisample": the path of the multisample this module names. */
    [[nodiscard]] const std::string& getMultisample() const noexcept { return multisample; }
    /** Sets the path and loads it (loadSample); true as loadSample answers. */
    bool setMultisample(const std::string& path);
    /** "numRegions": 0, this build holds no regions. */
    [[nodiscard]] int getNumRegions() const noexcept { return 0; }
    /** "baseKeyMode": a stored integer. */
    [[nodiscard]] std::int64_t getBaseKeyMode() const noexcept { return baseKeyMode; }
    void setBaseKeyMode(std::int64_t mode) noexcept { baseKeyMode = mode; }
    /** "getRegion": null (no regions). */
    [[nodiscard]] picojson::value getRegion(int /*index*/) const { return picojson::value(); }
    /** "getSampleStart", "setSampleStart", "getSampleEnd", "setSampleEnd", "addRegion": each
        throws std::out_of_range naming the member (no region exists to act on). */
    [[noreturn]] std::int64_t getSampleStart(int region) const;
    [[noreturn]] void setSampleStart(int region, std::int64_t frame);
    [[noreturn]] std::int64_t getSampleEnd(int region) const;
    [[noreturn]] void setSampleEnd(int region, std::int64_t frame);
    [[noreturn]] int addRegion(const picojson::value& region);
    /** "audition": does nothing, false. */
    bool audition(const picojson::value& /*what*/) noexcept { return false; }
    /** Binds the script members above on this class's prototype ("multisample", "numRegions",
        "baseKeyMode" as properties, the rest as methods). The module script API runs it for
        every heap, after linking this class to the oscillator's prototype. */
    static void registerScriptApi(duk_hthread* ctx);
    /** The message of the no-region error of member. */
    [[nodiscard]] static std::string noRegionsMessage(const std::string& member);

private:
    struct Inbox;
    struct LoadJob;
    [[nodiscard]] std::optional<SamplePack> resolvePack(std::string& path) const;
    [[nodiscard]] bool isIgnoringSampleLoads() const noexcept;
    void readOptions();

    std::unique_ptr<SamplerSettings> samplerSettings;
    SamplerOptions options;
    std::string multisample;
    std::int64_t baseKeyMode = 0;
    /** Keys of the loaded state that nothing here understands, saved back unchanged. */
    picojson::object keptKeys;
    std::optional<SamplePack> explicitPack;
    InMemorySampleDataPtr sample;
    LoadStatus lastStatus = LoadStatus::none;
    std::string lastError;
    int skippedLoads = 0;
    /** Shared with queued loads, which hold it weakly: a destroyed module's loads are dropped. */
    std::shared_ptr<Inbox> inbox;
};
} // namespace Znt::Sampler
