#pragma once

// j5synth --trace: a modulation unit's output per tick, or an arpeggiator's events per block,
// as CSV on standard output.

namespace J5SynthTrace
{
/** argv[first] is the unit name. Returns the exit status: 0 written, 1 write error, 2 bad
    unit name or settings (a message on standard error). */
int run(int argc, char** argv, int first);
extern const char* const usage;
} // namespace J5SynthTrace
