#include "GraphicEQ.h"

#include "dsp/core/DesignLimits.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeCutBoost bandType("%+.1f", "dB", -12.0f, 12.0f);
const xvParameterTypeCutBoost outputType("%+.1f", "dB", -20.0f, 20.0f);

const ParameterRow graphicTable[GraphicEQ::rowCount] = {
    {"Band31", "31 Hz", &bandType, nullptr, 0, 0, 0.5f, 0},     {"Band63", "63 Hz", &bandType, nullptr, 1, 0, 0.5f, 0},
    {"Band125", "125 Hz", &bandType, nullptr, 2, 0, 0.5f, 0},   {"Band250", "250 Hz", &bandType, nullptr, 3, 0, 0.5f, 0},
    {"Band500", "500 Hz", &bandType, nullptr, 4, 0, 0.5f, 0},   {"Band1k", "1 kHz", &bandType, nullptr, 5, 0, 0.5f, 0},
    {"Band2k", "2 kHz", &bandType, nullptr, 6, 0, 0.5f, 0},     {"Band4k", "4 kHz", &bandType, nullptr, 7, 0, 0.5f, 0},
    {"Band8k", "8 kHz", &bandType, nullptr, 8, 0, 0.5f, 0},     {"Band16k", "16 kHz", &bandType, nullptr, 9, 0, 0.5f, 0},
    {"Output", "Output", &outputType, nullptr, 10, 0, 0.5f, 0},
};

/** Tuning of resonators 8 and 9 per rate row: c0 .. c4. */
constexpr float rateRows[6][5] = {{0.86f, 1.27f, 0.78f, 0.91f, 1.8f}, {0.86f, 1.27f, 0.78f, 0.91f, 1.8f},
                                  {0.98f, 0.96f, 0.90f, 0.93f, 2.5f}, {0.98f, 0.96f, 0.90f, 0.93f, 2.5f},
                                  {1.0f, 1.0f, 1.0f, 0.93f, 2.5f},    {1.0f, 1.0f, 1.0f, 0.91f, 2.5f}};

using Lane4 = xsimd::batch<float, xsimd::sse2>;
} // namespace

GraphicEQ::GraphicEQ(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(graphicTable, rowCount, rowCount);
}

void GraphicEQ::refresh(int j) noexcept
{
    const float pj = value(j);
    float m = 0.5f;
    if (j == 0)
        m = std::min(0.5f, value(1));
    else if (j < 9)
        m = std::min(value(j - 1), value(j + 1));
    else if (j == 9)
        m = value(8);
    const float slope = pj < 0.5f ? 1.4f * pj : 1.0f - 0.6f * pj;
    const float c = j == outputPosition ? 4.605f : 3.7f;
    const float G = std::exp(c * ((pj - 0.5f) + slope * std::min(0.0f, m - 0.5f)));
    targets[j] = norm[j] * G;
    if (j == 0)
        gb = -4.0f * std::min(1.0f, G);
}

void GraphicEQ::parameterChanged(std::int64_t index, float) noexcept
{
    const int a = index == 0 ? 0 : index == outputPosition ? 8 : static_cast<int>(index) - 1;
    for (int j = a; j < a + 3; ++j)
        refresh(j);
}

void GraphicEQ::setupBanks() noexcept
{
    const float fs = std::max(sampleRate, 1.0f);
    const float theta = 156.25f / fs;
    const float h = 0.5f * theta;
    cb = 0.2f * theta;
    alpha = 4.0f * theta;
    // Each resonator is designed at its band's angle held at the design limit, its radius from
    // the held angle: a band past half the rate (16 kHz below 32 kHz, 8 kHz below 16 kHz) would
    // otherwise get a radius beyond 1 and ring without end.
    const float wMax = 6.2831853f * maxDesignRatio;
    float w[10], r[10];
    for (int k = 0; k < 8; ++k)
    {
        const float p = static_cast<float>(1 << k);
        w[k] = std::min(p * theta, wMax);
        r[k] = 1.0f - 0.5f * w[k]; // 1 - p h, h being theta / 2
    }
    // The row: halve the rate while it is above 65000 (at most twice), then test it against 46000.
    float halved = fs;
    int halvings = 0;
    while (halved > 65000.0f && halvings < 2)
    {
        halved *= 0.5f;
        ++halvings;
    }
    row = 2 * halvings + (halved > 46000.0f ? 1 : 0);
    const float* c = rateRows[row];
    const float w8 = 256.0f * theta * c[1];
    const float w9 = 2.0f * w8 * c[3];
    w[8] = std::min(w8, wMax);
    w[9] = std::min(w9, wMax);
    // s8 = 256 h c0 and s9 = 2 s8 c2, scaled down with a held angle.
    const float s8 = 256.0f * h * c[0];
    r[8] = 1.0f - (w8 > wMax ? s8 * wMax / w8 : s8);
    const float s9 = 2.0f * s8 * c[2];
    r[9] = 1.0f - (w9 > wMax ? s9 * wMax / w9 : s9);
    for (int k = 0; k < bands; ++k)
    {
        const float r2 = r[k] * r[k];
        e[k] = -r2;
        d[k] = 4.0f * r2 * std::cos(w[k]) / (1.0f + r2);
        norm[k] = (1.0f - 0.33f * w[k]) * w[k];
    }
    norm[9] *= c[4];
    norm[outputPosition] = 0.318f;
    banks[0] = banks[1] = Bank{};
}

