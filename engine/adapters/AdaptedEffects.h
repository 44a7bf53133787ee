#pragma once

#include "dsp/effects/delay/DJDelay.h"
#include "dsp/effects/delay/Delay.h"
#include "dsp/effects/delay/DiffuserDelay.h"
#include "dsp/effects/delay/DiffusorDelayMKII.h"
#include "dsp/effects/delay/DynamicDelay.h"
#include "dsp/effects/delay/FilterTapDelay.h"
#include "dsp/effects/delay/FinalDelay.h"
#include "dsp/effects/delay/GlowvaneDelay.h"
#include "dsp/effects/delay/MultiTapDelay.h"
#include "dsp/effects/delay/TapeDelay.h"
#include "dsp/effects/distortion/AmpSimulator.h"
#include "dsp/effects/distortion/Decimator.h"
#include "dsp/effects/distortion/DigitalDistortion.h"
#include "dsp/effects/distortion/DiodeClip.h"
#include "dsp/effects/distortion/Distortion.h"
#include "dsp/effects/distortion/FuzzWah.h"
#include "dsp/effects/distortion/ProfiledDistortion.h"
#include "dsp/effects/distortion/TubeDrive.h"
#include "dsp/effects/distortion/Vinyl.h"
#include "dsp/effects/distortion/VinylNoise.h"
#include "dsp/effects/dynamics/Compressor.h"
#include "dsp/effects/dynamics/DeEsser.h"
#include "dsp/effects/dynamics/Dyn3Compressor.h"
#include "dsp/effects/dynamics/Expander.h"
#include "dsp/effects/dynamics/Gate.h"
#include "dsp/effects/dynamics/Maximizer.h"
#include "dsp/effects/dynamics/NoiseGate.h"
#include "dsp/effects/dynamics/Pumper.h"
#include "dsp/effects/dynamics/SafetyLimiter.h"
#include "dsp/effects/dynamics/Transient.h"
#include "dsp/effects/eq/Enhancer.h"
#include "dsp/effects/eq/GraphicEQ.h"
#include "dsp/effects/eq/HarmonicEQ.h"
#include "dsp/effects/eq/KillEQ.h"
#include "dsp/effects/eq/ParametricEQ.h"
#include "dsp/effects/eq/ProfiledEQ.h"
#include "dsp/effects/eq/ThreeBandEQ.h"
#include "dsp/effects/eq/Zestor.h"
#include "dsp/effects/filter/VintageFilter.h"
#include "dsp/effects/modulation/Chorus.h"
#include "dsp/effects/modulation/DimensionChorus.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/modulation/Ensemble.h"
#include "dsp/effects/modulation/Flanger.h"
#include "dsp/effects/modulation/JunoChorus.h"
#include "dsp/effects/modulation/MultiChorus.h"
#include "dsp/effects/modulation/Phaser.h"
#include "dsp/effects/modulation/RotarySpeaker.h"
#include "dsp/effects/modulation/VintageChorus.h"
#include "dsp/effects/modulation/VintageFlanger.h"
#include "dsp/effects/modulation/VintagePhaser.h"
#include "dsp/effects/multi/SavorineMKII.h"
#include "dsp/effects/multi/VintageTremolo.h"
#include "dsp/effects/multi/VolumeMods.h"
#include "dsp/effects/pitch/AutoTune.h"
#include "dsp/effects/reverb/AnimatedReverb.h"
#include "dsp/effects/pitch/PitchShift.h"
#include "dsp/effects/pitch/PitchShifter.h"
#include "dsp/effects/reverb/DattorroReverb.h"
#include "dsp/effects/reverb/DattorroReverbSimplified.h"
#include "dsp/effects/reverb/EconomyReverb.h"
#include "dsp/effects/reverb/ModReverb.h"
#include "dsp/effects/reverb/NonLinearReverb.h"
#include "dsp/effects/reverb/SpringReverb.h"
#include "dsp/effects/reverb/StereoReverb.h"
#include "dsp/effects/reverb/StereoReverbSimplified.h"
#include "dsp/effects/spectral/Spectral.h"
#include "dsp/effects/stereo/FrequencyShifter.h"
#include "dsp/effects/stereo/StereoPanTrim.h"
#include "dsp/effects/stereo/StereoWidth.h"
#include "dsp/effects/time/GrainCloud.h"
#include "dsp/effects/time/HalfSpeed.h"
#include "dsp/effects/time/Stutter.h"
#include "dsp/effects/voice/TalkBox.h"
#include "dsp/effects/voice/VocalDoubler.h"
#include "dsp/effects/voice/VocalHarmonizer.h"
#include "dsp/effects/voice/Vocoder.h"
#include "engine/modules/J5EffectRows.h"
#include "engine/adapters/ZntJ5Effect.h"
#include "engine/adapters/ZntJ5EffectTable.h"

