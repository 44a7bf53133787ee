#pragma once

#include <cstdint>

namespace Olvex::J5M
{
class xvParameterType;

// Converted layer settings of the drum synthesiser: what the sound models copy when a hit
// starts, and the envelope values the voice reads. Every field is derived from the normalised
// parameter values the moment one changes; nothing is converted at note time.

/** Kick body (layer K). Times in seconds or ms as noted. */
struct DrumKickSettings
{
    float Level = 0.0f;
    float Freq = 0.0f;       ///< end frequency, Hz
    float StartFreq = 0.0f;  ///< Hz
    float Click = 0.0f;
    float PitchSpeed = 0.0f;
    float PitchSpeedTweak = 0.0f;
    float PitchSpeedExponent = 1.0f;
    float Attack = 0.0f;     ///< level of the sweep above 375 Hz
    float Punch = 0.0f;      ///< level of the 100-750 Hz stretch
    float Rumble = 0.0f;
    float RumbleFadeIn = 0.0f; ///< ms
    std::int32_t DistType = 0;
    float Dist = 0.0f;
    float Harm = 0.0f;
    float Harm05 = 0.0f;
    float HarmTrack = 0.0f;
    float HarmDecay = 0.0f;
    float StartDec = 0.0f;   ///< ms
};

/** Second kick body (layer MK9). */
struct DrumKick9Settings
{
    float Level = 0.0f, BodyLevel = 0.0f, Freq = 0.0f, StartFreq = 0.0f;
    float PitchSpeed = 0.0f, PitchSpeedTweak = 0.0f, PitchSpeedExponent = 1.0f;
    float HiLev = 0.0f, MidLev = 0.0f, Sat = 1.0f, SatShape = 0.0f;
    float NoiseLP = 0.0f, NoiseReso = 0.0f, NoiseLev = 0.0f, PulseLev = 0.0f, PulseDec = 0.0f;
    float NoiseAtt = 0.0f; ///< seconds
    float NoiseDec = 0.0f, Alpha = 0.0f, AlphaDec = 1.0f, StartPhase = 0.0f;
    float PostSat = 1.0f, PostSatSoft = 0.0f, PostSatLevel = 1.0f, PostSatUnbalanced = 1.0f;
    std::int32_t NineMode = 0;
    std::uint8_t Is808 = 0;
    std::uint8_t Is909 = 0;
    float AttackFromStartFreq = 0.0f;
};

/** Metallic tone (layers MKt, MKt2). */
struct DrumMetalSettings
{
    float Level = 0.0f, Freq = 0.0f, Attack = 0.0f, AttackFade = 0.0f, Spike = 1.0f, SpikeGain = 1.0f, SpikeDecay = 0.0f;
    float HarmLevel = 0.0f, HarmDamp = 0.0f, HarmHigh = 0.0f, HarmWidth = 0.0f;
    std::int32_t Spectrum = 0;
    float HarmonizeSpeed = 0.0f, Pitch = 1.0f, PitchDecay = 0.0f;
    float FM = 0.0f, FMModFreq = 1.0f, FMModShape = 0.0f, FMDecay = 0.0f;
    std::uint8_t FMModPitchTrack = 0;
    float FM2 = 0.0f, FM2ModFreq = 1.0f, FM2ModShape = 0.0f, FM2Decay = 0.0f;
    std::uint8_t FM2ModPitchTrack = 0;
    std::uint8_t FM2ToFM1 = 0;
    float Dist = 0.0f, DistDecay = 0.0f;
};

/** Grain noise (layers MGn, MGn2). */
struct DrumGrainNoiseSettings
{
    float Level = 0.0f, Width = 0.0f;
    std::int32_t Bandpass = 0;
    float BandWidth = 0.0f, MidFreq = 0.0f, BandWidthCutoff = 0.0f, MidFreqCutoff = 0.0f, BandSpread = 0.0f;
    float FilterReso = 0.0f, FilterDecay = 0.0f, FilterEnvDepth = 0.0f;
    float GrainSmooth = 0.0f, GrainDecay = 0.0f, GrainSpeed = 2.0f, GrainSpeedVari = 0.0f, GrainSpeedEnvDepth = 0.0f;
    float GrainSpeedDecay = 0.0f;
    std::int32_t GrainMode = 0;
    std::int32_t GrainCount = 1;
    float GrainDecayStep = 0.0f, Density = 0.0f, DensityEnvDepth = 0.0f, DensityDecay = 0.0f, Tune = 1.0f;
    float AntiBoost = 600.0f, Spike = 1.0f, SpikeLen = 1.0f, SpikeGain = 1.0f, SpikeRise = 0.0f, TweakVol = 0.0f;
    float Start = 0.0f; ///< ms
};

/** Cymbal sample (layers MSm1-MSm3). */
struct DrumSampleSettings
{
    float Level = 0.0f, LevelTweak = 0.0f, FadeIn = 0.1f, Spike = 1.0f, SpikeDec = 0.0f, Tune = 1.0f, Width = 0.0f;
    float SpikeGain = 1.0f, FilterFreq = 0.0f, FilterReso = 0.0f;
    std::int32_t Clip = 0;
    float ClipLPFreq = 0.0f;
    std::int32_t ClipLPMode = 0;
    float ClipLPReso = 0.0f, FilterFreqRaw = 0.0f, Release = 0.0f;
};

/** Three tones (layer MRm). */
struct DrumToneSettings
{
    float Freq1 = 100.0f, Freq2 = 100.0f, Freq3 = 100.0f, Att = 0.0f;
    float Lev1 = 0.0f, Lev2 = 0.0f, Lev3 = 0.0f, Dec1 = 0.0f, Dec2 = 0.0f, Dec3 = 0.0f;
    float Clip = 1.0f, LP = 0.0f, HP = 0.0f, Noise = 0.0f, FadeIn = 1.0f, Flam = 0.0f, Freq05 = 1.0f;
};

/** Layer numbers in the order of the on flags. */
namespace DrumLayer
{
enum : int
{
    K, MK9, MGn, MGn2, MKt, MKt2, MRm, MSm1, MSm2, MSm3, count
};
}

/** One macro knob: up to seven targets with ranges and curves. */
struct DrumMacroSlot
{
    static constexpr int maxTargets = 7;
    char name[32] = {};
    std::int32_t count = 0;
    std::int32_t target[maxTargets] = {};
    float minimum[maxTargets] = {};
    float maximum[maxTargets] = {};
    std::int32_t curve[maxTargets] = {};
};

/** Everything a kit load changes, as one object: a kit is built aside on the main thread and
    handed to the audio thread whole, so a sounding hit never reads a half-loaded kit. */
struct DrumSound
{
    // Layer switches and records ----
    std::uint8_t on[DrumLayer::count] = {};
    DrumKickSettings kick;
    DrumKick9Settings kick9;
    DrumMetalSettings metal[2];
    DrumGrainNoiseSettings grain[2];
    DrumSampleSettings sample[3];
    DrumToneSettings tone;

