#include "HalfSpeed.h"

#include "dsp/core/TempoTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeOnOff onOffType;
const xvParameterTypeString loopType("1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|1/2|3/4|1 Bar|1.5 Bars|2 Bars|4 Bars");
constexpr float loopBeatsTable[] = {0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f,
                                    1.5f,  2.0f,        3.0f,   4.0f, 6.0f,        8.0f,  16.0f};
const xvParameterTypeString modeType("*1.5|*2|*4");
constexpr float readSteps[] = {0.25f, 0.5f, 0.75f};
const xvParameterTypeString fadeType("Hard|Soft|1/16|1/8|1/4|1/2|1 Bar|2 Bars|4 Bars");
const xvParameterTypeExp smoothType("s", nullptr, 0.001f, 0.2f);
const HalfSpeed::xvParameterTypeFilterHP_withOff hpType;
const HalfSpeed::xvParameterTypeFilterLP_withOff lpType;
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);

const ParameterRow rows[] = {
    {"On", "On", &onOffType, nullptr, 0, 0, 1.0f, 0},
    {"LoopLength", "LoopLength", &loopType, nullptr, 1, 0, 0.77f, 0},
    {"Mode", "Mode", &modeType, nullptr, 2, 0, 0.5f, 0},
    {"FadeInTime", "Fade In", &fadeType, nullptr, 3, 0, 0.0f, 0},
    {"FadeOutTime", "Fade Out", &fadeType, nullptr, 4, 0, 0.0f, 0},
    {"Smooth", "Loop Fade", &smoothType, nullptr, 5, 0, 0.3f, 0},
    {"HPF", "HPF", &hpType, nullptr, 6, 0, 0.0f, 0},
    {"LPF", "LPF", &lpType, nullptr, 7, 0, 1.0f, 0},
    {"Band", "Band", &onOffType, nullptr, 8, 0, 0.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 9, 0, 1.0f, 0},
};

constexpr double minimumTempo = 50.0;

void writeOff(char* out, std::size_t capacity, const char* text) noexcept
{
    if (capacity > 0)
    {
        std::strncpy(out, text, capacity - 1);
        out[capacity - 1] = '\0';
    }
}
} // namespace

void HalfSpeed::xvParameterTypeFilterHP_withOff::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n == 0.0f)
        writeOff(out, capacity, "Off");
    else
        xvParameterTypeExp::getValueText(out, capacity, n);
}
void HalfSpeed::xvParameterTypeFilterHP_withOff::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n == 0.0f)
        writeOff(out, capacity, "");
    else
        xvParameterTypeExp::getUnitText(out, capacity, n);
}
void HalfSpeed::xvParameterTypeFilterLP_withOff::getValueText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n == 1.0f)
        writeOff(out, capacity, "Off");
    else
        xvParameterTypeExp::getValueText(out, capacity, n);
}
void HalfSpeed::xvParameterTypeFilterLP_withOff::getUnitText(char* out, std::size_t capacity, float n) const noexcept
{
    if (n == 1.0f)
        writeOff(out, capacity, "");
    else
        xvParameterTypeExp::getUnitText(out, capacity, n);
}

HalfSpeed::HalfSpeed(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, parameterCount, parameterCount);
}

void HalfSpeed::updateTempo() noexcept
{
    // The frame's tempo is finite and at least 1, so the doubling ends within six steps; the
    // cap keeps the loop bounded whatever it is given.
    effectiveTempo = tempo();
    tempoMultiplier = 1.0;
    for (int i = 0; i < 16 && effectiveTempo < minimumTempo; ++i)
    {
        effectiveTempo *= 2.0;
        tempoMultiplier *= 2.0;
    }
    samplesPerBeatValue = static_cast<float>(framesPerBeatOfTempo(effectiveTempo, sampleRate));
    halfLoopStep = 1.0f / (0.5f * loopBeats * samplesPerBeatValue);
}

float HalfSpeed::fadeLength(int item) const noexcept
{
    if (item <= 0)
        return 0.005f * sampleRate;
    if (item == 1)
        return 0.02f * sampleRate;
    return std::ldexp(0.25f, item - 2) * samplesPerBeatValue;
}

