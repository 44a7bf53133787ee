#include "VintageFlanger.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeExp rateType("Hz", "%.2f", 0.016f, 10.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat headroomType("%.1f", "dB FS", -20.0f, 0.0f);

enum Index : std::int64_t
{
    rate,
    depthRow,
    feedbackRow,
    headroom,
    mix,
    count
};

const ParameterRow rows[] = {
    {"Rate", "Rate", &rateType, nullptr, 0, 0, 0.5f, 0},
    {"Depth", "Depth", &percentType, nullptr, 1, 0, 0.5f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"Headroom", "Headroom", &headroomType, nullptr, 3, 0, 0.5f, 0},
    {"Mix", "Mix", &percentType, nullptr, 4, 0, 0.5f, 0},
};
constexpr float limitedFeedback = 0.85f;
} // namespace

VintageFlanger::VintageFlanger(xvDSP_Parent* parentNode, xvStreamInfo* info, bool extendedFeedback)
    : EffectFrame(parentNode, info), extended(extendedFeedback)
{
    initParameters(rows, count, count);
}

void VintageFlanger::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case rate: increment = rateType.normalisedToValue(v) * inverseSampleRate; break;
    case depthRow:
    {
        const float c = (1.0f - v) * (1.0f - v);
        minimumDelay = (0.0007f * c + 0.0001f) * sampleRate;
        sweepRange = (0.0135f - 0.0134f * c) * sampleRate;
        break;
    }
    case feedbackRow:
        if (!extended)
            feedbackAmount = v;
        else
            feedbackAmount = v <= 0.91f ? 1.1f * v : 1.0f + 1.5f * (v - 0.91f);
        inputGainTarget = v < 0.6f ? 1.0f : 1.0f - 3.125f * (v - 0.6f) * (v - 0.6f);
        break;
    case headroom: headroomFloor = -std::exp(2.5f * v - 4.15f); break;
    case mix: mixTarget = v; break;
    default: break;
    }
}

bool VintageFlanger::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key == fourCC("J5zz"))
    {
        feedbackAmount = std::min(feedbackAmount, limitedFeedback);
        return true;
    }
    return EffectFrame::setData(key, data, size);
}

namespace
{
/** |a (1 - z^-1) / (1 - c1 z^-1 + c2 z^-2)| at its loudest, 20 Hz to 20 kHz (or 0.45 fs). */
double loudestBand(double a, double c1, double c2, double fs) noexcept
{
    const double top = std::min(20000.0, 0.45 * fs);
    double loudest = 0.0;
    for (int i = 0; i <= 400; ++i)
    {
        const double hz = 20.0 * std::pow(top / 20.0, i / 400.0);
        const std::complex<double> z1 = std::polar(1.0, -6.283185307179586 * hz / fs);
        loudest = std::max(loudest, std::abs(a * (1.0 - z1) / (1.0 - c1 * z1 + c2 * z1 * z1)));
    }
    return loudest;
}
} // namespace

