#pragma once

#include "engine/modules/ZntUtility.h"
#include "platform/base/PublishedPtr.h"

#include <memory>
#include <string>
#include <vector>

namespace Znt
{
/** "lppres": its parameter "Preset" (3) selects one of the panel presets of a target module
    (named by uid, "targetPlugin") and every change of it applies that preset to the target.

    Threads: a change set on the main thread applies at once, and during a preset load at once on
    the loading thread; from any other thread it leaves as a fixed record (this control's serial
    and the value) through the plug-in's lock-free main-thread queue, and runs only when a
    control of that serial is still alive. The preset names are published whole, so a display
    asked for on another thread never reads a list being replaced. */
class ZntPanelPresetControl : public ZntUtility
{
public:
    static constexpr int kPreset = 3;

    /** Where the control lists and applies a module's panel presets: the main expansion's panel
        presets of the module type. The module model's panel-preset operations stand behind it;
        tests install their own. Main thread. */
    class PanelPresets
    {
    public:
        virtual ~PanelPresets() = default;
        /** The names of target's panel presets, sorted by byte value. */
        [[nodiscard]] virtual std::vector<std::string> list(ZntPlugin& target) = 0;
        /** Applies target's panel preset name. */
        virtual void apply(ZntPlugin& target, const std::string& name) = 0;
    };
    /** Installs the source every control uses (not owned); null goes back to the module model's
        own panel presets (the target's variant in its host's main content), the default. */
    static void setPanelPresets(PanelPresets* presets) noexcept;

    class Voice : public ZntVoice
    {
    public:
        using ZntVoice::ZntVoice;
        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 0; }
        bool render(float**, float**, int, int) noexcept override { return true; }
    };

    static const ZntPluginInfo info;

    ZntPanelPresetControl(IModuleHost* host, const std::string& uid);
    ~ZntPanelPresetControl() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    /** The base's start, then follows uidChanged and moduleRemoved of the target. */
    void start() override;
    [[nodiscard]] int getNumParameters() override { return kPreset + 1; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** "Preset" with a target: applies it (see the class comment), then the base stores it. */
    void setParameterValue(int index, float value) noexcept override;
    /** "Preset": the selected name, empty without presets. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    /** The base's state, plus "targetPlugin" while the target is resolved. */
    void getState(picojson::value& out) override;
    /** "targetPlugin" (empty when absent or not a string), the target forgotten; the base's. */
    bool setState(const picojson::value& value) override;
    /** Pass 1: resolves "targetPlugin" and reads its presets; a uid that names no module is
        cleared. */
    void syncParameterCache(bool fromVoices) override;

    /** Sets the target and its uid and reads its presets (none for a null module). Main thread. */
    void setTarget(ZntPlugin* module, const std::string& uid);
    /** Applies the preset that value selects to the target; nothing without one. Main thread. */
    void applyPreset(float value);

    [[nodiscard]] const std::string& getTargetPlugin() const noexcept { return targetPlugin; }
    [[nodiscard]] ZntPlugin* getTarget() const noexcept { return target.load(); }
    [[nodiscard]] std::vector<std::string> getPresetNames();
    /** Records dropped because the main-thread queue was full. */
    [[nodiscard]] std::uint64_t getDroppedPosts() const noexcept { return droppedPosts.load(); }

    static bool registerType();

private:
    static void runPosted(void* serial, void* value);
    void publishNames(std::vector<std::string> names);

    std::string targetPlugin;
    std::atomic<ZntPlugin*> target{nullptr};
    Tolvane::PublishedPtr<const std::vector<std::string>> presetNames;
    std::atomic<std::uint64_t> droppedPosts{0};
};
} // namespace Znt
