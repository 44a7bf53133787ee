#include "VintageFilter.h"

#include "dsp/core/TempoTime.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString modeType("LP24|LP18|LP12|BP|HP");
const xvParameterTypeExp cutoffType("Hz", nullptr, 20.0f, 20000.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeFloat fatType("%.0f", "%", 0.0f, 200.0f);
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeExp secondsType("s", nullptr, 0.01f, 10.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypedB outputType("%+.1f", "dB", -100.0f, 0.0f);

const ParameterRow freeRateRow{"LfoRate", "LFO Rate", &lfoRateType, nullptr, 8, 0, 0.5f, 0};
const ParameterRow syncedRateRow{"LfoRate", "LFO Rate", &syncListType, nullptr, 8, 0, 0.5f, 0};

const ParameterRow vintageTable[VintageFilter::rowCount] = {
    {"Mode", "Mode", &modeType, nullptr, 0, 0, 0.0f, 2},
    {"Cutoff", "Cutoff", &cutoffType, nullptr, 1, 0, 0.5f, 0},
    {"Resonance", "Resonance", &percentType, nullptr, 2, 0, 0.5f, 0},
    {"Fat", "Fat", &fatType, nullptr, 3, 0, 0.5f, 0},
    {"EnvDepth", "Env Depth", &biPercentType, nullptr, 4, 0, 0.5f, 0},
    {"Attack", "Attack", &secondsType, nullptr, 5, 0, 0.1f, 0},
    {"Release", "Release", &secondsType, nullptr, 6, 0, 0.25f, 0},
    {"LfoDepth", "LFO Depth", &percentType, nullptr, 7, 0, 0.0f, 0},
    freeRateRow,
    {"LfoSync", "LFO Sync", &onOffType, nullptr, 9, 0, 0.0f, 0},
    {"Output", "Output", &outputType, nullptr, 10, 0, 1.0f, 0},
};

/** u clipped to +-0.5, then z - 4/3 z^3: within +-1/3. */
inline float sat(float u) noexcept
{
    const float z = std::fabs(u + 0.25f) - std::fabs(u - 0.25f);
    return z - 1.3333334f * z * z * z;
}

constexpr float allpass1 = 0.155f, allpass2 = 0.6092f;
} // namespace

VintageFilter::VintageFilter(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info), rateRow(&freeRateRow)
{
    initParameters(vintageTable, rowCount, rowCount);
}

const xvParameterInfo* VintageFilter::getParameterInfo(std::int64_t index) const noexcept
{
    if (index == lfoRate)
        return rateRow.load(std::memory_order_acquire);
    return index >= 0 && index < rowCount ? &vintageTable[index] : nullptr;
}

void VintageFilter::parameterChanged(std::int64_t index, float n) noexcept
{
    const float fs = std::max(sampleRate, 1.0f);
    switch (index)
    {
    case mode: modeRequested = modeType.normalisedToIndex(n); break;
    case cutoff:
    {
        const float w = 0.87271f * cutoffType.normalisedToValue(n) / fs;
        k = 0.426f * w * w + w;
        break;
    }
    case resonance: r = 0.9f * value(resonance) + 0.05f; break;
    case fat: drive = 8.0f * n * n * n; break;
    case envDepth: envelopeDepth = 8.0f * (n - 0.5f) * std::fabs(n - 0.5f); break;
    case attack: attackCoef = 1.0f - std::exp(-std::exp(4.0f - 6.0f * n) * 0.001f); break;
    case release: releaseCoef = 1.0f - std::exp(-std::exp(4.0f - 6.0f * n) * 0.001f); break;
    case lfoDepth: lfoAmount = 16.0f * n * n; break;
    case lfoRate:
        syncFactor = 2.0f * syncCyclesPerBeat[syncListType.normalisedToIndex(n)];
        tempoChanged(xvTempoChange::tempo, 0.0);
        break;
    case lfoSync:
    {
        const bool on = n >= 0.5f;
        if (on != synced)
        {
            synced = on;
            rateRow.store(on ? &syncedRateRow : &freeRateRow, std::memory_order_release);
            notifyRowChanged(lfoRate);
        }
        setParameter(lfoRate, value(lfoRate));
        break;
    }
    case output: gainTarget = n * n; break;
    default: break;
    }
}

void VintageFilter::tempoChanged(std::int32_t mask, double) noexcept
{
    if (!(mask & xvTempoChange::tempo))
        return;
    const float fs = std::max(sampleRate, 1.0f);
    const double rate = synced ? beatsPerFrameOfTempo(tempo(), fs) * syncFactor : 2.0 * lfoRateType.normalisedToValue(value(lfoRate)) / fs;
    tickIncrement = static_cast<float>(tickGrid.period() * rate);
}

bool VintageFilter::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = std::max(sampleRate, 1.0f);
    channels[0] = channels[1] = Channel{};
    tickGrid.reset(static_cast<std::int32_t>(fs * 0.0005f + 0.5f));
    phase = 0.0f;
    accumulator = 1e-6f;
    envelope = 1e-4f;
    tracker = 0.0f;
    reapplyParameters();
    modeNow = modeRequested;
    fraction = 0.0f;
    ks = k;
    g = 0.45f;
    gStep = 0.0f;
    gain = gainTarget;
    return true;
}

