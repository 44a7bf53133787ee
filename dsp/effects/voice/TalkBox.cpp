#include "TalkBox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace Olvex::J5M
{
namespace
{
const char* const vowelNames[] = {"OO", "OU", "AU", "AH", "AA", "AE", "EA", "EE", "EH", "ER", "UH", "OH", "OO"};

// Vowel table ----
// Rows 0 and 21 are the voiced "OO" and "EA" rows as measured; the others are built at load
// from four formants per vowel (frequency and bandwidth in Hz) at the lattice's own rate
// (44100 / 3): the formant resonances' spectrum, with a white floor 15 dB under its power, is
// analysed by order-20 linear prediction into reflection coefficients, as a measured row is.
// The floor keeps the coefficients moderate, like the measured rows': the control updates read
// them at stretched indices (the formant scale), and a row of bare resonances (coefficients
// near ±1) would then lose 15 to 25 dB. The gain is the square root of the prediction error,
// so a row passes white noise at its own power, as the measured "EA" row does (+0.2 dB).
using Row = std::array<float, TalkBox::order + 1>;

constexpr Row measuredRow0 = {0.1016f, -0.6600f, -0.9070f, 0.1208f, 0.4104f, 0.1077f, 0.3359f, 0.0048f,
                              -0.0535f, -0.2152f, -0.0393f, -0.0574f, 0.1696f, 0.0632f, 0.1885f, 0.2050f,
                              0.0131f,  0.0550f,  0.0252f,  -0.0968f, -0.0582f};
constexpr Row measuredRow21 = {0.5631f, -0.3827f, 0.1096f,  0.2225f,  -0.3316f, -0.2985f, -0.0772f, -0.2241f,
                               -0.0801f, 0.4006f, 0.2294f,  0.0170f,  0.4697f,  0.1639f,  -0.2125f, -0.0718f,
                               -0.2149f, -0.3002f, -0.0281f, 0.0391f, -0.0409f};

struct Formants
{
    float f[4];
};
// One set per vowel name, in the order of vowelNames (the last returns to the first).
constexpr Formants vowelFormants[] = {
    {{300, 870, 2240, 3300}}, {{380, 950, 2300, 3300}}, {{570, 840, 2410, 3300}}, {{730, 1090, 2440, 3400}},
    {{700, 1220, 2600, 3400}}, {{660, 1720, 2410, 3400}}, {{420, 2050, 2700, 3500}}, {{270, 2290, 3010, 3700}},
    {{530, 1840, 2480, 3400}}, {{490, 1350, 1690, 3300}}, {{640, 1190, 2390, 3400}}, {{450, 800, 2380, 3300}},
    {{300, 870, 2240, 3300}},
};
constexpr float bandwidths[4] = {100.0f, 120.0f, 160.0f, 220.0f};
constexpr double latticeRate = 44100.0 / 3.0;
constexpr double highClassLatticeRate = 48000.0 / 3.0; ///< the lattice's rate at 48, 96 and 192 kHz
constexpr double spectralFloor = 0.03;   // of the resonances' power: -15 dB
constexpr int impulseLength = 2048;      // the narrowest resonance decays below 1e-18 well within it

Row rowFromFormants(const float* f, double rate)
{
    // A(z) = product of (1 - 2 r cos t z^-1 + r^2 z^-2), a[0] = 1: the four resonances.
    double a[9] = {1.0};
    int m = 0;
    for (int p = 0; p < 4; ++p)
    {
        const double r = std::exp(-3.141592653589793 * bandwidths[p] / rate);
        const double c1 = -2.0 * r * std::cos(6.283185307179586 * f[p] / rate), c2 = r * r;
        for (int i = m + 2; i >= 1; --i)
            a[i] += c1 * a[i - 1] + (i >= 2 ? c2 * a[i - 2] : 0.0);
        m += 2;
    }
    // Autocorrelation of 1 / A(z) up to the lattice's order, the floor added at lag 0.
    constexpr int order = TalkBox::order;
    std::array<double, impulseLength> h{};
    for (int n = 0; n < impulseLength; ++n)
    {
        double v = n == 0 ? 1.0 : 0.0;
        for (int i = 1; i <= m && i <= n; ++i)
            v -= a[i] * h[static_cast<std::size_t>(n - i)];
        h[static_cast<std::size_t>(n)] = v;
    }
    double r[order + 1] = {};
    for (int k = 0; k <= order; ++k)
        for (int n = 0; n + k < impulseLength; ++n)
            r[k] += h[static_cast<std::size_t>(n)] * h[static_cast<std::size_t>(n + k)];
    r[0] *= 1.0 + spectralFloor;
    // Levinson-Durbin, in the lattice's convention (the last predictor coefficient of order m is k_m).
    Row row{};
    double pred[order + 1] = {1.0};
    double error = r[0];
    for (int k = 1; k <= order; ++k)
    {
        double acc = r[k];
        for (int i = 1; i < k; ++i)
            acc += pred[i] * r[k - i];
        const double km = -acc / error;
        double next[order + 1];
        std::copy_n(pred, order + 1, next);
        for (int i = 1; i < k; ++i)
            next[i] = pred[i] + km * pred[k - i];
        next[k] = km;
        std::copy_n(next, order + 1, pred);
        error *= 1.0 - km * km;
        row[static_cast<std::size_t>(k)] = static_cast<float>(km);
    }
    row[0] = static_cast<float>(std::sqrt(error / r[0]));
    return row;
}

std::array<Row, TalkBox::vowelRows> buildVowelTable(double rate, bool measuredRows)
{
    std::array<Row, TalkBox::vowelRows> table{};
    for (int row = 0; row < TalkBox::vowelRows; ++row)
    {
        const double x = static_cast<double>(row) / TalkBox::vowelRows * 12.0;
        const int i = std::min(static_cast<int>(x), 11);
        const double u = x - i;
        float f[4];
        for (int p = 0; p < 4; ++p)
            f[p] = static_cast<float>(vowelFormants[i].f[p] + (vowelFormants[i + 1].f[p] - vowelFormants[i].f[p]) * u);
        table[static_cast<std::size_t>(row)] = rowFromFormants(f, rate);
    }
    if (measuredRows)
    {
        table[0] = measuredRow0;
        table[21] = measuredRow21;
    }
    return table;
}

const std::array<Row, TalkBox::vowelRows> vowelTable = buildVowelTable(latticeRate, true);
const std::array<Row, TalkBox::vowelRows> highClassVowelTable = buildVowelTable(highClassLatticeRate, true);
/** Mean power of the lattice's response (gain / A(z), A from the reflection coefficients by
    the step-up of the analysis) from 0 to `top` Hz at the lattice rate `rate`. */
double bandPower(const Row& row, double rate, double top)
{
    constexpr int order = TalkBox::order;
    double a[order + 1] = {1.0};
    for (int k = 1; k <= order; ++k)
    {
        double next[order + 1];
        std::copy_n(a, order + 1, next);
        for (int i = 1; i < k; ++i)
            next[i] = a[i] + row[static_cast<std::size_t>(k)] * a[k - i];
        next[k] = row[static_cast<std::size_t>(k)];
        std::copy_n(next, order + 1, a);
    }
    constexpr int points = 256;
    double sum = 0.0;
    for (int p = 0; p < points; ++p)
    {
        const double w = 6.283185307179586 * top * (p + 0.5) / points / rate;
        double re = 0.0, im = 0.0;
        for (int i = 0; i <= order; ++i)
        {
            re += a[i] * std::cos(w * i);
            im -= a[i] * std::sin(w * i);
        }
        sum += 1.0 / std::max(re * re + im * im, 1e-30);
    }
    const double g = row[0];
    return g * g * sum / points;
}

/** For 22.05 kHz (two state rows): every row from the formants, the measured ones too, whose
    index would have to stretch by a third. A row normalised to white noise over its own
    narrower band (5.5 kHz) passed the formants 1.5 dB quieter than 44.1 kHz's row: each takes
    the gain that passes the band they share at the power 44.1 kHz's row passes it. */
constexpr double lowClassLatticeRate = 22050.0 / 2.0;
std::array<Row, TalkBox::vowelRows> buildLowClassVowelTable()
{
    std::array<Row, TalkBox::vowelRows> table = buildVowelTable(lowClassLatticeRate, false);
    const double top = 0.5 * lowClassLatticeRate;
    for (std::size_t row = 0; row < table.size(); ++row)
    {
        const double ratio = bandPower(vowelTable[row], latticeRate, top) / std::max(bandPower(table[row], lowClassLatticeRate, top), 1e-30);
        table[row][0] = static_cast<float>(table[row][0] * std::sqrt(ratio));
    }
    return table;
}
const std::array<Row, TalkBox::vowelRows> lowClassVowelTable = buildLowClassVowelTable();

const TalkBox::xvParameterTypeVowel vowelType;
const xvParameterTypeFloat formantType("%.2f", nullptr, -12.0f, 12.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeString waveType("Sine|Tri|Saw|Square|S&H|Random", -1);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeFloat thresholdType("%.1f", "dB", -60.0f, 0.0f);
const xvParameterTypeExp secondsType("s", "%.1f", 0.1f, 10.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

enum Index : std::int64_t
{
    vowelIndex,
    formant,
    lfoSync,
    lfoRate,
    lfoWave,
    lfoDepthRow,
    envThresh,
    envAttack,
    envRelease,
    envDepth,
    mixRow,
    count
};

const ParameterRow rows[] = {
    {"Vowel", "Vowel", &vowelType, nullptr, 0, 0, 0.3f, 0},
    {"Formant", "Formant Shift", &formantType, nullptr, 1, 0, 0.5f, 0},
    {"LfoSync", "LFO Sync", &onOffType, nullptr, 2, 0, 0.0f, 0},
    {"LfoRate", "LFO Rate", &lfoRateType, nullptr, 3, 0, 0.5f, 0},
    {"LfoWave", "LFO Wave", &waveType, nullptr, 4, 0, 0.0f, 0},
    {"LfoDepth", "LFO Depth", &biPercentType, nullptr, 5, 0, 0.5f, 0},
    {"EnvThresh", "Env Thresh", &thresholdType, nullptr, 6, 0, 0.5f, 0},
    {"EnvAttack", "Env Attack", &secondsType, nullptr, 7, 0, 0.33f, 0},
    {"EnvRelease", "Env Release", &secondsType, nullptr, 8, 0, 0.33f, 0},
    {"EnvDepth", "Env Depth", &biPercentType, nullptr, 9, 0, 0.5f, 0},
    {"Mix", "Mix", &percentType, nullptr, 10, 0, 1.0f, 0},
};
const ParameterRow syncedRateRow{"LfoRate", "LFO Rate", &syncListType, nullptr, 3, 0, 0.5f, 0};

constexpr std::int32_t vowelDisplayKey = 12;
constexpr float guard = 1e-8f;
} // namespace

TalkBox::xvParameterTypeVowel::xvParameterTypeVowel() noexcept : xvParameterTypeFloat("%.2f", nullptr, 0.0f, 1.0f) {}

void TalkBox::xvParameterTypeVowel::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (!out || capacity == 0)
        return;
    const int i = std::clamp(static_cast<int>(normalised * 12.9f), 0, 12);
    std::snprintf(out, capacity, "%s", vowelNames[i]);
}

const float* TalkBox::vowelRow(int row) noexcept { return vowelTable[static_cast<std::size_t>(std::clamp(row, 0, vowelRows - 1))].data(); }

const float* TalkBox::highClassVowelRow(int row) noexcept
{
    return highClassVowelTable[static_cast<std::size_t>(std::clamp(row, 0, vowelRows - 1))].data();
}

TalkBox::TalkBox(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    left.init();
    right.init();
    noise.init();
    initParameters(rows, count, count);
    vowelDisplay = value(vowelIndex);
    synced = false;
}

const xvParameterInfo* TalkBox::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == lfoRate && synced)
        return &syncedRateRow;
    return EffectFrame::getParameterInfo(index);
}

