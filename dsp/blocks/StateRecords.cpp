#include "StateRecords.h"

#include <algorithm>
#include <cmath>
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

/** Stopband attenuation (a power ratio) of the design of order 2 n + 1 for q. */
double halfBandLeak(double q, int n) noexcept
{
    const double a = 4.0 * std::pow(q, 0.5 * (2.0 * n + 1.0)); // from order = log(a^2 / 16) / log(q)
    return a / (1.0 + a);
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
} // namespace

void HilbertPair::design(double sampleRate) noexcept
{
    reset();
    if (!(sampleRate > 0.0) || sampleRate == 44100.0)
        return;
    // The band edges stay in Hz: the transition is 0.002 of 44.1 kHz. The count of
    // coefficients that keeps 44.1 kHz's phase error there is seldom whole; it is taken to the
    // nearest multiple of four, so that both chains keep an even count, as 44.1 kHz's six do:
    // below its band the pair then turns the same way, and the shifter's feedback, which
    // rings longest in its lowest octaves, falls in the same time (at full feedback within
    // 10 % from 22.05 to 192 kHz; an odd count per chain halved it).
    constexpr double referenceTransition = 0.002;
    constexpr int referenceCount = 12;
    double k, q;
    halfBandModulus(referenceTransition, k, q);
    const double leak = halfBandLeak(q, referenceCount);
    halfBandModulus(std::min(referenceTransition * 44100.0 / sampleRate, 0.2), k, q);
    const double a = leak / (1.0 - leak);
    const double needed = 0.5 * (std::log(a * a / 16.0) / std::log(q) - 1.0);
    const int n = std::clamp(4 * static_cast<int>(std::lround(0.25 * needed)), 4, 2 * maxSections);
    double c[2 * maxSections];
    halfBandCoefficients(k, q, n, c);
    sectionsA = sectionsB = n / 2;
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