void HalfSpeed::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case on:
    {
        const bool now = n > 0.5f;
        if (now && !isOn)
            onStep = fadeInStep;
        else if (!now && isOn)
            onStep = fadeOutStep;
        else if (onStep == 0.0f)
            onLevel = now ? 1.0f : 0.0f;
        else
            onStep = now ? fadeInStep : fadeOutStep;
        isOn = now;
        break;
    }
    case loopLength:
        loopBeats = loopBeatsTable[std::clamp(loopType.normalisedToIndex(n), 0, 14)];
        halfLoopStep = 1.0f / (0.5f * loopBeats * samplesPerBeatValue);
        break;
    case mode: readStep = readSteps[std::clamp(modeType.normalisedToIndex(n), 0, 2)]; break;
    case fadeInTime:
        fadeInItem = std::clamp(fadeType.normalisedToIndex(n), 0, 8);
        fadeInStep = 1.0f / std::max(1.0f, fadeLength(fadeInItem));
        break;
    case fadeOutTime:
        fadeOutItem = std::clamp(fadeType.normalisedToIndex(n), 0, 8);
        fadeOutStep = -1.0f / std::max(1.0f, fadeLength(fadeOutItem));
        break;
    case smooth: loopFadeStep = 1.0f / std::max(1.0f, smoothType.normalisedToValue(n) * sampleRate); break;
    case hpf:
    case lpf:
    {
        const bool high = index == hpf;
        const float x = 2.0f * (high ? hpType.normalisedToValue(n) : lpType.normalisedToValue(n)) * inverseSampleRate;
        (high ? hpTargetX : lpTargetX) = x;
        if (!sections[0].smoothed || !(hpX > 0.0f && lpX > 0.0f && x > 0.0f))
        {
            // Preparing (or no corner to glide from): the design at once.
            (high ? hpX : lpX) = x;
            tuneSections(high, !high);
        }
        else
        {
            // At most 30 octaves a second: a small move settles within a few milliseconds, the
            // whole range (ten octaves) within a third of a second.
            const float octaves = std::max(std::fabs(std::log2(hpTargetX / hpX)), std::fabs(std::log2(lpTargetX / lpX)));
            const float perStep = 30.0f * static_cast<float>(glideGrid.period()) / sampleRate;
            const std::int32_t steps = std::clamp(static_cast<std::int32_t>(std::ceil(octaves / perStep)), 1, 1 << 20);
            hpRatio = std::pow(hpTargetX / hpX, 1.0f / static_cast<float>(steps));
            lpRatio = std::pow(lpTargetX / lpX, 1.0f / static_cast<float>(steps));
            glideStepsLeft = steps;
        }
        if (high)
            belowTarget = n > 0.0f && value(band) < 0.5f ? 1.0f : 0.0f;
        else
            aboveTarget = n < 1.0f && value(band) < 0.5f ? 1.0f : 0.0f;
        break;
    }
    case band:
        belowTarget = n < 0.5f && value(hpf) > 0.0f ? 1.0f : 0.0f;
        aboveTarget = n < 0.5f && value(lpf) < 1.0f ? 1.0f : 0.0f;
        break;
    case mix:
        dryTarget = 1.0f - n * n;
        wetTarget = n - 0.5f * n * n;
        break;
    default: break;
    }
}

bool HalfSpeed::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    writeIndex = 0;
    const auto n = std::max<std::int32_t>(4, static_cast<std::int32_t>((60.0f / 50.0f * 4.0f * 4.0f * 0.75f + 0.5f) * sampleRate));
    if (n != ringLength)
    {
        rings[0] = std::make_unique<float[]>(static_cast<std::size_t>(n) + 3);
        rings[1] = std::make_unique<float[]>(static_cast<std::size_t>(n) + 3);
        ringLength = n;
    }
    std::memset(rings[0].get(), 0, sizeof(float) * (static_cast<std::size_t>(n) + 3));
    std::memset(rings[1].get(), 0, sizeof(float) * (static_cast<std::size_t>(n) + 3));
    for (auto& w : work)
    {
        if (!w)
            w = std::make_unique<float[]>(workFrames);
        std::memset(w.get(), 0, sizeof(float) * workFrames);
    }
    tailLength = ringLength;
    mainOffset = secondOffset = 0.0f;
    updateTempo();
    onLevel = 1.0f;
    onStep = 0.0f;
    crossfade = 1.0f;
    crossfadeStep = 0.0f;
    restartPending = false;
    loopCountdown = static_cast<std::int32_t>(sampleRate);
    for (EQFilter& s : sections)
    {
        s.setSampleRate(sampleRate);
        s.smoothed = false;
    }
    reapplyParameters();
    glideStepsLeft = 0;
    glideGrid.reset();
    for (EQFilter& s : sections)
        s.smoothed = true;
    wet.snap(wetTarget);
    dry.snap(dryTarget);
    below.snap(belowTarget);
    above.snap(aboveTarget);
    skip = false;
    halfLoopStep = 1.0f / (0.5f * loopBeats * samplesPerBeatValue);
    return true;
}

