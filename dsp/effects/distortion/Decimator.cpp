#include "Decimator.h"

#include "dsp/core/Denormals.h"
#include "dsp/core/J5Random.h"
#include "dsp/core/TimeConstants.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeSquared bitsType("%.1f", "bit", 1.0f, 16.0f);
const xvParameterTypeFloat clipType("%.1f", "dB", 0.0f, 40.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp rateType("Hz", nullptr, 500.0f, 50000.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeExp filterType("Fs", "%.3f", 0.125f, 2.0f);
const xvParameterTypeString waveType("Sine|Tri|Saw|Square|Morse|S&H|Random");
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeExp envType("s", "%.1f", 0.1f, 10.0f);
const xvParameterTypeSquared biasType("%.2f", "lsb", 0.001f, 0.5f);

const ParameterRow rows[] = {
    {"BitDepth", "Bit Depth", &bitsType, nullptr, 0, 0, 1.0f, 0},
    {"Clip", "Clip", &clipType, nullptr, 1, 0, 0.0f, 0},
    {"Rectify", "Rectify", &percentType, nullptr, 2, 0, 0.0f, 0},
    {"Noise", "Noise Mod", &percentType, nullptr, 3, 0, 0.0f, 0},
    {"SampleRate", "Sample Rate", &rateType, nullptr, 4, 0, 1.0f, 0},
    {"AntiAlias", "Anti-Alias", &onOffType, nullptr, 5, 0, 0.0f, 0},
    {"PreFilter", "Pre", &filterType, nullptr, 6, 0, 0.5f, 0},
    {"PostFilter", "Post", &filterType, nullptr, 7, 0, 0.75f, 0},
    {"LfoSync", "LFO Sync", &onOffType, nullptr, 8, 0, 0.0f, 0},
    {"LfoRate", "LFO Rate", &lfoRateType, nullptr, 9, 0, 0.5f, 0},
    {"LfoWave", "LFO Wave", &waveType, nullptr, 10, 0, 0.0f, 0},
    {"LfoDepth", "LFO Depth", &biPercentType, nullptr, 11, 0, 0.5f, 0},
    {"EnvAttack", "Env Attack", &envType, nullptr, 12, 0, 0.33f, 0},
    {"EnvRelease", "Env Release", &envType, nullptr, 13, 0, 0.33f, 0},
    {"EnvDepth", "Env Depth", &biPercentType, nullptr, 14, 0, 0.5f, 0},
    {"Mix", "Mix", &percentType, nullptr, 15, 0, 1.0f, 0},
    {"DcBias", "DC Bias", &biasType, nullptr, 16, 0, 0.5f, 0},
};
const ParameterRow syncedRateRow{"LfoRate", "LFO Rate", &syncListType, nullptr, 9, 0, 0.5f, 0};

/** A windowed-sinc low-pass step kernel over 16 samples at 64 phases (zero crossings every 72
    entries, Blackman window), scaled so the 16 taps of a phase sum to about 0.975. */
std::array<float, Decimator::stepTableSize + 1> buildStepTable() noexcept
{
    std::array<float, Decimator::stepTableSize + 1> t{};
    constexpr double pi = 3.141592653589793;
    double sum = 0.0;
    for (int j = 0; j < Decimator::stepTableSize; ++j)
    {
        const double x = (j - 512.0) / 72.0;
        const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
        const double w = 0.42 - 0.5 * std::cos(2.0 * pi * j / 1024.0) + 0.08 * std::cos(4.0 * pi * j / 1024.0);
        t[static_cast<std::size_t>(j)] = static_cast<float>(sinc * w);
        sum += sinc * w;
    }
    const double scale = 0.975 * 64.0 / sum;
    for (int j = 0; j < Decimator::stepTableSize; ++j)
        t[static_cast<std::size_t>(j)] = static_cast<float>(t[static_cast<std::size_t>(j)] * scale);
    t[Decimator::stepTableSize] = 0.0f;
    return t;
}
const std::array<float, Decimator::stepTableSize + 1> steps = buildStepTable();

float stepAt(float position) noexcept
{
    position = std::clamp(position, 0.0f, static_cast<float>(Decimator::stepTableSize) - 1e-3f);
    const auto i = static_cast<std::size_t>(position);
    const float f = position - static_cast<float>(i);
    return steps[i] + (steps[i + 1] - steps[i]) * f;
}
} // namespace

const std::array<float, Decimator::stepTableSize + 1>& Decimator::stepTable() noexcept { return steps; }

Decimator::Decimator(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, 16, 17); }

