#include "StateRecords.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>

namespace Olvex::J5M
{
void HilbertPair::clearState() noexcept
{
    std::fill(std::begin(input), std::end(input), 0.0f);
    for (int k = 0; k < maxSections; ++k)
        chainA[k][0] = chainA[k][1] = chainB[k][0] = chainB[k][1] = 0.0f;
    outputA = outputB = 0.0f;
    signs[0] = 1.0f;
    signs[1] = -1.0f;
    signs[2] = -1.0f;
    signs[3] = 1.0f;
    dcOffset = -1e-10f;
}

void HilbertPair::reset() noexcept
{
    static constexpr float a[6] = {0.06383595f, 0.42210123f, 0.73875016f, 0.89827627f, 0.96340972f, 0.98931813f};
    static constexpr float b[6] = {0.22562177f, 0.60083312f, 0.83503032f, 0.93838328f, 0.97909510f, 0.99672395f};
    *this = HilbertPair();
    clearState();
    sectionsA = sectionsB = 6;
    std::copy(std::begin(a), std::end(a), coefficientsA);
    std::copy(std::begin(b), std::end(b), coefficientsB);
}

namespace
{
/** The modular constant q and k of the elliptic two-path half-band design whose transition
    band is tbw of the rate wide (centred on a quarter of the rate). */
void halfBandModulus(double tbw, double& k, double& q) noexcept
{
    const double t = std::tan((1.0 - 2.0 * tbw) * 0.7853981633974483);
    k = t * t;
    const double root = std::sqrt(std::sqrt(1.0 - k * k));
    const double e = 0.5 * (1.0 - root) / (1.0 + root);
    const double e4 = e * e * e * e;
    q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
}

/** The n coefficients, ascending, of the elliptic two-path half-band design for k and q. */
void halfBandCoefficients(double k, double q, int n, double* out) noexcept
{
    const double order = 2.0 * n + 1.0;
    const double pi = 3.141592653589793;
    for (int index = 0; index < n; ++index)
    {
        const double c = index + 1.0;
        double num = 0.0, den = 0.0;
        double sign = 1.0;
        for (int i = 0; i < 64; ++i, sign = -sign)
        {
            const double term = std::pow(q, static_cast<double>(i) * (i + 1)) * std::sin((2.0 * i + 1.0) * c * pi / order) * sign;
            num += term;
            if (std::fabs(term) < 1e-100)
                break;
        }
        sign = -1.0;
        for (int i = 1; i < 64; ++i, sign = -sign)
        {
            const double term = std::pow(q, static_cast<double>(i) * i) * std::cos(2.0 * i * c * pi / order) * sign;
            den += term;
            if (std::fabs(term) < 1e-100)
                break;
        }
        const double w = num * std::pow(q, 0.25) / (den + 0.5);
        const double w2 = w * w;
        const double x = std::sqrt(std::max((1.0 - w2 * k) * (1.0 - w2 / k), 0.0)) / (1.0 + w2);
        out[index] = (1.0 - x) / (1.0 + x);
    }
}

/** What the pair's design for a rate is held to: 44.1 kHz's turn of chain A's output with
    the sample the shifter's feedback waits, at the same frequency in Hz from 15 Hz to 5 kHz (or
    a fifth of the rate), and the phase between the chains from 15 Hz to a quarter of the rate
    (90 degrees from 40 Hz up, below it 44.1 kHz's; the pair mirrors its error about a quarter
    of the rate). */
class PairFit
{
public:
    static constexpr int tonePoints = 60;
    static constexpr int turnPoints = 60;
    static constexpr int residuals = tonePoints + turnPoints;

    explicit PairFit(double rate) noexcept : fs(rate)
    {
        const HilbertPair table = [] { HilbertPair p; p.reset(); return p; }();
        const double turnTop = std::min(5000.0, 0.2 * fs), phaseTop = 0.25 * fs;
        for (int j = 0; j < tonePoints; ++j)
        {
            // Below the band (40 Hz) the chains part as 44.1 kHz's do.
            const double hz = 15.0 * std::pow(phaseTop / 15.0, j / (tonePoints - 1.0));
            toneW[j] = 6.283185307179586 * hz / fs;
            toneTarget[j] = hz < 40.0 ? chainsApart(table.coefficientsA, table.coefficientsB, 6, 6.283185307179586 * hz / 44100.0) : 90.0;
        }
        for (int j = 0; j < turnPoints; ++j)
        {
            const double hz = 15.0 * std::pow(turnTop / 15.0, j / (turnPoints - 1.0));
            turnW[j] = 6.283185307179586 * hz / fs;
            target[j] = loopTurn(table.coefficientsA, 6, 6.283185307179586 * hz / 44100.0);
        }
    }