void HalfSpeed::tempoChanged(std::int32_t mask, double) noexcept
{
    updateTempo();
    if (mask & (xvTempoChange::transportStarted | xvTempoChange::positionJumped))
        transportRestart = true;
}

void HalfSpeed::tuneSections(bool highPass, bool lowPass) noexcept
{
    if (highPass)
    {
        sections[0].setup(3, true, hpX, 1.414f, 0.0f);
        sections[3].setup(2, true, hpX, 1.414f, 0.0f);
    }
    if (lowPass)
    {
        sections[1].setup(2, true, lpX, 1.414f, 0.0f);
        sections[2].setup(3, true, lpX, 1.414f, 0.0f);
    }
}

void HalfSpeed::stepCornerGlide() noexcept
{
    const float hp = hpX, lp = lpX;
    if (--glideStepsLeft <= 0)
    {
        glideStepsLeft = 0;
        hpX = hpTargetX;
        lpX = lpTargetX;
    }
    else
    {
        hpX *= hpRatio;
        lpX *= lpRatio;
    }
    tuneSections(hpX != hp, lpX != lp);
}

void HalfSpeed::runSections(std::int64_t from, std::int64_t frames) noexcept
{
    float* wetChannels[2] = {work[0].get() + from, work[1].get() + from};
    float* aboveChannels[2] = {work[2].get() + from, work[3].get() + from};
    float* belowChannels[2] = {work[4].get() + from, work[5].get() + from};
    sections[0].process(wetChannels, 2, frames);
    sections[1].process(wetChannels, 2, frames);
    sections[2].process(aboveChannels, 2, frames);
    sections[3].process(belowChannels, 2, frames);
}

double HalfSpeed::gridBeats(std::int64_t frame) const noexcept
{
    double position = streamInfo != nullptr ? chunkSongPosition() : 0.0;
    if (!std::isfinite(position))
        position = 0.0;
    return (position + static_cast<double>(frame) / framesPerBeatOfTempo(tempo(), sampleRate)) * tempoMultiplier;
}

std::int32_t HalfSpeed::gridDistance(std::int64_t frame) noexcept
{
    const double b = gridBeats(frame);
    const double c = loopBeats;
    double g = (c - std::fmod(b, c)) * samplesPerBeatValue;
    if (0.25 * c * samplesPerBeatValue > g)
    {
        if (skip)
            g += c * samplesPerBeatValue;
    }
    else
        skip = false;
    return static_cast<std::int32_t>(std::clamp(g + 0.5, 0.0, 2e9));
}

float HalfSpeed::readRing(const float* e, float d) const noexcept
{
    const auto whole = static_cast<std::int32_t>(d);
    std::int32_t k = writeIndex + whole;
    if (k > ringLength)
        k -= ringLength + 1;
    const float f = d - static_cast<float>(whole);
    const float r = readStep;
    if (f + r <= 1.0f)
        return 2.0f * (e[k] + (e[k + 1] - e[k]) * (f + 0.5f * r));
    return e[k] * (1.0f - f) + e[k + 1] * (2.0f - r) + e[k + 2] * (r + f - 1.0f);
}

