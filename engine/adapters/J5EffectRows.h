#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

/** The descriptor rows of the adapted DSP effects: one row per DSP-library effect class that the
    engine offers as an effect module through ZntJ5Effect<T>, in registration order.

    Header-only constant data, so the registration table and the tools read the same rows at
    compile time; the module descriptors (ZntPluginInfo) built from them live in
    ZntJ5EffectTable.cpp. Presets and scripts name modules by these ids: every literal here is
    part of the engine's outside vocabulary. */
namespace Znt
{
/** One adapted effect: its DSP class name, module id, display name and flag bits. Category,
    panel version and weight are the same on every row (below). */
struct J5EffectRow
{
    std::string_view className; ///< the Olvex::J5M class the adapter wraps
    std::string_view id;        ///< "@J5" + className
    std::string_view name;      ///< display name; the class name but for four rows
    std::uint64_t flags;        ///< ZntPluginInfo::FLAG_* bits
};

/** Every row: the global levels (0x10), transport events (0x1000) and two bits no operation
    reads (0x2, 0x4). */
inline constexpr std::uint64_t j5Flags = 0x1016;
/** The three effects whose DSP object works in its idle call also get it (0x800). */
inline constexpr std::uint64_t j5IdleFlags = 0x1816;
inline constexpr std::string_view j5Category = "J5";
inline constexpr std::int64_t j5PanelVersion = 0;
inline constexpr float j5Weight = 0.1f;
inline constexpr std::size_t kNumJ5Effects = 77;

// clang-format off
inline constexpr std::array<J5EffectRow, kNumJ5Effects> j5EffectTable{{
    {"AmpSimulator", "@J5AmpSimulator", "AmpSimulator", j5Flags},
    {"AnimatedReverb", "@J5AnimatedReverb", "Animated Reverb", j5IdleFlags},
    {"AutoTune", "@J5AutoTune", "AutoTune", j5Flags},
    {"Chorus", "@J5Chorus", "Chorus", j5Flags},
    {"Compressor", "@J5Compressor", "Compressor", j5Flags},
    {"DattorroReverb", "@J5DattorroReverb", "Dattoro Reverb", j5Flags},
    {"DattorroReverbSimplified", "@J5DattorroReverbSimplified", "Dattoro Reverb (no octaves)", j5Flags},
    {"Decimator", "@J5Decimator", "Decimator", j5Flags},
    {"DeEsser", "@J5DeEsser", "DeEsser", j5Flags},
    {"Delay", "@J5Delay", "Delay", j5Flags},
    {"DiffuserDelay", "@J5DiffuserDelay", "DiffusorDelay", j5Flags},
    {"DiffusorDelayMKII", "@J5DiffusorDelayMKII", "DiffusorDelayMKII", j5Flags},
    {"DigitalDistortion", "@J5DigitalDistortion", "DigitalDistortion", j5Flags},
    {"DimensionChorus", "@J5DimensionChorus", "DimensionChorus", j5Flags},
    {"DiodeClip", "@J5DiodeClip", "DiodeClip", j5Flags},
    {"Distortion", "@J5Distortion", "Distortion", j5Flags},
    {"DJDelay", "@J5DJDelay", "DJDelay", j5Flags},
    {"DoubleVibrato", "@J5DoubleVibrato", "DoubleVibrato", j5Flags},
    {"Dyn3Compressor", "@J5Dyn3Compressor", "Dyn3Compressor", j5Flags},
    {"DynamicDelay", "@J5DynamicDelay", "DynamicDelay", j5Flags},
    {"EconomyReverb", "@J5EconomyReverb", "EconomyReverb", j5Flags},
    {"Enhancer", "@J5Enhancer", "Enhancer", j5Flags},
    {"Ensemble", "@J5Ensemble", "Ensemble", j5Flags},
    {"Expander", "@J5Expander", "Expander", j5Flags},
    {"FilterTapDelay", "@J5FilterTapDelay", "FilterTapDelay", j5Flags},
    {"FinalDelay", "@J5FinalDelay", "FinalDelay", j5Flags},
    {"Flanger", "@J5Flanger", "Flanger", j5Flags},
    {"SavorineMKII", "@J5SavorineMKII", "SavorineMKII", j5IdleFlags},
    {"FrequencyShifter", "@J5FrequencyShifter", "FrequencyShifter", j5Flags},
    {"FuzzWah", "@J5FuzzWah", "FuzzWah", j5Flags},
    {"Gate", "@J5Gate", "Gate", j5Flags},
    {"GrainCloud", "@J5GrainCloud", "GrainCloud", j5Flags},
    {"GraphicEQ", "@J5GraphicEQ", "GraphicEQ", j5Flags},
    {"HalfSpeed", "@J5HalfSpeed", "HalfSpeed", j5Flags},
    {"HarmonicEQ", "@J5HarmonicEQ", "HarmonicEQ", j5Flags},
    {"Zestor", "@J5Zestor", "Zestor", j5Flags},
    {"JunoChorus", "@J5JunoChorus", "JunoChorus", j5Flags},
    {"KillEQ", "@J5KillEQ", "KillEQ", j5Flags},
    {"Maximizer", "@J5Maximizer", "Maximizer", j5Flags},
    {"ModReverb", "@J5ModReverb", "ModReverb", j5Flags},
    {"MultiChorus", "@J5MultiChorus", "MultiChorus", j5Flags},
    {"MultiTapDelay", "@J5MultiTapDelay", "MultiTapDelay", j5Flags},
    {"NoiseGate", "@J5NoiseGate", "NoiseGate", j5Flags},
    {"NonLinearReverb", "@J5NonLinearReverb", "NonLinearReverb", j5Flags},
    {"ParametricEQ", "@J5ParametricEQ", "ParametricEQ", j5Flags},
    {"Phaser", "@J5Phaser", "Phaser", j5Flags},
    {"PitchShift", "@J5PitchShift", "PitchShift", j5Flags},
    {"PitchShifter", "@J5PitchShifter", "PitchShifter", j5IdleFlags},
    {"ProfiledDistortion", "@J5ProfiledDistortion", "ProfiledDistortion", j5Flags},
    {"ProfiledEQ", "@J5ProfiledEQ", "ProfiledEQ", j5Flags},
    {"Pumper", "@J5Pumper", "Pumper", j5Flags},
    {"RotarySpeaker", "@J5RotarySpeaker", "RotarySpeaker", j5Flags},
    {"SafetyLimiter", "@J5SafetyLimiter", "SafetyLimiter", j5Flags},
    {"Spectral", "@J5Spectral", "Spectral", j5Flags},
    {"SpringReverb", "@J5SpringReverb", "SpringReverb", j5Flags},
    {"StereoPanTrim", "@J5StereoPanTrim", "StereoPanTrim", j5Flags},
    {"StereoReverb", "@J5StereoReverb", "StereoReverb", j5Flags},
    {"StereoReverbSimplified", "@J5StereoReverbSimplified", "StereoReverbSimplified", j5Flags},
    {"StereoWidth", "@J5StereoWidth", "StereoWidth", j5Flags},
    {"Stutter", "@J5Stutter", "Stutter", j5Flags},
    {"TalkBox", "@J5TalkBox", "TalkBox", j5Flags},
    {"TapeDelay", "@J5TapeDelay", "TapeDelay", j5Flags},
    {"ThreeBandEQ", "@J5ThreeBandEQ", "ThreeBandEQ", j5Flags},
    {"Transient", "@J5Transient", "Transient", j5Flags},
    {"TubeDrive", "@J5TubeDrive", "TubeDrive", j5Flags},
    {"GlowvaneDelay", "@J5GlowvaneDelay", "GlowvaneDelay", j5Flags},
    {"VintageChorus", "@J5VintageChorus", "VintageChorus", j5Flags},
    {"VintageFilter", "@J5VintageFilter", "VintageFilter", j5Flags},
    {"VintageFlanger", "@J5VintageFlanger", "VintageFlanger", j5Flags},
    {"VintagePhaser", "@J5VintagePhaser", "VintagePhaser", j5Flags},
    {"VintageTremolo", "@J5VintageTremolo", "VintageTremolo", j5Flags},
    {"Vinyl", "@J5Vinyl", "Vinyl", j5Flags},
    {"VinylNoise", "@J5VinylNoise", "VinylNoise", j5Flags},
    {"VocalDoubler", "@J5VocalDoubler", "VocalDoubler", j5Flags},
    {"VocalHarmonizer", "@J5VocalHarmonizer", "VocalHarmonizer", j5Flags},
    {"Vocoder", "@J5Vocoder", "Vocoder", j5Flags},
    {"VolumeMods", "@J5VolumeMods", "VolumeMods", j5Flags},
}};
// clang-format on

/** The row of id (exact byte-wise match), or null. */
[[nodiscard]] constexpr const J5EffectRow* findJ5EffectRow(std::string_view id) noexcept
{
    for (const J5EffectRow& row : j5EffectTable)
        if (row.id == id)
            return &row;
    return nullptr;
}
} // namespace Znt
