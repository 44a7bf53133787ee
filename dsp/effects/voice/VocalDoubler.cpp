#include "VocalDoubler.h"

#include "dsp/blocks/Random.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString voicesType("1|2|4|6|8", -1);
const xvParameterTypeFloat pitchType("+/- %.0f%%", nullptr, 0.0f, 250.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeSquared delayType("%.0f ms", nullptr, 0.0f, 800.0f);
const xvParameterTypedB volumeType("%+.1f", "dB", -100.0f, 6.0f);

enum Index : std::int64_t
{
    voiceNum,
    pitch,
    pitchSpeed,
    delayRow,
    spreadRow,
    leadVol,
    doubVol,
    count
};

const ParameterRow rows[] = {
    {"VoiceNum", "Voices", &voicesType, nullptr, 0, 0, 0.5f, 0},
    {"Pitch", "Pitch Vari", &pitchType, nullptr, 1, 0, 0.15f, 0},
    {"PitchSpeed", "Pitch Vari Speed", &percentType, nullptr, 2, 0, 0.75f, 0},
    {"Delay", "Timing Vari", &delayType, nullptr, 3, 0, 0.28f, 0},
    {"Spread", "Stereo Spread", &percentType, nullptr, 4, 0, 0.7f, 0},
    {"LeadVol", "Lead Vol", &volumeType, nullptr, 5, 0, 0.7071f, 0},
    {"DoubVol", "Doubler Vol", &volumeType, nullptr, 6, 0, 0.7071f, 0},
};
constexpr int voiceCounts[] = {1, 2, 4, 6, 8};
constexpr float countLevels[] = {1.0f, 0.9f, 0.7f, 0.6f, 0.5f};
constexpr int maxExtraSteps = 4; ///< further whole periods a splice may add or remove
constexpr float unpitchedPeriod = 500.0f; ///< the detector's period before a crossing, in samples at 44.1 kHz

/** A tenth of the way to target per sample; it lands on the target once within 1e-7, so a
    gain gliding to 0 never sinks into subnormal values. */
inline void approach(float& smoothed, float target) noexcept
{
    smoothed += (target - smoothed) * 0.1f;
    if (std::fabs(target - smoothed) < 1e-7f)
        smoothed = target;
}
} // namespace

VocalDoubler::VocalDoubler(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    for (int i = 0; i < maxVoices; ++i)
        voices[static_cast<std::size_t>(i)].upVoice = i % 4 == 0 || i % 4 == 3;
    initParameters(rows, count, count);
}

void VocalDoubler::updatePanGains() noexcept
{
    const float d = spread;
    if (voiceCount <= 1)
    {
        leadGainLeft = 1.0f;
        leadGainRight = 1.0f - d;
        voices[0].gainLeft = (1.0f - d) * 0.5f * voiceLevelFactor;
        voices[0].gainRight = 0.5f * voiceLevelFactor;
        return;
    }
    leadGainLeft = leadGainRight = 1.0f;
    const float G = 0.5f * voiceLevelFactor * countLevels[voiceCountIndex];
    const int pairs = voiceCount / 2;
    for (int p = 0; p < pairs; ++p)
    {
        const float t = static_cast<float>(p * (15 / pairs)) / 16.0f;
        const float s = t < 1.0f ? std::max(0.0f, 1.0f - (1.0f - t) * 16.0f * d * d * d) : 1.0f;
        voices[static_cast<std::size_t>(2 * p)].gainLeft = s * G;
        voices[static_cast<std::size_t>(2 * p)].gainRight = G;
        voices[static_cast<std::size_t>(2 * p + 1)].gainLeft = G;
        voices[static_cast<std::size_t>(2 * p + 1)].gainRight = s * G;
    }
}

