#include "AmpSimulator.h"

#include "dsp/core/DesignLimits.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeFloat driveType("%.1f", nullptr, 0.0f, 11.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat decibelType("%.1f", "dB", -12.0f, 12.0f);
const xvParameterTypeExp midFreqType("Hz", nullptr, 250.0f, 4000.0f);
const xvParameterTypeString cabinetType("D.I.|Brit|1x8\"|1x12\"|2x10\"|2x12\"|4x10\"|4x12\"|1x15\" Bass|4x10\" Bass|Radio");
const xvParameterTypeString modeType("Mono|Stereo");

const ParameterRow rows[AmpSimulator::rowCount] = {
    {"Drive", "Drive", &driveType, nullptr, 0, 0, 0.0f, 0},
    {"SoftClip", "Soft Clip", &percentType, nullptr, 1, 0, 0.0f, 0},
    {"TopBoost", "Top Boost", &percentType, nullptr, 2, 0, 0.0f, 0},
    {"Bias", "Bias", &percentType, "Adjust dc bias for asymmetric clipping", 3, 0, 0.0f, 0},
    {"Bass", "Bass", &decibelType, nullptr, 4, 0, 0.5f, 0},
    {"Mid", "Mid", &decibelType, nullptr, 5, 0, 0.5f, 0},
    {"MidFreq", "Mid Freq", &midFreqType, nullptr, 6, 0, 0.5f, 0},
    {"Treble", "Treble", &decibelType, nullptr, 7, 0, 0.5f, 0},
    {"Output", "Output", &decibelType, nullptr, 8, 0, 0.5f, 0},
    {"CabModel", "Cab Model", &cabinetType, nullptr, 9, 0, 0.1f, 0},
    {"Stereo", "Mode", &modeType, nullptr, 10, 0, 1.0f, 0},
    {"LowF", "Low Freq", &percentType, nullptr, 11, 0, 0.25f, 0},
    {"LowQ", "Low Q", &percentType, nullptr, 12, 0, 0.5f, 0},
    {"MidF", "Mid Freq", &percentType, nullptr, 13, 0, 0.5f, 0},
    {"MidQ", "Mid Q", &percentType, nullptr, 14, 0, 0.5f, 0},
    {"MidG", "Mid Gain", &decibelType, nullptr, 15, 0, 0.5f, 0},
    {"MidShelf", "Mid Shelf", &decibelType, nullptr, 16, 0, 0.5f, 0},
    {"Comb1", "Comb 1", &percentType, nullptr, 17, 0, 1.0f, 0},
    {"Comb2", "Comb 2", &percentType, nullptr, 18, 0, 1.0f, 0},
    {"CombMix", "Comb Mix", &decibelType, nullptr, 19, 0, 0.5f, 0},
    {"HighF", "High Freq", &percentType, nullptr, 20, 0, 0.5f, 0},
    {"HighQ", "High Q", &percentType, nullptr, 21, 0, 0.5f, 0},
    {"Trim", "Trim", &decibelType, nullptr, 22, 0, 0.5f, 0},
};

using Lane4 = xsimd::batch<float, xsimd::sse2>;
constexpr std::align_val_t ringAlignment{32};
constexpr float third = 0.083333f; // the waveshapers' cubic term, u - u^3 / 12

/** u limited to lo..hi; NaN gives lo. The scalar and vector forms choose alike, so the two
    paths agree for every input. */
inline float limit(float u, float lo, float hi) noexcept
{
    u = u > lo ? u : lo;
    return u < hi ? u : hi;
}
inline Lane4 limit(Lane4 u, float lo, float hi) noexcept
{
    const Lane4 l(lo), h(hi);
    u = xsimd::select(u > l, u, l);
    return xsimd::select(u < h, u, h);
}

inline float compensationFor(float g) noexcept { return g > 4.0f ? 1.0f : 16.0f / (g * g); }
} // namespace

