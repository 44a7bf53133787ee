#include "EffectRegistry.h"

#include "analysis/ChordDisplay.h"
#include "analysis/Oscilloscope.h"
#include "delay/Delay.h"
#include "delay/DiffuserDelay.h"
#include "delay/DJDelay.h"
#include "delay/DJReverb.h"
#include "delay/DiffusorDelayMKII.h"
#include "delay/DynamicDelay.h"
#include "delay/FilterTapDelay.h"
#include "delay/FinalDelay.h"
#include "delay/GlowvaneDelay.h"
#include "delay/MultiTapDelay.h"
#include "delay/MultiTapSurround.h"
#include "delay/ProDelay.h"
#include "delay/TapeDelay.h"
#include "dynamics/Compressor.h"
#include "dynamics/DeEsser.h"
#include "dynamics/DeEsserPro.h"
#include "dynamics/Dyn3Compressor.h"
#include "dynamics/Expander.h"
#include "dynamics/Gate.h"
#include "dynamics/Maximizer.h"
#include "dynamics/NoiseGate.h"
#include "dynamics/SafetyLimiter.h"
#include "dynamics/Transient.h"
#include "distortion/AmpSimulator.h"
#include "distortion/Decimator.h"
#include "distortion/DigitalDistortion.h"
#include "distortion/DiodeClip.h"
#include "distortion/Distortion.h"
#include "distortion/FuzzWah.h"
#include "distortion/ProfiledDistortion.h"
#include "distortion/SoftClipper.h"
#include "distortion/TubeDrive.h"
#include "distortion/Vinyl.h"
#include "distortion/VinylNoise.h"
#include "eq/Enhancer.h"
#include "eq/FourBandEQ.h"
#include "eq/GraphicEQ.h"
#include "eq/HarmonicEQ.h"
#include "eq/KillEQ.h"
#include "eq/ParametricEQ.h"
#include "eq/ProfiledEQ.h"
#include "eq/SurroundParametricEQ.h"
#include "eq/ThreeBandEQ.h"
#include "eq/Zestor.h"
#include "filter/HighpassFilter.h"
#include "filter/SaturationFilter.h"
#include "filter/VintageFilter.h"
#include "utility/Gain.h"
#include "stereo/FrequencyShifter.h"
#include "stereo/StereoPanTrim.h"
#include "stereo/StereoWidth.h"
#include "surround/ChannelRouter.h"
#include "surround/StereoSurroundPan.h"
#include "surround/SurroundDownmix.h"
#include "surround/SurroundPan.h"
#include "surround/SurroundTester.h"
#include "utility/AudioInput.h"
#include "utility/AudioRecorder.h"
#include "utility/Metronome.h"
#include "utility/TuningReference.h"
#include "modulation/Chorus.h"
#include "modulation/ConvolutionLeslie.h"
#include "modulation/DimensionChorus.h"
#include "modulation/DoubleVibrato.h"
#include "modulation/Ensemble.h"
#include "modulation/Flanger.h"
#include "modulation/JunoChorus.h"
#include "modulation/MultiChorus.h"
#include "modulation/Phaser.h"
#include "modulation/RotarySpeaker.h"
#include "pitch/PitchShifter.h"
#include "dynamics/Pumper.h"
#include "gate/TranceGate.h"
#include "time/Stutter.h"
#include "time/DJPlatter.h"
#include "pitch/PitchShift.h"
#include "pitch/AutoTune.h"
#include "time/HalfSpeed.h"
#include "time/GrainCloud.h"
#include "spectral/Spectral.h"
#include "time/BeatCutter.h"
#include "reverb/AlgorithmicReverb.h"
#include "reverb/AnimatedReverb.h"
#include "reverb/DattorroReverb.h"
#include "reverb/DattorroReverbSimplified.h"
#include "reverb/EconomyReverb.h"
#include "reverb/ModReverb.h"
#include "reverb/NonLinearReverb.h"
#include "reverb/SpringReverb.h"
#include "reverb/StereoReverb.h"
#include "reverb/StereoReverbSimplified.h"
#include "reverb/SurroundReverb.h"
#include "modulation/VintageChorus.h"
#include "modulation/VintageFlanger.h"
#include "modulation/VintagePhaser.h"
#include "voice/TalkBox.h"
#include "voice/VocalDoubler.h"
#include "voice/Vocoder.h"
#include "voice/VocalHarmonizer.h"
#include "multi/RovudIdoreZ2.h"
#include "multi/SavorineMKII.h"
#include "multi/VintageTremolo.h"
#include "multi/VolumeMods.h"
#include "multi/ZadezIrodu.h"

