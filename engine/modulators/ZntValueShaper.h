#pragma once

#include "engine/modulators/ZntMidiModulator.h"

namespace Znt
{
/** "nShap" ("Scaler"): every voice outputs its "Input" (10) through the MIDI modulator's
    transfer; with "x2" (11) above 0.5 the input is first folded (0 → 0, 0.5 → 1, 1 → 0), so a
    unipolar swing comes out at twice its rate. */
class ZntValueShaper : public ZntMidiModulator
{
public:
    static constexpr int kInput = 10;
    static constexpr int kDouble = 11;

    /** Key "dt": the "Input" text comes from the first linked target. */
    class ValueShaperSettings : public ZntPlugin::Settings
    {
    public:
        void getState(picojson::value& out) override;
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override { dt = false; }

        std::atomic<bool> dt{false};
    };

    class Voice : public ZntMidiModulator::Voice
    {
    public:
        explicit Voice(ZntValueShaper* owner) : ZntMidiModulator::Voice(owner) {}
        /** "Input": fold (when the voice's "x2" is above 0.5) and shape; Min, Max, Shape: the
            output of the last input; "x2" waits for the next input. */
        void setParameter(int index, float value, float previousValue) noexcept override;
    };

    static const ZntPluginInfo info;

    ZntValueShaper(IModuleHost* host, const std::string& uid);
    ~ZntValueShaper() override;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kDouble + 1; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** "Input" with "dt": the linked target's text for the shaped value (empty without a link);
        "x2": "ON" above 0.5, else "OFF". */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;

    [[nodiscard]] ValueShaperSettings& getShaperSettings() noexcept { return shaperSettings; }

    static bool registerType();

private:
    ValueShaperSettings shaperSettings;
};
} // namespace Znt