void VocalDoubler::parameterChanged(std::int64_t index, float v) noexcept
{
    switch (index)
    {
    case voiceNum:
    {
        voiceCountIndex = std::clamp(voicesType.normalisedToIndex(v), 0, 4);
        const int n = voiceCounts[voiceCountIndex];
        if (pendingCount >= 0 && n >= pendingCount)
        {
            // A fade-out in progress is called off: the fading copies fade back in.
            for (int i = pendingCount; i < voiceCount; ++i)
                voices[static_cast<std::size_t>(i)].fadeRate = inverseSplice;
            pendingCount = -1;
            fadingOut = false;
        }
        if (n > voiceCount)
        {
            for (int i = voiceCount; i < n; ++i)
                voices[static_cast<std::size_t>(i)].restart = true;
            voiceCount = n;
        }
        else if (n < voiceCount)
        {
            pendingCount = n;
            fadingOut = false; // the fade starts (again) at the next block
        }
        // The pan gains follow the requested count; fading copies keep theirs.
        const int live = voiceCount;
        voiceCount = n;
        updatePanGains();
        voiceCount = live;
        break;
    }
    case pitch:
    {
        const float cents = 250.0f * v;
        pitchUp = std::exp(cents / 100.0f * semitoneLogFactor) - 1.0f;
        pitchDown = std::exp(-cents / 100.0f * semitoneLogFactor) - 1.0f;
        for (Voice& voice : voices)
        {
            voice.pitchUp = pitchUp;
            voice.pitchDown = pitchDown;
        }
        break;
    }
    case pitchSpeed:
        driftSmoothing = 1.0f - 0.9f * (1.0f - v);
        driftSpeed = 1.0f - v;
        break;
    case delayRow:
        timingVariation = 800.0f * v * v * 0.001f;
        for (Voice& voice : voices)
            voice.timingVariation = timingVariation;
        break;
    case spreadRow:
    {
        spread = 1.0f - (1.0f - v) * (1.0f - v);
        voiceLevelFactor = 0.5f * spread + 1.0f;
        const int live = voiceCount;
        if (pendingCount >= 0)
            voiceCount = pendingCount;
        updatePanGains();
        voiceCount = live;
        break;
    }
    case leadVol: leadTarget = 2.0f * v * v; break;
    case doubVol: doublerTarget = 2.0f * v * v; break;
    default: break;
    }
}

void VocalDoubler::resetVoice(Voice& v, int index) noexcept
{
    v.fadeRate = 0.0f;
    v.level = 1.0f;
    v.smoothedDrift = v.readOffset = v.spliceTarget = v.step = 0.0f;
    v.position = 1.0f;
    v.timingInterval = v.timingCounter = static_cast<std::int32_t>(0.2f * sampleRate);
    v.driftInterval = v.driftCounter = static_cast<std::int32_t>(0.4f * sampleRate);
    v.restart = false;
    v.maximumDelay = maximumDelay;
    v.smoothedLeft = v.smoothedRight = 1.0f;
    v.pitchUp = pitchUp;
    v.pitchDown = pitchDown;
    v.driftTarget = index % 4 == 1 || index % 4 == 2 ? pitchDown : pitchUp;
    v.timingVariation = timingVariation;
    v.timingOffset = timingVariation * sampleRate;
    v.drift = 0.0f;
}

bool VocalDoubler::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    fadingOut = false;
    if (sampleRate != lastRate)
    {
        voiceCount = 1;
        historyLength = std::max(static_cast<std::int32_t>(sampleRate), 8);
        const std::int32_t n = historyLength;
        if (!history || capacity + guardCount != n + 3)
        {
            history = std::make_unique<float[]>(static_cast<std::size_t>(n + 3));
            capacity = n + 1;
            guardCount = 2;
        }
        spliceLength = 0.058f * sampleRate;
        inverseSplice = 1.0f / std::max(spliceLength, 1.0f);
        maximumDelay = 0.04f * sampleRate - 1.0f;
        reapplyParameters();
        detectorCoefficient = 665.0f * inverseSampleRate;
        minimumPeriod = 0.002f * sampleRate;
        tailLength = static_cast<std::int64_t>(0.04f * sampleRate);
    }
    // The detector is cleared on every call, not only on a rate change, so a non-finite input
    // cannot leave it stuck after the clear.
    d1 = d2 = dy = 0.0f;
    // Until a period is found the splices jump by 500 samples of 44.1 kHz (11.3 ms) at every
    // rate: as 500 samples at 192 kHz the copies of an unpitched sound came 40 % sooner.
    period = sinceCrossing = unpitchedPeriod * (sampleRate / 44100.0f);
    lastRate = sampleRate;
    // The voices are cleared here, so a fade-out still pending has nothing left to fade: the
    // requested count applies at once (otherwise the clear would drop it).
    if (pendingCount >= 0)
        voiceCount = pendingCount;
    pendingCount = -1;
    doublerVolume.snap(doublerTarget);
    leadVolume.snap(leadTarget);
    smoothedLeadLeft = smoothedLeadRight = 1.0f;
    std::fill_n(history.get(), historyLength + 3, 0.0f);
    write = 0;
    controlCountdown = 0;
    for (int i = 0; i < maxVoices; ++i)
        resetVoice(voices[static_cast<std::size_t>(i)], i);
    updatePanGains();
    return true;
}

