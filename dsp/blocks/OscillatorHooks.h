#pragma once

#include "dsp/blocks/StateRecords.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The oscillator bank of a SuperAnalog voice: six free-running oscillators and a master, each
    with a phase and two square levels, and the residual ring the bank adds band-limited step
    corrections into. reset sets the start state; the owner's fields keep their values. */
struct SuperAnalogOscillator
{
    /** Construction happens on the main thread: the random device is read there, if at all. */
    SuperAnalogOscillator() noexcept;

    /** Ring cleared, output -3, master phase 1, next wrap the master (6), phases uniform in
        [0, 1) from the library's per-thread generator, squares 0.707 (master 1). */
    void reset() noexcept;

    ResidualRing ring;
    float output = 0.0f;
    float dcCorrection = 0.0f;
    float masterPhase = 0.0f;
    std::int64_t nextWrap = 0; ///< oscillator that wraps next, 6 for the master
    float nextWrapPhase = 0.0f;
    float phase[6] = {};     ///< cycles, 0..1
    float square[7] = {};    ///< oscillators 0-5, then the master; negated at each wrap
    float subSquare[7] = {}; ///< negated at every second wrap
    // The owner's fields.
    float increment[7] = {};
    float amplitude[7] = {};
    float detune = 0.0f;
};

/** The frequency shifter's quadrature oscillator. */
struct QuadraturePhasor
{
    QuadraturePhasor() noexcept { clear(); }
    /** All four fields 0. */
    void clear() noexcept
    {
        phase = 0;
        increment = 0;
        cosine = 0.0f;
        sine = 0.0f;
    }

    std::int32_t phase;
    std::int32_t increment;
    float cosine; ///< last cosine-like output
    float sine;   ///< last sine-like output
};

/** Does nothing: the empty body run by sample-file objects when destroyed and by the content
    cache during a load. */
void contentHook() noexcept;
} // namespace Olvex::J5M
