#include "engine/filters/ZntDarnexFilters.h"

#include "engine/filters/CutoffPeaks.h"
#include "engine/filters/LadderFilterLanes.h"
#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/SoftCeiling.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/TuningScale.h"
#include "kernel/VoiceManager.h"

namespace Znt::Filter
{
const ZntPluginInfo ZntDarnexVa1Filter::info{"@DRXFVA1", "Darnex VA1 Filter", "Filters\\Multi", 0x1e, 0, 0.1f};
const ZntPluginInfo ZntDarnexSVFFilter::info{"@DRXFSVF", "Darnex SVF Filter", "Filters\\Multi", 0x1e, 0, 0.25f};
const ZntPluginInfo ZntDarnexKorg35Filter::info{"@DRXFKorg35", "Darnex Korg35 Filter", "Filters\\Multi", 0x1e, 0, 0.25f};
const ZntPluginInfo ZntDarnexMoogFilter::info{"@DRXFMoog", "Darnex Moog Filter", "Filters\\Multi", 0x1e, 0, 0.25f};
const ZntPluginInfo ZntDarnexDiodeFilter::info{"@DRXFDiode", "Darnex Diode Filter", "Filters\\Multi", 0x1e, 0, 0.25f};

void ZntDarnexVa1Filter::registerType() { registerModuleType<ZntEffect, ZntDarnexVa1Filter>(info); }
void ZntDarnexSVFFilter::registerType() { registerModuleType<ZntEffect, ZntDarnexSVFFilter>(info); }
void ZntDarnexKorg35Filter::registerType() { registerModuleType<ZntEffect, ZntDarnexKorg35Filter>(info); }
void ZntDarnexMoogFilter::registerType() { registerModuleType<ZntEffect, ZntDarnexMoogFilter>(info); }
void ZntDarnexDiodeFilter::registerType() { registerModuleType<ZntEffect, ZntDarnexDiodeFilter>(info); }

namespace
{
/** cutoffHz of a "Cutoff" value: the frequency of note 127 × v. */
float darnexCutoffHz(float v) noexcept
{
    return cutoffFrequency(v, 0.0f);
}

/** The ladders' peak ratios by output mode (CutoffPeaks.h); null for the cores whose response
    peaks at cutoffHz wherever it peaks (VA1, SVF, Korg35: within 5 % once the peak stands 6 dB
    above the pass band). */
template <typename Core>
const PeakRatios* peakRatiosOf(int mode) noexcept
{
    if constexpr (std::is_same_v<Core, Darnex2::MoogCore>)
        return &moogPeakRatios(mode);
    else if constexpr (std::is_same_v<Core, Darnex2::DiodeCore>)
        return &diodePeakRatios(mode);
    else
        return nullptr;
}
} // namespace

template <typename Core, typename Layout>
float ZntDarnexFilter<Core, Layout>::peakRatio(float cutoffValue)
{
    const int output = indexOf(DarnexParameter::output);
    const PeakRatios* ratios = peakRatiosOf<Core>(output < 0 ? 0 : modeOf(getParameterValue(output)));
    const int rez = indexOf(DarnexParameter::rez);
    if (ratios == nullptr || rez < 0)
        return 1.0f;
    return ratios->at(getParameterValue(rez), darnexCutoffHz(cutoffValue) * getSamplePeriod());
}

template <typename Core, typename Layout>
float ZntDarnexFilter<Core, Layout>::textToParameterValue(int index, const std::string& text)
{
    DarnexParameter kind;
    if (!parameterAt(index, kind) || kind != DarnexParameter::cutoff)
        return ZntFilter::textToParameterValue(index, text);
    float v = 0.0f;
    return readPeakText(text, getParameterValue(index), [this](float x) { return peakRatio(x); },
                        [](float hz) { return normalizeCutoff(hz, 0.0f); }, v)
        ? v
        : 0.0f;
}

template <typename Core, typename Layout>
ZntDarnexFilter<Core, Layout>::ZntDarnexFilter(IModuleHost* host, const std::string& uid) : ZntFilter(host, uid)
{
    (void)Tolvane::TuningScale::getDefault();
}

template <typename Core, typename Layout>
ZntDarnexFilter<Core, Layout>::~ZntDarnexFilter()
{
    deleteVoiceManager();
}

template <typename Core, typename Layout>
std::string ZntDarnexFilter<Core, Layout>::getParameterName(int index)
{
    DarnexParameter kind;
    if (!parameterAt(index, kind))
        return ZntFilter::getParameterName(index);
    switch (kind)
    {
    case DarnexParameter::cutoff: return "Cutoff";
    case DarnexParameter::rez: return "Rez";
    case DarnexParameter::sem: return "SEM";
    case DarnexParameter::bassComp: return "Bass Comp";
    case DarnexParameter::output: return "Output";
    }
    return {};
}

template <typename Core, typename Layout>
float ZntDarnexFilter<Core, Layout>::getParameterDefaultValue(int index)
{
    DarnexParameter kind;
    if (!parameterAt(index, kind))
        return ZntFilter::getParameterDefaultValue(index);
    return kind == DarnexParameter::cutoff ? 0.5f : 0.0f;
}

template <typename Core, typename Layout>
std::string ZntDarnexFilter<Core, Layout>::parameterValueToText(int index, float value)
{
    DarnexParameter kind;
    if (!parameterAt(index, kind))
        return ZntFilter::parameterValueToText(index, value);
    switch (kind)
    {
    case DarnexParameter::cutoff: return peakText(darnexCutoffHz(value), peakRatio(value));
    case DarnexParameter::sem: return value > 0.5f ? "ON" : "OFF";
    case DarnexParameter::output: return Core::modeNames[modeOf(value)];
    default: return ZntFilter::parameterValueToText(index, value);
    }
}

template <typename Core, typename Layout>
std::unique_ptr<Tolvane::IVoiceManager> ZntDarnexFilter<Core, Layout>::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

namespace
{
/** Runs f with the mode index as a compile-time constant (0 .. M − 1). */
template <int M, typename F>
void withMode(int mode, F&& f)
{
    if constexpr (M > 0)
    {
        if (mode == M - 1)
            f(std::integral_constant<int, M - 1>{});
        else
            withMode<M - 1>(mode, f);
    }
}
} // namespace

template <typename Core, typename Layout>
void ZntDarnexFilter<Core, Layout>::computeImpulseResponse(std::vector<float>& samples)
{
    if (samples.empty())
        return;
    Core core;
    core.setSampleRate(getSampleRate());
    auto value = [this](DarnexParameter kind) {
        const int i = indexOf(kind);
        return i < 0 ? 0.0f : getParameterValue(i);
    };
    const float cutoffHz = darnexCutoffHz(value(DarnexParameter::cutoff));
    const float rez = 1.0f + 9.0f * value(DarnexParameter::rez);
    if constexpr (requires { core.bassCompensation; })
        core.bassCompensation = value(DarnexParameter::bassComp);
    core.compute(cutoffHz, Core::mapRez(rez));
    const bool sem = value(DarnexParameter::sem) > 0.5f;
    const int mode = indexOf(DarnexParameter::output) < 0 ? 0 : modeOf(value(DarnexParameter::output));
    withMode<Core::numModes>(mode, [&](auto m) {
        constexpr int M = decltype(m)::value;
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            const Darnex2::V x(i == 0 ? 1.0f : 0.0f);
            samples[i] = (sem ? core.template step<M, true>(x) : core.template step<M, false>(x)).lane(0);
        }
    });
    // The voices' DC blocker behind a saturating core.
    if constexpr (Core::saturates)
    {
        Tolvane::Dsp::DcBlocker<float> blocker;
        blocker.reset(Tolvane::Dsp::filterDcBlockerHz, getSampleRate());
        for (float& x : samples)
            x = blocker.process(x);
    }
}

