#include "AutoTuneVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
struct Thresholds
{
    float t1, t2;
};
constexpr Thresholds detectionTable[] = {{0.4f, 0.6f}, {0.7f, 1.1f}, {0.85f, 1.3f}, {1.0f, 1.5f}, {1.1f, 1.6f}};

/** Parabolic offset of a peak from three values, limited to +-1. */
float parabolicOffset(float a, float b, float c) noexcept
{
    float d = 0.0f;
    if (a > c && b > c)
        d = -0.5f * (a - c) / (b - c);
    else if (c > a && b > a)
        d = 0.5f * (c - a) / (b - a);
    return std::clamp(d, -1.0f, 1.0f);
}

inline int wrapIndex(long long i, int size) noexcept
{
    const long long r = i % size;
    return static_cast<int>(r < 0 ? r + size : r);
}
} // namespace

// Grain players ----

float AutoTuneVoice::Player::next() noexcept
{
    if (length <= 0)
        return 0.0f;
    const auto i = static_cast<std::int32_t>(position);
    const float f = position - static_cast<float>(i);
    float value = buffer[i] * (1.0f - f) + buffer[i + 1] * f;
    if (wrapped && position < static_cast<float>(seam))
    {
        const float tail = buffer[length + i] * (1.0f - f) + buffer[length + i + 1] * f;
        const auto s = static_cast<float>(seam);
        value = value * position / s + tail * (s - position) / s;
    }
    position += rate;
    if (position >= static_cast<float>(length))
    {
        position -= static_cast<float>(length);
        if (!(position < static_cast<float>(length))) // a rate beyond one loop per sample
            position = 0.0f;
        wrapped = true;
    }
    return value;
}

void AutoTuneVoice::Player::clear() noexcept
{
    if (buffer)
        std::memset(buffer.get(), 0, sizeof(float) * static_cast<std::size_t>(bufferSize));
    position = 0.0f;
    ratio = rate = 1.0f;
    length = 0;
    wrapped = false;
}

// Set-up ----

void AutoTuneVoice::prepare(bool full, float sampleRate, float modulationPeriodSeconds)
{
    fs = sampleRate > 0.0f && std::isfinite(sampleRate) ? sampleRate : 44100.0f;
    if (full)
    {
        const auto size = static_cast<std::int32_t>(0.1f * fs) + 2;
        for (Player& p : players)
        {
            if (p.bufferSize != size)
            {
                p.buffer = std::make_unique<float[]>(static_cast<std::size_t>(size));
                p.bufferSize = size;
            }
            p.seam = static_cast<std::int32_t>(0.001f * fs);
        }
        const int count = static_cast<int>(fs / 55.0f) + 20;
        if (count != scoreCount)
        {
            scores = std::make_unique<float[]>(static_cast<std::size_t>(count));
            peaks = std::make_unique<bool[]>(static_cast<std::size_t>(count));
            scoreCount = count;
        }
        const float scale = fs / 48000.0f;
        const int levels[5] = {100, 75, 50, 25, 15};
        for (int i = 0; i < 5; ++i)
            stepThreshold[i] = static_cast<int>(scale * static_cast<float>(levels[i]));
        margin = static_cast<int>(0.001f * fs);
    }
    for (Player& p : players)
        p.clear();
    current = 0;
    previous = 1;
    crossfadePosition = 1.0f;
    crossfadeStep = 0.0f;
    hopCountdown = hop = 0;
    refinement = 1.0f;
    lockCounter = 0;
    baseDelay = targetDelay = delay;
    modulationPhase = 0.0f;
    modulationStep = modulationPeriodSeconds > 0.0f ? 1.0f / (modulationPeriodSeconds * fs) : 0.0f;
    delayScale = 0.1f * fs;
    resetSearchBounds();
}

void AutoTuneVoice::attach(int id, AutoTuneVoiceUser* owner, const float* inputRing, const float* decimatedRing, int inSize, int decSize) noexcept
{
    voiceId = id;
    user = owner;
    input = inputRing;
    decimated = decimatedRing;
    inputSize = inSize;
    decimatedSize = decSize;
}

void AutoTuneVoice::setDetection(int index) noexcept
{
    if (index < 0 || index > 4)
        return;
    threshold1 = detectionTable[index].t1;
    threshold2 = detectionTable[index].t2;
    lockTarget = 10;
}

