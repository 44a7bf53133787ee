#pragma once

#include "J5Effect.h"

namespace Olvex::J5M
{
/** A small effect that exercises the framework end to end: a smoothed gain followed by a
    one-pole low-pass that can be switched out. The command-line driver, the benchmarks and the
    tests run it through the host calling order. Up to eight channels. */
class J5TestEffect : public J5Effect
{
public:
    enum Parameter
    {
        gain,    ///< dB, -100..+12 (boostGainTableType)
        cutoff,  ///< low-pass cutoff, 20 Hz .. 20 kHz
        filter,  ///< "Out|In"
        count
    };
    static constexpr int primaryCount = 2; ///< gain and cutoff are the main controls
    static constexpr int maxChannels = 8;

    J5TestEffect(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void setParameter(std::int64_t index, float normalised) noexcept override;

    /** The value type of the cutoff row. */
    static const xvParameterType& cutoffType() noexcept;

private:
    void updateCoefficients() noexcept;
    void clearState() noexcept;

    // parameters
    float targetGain = 1.0f; ///< linear
    bool filterOn = true;
    // coefficients
    float coefficient = 1.0f; ///< one-pole step per sample
    // state
    float currentGain = 1.0f;
    float lowPass[maxChannels] = {};
};
} // namespace Olvex::J5M