void TalkBox::updateRate() noexcept
{
    const float n = value(lfoRate);
    cyclesPerBeat = syncCyclesPerBeat[std::clamp(syncListType.normalisedToIndex(n), 0, 15)];
    double bps = streamInfo ? streamInfo->beatsPerSample : 0.0;
    if (!std::isfinite(bps) || bps < 0.0)
        bps = 0.0;
    const float rate = synced ? cyclesPerBeat * static_cast<float>(bps) : lfoRateType.normalisedToValue(n) * inverseSampleRate;
    lfoIncrement = rate * static_cast<float>(updateGrid.period()) * (waveform >= 4 ? 2.0f : 1.0f);
}

void TalkBox::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case vowelIndex: vowel = vowelDisplay = v; break;
    case formant:
        plainFormantScale = 0.66f * v + 0.67f;
        formantScale = plainFormantScale * (highRateClass ? 0.91875f : 1.0f);
        break;
    case lfoSync:
        synced = onOffType.normalisedToIndex(v) != 0;
        setParameter(lfoRate, value(lfoRate));
        notifyRowChanged(lfoRate);
        break;
    case lfoRate: updateRate(); break;
    case lfoWave:
        waveform = std::clamp(waveType.normalisedToIndex(v), 0, 5);
        setParameter(lfoRate, value(lfoRate));
        break;
    case lfoDepthRow:
    {
        const float d = v - 0.5f;
        lfoDepth = 4.0f * d * std::fabs(d);
        break;
    }
    case envThresh: threshold = std::exp((v - 1.0f) * 6.9f); break;
    case envAttack: attack = 1.0f - std::exp(-std::exp(10.0f - 9.0f * v) * inverseSampleRate * updateScale); break;
    case envRelease: release = 1.0f - std::exp(-std::exp(10.0f - 9.0f * v) * inverseSampleRate * updateScale); break;
    case envDepth: envelopeDepth = std::fabs(v - 0.5f) < 1e-8f ? 1e-8f : v - 0.5f; break;
    case mixRow: mixTarget = 2.0f * v - v * v; break;
    default: break;
    }
}

