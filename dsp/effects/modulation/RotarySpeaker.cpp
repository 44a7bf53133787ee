#include "RotarySpeaker.h"


#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString speedType("Slow|Stop|Fast");
const xvParameterTypeFloat slowType("%.1f", "Hz", 0.5f, 1.5f);
const xvParameterTypeFloat fastType("%.1f", "Hz", 3.0f, 9.0f);
const xvParameterTypeExp crossoverType("Hz", nullptr, 400.0f, 1600.0f);
const xvParameterTypeLoHiBal balanceType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString modelType("A|B");

enum Index : std::int64_t
{
    speedRow,
    slow,
    fast,
    xover,
    balanceRow,
    drive,
    width,
    mixRow,
    model,
    chorus,
    flaDepth,
    choDepth,
    count
};

const ParameterRow rows[] = {
    {"Speed", "Speed", &speedType, nullptr, 0, 0, 1.0f, 0},
    {"Slow", "Slow Speed", &slowType, nullptr, 1, 0, 0.5f, 0},
    {"Fast", "Fast Speed", &fastType, nullptr, 2, 0, 0.5f, 0},
    {"Xover", "Crossover", &crossoverType, nullptr, 3, 0, 0.5f, 0},
    {"Balance", "Lo/Hi Balance", &balanceType, nullptr, 4, 0, 0.5f, 0},
    {"Drive", "Overdrive", &percentType, nullptr, 5, 0, 0.2f, 0},
    {"Width", "Width", &percentType, nullptr, 6, 0, 1.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 7, 0, 1.0f, 0},
    {"Model", "Model", &modelType, nullptr, 8, 0, 0.0f, 0},
    {"Chorus", "Chorus", &percentType, nullptr, 9, 0, 0.5f, 0},
    {"FlaDepth", "Fla Mix", &percentType, nullptr, 10, 0, 0.45f, 0},
    {"ChoDepth", "Cho Mix", &percentType, nullptr, 11, 0, 0.5f, 0},
};

// Reflection coefficients k1..k20 of the model "B" horn, for its lattice at 14.7 kHz.
const float latticeSet[20] = {-0.486413f, 0.418845f, 0.190945f, 0.295647f, 0.014368f, 0.232066f, 0.268487f,
                              0.156058f,  0.275748f, 0.212702f, 0.108999f, 0.026464f, 0.236691f, 0.23234f,
                              -0.0814f,   0.179234f, 0.069965f, 0.258535f, -0.078043f, 0.236505f};

// Horn directivity over one turn (16 units), the last entry repeating the first.
const float directivity[17] = {0.31f, 0.28f, 0.32f, 0.13f, 0.05f, 0.24f, 0.5f, 0.77f, 0.97f,
                               0.67f, 0.33f, 0.28f, 0.21f, 0.28f, 0.16f, 0.38f, 0.31f};

constexpr float denormalGuard = 1e-8f;
/** The damping the horn path's two-integrator filters are held stable for: the pre-filter's is 1,
    the horn's 0.25 at least; their rate formulas pass the bound only below about 22 kHz. */
constexpr float twoStateDamping = 1.0f;

/** dB of the two-integrator low-pass (p1 -= c (x + p2 + q p1); p2 += c p1) at angle w of the rate. */
double twoStateLowPassDb(double c, double q, double w) noexcept
{
    const std::complex<double> z = std::polar(1.0, -w);
    const std::complex<double> d = 1.0 - (2.0 - c * q - c * c) * z + (1.0 - c * q) * z * z;
    return 20.0 * std::log10(c * c / std::max(std::abs(d), 1e-30));
}

/** The coefficient and damping of that low-pass at fs whose response from 50 Hz to 10 kHz (or
    0.45 fs) lies closest, in dB, to the one 44.1 kHz gives c44 with damping 1: the pair written
    for 44.1 kHz keeps its poles' place in neither Hz nor samples, so it is fitted. */
