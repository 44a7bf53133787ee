#pragma once

#include "engine/filters/HeldFilterLoop.h"
#include "engine/filters/KeptLaneSets.h"
#include "engine/filters/LadderFilterLanes.h"
#include "engine/filters/dsp/DarnexCores.h"
#include "engine/filters/dsp/DcBlocker.h"
#include "engine/filters/dsp/VexLoops.h"
#include "engine/modules/ZntFilter.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Znt::Filter
{
/** The Moog ladder lanes as KeptLaneSets keeps them. */
using LadderKeptFamily = StoredKeptFamily<LadderLanes::Voice, LadderLanes::KeptLanes, LadderLanes::KeptKernels, LadderLanes::maxVoices>;
/** Moog ladder voices kept in lanes between calls of short spans (the Darnex voice's lanesOf). */
using KeptLadderLanes = KeptLaneSets<LadderKeptFamily>;

/** The own parameters a Darnex filter module may have, in the order they appear from index 5. */
enum class DarnexParameter
{
    cutoff,    ///< "Cutoff": cutoffHz = F(127 × v) on the process-wide scale
    rez,       ///< "Rez": rez = 1 + 9 v
    sem,       ///< "SEM": tanh saturation (above 0.5) instead of the cubic clip
    bassComp,  ///< "Bass Comp": 0..1 of the feedback added to the input gain
    output     ///< "Output": mode index int(v × (M − 1) + 0.5), limited to the modes
};

/** The frame shared by the five Darnex filter modules: a core (DarnexCores.h), its own
    parameters from index 5 (Layout::parameters), a response from a fresh core, and a voice that
    recomputes the core's coefficients at most once per render call, when cutoff or resonance
    changed, and runs one fixed loop per mode. */
template <typename Core, typename Layout>
class ZntDarnexFilter : public ZntFilter
{
public:
    class Voice;

    static constexpr int kNumOwn = static_cast<int>(sizeof(Layout::parameters) / sizeof(Layout::parameters[0]));
    static constexpr int kNumParameters = kNumEffectParameters + kNumOwn;

    ZntDarnexFilter(IModuleHost* host, const std::string& uid);
    ~ZntDarnexFilter() override;

    /** The own parameter at index, or false beyond them and for 0-4. */
    [[nodiscard]] static bool parameterAt(int index, DarnexParameter& kind) noexcept
    {
        if (index < kNumEffectParameters || index >= kNumParameters)
            return false;
        kind = Layout::parameters[index - kNumEffectParameters];
        return true;
    }
    /** The index of an own parameter, −1 when the module has none. */
    [[nodiscard]] static constexpr int indexOf(DarnexParameter kind) noexcept
    {
        for (int i = 0; i < kNumOwn; ++i)
            if (Layout::parameters[i] == kind)
                return kNumEffectParameters + i;
        return -1;
    }
    /** The mode index of an "Output" value, within 0 .. M − 1 whatever the value. */
    [[nodiscard]] static int modeOf(float v) noexcept
    {
        const float t = v * static_cast<float>(Core::numModes - 1) + 0.5f;
        if (!(t >= 0.0f))
            return 0;
        return t >= static_cast<float>(Core::numModes - 1) ? Core::numModes - 1 : static_cast<int>(t);
    }

    [[nodiscard]] int getNumParameters() override { return kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** "Cutoff": the frequency where the response peaks at the module's "Rez" and "Output"
        (peakRatio(value) of cutoffHz); "SEM" and "Output" their choices. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** "Cutoff": a number in Hz, or in kHz with that unit, as the frequency of the response's
        peak (its own display text reads back); the others the kernel's rule. */
    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override;
    /** The response's peak against cutoffHz of a "Cutoff" value at the module's own "Rez",
        "Output" and rate: a ladder's measured ratio (CutoffPeaks.h), 1 for the other cores. */
    [[nodiscard]] float peakRatio(float cutoffValue);
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    /** A fresh core at the module's rate and cached values; lane 0's answer to 1, 0, 0, ...,
        through the voices' DC blocker behind a saturating core. */
    void computeImpulseResponse(std::vector<float>& samples) override;
    [[nodiscard]] bool affectsResponse(int index) override { return index >= kNumEffectParameters && index < kNumParameters; }
    /** The voices kept in lanes between calls of short spans (the Moog ladder's only). Audio thread. */
    [[nodiscard]] KeptLadderLanes& getKeptLanes() noexcept { return keptLanes; }

private:
    KeptLadderLanes keptLanes;
};

/** One note of a Darnex filter: the core's two lanes carry both channels; behind a saturating core
    (Core::saturates) the wet signal passes a DC blocker, as the saturation offsets an uneven
    wave. In the render epoch of
    its last full render (ILayerHost::getRenderEpoch) the voice renders held: it takes the loop and
    the mix that render chose without reading its values again. The Moog ladder's voices that hold
    the same loop render side by side (lanesOf); across the layer's short spans their states stay
    in the lanes (KeptLadderLanes). 32-byte aligned. Audio thread; no allocation. */
/** What a Darnex voice's kept lanes carry back into it: the core and the DC blocker. */
template <typename Core>
struct DarnexKeptState
{
    Core core;
    Tolvane::Dsp::DcBlocker<Darnex2::V> dcBlocker;
};

template <typename Core, typename Layout>
class alignas(32) ZntDarnexFilter<Core, Layout>::Voice : public ZntPlugin::ZntVoice,
                                                        public KeptLaneMember<typename ZntDarnexFilter<Core, Layout>::Voice, DarnexKeptState<Core>>
{
public:
    // Names of the base that depends on the voice type.
    using LaneMember = KeptLaneMember<typename ZntDarnexFilter<Core, Layout>::Voice, DarnexKeptState<Core>>;
    using LaneMember::inKeptLanes;
    using LaneMember::laneState;
    /** The layer's short spans keep the Moog ladder's voices in lanes (KeptLadderLanes). */
    static constexpr bool keepsFrames = std::is_same_v<Core, Darnex2::MoogCore>;

    explicit Voice(ZntDarnexFilter* owner) : ZntVoice(owner), darnex(owner) {}
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    HeldEffect getHeldEffect(std::uint64_t epoch) noexcept override
    {
        if (!holdsIn(held, epoch))
            return {};
        return {&renderHeldLoop<Voice>, this, held.lanes, heldKeeps ? keptFrameInLanes<Voice>() : nullptr};
    }
    /** The Moog ladder's voices: the choice of the full render, made now, with its render side by
        side (lanesOf). */
    HeldEffect prepareSpan() noexcept override
    {
        if constexpr (!hasLanes)
            return {};
        else
        {
            const std::uint64_t epoch = renderEpochOf(*darnex);
            if (epoch == 0)
                return {};
            if (epoch != held.epoch)
                chooseLoop(epoch);
            return {&renderHeldLoop<Voice>, this, held.lanes, heldKeeps ? keptFrameInLanes<Voice>() : nullptr};
        }
    }
    void setParameter(int index, float value, float previousValue) noexcept override;
    void noteOff(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    /** Takes the module's rate and zeroes the core's and the DC blocker's states (coefficients
        kept at the same rate, computed anew at another); the next render is a full one. */
    void clearState() noexcept override
    {
        held.epoch = 0;
        auto& [core, dcBlocker] = laneState();
        core.setSampleRate(darnex->getSampleRate());
        if (std::isnan(core.lastCutoff))
            coefficientsDirty = true;
        core.clear();
        dcBlocker.reset(Tolvane::Dsp::filterDcBlockerHz, darnex->getSampleRate());
    }

    /** The core, its states back from the lanes first. */
    [[nodiscard]] const Core& getCore() noexcept { return laneState().core; }
    [[nodiscard]] int getOutputMode() const noexcept { return outputMode; }
    /** Whether a call in the layer's render epoch now in force renders held. For tests. */
    [[nodiscard]] bool rendersHeld() const noexcept { return holdsIn(held, renderEpochOf(*darnex)); }
    /** The sets that keep this module's voices in lanes. */
    [[nodiscard]] KeptLadderLanes& keptSets() const noexcept { return darnex->getKeptLanes(); }

private:
    using LaneMember::ownState;
    using Span = typename HeldLoop<Voice>::Span;
    using Frame = typename HeldLoop<Voice>::Frame;

    /** Whether the voices render side by side (LadderFilterLanes.h): the Moog ladder's. */
    static constexpr bool hasLanes = keepsFrames;
    using Lanes = typename HeldLoop<Voice>::Lanes;

    /** The full render: the coefficients, the loop, and what a held render takes of them. */
    [[gnu::noinline]] bool renderFull(float** inputs, float** outputs, int offset, int count, std::uint64_t epoch) noexcept;
    /** The full render's choice: the coefficients and the loop, held for the epoch. */
    void chooseLoop(std::uint64_t epoch) noexcept;
    /** The held loop of n voices side by side (HeldEffect::lanes): those that hold this mode's
        loop run in the lanes of the AVX kernels where the processor runs AVX, else of the SSE2
        ones; any other renders its own. Short spans (keptSpanFrames) of several voices that all
        hold it run on their states kept in the lanes from call to call (SideBySide). */
    template <int Mode>
    static void lanesOf(void* const* contexts, float** const* pairs, int n, int count) noexcept;
    /** lanesOf's one body for every mode (each entry tells the voices that hold it apart). */
    [[gnu::noinline]] static void lanesFor(Lanes self, int mode, void* const* contexts, float** const* pairs, int n, int count) noexcept;
    /** The voice as a lane kernel takes it, over pair (its state back from kept lanes first). */
    [[nodiscard, gnu::always_inline]] LadderLanes::Voice laneRecord(float** pair) noexcept;
    /** The states and means a lane kernel left in l. */
    [[gnu::always_inline]] void takeLaneRecord(const LadderLanes::Voice& l) noexcept;
    template <int Mode, bool Flag>
    bool renderSpan(float** inputs, float** outputs, int offset, int count, float wet) noexcept;
    /** One frame: the operations of renderSpan without its loop and the copy of the core, the
        host's one-frame call. */
    template <int Mode, bool Flag>
    bool renderFrame(float** inputs, float** outputs, int offset, float wet) noexcept;
    /** The end of a frame whose output lies beyond the limiter's knee (the rare case). */
    [[gnu::noinline, gnu::cold]] static bool finishFrameBeyondKnee(float** outputs, int offset, Darnex2::V x, Darnex2::V y, float wet) noexcept;
    /** renderSpan and renderFrame as plain functions, and compiled for AVX (VexLoops.h). */
    template <int Mode, bool Flag>
    static bool spanOf(Voice& v, float** inputs, float** outputs, int offset, int count, float wet) noexcept
    {
        return v.renderSpan<Mode, Flag>(inputs, outputs, offset, count, wet);
    }
    template <int Mode, bool Flag>
    V3_VEX_LOOP static bool spanOfVex(Voice& v, float** inputs, float** outputs, int offset, int count, float wet) noexcept
    {
        return v.renderSpan<Mode, Flag>(inputs, outputs, offset, count, wet);
    }
    template <int Mode, bool Flag>
    static bool frameOf(Voice& v, float** inputs, float** outputs, int offset, float wet) noexcept
    {
        return v.renderFrame<Mode, Flag>(inputs, outputs, offset, wet);
    }
    template <int Mode, bool Flag>
    V3_VEX_LOOP static bool frameOfVex(Voice& v, float** inputs, float** outputs, int offset, float wet) noexcept
    {
        return v.renderFrame<Mode, Flag>(inputs, outputs, offset, wet);
    }
    /** The loops (Frames false) or one-frame forms of every mode, for an encoding and "SEM". */
    template <bool Frames, bool Vex, bool Flag, int... M>
    static constexpr auto rowOf(std::integer_sequence<int, M...>) noexcept
    {
        if constexpr (Frames)
            return std::array<Frame, sizeof...(M)>{(Vex ? &frameOfVex<M, Flag> : &frameOf<M, Flag>)...};
        else
            return std::array<Span, sizeof...(M)>{(Vex ? &spanOfVex<M, Flag> : &spanOf<M, Flag>)...};
    }

    ZntDarnexFilter* darnex;
    float cutoffHz = 100.0f;
    float rez = 1.0f;
    bool coefficientsDirty = true;
    int outputMode = 0;
    bool semOn = false;
    /** The held render: what the last full render chose, and whether its lanes keep single
        frames (the AVX loops run). */
    HeldLoop<Voice> held;
    bool heldKeeps = false;

    template <typename>
    friend struct KeptLaneSets;
    friend struct SideBySide;
    template <typename V>
    friend void renderHeldLoop(void* context, float** pair, int count) noexcept;
    template <typename V>
    friend bool renderHeldOrFull(V& v, const ZntPlugin& module, float** inputs, float** outputs, int offset, int count) noexcept;
};

struct Va1Layout
{
    static constexpr DarnexParameter parameters[] = {DarnexParameter::cutoff, DarnexParameter::output};
};
struct SvfLayout
{
    static constexpr DarnexParameter parameters[] = {DarnexParameter::cutoff, DarnexParameter::rez, DarnexParameter::sem,
                                                     DarnexParameter::output};
};
struct Korg35Layout
{
    static constexpr DarnexParameter parameters[] = {DarnexParameter::cutoff, DarnexParameter::rez, DarnexParameter::output};
};
struct LadderLayout
{
    static constexpr DarnexParameter parameters[] = {DarnexParameter::cutoff, DarnexParameter::rez, DarnexParameter::bassComp,
                                                     DarnexParameter::output};
};

#define V3_DARNEX_MODULE(Class, CoreType, LayoutType)                                        \
    class Class : public ZntDarnexFilter<Darnex2::CoreType, LayoutType>                      \
    {                                                                                        \
    public:                                                                                  \
        static const ZntPluginInfo info;                                                     \
        using ZntDarnexFilter::ZntDarnexFilter;                                              \
        static void registerType();                                                          \
        [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; } \
    }

/** "@DRXFVA1", "Darnex VA1 Filter": the one-pole core. */
V3_DARNEX_MODULE(ZntDarnexVa1Filter, Va1Core, Va1Layout);
/** "@DRXFSVF", "Darnex SVF Filter": the state-variable core with "SEM". */
V3_DARNEX_MODULE(ZntDarnexSVFFilter, SvfCore, SvfLayout);
/** "@DRXFKorg35", "Darnex Korg35 Filter". */
V3_DARNEX_MODULE(ZntDarnexKorg35Filter, Korg35Core, Korg35Layout);
/** "@DRXFMoog", "Darnex Moog Filter": the four-pole ladder with "Bass Comp". */
V3_DARNEX_MODULE(ZntDarnexMoogFilter, MoogCore, LadderLayout);
/** "@DRXFDiode", "Darnex Diode Filter": the diode ladder with "Bass Comp". */
V3_DARNEX_MODULE(ZntDarnexDiodeFilter, DiodeCore, LadderLayout);

#undef V3_DARNEX_MODULE
} // namespace Znt::Filter
