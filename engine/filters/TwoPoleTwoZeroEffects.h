#pragma once

#include "engine/modules/ZntFilter.h"

#include <memory>
#include <string>
#include <vector>

// "@2PLP" and "@2ZHP": two small filter modules of one design (Part of one family, so one file
// pair): a radius r from parameter 6 and the cosine c of the cutoff's angle (a folded cubic of the
// normalised frequency 1.75 × F × T, limited to 0.499), no settings and no glide.

namespace Znt
{
/** The cosine of the cutoff angle: u = 4 × max(f′, 0) + 1 (2.996 above f′ 0.499), folded through
    q(x) = x (3 − x²) / 2, so c ≈ cos(2π f′). */
[[nodiscard]] float twoPoleCosineOf(float normalisedFrequency) noexcept;
/** The two-pole voice's soft clipper: (1 − 4/27 s²) s within ±1.5, ±1 beyond. */
[[nodiscard]] inline float twoPoleClip(float s) noexcept
{
    if (s > 1.5f)
        return 1.0f;
    if (s < -1.5f)
        return -1.0f;
    return (1.0f - 0.14814815f * s * s) * s;
}

/** The shared frame: parameters 5 "Cutoff" and 6 (unnamed, "{}" of rint(v × 100)), the
    coefficients a1 = 2rc and a2 = r². Zeroes selects the two-zero core. The cutoff shows the
    frequency of the poles' (or zeros') angle, acos(c) / 2π of the host rate: where the two-pole
    response peaks and the two-zero response dips once the radius is near 1 (the folded cubic
    puts it up to 10 % above 1.75 × the note's Hz). */
template <bool Zeroes>
class RadiusCosineFilter : public ZntFilter
{
public:
    class Voice;

    static constexpr int kRadius = 6;
    static constexpr int kNumParameters = 7;
    static constexpr float kFrequencyFactor = 1.75f;

    RadiusCosineFilter(IModuleHost* host, const std::string& uid);
    ~RadiusCosineFilter() override;

    /** Two-pole: (2 − v) × v; two-zero: v. The radius per sample at 44.1 kHz. */
    [[nodiscard]] static float radiusOf(float v) noexcept { return Zeroes ? v : (2.0f - v) * v; }
    /** The rate radiusOf is the radius per sample of. */
    static constexpr float kRadiusRate = 44100.0f;
    /** The two-pole radius radiusOf(v) carried over to the host rate: |r|^(44100 / fs), the
        sign kept, so that the poles lie as far from the unit circle per second and the peak keeps
        its width in Hz; the two-zero radius as it is (a fixed FIR's response is the rate's). At
        44.1 kHz radiusOf(v) itself. */
    [[nodiscard]] float radiusAtRate(float v) const noexcept;
    /** The factor on the two-pole input, 44100 / fs (1 for the two-zero core and at 44.1 kHz):
        with the carried radius, the poles' loop gains as the rate squared, and the input's
        (1 − r²) only as the rate; with both the response keeps its level and peak in Hz. A
        radius per sample alone widened the peak in Hz the higher the rate: over its neighbours
        an octave off it stood 5-6 dB lower at 96 kHz, 8-10 dB at 192 kHz, and 5-6 dB higher
        at 22.05 kHz. (The clipper in the loop still damps a loud resonance per sample, so more
        per second the higher the rate.) */
    [[nodiscard]] float inputGainAtRate() const noexcept;
    [[nodiscard]] float cosineOf(float cutoffValue) const noexcept;
    /** The frequency in Hz of the angle acos(cosineOf(cutoffValue)) at the host rate. */
    [[nodiscard]] float angleFrequencyOf(float cutoffValue) const noexcept;

    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** "Cutoff": a number in Hz, or in kHz with that unit, as the angle's frequency (its own
        display text reads back; frequencies past the range give its ends). */
    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    void computeImpulseResponse(std::vector<float>& samples) override;
    [[nodiscard]] bool affectsResponse(int index) override { return index == kCutoff || index == kRadius; }
};

/** One note: history per channel, the coefficients from the last parameters. Audio thread. */
template <bool Zeroes>
class RadiusCosineFilter<Zeroes>::Voice : public ZntPlugin::ZntVoice
{
public:
    explicit Voice(RadiusCosineFilter* owner) : ZntVoice(owner), filter(owner) {}

    [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    void setParameter(int index, float value, float previousValue) noexcept override;
    void noteOff(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    void clearState() noexcept override { history1[0] = history1[1] = history2[0] = history2[1] = 0.0f; }

    [[nodiscard]] float getA1() const noexcept { return a1; }
    [[nodiscard]] float getA2() const noexcept { return a2; }
    [[nodiscard]] float getCosine() const noexcept { return cosine; }

private:
    RadiusCosineFilter* filter;
    float history1[2] = {0.0f, 0.0f};
    float history2[2] = {0.0f, 0.0f};
    float radius = 0.0f;
    float cosine = 1.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float gain = 1.0f; ///< inputGainAtRate, taken with the radius
};

/** "@2PLP", shown as "2-Poles LP": y = clip(2rc·y1 + x − (x + y2)·r²) per channel. */
class TwoPolesLowpassEffect : public RadiusCosineFilter<false>
{
public:
    static const ZntPluginInfo info;
    using RadiusCosineFilter::RadiusCosineFilter;
    static void registerType();
    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
};

/** "@2ZHP", shown as "2-Zeroes HP": y = x − 2rc·x1 + r²·x2 per channel. */
class TwoZeroesHighpassEffect : public RadiusCosineFilter<true>
{
public:
    static const ZntPluginInfo info;
    using RadiusCosineFilter::RadiusCosineFilter;
    static void registerType();
    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
};
} // namespace Znt
