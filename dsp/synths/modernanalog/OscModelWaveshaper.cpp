#include "dsp/synths/modernanalog/OscillatorModelBank.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Olvex::J5M
{
namespace waveshaperDetail
{
struct Knot
{
    double x;
    double y;
};

// Monotone piecewise-cubic (Fritsch-Carlson) interpolation through knots with rising x: smooth,
// and never overshoots, so every local extremum of the curve is a knot.
double monotoneCubic(const std::vector<Knot>& k, double x)
{
    const std::size_t n = k.size();
    if (x <= k.front().x)
        return k.front().y;
    if (x >= k.back().x)
        return k.back().y;
    std::size_t i = 0;
    while (k[i + 1].x < x)
        ++i;
    auto secant = [&](std::size_t j) { return (k[j + 1].y - k[j].y) / (k[j + 1].x - k[j].x); };
    auto slope = [&](std::size_t j) {
        if (j == 0)
            return secant(0);
        if (j == n - 1)
            return secant(n - 2);
        const double a = secant(j - 1), b = secant(j);
        if (a * b <= 0.0)
            return 0.0;
        const double wa = 2.0 * (k[j + 1].x - k[j].x) + (k[j].x - k[j - 1].x);
        const double wb = (k[j + 1].x - k[j].x) + 2.0 * (k[j].x - k[j - 1].x);
        return (wa + wb) / (wa / a + wb / b);
    };
    const double h = k[i + 1].x - k[i].x;
    const double t = (x - k[i].x) / h;
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * k[i].y + (t3 - 2 * t2 + t) * h * slope(i) + (-2 * t3 + 3 * t2) * k[i + 1].y
           + (t3 - t2) * h * slope(i + 1);
}

// Curves 0, 1 and 3 through their listed entries (every 16th); the others are closed forms.
constexpr double listed[3][17] = {
    {-32767, -18875, -17537, -16877, -16384, -15890, -15230, -13892, 0, 13892, 15230, 15890, 16384, 16877, 17537,
     18875, 32767},
    {-32767, -25229, -21845, -19019, -16384, -13748, -10922, -7538, 0, 7538, 10922, 13748, 16384, 19019, 21845, 25229,
     32767},
    {0, -11327, -28018, -28846, -24861, -17404, -8990, -2454, 0, 2454, 8990, 17404, 24861, 28846, 28018, 11327, 0}};

struct Curves
{
    std::int16_t c[WaveshaperOscModel::curveCount][WaveshaperOscModel::curveSize];
    Curves()
    {
        for (int row = 0; row < 3; ++row)
        {
            std::vector<Knot> k;
            for (int j = 0; j <= 16; ++j)
                k.push_back({16.0 * j, listed[row][j]});
            if (row == 0)
            {
                // Curve 0 jumps at the middle: 0 at entry 128, about +-0.37 beside it.
                std::vector<Knot> lower(k.begin(), k.begin() + 8), upper(k.begin() + 9, k.end());
                lower.push_back({127.0, -12124.0});
                upper.insert(upper.begin(), Knot{129.0, 12124.0});
                for (int i = 0; i < 257; ++i)
                    c[0][i] = static_cast<std::int16_t>(std::lround(
                        i < 128 ? monotoneCubic(lower, i) : (i == 128 ? 0.0 : monotoneCubic(upper, i))));
                continue;
            }
            const int curve = row == 1 ? 1 : 3;
            for (int i = 0; i < 257; ++i)
                c[curve][i] = static_cast<std::int16_t>(std::lround(monotoneCubic(k, i)));
        }
        for (int i = 0; i < 257; ++i)
        {
            const double x = (i - 128) / 128.0;
            c[2][i] = static_cast<std::int16_t>(std::lround(32767.0 * x)); // identity
            c[4][i] = static_cast<std::int16_t>(std::lround(32767.0 * std::sin(1.5 * M_PI * x)));
        }
    }
};

// Folding curve through knots over entries 0..512, stored after one leading entry with two
// trailing guards. Zero crossings sit half-way between the entries where the sign changes.
struct Fold
{
    float t[WaveshaperOscModel::foldSize];
    explicit Fold(const std::vector<Knot>& k)
    {
        for (int j = 0; j <= 512; ++j)
            t[j + 1] = static_cast<float>(monotoneCubic(k, j));
        t[0] = t[1];
        t[514] = t[515] = t[513];
    }
};

// Odd about entry 256: the knots of the lower half and their mirror images.
std::vector<Knot> oddKnots(std::initializer_list<Knot> lowerHalf, double first, double last)
{
    std::vector<Knot> k{{0.0, first}};
    k.insert(k.end(), lowerHalf.begin(), lowerHalf.end());
    k.push_back({256.0, 0.0});
    for (auto it = std::rbegin(lowerHalf); it != std::rend(lowerHalf); ++it)
        k.push_back({512.0 - it->x, -it->y});
    k.push_back({512.0, last});
    return k;
}

const Curves curves;
// foldA: -0.998 to +0.998 with extrema at 96, 107, 150, 176, 210 and 240 (and mirrors).
const Fold foldATable(oddKnots({{96, -0.826}, {107, -0.831}, {150, -0.364}, {176, -0.692}, {195.5, 0.0},
                                {210, 0.516}, {223.5, 0.0}, {240, -0.779}},
                               -0.998, 0.998));
// foldB: +0.999 to -1.0 with extrema at 121, 155, 182, 211 and 241 (and mirrors with opposite sign).
const Fold foldBTable(oddKnots({{110.5, 0.0}, {121, -0.568}, {133.5, 0.0}, {155, 0.693}, {170.5, 0.0},
                                {182, -0.611}, {195.5, 0.0}, {211, 0.665}, {227.5, 0.0}, {241, -0.640}},
                               0.999, -1.0));
} // namespace waveshaperDetail

const std::int16_t (&WaveshaperOscModel::shapeCurves())[curveCount][curveSize] { return waveshaperDetail::curves.c; }
const float (&WaveshaperOscModel::foldA())[foldSize] { return waveshaperDetail::foldATable.t; }
const float (&WaveshaperOscModel::foldB())[foldSize] { return waveshaperDetail::foldBTable.t; }

float WaveshaperOscModel::fold(const float (&table)[foldSize], float u) noexcept
{
    const float x = (u + 0.5f) * 512.0f;
    int i = static_cast<int>(x);
    i = i < 0 ? 0 : (i > 512 ? 512 : i); // inputs stay inside -0.5..0.5; this only guards the reads
    const float f = x - static_cast<float>(i);
    return table[i + 1] + (table[i + 2] - table[i + 1]) * f;
}

float WaveshaperOscModel::curve(float shapePosition, float v) noexcept
{
    const auto& c = waveshaperDetail::curves.c;
    const float x = v * 127.0f + 128.0f;
    const int whole = static_cast<int>(x);
    const int n = whole & 255;
    const float fr = x - static_cast<float>(whole);
    int k = static_cast<int>(shapePosition);
    k = k < 0 ? 0 : (k > 3 ? 3 : k);
    const float blend = shapePosition - static_cast<float>(k);
    const float a = static_cast<float>(c[k][n]) + static_cast<float>(c[k][n + 1] - c[k][n]) * fr;
    const float b = static_cast<float>(c[k + 1][n]) + static_cast<float>(c[k + 1][n + 1] - c[k + 1][n]) * fr;
    return (a + (b - a) * blend) * (1.0f / 32768.0f);
}

void WaveshaperOscModel::start(float newRate, float startPhase) noexcept
{
    core.start(startPhase, 0.5f);
    core.rising = startPhase <= 0.5f;
    sineCore.start(startPhase);
    lpState = 0.0f;
    rate = newRate;
    smoothK = smoothingCoefficient(5.0f, rate / 4.0f);
    countdown = 1;
    period = 4;
}

void WaveshaperOscModel::controls(bool reset, const float* p) noexcept
{
    const float m = std::fabs(p[1] - 0.5f) * 5.0f + 3.0f;
    float r = p[6] / rate;
    r = r > 0.0f ? r : 0.0f; // also a NaN note frequency
    // Full curve amount up to m r = 1/32, none from m r = 1/2; the drives fall faster.
    const float o = std::clamp(1.0f - (m * r - 1.0f / 32.0f) / (15.0f / 32.0f), 0.0f, 1.0f);
    const float q = std::clamp(1.0f - (3.0f * m * r - 1.0f / 24.0f) / (11.0f / 24.0f), 0.0f, 1.0f);
    const float q3 = q * q * q;
    drive1Target = p[2] * 0.46f * q3 + 0.03f;
    drive2Target = p[4] * 0.46f * q3 + 0.03f;
    mixTarget = p[5] * p[5];
    turnTarget = p[1] * 0.49f + 0.5f;
    shapeTarget = (o * o * o * (p[0] - 0.5f) + 0.5f) * 3.9999f;
    lpCoefTarget = smoothingCoefficient(100.0f * std::pow(200.0f, p[3]), rate); // 100..20000 Hz
    if (reset)
    {
        shape = shapeTarget;
        drive1 = drive1Target;
        drive2 = drive2Target;
        mix = mixTarget;
        turn = turnTarget;
        lpCoef = lpCoefTarget;
    }
    countdown = 1;
    period = 4;
}

float WaveshaperOscModel::render(float f) noexcept
{
    if (--countdown <= 0)
    {
        countdown = period;
        shape += (shapeTarget - shape) * smoothK;
        drive1 += (drive1Target - drive1) * smoothK;
        drive2 += (drive2Target - drive2) * smoothK;
        mix += (mixTarget - mix) * smoothK;
        turn += (turnTarget - turn) * smoothK;
        lpCoef += (lpCoefTarget - lpCoef) * smoothK;
    }
    float inc = f / rate;
    inc = inc > 0.000001f ? (inc < 0.25f ? inc : 0.25f) : 0.000001f;
    // The turning point keeps two increments from either end (0.5 at the top pitch).
    if (turn < 2.0f * inc)
        turn = 2.0f * inc;
    else if (turn > 1.0f - 2.0f * inc)
        turn = 1.0f - 2.0f * inc;
    const float v = core.step(inc, turn);
    const float t = sineCore.step(inc);
    const float y = curve(shape, v);
    const float a = fold(foldA(), y * drive1);
    lpState += (a - lpState) * lpCoef;
    const float b = fold(foldB(), lpState * drive2);
    const float sp = 0.25f * t + 0.5f;
    const float s = readSine1024(sp - std::floor(sp));
    return ((b - s) * mix + s) * 0.7f;
}
} // namespace Olvex::J5M
