#include "VinylNoise.h"

#include "dsp/core/J5Random.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypedB levelType("%+.1f", "dB", -100.0f, 0.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const VinylNoise::xvParameterTypeRelease releaseType;

const ParameterRow rows[] = {
    {"NoiseDepth", "Vinyl Depth", &percentType, nullptr, 0, 0, 0.0f, 0},
    {"NoiseVary", "Vinyl Vary", &percentType, nullptr, 1, 0, 0.0f, 0},
    {"NoiseCrackleVol", "Vinyl Crackles", &levelType, nullptr, 2, 0, 0.5f, 0},
    {"NoiseClickVol", "Vinyl Clicks", &levelType, nullptr, 3, 0, 0.5f, 0},
    {"NoiseCrackleRate", "Vinyl Rates", &percentType, nullptr, 4, 0, 0.7f, 0},
    {"NoisePopsVol", "Vinyl Pops", &levelType, nullptr, 5, 0, 0.5f, 0},
    {"NoiseRumbleVol", "Vinyl Rumble", &levelType, nullptr, 6, 0, 0.5f, 0},
    {"NoiseWhiteNoise", "Vinyl Noise", &levelType, nullptr, 7, 0, 0.5f, 0},
    {"NoiseTone", "Vinyl Tone", &biPercentType, nullptr, 8, 0, 0.5f, 0},
    {"NoiseStereo", "Vinyl Stereo", &percentType, nullptr, 9, 0, 1.0f, 0},
    {"NoiseHumVol", "Vinyl Hum", &levelType, nullptr, 10, 0, 0.5f, 0},
    {"NoiseEnvFollow", "Vinyl Env", &biPercentType, nullptr, 11, 0, 0.7f, 0},
    {"NoiseRelease", "Vinyl Release", &releaseType, nullptr, 12, 0, 0.8f, 0},
    {"NoiseDepthOffset", "Vinyl Depth Offset", &percentType, nullptr, 13, 0, 1.0f, 0},
};

float onePole(float frequency, float fs) noexcept { return J5Effect::onePoleCoefficient(std::min(0.5f, frequency / fs)); }
} // namespace

VinylNoise::xvParameterTypeRelease::xvParameterTypeRelease() noexcept : xvParameterTypeExp("s", nullptr, 0.01f, 10.0f) {}

void VinylNoise::xvParameterTypeRelease::getValueText(char* out, std::size_t capacity, float normalised) const noexcept
{
    if (normalised > 0.99f)
    {
        if (out && capacity > 0)
        {
            std::strncpy(out, "Inf", capacity - 1);
            out[capacity - 1] = '\0';
        }
        return;
    }
    xvParameterTypeExp::getValueText(out, capacity, normalised);
}

VinylNoise::VinylNoise(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, 13, 14); }

void VinylNoise::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case depth:
        d0 = n * depthOffset;
        depthTarget = d0 * d0;
        depthChanged = true;
        break;
    case vary:
        depthVary = 0.3f * n;
        rateVary = 0.6f * n;
        toneVary = 0.05f * n;
        break;
    case crackleVol: crackleGain = 0.05f * n * n; break;
    case clickVol: clickGain = 2.5f * n * n; break;
    case crackleRate: crackleRateParameter = n; break;
    case popsVol: popsGain = 0.3f * n * n; break;
    case rumbleVol: rumbleGain = 8.0f * n * n; break;
    case whiteNoise: hissGain = 0.015f * n * n; break;
    case toneRow: tone = n; break;
    case stereoRow: stereo = n; break;
    case humVol: humGain = 1.2f * n * n; break;
    case envFollow:
    {
        const float e = 2.0f * (n - 0.5f);
        envAmount = e > 0.0f ? 1.0f - (1.0f - e) * (1.0f - e) : (e + 1.0f) * (e + 1.0f) - 1.0f;
        break;
    }
    case releaseRow: releaseMultiplier = n > 0.99f ? 1.0f : decayOfRate(std::exp(5.44f - 6.9077f * n), rate()); break;
    case depthOffsetRow:
        depthOffset = n;
        setParameter(depth, value(depth));
        break;
    default: break;
    }
}

bool VinylNoise::setData(std::int32_t key, const void*, std::int64_t)
{
    if (key == fourCC("redu"))
        thresholdMultiplier = 20.0f;
    else if (key == fourCC("red2"))
        thresholdMultiplier = 50.0f;
    else
        return false;
    return true;
}

