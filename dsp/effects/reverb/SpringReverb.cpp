#include "SpringReverb.h"

#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared preDelayType("%.0f", "ms", 0.0f, 250.0f);
const xvParameterTypeExp timeType("s", "%.1f", 1.0f, 10.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

enum Index : std::int64_t
{
    preDelayIndex,
    revTime,
    lowCut,
    diffusion,
    widthIndex,
    mix,
    count
};

const ParameterRow rows[] = {
    {"PreDelay", "Pre Delay", &preDelayType, nullptr, 0, 0, 0.1f, 0},
    {"RevTime", "Time", &timeType, nullptr, 1, 0, 0.6f, 0},
    {"LowCut", "Low Cut", &lowFreqType, nullptr, 2, 0, 0.5f, 0},
    {"Diffusion", "Diffusion", &percentType, nullptr, 3, 0, 1.0f, 0},
    {"Width", "Width", &percentType, nullptr, 4, 0, 0.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 5, 0, 0.5f, 0},
};

// Spring responses ----

/** A spring's impulse response at the reduced rate: the measured opening lobes, then a rising
    chirp from the trough on (zero crossings 9 taps apart at first, 2 at the end) whose level holds
    at chirpLevel up to tap 32 and then falls 4 dB every 32 taps; a small correction spread over
    the chirp by its energy brings the sum of all taps to the unit's.

    chirpLevel sets the spring's loudness: its first crossings lie 9 taps apart, about 900 Hz at
    the filter rates, where every period adds up. At 0.95 (the opening lobes' own scale) the
    response gains 27 there and the default output of a 1 kHz tone comes out 20 dB above it; at a
    tenth of that it comes out within 6 dB of its input at 44.1 and 48 kHz, the opening lobes
    carrying most of the gain. */
struct SpringResponse
{
    static constexpr double chirpLevel = 0.095;
    std::vector<float> taps;

    SpringResponse(std::initializer_list<float> opening, int length, int trough, float sum)
    {
        taps.assign(opening.begin(), opening.end());
        taps.resize(static_cast<std::size_t>(length), 0.0f);
        const auto first = static_cast<int>(opening.size());
        double phase = 0.0;
        // Walk back from the trough to the end of the opening values, then forward to the end.
        std::vector<double> phases(static_cast<std::size_t>(length), 0.0);
        for (int n = trough; n < length; ++n)
        {
            phases[static_cast<std::size_t>(n)] = phase;
            const double spacing = 9.0 - 7.0 * static_cast<double>(n - trough) / static_cast<double>(length - 1 - trough);
            phase += 3.141592653589793 / spacing;
        }
        for (int n = trough - 1; n >= first; --n)
            phases[static_cast<std::size_t>(n)] = -3.141592653589793 / 9.0 * static_cast<double>(trough - n);
        std::vector<double> weight(static_cast<std::size_t>(length), 0.0);
        for (int n = first; n < length; ++n)
        {
            const double level = n <= 32 ? chirpLevel : chirpLevel * std::pow(10.0, -4.0 / 20.0 * static_cast<double>(n - 32) / 32.0);
            taps[static_cast<std::size_t>(n)] = static_cast<float>(-level * std::cos(phases[static_cast<std::size_t>(n)]));
            weight[static_cast<std::size_t>(n)] = level * level;
        }
        double total = 0.0, weights = 0.0;
        for (int n = 0; n < length; ++n)
            total += taps[static_cast<std::size_t>(n)];
        for (int n = trough; n < length; ++n)
            weights += weight[static_cast<std::size_t>(n)];
        const double correction = (sum - total) / weights;
        for (int n = trough; n < length; ++n)
            taps[static_cast<std::size_t>(n)] += static_cast<float>(correction * weight[static_cast<std::size_t>(n)]);
    }
};

const SpringResponse lowRateSpring({-0.05267f, -0.09973f, -0.11185f, -0.05597f, 0.06332f, 0.21344f, 0.3519f, 0.4476f, 0.48782f, 0.47159f,
                                    0.40094f, 0.26596f, 0.04498f, -0.25891f, -0.58859f, -0.84876f},
                                   244, 16, 0.126f);
const SpringResponse highRateSpring({-0.03754f, -0.08347f, -0.11325f, -0.09567f, -0.01782f, 0.10559f, 0.24445f, 0.36694f, 0.45062f, 0.48746f,
                                     0.47623f, 0.41949f, 0.31134f, 0.13544f},
                                    266, 18, 0.131f);

/** The low-rate response carried from its 14.7 kHz to another filter rate: each tap the
    band-limited value of the response at that moment (a Hann-windowed sinc over 32 taps of the
    slower of the two rates), scaled so that a tone keeps its level. The taps' storage is reused
    when its length stays. */
void springAtRate(double filterRate, std::vector<float>& taps)
{
    const std::vector<float>& from = lowRateSpring.taps;
    const double ratio = SpringReverb::springRate / filterRate; // source taps per target tap
    const double band = std::min(1.0, 1.0 / ratio);             // the cutoff, in the source's half rate
    const double halfWidth = 16.0 / band;
    const auto length = static_cast<int>(std::ceil(static_cast<double>(from.size()) / ratio));
    taps.resize(static_cast<std::size_t>(std::clamp(length, 1, SpringReverb::historyLength)));
    for (std::size_t m = 0; m < taps.size(); ++m)
    {
        const double x = static_cast<double>(m) * ratio;
        double sum = 0.0;
        const auto lo = static_cast<std::ptrdiff_t>(std::max(0.0, std::floor(x - halfWidth) + 1.0));
        const auto hi = std::min(static_cast<std::ptrdiff_t>(from.size()) - 1, static_cast<std::ptrdiff_t>(std::floor(x + halfWidth)));
        for (std::ptrdiff_t k = lo; k <= hi; ++k)
        {
            const double d = x - static_cast<double>(k);
            const double a = 3.141592653589793 * band * d;
            const double sinc = a == 0.0 ? 1.0 : std::sin(a) / a;
            sum += static_cast<double>(from[static_cast<std::size_t>(k)]) * sinc * (0.5 + 0.5 * std::cos(3.141592653589793 * d / halfWidth));
        }
        taps[m] = static_cast<float>(sum * ratio * band);
    }
}
} // namespace

