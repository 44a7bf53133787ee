#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

/** The descriptor rows of the adapted DSP effects: one row per DSP-library effect class that the
    engine offers as an effect module through ZntJ5Effect<T>, in registration order.

    Header-only constant data, so the registration table and the tools read the same rows at
    compile time; the module descriptors (ZntPluginInfo) built from them live in
    engine/adapters/ZntJ5EffectTable.cpp. Presets and scripts name modules by these ids: every literal here is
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
    std::string_view moduleClass; ///< the adapter class that registers the row (for reports)
};

/** Every row: the global levels (0x10), transport events (0x1000) and two bits no operation
    reads (0x2, 0x4). */
inline constexpr std::uint64_t j5Flags = 0x1016;
/** The effects whose DSP object works in its idle call also get it (0x800): the three that
    swap buffers there, and ProfiledDistortion, which writes its profile capture there. */
inline constexpr std::uint64_t j5IdleFlags = 0x1816;
inline constexpr std::string_view j5Category = "J5";
inline constexpr std::int64_t j5PanelVersion = 0;
inline constexpr float j5Weight = 0.1f;
inline constexpr std::size_t kNumJ5Effects = 77;

// clang-format off
inline constexpr std::array<J5EffectRow, kNumJ5Effects> j5EffectTable{{
    {"AmpSimulator", "@J5AmpSimulator", "AmpSimulator", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::AmpSimulator>"},
    {"AnimatedReverb", "@J5AnimatedReverb", "Animated Reverb", j5IdleFlags, "Znt::ZntJ5Effect<Olvex::J5M::AnimatedReverb>"},
    {"AutoTune", "@J5AutoTune", "AutoTune", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::AutoTune>"},
    {"Chorus", "@J5Chorus", "Chorus", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Chorus>"},
    {"Compressor", "@J5Compressor", "Compressor", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Compressor>"},
    {"DattorroReverb", "@J5DattorroReverb", "Dattoro Reverb", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DattorroReverb>"},
    {"DattorroReverbSimplified", "@J5DattorroReverbSimplified", "Dattoro Reverb (no octaves)", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DattorroReverbSimplified>"},
    {"Decimator", "@J5Decimator", "Decimator", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Decimator>"},
    {"DeEsser", "@J5DeEsser", "DeEsser", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DeEsser>"},
    {"Delay", "@J5Delay", "Delay", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Delay>"},
    {"DiffuserDelay", "@J5DiffuserDelay", "DiffusorDelay", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DiffuserDelay>"},
    {"DiffusorDelayMKII", "@J5DiffusorDelayMKII", "DiffusorDelayMKII", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DiffusorDelayMKII>"},
    {"DigitalDistortion", "@J5DigitalDistortion", "DigitalDistortion", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DigitalDistortion>"},
    {"DimensionChorus", "@J5DimensionChorus", "DimensionChorus", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DimensionChorus>"},
    {"DiodeClip", "@J5DiodeClip", "DiodeClip", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DiodeClip>"},
    {"Distortion", "@J5Distortion", "Distortion", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Distortion>"},
    {"DJDelay", "@J5DJDelay", "DJDelay", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DJDelay>"},
    {"DoubleVibrato", "@J5DoubleVibrato", "DoubleVibrato", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DoubleVibrato>"},
    {"Dyn3Compressor", "@J5Dyn3Compressor", "Dyn3Compressor", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Dyn3Compressor>"},
    {"DynamicDelay", "@J5DynamicDelay", "DynamicDelay", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::DynamicDelay>"},
    {"EconomyReverb", "@J5EconomyReverb", "EconomyReverb", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::EconomyReverb>"},
    {"Enhancer", "@J5Enhancer", "Enhancer", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Enhancer>"},
    {"Ensemble", "@J5Ensemble", "Ensemble", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Ensemble>"},
    {"Expander", "@J5Expander", "Expander", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Expander>"},
    {"FilterTapDelay", "@J5FilterTapDelay", "FilterTapDelay", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::FilterTapDelay>"},
    {"FinalDelay", "@J5FinalDelay", "FinalDelay", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::FinalDelay>"},
    {"Flanger", "@J5Flanger", "Flanger", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Flanger>"},
    {"SavorineMKII", "@J5SavorineMKII", "SavorineMKII", j5IdleFlags, "Znt::ZntJ5Effect<Olvex::J5M::SavorineMKII>"},
    {"FrequencyShifter", "@J5FrequencyShifter", "FrequencyShifter", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::FrequencyShifter>"},
    {"FuzzWah", "@J5FuzzWah", "FuzzWah", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::FuzzWah>"},
    {"Gate", "@J5Gate", "Gate", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Gate>"},
    {"GrainCloud", "@J5GrainCloud", "GrainCloud", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::GrainCloud>"},
    {"GraphicEQ", "@J5GraphicEQ", "GraphicEQ", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::GraphicEQ>"},
    {"HalfSpeed", "@J5HalfSpeed", "HalfSpeed", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::HalfSpeed>"},
    {"HarmonicEQ", "@J5HarmonicEQ", "HarmonicEQ", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::HarmonicEQ>"},
    {"Zestor", "@J5Zestor", "Zestor", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Zestor>"},
    {"JunoChorus", "@J5JunoChorus", "JunoChorus", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::JunoChorus>"},
    {"KillEQ", "@J5KillEQ", "KillEQ", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::KillEQ>"},
    {"Maximizer", "@J5Maximizer", "Maximizer", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Maximizer>"},
    {"ModReverb", "@J5ModReverb", "ModReverb", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::ModReverb>"},
    {"MultiChorus", "@J5MultiChorus", "MultiChorus", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::MultiChorus>"},
    {"MultiTapDelay", "@J5MultiTapDelay", "MultiTapDelay", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::MultiTapDelay>"},
    {"NoiseGate", "@J5NoiseGate", "NoiseGate", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::NoiseGate>"},
    {"NonLinearReverb", "@J5NonLinearReverb", "NonLinearReverb", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::NonLinearReverb>"},
    {"ParametricEQ", "@J5ParametricEQ", "ParametricEQ", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::ParametricEQ>"},
    {"Phaser", "@J5Phaser", "Phaser", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Phaser>"},
    {"PitchShift", "@J5PitchShift", "PitchShift", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::PitchShift>"},
    {"PitchShifter", "@J5PitchShifter", "PitchShifter", j5IdleFlags, "Znt::ZntJ5Effect<Olvex::J5M::PitchShifter>"},
    {"ProfiledDistortion", "@J5ProfiledDistortion", "ProfiledDistortion", j5IdleFlags, "Znt::ZntJ5Effect<Olvex::J5M::ProfiledDistortion>"},
    {"ProfiledEQ", "@J5ProfiledEQ", "ProfiledEQ", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::ProfiledEQ>"},
    {"Pumper", "@J5Pumper", "Pumper", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Pumper>"},
    {"RotarySpeaker", "@J5RotarySpeaker", "RotarySpeaker", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::RotarySpeaker>"},
    {"SafetyLimiter", "@J5SafetyLimiter", "SafetyLimiter", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::SafetyLimiter>"},
    {"Spectral", "@J5Spectral", "Spectral", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Spectral>"},
    {"SpringReverb", "@J5SpringReverb", "SpringReverb", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::SpringReverb>"},
    {"StereoPanTrim", "@J5StereoPanTrim", "StereoPanTrim", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::StereoPanTrim>"},
    {"StereoReverb", "@J5StereoReverb", "StereoReverb", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::StereoReverb>"},
    {"StereoReverbSimplified", "@J5StereoReverbSimplified", "StereoReverbSimplified", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::StereoReverbSimplified>"},
    {"StereoWidth", "@J5StereoWidth", "StereoWidth", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::StereoWidth>"},
    {"Stutter", "@J5Stutter", "Stutter", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Stutter>"},
    {"TalkBox", "@J5TalkBox", "TalkBox", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::TalkBox>"},
    {"TapeDelay", "@J5TapeDelay", "TapeDelay", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::TapeDelay>"},
    {"ThreeBandEQ", "@J5ThreeBandEQ", "ThreeBandEQ", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::ThreeBandEQ>"},
    {"Transient", "@J5Transient", "Transient", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Transient>"},
    {"TubeDrive", "@J5TubeDrive", "TubeDrive", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::TubeDrive>"},
    {"GlowvaneDelay", "@J5GlowvaneDelay", "GlowvaneDelay", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::GlowvaneDelay>"},
    {"VintageChorus", "@J5VintageChorus", "VintageChorus", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::VintageChorus>"},
    {"VintageFilter", "@J5VintageFilter", "VintageFilter", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::VintageFilter>"},
    {"VintageFlanger", "@J5VintageFlanger", "VintageFlanger", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::VintageFlanger>"},
    {"VintagePhaser", "@J5VintagePhaser", "VintagePhaser", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::VintagePhaser>"},
    {"VintageTremolo", "@J5VintageTremolo", "VintageTremolo", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::VintageTremolo>"},
    {"Vinyl", "@J5Vinyl", "Vinyl", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Vinyl>"},
    {"VinylNoise", "@J5VinylNoise", "VinylNoise", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::VinylNoise>"},
    {"VocalDoubler", "@J5VocalDoubler", "VocalDoubler", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::VocalDoubler>"},
    {"VocalHarmonizer", "@J5VocalHarmonizer", "VocalHarmonizer", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::VocalHarmonizer>"},
    {"Vocoder", "@J5Vocoder", "Vocoder", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::Vocoder>"},
    {"VolumeMods", "@J5VolumeMods", "VolumeMods", j5Flags, "Znt::ZntJ5Effect<Olvex::J5M::VolumeMods>"},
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