std::pair<float, float> fittedTwoState(double c44, double fs) noexcept
{
    constexpr int points = 48;
    double hz[points], goal[points];
    const double top = std::min(10000.0, 0.45 * fs);
    for (int i = 0; i < points; ++i)
    {
        hz[i] = 50.0 * std::pow(top / 50.0, i / (points - 1.0));
        goal[i] = twoStateLowPassDb(c44, 1.0, 6.283185307179586 * hz[i] / 44100.0);
    }
    const auto misfit = [&](double c, double q) noexcept {
        double e = 0.0;
        for (int i = 0; i < points; ++i)
        {
            const double d = twoStateLowPassDb(c, q, 6.283185307179586 * hz[i] / fs) - goal[i];
            e += d * d;
        }
        return e;
    };
    double c = c44 * 44100.0 / fs, q = 1.0, best = misfit(c, q);
    double stepC = 0.2 * c, stepQ = 0.2;
    for (int i = 0; i < 400 && stepC > 1e-7 * c; ++i)
    {
        bool moved = false;
        for (const auto& [dc, dq] : {std::pair{stepC, 0.0}, {-stepC, 0.0}, {0.0, stepQ}, {0.0, -stepQ}})
            if (c + dc > 0.0 && q + dq > 0.0)
                if (const double e = misfit(c + dc, q + dq); e < best)
                {
                    best = e;
                    c += dc;
                    q += dq;
                    moved = true;
                }
        if (!moved)
        {
            stepC *= 0.5;
            stepQ *= 0.5;
        }
    }
    return {static_cast<float>(c), static_cast<float>(q)};
}

/** A two-integrator section (p1 -= c (x + p2 + q p1); p2 += c p1) at fs whose poles stand where
    those of (c44, q44) at 44.1 kHz stand in Hz, and the gain that brings its band output
    (p1) at the poles' frequency to 44.1 kHz's: written in 1 / fs, the section's poles and band
    gain move with the rate. */
struct MappedSection
{
    float c, q, bandGain;
};

MappedSection mappedTwoState(double c44, double q44, double fs) noexcept
{
    const double ratio = 44100.0 / fs;
    // Poles: their sum S = 2 - c q - c^2 and product P = 1 - c q; each is raised to 44.1 / fs.
    const double sum = 2.0 - c44 * q44 - c44 * c44, product = 1.0 - c44 * q44;
    if (!(product > 0.0))
        return {static_cast<float>(c44 * ratio), static_cast<float>(q44), 1.0f};
    const double r = std::sqrt(product), cosine = sum / (2.0 * r);
    double newSum, newProduct = std::pow(product, ratio), angle44 = 0.0;
    if (cosine < 1.0)
    {
        angle44 = std::acos(std::max(-1.0, cosine));
        newSum = 2.0 * std::pow(r, ratio) * std::cos(angle44 * ratio);
    }
    else // two real poles
    {
        const double root = std::sqrt(std::max(0.0, sum * sum - 4.0 * product));
        newSum = std::pow(0.5 * (sum + root), ratio) + std::pow(std::max(0.0, 0.5 * (sum - root)), ratio);
    }
    const double c = std::sqrt(std::max(1e-12, 1.0 + newProduct - newSum));
    const double q = (1.0 - newProduct) / c;
    // The band output's response: -c (1 - 1/z) / (1 - S / z + P / z^2).
    const auto band = [](double cc, double s, double p, double w) noexcept {
        const std::complex<double> z = std::polar(1.0, -w);
        return std::abs(cc * (1.0 - z)) / std::max(std::abs(1.0 - s * z + p * z * z), 1e-30);
    };
    const double w44 = std::max(angle44, 1e-3);
    const double gain = band(c44, sum, product, w44) / std::max(band(c, newSum, newProduct, w44 * ratio), 1e-30);
    return {static_cast<float>(c), static_cast<float>(q), static_cast<float>(gain)};
}