bool VinylNoise::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = rate();
    const auto length = std::max<std::int32_t>(1, static_cast<std::int32_t>(0.1f * fs));
    if (length != ringLength)
    {
        echoDistance = static_cast<std::int32_t>(0.09f * fs);
        ring.resize(static_cast<std::size_t>(length));
        ringLength = length;
    }
    std::fill(ring.begin(), ring.end(), 0.0f);
    ringWrite = 0;

    clickCountdown = 0;
    slow1Grid.reset(static_cast<std::int32_t>(0.2f * fs));
    slow2Grid.reset(static_cast<std::int32_t>(0.35f * fs));
    pulseBase = static_cast<std::int32_t>(6.0f * 0.33f * fs / 48000.0f);
    pulseRemaining = 0;

    intensity = 0.25f * depthTarget;
    popCountdown = static_cast<std::int32_t>(randomUnipolar() * fs);
    routing = 0.0f;
    pops = 0.0f;
    clusterMark = -1;
    popsDecay = 32.0f / fs;
    hiss[0] = hiss[1] = outputState[0] = outputState[1] = 0.0f;

    hissK = onePole(8000.0f, fs);
    outputK = onePole(2500.0f, fs);
    humPhase = 0.0f;
    humIncrement = 60.0f / fs;
    humK = onePole(400.0f, fs);
    humState = 0.0f;
    rumbleK = onePole(20.0f, fs);
    rumbleState = 0.0f;
    detectorK = coefficientOfRate(29.9641037f, fs);
    slowLevel = stage1 = stage2 = 0.0f;
    slowLevelK = onePole(50.0f, fs);
    gateHold = 0.0f;
    depthK = 1.0f - std::pow(0.00822122f, 1.0f / fs);

    resonator.setPeak(true, clickFrequency, 2.0f, 2.0f, 1.0f, fs);
    rumbleLowpass.setLowpass(true, 70.0f, 0.7f, 1.0f, fs);
    crackleLowpass.setLowpass(true, 500.0f, 0.7f, 1.0f, fs);
    highShelf.setTrebleShelf(true, 1500.0f, 1.0f, 0.2f, 1.0f, fs);
    lowShelf.setBassShelf(true, 1500.0f, 1.0f, 0.2f, 1.0f, fs);
    presence.setPeak(true, 2500.0f, std::pow(10.0f, 0.35f), 0.15f, 1.0f, fs);

    reapplyParameters();
    depthSmoothed = depthTarget;
    threshold = 0.008f;
    thresholdMultiplier = 10.0f;
    multiplierK = onePole(0.5f, fs);
    return true;
}

void VinylNoise::slowUpdate1() noexcept
{
    const float d = std::min(1.0f, d0 * (1.0f + depthVary * randomBipolar()));
    depthTarget += (d * d - depthTarget) * 0.5f;
    const float t = std::min(1.0f, tone * (1.0f + toneVary * randomBipolar()));
    const float highA = t > 0.5f ? std::pow(10.0f, 1.2f * (t - 0.5f)) : 1.0f;
    const float lowA = t < 0.5f ? std::pow(10.0f, 1.2f * (0.5f - t)) : 1.0f;
    const float gain = std::pow(10.0f, -0.6f * std::fabs(t - 0.5f));
    const float fs = rate();
    highShelf.setTrebleShelf(false, 1500.0f, highA, 0.2f, gain, fs);
    lowShelf.setBassShelf(false, 1500.0f, lowA, 0.2f, gain, fs);
}

void VinylNoise::slowUpdate2() noexcept
{
    const float r = std::min(1.0f, crackleRateParameter * (1.0f + rateVary * randomBipolar()));
    crackleActive = r > 0.005f;
    burst = std::exp(1.69f - 4.69f * r);
    clickScale = 1.0f - 0.6f * r;
    crackleScale = 40.0f;
    probability = 0.003f + 0.097f * r;
    popSpacing = 0.8f - 0.5f * r;
    cutoffSpread = r < 0.01f ? 0.0f : 0.22f;
}

void VinylNoise::drawClusterMark(float& u) noexcept
{
    u = randomUnipolar();
    clusterMark = u > 0.75f ? -1 : static_cast<std::int32_t>(0.04f * rate() * u + 0.02f);
    routing = (clusterMark & 1) != 0 ? 1.0f : 0.0f;
}

void VinylNoise::startClick(float u, float amplitude) noexcept
{
    const float fs = rate();
    outputK = onePole((1.0f + (u - 1.0f) * cutoffSpread) * 2500.0f, fs);
    clickFrequency = 500.0f + 3000.0f * u;
    resonator.setPeak(true, clickFrequency, 2.0f, 2.0f, 1.0f, fs);
    intensity += (0.4f * amplitude * u - intensity) * 0.33f;
    clickCountdown = static_cast<std::int32_t>(u * u * u * u * burst * fs);
    const float amp = clickScale * clickGain * amplitude * u * u; // the scale of this frame
    const float ql = randomUnipolar();
    const float qr = randomUnipolar();
    pulse[0] = amp * ql * ql;
    pulse[1] = amp * qr * qr;
    pulseRemaining = static_cast<std::int32_t>(static_cast<float>(pulseBase) * amp * amp);
}

