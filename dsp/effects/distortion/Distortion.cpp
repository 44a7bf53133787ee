#include "Distortion.h"

#include <algorithm>
#include <cmath>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString modeType("Hard|Soft|Wrap");
const xvParameterTypeBiPercent biPercentType("%+.0f", "%", -100.0f, 100.0f);
const xvParameterTypeSquared driveType("%.0f", "dB", 0.0f, 60.0f);
const xvParameterTypeFloat headroomType("%.1f", "dB FS", -20.0f, 0.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeExp highCutType("Hz", nullptr, 1000.0f, 20000.0f);
const xvParameterTypeOnOff onOffType;

const ParameterRow rows[] = {
    {"Mode", "Mode", &modeType, nullptr, 0, 0, 0.0f, 0},
    {"PreShape", "Pre-Shape", &biPercentType, nullptr, 1, 0, 0.5f, 0},
    {"Drive", "Drive", &driveType, nullptr, 2, 0, 0.5f, 0},
    {"Headroom", "Threshold", &headroomType, nullptr, 3, 0, 0.5f, 0},
    {"Bias", "Edge", &percentType, "Adjust dc bias for asymetric clipping", 4, 0, 0.0f, 0},
    {"HighCut", "High Cut", &highCutType, nullptr, 5, 0, 1.0f, 0},
    {"Output", "Output", &percentType, nullptr, 6, 0, 1.0f, 0},
    {"Stereo", "Stereo", &onOffType, nullptr, 7, 0, 0.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 8, 0, 1.0f, 0},
};
} // namespace

Distortion::Distortion(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) { initParameters(rows, 9, 9); }

float Distortion::clipAverage(Waveshaper& w, float s) noexcept
{
    if (w.direction * s < 0.0f)
    {
        w.direction = -w.direction;
        w.magnitude = -std::min(w.magnitude, w.level);
    }
    const float y = w.direction * s;
    const float l = w.magnitude;
    const float t = w.level;
    float r;
    if (y < t && l < t)
        r = (l + y) * 0.5f;
    else if (y >= t && l >= t)
        r = t;
    else if (y >= t)
        r = t - 0.5f * (t - l) * (t - l) / (y - l);
    else
        r = t - 0.5f * (t - y) * (t - y) / (l - y);
    w.magnitude = y;
    return w.direction * r;
}

void Distortion::parameterChanged(std::int64_t index, float n) noexcept
{
    changed = true;
    switch (index)
    {
    case mode: targets[modeValue] = 220.0f * n; break;
    case preShape: targets[preValue] = n; break;
    case drive:
    case headroom:
    case output:
    {
        const float v2 = value(drive);
        const float d = (value(headroom) - 1.0f) * 2.3f;
        targets[driveLeft] = targets[driveRight] = std::exp(6.9f * v2 * v2 - d);
        const float v6 = value(output);
        targets[outputValue] = std::exp(d) * 2.0f * v6 * v6 + 1e-5f;
        break;
    }
    case bias: targets[biasLeft] = targets[biasRight] = -0.25f * n + 1e-8f; break;
    case highCut:
    {
        float c = onePoleCoefficient(std::min(0.5f, highCutType.normalisedToValue(n) * inverseSampleRate));
        if (n > 0.75f)
            c += (1.5f - c) * (n - 0.75f) * 4.0f;
        targets[highCutValue] = c;
        break;
    }
    case stereoRow:
    {
        const bool on = onOffType.normalisedToIndex(n) != 0;
        if (on && !stereo)
            clearRight();
        stereo = on;
        break;
    }
    case mixRow: targets[mixValue] = n * n; break;
    default: break;
    }
}

void Distortion::clearRight() noexcept
{
    running[biasRight] = running[driveRight] = 0.0f;
    Channel& r = channels[1];
    r.dc = r.y = r.band = r.low = r.guard = r.previous = 0.0f;
}

bool Distortion::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    for (Channel& c : channels)
    {
        c.band = c.low = c.guard = c.previous = c.y = 0.0f;
        c.clipper.setAmount(0.25f, 0.0f);
    }
    c600 = onePoleCoefficient(600.0f / fs);
    c300 = 300.0f / fs;
    kSlope = 0.00013f * fs;
    cDC = 100.0f / fs;
    for (std::int64_t i = 0; i < 9; ++i)
        setParameter(i, value(i));
    std::copy(std::begin(targets), std::end(targets), std::begin(running));
    changed = false;
    starting = true;
    return true;
}

void Distortion::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (changed)
        silenceCountdown = tailLength; // a change keeps a silent input processed for another tail
    if (silenceTail(flags, frames))
        return;
    if (starting)
    {
        starting = false;
        const float b = targets[biasLeft];
        running[biasLeft] = b;
        channels[0].clipper.magnitude = channels[1].clipper.magnitude = b;
        const bool active = targets[modeValue] + running[modeValue] != 0.0f;
        channels[0].dc = channels[1].dc = active ? reshape(b, running[modeValue]) : b;
    }
    // The glides step per frame from where they stand, and each settles on the frame it comes
    // within reach of its target, so their course follows the frames, never the host's calls.
    const auto glideFrameValues = [this]() noexcept {
        bool moving = false;
        for (int v = 0; v < valueCount; ++v)
        {
            if (running[v] == targets[v])
                continue;
            const float inc = (targets[v] - running[v]) * smoothingFactor;
            const bool isDrive = v == driveLeft || v == driveRight;
            if (std::fabs(inc) < 1e-6f || (isDrive && std::fabs(running[v] - targets[v]) < 0.001f * targets[v]))
                running[v] = targets[v];
            else
            {
                running[v] += inc;
                moving = true;
            }
        }
        return moving;
    };

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    const int channelCount = stereo ? 2 : 1;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (changed)
            changed = glideFrameValues();
        const bool reshaping = targets[modeValue] + running[modeValue] != 0.0f;
        const float dryL = inL[i], dryR = inR[i];
        float wet[2] = {0.0f, 0.0f};
        for (int c = 0; c < channelCount; ++c)
        {
            Channel& ch = channels[c];
            const float x = stereo ? (c == 0 ? dryL : dryR) : (dryL + dryR) * 0.5f;
            const float v = x - ch.band + 1e-8f;
            ch.band = (v - ch.low) * c600 + ch.band;
            ch.low = c600 * ch.band + ch.low;
            float s = running[biasLeft + c] + running[driveLeft + c] * (running[preValue] * (ch.band + ch.low - v) - 0.5f * ch.low + v);
            ch.guard += (std::fabs(s - ch.previous) * kSlope + 0.5f - ch.guard) * c300;
            ch.previous = s;
            if (ch.guard > 1.0f)
                s /= ch.guard;
            float o = clipAverage(ch.clipper, s);
            if (reshaping)
                o = reshape(o, running[modeValue]);
            ch.dc += (o - ch.dc) * cDC;
            ch.y += ((o - ch.dc) * running[outputValue] - ch.y) * running[highCutValue];
            wet[c] = ch.y;
        }
        if (!stereo)
            wet[1] = wet[0];
        outL[i] = (wet[0] - dryL) * running[mixValue] + dryL;
        outR[i] = (wet[1] - dryR) * running[mixValue] + dryR;
    }
    if (!stereo)
    {
        Channel& r = channels[1];
        r.y = r.band = r.low = r.guard = r.previous = 0.0f;
        r.dc = channels[0].dc;
    }
}
} // namespace Olvex::J5M
