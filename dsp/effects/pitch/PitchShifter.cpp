#include "PitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeFloat shiftType("%.1f", nullptr, -24.0f, 24.0f);
const xvParameterTypeString modeType("Vocal|Bass|Beats|Chords|Textures");
const xvParameterTypePercent mixType("%.0f", "%", 0.0f, 100.0f);

const ParameterRow rows[] = {
    {"Shift", "Shift", &shiftType, nullptr, 0, 0, 0.5f, 0},
    {"Mode", "Mode", &modeType, nullptr, 1, 0, 0.0f, 0},
    {"Mix", "Mix", &mixType, nullptr, 2, 0, 1.0f, 0},
};

/** Per mode: splice crossfade factor, ring seconds, detector factor. */
struct ModeConstants
{
    float crossfade;
    float ringSeconds;
    float detector;
};
constexpr ModeConstants modeTable[] = {
    {0.75f, 0.04f, 0.4f}, {0.25f, 0.04f, 0.0f}, {0.2f, 0.01f, 0.5f},
    {1.0f, 0.08f, 0.5f},  {1.0f, 0.12f, 0.5f},  {1.0f, 0.12f, 0.0f},
};

/** Top entries zeroed at once by a configuration; the rest is cleared block by block. */
constexpr std::int32_t eagerClear = 11;
} // namespace

PitchShifter::PitchShifter(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, parameterCount, parameterCount);
}

void PitchShifter::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case shift: targetShift = std::exp(shiftType.normalisedToValue(n) * semitoneLogFactor) - 1.0f; break;
    case mode:
        if (!reverbFlag)
            requestedMode.store(modeType.normalisedToIndex(n), std::memory_order_relaxed);
        break;
    case mix:
        dryTarget = 1.0f - n * n;
        wetTarget = n - 0.5f * n * n; // the read-out carries a gain of 2
        break;
    default: break;
    }
}

void PitchShifter::setFrequencyRatio(double ratio) noexcept
{
    if (std::isfinite(ratio) && ratio > 0.0)
        targetShift = static_cast<float>(ratio - 1.0);
}

bool PitchShifter::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key == fourCC("revb"))
    {
        reverbFlag = true;
        requestedMode.store(reverbMode, std::memory_order_relaxed);
        return true;
    }
    if (key == fourCC("nrvb"))
    {
        reverbFlag = false;
        return true;
    }
    return false;
}

void PitchShifter::configureRings()
{
    const int m = std::clamp(requestedMode.load(std::memory_order_relaxed), 0, 5);
    const ModeConstants& k = modeTable[m];
    crossfadeLength = (k.crossfade * 0.019f + 0.001f) * sampleRate;
    // At very low rates the table gives an empty ring; one entry keeps the heads in bounds.
    ringLength = std::max<std::int32_t>(1, static_cast<std::int32_t>(k.ringSeconds * sampleRate));
    detectorCoefficient = (k.detector * 1225.0f + 175.0f) * inverseSampleRate;
    wholePeriods = m == chords || m == textures;
    // Both rings hold the longest mode's ring at this rate, so a change of mode (in idle) or a
    // clear (setStreamInfo) at an unchanged rate never allocates.
    const std::int32_t size = ringLength + 3;
    const std::int32_t capacity = std::max(size, static_cast<std::int32_t>(0.12f * sampleRate) + 3);
    if (capacity != ringCapacity)
    {
        rings[0] = std::make_unique<float[]>(static_cast<std::size_t>(capacity));
        rings[1] = std::make_unique<float[]>(static_cast<std::size_t>(capacity));
        ringCapacity = capacity;
    }
    ringSize = size;
    // Whole rings are cleared here, off the process path, so nothing written before the
    // configuration (a non-finite sample above all) is ever read back; the block-by-block
    // clearing then runs over zeros.
    std::memset(rings[0].get(), 0, sizeof(float) * static_cast<std::size_t>(size));
    std::memset(rings[1].get(), 0, sizeof(float) * static_cast<std::size_t>(size));
    clearedCount = std::min(size, eagerClear);
}