void VintageFlanger::designFeedbackFilter() noexcept
{
    // The feedback filter (band += a (x - low - damping band), low += a band) is written for
    // 44.1 kHz: a = 16000 / fs with damping 2. Its band gain sets the loop gain, so at another
    // rate the filter keeps 44.1 kHz's poles in seconds (p becomes p^(44100 / fs)) and the
    // feedback takes the ratio of the loudest band gains: at 85 % feedback the echoes' fall
    // took 47 % less time at 192 kHz, and below 44.1 kHz full feedback ran away.
    filterCoefficient = 16000.0f / 44100.0f;
    filterDamping = 2.0f;
    bandGain = 1.0f;
    carried = false;
    framesPer44k = 1.0f;
    loopOffset = 0.0f;
    overshootScale = 1.0f;
    const double fs = sampleRate;
    if (sampleRate == 44100.0f || !(fs > 0.0))
        return;
    // The denominator 1 - c1 z^-1 + c2 z^-2: c1 = 2 - a damping - a^2, c2 = 1 - a damping.
    const double a = filterCoefficient, c1 = 2.0 - 2.0 * a - a * a, c2 = 1.0 - 2.0 * a;
    const double ratio = 44100.0 / fs, disc = c1 * c1 - 4.0 * c2;
    double n1, n2;
    if (disc >= 0.0)
    {
        const double p1 = std::pow(0.5 * (c1 + std::sqrt(disc)), ratio), p2 = std::pow(0.5 * (c1 - std::sqrt(disc)), ratio);
        n1 = p1 + p2;
        n2 = p1 * p2;
    }
    else
    {
        const double radius = std::sqrt(c2), angle = std::acos(std::clamp(0.5 * c1 / radius, -1.0, 1.0));
        const double r = std::pow(radius, ratio);
        n1 = 2.0 * r * std::cos(angle * ratio);
        n2 = r * r;
    }
    const double na = std::sqrt(std::max(1.0 - n1 + n2, 1e-12));
    filterCoefficient = static_cast<float>(na);
    filterDamping = static_cast<float>((1.0 - n2) / na);
    bandGain = static_cast<float>(loudestBand(a, c1, c2, 44100.0) / std::max(loudestBand(na, n1, n2, fs), 1e-12));

    // The rest of 44.1 kHz's loop in seconds. Its feedback waits a frame (22.7 us; at 192 kHz
    // 5.2 us) and the filter's phase above its poles follows the rate as a delay (the numerator's
    // half frame and the poles' warp), fitted from 1 to 8 kHz: the loop's read lies that much
    // past the output's. Its linear interpolation lost up to 0.12 dB a pass at its 3.4 kHz ring
    // at the default depth (almost nothing at 192 kHz, twice as much at 22.05 kHz), and a clipped
    // band state moves past the floor by a times the filter's drive in a frame (3.5 times less
    // at 192 kHz): the loop carries both over. (Without them the first 20 dB of the echoes came
    // 33-41 % sooner from 88.2 kHz up and the fall to -40 dB 48 % sooner at 22.05 kHz.)
    double moment = 0.0, weight = 0.0;
    const double top = std::min(8000.0, 0.4 * fs);
    for (int i = 0; i <= 28; ++i)
    {
        const double w = 6.283185307179586 * (1000.0 + (top - 1000.0) * i / 28.0);
        const std::complex<double> z44 = std::polar(1.0, -w / 44100.0), z = std::polar(1.0, -w / fs);
        const std::complex<double> h44 = a * (1.0 - z44) / (1.0 - c1 * z44 + c2 * z44 * z44);
        const std::complex<double> h = na * (1.0 - z) / (1.0 - n1 * z + n2 * z * z);
        moment += std::arg(h44 / h) * w;
        weight += w * w;
    }
    const double lag = top > 1000.0 ? moment / weight : 0.0; // seconds this rate's filter lags 44.1 kHz's
    carried = true;
    framesPer44k = static_cast<float>(fs / 44100.0);
    loopOffset = static_cast<float>(fs / 44100.0 - 1.0 - lag * fs);
    overshootScale = static_cast<float>(a / (static_cast<double>(bandGain) * na));
}

bool VintageFlanger::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    feedbackAverage = bandState = lowState = fedBand = 0.0f;
    designFeedbackFilter();
    const auto n = std::max(static_cast<std::int32_t>(sampleRate * 0.015f), 0);
    lineFloats = 2 * n;
    if (!buffer || capacity + guardCount != 2 * n + 2)
    {
        buffer = std::make_unique<float[]>(static_cast<std::size_t>(2 * n + 2));
        capacity = 2 * n;
        guardCount = 2;
    }
    std::fill_n(buffer.get(), 2 * n + 2, 0.0f);
    write = 1;
    phase = 0.0f;
    smoother = 25.0f * inverseSampleRate;
    smoothedDelay = minimumDelay;
    mixGlide.snap(mixTarget);
    inputGain.snap(inputGainTarget);
    return true;
}

float VintageFlanger::lfoDelay() const noexcept
{
    const float t = phase > 0.5f ? 1.0f - phase : phase;
    return t * sweepRange + minimumDelay;
}

void VintageFlanger::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offsetFrames) noexcept
{
    const std::uint64_t startFlags = *flags;
    if (startFlags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0)
        {
            // Skipped: the LFO keeps time, stepped frame by frame as while rendering (so after a
            // pause it stands where the frames put it whatever calls they came in), and the
            // delay stands where the LFO is.
            for (std::int64_t i = 0; i < frames; ++i)
            {
                phase += increment;
                if (phase > 1.0f)
                    phase -= 1.0f;
            }
            smoothedDelay = lfoDelay();
            mixGlide.snap(mixTarget);
            inputGain.snap(inputGainTarget);
            *flags |= xvProcessFlags::outputSilent;
            return;
        }
        silenceCountdown -= frames;
    }
    else
        silenceCountdown = tailLength;
    *flags &= ~xvProcessFlags::outputSilent;

    const float* inL = in[0] + offsetFrames;
    const float* inR = in[1] + offsetFrames;
    float* outL = out[0] + offsetFrames;
    float* outR = out[1] + offsetFrames;
    if (lineFloats < 16) // not prepared
    {
        std::copy_n(inL, frames, outL);
        std::copy_n(inR, frames, outR);
        return;
    }

    mixGlide.begin(mixTarget, smoothingFactor);
    inputGain.begin(inputGainTarget, smoothingFactor);
    if (carried)
    {
        renderCarried(inL, inR, outL, outR, frames);
        restartTailIfSounding(startFlags, out, frames, offsetFrames);
        return;
    }
    float* buf = buffer.get();
    const float a = filterCoefficient, damping = filterDamping;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = inL[i], r = inR[i];
        float f = feedbackAmount * bandState * bandGain;
        feedbackAverage += (f - feedbackAverage) * smoother;
        f -= feedbackAverage;
        buf[write] = inputGain.current * r + f;
        buf[write - 1] = inputGain.current * l + f;
        inputGain.advance();

        phase += increment;
        if (phase > 1.0f)
            phase -= 1.0f;
        const float t = phase > 0.5f ? 1.0f - phase : phase;
        smoothedDelay += (t * sweepRange + minimumDelay - smoothedDelay) * smoother;
        const auto whole = static_cast<std::int32_t>(smoothedDelay);
        const float q = smoothedDelay - static_cast<float>(whole);
        std::int32_t rd = write + 2 * whole - 1;
        if (rd >= lineFloats)
            rd -= lineFloats;
        const float dl = buf[rd] + (buf[rd + 2] - buf[rd]) * q;
        const float dr = buf[rd + 1] + (buf[rd + 3] - buf[rd + 1]) * q;

        if (write > 1)
            write -= 2;
        else
        {
            buf[lineFloats] = buf[0];
            buf[lineFloats + 1] = buf[1];
            write = lineFloats - 1;
        }

        bandState = std::max(bandState, headroomFloor);
        bandState += a * (dl + dr + 1e-8f - lowState - damping * bandState);
        lowState += a * bandState;

        outL[i] = l + (dl - l) * mixGlide.current;
        outR[i] = r + (dr - r) * mixGlide.current;
        mixGlide.advance();
    }
    restartTailIfSounding(startFlags, out, frames, offsetFrames);
}