SpringReverb::SpringTable SpringReverb::springTable(bool high) noexcept
{
    const SpringResponse& r = high ? highRateSpring : lowRateSpring;
    return {r.taps.data(), static_cast<int>(r.taps.size())};
}

// SpringReverb ----

SpringReverb::SpringReverb(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    mixRow = rows[mix];
    initParameters(rows, count, count);
    interpolation.init();
    decimation.init();
}

const xvParameterInfo* SpringReverb::getParameterInfo(std::int64_t index) const noexcept
{
    return index == mix ? &mixRow : xvDSP::getParameterInfo(index);
}

bool SpringReverb::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key != fourCC("PTCC"))
        return false;
    mixRow.defaultValue = 1.0f;
    setParameter(mix, 1.0f);
    return true;
}

void SpringReverb::setParameter(std::int64_t index, float normalised) noexcept
{
    previousValue = isValidIndex(index) ? value(index) : 0.0f;
    EffectFrame::setParameter(index, normalised);
}

void SpringReverb::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case preDelayIndex:
        if (std::fabs(n - previousValue) > 0.001f)
        {
            pending = true;
            fadeCounter = static_cast<std::int32_t>(0.1f * sampleRate);
        }
        break;
    case revTime:
        feedback.target = 0.5f + 0.4f * n;
        setParameter(diffusion, value(diffusion));
        break;
    case lowCut:
        shelfCoefficient.target = onePoleCoefficient((1000.0f * n * n + 100.0f) / sampleRate);
        shelfGain.target = 4.0f * (1.0f - n) * (1.0f - n) - 1.0f;
        break;
    case diffusion:
        c1.target = 0.5f * n;
        c2.target = (n + 1.0f) * (0.25f + 0.15f * value(revTime));
        break;
    case widthIndex:
        width.target = 0.5f - 0.5f * n;
        setParameter(mix, value(mix));
        break;
    case mix:
    {
        const float w = value(widthIndex);
        dry.target = 1.0f - n * n;
        wet.target = (0.4f - 0.07f * w) * (n <= 0.5f ? n * n : 0.5f * n);
        break;
    }
    default: break;
    }
}

