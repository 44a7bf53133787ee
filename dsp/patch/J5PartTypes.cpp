// The factory's registration table: every part type of the library, in registration order,
// with its category. Kept in a translation unit of its own: a build that lacks some engines
// still links, and tests register stub creators for the rows left without one.

#include "dsp/effects/EffectRegistry.h"
#include "dsp/effects/distortion/AmpSimulator.h"
#include "dsp/patch/J5Part.h"
#include "dsp/synths/FMSynth.h"
#include "dsp/synths/J5VeskSynthDemo.h"
#include "dsp/synths/TestSynth.h"
#include "dsp/synths/analoguepoly/AnaloguePoly.h"
#include "dsp/synths/electricpiano/ElectricPianoModel.h"
#include "dsp/synths/drumsynth/DrumSynth.h"
#include "dsp/synths/fmbass/FMBassFactory.h"
#include "dsp/synths/granular/GranularSynth.h"
#include "dsp/synths/j106/J106.h"
#include "dsp/synths/obsynth/OBSynth.h"
#include "dsp/synths/sh101/Sh101.h"
#include "dsp/synths/harmonizer/Harmonizer.h"
#include "dsp/synths/vocalcords/VocalCords.h"
#include "dsp/synths/miniclone/MiniClone.h"
#include "dsp/synths/modernanalog/ModernAnalogV2.h"
#include "dsp/synths/vi6/VI6.h"
#include "dsp/synths/physicalmodel/PhysicalModel.h"
#include "dsp/synths/sampler/Sampler.h"
#include "dsp/synths/scratcher/Scratcher.h"
#include "dsp/synths/superanalog/SuperAnalog.h"
#include "dsp/synths/tonewheelorgan/TonewheelOrgan.h"
#include "dsp/synths/vintagebassline/VintageBassline.h"
#include "dsp/synths/voices/StepSequencerV2.h"

#include <array>
#include <cstring>
#include <utility>