/** Model B's lattice at 44.1 kHz: gain 0.3556 at 14.7 kHz (period 3). */
constexpr double modelBRate = 14700.0;
constexpr float modelBGain = 0.3556f;

/** The reflection coefficients and gain of the all-pole lattice of order RotarySpeaker::fittedOrder
    at the lattice rate lr whose response lies closest to 44.1 kHz's model B lattice in Hz, images
    included, up to lr / 2: the autocorrelation of that response's power on a grid of the band,
    then the recursion (in double, without a noise floor, which would fill the narrow valleys).
    Twenty poles at another rate miss the narrow peaks (a 6 kHz tone, on the flank of the 5.9 kHz
    one, came out 2 dB quieter); thirty-two hold it within 0.07 dB rms from 50 Hz to 7.35 kHz.
    Answers 0 where the recursion fails. */
float fittedLattice(float* out, double lr) noexcept
{
    constexpr int grid = 256, order = RotarySpeaker::fittedOrder, order44 = 20;
    double a44[order44 + 1] = {1.0}; // 44.1 kHz's lattice as a direct-form denominator
    for (int m = 1; m <= order44; ++m)
    {
        double previous[order44 + 1];
        std::copy_n(a44, m, previous);
        for (int i = 1; i < m; ++i)
            a44[i] = previous[i] + latticeSet[m - 1] * previous[m - i];
        a44[m] = latticeSet[m - 1];
    }
    double r[order + 1] = {};
    for (int i = 0; i < grid; ++i)
    {
        const double hz = 0.5 * lr * (i + 0.5) / grid;
        std::complex<double> d = 0.0;
        for (int n = 0; n <= order44; ++n)
            d += a44[n] * std::polar(1.0, -6.283185307179586 * hz * n / modelBRate);
        const double power = static_cast<double>(modelBGain) * modelBGain / std::max(std::norm(d), 1e-30);
        for (int k = 0; k <= order; ++k)
            r[k] += power * std::cos(6.283185307179586 * hz * k / lr) / grid;
    }
    double a[order + 1] = {1.0}, e = r[0];
    for (int m = 1; m <= order; ++m)
    {
        double acc = r[m];
        for (int i = 1; i < m; ++i)
            acc += a[i] * r[m - i];
        const double k = -acc / e;
        if (!(std::fabs(k) < 1.0) || !(e > 0.0))
            return 0.0f;
        double previous[order + 1];
        std::copy_n(a, m, previous);
        for (int i = 1; i < m; ++i)
            a[i] = previous[i] + k * previous[m - i];
        a[m] = k;
        e *= 1.0 - k * k;
        out[m - 1] = static_cast<float>(k);
    }
    return e > 0.0 ? static_cast<float>(std::sqrt(e)) : 0.0f;
}

float triangleFold(float x) noexcept { return x > 0.5f ? 1.0f - x : x; }

float wrapInto(float x, float period) noexcept
{
    if (!(x >= 0.0f && x < period)) // also catches a value that lies far outside
    {
        x = std::fmod(x, period);
        if (x < 0.0f)
            x += period;
        if (!(x >= 0.0f && x < period))
            x = 0.0f;
    }
    return x;
}
} // namespace

xvParameterTypeLoHiBal::xvParameterTypeLoHiBal() noexcept : xvParameterTypeFloat(nullptr, nullptr, 0.0f, 100.0f) {}

void xvParameterTypeLoHiBal::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    if (!out || capacity == 0)
        return;
    std::snprintf(out, capacity, "%.0f:%.0f", static_cast<double>(100.0f - 100.0f * n), static_cast<double>(100.0f * n));
}

RotarySpeaker::RotarySpeaker(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, 9, count);
}

