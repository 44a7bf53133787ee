#pragma once

#include "DrumLadderFilter.h"
#include "DrumSettings.h"
#include "DrumShapers.h"
#include "DrumWaveTable.h"
#include "dsp/core/J5Random.h"

#include <cstdint>

namespace Olvex::J5M
{
/** The metallic tone (layers MKt, MKt2): six shaped partials on the skewed sine whose ratios
    morph toward harmonic ratios, a detuned second set for stereo, two FM modulators (one of them
    low-passed noise) and a decaying drive. Seven render variants leave out what has died away;
    updateMode moves to cheaper ones after each block. */
struct DrumMetalModel
{
    std::int32_t mode = 5;
    float invSampleRate = 1.0f / 44100.0f;
    DrumMetalSettings s;
    float spikeLevel = 1.0f, pitchIncrement = 0.0f;
    float phaseA[6] = {}, phaseB[6] = {};
    float amplitude[6] = {};
    PeakShaper shaper;
    float fm1Phase = 0.0f, fm2Phase = 0.0f, harmonize = 0.0f, elapsed = 0.0f, noise = 0.0f, noiseCoefficient = 0.0f;
    const float* startRatios = nullptr;
    const float* harmonicRatios = nullptr;
    float baseIncrement = 0.0f;
    float fadeLevel = 1.0f, fadeStep = 0.0f;
    float zeroDepth = 0.0f, fm1Depth = 0.0f, fm2Depth = 0.0f;
    bool fm2OnCarrier = true;  ///< modulator 2 modulates the partials (else modulator 1's rate)
    bool fm1TracksPitch = false, fm2TracksPitch = false;
    float gain = 0.0f;
    float detune[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    static void start(DrumMetalModel& m, const DrumMetalSettings& settings, float invSampleRate, float pitchRatio) noexcept;
    static void beginBlock(DrumMetalModel& m) noexcept;
    static void updateMode(DrumMetalModel& m) noexcept;
    static float costEstimate(const DrumMetalSettings& settings) noexcept;

    static void renderPairsNoise(DrumMetalModel& m, float& left, float& right) noexcept;
    static void renderPairs(DrumMetalModel& m, float& left, float& right) noexcept;
    static void renderSixNoise(DrumMetalModel& m, float& left, float& right) noexcept;
    static void renderSixModulated(DrumMetalModel& m, float& left, float& right) noexcept;
    static void renderSix(DrumMetalModel& m, float& left, float& right) noexcept;
    static void renderOneNoise(DrumMetalModel& m, float& left, float& right) noexcept;
    static void renderOne(DrumMetalModel& m, float& left, float& right) noexcept;
    /** The variant of the current mode. */
    static void render(DrumMetalModel& m, float& left, float& right) noexcept;

private:
    template <int Partials, bool Pairs, bool Modulated, bool Shaped>
    static void renderVariant(DrumMetalModel& m, float& left, float& right) noexcept;
};

/** Reads a set of twelve stereo 16-bit noise tables crossfaded by a decaying density. */
struct NoiseBandReader
{
    const std::int16_t* const* tables = nullptr;
    float position = 0.0f, step = 1.0f, densityPosition = 1.0f, density = 1.0f, densityDecay = 1.0f, densityEnv = 0.0f;
    float width = 1.0f;
    bool finished = false;
    float end = 1.0f;
    std::int32_t length = 1;
    bool loop = true;
    float dither = 1e-8f;
    std::int32_t readerMode = 0;

    void readStereo(float& left, float& right) noexcept;
    void readMono(float& left, float& right) noexcept;
    void readLastStereo(float& left, float& right) noexcept;
    void readLastMono(float& left, float& right) noexcept;

private:
    bool readDither(float& left, float& right) noexcept;
    void advance() noexcept;
};

/** The grain envelope of the noise layers: bursts at a (varied) rate, counted or continuous. */
struct GrainEnvelope
{
    float level = 1.0f, smoothed = 0.0f, decay = 0.0f, smoothing = 0.0f, baseRate = 0.0f, rate = 0.0f, rateMul = 1.0f;
    float invSampleRate = 1.0f / 44100.0f, phase = 0.0f, variation = 0.0f, rateMulDecay = 0.0f, grainDecay = 0.0f;
    bool countMode = false;
    float decayStep = 0.0f;
    std::int32_t count = 1, index = 1;
    bool lastGrain = false;
    NoiseGenerator random;

    float next(bool& lastGrainTriggered, bool& finished) noexcept;
};

/** The grain noise (layers MGn, MGn2): noise tables, grain bursts, a filter network chosen by
    Bandpass and a gain that falls so the loudest sample so far peaks at 1. */
struct DrumGrainNoiseModel
{
    NoiseBandReader reader;
    GrainEnvelope grains;
    DrumLadderFilter filterA, filterB, filterC;
    float autoGain = 1.0f, spikeLevel = 1.0f, spikeRamp = 0.0f, spikeRampStep = 1.0f, gain = 0.0f;
    DrumGrainNoiseSettings s;
    bool advanceFilters = true;
    std::int32_t coefficientCountdown = 0;

    /** tables: the family's twelve stereo tables (null reads silence); frames: the tables' length. */
    static void start(DrumGrainNoiseModel& m, const std::int16_t* const* tables, const DrumGrainNoiseSettings& settings,
                      std::int32_t loopLength, std::int32_t frames, bool isNoiseBandSet, float invSampleRate) noexcept;
    static void renderSample(DrumGrainNoiseModel& m, float& left, float& right, bool& finished) noexcept;
};

/** Plays stereo 16-bit frames with width; a one-shot that ended yields the 1e-8 dither. */
struct StereoSampleReader
{
    const std::int16_t* data = nullptr;
    float position = 0.0f, step = 1.0f, tune = 1.0f, width = 1.0f, end = 1.0f;
    std::int32_t length = 0;
    bool finished = true;
    bool loop = false;
    float dither = 1e-8f;

    void read(float& left, float& right) noexcept;
};

/** A cymbal sample (layers MSm1-MSm3) with spike, fade-in and either a ladder high-pass pair or
    the "Swing" soft clip with biquads. */
struct DrumSampleModel
{
    float invSampleRate = 1.0f / 44100.0f;
    DrumSampleSettings s;
    StereoSampleReader reader;
    DrumLadderFilter highPass1, highPass2;
    float fadeLevel = 0.0f, spikeLevel = 1.0f, fadeStep = 1.0f;
    bool filterOn = false;
    float gain = 0.0f;
    DrumBiquad lowL, lowR, highL, highR, firstL, firstR;
    bool firstOrderOn = false;

    static void start(DrumSampleModel& m, const std::int16_t* data, std::int32_t frames, bool loop,
                      const DrumSampleSettings& settings, float invSampleRate) noexcept;
    static void renderSample(DrumSampleModel& m, float& left, float& right, bool& fadedIn, float level) noexcept;
    /** The "Swing" curve: b + c / sqrt(1 + (c / b)^2), c = 2.5 x - b; 0 for b = 0. */
    static float swing(float x, float b) noexcept;
};
} // namespace Olvex::J5M
