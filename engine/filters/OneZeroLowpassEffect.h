#pragma once

#include "engine/filters/FilterSettings.h"
#include "engine/filters/dsp/ParameterSmoother.h"
#include "engine/modules/ZntFilter.h"

#include <memory>
#include <string>
#include <vector>

namespace Znt
{
/** "@RCSMPL", shown as "RC multi (fast)": a first-order RC filter per channel in low-pass,
    high-pass or band-pass mode whose coefficient is a cubic of the normalised frequency, with an
    optional mono input and an optional cutoff glide.

    Parameters 5 "Cutoff" (the filter runs at 1.75 × the note's frequency, and shows it) and 6
    (unnamed) the mode "LowPass", "HiPass", "Bandpass". Settings "monoInput" and
    "cutoffSmoothingTimeMs" (default 0: no glide). */
class OneZeroLowpassEffect : public ZntFilter
{
public:
    class Voice;

    struct Values
    {
        bool monoInput = false;             ///< filter the first input only, to both outputs
        float cutoffSmoothingTimeMs = 0.0f; ///< cutoff glide in ms (0..10000)

        /** "monoInput", "cutoffSmoothingTimeMs"; wrong JSON kinds read as absent, times are
            limited to 0..10000 ms. */
        [[nodiscard]] static Values readFrom(const picojson::value& state);
        void writeTo(picojson::object& o) const;
    };
    using OneZeroLowpassSettings = Filter::PublishedValueSettings<Values>;

    static constexpr int kMode = 6;
    static constexpr int kNumParameters = 7;
    /** The frequency factor of the cutoff: the filter runs at (and shows) 1.75 × the note's Hz. */
    static constexpr float kFrequencyFactor = 1.75f;
    static const ZntPluginInfo info;

    OneZeroLowpassEffect(IModuleHost* host, const std::string& uid);
    ~OneZeroLowpassEffect() override;
    static void registerType();

    /** The smoothing coefficient g(f′) = ((1.448 f′ − 3.482) f′ + 2.897) f′. */
    [[nodiscard]] static float coefficientOf(float normalisedFrequency) noexcept
    {
        const float f = normalisedFrequency;
        return ((1.448f * f - 3.482f) * f + 2.897f) * f;
    }
    /** f′ = 1.75 × noteToFrequency(v × 127) × sample period. */
    [[nodiscard]] float normalisedFrequencyOf(float v) const noexcept;

    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    void computeImpulseResponse(std::vector<float>& samples) override;
    [[nodiscard]] bool affectsResponse(int index) override { return index == kCutoff || index == kMode; }

    [[nodiscard]] OneZeroLowpassSettings& getOneZeroSettings() noexcept { return *ownSettings; }

private:
    std::unique_ptr<OneZeroLowpassSettings> ownSettings;
};

/** One note of "@RCSMPL". Mono or stereo and gliding or settled are chosen once per block, the
    mode per block too. Audio thread; no allocation. */
class OneZeroLowpassEffect::Voice : public ZntPlugin::ZntVoice
{
public:
    explicit Voice(OneZeroLowpassEffect* owner);

    [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    void setParameter(int index, float value, float previousValue) noexcept override;
    void noteOff(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    void settingsChanged() override;
    void applyInitialModulation() noexcept override;
    void clearState() noexcept override;

    [[nodiscard]] float getCoefficient() const noexcept { return coefficient; }
    [[nodiscard]] int getMode() const noexcept { return mode; }

private:
    void resetSmoothing() noexcept;
    template <int Mode, bool Mono, bool Gliding>
    void renderSpan(float** inputs, float** outputs, int offset, int count, float mix) noexcept;

    OneZeroLowpassEffect* rc;
    Values settings;
    float coefficient = 0.52925f;
    float lastInput[2] = {0.0f, 0.0f};
    float lowpass[2] = {0.0f, 0.0f};
    float highpass[2] = {0.0f, 0.0f};
    Tolvane::Dsp::ParameterSmoother cutoffSmoother;
    int mode = 0;
};
} // namespace Znt