void VocalDoubler::restartVoice(Voice& v) noexcept
{
    v.readOffset = v.spliceTarget = v.step = 0.0f;
    v.position = 1.0f;
    v.pitchUp = pitchUp;
    v.pitchDown = pitchDown;
    v.driftTarget = v.upVoice ? pitchUp : pitchDown;
    v.timingVariation = timingVariation;
    v.timingOffset = timingVariation * sampleRate;
    v.timingCounter = v.timingInterval;
    v.driftCounter = v.driftInterval;
    v.level = 0.0f;
    v.fadeRate = inverseSplice;
    v.restart = false;
}

void VocalDoubler::voiceControl(Voice& v) noexcept
{
    constexpr std::int32_t n = controlInterval;
    v.driftCounter += n;
    if (v.driftCounter > v.driftInterval)
    {
        v.driftCounter -= v.driftInterval;
        const float r = v.upVoice ? v.pitchUp : v.pitchDown;
        if (r == 0.0f)
            v.driftTarget = 0.0f;
        else
            v.driftTarget += (r * randomUnipolar() * (1.0f + driftSpeed) - v.driftTarget) * driftSmoothing;
    }
    if (v.smoothedDrift != 0.0f || v.driftTarget == 0.0f)
        v.smoothedDrift += (v.driftTarget - v.smoothedDrift) * static_cast<float>(n) / std::max(v.maximumDelay, 1.0f);
    else
        v.smoothedDrift = v.driftTarget;
    v.drift = v.smoothedDrift;
    v.timingCounter += n;
    if (v.timingCounter > v.timingInterval)
    {
        v.timingCounter -= v.timingInterval;
        const float u = randomUnipolar();
        v.timingOffset = v.timingVariation > 0.0f ? v.timingVariation * (0.99f * u + 0.01f) * sampleRate : 0.0f;
    }
}

float VocalDoubler::readAt(float offset, float w) const noexcept
{
    // Positions the history never held (or a runaway offset) read inside the line.
    const auto top = static_cast<float>(historyLength - 1);
    if (!(offset >= 0.0f))
        offset = 0.0f;
    else if (offset > top)
        offset = top;
    const auto whole = static_cast<std::int32_t>(offset);
    std::int32_t i = whole + write;
    if (i > historyLength)
        i -= historyLength + 1;
    const float f = offset - static_cast<float>(whole);
    const float* H = history.get();
    if (w + f <= 1.0f)
        return 2.0f * (H[i] + (H[i + 1] - H[i]) * (f + 0.5f * w));
    return (1.0f - f) * H[i] + (2.0f - w) * H[i + 1] + (w + f - 1.0f) * H[i + 2];
}

void VocalDoubler::forwardSplice(Voice& v, float T) noexcept
{
    const float c = v.readOffset, b = v.drift;
    const float P = std::max(period, 1.0f);
    float target = c + P + b;
    for (int k = 0; k < maxExtraSteps && target < T; ++k)
        target += P;
    float h = spliceLength;
    if (b > 0.0f && b * spliceLength > c)
        h = std::max(0.9f * c / b, 1.0f);
    for (int k = 0; k < 64 && target < 2.0f * h * b; ++k)
        target += P;
    v.spliceTarget = std::min(target, static_cast<float>(historyLength - 1));
    v.step = v.position = 1.0f / h;
}

