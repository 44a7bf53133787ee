#include "GrainCloud.h"

#include "dsp/core/Denormals.h"
#include "dsp/core/J5Random.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypeExp rateType("Hz", nullptr, 1.0f, 100.0f);
const xvParameterTypeSquared lengthType("%.1f", "%", 0.0f, 800.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeString directionType("Forwards|Reverse|Alternating|Random");
const xvParameterTypeFloat pitchType("%+.2f", "semi", -12.0f, 12.0f);
const xvParameterTypeSquared randomPitchType("%.1f", "%", 0.0f, 100.0f);
const xvParameterTypeString quantizeType("Off|1 semi|2 semi|Major|Minor|Fifths|Octaves");
const xvParameterTypeSquared delayType("%.0f", "ms", 0.0f, 4000.0f);
const xvParameterTypeSquared shortDelayType("%.0f", "ms", 0.0f, 2000.0f);
const xvParameterTypeExp lowCutType("Hz", nullptr, 20.0f, 1000.0f);
const xvParameterTypeExp highCutType("Hz", nullptr, 1000.0f, 20000.0f);

const ParameterRow rows[] = {
    {"RateSync", "Sync", &onOffType, nullptr, 0, 0, 0.0f, 0},
    {"Rate", "Rate", &rateType, nullptr, 1, 0, 0.5f, 0},
    {"Length", "Length", &lengthType, nullptr, 2, 0, 0.5f, 0},
    {"Attack", "Attack", &percentType, nullptr, 3, 0, 0.5f, 0},
    {"Direction", "Direction", &directionType, nullptr, 4, 0, 0.0f, 0},
    {"Probability", "Probability", &percentType, nullptr, 5, 0, 1.0f, 0},
    {"RandomPan", "Random Pan", &percentType, nullptr, 6, 0, 0.0f, 0},
    {"Pitch", "Pitch", &pitchType, nullptr, 7, 0, 0.5f, 0},
    {"RandomPitch", "Random Pitch", &randomPitchType, nullptr, 8, 0, 0.0f, 0},
    {"PitchQuantize", "Pitch Quantize", &quantizeType, nullptr, 9, 0, 0.0f, 0},
    {"DelaySync", "Sync", &onOffType, nullptr, 10, 0, 0.0f, 0},
    {"Delay", "Delay", &delayType, nullptr, 11, 0, 0.0f, 0},
    {"RandomDelay", "Random Delay", &shortDelayType, nullptr, 12, 0, 0.0f, 0},
    {"AltDelay", "Alternating Delay", &shortDelayType, nullptr, 13, 0, 0.0f, 0},
    {"Feedback", "Feedback", &percentType, nullptr, 14, 0, 0.0f, 0},
    {"FeedbackDelay", "Feedback Delay", &delayType, nullptr, 15, 0, 0.0f, 0},
    {"LowCut", "Low Cut", &lowCutType, nullptr, 16, 0, 0.0f, 0},
    {"HighCut", "High Cut", &highCutType, nullptr, 17, 0, 1.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 18, 0, 1.0f, 0},
};

// Quantised semitones for -12 .. +12 (index trunc(semitones + 12.5)); "Off" and "1 semi" keep.
constexpr std::int8_t quantizeTable[5][25] = {
    {-12, -10, -10, -8, -8, -6, -6, -4, -4, -2, -2, 0, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12},       // 2 semi
    {-12, -12, -10, -10, -8, -7, -7, -5, -5, -3, -3, -1, 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11, 12},     // Major
    {-12, -10, -10, -9, -9, -7, -5, -5, -4, -4, -2, -2, 0, 0, 2, 3, 3, 5, 7, 7, 8, 8, 10, 10, 12},     // Minor
    {-12, -12, -12, -12, -5, -5, -5, -5, -5, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 12, 12, 12, 12},      // Fifths
    {-12, -12, -12, -12, -12, -12, -12, -12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 12, 12, 12, 12, 12, 12, 12}, // Octaves
};
} // namespace

GrainCloud::GrainCloud(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, parameterCount, parameterCount);
}

std::int32_t GrainCloud::ringPosition(double frames, std::int32_t w, std::int32_t size) noexcept
{
    if (size < 2)
        return 0;
    const double p = 2.0 * frames + static_cast<double>(w);
    if (!std::isfinite(p))
        return 0;
    double wrapped = std::fmod(p, static_cast<double>(size));
    if (wrapped < 0.0)
        wrapped += size;
    auto k = static_cast<std::int32_t>(wrapped);
    k &= ~1; // a frame starts on an even float
    return k >= size ? 0 : k;
}