void TalkBox::tempoChanged(std::int32_t, double) noexcept
{
    if (synced)
        updateRate();
}

bool TalkBox::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    ringRows = 3;
    float a = sampleRate;
    for (int guardSteps = 0; a > 64000.0f && guardSteps < 8; ++guardSteps)
    {
        a *= 0.5f;
        ringRows *= 2;
    }
    highRateClass = a > 46000.0f;
    // Below 44.1 kHz three state rows would run the lattice at a third of the rate, under its
    // formants (at 22.05 kHz, 7.35 kHz: a 440 Hz tone came out 8.4 dB louder): there the rows
    // are as many as bring the lattice nearest 14.7 kHz, and it reads the rows built for
    // 16 kHz or 11.025 kHz, whichever is nearer.
    rowTable = highRateClass ? 1 : 0;
    if (sampleRate < 44100.0f)
    {
        ringRows = std::max(1, static_cast<int>(sampleRate / static_cast<float>(latticeRate) + 0.5f));
        const double lattice = static_cast<double>(sampleRate) / ringRows;
        rowTable = std::fabs(lattice - highClassLatticeRate) < std::fabs(lattice - lowClassLatticeRate) ? 1 : 2;
    }
    noise.setSeed(9999);
    updateGrid.reset(static_cast<std::int32_t>(sampleRate * 0.00073f));
    // The glide and the envelope step once per update of N frames and are written for 1 / fs:
    // taken for N / 32 frames (N is 32 at 44.1 kHz) they keep their times in seconds (at
    // 88.2 kHz and up the coefficients glided two and four times as long).
    updateScale = static_cast<float>(std::max(updateGrid.period(), 1)) / 32.0f;
    glide = 1000.0f * inverseSampleRate * updateScale;
    peak = envelope = 0.0f;
    reapplyParameters();
    // The filter starts where the control updates take it: the row read at the formant scale.
    // (The row as stored would differ at 48 and 96 kHz, and the glide between the two sounds as
    // a swell in the first tens of milliseconds.)
    const int row = static_cast<int>(vowel * vowelRows);
    shapeRow(row >= vowelRows ? 0 : row, filter);
    left.configure(filter + 1, order, filter, ringRows);
    right.configure(filter + 1, order, filter, ringRows);
    left.clear();
    right.clear();
    mix.snap(mixTarget);
    return true;
}

