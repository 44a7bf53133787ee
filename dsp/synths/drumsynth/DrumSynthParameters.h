#pragma once

#include "dsp/core/xvParameterType.h"

namespace Olvex::J5M
{
struct xvParameterInfo;

/** The drum synthesiser's 282 parameter rows (16 exposed), built once. */
const xvParameterInfo* drumSynthTable();

/** The kit list of instrument 0-7 (the value type of row 0 for that instrument). */
const xvParameterType* drumKitList(int instrument);
/** The instrument list of row 16. */
const xvParameterType* drumInstrumentList();
/** The linear frequency types of the metal rows: 30-1000 Hz, and 300-10000 Hz with x10 on. */
const xvParameterType* drumMetalFrequencyType(bool times10);

/** Glide time: exponential 1-2000 ms, shown as "Off" with no unit below 0.001. */
class DrumGlideType : public xvParameterTypeExp
{
public:
    DrumGlideType() noexcept : xvParameterTypeExp("ms", "%.0f", 1.0f, 2000.0f) {}
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
};
} // namespace Olvex::J5M