void AutoTuneVoice::setRange(float lowHz, float highHz) noexcept
{
    // The search reads lags from the minimum lag less one grid step (8), so the minimum lag
    // stays at 8 or more: a top frequency above fs / 32 would index the score array below 0.
    highHz = std::min(std::isfinite(highHz) ? highHz : fs, fs / (4.0f * smallestLag));
    lowHz = std::clamp(std::isfinite(lowHz) ? lowHz : lowestFrequency, lowestFrequency, std::max(lowestFrequency, 0.5f * highHz));
    baseDelay = 2.0f / lowHz * fs + 10.0f;
    maximumLag = high = fs / (4.0f * lowHz);
    minimumLag = low = fs / (4.0f * highHz);
}

void AutoTuneVoice::resetSearchBounds() noexcept
{
    low = minimumLag;
    high = maximumLag;
}

void AutoTuneVoice::clampSearchBounds() noexcept
{
    low = std::max(low, minimumLag);
    high = std::min(high, maximumLag);
}

float AutoTuneVoice::formantRate(float r) const noexcept
{
    const float spread = std::max(r, 1.0f / r);
    const float g = spread <= 1.8f ? 1.0f : (r - 1.0f) * std::min(1.0f, (spread - 1.8f) * 1.2f) + 1.0f;
    return g * formantFactor;
}

// Per sample ----

float AutoTuneVoice::processSample(int inputWriteIndex, int decimatedWriteIndex) noexcept
{
    inputWrite = inputWriteIndex;
    decimatedWrite = decimatedWriteIndex;
    modulationPhase += modulationStep;
    if (modulationPhase > 1.0f)
        modulationPhase -= 1.0f;
    targetDelay = baseDelay + delayScale * delayModulation * modulationPhase;
    if (hopCountdown-- <= 0)
        analyse();
    crossfadePosition += crossfadeStep;
    if (crossfadePosition >= 1.0f)
    {
        crossfadePosition = 1.0f;
        crossfadeStep = 0.0f;
        return players[current].next();
    }
    const float a = players[current].next();
    const float b = players[previous].next();
    return a * crossfadePosition + b * (1.0f - crossfadePosition);
}