void RotarySpeaker::updateRotorTargets() noexcept
{
    switch (speedType.normalisedToIndex(value(speedRow)))
    {
    case 0:
    {
        const float s = (value(slow) + 0.5f) * inverseSampleRate;
        hornTarget = 217.6f * s;
        drumTarget = 22.72f * s;
        break;
    }
    case 2:
    {
        const float s = (value(fast) + 0.5f) * inverseSampleRate;
        hornTarget = 1669.12f * s;
        drumTarget = 92.32f * s;
        break;
    }
    default: hornTarget = drumTarget = 0.0f; break;
    }
}

void RotarySpeaker::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case speedRow:
    case slow:
    case fast: updateRotorTargets(); break;
    case xover:
        crossover = stableIntegratorCoefficient(std::exp(1.386f * n + 8.7f) * inverseSampleRate, twoStateDamping);
        mapSections();
        break;
    case balanceRow: balanceTarget = n + 1e-8f; break;
    case drive:
        driveGainTarget = 8.0f * n;
        driveCoefficient = std::min((5000.0f * n * n + 3160.0f) * inverseSampleRate, maxOnePoleCoefficient);
        driveMixTarget = n - 0.5f * n * n;
        break;
    case width: widthFactor = 0.5f - 0.65f * n; break;
    case mixRow: mixTarget = n; break;
    case model: modelB = n >= 0.5f; break;
    case chorus: modulationDepth = 0.00136f * sampleRate * n; break;
    case flaDepth:
        damping = 0.6f - 0.35f * n;
        mapSections();
        break;
    default: break; // 11 is read per control period
    }
}

void RotarySpeaker::mapSections() noexcept
{
    crossK = 0.33f * crossover;
    crossQ = 1.0f;
    hornC = crossover;
    hornQ = damping;
    hornScale = 1.0f;
    hornOnePole = crossover;
    // The crossover and the horn filter keep 44.1 kHz's poles in Hz: as 1 / fs a held 6 kHz tone
    // through model A came out 0.3 dB quieter at 88.2 kHz and 0.6 dB at 192 at the defaults, up
    // to 2.3 dB at 192 kHz and 4.4 dB louder at 22.05 kHz at the highest crossover. Below
    // 22.05 kHz the formulas stay, as the pre-filter's does.
    if (sampleRate == 44100.0f || sampleRate < 22050.0f)
        return;
    const float c44 = stableIntegratorCoefficient(std::exp(1.386f * value(xover) + 8.7f) * (1.0f / 44100.0f), twoStateDamping);
    const MappedSection cross = mappedTwoState(0.33 * c44, 1.0, sampleRate);
    crossK = cross.c;
    crossQ = cross.q;
    const MappedSection horn = mappedTwoState(c44, damping, sampleRate);
    hornC = stableIntegratorCoefficient(horn.c, horn.q);
    hornQ = horn.q;
    hornScale = horn.bandGain;
    // Model B's one-pole c (1 + 1 / z) / (1 - (1 - c) / z) is a bilinear low-pass of twice the
    // gain with k = c / (2 - c). Above 44.1 kHz it keeps 44.1 kHz's level at 6 kHz, amid the
    // horn's band (as 1 / fs at the highest crossover 6 kHz came out 0.7 dB quieter at 88.2 and
    // 96 kHz, 1.1 dB at 192; the corner kept in Hz would leave it 0.4 dB louder at the default
    // crossover, for the Nyquist zero 44.1 kHz's response falls into).
    if (sampleRate > 44100.0f)
    {
        const float k = std::tan(3.14159265f * 6000.0f / sampleRate) * (c44 / (2.0f - c44)) / std::tan(3.14159265f * 6000.0f / 44100.0f);
        hornOnePole = 2.0f * k / (1.0f + k);
    }
}