#include <cstring>

namespace Olvex::J5M
{
namespace
{
template <class T>
J5Effect* make(xvDSP_Parent* parent, xvStreamInfo* info)
{
    return new T(parent, info);
}

// One row per class; each effects family adds its rows here.
const EffectEntry entries[] = {
    {"AmpSimulator", make<AmpSimulator>},
    {"Compressor", make<Compressor>},
    {"DeEsser", make<DeEsser>},
    {"DeEsserPro", make<DeEsserPro>},
    {"Decimator", make<Decimator>},
    {"DigitalDistortion", make<DigitalDistortion>},
    {"DiodeClip", make<DiodeClip>},
    {"Distortion", make<Distortion>},
    {"Dyn3Compressor", make<Dyn3Compressor>},
    {"Enhancer", make<Enhancer>},
    {"Expander", make<Expander>},
    {"FourBandEQ", make<FourBandEQ>},
    {"FuzzWah", make<FuzzWah>},
    {"Gain", make<Gain>},
    {"Gate", make<Gate>},
    {"GraphicEQ", make<GraphicEQ>},
    {"HarmonicEQ", make<HarmonicEQ>},
    {"HighpassFilter", make<HighpassFilter>},
    {"KillEQ", make<KillEQ>},
    {"Maximizer", make<Maximizer>},
    {"NoiseGate", make<NoiseGate>},
    {"ParametricEQ", make<ParametricEQ>},
    {"ProfiledDistortion", make<ProfiledDistortion>},
    {"ProfiledEQ", make<ProfiledEQ>},
    {"SafetyLimiter", make<SafetyLimiter>},
    {"SaturationFilter", make<SaturationFilter>},
    {"SoftClipper", make<SoftClipper>},
    {"SurroundParametricEQ", make<SurroundParametricEQ>},
    {"ThreeBandEQ", make<ThreeBandEQ>},
    {"Transient", make<Transient>},
    {"TubeDrive", make<TubeDrive>},
    {"VintageFilter", make<VintageFilter>},
    {"Vinyl", make<Vinyl>},
    {"VinylNoise", make<VinylNoise>},
    {"Zestor", make<Zestor>},
    // Stereo, surround, utility and analysis effects.
    {"AudioInput", make<AudioInput>},
    {"AudioRecorder", make<AudioRecorder>},
    {"ChannelRouter", make<ChannelRouter>},
    {"ChordDisplay", make<ChordDisplay>},
    {"FrequencyShifter", make<FrequencyShifter>},
    {"Metronome", make<Metronome>},
    {"Oscilloscope", make<Oscilloscope>},
    {"StereoPanTrim", make<StereoPanTrim>},
    {"StereoSurroundPan", make<StereoSurroundPan>},
    {"StereoWidth", make<StereoWidth>},
    {"SurroundDownmix", make<SurroundDownmix>},
    {"SurroundPan", make<SurroundPan>},
    {"SurroundTester", make<SurroundTester>},
    {"TuningReference", make<TuningReference>},
    // Chorus family, flanger, phaser and rotary speakers.
    {"Chorus", make<Chorus>},
    {"ConvolutionLeslie", make<ConvolutionLeslie>},
    {"DimensionChorus", make<DimensionChorus>},
    {"Ensemble", make<Ensemble>},
    {"Flanger", make<Flanger>},
    {"JunoChorus", make<JunoChorus>},
    {"MultiChorus", make<MultiChorus>},
    {"Phaser", make<Phaser>},
    {"RotarySpeaker", make<RotarySpeaker>},
    // Delays, and the double vibrato they embed.
    {"DoubleVibrato", make<DoubleVibrato>},
    {"Delay", make<Delay>},
    {"DynamicDelay", make<DynamicDelay>},
    {"DiffuserDelay", make<DiffuserDelay>},
    {"DiffusorDelayMKII", make<DiffusorDelayMKII>},
    {"DJDelay", make<DJDelay>},
    {"DJReverb", make<DJReverb>},
    {"FilterTapDelay", make<FilterTapDelay>},
    {"FinalDelay", make<FinalDelay>},
    {"GlowvaneDelay", make<GlowvaneDelay>},
    {"MultiTapDelay", make<MultiTapDelay>},
    {"MultiTapSurround", make<MultiTapSurround>},
    {"TapeDelay", make<TapeDelay>},
    {"ProDelay", make<ProDelay>},
    // Tempo-grid, time, pitch and spectral effects.
    {"PitchShifter", make<PitchShifter>},
    {"Pumper", make<Pumper>},
    {"TranceGate", make<TranceGate>},
    {"Stutter", make<Stutter>},
    {"DJPlatter", make<DJPlatter>},
    {"PitchShift", make<PitchShift>},
    {"AutoTune", make<AutoTune>},
    {"HalfSpeed", make<HalfSpeed>},
    {"GrainCloud", make<GrainCloud>},
    {"Spectral", make<Spectral>},
    {"BeatCutter", make<BeatCutter>},
    // Reverbs.
    {"StereoReverb", make<StereoReverb>},
    {"StereoReverbSimplified", make<StereoReverbSimplified>},
    {"SurroundReverb", make<SurroundReverb>},
    {"DattorroReverb", make<DattorroReverb>},
    {"DattorroReverbSimplified", make<DattorroReverbSimplified>},
    {"ModReverb", make<ModReverb>},
    {"EconomyReverb", make<EconomyReverb>},
    {"NonLinearReverb", make<NonLinearReverb>},
    {"SpringReverb", make<SpringReverb>},
    {"AlgorithmicReverb", make<AlgorithmicReverb>},
    // Vintage modulation and voice effects.
    {"VintageChorus", make<VintageChorus>},
    {"VintageFlanger", make<VintageFlanger>},
    {"VintagePhaser", make<VintagePhaser>},
    {"Vocoder", make<Vocoder>},
    {"TalkBox", make<TalkBox>},
    {"VocalDoubler", make<VocalDoubler>},
    {"VocalHarmonizer", make<VocalHarmonizer>},
    // Multi-effects and the level modulations they embed.
    {"SavorineMKII", make<SavorineMKII>},
    {"VintageTremolo", make<VintageTremolo>},
    {"VolumeMods", make<VolumeMods>},
    {"AnimatedReverb", make<AnimatedReverb>},
    {"ZadezIrodu", make<ZadezIrodu>},
    {"RovudIdoreZ2", make<RovudIdoreZ2>},
};
} // namespace

std::span<const EffectEntry> registeredEffects() noexcept { return entries; }

const EffectEntry* findEffect(const char* className) noexcept
{
    if (!className)
        return nullptr;
    for (const EffectEntry& e : entries)
        if (std::strcmp(e.className, className) == 0)
            return &e;
    return nullptr;
}

std::unique_ptr<J5Effect> createEffect(const char* className, xvDSP_Parent* parent, xvStreamInfo* info)
{
    const EffectEntry* e = findEffect(className);
    return e ? std::unique_ptr<J5Effect>(e->create(parent, info)) : nullptr;
}
} // namespace Olvex::J5M