void HalfSpeed::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        wet.snap(wetTarget);
        dry.snap(dryTarget);
        below.snap(belowTarget);
        above.snap(aboveTarget);
        if (glideStepsLeft > 0)
        {
            glideStepsLeft = 1; // nothing sounds: the corners take their targets
            stepCornerGlide();
        }
        // The glide's grid goes on counting the silent frames, so a glide after a pause steps
        // on the same frames whatever calls the pause came in.
        glideGrid.advance(frames);
        return;
    }
    frames = std::min(frames, workFrames); // the frame's chunking keeps every call within this
    wet.begin(wetTarget, smoothingFactor);
    dry.begin(dryTarget, smoothingFactor);
    below.begin(belowTarget, smoothingFactor);
    above.begin(aboveTarget, smoothingFactor);

    std::int32_t c;
    if (restartPending || (transportRestart && gridBeats(0) < 0.01))
        c = 0;
    else
        c = gridDistance(0);
    if (c < frames || loopCountdown > frames)
        loopCountdown = c;
    transportRestart = false;

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* wetL = work[0].get();
    float* wetR = work[1].get();
    float* aboveL = work[2].get();
    float* aboveR = work[3].get();
    float* belowL = work[4].get();
    float* belowR = work[5].get();
    float* ringL = rings[0].get();
    float* ringR = rings[1].get();
    const auto n = static_cast<float>(ringLength);
    for (std::int64_t j = 0; j < frames; ++j)
    {
        const float xL = inL[j], xR = inR[j];
        aboveL[j] = belowL[j] = xL;
        aboveR[j] = belowR[j] = xR;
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
        ringL[writeIndex] = xL;
        ringR[writeIndex] = xR;

        if (mainOffset < n)
        {
            if (crossfadeStep != 0.0f)
            {
                crossfade += crossfadeStep;
                if (crossfade >= 1.0f)
                {
                    crossfade = 1.0f;
                    crossfadeStep = 0.0f;
                }
                const bool secondInside = secondOffset < n;
                wetL[j] = crossfade * readRing(ringL, mainOffset) + (secondInside ? (1.0f - crossfade) * readRing(ringL, secondOffset) : 0.0f);
                wetR[j] = crossfade * readRing(ringR, mainOffset) + (secondInside ? (1.0f - crossfade) * readRing(ringR, secondOffset) : 0.0f);
            }
            else
            {
                wetL[j] = readRing(ringL, mainOffset);
                wetR[j] = readRing(ringR, mainOffset);
            }
        }
        else
        {
            wetL[j] = wetR[j] = 0.0f;
            loopCountdown = 0;
        }
        mainOffset += readStep;
        secondOffset += readStep;

        if (loopCountdown-- <= 1)
        {
            if (crossfadeStep != 0.0f)
                restartPending = true;
            else
            {
                crossfade = 0.0f;
                crossfadeStep = std::max(halfLoopStep, loopFadeStep);
                secondOffset = mainOffset;
                mainOffset = 0.0f;
                skip = true;
                restartPending = false;
                loopCountdown = gridDistance(j);
            }
        }
    }

    if (glideStepsLeft == 0)
    {
        runSections(0, frames);
        glideGrid.advance(frames);
    }
    else
        // Steps on a grid of the frames rendered, wherever the calls fall.
        glideGrid.split(
            frames,
            [this] {
                if (glideStepsLeft > 0)
                    stepCornerGlide();
            },
            [this](std::int64_t start, std::int64_t n) { runSections(start, n); });

    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (std::int64_t j = 0; j < frames; ++j)
    {
        onLevel += onStep;
        if (onLevel >= 1.0f && onStep > 0.0f)
        {
            onLevel = 1.0f;
            onStep = 0.0f;
        }
        else if (onLevel <= 0.0f && onStep < 0.0f)
        {
            onLevel = 0.0f;
            onStep = 0.0f;
        }
        const float xL = inL[j], xR = inR[j];
        const float gb = below.current, ga = above.current, gw = wet.current, gd = dry.current;
        const float effectL = (belowL[j] * gb + aboveL[j] * ga + wetL[j]) * gw + xL * gd;
        const float effectR = (belowR[j] * gb + aboveR[j] * ga + wetR[j]) * gw + xR * gd;
        outL[j] = xL * (1.0f - onLevel) + effectL * onLevel;
        outR[j] = xR * (1.0f - onLevel) + effectR * onLevel;
        below.advance();
        above.advance();
        wet.advance();
        dry.advance();
    }
}
} // namespace Olvex::J5M
