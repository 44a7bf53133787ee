// OBSynth's modulation sources: the LFO unit, rate conversion, mod-wheel scaling and the pan
// pattern that spreads new voices.

#include "dsp/synths/obsynth/OBSynth.h"
#include "dsp/synths/obsynth/OBSynthTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Olvex::J5M
{
namespace OBSynthModulationDetail
{
/** Cycles per beat of the 18 tempo divisions ("8/4" .. "32"). */
constexpr float divisionFactors[18] = {0.125f,        1.0f / 7.0f, 1.0f / 6.0f, 0.2f,  0.25f, 1.0f / 3.0f,
                                       0.375f,        0.5f,        2.0f / 3.0f, 0.75f, 1.0f,  4.0f / 3.0f,
                                       1.5f,          2.0f,        8.0f / 3.0f, 3.0f,  4.0f,  8.0f};


constexpr float patternLR[2] = {-1.0f, 1.0f};
constexpr float patternLCR[3] = {-1.0f, 0.0f, 1.0f};
constexpr float patternLCRC[4] = {-1.0f, 0.0f, 1.0f, 0.0f};
} // namespace OBSynthModulationDetail
using namespace OBSynthModulationDetail;

float OBSynthDivisionFactor(int index) noexcept { return divisionFactors[std::clamp(index, 0, 17)]; }

float OBSynthLfo::systemRandom() noexcept { return static_cast<float>(std::rand()) * 4.656612873e-10f; }

float OBSynthLfo::shapeValue(float a) const noexcept
{
    const float d = 1.0f - std::fabs(a);
    switch (shape)
    {
    case 0: return 0.5f - 2.0f * a * d;
    case 1: return d;
    case 2: return (a + 1.0f) * 0.5f;
    case 3: return 1.0f - (a + 1.0f) * 0.5f;
    case 4: return a < 0.0f ? 0.0f : 1.0f;
    case 5: return randomCurrent;
    case 6: return randomCurrent + (randomPrevious - randomCurrent) * (1.0f - a) * 0.5f;
    case 7:
    {
        const int count = std::clamp(static_cast<int>(stepCount), 1, 16);
        const int k = std::clamp(static_cast<int>((a + 1.0f) * stepCount * 0.5f), 0, count - 1);
        return steps[k];
    }
    default: return 0.5f;
    }
}

float OBSynthLfo::step() noexcept
{
    float a = phase + phaseOffset;
    phaseOffset = 0.0f;
    if (a >= 1.0f)
    {
        if (oneShot)
            stopped = 1;
        a -= 2.0f;
        if (shape == 5 || shape == 6)
        {
            randomPrevious = randomCurrent;
            randomCurrent = OBSynthLfo::systemRandom();
        }
    }
    phase = increment + a;
    if (stopped)
        return output;
    output = (shapeValue(a) * scale + offset) * depth;
    return output;
}

void OBSynth::fillGlobalLfoBuffer(std::int64_t frames) noexcept
{
    float* out = globalLfoBuffer.data();
    for (std::int64_t i = 0; i < frames; ++i)
        out[i] = globalLfo.step();
}

float OBSynth::lfoRate(int speedRow, int wheelRow, int syncRow) const noexcept
{
    const float s = getParameter(speedRow);
    const float w = wheelRow >= 0 ? getParameter(wheelRow) : 0.5f;
    const float e = std::clamp((2.0f * w - 1.0f) * modWheel + s, 0.0f, 1.0f);
    const OBSynthTypes& t = OBSynthTypes::get();
    if (getParameter(syncRow) >= 0.5f)
    {
        const int idx = t.division.normalisedToIndex(e);
        return static_cast<float>(streamCopy.beatsPerSample) * divisionFactors[std::clamp(idx, 0, 17)] *
               streamCopy.sampleRate;
    }
    return t.lfospeed.normalisedToValue(e);
}

void OBSynth::computeGlobalLfoIncrement() noexcept
{
    const float r = lfoRate(GlobalLfoSpeed, ModWheelGlobalLfoSpeedAmount, GlobalLfoSync);
    const float x = r / streamCopy.sampleRate * oversamplingInverse;
    globalLfo.increment = std::min(x, 0.5f) * 2.0f;
}

void OBSynth::computeVoiceLfoIncrement(Voice& v) noexcept
{
    const float r = lfoRate(VoiceLfoSpeed, ModWheelVoiceLfoSpeedAmount, VoiceLfoSync);
    const float x = r / streamCopy.sampleRate * oversamplingInverse * (1.0f + v.calib(6) * lfoSpread);
    v.voiceLfo.increment = std::min(x, 0.5f) * 2.0f;
}

float OBSynth::lfoDepth(int wheelRow, int depthRow) const noexcept
{
    return std::clamp((2.0f * getParameter(wheelRow) - 1.0f) * modWheel + getParameter(depthRow), 0.0f, 1.0f);
}

void OBSynth::applyModWheel(float x) noexcept
{
    modWheelInput = x;
    modWheel = (getParameter(ModWheelMax) - getParameter(ModWheelMin)) * x + getParameter(ModWheelMin);
    globalLfo.depth = lfoDepth(ModWheelGlobalLfoAmount, GlobalLfoGlobalDepth);
    computeGlobalLfoIncrement();
    const float voiceDepth = lfoDepth(ModWheelVoiceLfoAmount, VoiceLfoGlobalDepth);
    for (Voice& v : voices)
    {
        v.voiceLfo.depth = voiceDepth;
        computeVoiceLfoIncrement(v);
    }
}

float OBSynth::nextPanPosition() noexcept
{
    const int mode = OBSynthTypes::get().panSpreadMode.normalisedToIndex(getParameter(PanSpreadMode));
    if (mode == 3)
        return uniformRandom() * 2.0f - 1.0f;
    const float* pattern = mode == 0 ? patternLR : (mode == 1 ? patternLCR : patternLCRC);
    const std::int64_t n = mode == 0 ? 2 : (mode == 1 ? 3 : 4);
    if (panPosition >= n)
        panPosition = 0;
    const float value = pattern[panPosition];
    if (++panPosition >= n)
        panPosition = 0;
    return value;
}

float OBSynth::uniformRandom() noexcept
{
    panRandom[0] ^= panRandom[1];
    panRandom[1] += panRandom[0];
    return static_cast<float>(static_cast<double>(panRandom[1]) * (1.0 / 4294967296.0));
}

void OBSynth::applyStepLength() noexcept
{
    const float w = getParameter(ArpeggiatorSpeed);
    const OBSynthTypes& t = OBSynthTypes::get();
    float rate;
    if (getParameter(ArpeggiatorSync) >= 0.5f)
        rate = static_cast<float>(streamCopy.beatsPerSample) *
               divisionFactors[std::clamp(t.division.normalisedToIndex(w), 0, 17)] * streamCopy.sampleRate;
    else
        rate = t.lfospeed.normalisedToValue(w);
    // Without a tempo the synced rate is 0: keep a finite step of one second.
    const float frames = rate > 0.0f ? streamCopy.sampleRate / rate : streamCopy.sampleRate;
    const auto length = static_cast<std::int32_t>(std::min(frames, 2.0e9f));
    arp.stepFrames = length > 0 ? length : 1;
    seq.stepLength = arp.stepFrames;
}
} // namespace Olvex::J5M