    /** Residuals for the coefficients (ascending; chain A takes the even places). */
    void residualsOf(const double* c, int n, double* r) const noexcept
    {
        double chainA[maxCount / 2], chainB[maxCount / 2];
        for (int i = 0; i < n / 2; ++i)
        {
            chainA[i] = c[2 * i];
            chainB[i] = c[2 * i + 1];
        }
        for (int j = 0; j < tonePoints; ++j)
            r[j] = (chainsApart(chainA, chainB, n / 2, toneW[j]) - toneTarget[j]) / 0.01; // a hundredth of a degree
        for (int j = 0; j < turnPoints; ++j)
            r[tonePoints + j] = std::arg(loopTurn(chainA, n / 2, turnW[j]) / target[j]) * 57.29577951308232 / 0.5; // half a degree
    }

    /** The largest distance in degrees from the chains' target parting. */
    double phaseError(const double* c, int n) const noexcept
    {
        double r[residuals];
        residualsOf(c, n, r);
        double worst = 0.0;
        for (int j = 0; j < tonePoints; ++j)
            worst = std::max(worst, std::fabs(r[j]) * 0.01);
        return worst;
    }

    static constexpr int maxCount = 2 * HilbertPair::maxSections;

private:
    /** Degrees from chain A's output to chain B's (with its sample of delay and sign) at w. */
    template <typename T>
    static double chainsApart(const T* a, const T* b, int sections, double w) noexcept
    {
        const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
        std::complex<double> ha = 1.0, hb = -std::polar(1.0, -w);
        for (int i = 0; i < sections; ++i)
        {
            ha *= (static_cast<double>(a[i]) - z2) / (1.0 - static_cast<double>(a[i]) * z2);
            hb *= (static_cast<double>(b[i]) - z2) / (1.0 - static_cast<double>(b[i]) * z2);
        }
        return std::arg(hb / ha) * 57.29577951308232;
    }

    /** The turn of chain A's output with the sample the feedback waits (and the pair's
        polarity) at w. */
    template <typename T>
    static std::complex<double> loopTurn(const T* a, int sections, double w) noexcept
    {
        const std::complex<double> z2 = std::polar(1.0, -2.0 * w);
        std::complex<double> h = std::polar(sections % 2 == 0 ? 1.0 : -1.0, -w);
        for (int i = 0; i < sections; ++i)
            h *= (static_cast<double>(a[i]) - z2) / (1.0 - static_cast<double>(a[i]) * z2);
        return h;
    }