bool RotarySpeaker::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    float r = sampleRate;
    std::int64_t period = 3;
    while (r > 64000.0f && period < LatticeFilter::maxChannels / 2)
    {
        r *= 0.5f;
        period *= 2;
    }
    // Below 44.1 kHz the lattice runs at 14.7 kHz or more: the rule above ran 44.1 kHz's set at
    // 7.35 kHz at 22.05 kHz, where model B passed 440 Hz 4.6 dB quieter and 6 kHz 5.7 dB louder.
    if (sampleRate > 0.0f && sampleRate < 44100.0f)
        period = std::max<std::int64_t>(1, static_cast<std::int64_t>(sampleRate / static_cast<float>(modelBRate)));
    // A lattice rate other than 14.7 kHz (16 kHz at 32, 48, 96 and 192 kHz, 22.05 kHz at
    // 22.05 kHz) takes coefficients fitted to 44.1 kHz's response, once per rate.
    const double latticeRate = static_cast<double>(sampleRate) / static_cast<double>(period);
    coefficientSet = std::fabs(latticeRate - modelBRate) <= 1.0 ? 2 : 0;
    if (coefficientSet == 0 && sampleRate != latticeFittedRate)
    {
        fittedGain = fittedLattice(fittedReflections, latticeRate);
        latticeFittedRate = sampleRate;
    }
    if (coefficientSet == 0 && fittedGain > 0.0f)
    {
        latticeGain = fittedGain;
        lattice.configure(fittedReflections, fittedOrder, &latticeGain, period);
    }
    else
    {
        coefficientSet = 2;
        latticeGain = modelBGain;
        lattice.configure(latticeSet, 20, &latticeGain, period);
    }
    lattice.clear();

    controlGrid.reset();
    write = 0;
    tap1 = tap2 = Tap{};
    hornGain[0] = hornGain[1] = hornGainStep[0] = hornGainStep[1] = 0.0f;
    hornD = hornG = hornO = 0.0f;
    z1 = z2 = driveState = 0.0f;
    hornPhase = hornSpeed = drumPhase = drumSpeed = 0.0f;

    const float fs2 = sampleRate * sampleRate;
    hornAcceleration = fs2 > 0.0f ? 22000.0f / fs2 : 0.0f;
    drumAcceleration = fs2 > 0.0f ? 300.0f / fs2 : 0.0f;
    // The drum gains follow the drum's rotation through a smoothing whose corner stays near
    // 14 Hz at every rate (as a fixed step per frame it followed the rate, and the drum's
    // swell was 3 dB deeper at 192 kHz than at 44.1 kHz).
    drumGlide = sampleRate > 0.0f ? std::min(1.0f, 0.002f * (44100.0f / sampleRate)) : 0.002f;
    // The balance glides toward a new setting with 44.1 kHz's time at every rate: as a fixed
    // step per control update (16 frames) it took a quarter of the time at 192 kHz.
    balanceGlide = sampleRate > 0.0f ? std::min(1.0f, 0.01f * (44100.0f / sampleRate)) : 0.01f;
    baseDelay = 0.0004f * sampleRate + 1.0f;
    preCoefficient = stableIntegratorCoefficient(20000.0f * inverseSampleRate, twoStateDamping);
    preDamping = twoStateDamping;
    // Model A's pre-filter keeps 44.1 kHz's response (written as 20000 / fs, it passed a 6 kHz
    // tone 1.9 dB quieter at 96 kHz and 2.4 dB at 192, 5.7 dB louder at 22.05 kHz). Fitted once
    // per rate: a preparation again at the same rate designs nothing. Below 22.05 kHz the fit
    // would copy 44.1 kHz's 3 kHz resonance close to the Nyquist frequency, where it rings up
    // (35 times full scale on noise at 8 kHz): the formula stays there.
    if (sampleRate != 44100.0f && sampleRate >= 22050.0f)
    {
        if (sampleRate != preFittedRate)
        {
            const auto [c, q] = fittedTwoState(20000.0 / 44100.0, sampleRate);
            fittedPre = {stableIntegratorCoefficient(c, q), q};
            preFittedRate = sampleRate;
        }
        preCoefficient = fittedPre.first;
        preDamping = fittedPre.second;
    }
    postCoefficient = std::min(1200.0f * inverseSampleRate, maxOnePoleCoefficient);
    p1 = p2 = q = 0.0f;
    drumGain[0] = drumGain[1] = drumGainTarget[0] = drumGainTarget[1] = 0.0f;

    const auto length = static_cast<std::int32_t>(std::min(0.05f * sampleRate, 1.0e7f));
    if (length != lineLength || !line)
    {
        line = std::make_unique<float[]>(static_cast<std::size_t>(std::max(length, 0) + 2));
        lineLength = length;
    }
    std::fill_n(line.get(), lineLength + 2, 0.0f);

    reapplyParameters();
    startFrames = startWindow;
    mix.snap(mixTarget);
    driveGain.snap(driveGainTarget);
    driveMix.snap(driveMixTarget);
    balance = balanceTarget;
    return true;
}