const float AmpSimulator::cabinetPresets[cabinetCount][cabinetSettings] = {
    {0.0f, 0.5f, 1.0f, 0.0f, 0.477f, 0.758f, 1.0f, 1.0f, 0.5f, 0.697f, 0.636f, 0.386f},             // D.I.
    {0.152f, 0.47f, 0.455f, 0.106f, 0.492f, 0.515f, 0.303f, 0.886f, 0.621f, 0.394f, 0.4f, 0.5f},    // Brit
    {0.235f, 0.886f, 0.318f, 0.409f, 0.0f, 0.477f, 0.735f, 0.705f, 0.697f, 0.477f, 0.697f, 0.55f},  // 1x8"
    {0.212f, 0.818f, 0.477f, 0.348f, 0.076f, 0.53f, 0.614f, 0.258f, 0.333f, 0.402f, 0.652f, 0.5f},  // 1x12"
    {0.242f, 0.886f, 0.591f, 0.894f, 0.439f, 0.5f, 0.848f, 0.818f, 0.833f, 0.5f, 0.303f, 0.5f},     // 2x10"
    {0.205f, 0.689f, 0.455f, 0.0f, 0.379f, 0.561f, 0.697f, 0.598f, 0.697f, 0.5f, 0.303f, 0.5f},     // 2x12"
    {0.167f, 0.886f, 0.227f, 0.545f, 0.515f, 0.47f, 0.629f, 0.826f, 0.379f, 0.5f, 0.879f, 0.5f},    // 4x10"
    {0.333f, 0.886f, 0.477f, 0.455f, 0.371f, 0.515f, 0.735f, 0.75f, 0.735f, 0.402f, 0.78f, 0.5f},   // 4x12"
    {0.212f, 0.6f, 0.045f, 0.523f, 0.53f, 0.386f, 0.659f, 0.326f, 0.53f, 0.417f, 0.182f, 1.0f},     // 1x15" Bass
    {0.288f, 0.386f, 0.045f, 0.523f, 0.53f, 0.386f, 0.644f, 0.242f, 0.545f, 0.0f, 0.0f, 1.0f},      // 4x10" Bass
    {0.947f, 0.545f, 0.318f, 0.409f, 0.485f, 0.477f, 0.682f, 0.652f, 0.402f, 0.5f, 0.553f, 0.5f},   // Radio
};

void AmpSimulator::RingDeleter::operator()(float* p) const noexcept { ::operator delete[](p, ringAlignment); }

AmpSimulator::AmpSimulator(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, primaryCount, rowCount);
}

float AmpSimulator::svfCoefficient(float hz, float q, float fs) noexcept
{
    // At half the rate the coefficient sits on the section's stability bound, and its gain there
    // grows without end as a corner nears it (169 for the 20 kHz high cut at 44.1 kHz, the
    // highest corner the sections are given). From 44.1 kHz up every corner is used as given;
    // below, corners such as 20 kHz would reach half the rate, and stop at 0.45 fs (a gain there
    // under 40).
    const float top = fs >= lowestFittedRate ? maxDesignRatio : 0.45f;
    const float a = 1.0f - std::cos(6.2831853f * std::min(hz / fs, top));
    const float d = 0.5f * a * q;
    return std::sqrt(d * d + 2.0f * a) - d;
}

float AmpSimulator::onePole(float hz) const noexcept
{
    return onePoleCoefficient(hz / rate());
}

void AmpSimulator::updateTaps() noexcept
{
    const float l = 0.01f * rate() * (1.0f - value(comb1)) * (1.0f - value(comb1));
    const float l2 = l - value(comb2) * l;
    // A tap never reaches past the ring: rounding can give one more than (int)(0.01 fs).
    const int longest = std::max(1, ringSlots - 1);
    tap1 = l > 1.5f ? std::min(static_cast<int>(l + 0.5f), longest) : 1;
    tap2 = l2 > 1.5f ? std::min(static_cast<int>(l2 + 0.5f), longest) : 1;
}

void AmpSimulator::updateHighCut() noexcept
{
    const float f = value(highF);
    coefficients.e = 1.0f - 0.8f * value(highQ);
    coefficients.ch = svfCoefficient(18000.0f * f * f + 2000.0f, coefficients.e, rate());
}