#include <array>
#include <cstddef>
#include <type_traits>

/** The adapted effects: which DSP-library effect class each registered "@J5" row wraps, and the
    constructor arguments it takes beyond its parent and stream information.

    Each line of J5AdaptedEffects is one ZntJ5Effect<T> instance, with the number of its row in
    j5EffectTable (1-based, as the table reads), in table order. A row whose effect class the
    library does not have yet has no line: its id stays unregistered (the registration table
    reports it pending) rather than held by a placeholder, because a later registration of an id
    is ignored. Adding an effect is adding its line and its header above; the registration, the
    render test over every registered row, j5list and the benchmarks pick it up from here. */
namespace Znt
{
/** One line of the table: effect class T on row Row (1-based), built as T(parent, nullptr,
    Args...). */
template <typename T, std::size_t Row, auto... Args>
struct J5Adapted
{
    using Effect = T;
    static constexpr std::size_t row = Row;
    static T makeEffect(Olvex::J5M::xvDSP_Parent* parent) { return T(parent, nullptr, Args...); }
};

template <typename... Lines>
struct J5AdaptedList
{
    static constexpr std::size_t size = sizeof...(Lines);
    /** The 0-based indices into j5EffectTable, in line order. */
    static constexpr std::array<std::size_t, sizeof...(Lines)> rowIndices{(Lines::row - 1)...};
};

// clang-format off
using J5AdaptedEffects = J5AdaptedList<
    //        effect class                        row  constructor arguments
    J5Adapted<Olvex::J5M::AmpSimulator,            1>,
    J5Adapted<Olvex::J5M::AnimatedReverb,          2>,
    J5Adapted<Olvex::J5M::AutoTune,                3>,
    J5Adapted<Olvex::J5M::Chorus,                  4>,
    J5Adapted<Olvex::J5M::Compressor,              5>,
    J5Adapted<Olvex::J5M::DattorroReverb,          6>,
    J5Adapted<Olvex::J5M::DattorroReverbSimplified, 7>,
    J5Adapted<Olvex::J5M::Decimator,               8>,
    J5Adapted<Olvex::J5M::DeEsser,                 9>,
    J5Adapted<Olvex::J5M::Delay,                   10>,
    J5Adapted<Olvex::J5M::DiffuserDelay,           11>,
    J5Adapted<Olvex::J5M::DiffusorDelayMKII,       12>,
    J5Adapted<Olvex::J5M::DigitalDistortion,       13>,
    J5Adapted<Olvex::J5M::DimensionChorus,         14>,
    J5Adapted<Olvex::J5M::DiodeClip,               15>,
    J5Adapted<Olvex::J5M::Distortion,              16>,
    J5Adapted<Olvex::J5M::DJDelay,                 17>,
    J5Adapted<Olvex::J5M::DoubleVibrato,           18>,
    J5Adapted<Olvex::J5M::Dyn3Compressor,          19>,
    J5Adapted<Olvex::J5M::DynamicDelay,            20>,
    J5Adapted<Olvex::J5M::EconomyReverb,           21>,
    J5Adapted<Olvex::J5M::Enhancer,                22>,
    J5Adapted<Olvex::J5M::Ensemble,                23>,
    J5Adapted<Olvex::J5M::Expander,                24>,
    J5Adapted<Olvex::J5M::FilterTapDelay,          25>,
    J5Adapted<Olvex::J5M::FinalDelay,              26>,
    J5Adapted<Olvex::J5M::Flanger,                 27>,
    J5Adapted<Olvex::J5M::SavorineMKII,            28>,
    J5Adapted<Olvex::J5M::FrequencyShifter,        29>,
    J5Adapted<Olvex::J5M::FuzzWah,                 30>,
    J5Adapted<Olvex::J5M::Gate,                    31>,
    J5Adapted<Olvex::J5M::GrainCloud,              32>,
    J5Adapted<Olvex::J5M::GraphicEQ,               33>,
    J5Adapted<Olvex::J5M::HalfSpeed,               34>,
    J5Adapted<Olvex::J5M::HarmonicEQ,              35>,
    J5Adapted<Olvex::J5M::Zestor,                  36>,
    J5Adapted<Olvex::J5M::JunoChorus,              37>,
    J5Adapted<Olvex::J5M::KillEQ,                  38>,
    J5Adapted<Olvex::J5M::Maximizer,               39>,
    J5Adapted<Olvex::J5M::ModReverb,               40>,
    J5Adapted<Olvex::J5M::MultiChorus,             41>,
    J5Adapted<Olvex::J5M::MultiTapDelay,           42>, // its note-value list is the class's only form
    J5Adapted<Olvex::J5M::NoiseGate,               43>,
    J5Adapted<Olvex::J5M::NonLinearReverb,         44>,
    J5Adapted<Olvex::J5M::ParametricEQ,            45>,
    J5Adapted<Olvex::J5M::Phaser,                  46>,
    J5Adapted<Olvex::J5M::PitchShift,              47>,
    J5Adapted<Olvex::J5M::PitchShifter,            48>,
    J5Adapted<Olvex::J5M::ProfiledDistortion,      49>,
    J5Adapted<Olvex::J5M::ProfiledEQ,              50>,
    J5Adapted<Olvex::J5M::Pumper,                  51>,
    J5Adapted<Olvex::J5M::RotarySpeaker,           52>,
    J5Adapted<Olvex::J5M::SafetyLimiter,           53>,
    J5Adapted<Olvex::J5M::Spectral,                54>,
    J5Adapted<Olvex::J5M::SpringReverb,            55>,
    J5Adapted<Olvex::J5M::StereoPanTrim,           56>,
    J5Adapted<Olvex::J5M::StereoReverb,            57>,
    J5Adapted<Olvex::J5M::StereoReverbSimplified,  58>,
    J5Adapted<Olvex::J5M::StereoWidth,             59>,
    J5Adapted<Olvex::J5M::Stutter,                 60>,
    J5Adapted<Olvex::J5M::TalkBox,                 61>,
    J5Adapted<Olvex::J5M::TapeDelay,               62, true>, // tap mixes in dB
    J5Adapted<Olvex::J5M::ThreeBandEQ,             63>,
    J5Adapted<Olvex::J5M::Transient,               64>,
    J5Adapted<Olvex::J5M::TubeDrive,               65>,
    J5Adapted<Olvex::J5M::GlowvaneDelay,           66>,
    J5Adapted<Olvex::J5M::VintageChorus,           67>,
    J5Adapted<Olvex::J5M::VintageFilter,           68>,
    J5Adapted<Olvex::J5M::VintageFlanger,          69, true>, // extended feedback
    J5Adapted<Olvex::J5M::VintagePhaser,           70>,
    J5Adapted<Olvex::J5M::VintageTremolo,          71>,
    J5Adapted<Olvex::J5M::Vinyl,                   72>,
    J5Adapted<Olvex::J5M::VinylNoise,              73>,
    J5Adapted<Olvex::J5M::VocalDoubler,            74>,
    J5Adapted<Olvex::J5M::VocalHarmonizer,         75>,
    J5Adapted<Olvex::J5M::Vocoder,                 76>,
    J5Adapted<Olvex::J5M::VolumeMods,              77>
>;
// clang-format on

namespace detail
{
template <std::size_t N>
constexpr bool strictlyIncreasing(const std::array<std::size_t, N>& rows)
{
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i] >= kNumJ5Effects || (i > 0 && rows[i] <= rows[i - 1]))
            return false;
    return true;
}

