#pragma once

#include "engine/effects/ZntQmodSource.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/VuMeterProvider.h"
#include "kernel/VuMeterProviderInterface.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Znt
{
/** "@FXVU", "Vu-Meter": measures the peak levels of its input for meter displays and publishes
    them as the outputs "Peak L", "Peak R" and "Peak Mono" (each 0..1). An analyzer: its voices
    write no audio, and a chain passes its input on to the next module.

    Levels move only while at least one display listens to the meter (the provider's rule).

    Threads: construction, settings and meter clients on the main thread; voices on the audio
    thread. */
class VuMeterEffect : public ZntEffect, public Tolvane::VuMeterProviderInterface, public ZntQmodSource
{
public:
    using ZntPlugin::getState;
    using ZntPlugin::setState;

    static const ZntPluginInfo info;

    /** The meter's display scale, saved under "pluginSettings": "dbMode" (bool), "dbMin" and
        "dbMax" (dB). Wrong kinds, non-finite numbers or "dbMin" >= "dbMax" give the defaults. */
    class VuMeterSettings : public Settings
    {
    public:
        using Settings::getState;
        using Settings::setState;

        void getState(picojson::value& out) override;
        /** Always true. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override;

        bool dbMode = false;  ///< levels read as positions on the dB range
        float dbMin = -96.0f; ///< floor of the dB range, dB
        float dbMax = 0.0f;   ///< ceiling of the dB range, dB
    };

    /** Feeds its span to the module's meter and publishes the clamped levels. */
    class Voice : public ZntVoice
    {
    public:
        explicit Voice(VuMeterEffect* owner) : ZntVoice(owner), effect(owner) {}
        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
        /** Writes no audio; always true. Audio thread, no allocation. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
        /** Zeroes the module's meter at once. */
        void clearState() noexcept override;

    private:
        VuMeterEffect* effect;
    };

    /** A display of the meter: told before the effect (and its meter) is destroyed. */
    class IMeterClient
    {
    public:
        virtual ~IMeterClient() = default;
        /** The effect is going; its provider must not be touched from now on. Main thread. */
        virtual void meterDestroyed(VuMeterEffect* effect) = 0;
    };

    VuMeterEffect(IModuleHost* host, const std::string& uid);
    /** Tells every meter client first, so no display reads the freed meter. */
    ~VuMeterEffect() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    [[nodiscard]] Tolvane::VuMeterProvider* getVuMeterProvider() override { return &meter; }
    /** Applies the dB mode and range to the meter (after the settings were loaded). */
    void applyMeterSettings() noexcept;
    /** Restores the state, then the meter scale from the settings. */
    bool applyPresetState(const picojson::value& value, bool fromFullState) override;
    [[nodiscard]] VuMeterSettings& meterSettings() noexcept { return *meterSettingsObject; }

    /** Registers a meter display (no duplicates). Main thread. */
    void addMeterClient(IMeterClient* client);
    void removeMeterClient(IMeterClient* client);

private:
    std::unique_ptr<VuMeterSettings> meterSettingsObject;
    Tolvane::VuMeterProvider meter{2};
    std::mutex clientsMutex;
    std::vector<IMeterClient*> meterClients;
};
} // namespace Znt
