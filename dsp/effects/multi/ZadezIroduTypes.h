#pragma once

// The value types of the synth multi-effect chains (ZadezIrodu and RovudIdoreZ2). They only
// label the values: every embedded effect maps the normalised value it receives through its own
// row.

#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"

namespace Olvex::J5M
{
/** Compressor attack 0.01 x exp(7.600834 n) ms (0.01 ms at 0, 20 ms at 1); typed text is read
    on the 0..0.8 range the type declares. */
class xvParameterTypeCompAttackSM : public xvParameterTypeFloat
{
public:
    xvParameterTypeCompAttackSM() noexcept;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
};

/** Compressor release 10 x exp((0.4658 n + 0.3335) ln 1000) ms (100 ms at 0, 2500 ms at 1);
    typed text is read on the 0.4..0.8 range the type declares. */
class xvParameterTypeCompReleaseSM : public xvParameterTypeFloat
{
public:
    xvParameterTypeCompReleaseSM() noexcept;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
};

/** Free delay time 1 + 3999 n^2 ms, shown in ms below 999.5 ms and in seconds above. */
class ParameterInfo_SM_DelayTime : public xvParameterTypeSquared
{
public:
    ParameterInfo_SM_DelayTime() noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    /** "ms" or "s", on the same threshold as the value text, so a value never shows in seconds
        with the unit "ms". */
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
};

/** Sweep rate 10 x 500^n mHz, shown in Hz from 1 Hz up. */
class xvParameterTypeSMLFORate : public xvParameterTypeExp
{
public:
    xvParameterTypeSMLFORate() noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
};

/** Filter quality shown as 1 / (2 - 1.9 n): the library's quality type under the chains' name. */
class xvParameterTypeSMQ : public xvParameterTypeQ
{
public:
    xvParameterTypeSMQ() noexcept = default;
};

/** Output limiter threshold: n / 0.99 x 24 - 12 dB below n = 0.99, "Off" (plain 100 dB) from
    there. */
class xvParameterTypeLimThresh : public xvParameterTypeFloat
{
public:
    xvParameterTypeLimThresh() noexcept;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
};
} // namespace Olvex::J5M