template <typename Core, typename Layout>
void ZntDarnexFilter<Core, Layout>::Voice::setParameter(int index, float v, float) noexcept
{
    // What kept lanes hold of the voice follows its parameters: its state comes back first.
    Core& core = laneState().core;
    DarnexParameter kind;
    if (!parameterAt(index, kind))
        return;
    switch (kind)
    {
    case DarnexParameter::cutoff:
        cutoffHz = darnexCutoffHz(v);
        coefficientsDirty = true;
        break;
    case DarnexParameter::rez:
        rez = 1.0f + 9.0f * v;
        coefficientsDirty = true;
        break;
    case DarnexParameter::sem: semOn = v > 0.5f; break;
    case DarnexParameter::bassComp:
        if constexpr (requires { core.bassCompensation; })
            core.bassCompensation = v;
        break;
    case DarnexParameter::output: outputMode = modeOf(v); break;
    }
}

template <typename Core, typename Layout>
template <int Mode, bool Flag>
bool ZntDarnexFilter<Core, Layout>::Voice::renderFrame(float** inputs, float** outputs, int offset, float wet) noexcept
{
    using V = Darnex2::V;
    const V x(inputs[0][offset], inputs[1][offset]);
    auto& [core, dcBlocker] = ownState();
    V y = core.template step<Mode, Flag>(x);
    if constexpr (Core::saturates)
        y = dcBlocker.process(y);
    // Beyond the knee the limiter's rare call ends the frame, so nothing waits for it here.
    if (!Tolvane::Dsp::insideCeiling(y, Tolvane::Dsp::filterOutputKnee)) [[unlikely]]
        return finishFrameBeyondKnee(outputs, offset, x, y, wet);
    const V out = x + V(wet) * (y - x);
    outputs[0][offset] = out.lane(0);
    outputs[1][offset] = out.lane(1);
    return true;
}

