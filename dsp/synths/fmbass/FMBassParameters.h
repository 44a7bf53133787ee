#pragma once

#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterType.h"

namespace Olvex::J5M
{
/** Exponential seconds with the middle of the control stretched: the exponential mapping of
    n' = ((2n - 1)|2n - 1| + 1) / 2 (n = 0.5 gives the geometric centre of the range). */
class xvParameterTypeWarpedExp : public xvParameterTypeExp
{
public:
    using xvParameterTypeExp::xvParameterTypeExp;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] static float warp(float n) noexcept;
    [[nodiscard]] static float unwarp(float n) noexcept;
};

/** Exponential seconds shown as "Transient" below n = 0.005 and "Inf" above 0.995 (no unit). */
class xvParameterTypeShapeDec : public xvParameterTypeExp
{
public:
    using xvParameterTypeExp::xvParameterTypeExp;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
};

namespace FMBassParameters
{
/** The 94 rows; every engine copies them. */
const xvParameterInfo* rows() noexcept;
/** The 10..2000 Hz exponential of "Freq Slope". */
float harmSlopeHz(float normalised) noexcept;
/** The 10..16000 Hz exponential of the harmonic frequency rows, of n clamped to 0..1. */
float harmonicHz(float normalised) noexcept;
} // namespace FMBassParameters
} // namespace Olvex::J5M
