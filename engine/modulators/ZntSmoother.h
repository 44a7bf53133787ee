#pragma once

#include "engine/modules/ZntModulator.h"

#include <atomic>

namespace Znt
{
/** "@SMO": glides its output towards its parameter "Amount" (8) with a one-pole low-pass run
    once per internal block; "Time" (7) sets the glide time between the settings' minimum and
    maximum (cubic in the value). A voice starts at the current "Amount" without a glide. */
class ZntSmoother : public ZntModulator
{
public:
    static constexpr int kTime = 7;
    static constexpr int kAmount = 8;

    /** Keys "minDelayTime", "maxDelayTime" (ms) and "displayFromTarget". Atomics: voices read
        the times when "Time" changes while a state load writes them. */
    class SmootherSettings : public ZntPlugin::Settings
    {
    public:
        explicit SmootherSettings(ZntSmoother& owner) : owner(owner) {}
        void getState(picojson::value& out) override;
        /** Defaults, then the keys present (other kinds and non-finite numbers read as absent);
            the module's cachedCoefficient follows. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override;

        std::atomic<float> minDelayTime{1.0f};
        std::atomic<float> maxDelayTime{1000.0f};
        std::atomic<bool> displayFromTarget{false};

    private:
        ZntSmoother& owner;
    };

    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(ZntSmoother* owner) : ModulatorVoice(owner), smoother(owner) {}
        /** "Time" sets the coefficient, "Amount" the target, threshold and settled flag. */
        void setParameter(int index, float value, float previousValue) noexcept override;
        /** The base start, then output, state and target := "Amount", settled. */
        void startVoice() noexcept override;
        /** The voice keeps no note. */
        void noteOn(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
        float getValue(int) override { return output; }
        /** One filter step (see the class comment). */
        void notifyHook() override;

        [[nodiscard]] float getCoefficient() const noexcept { return coefficient; }
        [[nodiscard]] bool isSettled() const noexcept { return settled; }

    private:
        ZntSmoother* smoother;
        float coefficient = 0.0f;
        float state = 0.0f;
        float target = 0.0f;
        float threshold = 1e-6f;
        bool settled = true;
        float output = 0.0f;
    };

    static const ZntPluginInfo info;

    ZntSmoother(IModuleHost* host, const std::string& uid);
    ~ZntSmoother() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kAmount + 1; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] bool isParameterBipolar(int) override { return false; }
    /** "Time" as a time text; "Amount" the target's text with displayFromTarget, else "{} %". */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    /** Glide time in ms for a "Time" value. */
    [[nodiscard]] float glideTime(float v) const noexcept;
    /** exp(-2π / (T × 0.001 × blockRate)), 0 for T = 0; blockRate = sample rate / block size. */
    [[nodiscard]] float coefficientFor(float milliseconds) noexcept;
    /** The coefficient of a fixed glide time (min == max). Computed at construction and on every
        settings change, so a voice never reads it unset. */
    [[nodiscard]] float getCachedCoefficient() const noexcept { return cachedCoefficient.load(std::memory_order_relaxed); }
    /** Recomputes cachedCoefficient from maxDelayTime. Main thread. */
    void updateCachedCoefficient() noexcept;
    [[nodiscard]] SmootherSettings& getSmootherSettings() noexcept { return smootherSettings; }

    static bool registerType();

private:
    SmootherSettings smootherSettings{*this};
    std::atomic<float> cachedCoefficient{0.0f};
};
} // namespace Znt