void AmpSimulator::parameterChanged(std::int64_t index, float x) noexcept
{
    changed = true;
    Coefficients& c = coefficients;
    switch (index)
    {
    case driveRow:
    case softClip:
    {
        const float v0 = value(driveRow), v1 = value(softClip);
        const float l = v0 * (2.0f * v1 - v1 * v1);
        const float m = v0 * (1.0f - 0.5f * v1);
        gTarget = 16.0f * l * l + 0.25f;
        kTarget = onePole(18000.0f * (1.0f - l) * (1.0f - l) + 4000.0f);
        clipLimit = m > 0.01f ? 2.0f : 10000.0f;
        c3Target = third * m;
        c2Target = 8.0f * m * m + 0.5f;
        break;
    }
    case topBoost: tbTarget = 8.0f * x * x; break;
    case biasRow: biasTarget = 0.9f * x + 0.1f; break;
    case bass:
        if (x > 0.5f)
        {
            c.gb = 4.0f * x * x - 1.0f;
            c.kb = onePole(150.0f);
        }
        else
        {
            c.gb = -1.0f;
            c.kb = onePole(1000.0f * (0.5f - x) * (0.5f - x) + 20.0f);
        }
        break;
    case mid: c.gm = 4.0f * x * x - 1.0f; break;
    case midFreq: c.cm = svfCoefficient(midFreqType.normalisedToValue(x), 1.0f, rate()); break;
    case treble: c.ct = svfCoefficient(5000.0f * x * x + 2000.0f, 1.0f, rate()); break;
    case outputRow:
    case trim: outTarget = std::exp((value(outputRow) - 0.5f) * 2.7726f) * value(trim) * 0.087f; break;
    case cabModel:
    {
        const int item = cabinetType.normalisedToIndex(x) - cabinetType.getIndexOffset();
        const float* preset = cabinetPresets[std::clamp(item, 0, cabinetCount - 1)];
        for (int j = 0; j < cabinetSettings; ++j)
            setParameter(lowF + j, preset[j]);
        outGain.snap(outTarget);
        break;
    }
    case stereoRow: stereo = modeType.normalisedToIndex(x) != modeType.getIndexOffset(); break;
    // The cabinet's low and mid sections are two-integrator pairs whose one-pole corners (the mid
    // one up to 6100 Hz) pass their ringing bound at low rates; from 44.1 kHz up none reaches it.
    case lowF:
    case lowQ:
    {
        const float f = value(lowF);
        c.ql = 2.0f - 1.8f * value(lowQ);
        c.cl = stableIntegratorCoefficient(onePole(1000.0f * f * f + 20.0f), c.ql);
        break;
    }
    case midF:
    case midQ:
    {
        const float f = value(midF);
        c.qm = 2.0f - 1.8f * value(midQ);
        c.cmid = stableIntegratorCoefficient(onePole(6000.0f * f * f + 100.0f), c.qm);
        break;
    }
    case midG: c.gMid = 8.0f * x * x - 2.0f; break;
    case midShelf: c.gShelf = 8.0f * x * x - 2.0f; break;
    case comb1:
    case comb2: updateTaps(); break;
    case combMix: c.gComb = x - 0.5f; break;
    case highF:
    case highQ: updateHighCut(); break;
    default: break;
    }
}

void AmpSimulator::clearStates() noexcept
{
    for (auto& s : states)
        std::fill(std::begin(s), std::end(s), 0.0f);
    // The DC servos' settled states for silent input at the default bias.
    std::fill(std::begin(states[s1]), std::end(states[s1]), -0.97014f);
    std::fill(std::begin(states[s3]), std::end(states[s3]), -0.48958f);
}

bool AmpSimulator::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    clearStates();
    coefficients.a60 = onePole(60.0f);
    coefficients.c5500 = onePole(5500.0f);
    const int slots = static_cast<int>(0.01f * rate()) + 1;
    if (slots != ringSlots || !ring)
    {
        ring.reset(static_cast<float*>(::operator new[](static_cast<std::size_t>(slots) * 4 * sizeof(float), ringAlignment)));
        ringSlots = slots;
    }
    std::fill_n(ring.get(), static_cast<std::size_t>(ringSlots) * 4, 0.0f);
    writePosition = 0;
    reapplyParameters();
    g.snap(gTarget);
    tb.snap(tbTarget);
    c2.snap(c2Target);
    c3.snap(c3Target);
    outGain.snap(outTarget);
    k.snap(kTarget);
    comp = compensationFor(g.current);
    bias = 0.1f;
    // Every glide is settled, so a silent block right after this is skipped as the tail rule says.
    changed = false;
    return true;
}

