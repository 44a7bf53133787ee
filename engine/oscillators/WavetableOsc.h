#pragma once

#include "engine/modules/ZntOsc.h"
#include "engine/oscillators/WavetableFileReader.h"
#include "engine/oscillators/WavetableRenderKernels.h"
#include "engine/oscillators/WavetableSlot.h"
#include "kernel/BlockSizeBuffers.h"
#include "kernel/MainTimer.h"
#include "kernel/SampleDataProvider.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt::Osc
{
/** The wavetable oscillator "@WTOSC" ("Wavetable Osc"): plays one frame of a wavetable as four
    detuned, panned lanes and cross-fades between frames when "Index" moves (voice:
    WavetableOscVoice.h).

    Holds which wavetable plays (a WavetableSlot), how files are cut and analysed (its
    settings), the system wavetables of the main content pack (which "WavetableSelect" picks
    from, through a changer throttled to 100 ms) and four scratch channels its voices share for
    cross-fades.

    Threads: wavetables are selected, loaded and swapped on the main thread; voices read the
    frame list under the slot's reader count. */
class WavetableOsc : public ZntOsc, public Tolvane::ISampleDataProviderInterface
{
public:
    class Voice;

    enum Parameter
    {
        kIndex = 11,
        kDetune1 = 12,
        kPan1 = 16,
        kVolume1 = 20,
        kXFade = 24,
        kWavetableSelect = 25,
        kPhase1 = 26,
        kNumParameters = 30
    };

    /** The descriptor: "@WTOSC", "Wavetable Osc", flags 10, weight 0.35. */
    static const ZntPluginInfo info;
    /** Milliseconds the changer waits after the last "WavetableSelect" move. */
    static constexpr unsigned kChangerDelayMs = 100;

    /** Registers the type in the oscillator factory under "@WTOSC" (idempotent). */
    static bool registerType();

    /** How wavetables are cut and analysed, and how voices render. New values take effect at
        the next wavetable load (cut and analysis) or the next note (interpolation,
        oversampling). */
    class MemorySamplePlayerSettings : public ZntPlugin::Settings
    {
    public:
        using Settings::getState;
        using Settings::setState;

        /** Oversampling exponent of the voices: factor 1 << value, 0..2 (others play silence). */
        std::int64_t oversampleAmount = 0;
        /** Index 0..5 into 1, 2, 3, 4, 6, 12 tables per octave. */
        std::int64_t tablesPerOctave = 5;
        /** 0 linear, 1 cubic Hermite, 2 second-order (others play silence). */
        std::int64_t interpolation = 0;
        bool removeRipples = true;
        bool fixedTableSize = true;
        /** Smoothing of lane level changes, ms (0 jumps). */
        float levelsDezipTimeMillis = 20.0f;
        /** Smoothing of lane phase changes, ms (0 jumps). */
        float phaseDezipTimeMillis = 20.0f;
        /** Waveforms per wavetable: 16 << numWavetablesIdx. */
        std::size_t numWavetables = 128;
        /** Frames per waveform: 512 << wavetableLengthIdx. */
        std::size_t wavetableLength = 2048;
        /** 0..4. */
        std::int64_t numWavetablesIdx = 3;
        /** 0..3. */
        std::int64_t wavetableLengthIdx = 2;

        /** Writes the nine keys in their fixed order. */
        void getState(picojson::value& out) override;
        /** Defaults first, then each key present. Indices are clamped to their tables (an
            unchecked one reads past the table or shifts into a huge or empty allocation);
            times that are not finite floats keep their default. */
        bool setState(const picojson::value& state) override;
        void resetToDefaults() override;

        /** The part of the settings that decides a loaded frame list. */
        [[nodiscard]] WavetableCutSettings getCutSettings() const noexcept;
        /** 1, 2 or 4; 0 for an amount outside 0..2. */
        [[nodiscard]] int getOversamplingFactor() const noexcept;

    private:
        void updateSizes() noexcept;
    };

    /** Follows "WavetableSelect": selects the system wavetable for the parameter's value, once,
        delayMs after the last request. Main thread; moves made on other threads are noticed at
        the timer's next tick. */
    class WavetableChanger
    {
    public:
        WavetableChanger(WavetableOsc& osc, Tolvane::MainTimer* timer);
        /** Cancels a scheduled call without running it. */
        ~WavetableChanger();
        WavetableChanger(const WavetableChanger&) = delete;
        WavetableChanger& operator=(const WavetableChanger&) = delete;

        /** "wavetables/" + the system wavetable for the current value of "WavetableSelect". */
        void run();
        /** Cancels a scheduled call, then schedules run() delayMs ahead (at once without a
            timer). */
        void schedule(unsigned delayMs);
        void cancel() noexcept;
        [[nodiscard]] bool isPending() const noexcept { return pending; }

    private:
        WavetableOsc& osc;
        Tolvane::MainTimer* timer;
        Tolvane::MainTimer::CallID call;
        /** Every tick: takes a move another thread recorded. */
        Tolvane::MainTimer::CallID watch;
        bool pending = false;
    };

    WavetableOsc(IModuleHost* host, const std::string& uid);
    ~WavetableOsc() override;

    //==============================================================================
    // Module
    void start() override;
    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] bool isParameterBipolar(int index) override;
    /** The base, then: "Index" redraws displays; "WavetableSelect" runs the changer at once
        while the instrument loads a preset, else 100 ms later. Off the main thread (host
        automation) the move is only recorded: loading a file there would stall the audio. */
    void setParameterValue(int index, float value) noexcept override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The base state, then "sample": the wavetable path. */
    void getState(picojson::value& out) override;
    /** The base state (no changer meanwhile), then "sample": "WavetableSelect" follows a system
        wavetable, and the wavetable is selected. */
    bool setState(const picojson::value& value) override;
    void render(float** inputs, float** outputs, int start, int count) noexcept override { renderAdding(inputs, outputs, start, count); }
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    //==============================================================================
    // Wavetables (main thread)

    /** Selects the wavetable at a content path (see WavetableSlot::setWavetable) and reads it
        through the content packs; the list arrives with every table built. A table that cannot
        be loaded (missing, unreadable, or a ".znts" file that is no wavetable) is reported to the
        instrument (IModuleHost::reportMissingContent), unless reportMissing is false. */
    void setWavetable(const std::string& path, bool forceSampleFile, bool reportMissing = true);
    /** Publishes a frame list built elsewhere. */
    void swapWavetables(WavetableFrames frames) { slot.swapWavetables(std::move(frames)); }
    /** The acceptance rule with the current settings. */
    [[nodiscard]] bool isWavetableSample(int channels, std::int64_t frames) const noexcept;
    /** Appends the ".znts" files of the main pack's "wavetables/" folder and sorts the list. */
    void reloadSystemWavetables();
    /** Where "WavetableSelect" would be for a path relative to "wavetables/": k / (n - 1), 0
        for a single entry, -1 when absent. */
    [[nodiscard]] float findSystemWavetablePosition(const std::string& relativePath) const;
    /** The entry nearest to (n - 1) x value (ties to even), or "---" for an empty list. */
    [[nodiscard]] std::string getSystemWavetable(float value) const;
    [[nodiscard]] const std::vector<std::string>& getSystemWavetables() const noexcept { return systemWavetables; }
    [[nodiscard]] const std::string& getWavetablePath() const noexcept { return slot.getWavetablePath(); }
    [[nodiscard]] const WavetableFrames& getWavetables() const noexcept { return slot.getWavetables(); }
    /** Where the changer schedules (default: the plug-in object's main timer). */
    void setChangerTimer(Tolvane::MainTimer* timer);
    [[nodiscard]] WavetableChanger* getChanger() const noexcept { return changer.get(); }

    //==============================================================================
    // Accessors
    [[nodiscard]] MemorySamplePlayerSettings& getSamplePlayerSettings() noexcept { return *playerSettings; }
    [[nodiscard]] int getInterpolation() const noexcept { return static_cast<int>(playerSettings->interpolation); }
    [[nodiscard]] int getOversamplingFactor() const noexcept { return playerSettings->getOversamplingFactor(); }
    [[nodiscard]] float getLevelsDezipTimeMillis() const noexcept { return playerSettings->levelsDezipTimeMillis; }
    [[nodiscard]] float getPhaseDezipTimeMillis() const noexcept { return playerSettings->phaseDezipTimeMillis; }
    [[nodiscard]] int getNumWavetables() const noexcept { return static_cast<int>(playerSettings->numWavetables); }
    [[nodiscard]] int getWavetableLength() const noexcept { return static_cast<int>(playerSettings->wavetableLength); }
    /** "XFade" value v: v x v x 0.1 s; below 1 ms it is 1 ms unless allowBelowMinimum. */
    [[nodiscard]] static float getCrossfadeTime(float value, bool allowBelowMinimum) noexcept;
    /** Samples held by every table of the current wavetable. */
    [[nodiscard]] std::size_t getTotalTableSamples() const noexcept { return slot.getTotalTableSamples(); }

    //==============================================================================
    // Waveform display
    /** Starts at 1; changes whenever the shown waveform may have changed. */
    [[nodiscard]] std::uint32_t getDisplayVersion() const noexcept
    {
        return slot.getDisplayVersion() + indexMoves.load(std::memory_order_relaxed);
    }
    /** wavetableLength of the current settings. */
    [[nodiscard]] int getWaveformLength() const noexcept { return getWavetableLength(); }
    /** Sample i of the full-length table of the frame "Index" points at; 0 without a wavetable. */
    [[nodiscard]] float getWaveformSample(int i);
    /** 1: the frame "Index" points at. */
    [[nodiscard]] std::int32_t getNumWaveforms() override { return 1; }
    /** A display of that frame, getWaveformLength() samples long, read live from the module
        (so a new wavetable or "Index" shows without a new provider); the arguments are not
        used. Reads at or beyond the length answer 0. */
    [[nodiscard]] std::unique_ptr<Tolvane::SampleProvider> getWaveformProvider(int index, int width, int flags) override;
    /** The module's name. */
    [[nodiscard]] std::string getWaveformName(int) override { return getName(); }

    //==============================================================================
    // Audio thread (voices)
    [[nodiscard]] WavetableSlot& getSlot() noexcept { return slot; }
    /** The four cross-fade channels, sized to the block at start. */
    [[nodiscard]] Tolvane::IBlockSizeBuffers& getCrossfadeBuffers() noexcept { return crossfadeBuffers; }

    /** The voices of a layer's held-span plan that one source of the plan renders (under one
        reader count), in the order they planned; see Voice::planHeldSpan. */
    struct HeldBatch
    {
        /** The plan they are in: its sources and its serial. */
        const HeldSpanSources* sources = nullptr;
        std::uint64_t serial = 0;
        int size = 0;
        std::array<Voice*, HeldSpanSources::kCapacity> voices{};

        /** Once a span found every voice holding with one frame list (sorted), the next spans
            with that list render the voices prepared for one held-span kernel (ready) in one
            call of it and the others (rest) voice by voice, without looking at each voice
            again: within the plan's epoch only a new list ends a voice's hold. */
        bool sorted = false;
        const WavetableFrameList* sortedList = nullptr;
        std::uint64_t sortedVersion = 0;
        int readySize = 0;
        int restSize = 0;
        WavetableRenderKernels::HeldSpanKernel readyKernel = nullptr;
        std::array<const WavetableRenderKernels::HeldSpanState*, HeldSpanSources::kCapacity> ready{};
        std::array<Voice*, HeldSpanSources::kCapacity> rest{};
    };
    [[nodiscard]] HeldBatch& getHeldBatch() noexcept { return heldBatch; }

private:
    [[nodiscard]] Tolvane::MainTimer* changerTimer() const noexcept;
    void makeChanger();

    WavetableSlot slot;
    HeldBatch heldBatch;
    std::vector<std::string> systemWavetables;
    std::unique_ptr<WavetableChanger> changer;
    Tolvane::IBlockSizeBuffers crossfadeBuffers;
    std::unique_ptr<MemorySamplePlayerSettings> playerSettings;
    Tolvane::MainTimer* timerOverride = nullptr;
    std::atomic<std::uint32_t> indexMoves{0};
    /** "WavetableSelect" moved on another thread; the changer takes it on the main thread. */
    std::atomic<bool> selectMovedElsewhere{false};
};
} // namespace Znt::Osc
