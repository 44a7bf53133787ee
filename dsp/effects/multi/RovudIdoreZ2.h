#pragma once

#include "dsp/effects/multi/SynthChain.h"

namespace Olvex::J5M
{
/** The synth multi-effect chain, second version: 96 rows (88 exposed), a four-band manual output
    EQ with low and high cuts, a compressor make-up row ("Comp Make-Up", heard only while the
    compressor is on), ten stored rows "OTT01" .. "OTT10" that change nothing, and no meters:
    'omtl' answers the input envelope and 'omtr', 'trig' and 1100 the auto-clear trigger.
    setData key 97 clears the delay lines. By default every section is off and the chain passes
    its input at 2 x 0.707^2 = 0.9997. */
class RovudIdoreZ2 : public SynthChain
{
public:
    RovudIdoreZ2(xvDSP_Parent* parent, xvStreamInfo* info);
};
} // namespace Olvex::J5M
