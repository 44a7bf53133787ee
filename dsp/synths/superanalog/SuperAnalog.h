#pragma once

#include "dsp/blocks/OscillatorHooks.h"
#include "dsp/synths/sampler/SamplerShell.h"

#include <cstdint>

namespace Olvex::J5M
{
/** One SuperAnalog note: the shell's voice, the seven-oscillator bank and its per-tick weights. */
struct SuperAnalogVoice : SamplerShellVoice
{
    SuperAnalogOscillator oscillator;
    float sawWeight = 1.0f;   ///< 1 - "Shape"
    float subWeight = 0.0f;   ///< "Sub" squared
    float rampSlope = 7.0f;   ///< C: the integrator's slope per cycle that removes the saw steps
};

/** A virtual-analogue synth on the Sampler's shell: each voice sums seven band-limited
    oscillators (one at the voice's pitch, six detuned around it), each a blend of a sawtooth, a
    square at half and a square at a quarter of its rate, built from band-limited impulses at
    each oscillator's reset and integrated; the sum goes through the shell's ladder. "Detune",
    "Shape" and "Sub" shape it. Type name "SuperAnalog". */
class SuperAnalog : public SamplerShell
{
public:
    /** Impulse table: 64 positions per output sample over 32 samples, and a guard entry. */
    static constexpr int impulsePositions = 64;
    static constexpr int impulseLength = 32;
    static constexpr int impulseTableSize = impulsePositions * impulseLength + 1;
    /** The pitch increment stops here (cycles per frame), so the reference resets at most once
        per frame. */
    static constexpr float largestIncrement = 0.4f;

    SuperAnalog(xvDSP_Parent* parent, xvStreamInfo* info);

    void startNote(const xvEvent* event, bool glide, int voiceId) noexcept override;

    /** D from the modulated "Detune" value v: 0 below 0, else min(2, 0.25 v^2). */
    [[nodiscard]] static float detuneAmount(float v) noexcept;
    /** Cycles added per cycle per unit of D, for the six detuned oscillators. */
    [[nodiscard]] static const float* detuneTable() noexcept;
    /** The minimum-phase band-limited impulse: entry 64 j + k is output sample j at position k
        (sixty-fourths of a frame); the 32 values of each position sum to 1. Built once; the
        constructor builds it on the main thread. */
    [[nodiscard]] static const float* impulseTable() noexcept;
    /** One oscillator sample at increment p (cycles of the reference per frame). */
    static float oscillatorSample(SuperAnalogVoice& voice, float p) noexcept;

protected:
    bool renderVoice(J5SynthVoice* voice, float* left, float* right, std::int64_t frames) noexcept override;
};
} // namespace Olvex::J5M