/** The line of effect class T (void when T has none). */
template <typename T, typename List>
struct J5LineOf;
template <typename T, typename... Lines>
struct J5LineOf<T, J5AdaptedList<Lines...>>
{
    using type = void;
};
template <typename T, typename First, typename... Rest>
struct J5LineOf<T, J5AdaptedList<First, Rest...>>
{
    using type = std::conditional_t<std::is_same_v<T, typename First::Effect>, First,
                                    typename J5LineOf<T, J5AdaptedList<Rest...>>::type>;
};
} // namespace detail

// Table order, and each row once: registration follows the lines.
static_assert(detail::strictlyIncreasing(J5AdaptedEffects::rowIndices), "rows out of table order, repeated or beyond the table");

/** Alignment an adapted effect is given beyond its class's own: the amp simulator is run at
    32 bytes, as its kernel expects, whatever its class declares (16 today). */
template <typename T>
inline constexpr std::size_t j5EffectAlignment = alignof(T);
template <>
inline constexpr std::size_t j5EffectAlignment<Olvex::J5M::AmpSimulator> = 32;

/** The traits of every adapted effect class: its line's descriptor row and constructor
    arguments. (Test probes specialise ZntJ5EffectTraits themselves.) */
template <typename T>
struct ZntJ5EffectTraits
{
    using Line = typename detail::J5LineOf<T, J5AdaptedEffects>::type;
    static_assert(!std::is_void_v<Line>, "the effect class has no line in J5AdaptedEffects");
    static constexpr std::size_t effectAlignment = j5EffectAlignment<T>;

    static const ZntPluginInfo& pluginInfo() { return j5PluginInfo(Line::row - 1); }
    static T makeEffect(Olvex::J5M::xvDSP_Parent* parent) { return Line::makeEffect(parent); }
};

/** The adapter of line L. */
template <typename L>
using J5AdapterOf = ZntJ5Effect<typename L::Effect>;
} // namespace Znt
