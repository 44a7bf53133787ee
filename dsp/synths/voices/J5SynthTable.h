#pragma once

#include "dsp/core/xvDSP.h"

namespace Olvex::J5M
{
class xvParameterType;

/** The classic synth base's 192 block rows and the value types its rows switch between; built
    once, on first use (the constructor of the first synth, on the main thread). */
namespace J5SynthTable
{
/** The block's rows in order; row i has index i (the owner re-indexes its spliced copy). */
[[nodiscard]] const xvParameterInfo* blockRows() noexcept;
/** J5EnvelopeTime max 100 and its sixteenth-note form (max 800). */
[[nodiscard]] const xvParameterType& timeType() noexcept;
[[nodiscard]] const xvParameterType& syncTimeType() noexcept;
/** The curve rows' Float -100..100 "%+.0f" "%" and its reversed display (100 at n = 0). */
[[nodiscard]] const xvParameterType& curveType() noexcept;
[[nodiscard]] const xvParameterType& reversedCurveType() noexcept;
} // namespace J5SynthTable
} // namespace Olvex::J5M
