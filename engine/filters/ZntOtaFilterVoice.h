#pragma once

#include "engine/filters/ZntOtaFilter.h"
#include "engine/filters/dsp/CutoffScale.h"
#include "engine/filters/dsp/DualSvfWithFeedback.h"
#include "engine/filters/dsp/ParameterSmoother.h"
#include "engine/filters/dsp/SoftCeiling.h"
#include "engine/filters/dsp/VexLoops.h"

#include <emmintrin.h>

namespace Znt::Filter
{
/** One note of the OTA filter over core F (a DualSvfWithFeedback<float, N, B>).

    Cutoff (cycles per sample) and resonance glide with one-pole smoothers; while both are
    settled the core runs on its stored coefficients, else they are recomputed once per sample
    for both lanes. The two lanes run side by side in one vector. Mode, slope and mono path are
    chosen once per block. The voice never ends by itself. Audio thread; nothing allocates. */
template <typename F>
class alignas(32) ZntOtaFilter::Voice : public ZntPlugin::ZntVoice
{
public:
    using Filter = F;

    explicit Voice(ZntOtaFilter* owner) : ZntVoice(owner), ota(owner), settings(owner->getOtaSettings().get()) {}

    [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int offset, int count) noexcept override;
    void setParameter(int index, float value, float previousValue) noexcept override;
    /** A filter voice runs until its owner releases it. */
    void noteOff(std::uint8_t, std::uint8_t, std::uint8_t) noexcept override {}
    /** Takes the settings again, then clears. Main thread, render suspended. */
    void settingsChanged() override
    {
        settings = ota->getOtaSettings().get();
        clearState();
    }
    /** The incoming modulation (when the voice has no parent), then the smoothers snap to it. */
    void applyInitialModulation() noexcept override
    {
        ZntVoice::applyInitialModulation();
        resetSmoothing();
    }
    /** Mono flag from the settings, core state to 0, smoothers snapped. */
    void clearState() noexcept override
    {
        monoInput = settings.monoInput;
        filter.clear();
        resetSmoothing();
    }

    [[nodiscard]] const Tolvane::Dsp::ParameterSmoother& getCutoffSmoother() const noexcept { return cutoff; }
    [[nodiscard]] const Tolvane::Dsp::ParameterSmoother& getRezSmoother() const noexcept { return rez; }
    [[nodiscard]] const F& getFilter() const noexcept { return filter; }
    [[nodiscard]] bool isTwelveDb() const noexcept { return twelveDb; }

private:
    void resetSmoothing() noexcept
    {
        const float fs = ota->getSampleRate();
        cutoff.reset(settings.cutoffSmoothingTimeMs, fs);
        rez.reset(settings.rezSmoothingTimeMs, fs);
        filter.setCoefficients(cutoff.target, rez.target);
    }

    template <Tolvane::Dsp::SvfMode M, bool Slope24, bool Mono, bool Gliding>
    void renderSpan(float** inputs, float** outputs, int offset, int count, float mix) noexcept;
    /** renderSpan compiled for AVX (VexLoops.h). */
    template <Tolvane::Dsp::SvfMode M, bool Slope24, bool Mono, bool Gliding>
    V3_VEX_LOOP void renderSpanVex(float** inputs, float** outputs, int offset, int count, float mix) noexcept
    {
        renderSpan<M, Slope24, Mono, Gliding>(inputs, outputs, offset, count, mix);
    }

    /** limitFilterOutput of each lane; one compare for both while they lie within the knee. */
    static VFloat2 limitOutput(VFloat2 y) noexcept
    {
        const __m128 outside = _mm_cmpgt_ps(xsimd::abs(y.v), _mm_set1_ps(Tolvane::Dsp::filterOutputKnee));
        if ((_mm_movemask_ps(outside) & 3) == 0) [[likely]]
            return y;
        return limitBothLanes(y);
    }
    [[gnu::noinline, gnu::cold]] static VFloat2 limitBothLanes(VFloat2 y) noexcept
    {
        return VFloat2(Tolvane::Dsp::limitFilterOutput(y.lane(0)), Tolvane::Dsp::limitFilterOutput(y.lane(1)));
    }
    /** The frame i of two channels in the first two lanes (the others 0). */
    static VFloat2 loadFrame(const float* l, const float* r) noexcept
    {
        return VFloat2(VFloat2::Batch(_mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r))));
    }

    ZntOtaFilter* ota;
    SvfFilterSettingsValues settings;
    Tolvane::Dsp::ParameterSmoother cutoff;
    Tolvane::Dsp::ParameterSmoother rez;
    F filter;
    bool monoInput = false;
    bool twelveDb = false;
};