const xvParameterInfo* Decimator::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == lfoRate && sync)
        return &syncedRateRow;
    return EffectFrame::getParameterInfo(index);
}

void Decimator::setParameter(std::int64_t index, float normalised) noexcept
{
    if (index != dcBias)
    {
        EffectFrame::setParameter(index, normalised);
        return;
    }
    // The DC bias is written without telling the observer.
    if (!isValidIndex(index) || !std::isfinite(normalised))
        return;
    const float n = std::clamp(normalised, 0.0f, 1.0f);
    values[static_cast<std::size_t>(index)] = n;
    parameterChanged(index, n);
}

float Decimator::quantise(float v, float q, float offset, float inv) noexcept
{
    float t = v * q + offset;
    if (!std::isfinite(t))
        t = offset;
    t = std::clamp(t, -2147483520.0f, 2147483520.0f);
    return (static_cast<float>(static_cast<std::int32_t>(t)) - offset) * inv;
}

void Decimator::updateIncrement() noexcept
{
    const double beatsPerSample = streamInfo ? streamInfo->beatsPerSample : 0.0;
    const float perSample = sync ? cyclesPerBeat * static_cast<float>(beatsPerSample)
                                 : lfoRateType.normalisedToValue(value(lfoRate)) * inverseSampleRate;
    lfoIncrement = perSample * static_cast<float>(controlGrid.period()) * (wave >= 4 ? 2.0f : 1.0f);
}

void Decimator::tempoChanged(std::int32_t, double) noexcept
{
    if (sync)
        updateIncrement();
}

void Decimator::parameterChanged(std::int64_t index, float x) noexcept
{
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index)
    {
    case bitDepth: qTarget = std::exp(15.942f * x * x); break;
    case clip: cTarget = std::exp(4.605f * x); break;
    case rectify: rectTarget = (x * x - x) * 0.66667f + x; break;
    case noise: noiseAmount = x * x; break;
    case sampleRateRow: logHold = -4.60517f * x - std::log(500.0f / fs); break;
    case antiAlias: aa = x >= 0.5f; break;
    case preFilter: preK = std::exp((x - 0.5f) * 2.7726f) * 3.2f; break;
    case postFilter: postK = std::exp((x - 0.5f) * 2.7726f) * 3.2f; break;
    case lfoSync:
        sync = onOffType.normalisedToIndex(x) != 0;
        setParameter(lfoRate, value(lfoRate));
        notifyRowChanged(lfoRate);
        break;
    case lfoRate:
        cyclesPerBeat = syncCyclesPerBeat[std::clamp(syncListType.normalisedToIndex(x), 0, 15)];
        updateIncrement();
        break;
    case lfoWave:
        wave = std::clamp(waveType.normalisedToIndex(x), 0, 6);
        setParameter(lfoRate, value(lfoRate));
        break;
    case lfoDepth:
    {
        const float b = 2.0f * x - 1.0f;
        lfoK = 4.60517f * b * b * b;
        break;
    }
    case envAttack: attack = coefficientOfRate(std::exp(10.0f - 9.0f * x), fs); break;
    case envRelease: release = coefficientOfRate(std::exp(10.0f - 9.0f * x), fs); break;
    case envDepth: envK = 36.84136f * (x - 0.5f) * std::fabs(x - 0.5f); break;
    case mixRow: mixTarget = x; break;
    case dcBias: offsetB = biasType.normalisedToValue(x) + 100.0f; break;
    default: break;
    }
}

void Decimator::clearAntiAlias() noexcept
{
    for (Channel& c : channels)
    {
        c.pre = Filter{};
        c.post = Filter{};
        c.previousInput = c.previousStep = 0.0f;
    }
}