    double fs;
    double toneW[tonePoints] = {};
    double toneTarget[tonePoints] = {}; ///< degrees
    double turnW[turnPoints] = {};
    std::complex<double> target[turnPoints] = {}; ///< 44.1 kHz's turn at the same frequency
};

/** Solves a x = y (n by n, pivoted elimination) in place; false when singular. */
bool solveSmall(double (*a)[PairFit::maxCount], double* y, int n) noexcept
{
    for (int c = 0; c < n; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (!(std::fabs(a[pivot][c]) > 1e-300))
            return false;
        if (pivot != c)
        {
            for (int j = 0; j < n; ++j)
                std::swap(a[c][j], a[pivot][j]);
            std::swap(y[c], y[pivot]);
        }
        for (int r = c + 1; r < n; ++r)
        {
            const double f = a[r][c] / a[c][c];
            for (int j = c; j < n; ++j)
                a[r][j] -= f * a[c][j];
            y[r] -= f * y[c];
        }
    }
    for (int c = n - 1; c >= 0; --c)
    {
        for (int j = c + 1; j < n; ++j)
            y[c] -= a[c][j] * y[j];
        y[c] /= a[c][c];
    }
    return true;
}

/** Levenberg-Marquardt on u = log(1 - c) (every coefficient stays inside 0..1) from the
    coefficients given; they are left at the best fit found. */
double refine(const PairFit& fit, double* c, int n) noexcept
{
    constexpr int m = PairFit::residuals, maxN = PairFit::maxCount;
    double u[maxN], r[m], trial[m], jac[m][maxN], cs[maxN];
    for (int i = 0; i < n; ++i)
        u[i] = std::log(1.0 - c[i]);
    const auto toCoefficients = [n](const double* from, double* to) {
        for (int i = 0; i < n; ++i)
            to[i] = 1.0 - std::exp(from[i]);
    };
    const auto cost = [](const double* res) {
        double s = 0.0;
        for (int i = 0; i < m; ++i)
            s += res[i] * res[i];
        return s;
    };
    fit.residualsOf(c, n, r);
    double current = cost(r), lambda = 1e-2;
    for (int iteration = 0; iteration < 200; ++iteration)
    {
        for (int p = 0; p < n; ++p)
        {
            const double keep = u[p];
            u[p] += 1e-6;
            toCoefficients(u, cs);
            fit.residualsOf(cs, n, trial);
            for (int i = 0; i < m; ++i)
                jac[i][p] = (trial[i] - r[i]) * 1e6;
            u[p] = keep;
        }
        double normal[maxN][maxN], gradient[maxN];
        for (int p = 0; p < n; ++p)
        {
            gradient[p] = 0.0;
            for (int i = 0; i < m; ++i)
                gradient[p] += jac[i][p] * r[i];
            for (int q = 0; q < n; ++q)
            {
                double s = 0.0;
                for (int i = 0; i < m; ++i)
                    s += jac[i][p] * jac[i][q];
                normal[p][q] = s;
            }
        }
        bool improved = false;
        for (int attempt = 0; attempt < 10 && !improved; ++attempt)
        {
            double a[maxN][maxN], step[maxN], next[maxN];
            for (int p = 0; p < n; ++p)
            {
                for (int q = 0; q < n; ++q)
                    a[p][q] = normal[p][q] + (p == q ? lambda * (normal[p][p] + 1e-9) : 0.0);
                step[p] = -gradient[p];
            }
            if (solveSmall(a, step, n))
            {
                for (int p = 0; p < n; ++p)
                    next[p] = std::min(u[p] + step[p], -1e-3);
                toCoefficients(next, cs);
                fit.residualsOf(cs, n, trial);
                const double tried = cost(trial);
                if (tried < current)
                {
                    improved = true;
                    current = tried;
                    std::copy_n(next, n, u);
                    std::copy_n(trial, m, r);
                    lambda = std::max(lambda * 0.3, 1e-9);
                    continue;
                }
            }
            lambda *= 10.0;
        }
        if (!improved)
            break;
    }
    toCoefficients(u, c);
    return current;
}
} // namespace

void HilbertPair::design(double sampleRate) noexcept
{
    reset();
    if (!(sampleRate > 0.0) || sampleRate == 44100.0)
        return;
    // The band edges stay in Hz (the transition is 0.002 of 44.1 kHz) and the shifter's loop
    // keeps 44.1 kHz's phase in seconds. The elliptic design for the rate alone spreads its
    // poles over the octaves it spans, so its group delay in the audio band moved with the rate
    // (at 100 Hz 12 % longer at 22.05 kHz, 10 % shorter at 88.2 and 96 kHz, 7 % longer at
    // 192 kHz), and at 85 % feedback the fall came up to 24 % sooner or later. So it is the
    // start of a fit (Levenberg-Marquardt) to 44.1 kHz's loop phase with the 90 degrees held.
    // Two coefficients an octave of rate past 44.1 kHz's twelve: the count at which the fit
    // holds both. An odd count per chain turns the outputs by 180 degrees at low frequencies;
    // the polarity takes that back (without it the feedback fell a quarter sooner or later).
    const int n = std::clamp(2 * static_cast<int>(std::lround(6.0 + std::log2(sampleRate / 44100.0))), 4, 2 * maxSections);
    double k, q;
    halfBandModulus(std::min(0.002 * 44100.0 / sampleRate, 0.2), k, q);
    double c[2 * maxSections], fitted[2 * maxSections];
    halfBandCoefficients(k, q, n, c);
    std::copy_n(c, n, fitted);
    const PairFit fit(sampleRate);
    refine(fit, fitted, n);
    // A fit that lost the 90 degrees (no host's rate) keeps the elliptic design.
    if (fit.phaseError(fitted, n) <= std::max(0.15, fit.phaseError(c, n)))
        std::copy_n(fitted, n, c);
    sectionsA = sectionsB = n / 2;
    polarity = sectionsA % 2 == 0 ? 1.0f : -1.0f;
    for (int i = 0; i < maxSections; ++i)
    {
        coefficientsA[i] = i < sectionsA ? static_cast<float>(c[2 * i]) : 0.0f;
        coefficientsB[i] = i < sectionsB ? static_cast<float>(c[2 * i + 1]) : 0.0f;
    }
}

void FilterState::reset() noexcept { *this = FilterState(); }

void clearResidualRing(ResidualRing& ring) noexcept { ring = ResidualRing(); }

void LadderFilter::init() noexcept
{
    values[1] = 0.155f;
    values[2] = values[3] = 0.0f;
    values[5] = 0.6092f;
    values[6] = values[7] = values[8] = 0.0f;
}
} // namespace Olvex::J5M