int GrainCloud::getActiveVoices() const noexcept
{
    int n = 0;
    for (const Voice& v : voices)
        n += v.level > 0.0f ? 1 : 0;
    return n;
}

void GrainCloud::updateGrainTiming() noexcept
{
    grainRate = rateType.normalisedToValue(value(rate)) * inverseSampleRate;
    lengthFraction = lengthType.normalisedToValue(value(length)) * 0.01f;
    grainLength = grainRate > 0.0f ? lengthFraction / grainRate : 0.0f;
    feedbackGain = -0.99f * value(feedback) * (lengthFraction < 2.0f ? 1.0f : 2.0f / lengthFraction);
}

void GrainCloud::updateDelays() noexcept
{
    baseDelay = framesOfMilliseconds(delayType.normalisedToValue(value(delay)), sampleRate) + 1.0f;
    feedbackDistance = 2 * static_cast<std::int32_t>(framesOfMilliseconds(delayType.normalisedToValue(value(feedbackDelay)), sampleRate) + 1.0f);
}

void GrainCloud::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case rateSync:
        rateSynced = n >= 0.5f;
        setParameter(rate, value(rate));
        break;
    case delaySync:
        delaySynced = n >= 0.5f;
        setParameter(delay, value(delay));
        setParameter(feedbackDelay, value(feedbackDelay));
        break;
    case rate:
    case length:
    case feedback: updateGrainTiming(); break;
    case attack: attackShape = (3.0f - 2.0f * n) * n * n; break;
    case direction: directionIndex = std::clamp(directionType.normalisedToIndex(n), 0, 3); break;
    case pitchQuantize: quantizeIndex = std::clamp(quantizeType.normalisedToIndex(n), 0, 6); break;
    case probability: probabilityValue = 1.0001f * n; break;
    case randomPan: randomPanValue = n; break;
    case pitch: pitchValue = 2.0f * n - 1.0f; break;
    case randomPitch: randomPitchValue = n * n; break;
    case delay:
    case feedbackDelay: tempoChanged(xvTempoChange::tempo, 0.0); break;
    case randomDelay: randomDelayRange = framesOfMilliseconds(shortDelayType.normalisedToValue(n), sampleRate); break;
    case altDelay: alternatingDelay = framesOfMilliseconds(shortDelayType.normalisedToValue(n), sampleRate); break;
    case lowCut: lowCutCoefficient = n > 0.01f ? onePoleCoefficient(lowCutType.normalisedToValue(n) * inverseSampleRate) : 10.0f * inverseSampleRate; break;
    case highCut:
    {
        float c = onePoleCoefficient(highCutType.normalisedToValue(n) * inverseSampleRate);
        if (n > 0.8f)
            c += (1.33f - c) * (n - 0.8f) * 5.0f; // 1.33 at the top: a slight lift rather than a pass
        highCutCoefficient = c;
        break;
    }
    case mix:
        wetGain = 2.0f * n - n * n;
        dryGain = 1.0f - n * n;
        break;
    default: break;
    }
}

bool GrainCloud::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const std::int32_t r = std::max<std::int32_t>(4, 2 * static_cast<std::int32_t>(16.0f * sampleRate));
    if (r != ringSize)
    {
        ring = std::make_unique<float[]>(static_cast<std::size_t>(r) + 2);
        ringSize = r;
    }
    std::memset(ring.get(), 0, sizeof(float) * (static_cast<std::size_t>(r) + 2));
    write = 0;
    tailLength = r / 2;
    for (Voice& v : voices)
        v.level = 0.0f;
    highCutState[0] = highCutState[1] = lowCutState[0] = lowCutState[1] = 0.0f;
    phase = 0.0f;
    nextVoice = 0;
    alternate = false;
    reapplyParameters();
    return true;
}

void GrainCloud::tempoChanged(std::int32_t mask, double) noexcept
{
    if (mask & xvTempoChange::tempo)
        updateDelays();
}