void PitchShifter::resetRunState() noexcept
{
    tailLength = ringLength;
    writeIndex = 0;
    wet.snap(wetTarget);
    dry.snap(dryTarget);
    b1 = b2 = y = 0.0f;
    // Before a crossing the splices jump by 500 samples of 44.1 kHz (11.3 ms) at every rate (as
    // 500 samples at 192 kHz the animated reverb's shifted copies came 26 % sooner).
    period = periodCounter = 500.0f * (sampleRate / 44100.0f);
    minimumPeriod = 0.002f * sampleRate;
    oldOffset = newOffset = 0.0f;
    spliceStep = 0.0f;
    splice = 1.0f;
    directionChanging = false;
    directionFade = 0.0f;
    frozenShift = 0.0f;
    smoothedShift = targetShift;
}

bool PitchShifter::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    reapplyParameters();
    configureRings();
    resetRunState();
    fadeIncrement = 0.0f;
    fadeGain = 1.0f;
    fadeStep = 1.0f / (0.01f * sampleRate);
    currentMode = requestedMode.load(std::memory_order_relaxed);
    publishState(running, 0);
    return true;
}

void PitchShifter::idle()
{
    xvDSP::idle();
    const int word = stateWord.load(std::memory_order_acquire);
    if ((word & 0xff) != silent)
        return;
    const int countdown = (word >> countdownShift) - 1;
    if (countdown > 0)
    {
        publishState(silent, countdown);
        return;
    }
    configureRings();
    publishState(configured, 0);
}

void PitchShifter::clearLazily(std::int64_t frames) noexcept
{
    std::int64_t count = targetShift > 0.0f ? static_cast<std::int64_t>(static_cast<float>(frames) * (1.0f + targetShift)) + 2 : frames + 1;
    while (count > 0 && clearedCount < ringSize)
    {
        const std::int32_t i = ringSize - 1 - clearedCount;
        rings[0][static_cast<std::size_t>(i)] = 0.0f;
        rings[1][static_cast<std::size_t>(i)] = 0.0f;
        ++clearedCount;
        --count;
    }
}

float PitchShifter::readRing(const float* r, float offset, float u) const noexcept
{
    const auto whole = static_cast<std::int32_t>(offset);
    const float f = offset - static_cast<float>(whole);
    const std::int32_t n1 = ringLength + 1;
    std::int32_t k = (writeIndex + whole) % n1;
    if (k < 0)
        k += n1;
    const float a = r[k], b = r[k + 1];
    if (u + f <= 1.0f)
        return 2.0f * (a + (b - a) * (f + 0.5f * u));
    return a * (1.0f - f) + b * (2.0f - u) + r[k + 2] * (u + f - 1.0f);
}

void PitchShifter::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    runBlock(in[0] + offset, in[1] + offset, out[0] + offset, out[1] + offset, frames, flags);
}

void PitchShifter::render(float** in, float** out, std::int64_t frames) noexcept
{
    if (in == nullptr || out == nullptr || frames <= 0)
        return;
    runBlock(in[0], in[1], out[0], out[1], frames, nullptr);
}

