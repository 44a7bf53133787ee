#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/synths/patch/EnvelopeGenerator.h"
#include "dsp/synths/patch/J5VoiceManager.h"
#include "dsp/synths/patch/ModMatrixRow.h"
#include "dsp/synths/patch/StepModulator.h"

#include <cstdint>

namespace Olvex::J5M
{
class J5Synth;

/** The per-note state the classic synth base keeps for each voice its engine starts: pitch and
    glide, the filter and amplitude envelopes, four LFOs, the compiled modulation routes and the
    values the engine's renderer reads once per control period (32 frames). Lives in a pool
    block; the engine derives its own voice from it. Audio thread only. */
struct J5SynthVoice : J5Voice
{
    /** Source indices of the matrix's source list that read the voice's destinations. */
    static constexpr int routeCapacity = 2 + ModMatrixRow::entryCount;
    /** Destination slots: the matrix's 19, then one engine destination. */
    static constexpr int targetCount = ModMatrixRow::destinationCount;

    // Owner ----
    J5Synth* synth = nullptr;
    FrameGrid controlGrid{32};         ///< the control ticks, counted from the voice's first frame
    float controlScale = 1.0f / 32.0f;
    std::int32_t changeCopy = 0;       ///< the synth's change counter at the last refresh
    std::int32_t matrixCopy = 0;       ///< the matrix change counter the routes were built at
    std::int32_t startDelay = 0;       ///< frames before the voice sounds

    // Modulators ----
    StepModulator lfo[4];
    EnvelopeGenerator filterEnv;
    EnvelopeGenerator ampEnv;

    // Gains, ramped per frame over each control period ----
    float gainLeft = 0.0f, gainRight = 0.0f;
    float gainStepLeft = 0.0f, gainStepRight = 0.0f;

    // Results of the control tick ----
    float pitchFactor = 1.0f;          ///< exp(pitch sum + engine pitch offset)
    float pitchIncrement = 0.0f;       ///< cycles per frame of the pitch reference (pitchFactor x e^pitchBase)
    float cutoff = 1.0f;               ///< angular cutoff, radians per sample
    float resonance = 0.0f;            ///< 0..1
    float amp = 0.0f;
    float pan = 0.5f;                  ///< 0..1
    float enginePitchOffset = 0.0f;    ///< natural-log pitch the engine adds

    // Note ----
    float keyPitch = 0.0f;             ///< natural-log pitch target relative to key 60
    float glidePitch = 0.0f;
    float cutoffOffset = 0.0f;         ///< from velocity
    float resonanceOffset = 0.0f;
    float noteGain = 1.0f;
    float panBase = 0.5f;
    float offVelocity = 0.5f;
    float pressure = 0.0f;             ///< polyphonic pressure 0..1

    // Copies of the synth's settings (refresh) ----
    float globalPitch = 0.0f;
    float synthCutoff = 0.0f;
    float synthResonance = 0.0f;
    float synthLevel = 0.0f;
    float synthPan = 0.0f;
    float filterEnvAmount = 0.0f;
    float filterKeytrack = 1.0f;
    float glideCoefficient = 1.0f;

    // Routing ----
    std::int32_t routeCount = 0;
    ModRoute routes[routeCapacity];
    /** Source values by source-list index (0 None; Bus A/B and Pitch read the targets). */
    float source[ModMatrixRow::sourceCount] = {};
    /** Destination accumulators by destination-list index (0 the sink). */
    float target[targetCount] = {};
    /** The engine-specific destination ("Detune" in the Sampler and SuperAnalog): the engine
        writes the unmodulated value before each control tick, routes add to it. */
    float engineDestination = 0.0f;
    float alternate = 0.0f;            ///< the Alternate source; nothing writes it here
};
} // namespace Olvex::J5M
