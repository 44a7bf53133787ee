#pragma once

#include "dsp/synths/patch/J5VoiceManager.h"

#include <cstdint>

namespace Olvex::J5M
{
class ElectricPianoModel;

/** One note of the electric piano, living in a pool block: a tine moving on an ellipse read
    through the pickup model, the attack stage, an optional bell partial and an optional stereo
    attack noise. The engine starts and renders it (ElectricPianoModel::startVoice and
    renderVoice). Phases run over -1..1 (a range of 2). */
struct ElectricPianoVoice : J5Voice
{
    std::int32_t startDelay = 0;   ///< frames before the voice sounds
    std::int32_t secondDelay = 0;  ///< kept at 0
    float tinePhase = 0.5f;
    float tineIncrement = 0.0f;    ///< 880 x 2^((note - 69) / 12) / fs
    float pitchFactor = 1.0f;
    // Pickup geometry ----
    float offsetX = 0.0f, offsetY = 0.0f, widthX = 0.002f, widthY = 0.0005f;
    float meanX = 0.0f, meanY = 0.0f; ///< running means of the pickup responses, removed from them
    float meanCoefficient = 0.01f;
    float magneticWeight = 0.0f, staticWeight = 0.0f;
    float bellPhase = 0.0f, bellIncrement = 0.0f;
    ElectricPianoModel* engine = nullptr;
    float bendTarget = 1.0f, bend = 1.0f; ///< frequency factors
    float levelRate = 0.0f;               ///< 1 / (0.005 fs): 5 ms one-pole of bend and level
    float tineAmp = 0.0f;                 ///< decays per frame by decayFactor
    float decayFactor = 1.0f;
    // Attack ----
    float peak = 1.0f, peakDecay = 1.0f;  ///< hard: 1..5, falling back to 1
    float softLevel = 1.0f, softStep = 0.0f; ///< soft: a linear ramp to 1
    std::int32_t hardAttack = 1;
    float velocityLevel = 1.0f;
    // Bell ----
    float bellDirect = 0.0f, bellPickup = 0.0f, bellAmp = 1.0f, bellDecay = 1.0f;
    // Noise ----
    float noiseRandom = 0.0f, noiseLevel = 0.0f, noiseAmp = 1.0f, noiseDecay = 1.0f;
    float noiseRamp = 1.0f, noiseRampStep = 0.0f;
    float noiseState1 = 0.0f, noiseState2 = 0.0f, noiseCoefficient = 0.0f;
    float randomPhase = 0.0f, randomRate = 0.0f, randomGain = 1.0f;
    // Output ----
    float levelTarget = 0.0f;
    float outputLevel = 0.0f;             ///< the voice's smoothed output gain
    bool noiseOn = false, bellOn = false;
    // Pickup clipper: sign(a) (c2 a^2 + c1 |a| + c0) up to |a| = 2, then +-1 ----
    float c2 = -0.25f, c1 = 1.0f, c0 = 0.0f, drive = 0.1f, knee = 1.0f, threshold = 1.0f, compensation = 10.0f;
    bool followDecay = false;             ///< while set, decayFactor follows the engine's Decay
};
} // namespace Olvex::J5M