float VocalDoubler::voiceSample(Voice& v) noexcept
{
    const float b = v.drift;
    const float w = 0.5f * b + 0.5f;
    const float T = v.timingOffset;
    v.readOffset -= b;
    v.position += v.step;
    float value = 0.0f;
    if (v.upVoice)
    {
        if (v.readOffset < 0.0f || (v.step != 0.0f && v.position >= 1.0f))
        {
            v.readOffset = v.spliceTarget - b;
            v.step = 0.0f;
            v.position = 1.0f;
        }
        value = readAt(v.readOffset, w);
        const float c = v.readOffset;
        if (v.step == 0.0f && (T > c || (b > 0.0f && c < (0.01f + b) * spliceLength)))
            forwardSplice(v, T);
        const float M = std::max(period, sinceCrossing);
        const float limit = T + std::max({0.01f * sampleRate, period, sinceCrossing});
        if (v.step == 0.0f && c > limit)
        {
            float target = c - M + b;
            for (int k = 0; k < maxExtraSteps && target > limit; ++k)
                target -= M;
            v.spliceTarget = target;
            v.step = v.position = inverseSplice;
        }
    }
    else
    {
        if ((v.step != 0.0f && v.position >= 1.0f) || v.readOffset > static_cast<float>(historyLength - 1))
        {
            v.readOffset = v.spliceTarget - b;
            v.step = 0.0f;
            v.position = 1.0f;
        }
        const float c = v.readOffset;
        if (v.step == 0.0f && c >= T && c >= v.maximumDelay - spliceLength)
        {
            const float P = std::max(period, 1.0f);
            float target = c - P + b;
            for (int k = 0; k < maxExtraSteps && target >= T; ++k)
                target -= P;
            if (target <= 0.0f)
                target = minimumPeriod;
            v.spliceTarget = target;
            v.step = v.position = inverseSplice;
        }
        if (v.step == 0.0f && T > c)
            forwardSplice(v, T);
        value = readAt(v.readOffset, w);
    }
    if (v.position < 1.0f && v.step > 0.0f)
    {
        v.spliceTarget -= b;
        const float y = readAt(v.spliceTarget, w);
        const float e = 1.0f - v.position;
        value = y + (value - y) * (3.0f - 2.0f * e) * e * e;
    }
    if (v.fadeRate != 0.0f)
    {
        v.level += v.fadeRate;
        if (v.level > 1.0f)
        {
            v.level = 1.0f;
            v.fadeRate = 0.0f;
        }
        else if (v.level < 0.0f)
        {
            v.level = 0.0f;
            v.fadeRate = 0.0f;
        }
    }
    approach(v.smoothedLeft, v.gainLeft);
    approach(v.smoothedRight, v.gainRight);
    return value;
}

void VocalDoubler::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offsetFrames) noexcept
{
    // Tail exactly the tail length after the last non-silent input.
    if (*flags & xvProcessFlags::inputSilent)
    {
        if (silenceCountdown <= 0)
        {
            doublerVolume.snap(doublerTarget);
            leadVolume.snap(leadTarget);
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
    if (!history)
    {
        std::copy_n(inL, frames, outL);
        std::copy_n(inR, frames, outR);
        return;
    }

    if (pendingCount >= 0 && !fadingOut)
    {
        for (int i = pendingCount; i < voiceCount; ++i)
            voices[static_cast<std::size_t>(i)].fadeRate = -inverseSplice;
        fadingOut = true;
    }
    doublerVolume.begin(doublerTarget, smoothingFactor);
    leadVolume.begin(leadTarget, smoothingFactor);
    for (int i = 0; i < voiceCount; ++i)
        if (voices[static_cast<std::size_t>(i)].restart)
            restartVoice(voices[static_cast<std::size_t>(i)]);

    const float k = detectorCoefficient;
    float* H = history.get();
    for (std::int64_t n = 0; n < frames; ++n)
    {
        if (controlCountdown <= 0)
        {
            for (int i = 0; i < voiceCount; ++i)
                voiceControl(voices[static_cast<std::size_t>(i)]);
            controlCountdown = controlInterval;
        }
        --controlCountdown;
        const float l = inL[n], r = inR[n];
        const float m = (l + r) * 0.5f;
        const float x = 1e-8f + m - d1 - d2;
        d1 += k * x;
        d2 += k * d1;
        const float y = dy + (x - dy) * k;
        if (dy < 0.0f && dy * y < 0.0f && sinceCrossing > minimumPeriod)
        {
            const float f = dy / (dy - y);
            period = sinceCrossing + f;
            sinceCrossing = -f;
        }
        sinceCrossing += 1.0f;
        dy = y;

        if (write <= 0)
        {
            write = historyLength;
            H[historyLength + 1] = H[0];
            H[historyLength + 2] = H[1];
        }
        else
            --write;
        H[write] = m;

        float sumL = 0.0f, sumR = 0.0f;
        for (int i = 0; i < voiceCount; ++i)
        {
            Voice& v = voices[static_cast<std::size_t>(i)];
            const float value = voiceSample(v);
            sumL += v.smoothedLeft * v.level * value;
            sumR += v.level * v.smoothedRight * value;
        }
        approach(smoothedLeadLeft, leadGainLeft);
        approach(smoothedLeadRight, leadGainRight);
        outL[n] = sumL * doublerVolume.current + smoothedLeadLeft * leadVolume.current * l;
        outR[n] = sumR * doublerVolume.current + smoothedLeadRight * leadVolume.current * r;
        doublerVolume.advance();
        leadVolume.advance();
    }

    if (fadingOut && voices[static_cast<std::size_t>(voiceCount - 1)].fadeRate == 0.0f)
    {
        voiceCount = pendingCount;
        pendingCount = -1;
        fadingOut = false;
    }
}
} // namespace Olvex::J5M