AmpSimulator::Shared AmpSimulator::shared() const noexcept
{
    // The power stage's clip follows the gliding cubic term, not its target: lifted as soon as
    // Drive falls to 0 while the cubic term still glides down, z - c3 z^3 of the unclipped stage
    // would burst to hundreds.
    const float limit = c3.current > third * 0.01f ? 2.0f : 10000.0f;
    return {2.0f * g.current, g.current, comp, tb.current, c2.current * comp, c3.current, k.current, bias, outGain.current, limit};
}

template <bool Lanes, bool Ramping>
void AmpSimulator::render(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames) noexcept
{
    const Coefficients c = coefficients;
    const float step = smoothingFactor;
    const int slots = ringSlots;
    float* const r = ring.get();
    int write = writePosition;
    int read1 = write + tap1;
    if (read1 >= slots)
        read1 -= slots;
    int read2 = write + tap2;
    if (read2 >= slots)
        read2 -= slots;

    // One sample of one lane type: V is float (one channel) or Lane4 (both channels).
    const auto tick = [&c](auto& st, auto x, const Shared& p, auto&& comb) {
        using V = std::decay_t<decltype(x)>;
        // Preamp stage 1 with its DC servo, then the inter-stage low-pass.
        const V u = limit(V(p.twoG) * x + st[s1] - V(p.bias) * (st[s1] + V(2.0f)), -2.0f, 2.0f);
        const V y1 = u - (V(third) * u * u * u + st[s1]);
        st[s1] += V(c.a60) * y1;
        st[s2] += V(p.k) * (y1 - st[s2]);
        // Top-boost band.
        st[b5] += V(c.c5500) * (st[s2] - st[b5] - st[l5]);
        st[l5] += V(c.c5500) * st[b5];
        // Preamp stage 2.
        const V w = limit((V(p.tb) * st[b5] + st[s2]) * V(p.g) - V(0.5f), -2.0f, 2.0f);
        const V y2 = w - (V(third) * w * w * w + st[s3]);
        st[s3] += V(c.a60) * y2;
        st[s4] += V(p.k) * (y2 - st[s4]);
        // Power stage; the offset keeps the filters after it away from subnormal values.
        V z = limit(V(p.c2comp) * st[s4], -p.limit, p.limit);
        z = z - V(p.c3) * z * z * z;
        st[s5] += V(c.a60) * (z - st[s5]);
        z = z - st[s5] + V(1e-8f);
        // Tone stack.
        st[bassLow] += V(c.kb) * (z - st[bassLow]);
        st[midBand] += V(c.cm) * (z - st[midBand] - st[midLow]);
        st[midLow] += V(c.cm) * st[midBand];
        st[trebleBand] += V(c.ct) * (z - st[trebleBand] - st[trebleLow] + V(c.gb) * st[bassLow] + V(c.gm) * st[midBand]);
        st[trebleLow] += V(c.ct) * st[trebleBand];
        const V t = st[trebleLow];
        // Cabinet: mid resonance, comb, sum, high cut, low cut.
        const V h = t - st[cabLow] - V(c.qm) * st[cabBand];
        st[cabBand] += V(c.cmid) * h;
        st[cabLow] += V(c.cmid) * st[cabBand];
        const V cs = comb(h);
        const V sum = t + V(c.gMid) * st[cabBand] + V(c.gShelf) * h + V(c.gComb) * cs;
        st[highBand] += V(c.ch) * (sum + st[previousSum] - st[highLow] - V(c.e) * st[highBand]);
        st[highLow] += V(c.ch) * st[highBand];
        st[previousSum] = sum;
        const V hl = st[highLow] - st[lowLow] - V(c.ql) * st[lowBand];
        st[lowBand] += V(c.cl) * hl;
        st[lowLow] += V(c.cl) * st[lowBand];
        return hl * V(p.out);
    };
    const auto stepBack = [slots](int& position) { position = position == 0 ? slots - 1 : position - 1; };

    if constexpr (Lanes)
    {
        Lane4 st[stateCount];
        for (int s = 0; s < stateCount; ++s)
            st[s] = Lane4::load_aligned(states[s]);
        for (std::int64_t i = 0; i < frames; ++i)
        {
            if constexpr (Ramping)
                advanceShared();
            bias += (biasTarget - bias) * step * 0.1f;
            stepBack(write);
            stepBack(read1);
            stepBack(read2);
            alignas(16) const float input[4] = {inL[i], stereo ? inR[i] : inL[i], 0.0f, 0.0f};
            const Lane4 x = Lane4::load_aligned(input);
            const Lane4 y = tick(st, x, shared(), [&](Lane4 h) {
                h.store_aligned(r + 4 * write);
                return Lane4::load_aligned(r + 4 * read1) + Lane4::load_aligned(r + 4 * read2);
            });
            alignas(16) float lanes[4];
            y.store_aligned(lanes);
            outL[i] = lanes[0];
            outR[i] = lanes[1];
        }
        for (int s = 0; s < stateCount; ++s)
            st[s].store_aligned(states[s]);
    }
    else
    {
        float st[2][stateCount];
        for (int s = 0; s < stateCount; ++s)
            for (int ch = 0; ch < 2; ++ch)
                st[ch][s] = states[s][ch];
        for (std::int64_t i = 0; i < frames; ++i)
        {
            if constexpr (Ramping)
                advanceShared();
            bias += (biasTarget - bias) * step * 0.1f;
            stepBack(write);
            stepBack(read1);
            stepBack(read2);
            const Shared p = shared();
            const float x[2] = {inL[i], stereo ? inR[i] : inL[i]};
            float y[2];
            for (int ch = 0; ch < 2; ++ch)
                y[ch] = tick(st[ch], x[ch], p, [&](float h) {
                    r[4 * write + ch] = h;
                    return r[4 * read1 + ch] + r[4 * read2 + ch];
                });
            outL[i] = y[0];
            outR[i] = y[1];
        }
        for (int s = 0; s < stateCount; ++s)
            for (int ch = 0; ch < 2; ++ch)
                states[s][ch] = st[ch][s];
    }
    writePosition = write;
}

