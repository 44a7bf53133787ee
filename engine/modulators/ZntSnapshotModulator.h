#pragma once

#include "engine/modules/ZntModulator.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Znt
{
/** "lSNAP": eight inputs ("Input1".."Input8", 12..19) are the eight outputs; "Snapshot" (9) at
    exactly 1 stores them in the grid cell nearest the "X"/"Y" (7, 8) position, and moving X/Y
    morphs the inputs bilinearly between the four cells around the position (written back into
    the input parameters). "Select X"/"Select Y" (10, 11) set X/Y too.

    The grid (16 × 4 cells of 8 values) lives in the module, outside the settings object: the
    audio thread captures into it and morphs from it (relaxed atomics), and the settings read and
    write it on the main thread when a state is saved or loaded. The grid size is clamped to
    1..16 × 1..4, so no position reaches outside the grid. */
class ZntSnapshotModulator : public ZntModulator
{
public:
    static constexpr int kX = 7;
    static constexpr int kY = 8;
    static constexpr int kSnapshot = 9;
    static constexpr int kSelectX = 10;
    static constexpr int kSelectY = 11;
    static constexpr int kFirstInput = 12;
    static constexpr int kNumInputs = 8;
    static constexpr int kColumns = 16;
    static constexpr int kRows = 4;
    static constexpr int kGridValues = kColumns * kRows * kNumInputs;
    /** Blocks during which X/Y do not morph after a state restore (with the flag). */
    static constexpr int kIgnoreBlocks = 16;

    /** The values of the grid, element (y × 16 + x) × 8 + k: the order of the "grid" key. */
    using Grid = std::array<std::atomic<float>, kGridValues>;
    [[nodiscard]] static constexpr int gridIndex(int x, int y, int k) noexcept { return (y * kColumns + x) * kNumInputs + k; }

    class ZntSnapshotModulatorSettings : public ZntPlugin::Settings
    {
    public:
        explicit ZntSnapshotModulatorSettings(Grid& grid) : grid(grid) { resetToDefaults(); }
        void getState(picojson::value& out) override;
        /** Defaults; the sizes clamped to 1..16 and 1..4; "ignoreXYAfterSettingsState" true when
            absent; the "grid" elements present (non-numbers and missing cells keep 0); the input
            display keys; then the step lists. Other kinds read as absent. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override;
        /** steps[j] from stepsText[j]: the array's elements, or empty. */
        void rebuildSteps(int j);

        std::atomic<std::int64_t> gridWidth{2};
        std::atomic<std::int64_t> gridHeight{2};
        std::atomic<bool> ignoreXYAfterSettingsState{false};
        std::array<std::string, kNumInputs> stepsText;
        std::array<std::vector<picojson::value>, kNumInputs> steps;
        std::array<bool, kNumInputs> displayFromLink{};
        std::array<std::string, kNumInputs> displayTargetUid;
        std::array<std::int64_t, kNumInputs> displayTargetParameter{};

    private:
        Grid& grid;
    };

    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(ZntSnapshotModulator* owner) : ModulatorVoice(owner), snapshots(owner) {}
        void setParameter(int index, float value, float previousValue) noexcept override;
        void startVoice() noexcept override;
        /** The settings were loaded: morph at the next block. */
        void settingsChanged() override { morphPending = true; }
        /** After a state restore, with the flag: keep the restored inputs for 16 blocks. */
        void resetState() noexcept override;
        /** Countdown, then the pending morph. */
        void notifyHook() override;
        /** The module's value of input j. */
        float getValue(int output) override;
        /** Stores the voice's inputs in the cell nearest its X/Y. */
        void capture() noexcept;

        [[nodiscard]] bool isMorphPending() const noexcept { return morphPending; }
        [[nodiscard]] int getIgnoreXYBlocks() const noexcept { return ignoreXYBlocks; }

    private:
        ZntSnapshotModulator* snapshots;
        bool morphPending = true;
        int ignoreXYBlocks = 0;
    };

    static const ZntPluginInfo info;

    ZntSnapshotModulator(IModuleHost* host, const std::string& uid);
    ~ZntSnapshotModulator() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kFirstInput + kNumInputs; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** The base's store; "Select X"/"Select Y" also set "X"/"Y". */
    void setParameterValue(int index, float value) noexcept override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    [[nodiscard]] int getNumModulationOutputs() override { return kNumInputs; }
    /** "V1".."V8". */
    [[nodiscard]] std::string getModulationOutputName(int output) override;
    [[nodiscard]] bool hasCustomOutputNames() override { return true; }

    /** Sets the eight inputs to the bilinear mix of the cells around (x, y). Audio thread: no
        allocation, no lock (the parameter store is atomic). */
    void morph(float x, float y) noexcept;
    /** Grid width and height in use, clamped to 1..16 and 1..4. */
    [[nodiscard]] int getGridWidth() const noexcept;
    [[nodiscard]] int getGridHeight() const noexcept;
    [[nodiscard]] float getCell(int x, int y, int k) const noexcept { return grid[static_cast<std::size_t>(gridIndex(x, y, k))].load(std::memory_order_relaxed); }
    void setCell(int x, int y, int k, float v) noexcept { grid[static_cast<std::size_t>(gridIndex(x, y, k))].store(v, std::memory_order_relaxed); }
    [[nodiscard]] ZntSnapshotModulatorSettings& getSnapshotSettings() noexcept { return snapshotSettings; }

    static bool registerType();

private:
    Grid grid{};
    ZntSnapshotModulatorSettings snapshotSettings{grid};
};
} // namespace Znt
