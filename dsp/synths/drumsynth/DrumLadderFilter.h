#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** The drum models' four-stage ladder with an exponential cutoff envelope, stereo or mono.
    Outputs by mode: 0 four-pole low-pass, 1 stage 3, 2 stage 2, 3 stage 1, 4 band (stage 4 -
    stage 2), 5 high (stage 1 - saturated input); mixed with the dry input by mix. */
class DrumLadderFilter
{
public:
    /** rate: the sample rate (or half of it); cutoff and envDecay normalised; envDepth in the
        exponent's units. */
    void setup(int mode, bool mono, float rate, float cutoff, float resonance, float envDecay, float envDepth,
               float mix) noexcept;
    /** p and k from the envelope's current level; also written to the out arguments. */
    void updateCoefficients(float& pOut, float& kOut) noexcept;
    /** Takes coefficients computed by another filter on the same envelope. */
    void setCoefficients(float pIn, float kIn) noexcept
    {
        p = pIn;
        k = kIn;
    }
    /** Filters in place; a mono filter processes left and copies it to right. */
    void process(float& left, float& right, bool advanceEnvelope) noexcept;
    void processMono(float& x, bool advanceEnvelope) noexcept
    {
        float scratch = x;
        const bool wasMono = mono;
        mono = true;
        process(x, scratch, advanceEnvelope);
        mono = wasMono;
    }
    [[nodiscard]] float envelope() const noexcept { return env; }
    [[nodiscard]] float stageCoefficient() const noexcept { return p; }
    [[nodiscard]] float feedback() const noexcept { return k; }

    struct Channel
    {
        float previousInput = 0.0f;
        float stage4 = 0.0f, stage3 = 0.0f, stage2 = 0.0f, stage1 = 0.0f;
        float band = 0.0f, high = 0.0f;
    };

private:
    float runChannel(Channel& c, float x) noexcept;

    float baseExponent = 0.0f;
    float resonance = 0.0f;
    float inputGain = 0.3166368f;
    std::int32_t mode = 0;
    bool mono = false;
    float p = 0.0f;
    float k = 0.0f;
    Channel channels[2];
    float env = 1.0f;
    float envRate = 0.0f;
    float spare = 0.0f;
    float envDepth = 0.0f;
    float dither = 1e-8f;
    std::int32_t attackFlag = 1;
    float mix = 1.0f;
    float rate = 44100.0f;
    float inverseRate = 1.0f / 44100.0f;
    float logInverseRate = 0.0f;
};
} // namespace Olvex::J5M