const void* TalkBox::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == vowelDisplayKey)
    {
        if (outSize)
            *outSize = 4;
        return &vowelDisplay;
    }
    return EffectFrame::getData(key, outSize);
}

float TalkBox::lfoValue() const noexcept
{
    const float p = lfoPhase;
    switch (waveform)
    {
    case 0: return p < 0.5f ? 1.0f - 8.0f * (p - 0.25f) * (p - 0.25f) : 8.0f * (p - 0.75f) * (p - 0.75f);
    case 1: return p < 0.5f ? 2.0f * p : 2.0f - 2.0f * p;
    case 2: return p;
    case 3: return p < 0.5f ? 1.0f : 0.0f;
    case 4: return held;
    default: return held + (1.0f - p) * slope;
    }
}

void TalkBox::controlUpdate() noexcept
{
    if (peak > threshold)
        envelope += (guard - envelope) * std::min(attack, 4.0f * peak * attack);
    else
        envelope += (envelopeDepth - envelope) * release;
    peak *= 0.9f;

    lfoPhase += lfoIncrement;
    if (lfoPhase > 1.0f)
    {
        lfoPhase -= 1.0f;
        const float u = randomUnipolar();
        slope = held - u;
        held = u;
    }
    float position = std::fmod(lfoValue() * lfoDepth + vowel + envelope + 8.0f, 1.0f);
    if (!(position >= 0.0f)) // a non-finite input reached the envelope
        position = vowel;
    vowelDisplay = position;

    const float x = position * static_cast<float>(vowelRows);
    const int w = static_cast<int>(x);
    const float f = x - static_cast<float>(w);
    const float r = static_cast<float>(noise.next()) / 65535.0f;
    int row = f > r ? w + 1 : w;
    if (row > vowelRows - 1)
        row = 0;
    float target[order + 1];
    shapeRow(row, target);
    for (int j = 0; j <= order; ++j)
        filter[j] += (target[j] - filter[j]) * glide;
}