float VintageFilter::syncedPhase(std::int64_t frame) const noexcept
{
    const double distance =
        streamInfo ? std::fabs(chunkSongPosition() + static_cast<double>(frame) * streamInfo->beatsPerSample - streamInfo->barStart) : 0.0;
    return static_cast<float>(std::fmod(distance * syncFactor + 1.0, 2.0) - 1.0);
}

float VintageFilter::halfSample(Channel& ch, float u, float A) noexcept
{
    float* y = ch.y;
    const float y1 = y[0] + A * (ch.previous + u - 2.0f * y[0]);
    ch.previous = u;
    const float y2 = y[1] + A * (y[0] + y1 - 2.0f * y[1]);
    const float y3 = y[2] + A * (y[1] + y2 - 2.0f * y[2]);
    const float y4 = y[3] + A * (y[2] + y3 - 2.0f * y[3]);
    ch.hp = u - 2.0f * y1 + y2;
    ch.bp = y3 - y1;
    y[0] = y1;
    y[1] = y2;
    y[2] = y3;
    y[3] = y4;
    return y4;
}

float VintageFilter::tap(const Channel& ch) const noexcept
{
    const float taps[5] = {ch.y[3], ch.y[2], ch.y[1], ch.bp, ch.hp};
    const float a = taps[modeNow];
    return modeNow < 4 ? a + (taps[modeNow + 1] - a) * fraction : a;
}

float VintageFilter::decimate(Channel& ch, float k1, float k2) noexcept
{
    // Two all-pass branches y[j] = a x[j] + x[j - 2] - a y[j - 2], the second fed one
    // half-sample later; the frame is their sum at the second half-sample.
    const auto branch = [](float a, float x, float* xs, float* ys) noexcept {
        const float y = a * x + xs[1] - a * ys[1];
        xs[1] = xs[0];
        xs[0] = x;
        ys[1] = ys[0];
        ys[0] = y;
        return y;
    };
    branch(allpass1, k1, ch.b1x, ch.b1y);
    branch(allpass2, ch.lastTap, ch.b2x, ch.b2y);
    const float a = branch(allpass1, k2, ch.b1x, ch.b1y);
    const float b = branch(allpass2, k1, ch.b2x, ch.b2y);
    ch.lastTap = k2;
    return a + b;
}

void VintageFilter::tick(std::int64_t frame) noexcept
{
    const float fs = std::max(sampleRate, 1.0f);
    const std::int32_t period = tickGrid.period();
    const float ms = accumulator / static_cast<float>(period);
    envelope += (ms - envelope) * (ms > envelope ? attackCoef : releaseCoef);
    accumulator = static_cast<float>(period) * 1e-4f;
    // The LFO increment, pulled toward the tempo grid when synced.
    float inc = tickIncrement;
    if (synced)
    {
        float p = syncedPhase(frame);
        if (phase < 0.0f && p > phase + 1.0f)
            p -= 2.0f;
        else if (phase >= 0.0f && p < phase - 1.0f)
            p += 2.0f;
        inc += static_cast<float>(period) * 4.0f * (p - phase) / fs;
    }
    phase += inc;
    if (phase > 1.0f)
        phase -= 2.0f;
    ks += (k - ks) * 0.03f;
    const float mod = (std::log(envelope) + 9.21f) * envelopeDepth + (1.0f - std::fabs(phase)) * phase * lfoAmount;
    const float target = std::min(maxCoefficient, ks * std::exp(mod));
    gStep = (target - g) / static_cast<float>(period);
}

