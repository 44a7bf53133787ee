#pragma once

#include <string_view>

/** The type ids of every module type, the one place where they are written.

    Presets, scripts and panels name modules by these ids (the "path" key of a module state),
    so they never change from build to build. Ids are case-sensitive and unique across the five
    module kinds. Registration (Znt::registerAllModules) and every creation by id use these
    constants. */
namespace Znt::ModuleIds
{
// Oscillators
inline constexpr std::string_view Sampler = "@Sampler";
inline constexpr std::string_view WavetableOsc = "@WTOSC";
inline constexpr std::string_view PerihelonOsc = "@Perihelon";
inline constexpr std::string_view QuilloOsc = "@QuilloOsc";

// Effects and filters (engine effects)
/** The bus send: its id is ours to choose (it must start with "@", be unique across the
    kinds and never change, since states store it). Chosen once here. */
inline constexpr std::string_view BusSend = "@FxBusSend";
inline constexpr std::string_view Gain = "@Gain";
inline constexpr std::string_view GranularShifter = "@GranularShifter";
inline constexpr std::string_view Mono = "@Mono";
inline constexpr std::string_view DarnexDrive = "@DXDRV";
inline constexpr std::string_view DarnexLimiter = "@DXLMT";
inline constexpr std::string_view Pan = "@Pan";
inline constexpr std::string_view RotarySpeaker = "@RotarySpeaker";
inline constexpr std::string_view ModulatedDelay = "@ModDelay";
inline constexpr std::string_view Sh101Filter = "@SH101F";
inline constexpr std::string_view DarnexVa1Filter = "@DRXFVA1";
inline constexpr std::string_view DarnexSvfFilter = "@DRXFSVF";
inline constexpr std::string_view DarnexKorg35Filter = "@DRXFKorg35";
inline constexpr std::string_view DarnexMoogFilter = "@DRXFMoog";
inline constexpr std::string_view DarnexDiodeFilter = "@DRXFDiode";
inline constexpr std::string_view OtaFilter = "@OTAF";
inline constexpr std::string_view OneZeroLowpass = "@RCSMPL";
inline constexpr std::string_view TwoPolesLowpass = "@2PLP";
inline constexpr std::string_view TwoZeroesHighpass = "@2ZHP";
inline constexpr std::string_view XPanderFilter = "@XPANDF";
inline constexpr std::string_view Allpass = "@Allpass";
inline constexpr std::string_view ParallelChain = "@ParallelChain";
inline constexpr std::string_view FxBus = "@FxBus";
inline constexpr std::string_view Crossover2 = "@Crossover2";
inline constexpr std::string_view Crossover3 = "@Crossover";
inline constexpr std::string_view Crossover4 = "@Crossover4";
inline constexpr std::string_view MidSideProcessor = "@MSPR";
inline constexpr std::string_view SidechainCompressor = "@SidechainCompressor";
inline constexpr std::string_view SidechainGain = "@SidechainGain";
inline constexpr std::string_view ZidodReverb = "@NMDVB";
inline constexpr std::string_view MultiBandEq = "@MBEQ";
inline constexpr std::string_view VuMeter = "@FXVU";
inline constexpr std::string_view ZeroCrossingExtractor = "@ZCEXT";
inline constexpr std::string_view TwoDVisualizer = "@2dvs";
inline constexpr std::string_view SampleAndHold = "@SampleAndHoldFX";
inline constexpr std::string_view Slowdown = "@Slowdown";

// Adapted DSP effects: "@J5" followed by the DSP effect's class name
inline constexpr std::string_view J5AmpSimulator = "@J5AmpSimulator";
inline constexpr std::string_view J5AnimatedReverb = "@J5AnimatedReverb";
inline constexpr std::string_view J5AutoTune = "@J5AutoTune";
inline constexpr std::string_view J5Chorus = "@J5Chorus";
inline constexpr std::string_view J5Compressor = "@J5Compressor";
inline constexpr std::string_view J5DattorroReverb = "@J5DattorroReverb";
inline constexpr std::string_view J5DattorroReverbSimplified = "@J5DattorroReverbSimplified";
inline constexpr std::string_view J5Decimator = "@J5Decimator";
inline constexpr std::string_view J5DeEsser = "@J5DeEsser";
inline constexpr std::string_view J5Delay = "@J5Delay";
inline constexpr std::string_view J5DiffuserDelay = "@J5DiffuserDelay";
inline constexpr std::string_view J5DiffusorDelayMKII = "@J5DiffusorDelayMKII";
inline constexpr std::string_view J5DigitalDistortion = "@J5DigitalDistortion";
inline constexpr std::string_view J5DimensionChorus = "@J5DimensionChorus";
inline constexpr std::string_view J5DiodeClip = "@J5DiodeClip";
inline constexpr std::string_view J5Distortion = "@J5Distortion";
inline constexpr std::string_view J5DJDelay = "@J5DJDelay";
inline constexpr std::string_view J5DoubleVibrato = "@J5DoubleVibrato";
inline constexpr std::string_view J5Dyn3Compressor = "@J5Dyn3Compressor";
inline constexpr std::string_view J5DynamicDelay = "@J5DynamicDelay";
inline constexpr std::string_view J5EconomyReverb = "@J5EconomyReverb";
inline constexpr std::string_view J5Enhancer = "@J5Enhancer";
inline constexpr std::string_view J5Ensemble = "@J5Ensemble";
inline constexpr std::string_view J5Expander = "@J5Expander";
inline constexpr std::string_view J5FilterTapDelay = "@J5FilterTapDelay";
inline constexpr std::string_view J5FinalDelay = "@J5FinalDelay";
inline constexpr std::string_view J5Flanger = "@J5Flanger";
inline constexpr std::string_view J5SavorineMKII = "@J5SavorineMKII";
inline constexpr std::string_view J5FrequencyShifter = "@J5FrequencyShifter";
inline constexpr std::string_view J5FuzzWah = "@J5FuzzWah";
inline constexpr std::string_view J5Gate = "@J5Gate";
inline constexpr std::string_view J5GrainCloud = "@J5GrainCloud";
inline constexpr std::string_view J5GraphicEQ = "@J5GraphicEQ";
inline constexpr std::string_view J5HalfSpeed = "@J5HalfSpeed";
inline constexpr std::string_view J5HarmonicEQ = "@J5HarmonicEQ";
inline constexpr std::string_view J5Zestor = "@J5Zestor";
inline constexpr std::string_view J5JunoChorus = "@J5JunoChorus";
inline constexpr std::string_view J5KillEQ = "@J5KillEQ";
inline constexpr std::string_view J5Maximizer = "@J5Maximizer";
inline constexpr std::string_view J5ModReverb = "@J5ModReverb";
inline constexpr std::string_view J5MultiChorus = "@J5MultiChorus";
inline constexpr std::string_view J5MultiTapDelay = "@J5MultiTapDelay";
inline constexpr std::string_view J5NoiseGate = "@J5NoiseGate";
inline constexpr std::string_view J5NonLinearReverb = "@J5NonLinearReverb";
inline constexpr std::string_view J5ParametricEQ = "@J5ParametricEQ";
inline constexpr std::string_view J5Phaser = "@J5Phaser";
inline constexpr std::string_view J5PitchShift = "@J5PitchShift";
inline constexpr std::string_view J5PitchShifter = "@J5PitchShifter";
inline constexpr std::string_view J5ProfiledDistortion = "@J5ProfiledDistortion";
inline constexpr std::string_view J5ProfiledEQ = "@J5ProfiledEQ";
inline constexpr std::string_view J5Pumper = "@J5Pumper";
inline constexpr std::string_view J5RotarySpeaker = "@J5RotarySpeaker";
inline constexpr std::string_view J5SafetyLimiter = "@J5SafetyLimiter";
inline constexpr std::string_view J5Spectral = "@J5Spectral";
inline constexpr std::string_view J5SpringReverb = "@J5SpringReverb";
inline constexpr std::string_view J5StereoPanTrim = "@J5StereoPanTrim";
inline constexpr std::string_view J5StereoReverb = "@J5StereoReverb";
inline constexpr std::string_view J5StereoReverbSimplified = "@J5StereoReverbSimplified";
inline constexpr std::string_view J5StereoWidth = "@J5StereoWidth";
inline constexpr std::string_view J5Stutter = "@J5Stutter";
inline constexpr std::string_view J5TalkBox = "@J5TalkBox";
inline constexpr std::string_view J5TapeDelay = "@J5TapeDelay";
inline constexpr std::string_view J5ThreeBandEQ = "@J5ThreeBandEQ";
inline constexpr std::string_view J5Transient = "@J5Transient";
inline constexpr std::string_view J5TubeDrive = "@J5TubeDrive";
inline constexpr std::string_view J5GlowvaneDelay = "@J5GlowvaneDelay";
inline constexpr std::string_view J5VintageChorus = "@J5VintageChorus";
inline constexpr std::string_view J5VintageFilter = "@J5VintageFilter";
inline constexpr std::string_view J5VintageFlanger = "@J5VintageFlanger";
inline constexpr std::string_view J5VintagePhaser = "@J5VintagePhaser";
inline constexpr std::string_view J5VintageTremolo = "@J5VintageTremolo";
inline constexpr std::string_view J5Vinyl = "@J5Vinyl";
inline constexpr std::string_view J5VinylNoise = "@J5VinylNoise";
inline constexpr std::string_view J5VocalDoubler = "@J5VocalDoubler";
inline constexpr std::string_view J5VocalHarmonizer = "@J5VocalHarmonizer";
inline constexpr std::string_view J5Vocoder = "@J5Vocoder";
inline constexpr std::string_view J5VolumeMods = "@J5VolumeMods";

// Modulators
inline constexpr std::string_view Lfo = "lLFO";
inline constexpr std::string_view LfoExtended = "lLFX";
inline constexpr std::string_view RosslerLfo = "RosslerLfo";
inline constexpr std::string_view LorenzLfo = "LorenzLfo";
inline constexpr std::string_view ExtendedEnvelope = "@ADSRxt";
inline constexpr std::string_view PolyPressure = "nPAft";
inline constexpr std::string_view CurveInterpolator = "lInterp";
inline constexpr std::string_view MacroControl = "lMAC";
inline constexpr std::string_view Snapshots = "lSNAP";
inline constexpr std::string_view Smoother = "@SMO";
inline constexpr std::string_view ValueShaper = "nShap";
inline constexpr std::string_view ValueMapper = "nValueMapper";
inline constexpr std::string_view ValuePulse = "nVPulse";
inline constexpr std::string_view ValueDifferentiator = "nDifferentiator";

// Utilities
inline constexpr std::string_view PanelPresetControl = "lppres";
inline constexpr std::string_view ModMatrixSlot = "@ModMatrixSlot";

// MIDI players
inline constexpr std::string_view MidiLayerGroupFilter = "@MidiLayerGroupFilter";
inline constexpr std::string_view MidiStringArticulation = "@MidiStringArticulation";
} // namespace Znt::ModuleIds