void TalkBox::shapeRow(int row, float* out) const noexcept
{
    // The lattice at 16 kHz (48, 96 and 192 kHz) reads rows built from the formants for that
    // rate, unstretched; the two measured rows keep the stretch of the index that moves their
    // formants back to where they are at 44.1 kHz. (The stretch alone left every row 1.5 dB
    // quieter at 48, 96 and 192 kHz.) The rows for 11.025 kHz are all built and unstretched.
    const bool builtRow = rowTable == 2 || (rowTable == 1 && row != 0 && row != 21);
    const float* r = rowTable == 2 ? lowClassVowelTable[static_cast<std::size_t>(std::clamp(row, 0, vowelRows - 1))].data()
                     : builtRow    ? highClassVowelRow(row)
                                   : vowelRow(row);
    const float scale = builtRow ? plainFormantScale : rowTable == 1 ? plainFormantScale * 0.91875f : formantScale;
    out[0] = r[0];
    for (int j = 0; j < order; ++j)
    {
        const float e = static_cast<float>(j) * scale;
        const int i = static_cast<int>(e);
        out[j + 1] = i < order - 1 ? r[i + 1] + (r[i + 2] - r[i + 1]) * (e - static_cast<float>(i)) : r[order];
    }
}

void TalkBox::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offsetFrames) noexcept
{
    // Tail exactly 0.2 s after the last non-silent input.
    if (*flags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0)
        {
            // The grid goes on counting the silent frames and a free LFO steps at each of its
            // boundaries, so both stand where the frames since the reset put them whatever calls
            // they come in.
            updateGrid.split(
                frames,
                [this] {
                    if (!synced)
                        lfoPhase = std::fmod(lfoPhase + lfoIncrement, 1.0f);
                },
                NoGridWork{});
            peak = envelope = 0.0f;
            *flags |= xvProcessFlags::outputSilent;
            return;
        }
        silenceCountdown -= frames;
    }
    else
        silenceCountdown = tailLength;
    *flags &= ~xvProcessFlags::outputSilent;

    if (synced && streamInfo)
    {
        double beats = chunkSongPosition() - streamInfo->barStart;
        if (!std::isfinite(beats))
            beats = 0.0;
        const float p = std::fmod(static_cast<float>(beats) * cyclesPerBeat + 1.0f, 1.0f);
        if (waveform != 5 && p >= 0.0f)
            lfoPhase = p < lfoPhase - 0.9f ? p + 1.0f : p;
    }
    mix.begin(mixTarget, smoothingFactor);

    const float* inL = in[0] + offsetFrames;
    const float* inR = in[1] + offsetFrames;
    float* outL = out[0] + offsetFrames;
    float* outR = out[1] + offsetFrames;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = inL[i] + guard, r = inR[i] + guard;
        peak = std::max(peak, std::fabs(l + r));
        if (updateGrid.frameStartsCell())
            controlUpdate();
        float yl = l, yr = r;
        left.synthesize(&yl, 1, 1);
        right.synthesize(&yr, 1, 1);
        const float m = mix.advance();
        outL[i] = l + (yl - l) * m;
        outR[i] = r + (yr - r) * m;
    }
}
} // namespace Olvex::J5M