void VintageFlanger::renderCarried(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames) noexcept
{
    float* buf = buffer.get();
    const float a = filterCoefficient, damping = filterDamping, k = framesPer44k, per44k = 1.0f / framesPer44k;
    const float floor = headroomFloor / bandGain; // the band state at 44.1 kHz's level is clipped there
    const auto maxRead = static_cast<float>(lineFloats / 2 - 3);
    // One frame of the line 'delay' frames back (four-point Lagrange): left and right.
    const auto read = [&](float delay, float& left, float& right) {
        delay = std::clamp(delay, 1.0f, maxRead);
        const auto whole = static_cast<std::int32_t>(delay);
        const float t = delay - static_cast<float>(whole);
        const float w0 = -t * (t - 1.0f) * (t - 2.0f) * (1.0f / 6.0f), w1 = (t + 1.0f) * (t - 1.0f) * (t - 2.0f) * 0.5f;
        const float w2 = -(t + 1.0f) * t * (t - 2.0f) * 0.5f, w3 = (t + 1.0f) * t * (t - 1.0f) * (1.0f / 6.0f);
        std::int32_t p = write - 1 + 2 * (whole - 1);
        if (p >= lineFloats)
            p -= lineFloats;
        float l = 0.0f, r = 0.0f;
        for (const float w : {w0, w1, w2, w3})
        {
            l += w * buf[p];
            r += w * buf[p + 1];
            p += 2;
            if (p >= lineFloats)
                p -= lineFloats;
        }
        left = l;
        right = r;
    };
    // 44.1 kHz's linear interpolation between its frames at the delay, 'offset' frames further back.
    const auto read44k = [&](std::int32_t whole44k, float q44k, float offset, float& left, float& right) {
        float l1, r1, l2, r2;
        read(static_cast<float>(whole44k) * k + offset, l1, r1);
        read(static_cast<float>(whole44k + 1) * k + offset, l2, r2);
        left = l1 + (l2 - l1) * q44k;
        right = r1 + (r2 - r1) * q44k;
    };
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = inL[i], r = inR[i];
        float f = feedbackAmount * fedBand * bandGain;
        feedbackAverage += (f - feedbackAverage) * smoother;
        f -= feedbackAverage;
        buf[write] = inputGain.current * r + f;
        buf[write - 1] = inputGain.current * l + f;
        inputGain.advance();

        phase += increment;
        if (phase > 1.0f)
            phase -= 1.0f;
        const float t = phase > 0.5f ? 1.0f - phase : phase;
        smoothedDelay += (t * sweepRange + minimumDelay - smoothedDelay) * smoother;
        const float delay44k = smoothedDelay * per44k;
        const auto whole44k = static_cast<std::int32_t>(delay44k);
        const float q44k = delay44k - static_cast<float>(whole44k);
        float dl, dr, loopL, loopR;
        read44k(whole44k, q44k, 0.0f, dl, dr);
        read44k(whole44k, q44k, loopOffset, loopL, loopR);

        if (write > 1)
            write -= 2;
        else
            write = lineFloats - 1;

        const bool clipped = bandState < floor;
        bandState = std::max(bandState, floor);
        bandState += a * (loopL + loopR + 1e-8f - lowState - damping * bandState);
        fedBand = clipped ? floor + (bandState - floor) * overshootScale : bandState;
        lowState += a * fedBand;

        outL[i] = l + (dl - l) * mixGlide.current;
        outR[i] = r + (dr - r) * mixGlide.current;
        mixGlide.advance();
    }
}
} // namespace Olvex::J5M
