#pragma once

#include "engine/modules/ZntModulator.h"

namespace Znt
{
/** "nDifferentiator": watches "Value" (7) from block to block. Output 0 "Trend" is 1 after a
    rise and 0 after a fall (held while still); output 1 "Delta" is the change per block times
    1 + 999 × "Boost" (8), limited to ±1 and centred at 0.5. "Delta" is 0 until the first step. */
class ZntValueDifferentiator : public ZntModulator
{
public:
    static constexpr int kValue = 7;
    static constexpr int kBoost = 8;

    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(ZntValueDifferentiator* owner) : ModulatorVoice(owner) {}
        /** The base start, then previous := "Value", both outputs 0. */
        void startVoice() noexcept override;
        /** One step (see the class comment). */
        void notifyHook() override;
        /** 0 "Trend", 1 "Delta", 0 for any other index. */
        float getValue(int output) override { return output == 0 ? trend : (output == 1 ? delta : 0.0f); }

    private:
        float previous = 0.0f;
        float trend = 0.0f;
        float delta = 0.0f;
    };

    static const ZntPluginInfo info;

    ZntValueDifferentiator(IModuleHost* host, const std::string& uid) : ZntModulator(host, uid) {}

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kBoost + 1; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] int getNumModulationOutputs() override { return 2; }
    /** "Trend", "Delta"; empty for other indices. */
    [[nodiscard]] std::string getModulationOutputName(int output) override;
    [[nodiscard]] bool hasCustomOutputNames() override { return false; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    static bool registerType();
};
} // namespace Znt
