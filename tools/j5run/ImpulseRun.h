#pragma once

#include <cstdio>

namespace J5Run
{
/** `j5run <network> --ir out.wav [--rate R] [--seconds S] [name=value ...]`: writes the impulse
    response of a reverb network as a 32-bit float WAV (5 channels for the surround blocks).
    Returns the exit status. */
int runImpulse(int argc, char** argv);

/** Usage lines of the impulse-response mode and its networks. */
void printImpulseUsage(std::FILE* to);
} // namespace J5Run