float RotarySpeaker::tapSpeed(const Tap& tap, float target) const noexcept
{
    std::int32_t distance = (tap.index - write) % lineLength;
    if (distance < 0)
        distance += lineLength;
    return std::min(0.0f, (target - tap.fraction - static_cast<float>(distance)) * 0.0625f - 1.0f);
}

void RotarySpeaker::controlUpdate() noexcept
{
    hornSpeed += hornSpeed < hornTarget ? hornAcceleration : -hornAcceleration;
    hornPhase = wrapInto(hornPhase + hornSpeed, hornUnits);
    const auto t = std::min(static_cast<std::int32_t>(hornPhase), 15);
    const float f = hornPhase - static_cast<float>(t);
    const float a1 = directivity[t] + (directivity[t + 1] - directivity[t]) * f;
    const std::int32_t t2 = (t + 5) % 16;
    const float a2 = directivity[t2] + (directivity[t2 + 1] - directivity[t2]) * f;

    const float b = balance * 0.333f;
    hornGainStep[0] = ((1.5f * a1 + 0.2f) * b - hornGain[0]) * 0.0625f;
    hornGainStep[1] = ((1.5f * a2 + 0.2f) * b - hornGain[1]) * 0.0625f;
    tap1.speed = tapSpeed(tap1, a1 * modulationDepth + baseDelay);
    tap2.speed = tapSpeed(tap2, a2 * modulationDepth + 1.25f * baseDelay);

    drumSpeed += drumSpeed < drumTarget ? drumAcceleration : -drumAcceleration;
    drumPhase = wrapInto(drumPhase + drumSpeed, 1.0f);

    balance += (balanceTarget - balance) * balanceGlide;
    const float bb = balance * 0.333f;
    const float A = drumPhase;
    const float tri1 = triangleFold(A);
    const float tri2 = triangleFold(A > 0.75f ? A - 0.75f : A + 0.25f);
    drumGainTarget[0] = tri2 * (1.0f - balance) * 0.7f + 0.05f;
    drumGainTarget[1] = tri1 * (1.0f - balance) * 0.7f + 0.05f;
    c10 = value(flaDepth) * bb;
    c11 = value(choDepth) * bb;
}

float RotarySpeaker::readTap(Tap& tap) noexcept
{
    const float* l = line.get();
    const float x0 = l[tap.index];
    const float y = x0 + (l[tap.index + 1] - x0) * tap.fraction;
    tap.fraction += tap.speed;
    if (tap.fraction < 0.0f)
    {
        const float whole = std::ceil(-tap.fraction);
        tap.fraction += whole;
        tap.index = (tap.index - static_cast<std::int32_t>(whole) % lineLength + lineLength) % lineLength;
        if (tap.fraction >= 1.0f) // rounding of a value just below a whole number
            tap.fraction = 0.0f;
    }
    return y;
}

void RotarySpeaker::stepRotors() noexcept
{
    if (startFrames > 0)
    {
        --startFrames;
        hornSpeed = hornTarget;
        drumSpeed = drumTarget;
        if (hornTarget == 0.0f)
        {
            hornPhase = hornPark;
            drumPhase = drumPark;
        }
    }
    if (hornTarget == 0.0f) // "Stop": coast to the parking positions, a step per frame
    {
        const float a = std::min(0.1f, inverseSampleRate);
        const float goal = hornPhase > 2.3f ? hornUnits + 0.1f : hornPark;
        hornPhase += (goal - hornPhase) * a;
        drumPhase += (drumPark - drumPhase) * a;
    }
    if (controlGrid.frameStartsCell())
        controlUpdate();
}