void AutoTuneVoice::analyse() noexcept
{
    ++analyses;
    if (input == nullptr || decimated == nullptr || inputSize <= 0 || decimatedSize <= 0 || scoreCount == 0)
    {
        hop = hopCountdown = static_cast<int>(fs / 300.0f);
        return;
    }
    Player& cur = players[current];
    const auto length = static_cast<float>(cur.length);
    delay -= static_cast<float>(hop) * (cur.ratio - 1.0f);
    bool jump = false;
    if (delay > targetDelay + length)
    {
        delay -= length / refinement;
        if (delay > targetDelay + length)
            delay = targetDelay;
        jump = true;
    }
    if (delay < targetDelay - length)
    {
        delay += length / refinement;
        if (delay < targetDelay - length)
            delay = targetDelay;
        jump = true;
    }
    if (!std::isfinite(delay))
        delay = targetDelay;

    const bool wasLocked = isLocked();
    const Detection found = detect(wasLocked ? cur.length / 4 : -1);
    float newRefinement = 1.0f;
    int period = -1;
    bool failed = true;
    if (found.lag > 0 && 4.0f * static_cast<float>(found.lag) < 0.9f * 4.0f * maximumLag)
    {
        period = 4 * found.lag;
        if (refine)
            period = refinePeriod(period, newRefinement);
        const auto l = static_cast<float>(period);
        if (delay - (l + static_cast<float>(margin)) < 0.0f)
        {
            delay += l / refinement;
            jump = true;
        }
        if (delay > static_cast<float>(inputSize))
        {
            delay -= l / refinement;
            jump = true;
        }
        if (period > 0)
        {
            failed = false;
            if (found.confidence > threshold1)
                lockCounter = std::min(lockCounter + 1, lockTarget);
            else
                lockCounter = 0;
            if (found.confidence > threshold2)
                lockCounter = lockTarget;
        }
    }
    if (failed)
    {
        lockCounter = 0;
        period = static_cast<int>(fs / 300.0f);
        newRefinement = 1.0f;
    }
    // The grain must fit its player with its seam.
    period = std::clamp(period, 1, std::max(1, cur.bufferSize - cur.seam - 2));

    const auto t = static_cast<float>(period);
    const float v = fs / t;
    const bool locked = isLocked();
    float target;
    if (locked)
    {
        low += (0.67f * t / 4.0f - low) * 0.02f;
        high += (1.5f * t / 4.0f - high) * 0.02f;
        clampSearchBounds();
        const float asked = v * (1.0f + (modulationPhase - 0.5f) * 2.0f * pitchModulation) * newRefinement;
        target = user != nullptr ? user->correctPitch(voiceId, true, asked, 1000.0f * t / fs) : asked;
        if (!(target > 0.0f) || !std::isfinite(target))
            target = v;
    }
    else
    {
        if (user != nullptr)
            (void)user->correctPitch(voiceId, false, -1.0f, 1000.0f * t / fs);
        low += (minimumLag - low) * 0.02f;
        high += (maximumLag - high) * 0.02f;
        clampSearchBounds();
        target = v;
    }

    Player& p = players[previous];
    const int count = p.seam + period + 2;
    for (int k = 0; k < count; ++k)
    {
        const float q = delay - static_cast<float>(k);
        const auto whole = static_cast<long long>(std::trunc(q));
        const int j = wrapIndex(whole + inputWrite, inputSize);
        const int j1 = wrapIndex(static_cast<long long>(j) - 1, inputSize);
        const float f = q - static_cast<float>(whole);
        p.buffer[k] = input[j1] * (1.0f - f) + input[j] * f;
    }
    p.length = period;
    p.grainFrequency = v;
    p.position = 0.0f;
    p.wrapped = false;
    p.locked = locked;

    if (locked)
    {
        const float r = target / v;
        p.ratio = p.rate = r;
        if (formantPreserve)
            p.rate = formantRate(r);
        if (cur.locked && cur.grainFrequency > 0.0f)
        {
            const float w = target / cur.grainFrequency;
            if (std::fabs(w / cur.ratio - 1.0f) < 1.2f)
            {
                cur.ratio = cur.rate = w;
                if (formantPreserve)
                    cur.rate = formantRate(w);
            }
        }
    }
    else
        p.ratio = p.rate = 1.0f;

    std::swap(current, previous);
    const Player& now = players[current];
    hop = locked ? static_cast<int>(t / now.ratio + 0.5f) : static_cast<int>(0.9f * t);
    hop = std::max(hop, 1);
    hopCountdown = hop;
    refinement = newRefinement;
    crossfadePosition = 0.0f;

    int c;
    const int floorLength = static_cast<int>(0.001f * fs);
    const auto raised = [&](int value) { return static_cast<float>(static_cast<int>(fs)) * 0.001f > static_cast<float>(value) ? floorLength : value; };
    if (!wasLocked && !locked && !jump)
        c = 1;
    else if (wasLocked != locked)
        c = locked ? static_cast<int>(0.05f * fs / 300.0f) : raised(hop / 2);
    else if (jump)
        c = raised(hop / 2);
    else if (players[0].ratio == 1.0f && players[1].ratio == 1.0f)
        c = static_cast<int>(0.0005f * fs);
    else if (formantPreserve)
        c = static_cast<int>(static_cast<float>(hop) * seamFraction);
    else
        c = raised(hop / 4);
    crossfadeLength = std::max(c, 1);
    crossfadeStep = 1.0f / static_cast<float>(crossfadeLength);
}

// Detection ----

float AutoTuneVoice::score(int lag, int hint) const noexcept
{
    float penalty = 1.0f;
    if (hint > 0 && static_cast<int>(low) < hint && hint < static_cast<int>(high) && lag > 0)
        penalty = std::min(1.5f, std::sqrt(static_cast<float>(std::max(lag, hint)) / static_cast<float>(std::min(lag, hint))));
    int step = 1;
    if (lag > stepThreshold[0])
        step = 12;
    else if (lag > stepThreshold[1])
        step = 9;
    else if (lag > stepThreshold[2])
        step = 6;
    else if (lag > stepThreshold[3])
        step = 3;
    else if (lag > stepThreshold[4])
        step = 2;
    const int e = lag / step;
    if (e <= 0)
        return 0.0f;
    const long long start = static_cast<long long>(delay / 4.0f + 0.5f);
    float sumAbs = 0.0f, sumDiff = 0.0f;
    for (long long m = start; m < start + lag; m += step)
    {
        const float a = decimated[wrapIndex(decimatedWrite + m, decimatedSize)];
        const float b = decimated[wrapIndex(decimatedWrite + m + lag, decimatedSize)];
        sumAbs += std::fabs(a) + std::fabs(b);
        sumDiff += std::fabs(a - b);
    }
    const float f = sumAbs / (2.0f * static_cast<float>(e));
    const float r = f > 5e-5f ? (sumDiff / static_cast<float>(e)) / f : 1000.0f;
    return (2.0f - std::min(2.0f, r)) * 0.5f / penalty;
}

