#include "DiodeClip.h"

#include "dsp/core/Denormals.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeFloat inHPType("%.0f", "Hz", 200.0f, 800.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat outHPType("%.0f", "Hz", 1000.0f, 4000.0f);
const xvParameterTypeFloat outLPType("%.0f", "Hz", 1000.0f, 12000.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 12.0f);

const ParameterRow rows[] = {
    {"InHP", "Input HP", &inHPType, nullptr, 0, 0, 0.5f, 0},
    {"EnvRate", "Env Speed", &percentType, nullptr, 1, 0, 0.5f, 0},
    {"OutHP", "Output HP", &outHPType, nullptr, 2, 0, 0.33333f, 0},
    {"OutLP", "Output LP", &outLPType, nullptr, 3, 0, 0.4545f, 0},
    {"Wide", "Wide", &onOffType, nullptr, 4, 0, 0.0f, 0},
    {"Solo", "Solo", &onOffType, nullptr, 5, 0, 0.0f, 0},
    {"Oversampling", "Oversampling", &onOffType, nullptr, 6, 0, 1.0f, 0},
    {"Level", "Level", &levelType, nullptr, 7, 0, 0.5f, 0},
};

// The fixed quantiser: scale, its inverse and the offset (100 plus the default DC bias).
constexpr float quantScale = 8385381.0f;
constexpr float quantInverse = 1.19255162e-07f;
constexpr float quantOffset = 100.12575f;
} // namespace

DiodeClip::DiodeClip(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    bank.init();
    initParameters(rows, 8, 8);
}

float DiodeClip::quantise(float u) noexcept
{
    float v = quantScale * u + quantOffset;
    if (!std::isfinite(v))
        v = quantOffset;
    v = std::clamp(v, -2147483520.0f, 2147483520.0f);
    return (static_cast<float>(static_cast<std::int32_t>(v)) - quantOffset) * quantInverse;
}

void DiodeClip::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const float f = index < 4 ? rows[index].type->normalisedToValue(n) : 0.0f;
    switch (index)
    {
    case inHP:
        inputHighpass1.setup(EQFilter::lowCut6, true, 2.0f * f / fs, 1.414f, 0.0f);
        inputHighpass2.setup(EQFilter::lowCut12, true, 2.0f * f / fs, 1.111f, 0.0f);
        break;
    case envRate: envCoefficient = coefficientOfRate(std::exp(12.0f - 12.0f * n), fs); break;
    case outHP: outputHighpass.setup(EQFilter::lowCut12, true, 2.0f * f / fs, 1.414f, 0.0f); break;
    case outLP: outputLowpass.setup(EQFilter::highCut6, true, 2.0f * f / fs, 1.414f, 0.0f); break;
    case wideRow: wide = n > 0.5f; break;
    case soloRow: dryGain = n > 0.5f ? 0.0f : 1.0f; break;
    case oversamplingRow: oversample = n > 0.5f; break;
    case levelRow: levelTarget = 10.0f * n * n; break;
    default: break;
    }
}

bool DiodeClip::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    tailLength = static_cast<std::int64_t>(fs);
    const auto size = static_cast<std::size_t>(chunkLimit() + 1);
    for (auto& w : work)
    {
        w.resize(size);
        std::fill(w.begin(), w.end(), 0.0f);
    }
    EQFilter* sections[] = {&inputHighpass1, &inputHighpass2, &outputHighpass, &outputLowpass};
    for (EQFilter* s : sections)
    {
        s->setSampleRate(fs);
        s->smoothed = false;
    }
    bank.reset();
    bank.mode = 0;
    bank.setCutoff(0.45f, 0.0f);
    holdGrid.reset(static_cast<std::int32_t>(0.00073f * fs));
    holdPhase = 0.5f;
    logHoldLength = std::log(fs / 50000.0f);
    maxHoldLength = std::max(1.0f, fs / 440.0f);
    holdLength = std::max(1.0f, logHoldLength);
    dcCoefficient = 100.0f / fs;
    for (Channel& c : channels)
        c = Channel{};
    reapplyParameters();
    for (EQFilter* s : sections)
        s->smoothed = true;
    envelope[0] = envelope[1] = 1e-8f;
    level = levelTarget;
    return true;
}

void DiodeClip::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        envelope[0] = envelope[1] = 1e-8f;
        // The hold grid goes on counting the silent frames, so it stays on the frames since the
        // reset whatever calls they come in.
        holdGrid.advance(frames);
        return;
    }
    // The frame splits calls longer than the prepared block, so the work buffers always fit.
    frames = std::min<std::int64_t>(frames, static_cast<std::int64_t>(work[0].size()));
    float* w[2] = {work[0].data(), work[1].data()};
    std::copy_n(in[0] + offset, frames, w[0]);
    std::copy_n(in[1] + offset, frames, w[1]);
    inputHighpass1.process(w, 2, frames);
    inputHighpass2.process(w, 2, frames);

    const float g = bank.F, D = bank.F2, A = bank.d, I = bank.k;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (holdGrid.frameStartsCell())
        {
            holdLength = std::clamp(std::exp(logHoldLength), 1.0f, maxHoldLength);
            // The DC trackers flush on the hold grid, counted from the reset, not once per call.
            for (Channel& ch : channels)
                flushTiny(ch.dc, 1e-8f);
        }
        holdPhase -= 1.0f;
        const bool refresh = holdPhase < 0.0f;
        if (refresh)
            holdPhase += holdLength;
        for (int c = 0; c < 2; ++c)
        {
            Channel& ch = channels[c];
            const float u = w[c][i];
            float& e = envelope[c];
            e += envCoefficient * (std::fabs(u) + 1e-8f - e);
            if (refresh)
                ch.held = quantise(u);
            ch.dc += (ch.held - ch.dc) * dcCoefficient;
            const float o = ch.held - ch.dc - u;
            float result;
            if (!oversample)
                result = o < 0.0f ? -e : e;
            else
            {
                const float s1 = (ch.previousDecision + o) * 0.5f < 0.0f ? -e : e;
                const float s2 = o < 0.0f ? -e : e;
                ch.previousDecision = o;
                const float l1old = ch.l1;
                ch.b1 = (s1 + ch.p - ch.l1 - A * ch.b1) * g + ch.b1;
                ch.l1 = ch.l1 + D * ch.b1;
                ch.b2 = (l1old - ch.l2 - ch.b2) * I + ch.b2;
                ch.l2 = I * ch.b2 + ch.l2;
                ch.b1 = (s2 + (s1 + 1e-8f) - ch.l1 - A * ch.b1) * g + ch.b1;
                ch.l1 = ch.l1 + D * ch.b1;
                ch.b2 = (ch.l1 - ch.l2 - ch.b2) * I + ch.b2;
                ch.l2 = I * ch.b2 + ch.l2;
                ch.p = s2 + 1e-8f;
                result = 0.5f * ch.l2;
            }
            w[c][i] = result;
        }
    }
    outputHighpass.process(w, 2, frames);
    outputLowpass.process(w, 2, frames);

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const float rightSign = wide ? -1.0f : 1.0f;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        level += (levelTarget - level) * smoothingFactor;
        const float l = inL[i], r = inR[i];
        outL[i] = l * dryGain + level * w[0][i];
        outR[i] = r * dryGain + rightSign * level * w[1][i];
    }
}
} // namespace Olvex::J5M