template <typename F>
void ZntOtaFilter::Voice<F>::setParameter(int index, float v, float) noexcept
{
    switch (index)
    {
    case kCutoff:
        // Without oversampling the top of the range lies past the loop's stable limit.
        cutoff.setTarget(F::stableCutoff(cutoffFrequency(v, settings.cutoffOffset) * ota->getSamplePeriod()));
        break;
    case kRez:
        rez.setTarget(twelveDb ? v : v * 0.7f);
        break;
    case kTwelveDb:
        twelveDb = v > 0.5f;
        setParameter(kRez, getNumValues() > kRez ? getModulatedValue(kRez) : 0.0f, 0.0f);
        rez.snapTo(rez.target);
        // The jump is heard at once: the settled fast path would keep the old coefficients.
        filter.setCoefficients(cutoff.value(), rez.target);
        break;
    default:
        break;
    }
}

template <typename F>
template <Tolvane::Dsp::SvfMode M, bool Slope24, bool Mono, bool Gliding>
void ZntOtaFilter::Voice<F>::renderSpan(float** inputs, float** outputs, int offset, int count, float mix) noexcept
{
    const bool cutoffMoves = !cutoff.settled;
    const bool rezMoves = !rez.settled;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    // Both lanes side by side in one vector; the mono path runs the right lane on silence, which
    // keeps its cleared state at exactly 0.
    typename F::Lanes state = filter.loadLanes();
    typename F::LaneCoefficients q = filter.laneCoefficients();
    const VFloat2 wet(mix);
    for (int i = 0; i < count; ++i)
    {
        if constexpr (Gliding)
        {
            if (cutoffMoves)
                cutoff.step();
            if (rezMoves)
                rez.step();
            filter.setCoefficients(cutoffMoves ? cutoff.current : cutoff.target, rezMoves ? rez.current : rez.target);
            q = filter.laneCoefficients();
        }
        const VFloat2 x = Mono ? VFloat2(VFloat2::Batch(_mm_load_ss(inL + i))) : loadFrame(inL + i, inR + i);
        const VFloat2 y = limitOutput(F::template processLanes<M, Slope24>(state, q, x));
        const VFloat2 out = x + (y - x) * wet;
        outL[i] = out.lane(0);
        outR[i] = Mono ? out.lane(0) : out.lane(1);
    }
    filter.storeLanes(state);
    if constexpr (Gliding)
    {
        if (cutoffMoves)
            cutoff.endOfBlock();
        if (rezMoves)
            rez.endOfBlock();
    }
}

template <typename F>
bool ZntOtaFilter::Voice<F>::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    using Tolvane::Dsp::SvfMode;
    if (inputs == nullptr || outputs == nullptr || count <= 0)
        return true;
    const float mix = getNumValues() > ZntEffect::kDryWet ? getModulatedValue(ZntEffect::kDryWet) : 0.0f;
    const int mode = getNumValues() > kMode ? Tolvane::Dsp::svfModeIndex(getModulatedValue(kMode)) : 0;
    const bool gliding = !cutoff.settled || !rez.settled;

    // One fixed loop per block: encoding × mode × slope × path × gliding.
    using Span = void (Voice::*)(float**, float**, int, int, float) noexcept;
#define V3_OTA_ROW(R, M)                                                                               \
    {&Voice::R<M, false, false, false>, &Voice::R<M, false, false, true>,                             \
     &Voice::R<M, false, true, false>, &Voice::R<M, false, true, true>,                               \
     &Voice::R<M, true, false, false>, &Voice::R<M, true, false, true>,                               \
     &Voice::R<M, true, true, false>, &Voice::R<M, true, true, true>}
#define V3_OTA_TABLE(R) {V3_OTA_ROW(R, SvfMode::lowPass), V3_OTA_ROW(R, SvfMode::highPass), V3_OTA_ROW(R, SvfMode::bandPass)}
    static constexpr Span spans[2][3][8] = {V3_OTA_TABLE(renderSpan), V3_OTA_TABLE(renderSpanVex)};
#undef V3_OTA_TABLE
#undef V3_OTA_ROW
    const int column = (twelveDb ? 0 : 4) + (monoInput ? 2 : 0) + (gliding ? 1 : 0);
    (this->*spans[Tolvane::Dsp::vexLoopsEnabled() ? 1 : 0][mode][column])(inputs, outputs, offset, count, mix);
    return true;
}
} // namespace Znt::Filter