AutoTuneVoice::Detection AutoTuneVoice::detect(int hint) noexcept
{
    const int lo = static_cast<int>(low), hi = static_cast<int>(high);
    const int span = hi - lo;
    const int d = span > stepThreshold[0] ? 8 : span > stepThreshold[1] ? 6 : span > stepThreshold[2] ? 4 : 2;
    // setRange keeps lo >= 8 and hi + 8 below the array's end; the clamps only guard that.
    const int first = std::max(0, lo - d), last = std::min(scoreCount - 1, hi + d - 1);
    for (int i = first; i <= last; ++i)
    {
        scores[i] = 0.0f;
        peaks[i] = false;
    }
    const auto at = [&](int i) { return i >= first && i <= last ? scores[i] : 0.0f; };
    for (int tau = lo - d;; tau += d)
    {
        if (tau >= first && tau <= last)
            scores[tau] = score(tau, hint);
        if (tau > lo)
        {
            const int p = tau - d;
            if (p >= first && at(p) > at(p - d) && at(p) > at(tau) && at(p) > 0.3f * threshold1)
                peaks[p] = true;
        }
        if (tau >= hi)
            break;
    }
    int best = -1;
    float bestScore = 0.0f;
    for (int tau = lo; tau < hi; tau += d)
    {
        if (tau < first || !peaks[tau])
            continue;
        for (int x = tau - d + 1; x <= tau + d - 1; ++x)
        {
            if (x < first || x > last)
                continue;
            scores[x] = score(x, hint);
            if (scores[x] > bestScore)
            {
                bestScore = scores[x];
                best = x;
            }
        }
    }
    // A strong sub-multiple of the best lag is the true period (the best lag an octave low).
    Detection result{best, bestScore};
    for (int divisor : {4, 3, 2})
    {
        const int c = best / divisor;
        if (best <= 0 || static_cast<float>(c) <= low || c - 1 < first || c + 1 > last)
            continue;
        int index = c;
        float top = scores[c];
        if (scores[c - 1] > 0.0f && scores[c - 1] >= top)
        {
            top = scores[c - 1];
            index = c - 1;
        }
        if (scores[c + 1] > top)
        {
            top = scores[c + 1];
            index = c + 1;
        }
        const float ratio = bestScore > 0.0f ? top / bestScore : 0.0f;
        if (ratio > 0.8f)
        {
            result = {index, ratio};
            break;
        }
    }
    float delta = 0.0f;
    if (!refine && result.confidence > 0.0f && result.lag - 1 >= first && result.lag + 1 <= last)
        delta = parabolicOffset(scores[result.lag - 1] + 10.0f, scores[result.lag] + 10.0f, scores[result.lag + 1] + 10.0f);
    if (maximumLag > minimumLag)
        result.confidence *= 1.0f + (static_cast<float>(result.lag) - minimumLag) / (maximumLag - minimumLag);
    if (!refine && result.lag > 0)
        result.lag = static_cast<int>(static_cast<float>(result.lag) + delta + 0.5f);
    return result;
}

int AutoTuneVoice::refinePeriod(int period, float& factor) const noexcept
{
    factor = 1.0f;
    const long long a = static_cast<long long>(delay + 0.5f);
    float averages[9];
    bool exists[9];
    int best = -1;
    float bestAverage = 1000.0f;
    for (int k = 0; k < 9; ++k)
    {
        const int i = period - 4 + k;
        exists[k] = i > 0;
        averages[k] = 10.0f;
        if (i <= 0)
            continue;
        float sum = 0.0f;
        for (long long j = a; j < a + i; ++j)
            sum += std::fabs(input[wrapIndex(inputWrite + j, inputSize)] - input[wrapIndex(inputWrite + j + i, inputSize)]);
        averages[k] = sum / static_cast<float>(i);
        if (k < 8 && averages[k] < bestAverage)
        {
            bestAverage = averages[k];
            best = k;
        }
    }
    if (best < 0)
        return -1;
    const float A = 10.0f - (best > 0 && exists[best - 1] ? averages[best - 1] : 10.0f);
    const float B = 10.0f - averages[best];
    const float C = 10.0f - (best < 8 && exists[best + 1] ? averages[best + 1] : 10.0f);
    const float delta = parabolicOffset(A, B, C);
    const int refined = period - 4 + best;
    factor = static_cast<float>(refined) / (static_cast<float>(refined) + delta);
    return refined;
}
} // namespace Olvex::J5M