// A moved depth or a shortened burst restarts the clicks, and the intensity stays within the
// depth, checked each frame so both follow the frames, not the host's calls; then the slow
// updates due and the depth's glide.
inline void VinylNoise::startFrame(float fs) noexcept
{
    if ((crackleActive && depthChanged) || static_cast<float>(clickCountdown) > burst * fs)
    {
        clickCountdown = 0;
        depthChanged = false;
    }
    intensity = std::min(intensity, 0.4f * depthSmoothed);
    if (slow1Grid.frameStartsCell())
        slowUpdate1();
    if (slow2Grid.frameStartsCell())
        slowUpdate2();
    depthSmoothed += (depthTarget - depthSmoothed) * depthK;
}

void VinylNoise::passThroughChunk(float* const*, std::int64_t frames, std::int64_t) noexcept
{
    // What renderFrames draws and counts, in its order, without the sound. Frames that only
    // draw (six values) and glide are taken as a run: their draws in one fill.
    const float fs = rate();
    const auto untilStart = [](const FrameGrid& g) -> std::int64_t { return g.atBoundary() ? 0 : g.framesToBoundary(); };
    for (std::int64_t i = 0; i < frames;)
    {
        std::int64_t quiet = std::min({frames - i, untilStart(slow1Grid), untilStart(slow2Grid)});
        if (crackleActive)
        {
            quiet = std::min<std::int64_t>(quiet, std::max(0, popCountdown));
            if (clusterMark >= 0 && popCountdown - 1 - clusterMark >= 0)
                quiet = std::min<std::int64_t>(quiet, popCountdown - 1 - clusterMark);
            quiet = std::min<std::int64_t>(quiet, std::max(0, clickCountdown));
            if (depthChanged)
                quiet = 0;
        }
        if (static_cast<float>(clickCountdown) > burst * fs)
            quiet = 0;
        if (quiet > 0)
        {
            float drawn[240];
            for (std::int64_t left = 6 * quiet; left > 0; left -= 240)
                fillRandomUnipolar(drawn, std::min<std::int64_t>(left, 240));
            for (std::int64_t k = 0; k < quiet; ++k)
            {
                intensity = std::min(intensity, 0.4f * depthSmoothed);
                depthSmoothed += (depthTarget - depthSmoothed) * depthK;
                humPhase += humIncrement;
                if (humPhase > 1.0f)
                    humPhase -= 1.0f;
            }
            slow1Grid.advance(quiet);
            slow2Grid.advance(quiet);
            popCountdown = static_cast<std::int32_t>(popCountdown - quiet);
            if (crackleActive)
                clickCountdown = static_cast<std::int32_t>(clickCountdown - quiet);
            pulseRemaining = static_cast<std::int32_t>(std::max<std::int64_t>(0, pulseRemaining - quiet));
            i += quiet;
            continue;
        }
        startFrame(fs);
        float u = randomUnipolar();
        randomBipolar();
        randomBipolar();
        const bool popDue = popCountdown <= 0;
        --popCountdown;
        if (crackleActive)
        {
            if (popDue)
            {
                popCountdown = static_cast<std::int32_t>((u + 0.8f) * fs * popSpacing);
                drawClusterMark(u);
            }
            else if (popCountdown == clusterMark)
                drawClusterMark(u);
        }
        randomBipolar();
        randomBipolar();
        if (crackleActive && clickCountdown-- <= 0)
            startClick(u, 0.0f);
        else if (pulseRemaining > 0)
            --pulseRemaining;
        randomUnipolar();
        humPhase += humIncrement;
        if (humPhase > 1.0f)
            humPhase -= 1.0f;
        ++i;
    }
}

