// Feeds arbitrary text to the "Param %d: %f" pattern reader the way the step sequencer loads a
// ".sts" file: every row it sets must stay a finite normalised value and the pattern whole.

#include "dsp/synths/voices/PatternLines.h"
#include "dsp/synths/voices/StepSequencerV2.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    using namespace Olvex::J5M;
    static xvStreamInfo info;
    StepSequencerV2 seq(nullptr, &info);
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    PatternLines::read(
        text, 23, 23, 228,
        [](void* s, std::int32_t row, float value) {
            if (row != 201 && row != 202)
                static_cast<StepSequencerV2*>(s)->setParameter(row, value);
        },
        &seq);
    for (int row = 0; row < StepSequencerV2::rowCount; ++row)
    {
        const float v = seq.getParameter(row);
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            __builtin_trap();
    }
    if (seq.numberOfSteps() < 1 || seq.numberOfSteps() > 16)
        __builtin_trap();
    return 0;
}