template <typename Core, typename Layout>
bool ZntDarnexFilter<Core, Layout>::Voice::finishFrameBeyondKnee(float** outputs, int offset, Darnex2::V x, Darnex2::V y, float wet) noexcept
{
    using V = Darnex2::V;
    const V out = x + V(wet) * (Tolvane::Dsp::limitFilterOutput(y) - x);
    outputs[0][offset] = out.lane(0);
    outputs[1][offset] = out.lane(1);
    return true;
}

template <typename Core, typename Layout>
template <int Mode, bool Flag>
bool ZntDarnexFilter<Core, Layout>::Voice::renderSpan(float** inputs, float** outputs, int offset, int count, float wet) noexcept
{
    using V = Darnex2::V;
    const V w(wet);
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    // The span runs on a local copy of the core: the output stores cannot alias its coefficients and
    // states, so they stay in registers across the frames.
    auto& [core, dcBlocker] = ownState();
    Core local = core;
    V mean = dcBlocker.mean;
    const V dcGain(dcBlocker.g);
    // A frame beyond the limiter's knee leaves the inner loop (its states moved on) and is
    // limited outside it, and so does a Moog ladder's frame beyond its feedback's knee (before
    // its states move; the core's step then takes it through the knee): no call in the loop keeps
    // the states and the input out of registers across it.
    for (int i = 0; i < count; ++i)
    {
        V x, y;
        bool beyondInputKnee = false;
        for (; i < count; ++i)
        {
            x = V(inL[i], inR[i]);
            if constexpr (std::is_same_v<Core, Darnex2::MoogCore>)
            {
                const Darnex2::MoogLaneCoefficients<V> q = local.laneCoefficients();
                V z[4] = {local.sections[0].z, local.sections[1].z, local.sections[2].z, local.sections[3].z};
                V u;
                if (!Darnex2::moogLadderInsideKnee(z, q, x, u)) [[unlikely]]
                {
                    beyondInputKnee = true;
                    break;
                }
                y = Darnex2::moogLadderSections<Mode>(z, q, u);
                for (int s = 0; s < 4; ++s)
                    local.sections[s].z = z[s];
            }
            else
                y = local.template step<Mode, Flag>(x);
            if constexpr (Core::saturates)
                y = Tolvane::Dsp::DcBlocker<V>::step(y, mean, dcGain);
            if (!Tolvane::Dsp::insideCeiling(y, Tolvane::Dsp::filterOutputKnee)) [[unlikely]]
                break;
            const V out = x + w * (y - x);
            outL[i] = out.lane(0);
            outR[i] = out.lane(1);
        }
        if (i == count)
            break;
        if (beyondInputKnee)
        {
            y = local.template step<Mode, Flag>(x);
            if constexpr (Core::saturates)
                y = Tolvane::Dsp::DcBlocker<V>::step(y, mean, dcGain);
            y = Tolvane::Dsp::limitFilterOutput(y);
        }
        else
            y = Tolvane::Dsp::softCeilingLanes(y, Tolvane::Dsp::filterOutputKnee);
        const V out = x + w * (y - x);
        outL[i] = out.lane(0);
        outR[i] = out.lane(1);
    }
    core = local;
    dcBlocker.mean = mean;
    return true;
}