void PitchShifter::runBlock(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames, std::uint64_t* flags) noexcept
{
    int state = stateWord.load(std::memory_order_acquire) & 0xff;
    if (state != silent)
        clearLazily(frames);

    // Mode change: fade out towards the requested mode, or fade in once idle has configured it.
    const int wanted = requestedMode.load(std::memory_order_relaxed);
    if (wanted != currentMode && state == running)
    {
        fadeIncrement = -fadeStep;
        fadeGain = 1.0f;
        state = fadingOut;
        currentMode = wanted;
        publishState(state, 0);
    }
    else if (state == configured)
    {
        resetRunState();
        state = fadingIn;
        fadeIncrement = fadeStep;
        fadeGain = 0.0f;
        publishState(state, 0);
    }

    if (flags != nullptr)
    {
        if (!(*flags & xvProcessFlags::inputSilent))
            silenceCountdown = tailLength;
        else if (silenceCountdown <= 0)
        {
            *flags |= xvProcessFlags::outputSilent;
            wet.snap(wetTarget);
            dry.snap(dryTarget);
            if (state == fadingOut)
            {
                fadeIncrement = 0.0f;
                fadeGain = 0.0f;
                publishState(silent, 3);
            }
            return;
        }
        else
            silenceCountdown -= frames;
        *flags &= ~xvProcessFlags::outputSilent;
    }

    if (state == silent)
    {
        std::fill(outL, outL + frames, 0.0f);
        std::fill(outR, outR + frames, 0.0f);
        return;
    }

    wet.begin(wetTarget, smoothingFactor);
    dry.begin(dryTarget, smoothingFactor);

    const float n = static_cast<float>(ringLength);
    const float lastEntry = n - 1.0f;
    float s = frozenShift;
    float* ringL = rings[0].get();
    float* ringR = rings[1].get();
    const int stateAtStart = state;
    bool silenced = false;

    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float xL = inL[i], xR = inR[i];
        // The shift glides per frame and a change of direction starts on the frame it shows,
        // so both follow the frames, not the host's calls.
        if (smoothedShift == 0.0f)
            smoothedShift = targetShift;
        else
            smoothedShift += (targetShift - smoothedShift) * std::min(n, 1.0f) / std::max(1.0f, lastEntry);
        const bool up = smoothedShift >= 0.0f;
        if (!directionChanging && up == establishedUp)
        {
            s = frozenShift = smoothedShift;
            pathUp = up;
        }
        else
        {
            if (!directionChanging)
            {
                directionChanging = true;
                directionFade = 0.0f;
                pathUp = !up;
                directionStep = 0.4f * fadeStep; // 25 ms to dry, 25 ms back
            }
            s = frozenShift;
        }
        const float u = 0.5f * s + 0.5f;

        fadeGain += fadeIncrement;
        if (state == fadingIn && fadeGain >= 1.0f)
        {
            state = running;
            fadeIncrement = 0.0f;
            fadeGain = 1.0f;
        }
        else if (state == fadingOut && fadeGain <= 0.0f)
        {
            // Published at the end of the block: the rest of it still writes (zeros) to the rings.
            silenced = true;
            state = silent;
            fadeIncrement = 0.0f;
            fadeGain = 0.0f;
        }

        // Pitch period from rising zero crossings of the band-limited mono sum.
        const float m = 0.5f * (xL + xR) + 1e-8f;
        const float h = m - b1 - b2;
        const float yNext = y + detectorCoefficient * (h - y);
        b1 += detectorCoefficient * h;
        b2 += detectorCoefficient * b1;
        if (y < 0.0f && y * yNext < 0.0f && periodCounter > minimumPeriod)
        {
            const float t = y / (y - yNext);
            period = periodCounter + t;
            periodCounter = -t;
        }
        periodCounter += 1.0f;
        y = yNext;

        if (writeIndex > 0)
            --writeIndex;
        else
        {
            ringL[ringLength + 1] = ringL[0];
            ringL[ringLength + 2] = ringL[1];
            ringR[ringLength + 1] = ringR[0];
            ringR[ringLength + 2] = ringR[1];
            writeIndex = ringLength;
        }
        ringL[writeIndex] = fadeGain * xL;
        ringR[writeIndex] = fadeGain * xR;

        float vL, vR;
        oldOffset -= s;
        splice += spliceStep;
        if (pathUp)
        {
            if (spliceStep != 0.0f && (oldOffset < 0.0f || splice >= 1.0f))
            {
                oldOffset = newOffset - s;
                spliceStep = 0.0f;
                splice = 1.0f;
                smoothedShift = targetShift;
            }
            vL = readRing(ringL, oldOffset, u);
            vR = readRing(ringR, oldOffset, u);
            if (s > 0.0f && spliceStep == 0.0f && oldOffset < (s + 0.01f) * crossfadeLength)
            {
                newOffset = oldOffset + period + s;
                if (wholePeriods)
                    while (newOffset < 0.75f * n)
                        newOffset += period;
                float length = s * crossfadeLength > oldOffset ? 0.9f * oldOffset / s : crossfadeLength;
                while (newOffset < 2.0f * length * s)
                    newOffset += period;
                newOffset = std::min(newOffset, lastEntry);
                length = std::max(length, 1.0f); // a head at or behind the writer: no crossfade
                spliceStep = splice = 1.0f / length;
            }
            if (splice < 1.0f && spliceStep > 0.0f)
            {
                newOffset -= s;
                const float w = 1.0f - splice;
                const float g = w * w * (3.0f - 2.0f * w);
                const float qL = readRing(ringL, newOffset, u);
                const float qR = readRing(ringR, newOffset, u);
                vL = qL + g * (vL - qL);
                vR = qR + g * (vR - qR);
            }
        }
        else
        {
            if (spliceStep != 0.0f && (splice >= 1.0f || oldOffset > lastEntry))
            {
                splice = 1.0f;
                oldOffset = newOffset - s;
                spliceStep = 0.0f;
                smoothedShift = targetShift;
            }
            if (spliceStep == 0.0f && oldOffset >= lastEntry - crossfadeLength)
            {
                float length = std::min(0.4f * n, crossfadeLength);
                if (s < 0.0f && oldOffset > lastEntry + crossfadeLength * s)
                    length = 0.9f * (oldOffset - lastEntry) / s;
                newOffset = oldOffset + s;
                while (newOffset > period)
                    newOffset -= period;
                if (2.1f * length > n - newOffset)
                    newOffset = n - 2.1f * length;
                if (newOffset <= 0.0f)
                    newOffset = minimumPeriod;
                // Past the far end the formula turns negative; one sample keeps the fade weight in 0..1.
                length = std::max(length, 1.0f);
                spliceStep = splice = 1.0f / length;
            }
            vL = readRing(ringL, oldOffset, u);
            vR = readRing(ringR, oldOffset, u);
            if (splice < 1.0f)
            {
                newOffset -= s;
                const float w = 1.0f - splice;
                const float g = w * w * (3.0f - 2.0f * w);
                const float qL = readRing(ringL, newOffset, u);
                const float qR = readRing(ringR, newOffset, u);
                vL = qL + g * (vL - qL);
                vR = qR + g * (vR - qR);
            }
        }

        if (directionChanging)
        {
            directionFade += directionStep;
            vL += (xL - vL) * directionFade;
            vR += (xR - vR) * directionFade;
            if (directionStep > 0.0f && directionFade >= 1.0f)
            {
                directionStep = -directionStep;
                directionFade = 1.0f;
                pathUp = !pathUp;
                s = frozenShift = smoothedShift;
                periodCounter = period = 0.5f * n;
                oldOffset = newOffset = 0.8f * n;
                establishedUp = up;
                spliceStep = 0.0f;
            }
            else if (directionStep < 0.0f && directionFade <= 0.0f)
                directionChanging = false;
        }

        const float gw = wet.current, gd = dry.current;
        outL[i] = (vL * gw + xL * gd) * fadeGain;
        outR[i] = (vR * gw + xR * gd) * fadeGain;
        if (silenced) // the frames after the fade-out's end are exact zeros, as silent calls write
            outL[i] = outR[i] = 0.0f;
        wet.advance();
        dry.advance();
    }

    if (silenced)
        publishState(silent, 3);
    else if (state != stateAtStart)
        publishState(state, 0);
}
} // namespace Olvex::J5M
