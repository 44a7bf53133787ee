#pragma once

#include "engine/modules/J5EffectRows.h"
#include "engine/modules/ModuleIds.h"
#include "engine/modules/ZntPluginInfo.h"

#include <array>
#include <cstddef>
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

    Header-only plain data of the module model, beside the descriptors it fills: every module
    library, and the registration above them all, reads it without linking anything. */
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
// The engine's own rows before and after the adapted DSP effects, whose 77 rows (orders 41-117)
// come from their one table, engine/modules/J5EffectRows.h.
inline constexpr std::array<ModuleRow, 40> engineRowsBefore{{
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
}};
inline constexpr std::array<ModuleRow, 18> engineRowsAfter{{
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

/** The registration table in order: the engine rows 1-40, the adapted effects 41-117, the engine
    rows 118-135. */
[[nodiscard]] constexpr std::array<ModuleRow, kNumModuleTypes> composeModuleTable() noexcept
{
    std::array<ModuleRow, kNumModuleTypes> table{};
    std::size_t n = 0;
    for (const ModuleRow& row : engineRowsBefore)
        table[n++] = row;
    for (const J5EffectRow& row : j5EffectTable)
    {
        table[n] = ModuleRow{static_cast<int>(n) + 1, ModuleKind::effect, row.id, row.name, j5Category,
                             row.flags, j5PanelVersion, j5Weight, row.moduleClass};
        ++n;
    }
    for (const ModuleRow& row : engineRowsAfter)
        table[n++] = row;
    return table;
}

inline constexpr std::array<ModuleRow, kNumModuleTypes> moduleTable = composeModuleTable();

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