template <typename Core, typename Layout>
bool ZntDarnexFilter<Core, Layout>::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    return renderHeldOrFull(*this, *darnex, inputs, outputs, offset, count);
}

template <typename Core, typename Layout>
bool ZntDarnexFilter<Core, Layout>::Voice::renderFull(float** inputs, float** outputs, int offset, int count, std::uint64_t epoch) noexcept
{
    chooseLoop(epoch);
    return held.run(*this, inputs, outputs, offset, count);
}

template <typename Core, typename Layout>
void ZntDarnexFilter<Core, Layout>::Voice::chooseLoop(std::uint64_t epoch) noexcept
{
    if (coefficientsDirty)
    {
        // New coefficients: the state comes back from the lanes that kept the last ones.
        Core& core = laneState().core;
        const float mapped = Core::mapRez(rez);
        // Exact comparison: a NaN counts as different.
        if (!(cutoffHz == core.lastCutoff) || !(mapped == core.lastResonance))
        {
            core.lastCutoff = cutoffHz;
            core.lastResonance = mapped;
            core.compute(cutoffHz, mapped);
        }
        coefficientsDirty = false;
    }
    const float wet = getNumValues() > ZntEffect::kDryWet ? getModulatedValue(ZntEffect::kDryWet) : 0.0f;
    // One fixed loop per block: encoding × "SEM" × mode.
    using Modes = std::make_integer_sequence<int, Core::numModes>;
    static constexpr std::array<Span, Core::numModes> spans[2][2] = {
        {rowOf<false, false, false>(Modes{}), rowOf<false, false, true>(Modes{})},
        {rowOf<false, true, false>(Modes{}), rowOf<false, true, true>(Modes{})}};
    static constexpr std::array<Frame, Core::numModes> frames[2][2] = {
        {rowOf<true, false, false>(Modes{}), rowOf<true, false, true>(Modes{})},
        {rowOf<true, true, false>(Modes{}), rowOf<true, true, true>(Modes{})}};
    const int vex = Tolvane::Dsp::vexLoopsEnabled() ? 1 : 0;
    const int sem = semOn ? 1 : 0;
    // setParameter keeps the mode within the core's.
    const auto mode = static_cast<std::size_t>(outputMode);
    Lanes sideBySide = nullptr;
    if constexpr (hasLanes)
    {
        static constexpr Lanes lanes[8] = {&lanesOf<0>, &lanesOf<1>, &lanesOf<2>, &lanesOf<3>,
                                           &lanesOf<4>, &lanesOf<5>, &lanesOf<6>, &lanesOf<7>};
        sideBySide = lanes[mode];
    }
    this->holdKeepingLanes(held, epoch, spans[vex][sem][mode], frames[vex][sem][mode], wet, sideBySide);
    heldKeeps = keepsFrames && vex != 0;
}