void AmpSimulator::advanceShared() noexcept
{
    g.advance();
    tb.advance();
    c2.advance();
    c3.advance();
    outGain.advance();
    k.advance();
    comp = compensationFor(g.current);
}

void AmpSimulator::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!ring) // never prepared: setStreamInfo comes before the first block
    {
        std::fill_n(out[0] + offset, frames, 0.0f);
        std::fill_n(out[1] + offset, frames, 0.0f);
        return;
    }
    // After the tail a silent block is skipped, unless a change is pending: then its frames
    // render while the change runs and the output-silent flag stays set.
    if (renderPendingPastTail(in, out, frames, flags, offset, changed))
        return;
    if (silenceTail(flags, frames) && !changed)
        return;

    bool ramping = false;
    if (changed)
    {
        changed = false;
        g.begin(gTarget, smoothingFactor);
        tb.begin(tbTarget, smoothingFactor);
        c2.begin(c2Target, smoothingFactor);
        c3.begin(c3Target, smoothingFactor);
        outGain.begin(outTarget, smoothingFactor);
        k.begin(kTarget, smoothingFactor);
        for (const BlockGlide* v : {&g, &tb, &c2, &c3, &outGain, &k})
            ramping = ramping || v->step != 0.0f;
        changed = ramping;
        comp = compensationFor(g.current);
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    if (useLanes)
        ramping ? render<true, true>(inL, inR, outL, outR, frames) : render<true, false>(inL, inR, outL, outR, frames);
    else
        ramping ? render<false, true>(inL, inR, outL, outR, frames) : render<false, false>(inL, inR, outL, outR, frames);
}
} // namespace Olvex::J5M