void SpringReverb::updatePreDelay() noexcept
{
    pending = false;
    preDelay = static_cast<std::int32_t>(framesOfMilliseconds(preDelayType.normalisedToValue(value(preDelayIndex)), sampleRate));
    tankSize = static_cast<float>(tankLength);
}

bool SpringReverb::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    inputPosition = 0;
    lengthA = std::max(1, static_cast<std::int32_t>(0.65f * sampleRate));
    lineA.assign(static_cast<std::size_t>(lengthA) + 1, 0.0f);
    tailLength = lengthA;
    tankPosition = 0;
    tankLength = std::max(1, static_cast<std::int32_t>(0.2f * sampleRate));
    for (auto* line : {&lineB, &lineC, &lineD, &lineE})
        line->assign(static_cast<std::size_t>(tankLength) + 1, 0.0f);
    shelfState = 0.0f;
    oB = oC = oD = oE = 0.0f;
    damping = onePoleCoefficient(2500.0f / sampleRate);
    for (HalfBandPair* f : {&interpolation, &decimation})
    {
        f->init();
        f->setFrequency(11000.0f / sampleRate);
    }
    held = 0.0f;
    std::fill(std::begin(history), std::end(history), 0.0f);
    counter = 1;
    historyPosition = 1;
    float effective = sampleRate;
    factor = 3;
    while (effective > 64000.0f)
    {
        effective *= 0.5f;
        factor *= 2;
    }
    // The spring sounds as at 44.1 kHz at every rate: its 14.7 kHz response where the filter
    // runs at 14.7 kHz, else that response carried to the filter's rate (the stored 16 kHz
    // response opens otherwise and passed 440 Hz 2.4 dB louder, 2 kHz 12 dB quieter).
    if (effective == 44100.0f)
    {
        const SpringTable t = springTable(false);
        table = t.taps;
        filterLength = t.length;
    }
    else
    {
        // Made once per rate: a preparation again at the same rate (the audio thread's reset)
        // neither allocates nor designs.
        if (effective != carriedRate || carried.empty())
        {
            springAtRate(static_cast<double>(effective) / 3.0, carried);
            carriedRate = effective;
        }
        table = carried.data();
        filterLength = static_cast<int>(carried.size());
    }
    reapplyParameters();
    for (Ramp* r : {&width, &dry, &wet, &feedback, &c1, &c2, &shelfCoefficient, &shelfGain})
        r->snap();
    updatePreDelay();
    fadeCounter = 0;
    return true;
}