    // Voice envelope values ----
    float kickHold = 0.0f, kickDecay = 0.0f;
    float kick9Hold = 0.0f, kick9Decay = 0.0f;
    std::uint8_t kick9InfiniteHold = 0;
    float metalHold[2] = {}, metalDecay[2] = {};
    float grainHold[2] = {}, grainDecay[2] = {};
    std::int32_t noiseFamily[2] = {}; ///< list index 0-5 as set; the voice clamps to the three sets
    float sampleHold[3] = {}, sampleDecay[3] = {}, sampleLinearStep[3] = {}, sampleHoldFactor[3] = {};
    std::uint8_t sampleLinearDecay[3] = {};
    std::int32_t sampleIndex[3] = {};
    float toneLinearStep = 0.0f;

    // Global controls ----
    float volumeGain = 0.7f * 0.7f * 0.9f;
    float velocitySensitivity = 1.0f;
    float velocity2Amount = 0.0f;
    std::int32_t velocity2Target = 0; ///< 0 none, 1-8 macro 1-8
    std::uint8_t oneShot = 1;
    float glideCoefficient = 0.0f;
    std::uint8_t glideOff = 0;
    std::uint8_t chromatic = 1;

    // Kit ----
    DrumMacroSlot macros[8];
    std::int32_t pitchParameter = 0; ///< 0 = none
    std::int32_t voiceCost = 1;
};

/** Applies the layer conversion of parameter index (17..281, not the on/off rows) into sound,
    reading the stored normalised values (dependent rows read their own stored value) and the
    row's value type where a conversion needs it. fs in Hz. */
void convertDrumLayerParameter(DrumSound& sound, int index, const float* values, double fs) noexcept;

/** decayFactor(x, c) = exp(-exp(c - 9.21 x) / fs), in double precision. */
double drumDecayFactor(double x, double c, double fs) noexcept;

/** The on/off row of each layer, in the order of DrumLayer. */
inline constexpr int drumLayerOnRow[DrumLayer::count] = {17, 254, 80, 145, 45, 110, 232, 175, 194, 213};
} // namespace Olvex::J5M
