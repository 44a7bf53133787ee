#pragma once

#include "DrumLadderFilter.h"
#include "DrumSettings.h"
#include "DrumShapers.h"
#include "DrumWaveTable.h"
#include "BlepOscillator.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The kick body (layer K): a swept skewed sine with two harmonics, frequency-modulated by a
    100 Hz noise band (rumble), shaped and levelled by its sweep frequency. */
struct DrumKickModel
{
    float invSampleRate = 1.0f / 44100.0f;
    DrumKickSettings s;
    TriplePhaseOscillator oscillator;
    LoopedSampleReader noise;
    PeakShaper shaper;
    float increment = 0.0f;
    float harm2Weight = 0.0f, harm3Weight = 0.0f;
    float rumbleDecay = 1.0f, distDecay = 1.0f;
    float rumbleEnv = 1.0f;
    float fadeLevel = 1.0f, fadeStep = 0.0f;
    float harm2Increment = 0.0f, harm3Increment = 0.0f, endIncrement = 0.0f;
    bool below60 = false;
    float startStep = 1.0f, startLevel = 1.0f;

    static void start(DrumKickModel& m, const std::int16_t* data, std::int32_t frames, const DrumKickSettings& settings,
                      float invSampleRate, float pitchRatio) noexcept;
    static void beginBlock(DrumKickModel& m) noexcept { m.oscillator.wrap(); }
    static float renderSample(DrumKickModel& m) noexcept;
};

/** The second kick body (layer MK9): a triangle-and-sine body with attack shapes of the eighty
    and nine families, a filtered noise pulse, saturation and glide. */
struct DrumKick9Model
{
    float invSampleRate = 1.0f / 44100.0f;
    DrumKick9Settings s;
    BlepOscillator triangle;
    SoftKneeClipper satClipper;
    SoftKneeClipper postClipper;
    DrumLadderFilter noiseFilter;
    const std::int16_t* const* tables = nullptr;
    const std::int16_t* pulseData = nullptr;
    float position = 0.0f, step = 1.0f;
    bool finished = false;
    float lengthF = 88200.0f;
    std::int32_t length = 88200;
    bool loop = true;
    float dither = 1e-8f;
    float increment = 0.0f;
    bool below60 = false;
    float pulseLevel = 0.0f;
    float noiseEnv = 1.0f, elapsed = 0.0f;
    float attackTime = 0.0f;
    float tablePhase = 0.0f, alpha = 0.0f;
    bool eightyFamily = false;
    float midWeight = 0.0f, firstLobeScale = 1.0f;
    bool flipped = false;
    float outputGain = 0.0f, boostEnv = 1.0f, boostLevel = 0.0f;
    bool postClipOn = false;
    float glideFrequency = 0.0f, targetFrequency = 0.0f, glideCoefficient = 1.0f;

    /** tables: the 36 noise-family tables (the twelfth is the pulse), or null. */
    static void start(DrumKick9Model& m, const std::int16_t* const* tables, std::int32_t frames,
                      const DrumKick9Settings& settings, float invSampleRate, float pitchRatio) noexcept;
    static void beginBlock(DrumKick9Model& m) noexcept { m.tablePhase -= std::floor(m.tablePhase); }
    static float renderSample(DrumKick9Model& m) noexcept;
    static void retune(DrumKick9Model& m, float glideCoefficient, float newPitchRatio) noexcept
    {
        m.targetFrequency = newPitchRatio * m.s.Freq;
        m.glideCoefficient = glideCoefficient;
    }
};

/** Three tones (layer MRm) with attack ramps, flam, noise modulation, clipping and a low-pass,
    high-pass pair. */
struct DrumToneModel
{
    float invSampleRate = 1.0f / 44100.0f;
    DrumToneSettings s;
    DrumLadderFilter lowPass, highPass;
    LoopedSampleReader noise;
    float phase1 = 0.75f, phase2 = 0.75f, phase3 = 0.75f;
    float env1 = 1.0f, env2 = 1.0f, env3 = 1.0f;
    float increment1 = 0.0f, increment2 = 0.0f, increment3 = 0.0f;
    float attackLevel1 = 0.0f, attackLevel23 = 0.0f;
    float time1 = 0.0f, time2 = 0.0f, fadeLevel = 0.0f, fadeStep = 0.0f, flamTime = 0.0f;
    float previous = 0.0f;

    static void start(DrumToneModel& m, const DrumToneSettings& settings, const std::int16_t* data,
                      std::int32_t frames, float invSampleRate, float pitchRatio) noexcept;
    static void beginBlock(DrumToneModel& m) noexcept
    {
        m.phase1 -= std::floor(m.phase1);
        m.phase2 -= std::floor(m.phase2);
        m.phase3 -= std::floor(m.phase3);
    }
    static float renderSample(DrumToneModel& m, bool& bothDecaying) noexcept;
};

/** One step of the kicks' pitch sweep from cur toward end (Hz). */
float drumSweepStep(float cur, float end, float speed, float exponent) noexcept;
} // namespace Olvex::J5M
