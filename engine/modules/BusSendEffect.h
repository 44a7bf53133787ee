#pragma once

#include "engine/modules/ZntEffect.h"

#include <atomic>
#include <memory>
#include <string>

namespace Znt
{
class EffectsBus;

/** An effect that feeds a return bus ("@FxBusSend", "Bus Send"): every sample it adds its input,
    scaled by its send gain ("Amount" × the settings' gain), into the buffer of one EffectsBus.
    Its own output is its input.

    The bus is named by uid ("Bus1", ...) and followed through renames; its removal disconnects
    the send. Only a send that renders before its bus in a span is heard (sends inside layers
    always are).

    The bus buffer is span-relative: a send rendering frames [offset, offset + count) of its
    block writes bus samples [0, count), and never more than the buffer holds.

    Threads: state, events and settings on the main thread; voices on the audio thread. */
class BusSendEffect : public ZntEffect
{
public:
    using ZntPlugin::getState;
    using ZntPlugin::setState;

    static constexpr int kAmount = 5;
    static constexpr int kNumSendParameters = 6;

    /** "@FxBusSend", "Bus Send", "Routing", flags 0x3A, panel 0, weight 0.1. */
    static const ZntPluginInfo info;

    /** The send's settings, saved under "pluginSettings". */
    class BusSendSettings : public Settings
    {
    public:
        using Settings::getState;
        using Settings::setState;

        /** "gainScale" and "dezipper". */
        void getState(picojson::value& out) override;
        /** Defaults, then each key present as a number (a value outside the float range, or a
            gain scale whose linear gain is not finite, keeps the default; a negative dezipper
            time is taken as 0). Always true. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override;

        float gainScale = 6.0f;      ///< "gainScale", dB: the send gain at "Amount" 1
        float gain = 1.9952623f;     ///< linear form of gainScale (not stored)
        float dezipperTime = 0.0f;   ///< "dezipper", ms: smoothing of gain changes; 0 = none
    };

    /** The send's voice: a one-pole smoothed gain and the multiply-add into the bus. */
    class Voice : public ZntVoice
    {
    public:
        explicit Voice(BusSendEffect* owner) : ZntVoice(owner), send(owner) {}

        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
        /** Adds input × gain into the bus (span-relative, bounded by the bus buffer), then
            copies input to output unless they are the same. Always true. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
        /** Only "Amount" (5): new target = value × gain. */
        void setParameter(int index, float value, float previousValue) noexcept override;
        /** Target from "Amount", coefficient from the dezipper time; the gain jumps there. */
        void settingsChanged() override;
        /** Coefficient recomputed; the gain jumps to its target. */
        void clearState() noexcept override;

        [[nodiscard]] float getCurrentGain() const noexcept { return current; }
        [[nodiscard]] float getTargetGain() const noexcept { return target; }
        [[nodiscard]] float getCoefficient() const noexcept { return coefficient; }
        [[nodiscard]] bool isSettled() const noexcept { return settled; }

    private:
        void setTarget(float value) noexcept;
        void computeCoefficient() noexcept;

        BusSendEffect* send;
        float coefficient = 0.0f;
        float current = 0.0f;
        float target = 0.0f;
        float threshold = 1e-6f;
        bool settled = true;
    };

    BusSendEffect(IModuleHost* host, const std::string& uid);
    ~BusSendEffect() override;

    /** Registers "@FxBusSend" in the effects factory (idempotent). */
    static bool registerType();

    /** The module's start, then the uid-changed and module-removed answers. */
    void start() override;
    void stop() override;
    [[nodiscard]] int getNumParameters() override { return kNumSendParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** The percentage text for every parameter. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The module state plus "bus": the bus's uid, "" without one. */
    void getState(picojson::value& out) override;
    /** The module state, then the bus: "busNumber" n names "Bus<n + 1>", else the "bus" text;
        the send takes it only when that uid names an EffectsBus now. */
    bool setState(const picojson::value& value) override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }

    /** The bus this send feeds, or null. */
    [[nodiscard]] EffectsBus* getBus() const noexcept { return bus.load(std::memory_order_acquire); }
    [[nodiscard]] const std::string& getBusUid() const noexcept { return busUid; }
    /** Connects to the module registered under uid when it is a bus; else no bus. Main thread. */
    void setBusByUid(const std::string& uid);
    [[nodiscard]] BusSendSettings& sendSettings() noexcept { return *sendSettingsObject; }

    /** The hub's uidChanged answer: follows the bus's new uid. */
    void onUidChanged(const std::string& oldUid, const std::string& newUid);
    /** The hub's moduleRemoved answer: drops the bus when it is the one removed. */
    void onModuleRemoved(const std::string& uid);
    /** Called after the bus changed; nothing here. */
    virtual void busChanged() {}

private:
    std::unique_ptr<BusSendSettings> sendSettingsObject;
    std::atomic<EffectsBus*> bus{nullptr}; // read by the voices on the audio thread
    std::string busUid;
};
} // namespace Znt
