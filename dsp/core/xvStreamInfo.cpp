#include "xvStreamInfo.h"

#include "dsp/core/TempoTime.h"

#include <cmath>

namespace Olvex::J5M
{
bool xvStreamInfo::setTempo(double bpm) noexcept
{
    if (bpm == tempo || !std::isfinite(bpm))
        return false;
    tempo = bpm;
    updateTempoDerived();
    return true;
}

void xvStreamInfo::setSampleRate(float rate) noexcept
{
    sampleRate = std::isfinite(rate) && rate > 0.0f ? rate : 0.0f;
    inverseSampleRate = sampleRate > 0.0f ? 1.0f / sampleRate : 0.0f;
    updateTempoDerived();
}

void xvStreamInfo::setSampleRate(const float* rate) noexcept
{
    if (rate)
        setSampleRate(*rate);
}

void xvStreamInfo::updateTempoDerived() noexcept
{
    beatsPerSample = sampleRate > 0.0f ? beatsPerFrameOfTempo(tempo, sampleRate) : 0.0;
    samplesPerBeat = beatsPerSample != 0.0 ? 1.0 / beatsPerSample : 0.0;
}

void xvStreamInfo::updateBarStart() noexcept
{
    const double bar = beatsPerBar > 0.0 ? beatsPerBar : 4.0;
    barStart = std::floor(songPosition / bar) * bar;
}

double xvStreamInfo::advancePosition(int frames) noexcept
{
    songPosition += frames * beatsPerSample;
    return songPosition;
}
} // namespace Olvex::J5M
