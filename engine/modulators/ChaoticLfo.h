#pragma once

#include "engine/modulators/LfoCommon.h"
#include "engine/modulators/PublishedSettings.h"
#include "engine/modules/ZntModulator.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace Znt
{
/** What the Lorenz and Rössler LFOs share: parameters "Unused", "Min", "Max", "Speed",
    "Speed x", "Range" from 7; the settings record (Values, an LfoCommon::RateRange); voices
    that integrate a three-variable system once per control block and map a state variable s
    into the window between "Min" and "Max" as Min + (Max - Min) clamp((k s + 1) / 2, 0, 1),
    k = "Range" x 0.1.

    The explicit Euler steps have no bound of their own: the derived voice limits the system
    time per block (maxStep) and the state restarts at the start point as soon as a variable is
    no longer finite, so no link ever reads a NaN. */
template <typename Values>
class ChaoticLfo : public ZntModulator
{
public:
    static constexpr int kUnused = 7;
    static constexpr int kMin = 8;
    static constexpr int kMax = 9;
    static constexpr int kSpeed = 10;
    static constexpr int kSpeedX = 11;
    static constexpr int kRange = 12;
    static constexpr int kNumParameters = 13;

    using SettingsObject = PublishedSettings<Values>;

    /** The voice: state x, y, z and the system time of one block update. */
    class ChaoticVoice : public ModulatorVoice
    {
    public:
        explicit ChaoticVoice(ChaoticLfo* owner) : ModulatorVoice(owner), lfo(owner) {}

        void setParameter(int index, float value, float previousValue) noexcept override
        {
            if (index == kSpeed || index == kSpeedX)
                updateStep();
        }
        void setTempo(float) noexcept override { updateStep(); }
        void setTempoSync(bool) noexcept override { updateStep(); }
        void startVoice() noexcept override
        {
            ModulatorVoice::startVoice();
            resetState();
        }

        [[nodiscard]] float getStep() const noexcept { return step; }
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;

    protected:
        /** The start point. */
        void resetState() noexcept override = 0;
        /** System time units per second of audio per Hz of rate (1 for Lorenz). */
        [[nodiscard]] virtual float timeScale() const noexcept = 0;
        /** The largest stable system time per block update. */
        [[nodiscard]] virtual float maxStep() const noexcept = 0;

        /** Restarts at the start point when the integration left the finite numbers. */
        void keepFinite() noexcept
        {
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
                resetState();
        }
        /** Min + (Max - Min) t, t = (k s + 1) / 2 clamped to 0..1. */
        [[nodiscard]] float window(float s) noexcept
        {
            const int n = this->getNumValues();
            const float min = n > kMin ? this->getModulatedValue(kMin) : 0.0f;
            const float max = n > kMax ? this->getModulatedValue(kMax) : 0.0f;
            const float k = n > kRange ? this->getModulatedValue(kRange) * 0.1f : 0.0f;
            float t = (k * s + 1.0f) * 0.5f;
            t = t > 1.0f ? 1.0f : (t < 0.0f ? 0.0f : t);
            return LfoCommon::windowed(min, max, t);
        }

        ChaoticLfo* lfo;
        float step = 1.0f;

        /** step = samplePeriod x timeScale x blockSize x rate x multiplier, within +-maxStep. */
        void updateStep() noexcept
        {
            const int n = this->getNumValues();
            const float v = n > kSpeed ? this->getModulatedValue(kSpeed) : 0.0f;
            const float w = n > kSpeedX ? this->getModulatedValue(kSpeedX) : 0.0f;
            float f = 0.0f;
            {
                auto s = lfo->chaoticSettings->read();
                f = LfoCommon::rateHz(*lfo, v, s->minFreq, s->maxFreq);
            }
            const float m = ZntPlugin::mapValueToStepTable(w);
            const float next = (((lfo->getSamplePeriod() * timeScale()) * static_cast<float>(lfo->getBlockSize())) * f) * m;
            step = std::isfinite(next) ? std::clamp(next, -maxStep(), maxStep()) : 0.0f;
        }
    };

    ChaoticLfo(IModuleHost* host, const std::string& uid) : ZntModulator(host, uid), chaoticSettings(std::make_unique<SettingsObject>())
    {
        settings = chaoticSettings.get();
    }
    ~ChaoticLfo() override { settings = nullptr; }

    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override
    {
        static const char* const names[] = {"Unused", "Min", "Max", "Speed", "Speed x", "Range"};
        if (index >= kUnused && index < kNumParameters)
            return names[index - kUnused];
        return ZntModulator::getParameterName(index);
    }
    [[nodiscard]] float getParameterDefaultValue(int index) override
    {
        switch (index)
        {
        case kUnused:
        case kMin: return 0.0f;
        case kMax: return 1.0f;
        case kSpeed: return 0.25f;
        case kSpeedX:
        case kRange: return 0.5f;
        default: return ZntModulator::getParameterDefaultValue(index);
        }
    }
    /** "Speed": the free range in Hz, or the synced rates of 0 and 1; others (0, 100). */
    [[nodiscard]] std::pair<float, float> getParameterRange(int index) override
    {
        if (index != kSpeed)
            return {0.0f, 100.0f};
        if (isTempoSync())
            return {getTempoSyncedValue(0.0f), getTempoSyncedValue(1.0f)};
        const Values& s = chaoticSettings->values();
        return {s.minFreq, s.maxFreq};
    }
    [[nodiscard]] std::string parameterValueToText(int index, float value) override
    {
        if (index < kNumModulatorParameters)
            return ZntModulator::parameterValueToText(index, value);
        if (index == kSpeed)
            return LfoCommon::speedText(*this, value, chaoticSettings->values().minFreq, chaoticSettings->values().maxFreq);
        if (index == kSpeedX)
            return getRateFractionText(value);
        return Tolvane::InternalPlugin::parameterValueToText(index, value);
    }
    void render(float**, float**, int, int) noexcept override {}
    void renderAdding(float**, float**, int, int) noexcept override {}

    [[nodiscard]] SettingsObject& getChaoticSettings() noexcept { return *chaoticSettings; }

protected:
    std::unique_ptr<SettingsObject> chaoticSettings;
};
} // namespace Znt
