#pragma once

#include "engine/modules/ZntModulator.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct duk_hthread;

namespace Znt
{
/** "lMAC": four panel controls (7..10) whose (optionally smoothed) values are four outputs. Per
    control: a type (1, 2 two-state; 3, 5 bipolar; others plain), step labels for the display,
    a script posted when the control is set above 0.5, a smoothing time and a display borrowed
    from a link target or another module's parameter. In linked mode control 3 follows control 2
    while control 1 is on.

    Threads: the audio thread never copies a script. A control script leaves it as a fixed record
    (this macro's serial, the control) through the plug-in's lock-free main-thread queue; the
    main thread takes the script text from the current settings when it runs the record, and a
    record whose macro is gone does nothing. The settings the audio thread reads (types,
    smoothing times, linked mode) are atomics. */
class ZntMacroControl : public ZntModulator
{
public:
    static constexpr int kFirstControl = 7;
    static constexpr int kNumControls = 4;

    class ZntMacroControlSettings : public ZntPlugin::Settings
    {
    public:
        ZntMacroControlSettings() { resetToDefaults(); }
        void getState(picojson::value& out) override;
        /** Defaults, then the keys present (other kinds read as absent), then the step lists. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override;
        void rebuildSteps(int control);

        std::array<std::atomic<std::int64_t>, kNumControls> controlType{};
        std::array<std::string, kNumControls> stepsText;
        std::array<std::string, kNumControls> scriptText;
        std::array<std::vector<picojson::value>, kNumControls> steps;
        std::array<std::atomic<float>, kNumControls> smoothingTimeMs{};
        std::array<bool, kNumControls> displayFromLink{};
        std::array<std::string, kNumControls> displayTargetUid;
        std::array<std::int64_t, kNumControls> displayTargetParameter{};
        std::atomic<bool> linkedMode{false};
        std::atomic<bool> disconnectKnob2InLinkedMode{true};
    };

    class Voice : public ModulatorVoice
    {
    public:
        /** Keeps its change serial: the outputs move only in setTarget, notifyHook,
            prepareSmoothing and startVoice, and each moves it. */
        explicit Voice(ZntMacroControl* owner) : ModulatorVoice(owner), macro(owner) { keepChangeSerial(); }
        void setParameter(int index, float value, float previousValue) noexcept override;
        /** Outputs at the idle value, the base start, then prepareSmoothing. */
        void startVoice() noexcept override;
        void settingsChanged() override { prepareSmoothing(); }
        /** Coefficients from the smoothing times at the block rate; every output jumps to its
            target. */
        void prepareSmoothing() noexcept;
        /** One step of each smoother. */
        void notifyHook() override;
        float getValue(int output) override;

        [[nodiscard]] float getCoefficient(int control) const noexcept { return smoothers[static_cast<std::size_t>(control)].coefficient; }

    private:
        struct Smoother
        {
            float coefficient = 0.0f;
            float state = 0.0f;
            float target = 0.0f;
            float threshold = 1e-6f;
            bool settled = true;
        };
        /** The target rule: new target, threshold, settled; the script above 0.5. */
        void setTarget(int control, float value) noexcept;

        ZntMacroControl* macro;
        std::array<float, kNumControls> outputs{};
        std::array<Smoother, kNumControls> smoothers{};
    };

    static const ZntPluginInfo info;

    ZntMacroControl(IModuleHost* host, const std::string& uid);
    ~ZntMacroControl() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kFirstControl + kNumControls; }
    /** Controls: the stored output name when set, else "V1".."V4". */
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** Controls of type 3 or 5. */
    [[nodiscard]] bool isParameterBipolar(int index) override;
    /** The base's adjustment, then two-state controls snap to 0 or 1 at 0.5. */
    void adjustParameterValue(int index, float& value) noexcept override;
    /** Controls: link target, borrowed parameter, step label, else the base's text. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    [[nodiscard]] int getNumModulationOutputs() override { return kNumControls; }
    [[nodiscard]] std::string getModulationOutputName(int output) override;
    [[nodiscard]] bool hasCustomOutputNames() override { return true; }

    /** Hands control's script to the main thread (see the class comment). Audio thread safe. */
    void postControlScript(int control) noexcept;
    /** Raises the engine's script-text event with control's current script (main thread). */
    void runControlScript(int control);

    /** Script property "controlTypes". */
    [[nodiscard]] std::vector<std::int32_t> getControlTypes();
    /** Copies the first min(n, 4) entries; then every voice re-prepares its smoothing. */
    void setControlTypes(std::vector<std::int32_t> types);
    /** Script property "controlSteps": entries - 1, or 100 without steps. */
    [[nodiscard]] std::vector<std::int32_t> getControlSteps();
    /** Registers "controlTypes" and "controlSteps" on the class's script prototype. */
    static void registerScriptApi(duk_hthread* ctx);

    [[nodiscard]] ZntMacroControlSettings& getMacroSettings() noexcept { return macroSettings; }
    [[nodiscard]] std::int64_t getControlType(int control) const noexcept
    {
        return macroSettings.controlType[static_cast<std::size_t>(control)].load(std::memory_order_relaxed);
    }
    /** Records dropped because the main-thread queue was full. */
    [[nodiscard]] std::uint64_t getDroppedPosts() const noexcept { return droppedPosts.load(); }

    static bool registerType();

private:
    static void runPosted(void* serial, void* control);

    ZntMacroControlSettings macroSettings;
    std::atomic<std::uint64_t> droppedPosts{0};
};
} // namespace Znt
