#pragma once

#include "engine/modulators/ChaoticLfo.h"

namespace Znt
{
/** Values of the Rössler LFO's settings ("pluginSettings"): rate range in Hz and the system's
    coefficients a, b and c. */
struct RosslerLfoValues : LfoCommon::RateRange
{
    void load(const picojson::value& object);
    void save(picojson::object& object) const;
    static RosslerLfoValues afterReset() { return RosslerLfoValues(); }

    float a = 0.15f;
    float b = 0.2f;
    float c = 10.0f;
};

/** "RosslerLfo", "Rossler LFO": each voice takes one Euler step of the Rössler system per
    control block (from (1, 1, 1) at every start) and offers x, y and z - 0.5 as outputs "v1",
    "v2", "v3". One second of audio advances the system by 2.91 x the rate in Hz x the "Speed x"
    multiplier, up to 0.2 / c per block, beyond which the z equation diverges. */
class ZntRosslerLFO : public ChaoticLfo<RosslerLfoValues>
{
public:
    using ZntRosslerLfoSettings = SettingsObject;

    class Voice : public ChaoticVoice
    {
    public:
        explicit Voice(ZntRosslerLFO* owner);
        void notifyHook() noexcept override;
        /** x, y, z - 0.5 through the window; 0 for other outputs. */
        float getValue(int output) noexcept override;
        void settingsChanged() override;

        float a = 0.15f;
        float b = 0.2f;
        float c = 10.0f;

    protected:
        void resetState() noexcept override { x = y = z = 1.0f; }
        float timeScale() const noexcept override { return 2.91f; }
        float maxStep() const noexcept override;
    };

    ZntRosslerLFO(IModuleHost* host, const std::string& uid);

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override;
    [[nodiscard]] static const ZntPluginInfo& info();
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override { return makeVoicePool<Voice>(this, 1); }
    [[nodiscard]] int getNumModulationOutputs() override { return 3; }
    /** "v1", "v2", "v3"; "" otherwise. */
    [[nodiscard]] std::string getModulationOutputName(int output) override;
};
} // namespace Znt