void VintageFilter::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    const std::uint64_t startFlags = *flags;
    if (silenceTail(flags, frames))
    {
        modeNow = modeRequested;
        fraction = 0.0f;
        ks = k;
        gain = gainTarget;
        // The control path runs on through the silent frames as it does while rendering (the
        // envelope of the input offset, the LFO, free or pulled toward the song position, and
        // the cutoff's glide toward them, on the ticks' grid), so after a pause it stands where
        // the frames since the reset put it whatever calls they came in.
        const float x = 0.0f + inputOffset();
        const float trackerCoef = 3000.0f / std::max(sampleRate, 1.0f);
        for (std::int64_t i = 0; i < frames; ++i)
        {
            if (tickGrid.frameStartsCell())
                tick(i);
            const float e = x + x - tracker;
            tracker += e * trackerCoef;
            accumulator += e * e;
            g += gStep;
        }
        return;
    }
    const float fs = std::max(sampleRate, 1.0f);
    const float ss = smoothingFactor;
    // The LFO's pull toward the tempo grid, the output gain and the mode crossfade are taken
    // per frame (at the LFO's ticks for the pull), so they follow the frames, not the calls.
    // 4. Input offset, larger near self-oscillation so that it starts from silence.
    const float o = inputOffset();
    const float trackerCoef = 3000.0f / fs, dcCoef = 150.0f / fs;

    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (tickGrid.frameStartsCell())
            tick(i);
        // Mode crossfade: one output at a time.
        float s = 0.0f;
        if (!(modeRequested == modeNow && fraction <= 0.0f))
        {
            if (modeRequested > modeNow)
            {
                if (fraction > 0.97f)
                {
                    ++modeNow;
                    fraction = 0.0f;
                }
                s = modeNow < modeRequested && fraction < 1.0f ? ss : -ss;
            }
            else
            {
                if (fraction < 0.03f)
                {
                    fraction = 0.0f;
                    if (modeRequested < modeNow)
                    {
                        --modeNow;
                        fraction = 1.0f;
                    }
                }
                s = -ss;
            }
            s = std::clamp(fraction + s, 0.0f, 1.0f) - fraction;
        }
        const float xL = in[0][offset + i] + o, xR = in[1][offset + i] + o;
        const float e = xL + xR - tracker;
        tracker += e * trackerCoef;
        accumulator += e * e;
        Channel& L = channels[0];
        Channel& R = channels[1];
        const float vL = sat(L.y[3] - drive * xL);
        const float vR = sat(R.y[3] - drive * xR);
        g += gStep;
        const float a = g < 0.2f ? g * (1.0f - (vL + vR) * (0.2f - g)) : g;
        const float A = ((1.0f - a) * 0.8f + 1.0f) * a;
        const float q = (0.6f - g) * (0.6f - g);
        const float C = r * (3.5f * q * q + 3.02f * q + 0.68f);

        float k1[2], k2[2];
        const float x[2] = {xL, xR};
        const float v[2] = {vL, vR};
        for (int c = 0; c < 2; ++c)
        {
            Channel& ch = channels[c];
            const float y4 = halfSample(ch, x[c] - v[c] * C, A);
            k1[c] = tap(ch);
            halfSample(ch, -C * sat(y4), A);
        }
        fraction += s;
        for (int c = 0; c < 2; ++c)
            k2[c] = tap(channels[c]);
        glideFrame(gain, gainTarget, ss);
        for (int c = 0; c < 2; ++c)
        {
            Channel& ch = channels[c];
            const float value = decimate(ch, k1[c], k2[c]);
            ch.dc += (value - ch.dc) * dcCoef;
            out[c][offset + i] = (value - ch.dc) * gain;
        }
    }
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    restartTailIfSounding(startFlags, out, frames, offset);
}
} // namespace Olvex::J5M
