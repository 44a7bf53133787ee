#pragma once

#include "engine/modules/ZntModulator.h"

namespace Znt
{
/** "nVPulse": each new value of "Value" (7) for a voice sets the voice's output to that value
    until the voice's next render, which sets it back to 0. A steady value gives 0. */
class ZntValuePulse : public ZntModulator
{
public:
    static constexpr int kValue = 7;

    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(ZntValuePulse* owner) : ModulatorVoice(owner) {}
        /** Ends the pulse; the voice goes on. */
        bool render(float**, float**, int, int) noexcept override
        {
            output = 0.0f;
            return true;
        }
        /** "Value": the new value, or 0 when it equals the current output. */
        void setParameter(int index, float value, float previousValue) noexcept override
        {
            if (index == kValue)
                output = value == output ? 0.0f : value;
        }
        float getValue(int) override { return output; }

    private:
        float output = 0.0f;
    };

    static const ZntPluginInfo info;

    ZntValuePulse(IModuleHost* host, const std::string& uid) : ZntModulator(host, uid) {}

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kValue + 1; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] int getNumModulationOutputs() override { return 1; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    static bool registerType();
};
} // namespace Znt