template <bool silent>
void VinylNoise::renderFrames(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames) noexcept
{
    const float fs = rate();
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float xL = (silent ? 0.0f : inL[i]) + 1e-8f, xR = (silent ? 0.0f : inR[i]) + 1e-8f;
        startFrame(fs);

        const float l = 3.0f * std::fabs(xL) + std::fabs(xR) + 1e-8f;
        slowLevel += (l - slowLevel) * slowLevelK;
        const float x = l - slowLevel;
        if (x > stage1)
            stage1 = x;
        else
            stage1 += (x - stage1) * detectorK;
        stage2 += (stage1 - stage2) * detectorK;
        const float m = std::min(1.0f, stage2);
        const float envGain = envAmount > 0.0f ? 1.0f - envAmount * (1.0f - m) : 1.0f + envAmount * m;

        thresholdMultiplier += (1.0f - thresholdMultiplier) * multiplierK;
        float G;
        if (stage2 > thresholdMultiplier * threshold)
        {
            gateHold = 1.0f;
            G = 1.0f;
            threshold = 0.004f;
            if (0.2f * depthSmoothed > intensity)
                intensity = 0.4f * depthSmoothed;
        }
        else
        {
            gateHold *= releaseMultiplier;
            G = gateHold;
            threshold = 0.008f;
        }
        const float A = depthSmoothed * G;

        float u = randomUnipolar();
        const float b1 = randomBipolar();
        const float b2 = randomBipolar();

        const bool popDue = popCountdown <= 0;
        --popCountdown;
        if (crackleActive)
        {
            if (popDue)
            {
                pops += (u - 0.5f) * 4.0f * popsGain * A;
                popCountdown = static_cast<std::int32_t>((u + 0.8f) * fs * popSpacing);
                drawClusterMark(u);
            }
            else if (popCountdown == clusterMark)
            {
                pops += (u - 0.5f) * 4.0f * popsGain * A;
                drawClusterMark(u);
            }
        }
        pops += (1e-8f - pops) * popsDecay;

        const float r1 = rumbleLowpass.processSample((b1 + 0.25f * routing * pops) * intensity) * rumbleGain;
        rumbleState += (r1 - rumbleState) * rumbleK;
        const float rumble = r1 - rumbleState;

        const float c1 = crackleLowpass.processSample((b2 + 0.25f * routing * pops) * intensity);
        ring[static_cast<std::size_t>(ringWrite)] = c1;
        std::int32_t echoIndex = ringWrite - (echoDistance - 1);
        if (echoIndex < 0)
            echoIndex += ringLength;
        echoIndex = std::clamp(echoIndex, 0, ringLength - 1);
        const float e = ring[static_cast<std::size_t>(echoIndex)];
        if (++ringWrite >= ringLength)
            ringWrite = 0;

        float cL = 1e-8f, cR = 1e-8f;
        if (crackleActive && u < probability)
        {
            const float s = crackleScale * u / probability;
            cL = crackleGain * s * (e + c1);
            cR = crackleGain * s * (e - c1);
        }
        const float h = intensity * A * hissGain;
        hiss[0] += (cL + randomBipolar() * h - hiss[0]) * hissK;
        hiss[1] += (cR + randomBipolar() * h - hiss[1]) * hissK;

        bool newClick = false;
        if (crackleActive)
            newClick = clickCountdown-- <= 0;
        if (newClick)
            startClick(u, A);
        float pl = 0.0f, pr = 0.0f;
        if (newClick)
        {
            pl = pulse[0];
            pr = pulse[1];
        }
        else if (pulseRemaining > 0)
        {
            --pulseRemaining;
            pl = pulse[0];
            pr = pulse[1];
        }
        const float g = randomUnipolar();
        float kL, kR;
        resonator.processStereo(&kL, &kR, pl, pr);
        kL *= g;
        kR *= g;

        float sL = kL + hiss[0] + (1.0f - routing) * pops;
        float sR = kR + hiss[1] + (1.0f - routing) * pops;
        presence.processStereo(&sL, &sR, sL, sR);
        outputState[0] += (sL - outputState[0]) * outputK;
        outputState[1] += (sR - outputState[1]) * outputK;

        const float w = humPhase <= 0.5f ? 4.0f * humPhase - 1.0f : 1.0f - 4.0f * (humPhase - 0.5f);
        humState += (w - humState) * humK;
        const float hum = (w - humState) * A * (0.4f + 0.6f * intensity) * humGain;
        humPhase += humIncrement;
        if (humPhase > 1.0f)
            humPhase -= 1.0f;

        float tL = outputState[0] + rumble + hum;
        float tR = outputState[1] + rumble + hum;
        lowShelf.processStereo(&tL, &tR, tL, tR);
        highShelf.processStereo(&tL, &tR, tL, tR);
        const float mid = tL + tR;
        const float side = (tL - tR) * stereo;
        if constexpr (!silent)
        {
            outL[i] = xL + (mid + side) * envGain;
            outR[i] = xR + (mid - side) * envGain;
        }
    }
}

void VinylNoise::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        // Every frame draws from the generator and moves the slow updates' grids, the countdowns
        // and the filters: the frames run on, silent and unwritten, as rendering runs them, so
        // after a pause the noise goes on from where the frames since the reset put it whatever
        // calls they came in.
        renderFrames<true>(nullptr, nullptr, nullptr, nullptr, frames);
        return;
    }
    renderFrames<false>(in[0] + offset, in[1] + offset, out[0] + offset, out[1] + offset, frames);
}
} // namespace Olvex::J5M