void GrainCloud::startGrain(Voice& v) noexcept
{
    ++grainsStarted;
    const float l2 = std::max(2.0f, grainLength);
    const float a = std::min(std::max(attackShape * l2, 1.0f), l2 - 1.0f);
    v.decay = -1.0f / std::floor(l2 - a);
    v.increment = v.level = 1.0f / a;
    float s = ((randomBipolar() - pitchValue) * randomPitchValue + pitchValue) * 12.0f;
    if (quantizeIndex >= 2)
        s = quantizeTable[quantizeIndex - 2][std::clamp(static_cast<int>(s + 12.5f), 0, 24)];
    float speed = 0.5f * std::exp(s * semitoneLogFactor);
    switch (directionIndex)
    {
    case 0: speed = -speed; break;
    case 2:
        if (alternate)
            speed = -speed;
        break;
    case 3:
        if (!(randomUnipolar() < 0.5f))
            speed = -speed;
        break;
    default: break;
    }
    v.speed = speed;
    double d = std::trunc(static_cast<double>(baseDelay) + randomUnipolar() * randomDelayRange + (alternate ? 0.0f : alternatingDelay));
    if (speed < -0.5f)
        d += std::trunc(static_cast<double>(l2) * (-1.0 - 2.0 * speed));
    v.position = ringPosition(d, write, ringSize);
    v.fraction = 0.0f;
    v.gainL = v.gainR = 1.0f;
    if (randomPanValue > 0.0f)
    {
        const float q = randomPanValue * randomBipolar() + 1.0f;
        v.gainL = q;
        if (q > 1.0f)
        {
            v.gainL = 1.0f;
            v.gainR = 2.0f - q;
        }
    }
}

void GrainCloud::step(Voice& v) const noexcept
{
    v.fraction += v.speed;
    if (v.fraction < 0.0f)
    {
        v.fraction += 1.0f;
        if (v.position <= 1)
            v.position += ringSize - 2;
        else
            v.position -= 2;
    }
    else if (v.fraction > 1.0f)
    {
        v.fraction -= 1.0f;
        v.position += 2;
        if (v.position >= ringSize)
            v.position = 0;
    }
}

void GrainCloud::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = flags != nullptr ? *flags : 0;
    if (silenceTail(flags, frames))
    {
        for (Voice& v : voices)
            v.level = 0.0f;
        phase = 0.0f;
        return;
    }
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float* e = ring.get();
    const std::int32_t r = ringSize;
    std::int32_t f = write - feedbackDistance;
    if (f < 0)
        f += r;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float xL = inL[i], xR = inR[i];
        if (f <= 1)
        {
            e[r] = e[0];
            e[r + 1] = e[1];
            f = r;
        }
        // Feedback that has died away is written as 0, so a decaying loop never turns subnormal.
        float backL = (highCutState[0] - lowCutState[0]) * feedbackGain;
        float backR = (highCutState[1] - lowCutState[1]) * feedbackGain;
        e[f - 2] = flushedTiny(backL);
        e[f - 1] = flushedTiny(backR);

        if (write <= 1)
        {
            e[r] = e[0];
            e[r + 1] = e[1];
            write = r - 2;
        }
        else
            write -= 2;
        e[write] += xL;
        e[write + 1] += xR;

        phase -= grainRate;
        if (phase < 0.0f)
        {
            phase += 1.0f;
            alternate = !alternate;
            if (probabilityValue > randomUnipolar() && voices[nextVoice].level <= 0.0f)
            {
                startGrain(voices[nextVoice]);
                nextVoice = (nextVoice + 1) % voiceCount;
            }
        }

        float sL = 1e-8f, sR = 1e-8f;
        for (Voice& v : voices)
        {
            if (v.level <= 0.0f)
                continue;
            v.level += v.increment;
            if (v.level > 1.0f)
            {
                v.level = 1.0f;
                v.increment = v.decay;
            }
            const float shape = v.level * v.level * (1.5f - v.level);
            const std::int32_t k = v.position;
            const float aL = e[k] + (e[k + 2] - e[k]) * v.fraction;
            const float aR = e[k + 1] + (e[k + 3] - e[k + 1]) * v.fraction;
            step(v);
            const std::int32_t k2 = v.position;
            const float bL = e[k2] + (e[k2 + 2] - e[k2]) * v.fraction;
            const float bR = e[k2 + 1] + (e[k2 + 3] - e[k2 + 1]) * v.fraction;
            sL += (aL + bL) * v.gainL * shape;
            sR += (aR + bR) * v.gainR * shape;
            step(v);
        }

        highCutState[0] += (sL - highCutState[0]) * highCutCoefficient;
        highCutState[1] += (sR - highCutState[1]) * highCutCoefficient;
        lowCutState[0] += (highCutState[0] - lowCutState[0]) * lowCutCoefficient;
        lowCutState[1] += (highCutState[1] - lowCutState[1]) * lowCutCoefficient;
        outL[i] = (highCutState[0] - lowCutState[0]) * wetGain + xL * dryGain;
        outR[i] = (highCutState[1] - lowCutState[1]) * wetGain + xR * dryGain;
        f -= 2;
    }
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M