void RotarySpeaker::advanceGains() noexcept
{
    drumGain[0] += (drumGainTarget[0] - drumGain[0]) * drumGlide;
    drumGain[1] += (drumGainTarget[1] - drumGain[1]) * drumGlide;
    hornGain[0] += hornGainStep[0];
    hornGain[1] += hornGainStep[1];
}

void RotarySpeaker::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        // The rotors and their gains go on turning on the control grid through the silent
        // frames, as they do while rendering.
        for (std::int64_t i = 0; i < frames; ++i)
        {
            stepRotors();
            advanceGains();
        }
        mix.snap(mixTarget);
        driveGain.snap(driveGainTarget);
        driveMix.snap(driveMixTarget);
        balance = balanceTarget;
        return;
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    if (lineLength < 4)
    {
        std::copy_n(inL, frames, outL);
        std::copy_n(inR, frames, outR);
        return;
    }

    const float s = smoothingFactor;
    mix.begin(mixTarget, s);
    driveGain.begin(driveGainTarget, s);
    driveMix.begin(driveMixTarget, s);
    const float b = balance * 0.333f;
    c10 = value(flaDepth) * b;
    c11 = value(choDepth) * b;

    for (std::int64_t i = 0; i < frames; ++i)
    {
        stepRotors();
        const float xL = inL[i];
        const float xR = inR[i];

        // Drive.
        const float u = (xL + xR) * 2.0f;
        const float v = std::clamp(driveGain.advance() * u, -2.0f, 2.0f);
        const float sat = v - 0.083333f * v * v * v;
        driveState += ((sat - u) - driveState + denormalGuard) * driveCoefficient;
        float w = u + driveState * driveMix.current;
        driveMix.advance();

        if (!modelB) // pre-filter of the horn model "A"
        {
            p1 -= (w + p2 + preDamping * p1 + denormalGuard) * preCoefficient;
            p2 += p1 * preCoefficient;
            q += (p2 - q) * postCoefficient;
            w = q + p2;
        }

        // Crossover: e the treble band, z2 the bass band.
        const float e = w - crossQ * z1 - z2;
        z1 += crossK * e;
        z2 += crossK * z1;

        float h;
        if (!modelB)
        {
            hornD -= (hornQ * hornD + (e + hornG) + denormalGuard) * hornC;
            hornG += hornC * hornD;
            h = hornScale * hornD;
        }
        else
        {
            const float o = hornO + hornOnePole * (e + denormalGuard - hornO);
            h = o + hornO;
            lattice.synthesize(&h, 1, 1);
            hornO = o;
        }

        line[write] = h;
        if (write == 0)
        {
            line[lineLength] = line[0];
            write = lineLength - 1;
        }
        else
            --write;

        const float y1 = readTap(tap1);
        const float y2 = readTap(tap2);
        drumGain[0] += (drumGainTarget[0] - drumGain[0]) * drumGlide;
        drumGain[1] += (drumGainTarget[1] - drumGain[1]) * drumGlide;
        float left = hornGain[0] * (y1 + c11 * h) + c10 * y2 + drumGain[0] * z2;
        float right = hornGain[1] * (y2 + c11 * h) + c10 * y1 + drumGain[1] * z2;
        const float d = (right - left) * widthFactor;
        left += d;
        right -= d;
        const float m = mix.advance();
        outL[i] = xL + (left - xL) * m;
        outR[i] = xR + (right - xR) * m;
        hornGain[0] += hornGainStep[0];
        hornGain[1] += hornGainStep[1];
    }
}
} // namespace Olvex::J5M
