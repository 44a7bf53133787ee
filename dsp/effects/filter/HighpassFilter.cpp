#include "HighpassFilter.h"

#include "dsp/core/GlideSnap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const HighpassFilter::xvParameterTypeHPCutoff cutoffType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const ParameterRow highpassTable[HighpassFilter::rowCount] = {
    {"Cutoff", "Cutoff", &cutoffType, nullptr, 0, 0, 0.0f, 0},
    {"Resonance", "Resonance", &percentType, nullptr, 1, 0, 0.0f, 0},
};
constexpr float controlSmoothing = 0.01f; ///< per 1 ms update: about 63 % of a step in 100 ms
} // namespace

HighpassFilter::xvParameterTypeHPCutoff::xvParameterTypeHPCutoff() noexcept : xvParameterTypeExp("Hz", "%.0f", 1.0f, 1000.0f) {}

void HighpassFilter::xvParameterTypeHPCutoff::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (normalised < 0.001f)
    {
        if (out && capacity > 1)
            std::strncpy(out, "0", capacity);
        return;
    }
    xvParameterTypeExp::getValueText(out, capacity, normalised);
}

HighpassFilter::HighpassFilter(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    bank.init();
    initParameters(highpassTable, rowCount, rowCount);
}

void HighpassFilter::parameterChanged(std::int64_t index, float n) noexcept
{
    if (index == cutoff)
        targetCutoff = n < 0.001f ? 0.0f : cutoffType.normalisedToValue(n) * inverseSampleRate;
    else if (index == resonance)
        targetResonance = n;
}

bool HighpassFilter::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    updateGrid.reset(static_cast<std::int32_t>(sampleRate * 0.001f + 0.5f));
    currentCutoff = targetCutoff;
    currentResonance = targetResonance;
    bank.reset();
    bank.setMode6();
    peakLeft.store(0.0f, std::memory_order_relaxed);
    peakRight.store(0.0f, std::memory_order_relaxed);
    return true;
}

void HighpassFilter::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        // The glide goes on through the silent frames on its grid, as it does while rendering,
        // so it stands where the frames since the reset put it whatever calls they come in.
        updateGrid.split(frames, [this] { updateControls(); }, NoGridWork{});
        peakLeft.store(0.0f, std::memory_order_relaxed);
        peakRight.store(0.0f, std::memory_order_relaxed);
        return;
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float pl = peakLeft.load(std::memory_order_relaxed), pr = peakRight.load(std::memory_order_relaxed);
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (updateGrid.frameStartsCell())
            updateControls();
        const float l = inL[i], r = inR[i];
        pl = std::max(pl, std::fabs(l));
        pr = std::max(pr, std::fabs(r));
        outL[i] = bank.step6(bank.sections[0], l);
        outR[i] = bank.step6(bank.sections[1], r);
    }
    peakLeft.store(pl, std::memory_order_relaxed);
    peakRight.store(pr, std::memory_order_relaxed);
}

void HighpassFilter::updateControls() noexcept
{
    // A value within 1e-6 of its target lands on it at the update that brought it there.
    currentCutoff += (targetCutoff - currentCutoff) * controlSmoothing;
    snapWhenClose(currentCutoff, targetCutoff);
    currentResonance += (targetResonance - currentResonance) * controlSmoothing;
    snapWhenClose(currentResonance, targetResonance);
    bank.setCutoff(currentCutoff, currentResonance);
}

const void* HighpassFilter::getData(std::int32_t key, std::int64_t* outSize)
{
    const void* result = nullptr;
    if (key == fourCC("imtl") || key == fourCC("imtr"))
    {
        std::atomic<float>& peak = key == fourCC("imtl") ? peakLeft : peakRight;
        lastRead = peak.load(std::memory_order_relaxed);
        peak.store(0.5f * lastRead, std::memory_order_relaxed);
        meterReading = levelMeterValue(lastRead);
        result = &meterReading;
    }
    if (outSize)
        *outSize = result ? 4 : 0;
    return result;
}
} // namespace Olvex::J5M