bool Decimator::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // Below 1370 Hz the control interval would round to 0 frames; it is at least 1.
    controlGrid.reset(static_cast<std::int32_t>(0.00073f * fs));
    holdPhase = 0.5f;
    maxHold = std::max(1.0f, fs / 440.0f);
    peak = envelope = 0.0f;
    leak = 100.0f / fs;
    for (Channel& c : channels)
    {
        c = Channel{};
    }
    ringPosition = 0;
    reapplyParameters();
    mixRunning = mixTarget;
    cRunning = cTarget;
    rectRunning = rectTarget;
    qRunning = qTarget;
    compRunning = cRunning > 4.0f ? 0.125f : 0.5f / cRunning;
    holdLength = std::max(1.0f, logHold);
    return true;
}

float Decimator::lfoStep() noexcept
{
    lfoPhase += lfoIncrement;
    if (lfoPhase > 1.0f)
    {
        lfoPhase -= 1.0f;
        const float previous = lfoRandom;
        lfoRandom = randomUnipolar();
        lfoDifference = previous - lfoRandom;
    }
    const float p = lfoPhase;
    switch (wave)
    {
    case 0: return p < 0.5f ? 1.0f - 8.0f * (p - 0.25f) * (p - 0.25f) : 8.0f * (p - 0.75f) * (p - 0.75f);
    case 1: return p < 0.5f ? 2.0f * p : 2.0f - 2.0f * p;
    case 2: return p;
    case 3: return p < 0.5f ? 1.0f : 0.0f;
    case 4: return lfoRandom > 0.5f ? 1.0f : 0.0f;
    case 5: return lfoRandom;
    default: return lfoRandom + (1.0f - p) * lfoDifference;
    }
}

void Decimator::controlTick() noexcept
{
    envelope += (peak - envelope) * (peak <= envelope ? release : attack);
    peak = 0.9f * peak + 1e-8f;
    const float l = lfoStep();
    const float h = std::exp(logHold - l * lfoK - envK * envelope);
    holdLength = std::isfinite(h) ? std::clamp(h, 1.0f, maxHold) : maxHold;
    if (aa)
    {
        cPre = std::min(1.0f, preK / holdLength);
        cPost = std::min(1.0f, postK / holdLength);
    }
}

float Decimator::shape(float v, float r, float q, float inv, bool shaping) const noexcept
{
    if (shaping)
    {
        v = cRunning * (v + noiseAmount * (r * v - v));
        v = compRunning * (std::fabs(v + 1.0f) - std::fabs(v - 1.0f));
    }
    float s = quantise(v, q, offsetB, inv);
    s += rectRunning * (2.0f * std::fabs(s) - s);
    return s;
}

