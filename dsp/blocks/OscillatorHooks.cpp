#include "dsp/blocks/OscillatorHooks.h"

#include "dsp/blocks/Random.h"

namespace Olvex::J5M
{
SuperAnalogOscillator::SuperAnalogOscillator() noexcept { randomWarmUp(); }

void SuperAnalogOscillator::reset() noexcept
{
    clearResidualRing(ring);
    dcCorrection = 0.0f;
    output = -3.0f;
    masterPhase = 1.0f;
    nextWrapPhase = 1.0f;
    nextWrap = 6;
    // Start phases from the per-thread generator: the C library's rand takes a lock.
    for (int k = 0; k < 5; ++k)
    {
        phase[k] = randomUnipolar();
        subSquare[k] = 0.707f;
        square[k] = 0.707f;
    }
    phase[5] = randomUnipolar();
    square[5] = 0.707f;
    square[6] = 1.0f;
    subSquare[5] = 0.707f;
    subSquare[6] = 1.0f;
}

void contentHook() noexcept {}
} // namespace Olvex::J5M