namespace Olvex::J5M
{
namespace
{
template <typename T>
xvDSP* make(xvDSP_Parent* parent, xvStreamInfo* info)
{
    return new T(parent, info); // aligned new for over-aligned engines; freed again when it throws
}

/** The node at a 32-byte aligned address (AmpSimulator and the six engines whose vector state
    wants it, whatever their own alignment): the deleting destructor of this most-derived type
    frees it with the same alignment when the node is released. */
template <typename T>
struct alignas(32) Aligned32 : T
{
    using T::T;
};

template <typename T>
xvDSP* make32(xvDSP_Parent* parent, xvStreamInfo* info)
{
    return new Aligned32<T>(parent, info);
}

// The demo applies its polyphony only when the host sets it.
xvDSP* makeVeskSynthDemo(xvDSP_Parent* parent, xvStreamInfo* info)
{
    auto* demo = new J5VeskSynthDemo(parent, info);
    demo->setParameter(1, demo->getParameter(1));
    return demo;
}

// Rows with a direct creator; effects are found in the effect registry by the same name.
constexpr J5PartType rows[] = {
    {"J5Part", &make<J5Part>, 4},
    {"VintageBassline", &make<VintageBassline>, 2},
    {"ElectricPianoModel", &make<ElectricPianoModel>, 2},
    {"DrumSynth", &make<DrumSynth>, 2},
    {"FMSynth", &make<FMSynth>, 2},
    {"PhysicalModel", &make<PhysicalModel>, 2},
    {"Sampler", &make<Sampler>, 2},
    {"Scratcher", &make<Scratcher>, 2},
    {"SuperAnalog", &make<SuperAnalog>, 2},
    {"TestSynth", &make<TestSynth>, 2},
    {"TonewheelOrgan", &make<TonewheelOrgan>, 2},
    {"VocalCords", &make<VocalCords>, 2},
    {"AnaloguePoly", &make<AnaloguePoly>, 2},
    {"ModernAnalogV2", &make<ModernAnalogV2>, 2},
    {"FMBass", &createFMBass, 2},
    {"AmpSimulator", &make32<AmpSimulator>, 3},
    {"AudioInput", nullptr, 4},
    {"AudioRecorder", nullptr, 4},
    {"BeatCutter", nullptr, 4},
    {"ChannelRouter", nullptr, 4},
    {"Chorus", nullptr, 4},
    {"ChordDisplay", nullptr, 4},
    {"Compressor", nullptr, 4},
    {"ConvolutionLeslie", nullptr, 4},
    {"DattorroReverb", nullptr, 4},
    {"DattorroReverbSimplified", nullptr, 4},
    {"Decimator", nullptr, 4},
    {"DeEsser", nullptr, 4},
    {"Delay", nullptr, 4},
    {"DimensionChorus", nullptr, 4},
    {"Distortion", nullptr, 4},
    {"Dyn3Compressor", nullptr, 4},
    {"DynamicDelay", nullptr, 4},
    {"EconomyReverb", nullptr, 4},
    {"Enhancer", nullptr, 4},
    {"Expander", nullptr, 4},
    {"Ensemble", nullptr, 4},
    {"FilterTapDelay", nullptr, 4},
    {"Flanger", nullptr, 4},
    {"FrequencyShifter", nullptr, 4},
    {"PitchShift", nullptr, 4},
    {"PitchShifter", nullptr, 4},
    {"FuzzWah", nullptr, 4},
    {"Gate", nullptr, 4},
    {"GrainCloud", nullptr, 4},
    {"GraphicEQ", nullptr, 4},
    {"Harmonizer", &make<Harmonizer>, 3},
    {"JunoChorus", nullptr, 4},
    {"KillEQ", nullptr, 4},
    {"Maximizer", nullptr, 4},
    {"Metronome", nullptr, 4},
    {"ModReverb", nullptr, 4},
    {"MultiChorus", nullptr, 4},
    {"MultiTapDelay", nullptr, 4},
    {"MultiTapSurround", nullptr, 4},
    {"NonLinearReverb", nullptr, 4},
    {"Oscilloscope", nullptr, 4},
    {"ParametricEQ", nullptr, 4},
    {"Zestor", nullptr, 4},
    {"Phaser", nullptr, 4},
    {"Pumper", nullptr, 4},
    {"RotarySpeaker", nullptr, 4},
    {"SafetyLimiter", nullptr, 4},
    {"SaturationFilter", nullptr, 4},
    {"Spectral", nullptr, 4},
    {"SpringReverb", nullptr, 4},
    {"StereoPanTrim", nullptr, 4},
    {"StereoReverb", nullptr, 4},
    {"StereoReverbSimplified", nullptr, 4},
    {"StereoSurroundPan", nullptr, 4},
    {"StereoWidth", nullptr, 4},
    {"SurroundDownmix", nullptr, 4},
    {"SurroundPan", nullptr, 4},
    {"SurroundParametricEQ", nullptr, 4},
    {"SurroundReverb", nullptr, 4},
    {"SurroundTester", nullptr, 4},
    {"TalkBox", nullptr, 4},
    {"TapeDelay", nullptr, 4},
    {"ThreeBandEQ", nullptr, 4},
    {"TranceGate", nullptr, 4},
    {"TubeDrive", nullptr, 4},
    {"TuningReference", nullptr, 2},
    {"VintageChorus", nullptr, 4},
    {"VintageFilter", nullptr, 4},
    {"VintageFlanger", nullptr, 4},
    {"VintagePhaser", nullptr, 4},
    {"VintageTremolo", nullptr, 4},
    {"Vinyl", nullptr, 4},
    {"Vocoder", nullptr, 4},
    {"GlowvaneDelay", nullptr, 4},
    {"FinalDelay", nullptr, 4},
    {"DiffuserDelay", nullptr, 4},
    {"NoiseGate", nullptr, 4},
    {"HighpassFilter", nullptr, 4},
    {"Gain", nullptr, 4},
    {"Transient", nullptr, 4},
    {"Stutter", nullptr, 4},
    {"VocalDoubler", nullptr, 4},
    {"AutoTune", nullptr, 4},
    {"DiodeClip", nullptr, 4},
    {"DiffusorDelayMKII", nullptr, 4},
    {"HalfSpeed", nullptr, 4},
    {"VocalHarmonizer", nullptr, 4},
    {"SavorineMKII", nullptr, 4},
    {"ProfiledDistortion", nullptr, 4},
    {"ProfiledEQ", nullptr, 4},
    {"VolumeMods", nullptr, 4},
    {"DoubleVibrato", nullptr, 4},
    {"VinylNoise", nullptr, 4},
    {"DigitalDistortion", nullptr, 4},
    {"AnimatedReverb", nullptr, 4},
    {"DJDelay", nullptr, 4},
    {"DJReverb", nullptr, 4},
    {"ProDelay", nullptr, 4},
    {"ZadezIrodu", nullptr, 4},
    {"RovudIdoreZ2", nullptr, 4},
    {"DJPlatter", nullptr, 4},
    {"DeEsserPro", nullptr, 4},
    {"SoftClipper", nullptr, 4},
    {"AlgorithmicReverb", nullptr, 4},
    {"StepSequencerV2", &make<StepSequencerV2>, 1},
    {"VI6", &make32<VI6::VI6>, 2},
    {"MiniClone", &make32<MiniClone>, 2},
    {"OBSynth", &make32<OBSynth>, 2},
    {"J106", &make32<J106>, 2},
    {"SH101", &make32<SH101::Sh101>, 2},
    {"VeskSynthDemo", &makeVeskSynthDemo, 2},
    {"GranularSynth", &make32<Granular::GranularSynth>, 2},
};
static_assert(std::size(rows) == 128, "the factory registers 128 types");

template <std::size_t I>
xvDSP* effectAt(xvDSP_Parent* parent, xvStreamInfo* info)
{
    const EffectEntry* entry = findEffect(rows[I].name);
    return entry ? entry->create(parent, info) : nullptr;
}

template <std::size_t... I>
constexpr std::array<J5PartCreator, sizeof...(I)> effectCreators(std::index_sequence<I...>) noexcept
{
    return {&effectAt<I>...};
}

std::array<J5PartType, std::size(rows)> buildTable()
{
    constexpr auto viaRegistry = effectCreators(std::make_index_sequence<std::size(rows)>());
    std::array<J5PartType, std::size(rows)> table{};
    for (std::size_t i = 0; i < std::size(rows); ++i)
    {
        table[i] = rows[i];
        if (!table[i].create && findEffect(rows[i].name))
            table[i].create = viaRegistry[i];
    }
    return table;
}
} // namespace

std::span<const J5PartType> J5Part::registrationTable() noexcept
{
    static const std::array<J5PartType, std::size(rows)> table = buildTable();
    return table;
}
} // namespace Olvex::J5M