void SpringReverb::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames))
    {
        if (!pending)
            return;
        *flags &= ~xvProcessFlags::outputSilent; // rendered through a pending change: real output
    }
    const std::int32_t sizeA = lengthA + 1, sizeT = tankLength + 1;
    const auto wrapA = [sizeA](std::int64_t p) noexcept {
        while (p >= sizeA)
            p -= sizeA;
        return static_cast<std::int32_t>(p);
    };
    const auto wrapT = [sizeT](std::int64_t p) noexcept {
        while (p >= sizeT)
            p -= sizeT;
        return static_cast<std::int32_t>(p);
    };
    std::int32_t i = inputPosition;
    std::int32_t k = tankPosition;
    std::int32_t j = 0, e = 0, w = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0;
    std::int32_t kB = 0, kC = 0, kD = 0, kE = 0, kP = 0;
    // The reads from the input and tank positions; taken again on the frame a pending change
    // takes over, so the frames after it read the new lengths whatever the calls.
    const auto aim = [&]() noexcept {
        const float t = tankSize;
        j = wrapA(static_cast<std::int64_t>(i) + preDelay);
        e = wrapA(static_cast<std::int64_t>(j) + static_cast<std::int32_t>(0.038f * sampleRate));
        w = wrapA(static_cast<std::int64_t>(i) + static_cast<std::int32_t>(0.29f * sampleRate));
        const float s1 = 0.275f * t, s2 = s1 * 0.72f, s3 = s2 * 0.72f, s4 = s3 * 0.72f;
        a1 = wrapA(static_cast<std::int64_t>(w) + static_cast<std::int32_t>(s1));
        a2 = wrapA(static_cast<std::int64_t>(a1) + static_cast<std::int32_t>(s2));
        a3 = wrapA(static_cast<std::int64_t>(a2) + static_cast<std::int32_t>(s3));
        a4 = wrapA(static_cast<std::int64_t>(a3) + static_cast<std::int32_t>(s4));
        const float t72 = t * 0.72f, t72_2 = t72 * 0.72f, t72_3 = t72_2 * 0.72f;
        kB = wrapT(static_cast<std::int64_t>(k) + static_cast<std::int32_t>(t));
        kC = wrapT(static_cast<std::int64_t>(k) + static_cast<std::int32_t>(t72));
        kD = wrapT(static_cast<std::int64_t>(k) + static_cast<std::int32_t>(t72_2));
        kE = wrapT(static_cast<std::int64_t>(k) + static_cast<std::int32_t>(t72_3));
        kP = wrapT(static_cast<std::int64_t>(k) + static_cast<std::int32_t>(0.05f * t72_3));
    };
    aim();
    const float sm = smoothingFactor;

    const auto downA = [this](std::int32_t& p) noexcept { p = p == 0 ? lengthA : p - 1; };
    const auto downT = [this](std::int32_t& p) noexcept { p = p == 0 ? tankLength : p - 1; };
    float* A = lineA.data();
    float* B = lineB.data();
    float* C = lineC.data();
    float* D = lineD.data();
    float* E = lineE.data();
    for (std::int64_t n = offset; n < offset + frames; ++n)
    {
        // The change fade counts frames, a pending pre-delay takes over on the frame the wet
        // level has faded and the glides step per frame from where they stand.
        if (pending && wet.current < 1e-4f)
        {
            updatePreDelay();
            aim();
        }
        if (fadeCounter > 0)
            --fadeCounter;
        glideFrame(wet.current, pending || fadeCounter > 0 ? 0.0f : wet.target, sm);
        for (Ramp* r : {&width, &dry, &feedback, &c1, &c2, &shelfCoefficient, &shelfGain})
            glideFrame(r->current, r->target, sm);
        const float inL = in[0][n], inR = in[1][n];
        A[i] = inL + inR + 1e-8f;
        downA(i);
        const float u = A[j] + 0.5f * A[e];
        downA(j);
        downA(e);
        const auto v = static_cast<float>(decimation.process(u));
        if (--counter <= 0)
        {
            counter = factor;
            historyPosition = historyPosition == 0 ? historyLength - 1 : historyPosition - 1;
            history[historyPosition] = v;
            float sum = 0.0f;
            int h = historyPosition;
            for (int m = 0; m < filterLength; ++m)
            {
                sum += table[m] * history[h];
                if (++h == historyLength)
                    h = 0;
            }
            held = sum;
            ++filterRuns;
        }
        const auto s = static_cast<float>(interpolation.process(held));
        shelfState += (s - shelfState) * shelfCoefficient.current;
        const float y = s + shelfGain.current * shelfState + 1e-8f;

        const float g1 = c1.current, g2 = c2.current;
        const float r1 = A[a1] - g1 * y;
        A[w] = g1 * r1 + y;
        const float r2 = A[a2] - g1 * r1;
        A[a1] = g1 * r2 + r1;
        const float r3 = A[a3] - g2 * r2;
        A[a2] = g2 * r3 + r2;
        const float r4 = A[a4] - g2 * r3;
        A[a3] = g2 * r4 + r3;
        downA(w);
        downA(a1);
        downA(a2);
        downA(a3);
        downA(a4);

        const float g = feedback.current;
        downT(k);
        const float m = 0.5f * (r4 + g * (oB + oC + oD + oE));
        B[k] = m - g * oB;
        C[k] = m - g * oC;
        D[k] = m - g * oD;
        E[k] = m - g * oE;
        downT(kB);
        oB = B[kB];
        downT(kP);
        const float tapB = B[kP];
        const float tapC = C[kP];
        downT(kC);
        oC = C[kC];
        downT(kD);
        oD += (D[kD] - oD) * damping;
        downT(kE);
        oE += (E[kE] - oE) * damping;

        const float d = width.current * (tapC - tapB);
        out[0][n] = wet.current * (y + tapB + d) + dry.current * inL;
        out[1][n] = wet.current * (y + tapC - d) + dry.current * inR;
    }
    inputPosition = i;
    tankPosition = k;
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M
