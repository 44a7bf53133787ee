#pragma once

#include "dsp/effects/multi/SynthChain.h"

namespace Olvex::J5M
{
/** The synth multi-effect chain, first version: 80 rows (72 exposed; rows 72 to 79 are the
    feedback-path settings that "Fdbk Setup" writes), a three-band manual output EQ, input and
    output peak meters ('imtl', 'imtr', 'omtl', 'omtr'), the input envelope ('envF') and the
    auto-clear trigger ('trig'). setData key 81 clears the delay lines. By default the delay, the
    reverb, the pitch shifter (15 %, an octave up, heard through the reverb), the envelope
    modulations and the compressor are on. */
class ZadezIrodu : public SynthChain
{
public:
    ZadezIrodu(xvDSP_Parent* parent, xvStreamInfo* info);
};
} // namespace Olvex::J5M
