#pragma once

#include "dsp/blocks/ValueRamp.h"
#include "dsp/blocks/filters/TwoChannelBiquad.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The one-knob filter of the DJ effects: the knob's lower half sweeps a low-pass down from
    20 kHz, its upper half a high-pass up from 60 Hz, the centre bypasses. Cutoffs glide over
    0.2 s along a 128-entry table; the dry/wet mix, the output gain and the switch between the
    two filters are ValueRamps, so every change is click-free. At the bottom (low-pass at 60 Hz)
    and the top (knob above 0.992) the output mutes unless keepGain is on.

    Setters run between blocks and process on the audio thread; nothing allocates. */
class DjFilterBank
{
public:
    static constexpr int cutoffCount = 128;
    static constexpr int qualityCount = 16;
    static const float cutoffTable[cutoffCount]; ///< Hz: 60 x 1.04641^i rounded, the last 20000
    static const float qualityTable[qualityCount]; ///< 0.7 .. 3.0

    enum class Routine : std::uint8_t
    {
        highPass,
        lowPass,
        bothFilters ///< while the low/high mix moves
    };

    /** Ramps settled at 0, then setSampleRate(44100). */
    void init() noexcept;
    /** Rate in Hz (0, negative or non-finite rates are taken as 44100): the glide length, the
        ramps and both filters (20 kHz low-pass, 60 Hz high-pass, q 0.7); the bank is bypassed
        and its histories cleared. */
    void setSampleRate(float rate) noexcept;
    /** The knob, 0..1: below 0.495 low-pass, above 0.505 high-pass, bypass between. */
    void setPosition(float x) noexcept;
    /** The high-pass half alone (x 0.5..1 spans the table). */
    void setHighPass(float x) noexcept;
    /** The low-pass half alone (x 0..0.5 spans the table). */
    void setLowPass(float x) noexcept;
    /** The centre: bypassed, wet gliding to 0. */
    void bypass() noexcept;
    void setBypassed(bool on) noexcept;
    /** 0..1 picks one of the 16 qualities (0.7 .. 3.0). */
    void setResonance(float x) noexcept;
    /** Keeps the output audible at the ends of the knob. */
    void setKeepGain(bool on) noexcept;
    /** Two channels, count frames; in place is allowed. */
    void process(const float* const* inputs, float* const* outputs, std::int64_t count) noexcept;

    /** table[(int)((count - 1) x + 0.5)], the index kept inside the table. */
    [[nodiscard]] static float lookup(const float* table, int count, float x) noexcept;

    [[nodiscard]] bool isBypassed() const noexcept { return bypassed != 0; }
    [[nodiscard]] float getLowPassCutoff() const noexcept { return lpCutoff; }
    [[nodiscard]] float getHighPassCutoff() const noexcept { return hpCutoff; }
    [[nodiscard]] float getHighPassPosition() const noexcept { return hpPosition; }
    [[nodiscard]] float getLowPassPosition() const noexcept { return lpPosition; }
    [[nodiscard]] float getQ() const noexcept { return q; }
    [[nodiscard]] Routine getRoutine() const noexcept { return routine; }
    [[nodiscard]] const ValueRamp& getWet() const noexcept { return wet; }
    [[nodiscard]] const ValueRamp& getOutputGain() const noexcept { return outputGain; }
    [[nodiscard]] const ValueRamp& getLowHighMix() const noexcept { return lowHighMix; }
    [[nodiscard]] const TwoChannelBiquad& getLowPassFilter() const noexcept { return lowPass; }
    [[nodiscard]] const TwoChannelBiquad& getHighPassFilter() const noexcept { return highPass; }

    /** Coefficients of the bank's low- or high-pass at frequency (Hz) and q; frequencies are
        kept at the design limit (maxDesignRatio of the rate), where the prewarping tangent stays
        positive and finite. */
    static void design(TwoChannelBiquad& filter, bool isHighPass, float frequency, float q, float rate) noexcept;

private:
    void highPassBranch(float x) noexcept;
    void lowPassBranch(float x) noexcept;
    void finishUpdate() noexcept;
    void updateCutoffs() noexcept;
    void chooseRoutine() noexcept;
    void advanceGlides() noexcept;

    std::int32_t bypassed = 1;
    ValueRamp wet;        ///< dry/wet mix, 0 dry
    ValueRamp outputGain; ///< 1, or 0 to mute at the ends of the knob
    ValueRamp lowHighMix; ///< 0 low-pass, 1 high-pass
    Routine routine = Routine::highPass;
    bool side = false; ///< true while the low-pass half is active
    // cutoff glides, in table positions 0..1
    float hpPosition = 0.0f, hpTarget = 0.0f, hpStep = 0.0f;
    std::int64_t hpStepsLeft = 0;
    float lpPosition = 1.0f, lpTarget = 1.0f, lpStep = 0.0f;
    std::int64_t lpStepsLeft = 0;
    std::int64_t glideSamples = 0; ///< 0.2 s
    float lpCutoff = 20000.0f, hpCutoff = 60.0f; ///< Hz, from the table
    float lpDesigned = 0.0f, hpDesigned = 0.0f;  ///< Hz the filters were last designed for
    bool atTop = false; ///< the knob is above 0.992
    float q = 0.7f;
    TwoChannelBiquad lowPass, highPass;
    std::int32_t keepGain = 0;
    float sampleRate = 44100.0f;
};
} // namespace Olvex::J5M