void Decimator::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
    {
        peak = envelope = 0.0f;
        // The control grid goes on counting the silent frames, so it stays on the frames since
        // the reset whatever calls they come in; a free LFO runs on with it.
        controlGrid.split(
            frames,
            [this] {
                if (!sync)
                    lfoPhase = std::fmod(lfoPhase + lfoIncrement, 1.0f);
            },
            NoGridWork{});
        return;
    }
    // A synced LFO takes its phase from the song position at each control step (so it never
    // depends on where the host's calls begin); the step after it lands on that phase.
    const bool followSong = sync && streamInfo && wave != 6;
    const double songStart = followSong ? chunkSongPosition() - streamInfo->barStart : 0.0;
    const double beatsPerFrame = followSong ? streamInfo->beatsPerSample : 0.0;
    float* running[5] = {&mixRunning, &cRunning, &compRunning, &rectRunning, &qRunning};
    bool glide = true;

    const float* ins[2] = {in[0] + offset, in[1] + offset};
    float* outs[2] = {out[0] + offset, out[1] + offset};
    if (aa)
    {
        cPre = std::min(1.0f, preK / holdLength);
        cPost = std::min(1.0f, postK / holdLength);
    }
    for (std::int64_t i = 0; i < frames; ++i)
    {
        // The glides step per frame from where they stand; each settles on the frame its step
        // falls below 1e-6.
        if (glide)
        {
            const float compTarget = cTarget > 4.0f ? 0.125f : 0.5f / cTarget;
            const float targets[5] = {mixTarget, cTarget, compTarget, rectTarget, qTarget};
            glide = false;
            float clipStep = 0.0f;
            for (int v = 0; v < 5; ++v)
            {
                const float step = glideStep(*running[v], targets[v], smoothingFactor);
                *running[v] += step;
                glide = glide || step != 0.0f;
                if (v == 1)
                    clipStep = step;
            }
            // The clip's compensation follows the clip gain it compensates: gliding the two apart
            // by equal steps let the clipped level swell to twice its settled value and more.
            if (clipStep != 0.0f)
                compRunning = cRunning > 4.0f ? 0.125f : 0.5f / cRunning;
        }
        const bool shaping = cTarget > 1.01f || cRunning != cTarget || noiseAmount > 0.01f;
        const float inv = qRunning < 4.0f ? 0.25f : 1.0f / qRunning;
        const float x[2] = {ins[0][i], ins[1][i]};
        float u[2] = {x[0], x[1]};
        if (aa)
            for (int c = 0; c < 2; ++c)
                u[c] = channels[c].pre.run(x[c], cPre);
        peak = std::max(peak, std::fabs(u[0] + u[1]));
        if (controlGrid.frameStartsCell())
        {
            if (followSong)
            {
                const double beats = songStart + static_cast<double>(i) * beatsPerFrame;
                // The random shapes step twice a cycle, as their free increment does.
                const double cycles = beats * cyclesPerBeat * (wave >= 4 ? 2.0 : 1.0);
                const auto p = static_cast<float>(std::fmod(cycles + 1.0, 1.0));
                if (std::isfinite(p))
                {
                    const float q = p - lfoIncrement;
                    lfoPhase = q < lfoPhase - 0.9f ? q + 1.0f : q;
                }
            }
            controlTick();
            for (Channel& ch : channels)
                flushTiny(ch.dc, 1e-8f);
        }
        holdPhase -= 1.0f;
        if (holdPhase < 0.0f)
        {
            const float f = holdPhase;
            float r[2] = {0.0f, 0.0f};
            if (shaping)
            {
                r[0] = randomUnipolar();
                r[1] = r[0] > 0.5f ? r[0] - 0.5f : r[0] + 0.5f;
            }
            for (int c = 0; c < 2; ++c)
            {
                Channel& ch = channels[c];
                if (!aa)
                    ch.held = shape(x[c], r[c], qRunning, inv, shaping);
                else
                {
                    const float v = u[c] + (u[c] - ch.previousInput) * f;
                    const float s = shape(v, r[c], 0.5f * qRunning, inv, shaping);
                    const float delta = s - ch.previousStep;
                    for (int k = 0; k < 16; ++k)
                        ch.ring[(ringPosition + k) & 15] += delta * stepAt(-64.0f * f + 64.0f * static_cast<float>(k));
                    ch.previousStep = s;
                }
            }
            holdPhase += holdLength;
        }
        for (int c = 0; c < 2; ++c)
        {
            Channel& ch = channels[c];
            float y;
            if (!aa)
                y = ch.held;
            else
            {
                ch.previousInput = u[c];
                const float w = ch.ring[ringPosition] + 1e-8f;
                ch.ring[ringPosition] = 0.0f;
                ch.held += w - leak * ch.held;
                y = ch.post.run(0.5f * ch.held, cPost);
            }
            ch.dc += (y - ch.dc) * leak;
            outs[c][i] = x[c] + mixRunning * ((y - ch.dc) - x[c]);
        }
        // The ring turns every frame (emptying its cells when unused), so a return to the
        // anti-aliased mode finds it where the frames since the reset put it.
        if (!aa)
            for (Channel& ch : channels)
                ch.ring[ringPosition] = 0.0f;
        ringPosition = (ringPosition + 1) & 15;
    }
    if (!aa)
        clearAntiAlias();
}
} // namespace Olvex::J5M