bool GraphicEQ::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    setupBanks();
    reapplyParameters();
    std::copy(std::begin(targets), std::end(targets), weights);
    settled = true;
    turn = outputPosition;
    flushGrid.reset();
    return true;
}

template <bool Lanes>
float GraphicEQ::step(Bank& bank, float x) noexcept
{
    const float t2 = x + 1e-11f - bank.x2;
    const float t1 = x + 1e-11f - bank.x1;
    bank.x2 = bank.x1;
    bank.x1 = x;
    bank.b += cb * (gb * x - bank.b);
    alignas(16) float y[12];
    if constexpr (Lanes)
    {
        const Lane4 t(t2);
        for (int g = 0; g < 8; g += 4)
        {
            const Lane4 y1 = Lane4::load_aligned(bank.y1 + g), y2 = Lane4::load_aligned(bank.y2 + g);
            const Lane4 v = Lane4::load_aligned(d + g) * y1 + Lane4::load_aligned(e + g) * y2 + t;
            v.store_aligned(y + g);
            y1.store_aligned(bank.y2 + g);
            v.store_aligned(bank.y1 + g);
        }
    }
    else
    {
        for (int k = 0; k < 8; ++k)
        {
            y[k] = d[k] * bank.y1[k] + e[k] * bank.y2[k] + t2;
            bank.y2[k] = bank.y1[k];
            bank.y1[k] = y[k];
        }
    }
    y[8] = d[8] * bank.y1[8] + e[8] * bank.y2[8] + t2;
    y[9] = d[9] * bank.y1[9] + e[9] * bank.y2[9] + t1;
    for (int k = 8; k < bands; ++k)
    {
        bank.y2[k] = bank.y1[k];
        bank.y1[k] = y[k];
    }
    // Summed in band order in both forms, so lanes and scalar agree to the bit.
    float sum = bank.b;
    for (int k = 0; k < bands; ++k)
        sum += weights[k] * y[k];
    return sum * weights[outputPosition];
}

template <bool Lanes>
void GraphicEQ::render(const float* const* in, float* const* out, std::int64_t frames) noexcept
{
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = in[0][i], r = in[1][i];
        out[0][i] = step<Lanes>(banks[0], l);
        out[1][i] = step<Lanes>(banks[1], r);
        weights[turn] += (targets[turn] - weights[turn]) * alpha;
        turn = turn == 0 ? outputPosition : turn - 1;
        if (flushGrid.frameEndsCell())
        {
            for (Bank& bank : banks)
                if (bank.b * bank.b < 1e-8f)
                    bank.b = 0.0f;
        }
    }
}

void GraphicEQ::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        if (!settled)
        {
            std::copy(std::begin(targets), std::end(targets), weights);
            settled = true;
        }
        // The turn and the flush grid go on counting the silent frames.
        const auto skipped = static_cast<int>(frames % (outputPosition + 1));
        turn = (turn - skipped + outputPosition + 1) % (outputPosition + 1);
        flushGrid.advance(frames);
        return;
    }
    settled = false;
    const float* ins[2] = {in[0] + offset, in[1] + offset};
    float* outs[2] = {out[0] + offset, out[1] + offset};
    if (useLanes)
        render<true>(ins, outs, frames);
    else
        render<false>(ins, outs, frames);
}
} // namespace Olvex::J5M
