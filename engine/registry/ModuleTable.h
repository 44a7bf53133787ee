#pragma once

#include "engine/modules/ModuleIds.h"
#include "engine/modules/ZntPluginInfo.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/** The registration table: every module type of the engine with its exact descriptor, in
    registration order.

    Presets, scripts and panels name modules by these ids, and the browser shows these names and
    categories, so every literal here is part of the engine's outside vocabulary. Each module
    library registers its own types (Znt::registerModuleType, its descriptor built from its row);
    this table is what those registrations are checked against, and the one place a library may
    look a row up by id.

    Header-only plain data: a library below the registry may include it without linking it. */
namespace Znt
{
/** The five module kinds, in the order their factories are first created. */
enum class ModuleKind : std::uint8_t
{
    oscillator,
    effect,
    modulator,
    utility,
    midiPlayer,
};

/** One row: one module type. */
struct ModuleRow
{
    int order;                   ///< registration order, 1..135
    ModuleKind kind;             ///< the factory that receives the row
    std::string_view id;         ///< type id, case-sensitive, unique across the kinds
    std::string_view name;       ///< display name
    std::string_view category;   ///< browser path, levels separated by one backslash
    std::uint64_t flags;         ///< ZntPluginInfo::FLAG_* bits, exactly as stored
    std::int64_t panelVersion;   ///< 0 for all but "@ModDelay" (1) and "@MBEQ" (3)
    float weight;                ///< relative processing cost of one running instance
    std::string_view className;  ///< the class its creator builds (for reports of missing classes)
};

inline constexpr int kNumModuleTypes = 135;

// clang-format off
inline constexpr std::array<ModuleRow, kNumModuleTypes> moduleTable{{
    {1, ModuleKind::oscillator, "@Sampler", "Sampler", "", 0x080a, 0, 0.2f, "Znt::Sampler::Engine"},
    {2, ModuleKind::oscillator, "@WTOSC", "Wavetable Osc", "", 0x000a, 0, 0.35f, "Znt::Osc::WavetableOsc"},
    {3, ModuleKind::oscillator, "@Perihelon", "Perihelon Osc", "", 0x000a, 0, 0.35f, "Znt::Osc::PerihelonOsc"},
    {4, ModuleKind::oscillator, "@QuilloOsc", "Quillo Osc", "", 0x000a, 0, 0.25f, "Znt::Osc::QuilloOsc"},
    {5, ModuleKind::effect, ModuleIds::BusSend, "Bus Send", "Routing", 0x003a, 0, 0.1f, "Znt::BusSendEffect"},
    {6, ModuleKind::effect, "@Gain", "Gain", "Utility", 0x003e, 0, 0.1f, "Znt::GainEffect"},
    {7, ModuleKind::effect, "@GranularShifter", "GranularShifter", "Utility", 0x003e, 0, 0.1f, "Znt::GranularShifterEffect"},
    {8, ModuleKind::effect, "@Mono", "Mono", "Utility", 0x003e, 0, 0.1f, "Znt::MonoEffect"},
    {9, ModuleKind::effect, "@DXDRV", "Darnex Drive", "Distortion", 0x003e, 0, 0.2f, "Znt::DarnexDriveEffect"},
    {10, ModuleKind::effect, "@DXLMT", "Darnex Limiter", "Dynamics", 0x003e, 0, 0.2f, "Znt::DarnexLimiterEffect"},
    {11, ModuleKind::effect, "@Pan", "Pan", "Utility", 0x003e, 0, 0.1f, "Znt::PanEffect"},
    {12, ModuleKind::effect, "@RotarySpeaker", "RotarySpeaker", "Effects", 0x001e, 0, 0.1f, "Znt::ZntRotarySpeaker"},
    {13, ModuleKind::effect, "@ModDelay", "Modulated Delay", "Effects", 0x151e, 1, 0.1f, "Znt::ZntModulatedDelay"},
    {14, ModuleKind::effect, "@SH101F", "SH101 Filter", "Filters\\LP", 0x001e, 0, 0.25f, "Znt::Filter::ZntSh101Filter"},
    {15, ModuleKind::effect, "@DRXFVA1", "Darnex VA1 Filter", "Filters\\Multi", 0x001e, 0, 0.1f, "Znt::Filter::ZntDarnexVa1Filter"},
    {16, ModuleKind::effect, "@DRXFSVF", "Darnex SVF Filter", "Filters\\Multi", 0x001e, 0, 0.25f, "Znt::Filter::ZntDarnexSVFFilter"},
    {17, ModuleKind::effect, "@DRXFKorg35", "Darnex Korg35 Filter", "Filters\\Multi", 0x001e, 0, 0.25f, "Znt::Filter::ZntDarnexKorg35Filter"},
    {18, ModuleKind::effect, "@DRXFMoog", "Darnex Moog Filter", "Filters\\Multi", 0x001e, 0, 0.25f, "Znt::Filter::ZntDarnexMoogFilter"},
    {19, ModuleKind::effect, "@DRXFDiode", "Darnex Diode Filter", "Filters\\Multi", 0x001e, 0, 0.25f, "Znt::Filter::ZntDarnexDiodeFilter"},
    {20, ModuleKind::effect, "@OTAF", "Dedozaz Filter", "Filters\\Multi", 0x001e, 0, 0.25f, "Znt::Filter::ZntOtaFilter"},
    {21, ModuleKind::effect, "@RCSMPL", "RC multi (fast)", "Filters\\Multi", 0x001e, 0, 0.1f, "Znt::OneZeroLowpassEffect"},
    {22, ModuleKind::effect, "@2PLP", "2-Poles LP", "Filters\\LP", 0x001e, 0, 0.1f, "Znt::TwoPolesLowpassEffect"},
    {23, ModuleKind::effect, "@2ZHP", "2-Zeroes HP", "Filters\\HP", 0x001e, 0, 0.1f, "Znt::TwoZeroesHighpassEffect"},
    {24, ModuleKind::effect, "@XPANDF", "XPander Filter", "Filters\\Multi", 0x001e, 0, 0.1f, "Znt::XPanderFilterEffect"},
    {25, ModuleKind::effect, "@Allpass", "Allpass", "Filters\\Others", 0x011e, 0, 0.1f, "Znt::ZntAllpassFilter"},
    {26, ModuleKind::effect, "@ParallelChain", "FX Group", "Routing", 0x045e, 0, 0.1f, "Znt::ParallelEffectChain"},
    {27, ModuleKind::effect, "@FxBus", "FX Bus", "Routing", 0x00d4, 0, 0.1f, "Znt::EffectsBus"},
    {28, ModuleKind::effect, "@Crossover2", "Crossover (2 bands)", "Routing", 0x005e, 0, 0.1f, "Znt::Crossover2BandsEffect"},
    {29, ModuleKind::effect, "@Crossover", "Crossover (3 bands)", "Routing", 0x005e, 0, 0.1f, "Znt::Crossover3BandsEffect"},
    {30, ModuleKind::effect, "@Crossover4", "Crossover (4 bands)", "Routing", 0x005e, 0, 0.1f, "Znt::Crossover4BandsEffect"},
    {31, ModuleKind::effect, "@MSPR", "Mid-Side Processor", "Routing", 0x005e, 0, 0.1f, "Znt::MidSideProcessorEffect"},
    {32, ModuleKind::effect, "@SidechainCompressor", "Sidechain Compressor", "Dynamics", 0x0016, 0, 0.1f, "Znt::SidechainCompressorEffect"},
    {33, ModuleKind::effect, "@SidechainGain", "Sidechain Gain", "Dynamics", 0x0016, 0, 0.1f, "Znt::SidechainGainEffect"},
    {34, ModuleKind::effect, "@NMDVB", "ZidodReverb", "Reverb", 0x1036, 0, 0.5f, "Znt::ZidodReverbEffect"},
    {35, ModuleKind::effect, "@MBEQ", "Multi-band EQ", "EQ", 0x001e, 3, 0.1f, "Znt::MultiBandsEqEffect"},
    {36, ModuleKind::effect, "@FXVU", "Vu-Meter", "Utility", 0x0236, 0, 0.1f, "Znt::VuMeterEffect"},
    {37, ModuleKind::effect, "@ZCEXT", "Zero Crossing Extractor", "Analysis", 0x0236, 0, 0.1f, "Znt::ZeroCrossingExtractorEffect"},
    {38, ModuleKind::effect, "@2dvs", "2D-Visualizer", "Utility", 0x0216, 0, 0.1f, "Znt::TwoDVisualizerEffect"},
    {39, ModuleKind::effect, "@SampleAndHoldFX", "Sample And Hold", "Effects", 0x007e, 0, 0.1f, "Znt::SampleAndHoldEffect"},
    {40, ModuleKind::effect, "@Slowdown", "Slowdown", "Effects", 0x003e, 0, 0.1f, "Znt::SlowdownEffect"},
    {41, ModuleKind::effect, "@J5AmpSimulator", "AmpSimulator", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::AmpSimulator>"},
    {42, ModuleKind::effect, "@J5AnimatedReverb", "Animated Reverb", "J5", 0x1816, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::AnimatedReverb>"},
    {43, ModuleKind::effect, "@J5AutoTune", "AutoTune", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::AutoTune>"},
    {44, ModuleKind::effect, "@J5Chorus", "Chorus", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Chorus>"},
    {45, ModuleKind::effect, "@J5Compressor", "Compressor", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Compressor>"},
    {46, ModuleKind::effect, "@J5DattorroReverb", "Dattoro Reverb", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DattorroReverb>"},
    {47, ModuleKind::effect, "@J5DattorroReverbSimplified", "Dattoro Reverb (no octaves)", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DattorroReverbSimplified>"},
    {48, ModuleKind::effect, "@J5Decimator", "Decimator", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Decimator>"},
    {49, ModuleKind::effect, "@J5DeEsser", "DeEsser", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DeEsser>"},
    {50, ModuleKind::effect, "@J5Delay", "Delay", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Delay>"},
    {51, ModuleKind::effect, "@J5DiffuserDelay", "DiffusorDelay", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DiffuserDelay>"},
    {52, ModuleKind::effect, "@J5DiffusorDelayMKII", "DiffusorDelayMKII", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DiffusorDelayMKII>"},
    {53, ModuleKind::effect, "@J5DigitalDistortion", "DigitalDistortion", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DigitalDistortion>"},
    {54, ModuleKind::effect, "@J5DimensionChorus", "DimensionChorus", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DimensionChorus>"},
    {55, ModuleKind::effect, "@J5DiodeClip", "DiodeClip", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DiodeClip>"},
    {56, ModuleKind::effect, "@J5Distortion", "Distortion", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Distortion>"},
    {57, ModuleKind::effect, "@J5DJDelay", "DJDelay", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DJDelay>"},
    {58, ModuleKind::effect, "@J5DoubleVibrato", "DoubleVibrato", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DoubleVibrato>"},
    {59, ModuleKind::effect, "@J5Dyn3Compressor", "Dyn3Compressor", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Dyn3Compressor>"},
    {60, ModuleKind::effect, "@J5DynamicDelay", "DynamicDelay", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::DynamicDelay>"},
    {61, ModuleKind::effect, "@J5EconomyReverb", "EconomyReverb", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::EconomyReverb>"},
    {62, ModuleKind::effect, "@J5Enhancer", "Enhancer", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Enhancer>"},
    {63, ModuleKind::effect, "@J5Ensemble", "Ensemble", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Ensemble>"},
    {64, ModuleKind::effect, "@J5Expander", "Expander", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Expander>"},
    {65, ModuleKind::effect, "@J5FilterTapDelay", "FilterTapDelay", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::FilterTapDelay>"},
    {66, ModuleKind::effect, "@J5FinalDelay", "FinalDelay", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::FinalDelay>"},
    {67, ModuleKind::effect, "@J5Flanger", "Flanger", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Flanger>"},
    {68, ModuleKind::effect, "@J5SavorineMKII", "SavorineMKII", "J5", 0x1816, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::SavorineMKII>"},
    {69, ModuleKind::effect, "@J5FrequencyShifter", "FrequencyShifter", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::FrequencyShifter>"},
    {70, ModuleKind::effect, "@J5FuzzWah", "FuzzWah", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::FuzzWah>"},
    {71, ModuleKind::effect, "@J5Gate", "Gate", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Gate>"},
    {72, ModuleKind::effect, "@J5GrainCloud", "GrainCloud", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::GrainCloud>"},
    {73, ModuleKind::effect, "@J5GraphicEQ", "GraphicEQ", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::GraphicEQ>"},
    {74, ModuleKind::effect, "@J5HalfSpeed", "HalfSpeed", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::HalfSpeed>"},
    {75, ModuleKind::effect, "@J5HarmonicEQ", "HarmonicEQ", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::HarmonicEQ>"},
    {76, ModuleKind::effect, "@J5Zestor", "Zestor", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Zestor>"},
    {77, ModuleKind::effect, "@J5JunoChorus", "JunoChorus", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::JunoChorus>"},
    {78, ModuleKind::effect, "@J5KillEQ", "KillEQ", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::KillEQ>"},
    {79, ModuleKind::effect, "@J5Maximizer", "Maximizer", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Maximizer>"},
    {80, ModuleKind::effect, "@J5ModReverb", "ModReverb", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::ModReverb>"},
    {81, ModuleKind::effect, "@J5MultiChorus", "MultiChorus", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::MultiChorus>"},
    {82, ModuleKind::effect, "@J5MultiTapDelay", "MultiTapDelay", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::MultiTapDelay>"},
    {83, ModuleKind::effect, "@J5NoiseGate", "NoiseGate", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::NoiseGate>"},
    {84, ModuleKind::effect, "@J5NonLinearReverb", "NonLinearReverb", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::NonLinearReverb>"},
    {85, ModuleKind::effect, "@J5ParametricEQ", "ParametricEQ", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::ParametricEQ>"},
    {86, ModuleKind::effect, "@J5Phaser", "Phaser", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Phaser>"},
    {87, ModuleKind::effect, "@J5PitchShift", "PitchShift", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::PitchShift>"},
    {88, ModuleKind::effect, "@J5PitchShifter", "PitchShifter", "J5", 0x1816, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::PitchShifter>"},
    {89, ModuleKind::effect, "@J5ProfiledDistortion", "ProfiledDistortion", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::ProfiledDistortion>"},
    {90, ModuleKind::effect, "@J5ProfiledEQ", "ProfiledEQ", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::ProfiledEQ>"},
    {91, ModuleKind::effect, "@J5Pumper", "Pumper", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Pumper>"},
    {92, ModuleKind::effect, "@J5RotarySpeaker", "RotarySpeaker", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::RotarySpeaker>"},
    {93, ModuleKind::effect, "@J5SafetyLimiter", "SafetyLimiter", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::SafetyLimiter>"},
    {94, ModuleKind::effect, "@J5Spectral", "Spectral", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Spectral>"},
    {95, ModuleKind::effect, "@J5SpringReverb", "SpringReverb", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::SpringReverb>"},
    {96, ModuleKind::effect, "@J5StereoPanTrim", "StereoPanTrim", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::StereoPanTrim>"},
    {97, ModuleKind::effect, "@J5StereoReverb", "StereoReverb", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::StereoReverb>"},
    {98, ModuleKind::effect, "@J5StereoReverbSimplified", "StereoReverbSimplified", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::StereoReverbSimplified>"},
    {99, ModuleKind::effect, "@J5StereoWidth", "StereoWidth", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::StereoWidth>"},
    {100, ModuleKind::effect, "@J5Stutter", "Stutter", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Stutter>"},
    {101, ModuleKind::effect, "@J5TalkBox", "TalkBox", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::TalkBox>"},
    {102, ModuleKind::effect, "@J5TapeDelay", "TapeDelay", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::TapeDelay>"},
    {103, ModuleKind::effect, "@J5ThreeBandEQ", "ThreeBandEQ", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::ThreeBandEQ>"},
    {104, ModuleKind::effect, "@J5Transient", "Transient", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Transient>"},
    {105, ModuleKind::effect, "@J5TubeDrive", "TubeDrive", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::TubeDrive>"},
    {106, ModuleKind::effect, "@J5GlowvaneDelay", "GlowvaneDelay", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::GlowvaneDelay>"},
    {107, ModuleKind::effect, "@J5VintageChorus", "VintageChorus", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::VintageChorus>"},
    {108, ModuleKind::effect, "@J5VintageFilter", "VintageFilter", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::VintageFilter>"},
    {109, ModuleKind::effect, "@J5VintageFlanger", "VintageFlanger", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::VintageFlanger>"},
    {110, ModuleKind::effect, "@J5VintagePhaser", "VintagePhaser", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::VintagePhaser>"},
    {111, ModuleKind::effect, "@J5VintageTremolo", "VintageTremolo", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::VintageTremolo>"},
    {112, ModuleKind::effect, "@J5Vinyl", "Vinyl", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Vinyl>"},
    {113, ModuleKind::effect, "@J5VinylNoise", "VinylNoise", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::VinylNoise>"},
    {114, ModuleKind::effect, "@J5VocalDoubler", "VocalDoubler", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::VocalDoubler>"},
    {115, ModuleKind::effect, "@J5VocalHarmonizer", "VocalHarmonizer", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::VocalHarmonizer>"},
    {116, ModuleKind::effect, "@J5Vocoder", "Vocoder", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::Vocoder>"},
    {117, ModuleKind::effect, "@J5VolumeMods", "VolumeMods", "J5", 0x1016, 0, 0.1f, "Znt::ZntJ5Effect<Olvex::J5M::VolumeMods>"},
    {118, ModuleKind::modulator, "lLFO", "LFO", "LFOs", 0x001e, 0, 0.1f, "Znt::ZntLFO"},
    {119, ModuleKind::modulator, "lLFX", "LFO (extended)", "LFOs", 0x005e, 0, 0.1f, "Znt::ZntLFOExt"},
    {120, ModuleKind::modulator, "RosslerLfo", "Rossler LFO", "LFOs", 0x001e, 0, 0.1f, "Znt::ZntRosslerLFO"},
    {121, ModuleKind::modulator, "LorenzLfo", "Lorenz LFO", "LFOs", 0x001e, 0, 0.1f, "Znt::ZntLorenzLFO"},
    {122, ModuleKind::modulator, "@ADSRxt", "Envelope (extended)", "Envelopes", 0x005e, 0, 0.1f, "Znt::ZntExtendedEnvelope"},
    {123, ModuleKind::modulator, "nPAft", "Poly Pressure", "MIDI", 0x004a, 0, 0.1f, "Znt::ZntPolyPressure"},
    {124, ModuleKind::modulator, "lInterp", "Interpolator", "Math", 0x001e, 0, 0.1f, "Znt::ZntCurveInterpolator"},
    {125, ModuleKind::modulator, "lMAC", "Macro", "Utility", 0x001e, 0, 0.1f, "Znt::ZntMacroControl"},
    {126, ModuleKind::modulator, "lSNAP", "Snapshots", "Utility", 0x0016, 0, 0.1f, "Znt::ZntSnapshotModulator"},
    {127, ModuleKind::utility, "lppres", "Panel Preset", "Utility", 0x0016, 0, 0.1f, "Znt::ZntPanelPresetControl"},
    {128, ModuleKind::utility, "@ModMatrixSlot", "Mod Matrix Slot", "Utility", 0x0016, 0, 0.1f, "Znt::ZntModulationMatrixSlot"},
    {129, ModuleKind::modulator, "@SMO", "Smoother", "Utility", 0x001e, 0, 0.1f, "Znt::ZntSmoother"},
    {130, ModuleKind::modulator, "nShap", "Scaler", "Math", 0x001e, 0, 0.1f, "Znt::ZntValueShaper"},
    {131, ModuleKind::modulator, "nValueMapper", "Value Mapper", "Routing", 0x001e, 0, 0.1f, "Znt::ZntDiscreteValueMapper"},
    {132, ModuleKind::modulator, "nVPulse", "Value Pulse", "Math", 0x001e, 0, 0.1f, "Znt::ZntValuePulse"},
    {133, ModuleKind::modulator, "nDifferentiator", "Differentiator", "Math", 0x001e, 0, 0.1f, "Znt::ZntValueDifferentiator"},
    {134, ModuleKind::midiPlayer, "@MidiLayerGroupFilter", "Group Filtering", "Filtering", 0x0012, 0, 0.1f, "Znt::MidiLayerGroupFilter"},
    {135, ModuleKind::midiPlayer, "@MidiStringArticulation", "String Articulation", "Filtering", 0x0016, 0, 0.1f, "Znt::MidiStringArticulation"},
}};
// clang-format on

/** The row of id (exact byte-wise match), or null. */
[[nodiscard]] constexpr const ModuleRow* findModuleRow(std::string_view id) noexcept
{
    for (const ModuleRow& row : moduleTable)
        if (row.id == id)
            return &row;
    return nullptr;
}

/** Whether the table has a row for id; for compile-time checks (it compares no pointers, which
    some compilers do not fold under sanitizer instrumentation). */
[[nodiscard]] constexpr bool hasModuleRow(std::string_view id) noexcept
{
    for (const ModuleRow& row : moduleTable)
        if (row.id == id)
            return true;
    return false;
}

/** The descriptor a module class declares for its row. */
[[nodiscard]] inline ZntPluginInfo makePluginInfo(const ModuleRow& row)
{
    return ZntPluginInfo{std::string(row.id), std::string(row.name), std::string(row.category), row.flags,
                         row.panelVersion, row.weight};
}

/** "oscillator", "effect", "modulator", "utility" or "MIDI player". */
[[nodiscard]] constexpr std::string_view kindName(ModuleKind kind) noexcept
{
    switch (kind)
    {
    case ModuleKind::oscillator: return "oscillator";
    case ModuleKind::effect: return "effect";
    case ModuleKind::modulator: return "modulator";
    case ModuleKind::utility: return "utility";
    case ModuleKind::midiPlayer: return "MIDI player";
    }
    return "unknown";
}
} // namespace Znt
