#include "GraphicEQ.h"

#include "dsp/core/DesignLimits.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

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

/** Tuning of resonators 8 and 9 at 44.1 kHz: c0 .. c4. */
constexpr float tuning[5] = {0.86f, 1.27f, 0.78f, 0.91f, 1.8f};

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

namespace
{
/** One bank's resonators as designed for a rate: feedback pair d, e and normalisation n. */
struct Resonators
{
    float d[GraphicEQ::bands], e[GraphicEQ::bands], n[GraphicEQ::bands];
};

/** The bank designed at 44.1 kHz: angles 2^k theta, radii 1 - 2^k theta / 2, and resonators 8
    and 9 tuned by their constants. */
Resonators designAt44k() noexcept
{
    const float theta = 156.25f / 44100.0f;
    const float h = 0.5f * theta;
    float w[GraphicEQ::bands], r[GraphicEQ::bands];
    for (int k = 0; k < 8; ++k)
    {
        w[k] = static_cast<float>(1 << k) * theta;
        r[k] = 1.0f - 0.5f * w[k]; // 1 - p h, h being theta / 2
    }
    const float* c = tuning;
    w[8] = 256.0f * theta * c[1];
    w[9] = 2.0f * w[8] * c[3];
    const float s8 = 256.0f * h * c[0];
    r[8] = 1.0f - s8;
    r[9] = 1.0f - 2.0f * s8 * c[2];
    Resonators out{};
    for (int k = 0; k < GraphicEQ::bands; ++k)
    {
        const float r2 = r[k] * r[k];
        out.e[k] = -r2;
        out.d[k] = 4.0f * r2 * std::cos(w[k]) / (1.0f + r2);
        out.n[k] = (1.0f - 0.33f * w[k]) * w[k];
    }
    out.n[9] *= c[4];
    return out;
}

using Complex = std::complex<double>;
constexpr double designRate = 44100.0;
constexpr int fitPoints = 80;

/** One bank's output at a frequency, split into the resonators' terms (without their weights)
    and the low branch's, before the output weight. */
void terms(const Resonators& b, double cb, double fs, double hz, Complex* v, Complex& low) noexcept
{
    const Complex z1 = std::polar(1.0, -6.283185307179586 * hz / fs);
    for (int k = 0; k < GraphicEQ::bands; ++k)
        v[k] = (k < 9 ? 1.0 - z1 * z1 : 1.0 - z1) / (1.0 - static_cast<double>(b.d[k]) * z1 - static_cast<double>(b.e[k]) * z1 * z1);
    low = cb * -4.0 / (1.0 - (1.0 - cb) * z1);
}

/** x := the solution of a x = y (n = bands; partial pivoting); false when a is singular. */
bool solve(double (*a)[GraphicEQ::bands], double* y) noexcept
{
    constexpr int n = GraphicEQ::bands;
    for (int c = 0; c < n; ++c)
    {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        if (!(std::fabs(a[p][c]) > 1e-300))
            return false;
        std::swap(a[c], a[p]);
        std::swap(y[c], y[p]);
        for (int r = 0; r < n; ++r)
        {
            if (r == c)
                continue;
            const double f = a[r][c] / a[c][c];
            for (int j = c; j < n; ++j)
                a[r][j] -= f * a[c][j];
            y[r] -= f * y[c];
        }
    }
    for (int c = 0; c < n; ++c)
        y[c] /= a[c][c];
    return true;
}

/** The 44.1 kHz design carried to another rate, so the flat response and each band sound as
    they do at 44.1 kHz: every resonator keeps its poles' frequency and decay in seconds (a pole
    p becomes p^(44100 / fs)), and the ten normalisations are fitted (Gauss-Newton on the
    relative magnitude over 20 Hz to 20 kHz, or 0.45 of the rate) to the 44.1 kHz bank's
    magnitude. (Designed by the rate's own formulas, the bands moved with the warp of their
    angles and the zeros at half the rate, and the rows for 88.2 kHz and up retuned the 8 kHz
    band to 6.1 kHz: the flat bank stood 1.4 dB higher at 6 kHz at 96 kHz.) */
Resonators carriedDesign(float fs) noexcept
{
    const Resonators base = designAt44k();
    const double ratio = designRate / fs;
    const double wMax = 6.283185307179586 * maxDesignRatio;
    Resonators out = base;
    for (int k = 0; k < GraphicEQ::bands; ++k)
    {
        // Poles of z^2 - d z - e.
        const double d = base.d[k], e = base.e[k], disc = d * d + 4.0 * e;
        double nd, ne, centre;
        if (disc < 0.0)
        {
            // A pole held at the design limit (bands 8 and 9 below 32 kHz) keeps its radius: it
            // stays inside the unit circle.
            const double radius = std::sqrt(-e), angle = std::acos(std::clamp(0.5 * d / radius, -1.0, 1.0));
            const double r = std::pow(radius, ratio), a = std::min(angle * ratio, wMax);
            nd = 2.0 * r * std::cos(a);
            ne = -r * r;
            centre = angle * designRate / 6.283185307179586;
        }
        else
        {
            const double s = std::sqrt(disc), p1 = 0.5 * (d + s), p2 = 0.5 * (d - s);
            const double q1 = std::copysign(std::pow(std::fabs(p1), ratio), p1), q2 = std::copysign(std::pow(std::fabs(p2), ratio), p2);
            nd = q1 + q2;
            ne = -q1 * q2;
            centre = 100.0;
        }
        out.d[k] = static_cast<float>(nd);
        out.e[k] = static_cast<float>(ne);
        // A first normalisation: the 44.1 kHz resonator's gain at its centre.
        centre = std::min(centre, 0.45 * fs);
        Complex va[GraphicEQ::bands], vb[GraphicEQ::bands], low;
        terms(base, 0.2 * 156.25 / designRate, designRate, centre, va, low);
        terms(out, 0.2 * 156.25 / fs, fs, centre, vb, low);
        out.n[k] = static_cast<float>(base.n[k] * std::abs(va[k]) / std::max(std::abs(vb[k]), 1e-30));
    }

    const double top = std::min(20000.0, 0.45 * static_cast<double>(fs));
    const double cbBase = 0.2 * 156.25 / designRate, cbHere = 0.2 * 156.25 / fs;
    double target[fitPoints];
    Complex basis[fitPoints][GraphicEQ::bands], lows[fitPoints];
    for (int i = 0; i < fitPoints; ++i)
    {
        const double hz = 20.0 * std::pow(top / 20.0, static_cast<double>(i) / (fitPoints - 1));
        Complex va[GraphicEQ::bands], low;
        terms(base, cbBase, designRate, hz, va, low);
        Complex sum = low;
        for (int k = 0; k < GraphicEQ::bands; ++k)
            sum += static_cast<double>(base.n[k]) * va[k];
        target[i] = std::max(std::abs(sum), 1e-12);
        terms(out, cbHere, fs, hz, basis[i], lows[i]);
    }
    double n[GraphicEQ::bands];
    for (int k = 0; k < GraphicEQ::bands; ++k)
        n[k] = out.n[k];
    for (int iteration = 0; iteration < 6; ++iteration)
    {
        double a[GraphicEQ::bands][GraphicEQ::bands] = {}, y[GraphicEQ::bands] = {};
        for (int i = 0; i < fitPoints; ++i)
        {
            Complex sum = lows[i];
            for (int k = 0; k < GraphicEQ::bands; ++k)
                sum += n[k] * basis[i][k];
            const double m = std::max(std::abs(sum), 1e-12), residual = (target[i] - m) / target[i];
            double j[GraphicEQ::bands];
            for (int k = 0; k < GraphicEQ::bands; ++k)
                j[k] = (std::conj(sum) * basis[i][k]).real() / (m * target[i]);
            for (int r = 0; r < GraphicEQ::bands; ++r)
            {
                for (int c = 0; c < GraphicEQ::bands; ++c)
                    a[r][c] += j[r] * j[c];
                y[r] += j[r] * residual;
            }
        }
        for (int k = 0; k < GraphicEQ::bands; ++k)
            a[k][k] *= 1.001; // damped steps
        if (!solve(a, y))
            return out;
        // No weight falls below a tenth of its first normalisation: far below 44.1 kHz the
        // held bands 8 and 9 and band 7 become nearly alike and would trade signs.
        for (int k = 0; k < GraphicEQ::bands; ++k)
            n[k] = std::max(n[k] + y[k], 0.1 * static_cast<double>(out.n[k]));
    }
    for (double v : n)
        if (!(v < 100.0)) // not finite or far out: the first normalisations
            return out;
    for (int k = 0; k < GraphicEQ::bands; ++k)
        out.n[k] = static_cast<float>(n[k]);
    return out;
}
} // namespace

void GraphicEQ::setupBanks() noexcept
{
    const float fs = std::max(sampleRate, 1.0f);
    const float theta = 156.25f / fs;
    cb = 0.2f * theta;
    alpha = 4.0f * theta;
    const Resonators b = fs == static_cast<float>(designRate) ? designAt44k() : carriedDesign(fs);
    for (int k = 0; k < bands; ++k)
    {
        d[k] = b.d[k];
        e[k] = b.e[k];
        norm[k] = b.n[k];
    }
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
