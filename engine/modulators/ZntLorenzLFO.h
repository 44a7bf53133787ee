#pragma once

#include "engine/modulators/ChaoticLfo.h"

namespace Znt
{
/** Values of the Lorenz LFO's settings ("pluginSettings"): rate range in Hz and the system's
    coefficients sigma, r (rho) and b (beta). */
struct LorenzLfoValues : LfoCommon::RateRange
{
    void load(const picojson::value& object);
    void save(picojson::object& object) const;
    static LorenzLfoValues afterReset() { return LorenzLfoValues(); }

    float sigma = 10.0f;
    float r = 28.0f;
    float b = 2.6666667f;
};

/** "LorenzLfo", "Lorenz LFO": each voice integrates the Lorenz system (32 Euler sub-steps per
    control block, from (0.5, 0.5, 0.5) at every start) and offers x and y as outputs "V1" and
    "V2"; output 2 (not listed) answers the mapped z. One second of audio advances the system by
    the rate in Hz times the "Speed x" multiplier, up to the stable limit of the sub-steps. */
class ZntLorenzLFO : public ChaoticLfo<LorenzLfoValues>
{
public:
    using ZntLorenzLfoSettings = SettingsObject;

    class Voice : public ChaoticVoice
    {
    public:
        explicit Voice(ZntLorenzLFO* owner);
        /** 32 sub-steps of step / 32. */
        void notifyHook() noexcept override;
        /** x, y, z through the window; 0 for other outputs. */
        float getValue(int output) noexcept override;
        /** Copies the coefficients of the settings. */
        void settingsChanged() override;

        float sigma = 10.0f;
        float r = 28.0f;
        float b = 2.6666667f;

    protected:
        void resetState() noexcept override { x = y = z = 0.5f; }
        float timeScale() const noexcept override { return 1.0f; }
        /** Sub-steps of 0.02 system time keep the default attractor bounded. */
        float maxStep() const noexcept override { return 0.64f; }
    };

    ZntLorenzLFO(IModuleHost* host, const std::string& uid);

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override;
    [[nodiscard]] static const ZntPluginInfo& info();
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override { return makeVoicePool<Voice>(this, 1); }
    [[nodiscard]] int getNumModulationOutputs() override { return 2; }
    /** "V1", "V2"; "" otherwise. */
    [[nodiscard]] std::string getModulationOutputName(int output) override;
};
} // namespace Znt