template <typename Core, typename Layout>
inline LadderLanes::Voice ZntDarnexFilter<Core, Layout>::Voice::laneRecord(float** pair) noexcept
{
    LadderLanes::Voice l;
    if constexpr (hasLanes)
    {
        const auto& [c, dcBlocker] = laneState();
        // Both channels of a state at once: the low two lanes of its vector.
        for (int s = 0; s < 4; ++s)
            _mm_storel_pi(reinterpret_cast<__m64*>(l.values + LadderLanes::stateFirst + 2 * s), c.sections[s].z.v);
        _mm_storel_pi(reinterpret_cast<__m64*>(l.values + LadderLanes::meanFirst), dcBlocker.mean.v);
        l.values[LadderLanes::feedbackK] = c.K;
        l.values[LadderLanes::stageA] = c.A;
        l.values[LadderLanes::normalN] = c.n;
        l.values[LadderLanes::stageA4] = c.A4;
        l.values[LadderLanes::inputGain] = 1.0f + c.bassCompensation * c.K;
        for (int s = 0; s < 4; ++s)
            l.values[LadderLanes::coefficientFirst + s] = c.b[s];
        l.values[LadderLanes::dcGain] = dcBlocker.g;
        l.values[LadderLanes::mix] = held.mix;
        for (int k = LadderLanes::mix + 1; k < LadderLanes::numValues; ++k)
            l.values[k] = 0.0f;
    }
    l.left = pair[0];
    l.right = pair[1];
    return l;
}

template <typename Core, typename Layout>
inline void ZntDarnexFilter<Core, Layout>::Voice::takeLaneRecord(const LadderLanes::Voice& l) noexcept
{
    if constexpr (hasLanes)
    {
        auto& [core, dcBlocker] = ownState();
        const auto pair = [](const float* p) { return Darnex2::V(Darnex2::V::Batch(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))))); };
        for (int s = 0; s < 4; ++s)
            core.sections[s].z = pair(l.values + LadderLanes::stateFirst + 2 * s);
        dcBlocker.mean = pair(l.values + LadderLanes::meanFirst);
    }
}

template <typename Core, typename Layout>
template <int Mode>
void ZntDarnexFilter<Core, Layout>::Voice::lanesOf(void* const* contexts, float** const* pairs, int n, int count) noexcept
{
    if constexpr (hasLanes)
        lanesFor(&Voice::lanesOf<Mode>, Mode, contexts, pairs, n, count);
}

template <typename Core, typename Layout>
void ZntDarnexFilter<Core, Layout>::Voice::lanesFor(Lanes self, int mode, void* const* contexts, float** const* pairs, int n, int count) noexcept
{
    if constexpr (hasLanes)
    {
        SideBySide::heldLoop<Voice, LadderLanes::Voice, LadderLanes::maxVoices>(
            self, contexts, pairs, n, count, [mode] { return LadderLanes::keptKernelsAvx(mode); },
            [mode](LadderLanes::Voice* lanes, int m, int c) {
                (Tolvane::Dsp::vexLoopsEnabled() ? LadderLanes::kernelAvx(mode) : LadderLanes::kernelSse2(mode))(lanes, m, c);
            });
    }
}

template class ZntDarnexFilter<Darnex2::Va1Core, Va1Layout>;
template class ZntDarnexFilter<Darnex2::SvfCore, SvfLayout>;
template class ZntDarnexFilter<Darnex2::Korg35Core, Korg35Layout>;
template class ZntDarnexFilter<Darnex2::MoogCore, LadderLayout>;
template class ZntDarnexFilter<Darnex2::DiodeCore, LadderLayout>;
} // namespace Znt::Filter
