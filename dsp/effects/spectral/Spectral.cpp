#include "Spectral.h"

#include "dsp/core/TempoTime.h"
#include "dsp/core/xvEvent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeExp hzType("Hz", nullptr, 20.0f, 20000.0f);
const xvParameterTypeFloat levelType("%.1f", "dB", -100.0f, 0.0f);
const xvParameterTypeExp secondsType("s", nullptr, 0.01f, 10.0f);
const xvParameterTypePercent percentType("%.0f", "%", 0.0f, 100.0f);
const xvParameterTypeOnOff onOffType;
const xvParameterTypeString syncType("Bar|1/2|1/2T|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T");
constexpr float cycleBeatsTable[] = {4.0f, 2.0f, 4.0f / 3.0f, 1.0f, 2.0f / 3.0f, 0.5f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f, 1.0f / 12.0f};
const xvParameterTypeFloat gainType("%.1f", "dB", -24.0f, 24.0f);

const ParameterRow rows[] = {
    {"MinFreq", "Min Freq", &hzType, nullptr, 0, 0, 0.0f, 0},
    {"MaxFreq", "Max Freq", &hzType, nullptr, 1, 0, 1.0f, 0},
    {"MinLev", "Min Level", &levelType, nullptr, 2, 0, 0.0f, 0},
    {"MaxLev", "Max Level", &levelType, nullptr, 3, 0, 1.0f, 0},
    {"Attack", "Attack", &secondsType, nullptr, 4, 0, 0.0f, 0},
    {"Release", "Release", &secondsType, nullptr, 5, 0, 0.0f, 0},
    {"Dissolve", "Dissolve", &percentType, nullptr, 6, 0, 0.0f, 0},
    {"Sync", "Sync", &onOffType, nullptr, 7, 0, 0.0f, 0},
    {"Rate", "Rate", &secondsType, nullptr, 8, 0, 0.0f, 0},
    {"Stereo", "Stereo Delink", &percentType, nullptr, 9, 0, 0.0f, 0},
    {"StereoLP", "Stereo Delink LP", &hzType, nullptr, 10, 0, 0.0f, 0},
    {"Mix", "Mix", &percentType, nullptr, 11, 0, 1.0f, 0},
    {"Gain", "Gain", &gainType, nullptr, 12, 0, 0.5f, 0},
    {"Harm", "Harmonize", &percentType, nullptr, 13, 0, 0.0f, 0},
    {"HarmOn", "HarmonizeOn", &onOffType, nullptr, 14, 0, 0.0f, 0},
};
// Row 8 while synced: process-wide, so an instance switches rows with one atomic store.
const ParameterRow syncedRateRow = {"Rate", "Rate", &syncType, nullptr, 8, 0, 0.0f, 0};
} // namespace

Spectral::Spectral(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info), rateRow(&rows[rateIndex])
{
    noise.init();
    analysers[0] = std::make_unique<SpectralOverlapFFT>();
    analysers[1] = std::make_unique<SpectralOverlapFFT>();
    initParameters(rows, parameterCount, parameterCount);
    constexpr float pi = 3.14159265f;
    for (int i = 0; i < 2048; ++i)
    {
        angles[0][i] = pi * noise.next16();
        angles[1][i] = pi * noise.next16();
    }
    for (int c = 0; c < 2; ++c)
    {
        analysers[c]->phaseIncrements = angles[c];
        analysers[c]->harmonizeFrequency = 220.0f;
        analysers[c]->syncCopy = false;
    }
}

const xvParameterInfo* Spectral::getParameterInfo(std::int64_t index) const noexcept
{
    return index == rateIndex ? rateRow.load(std::memory_order_acquire) : EffectFrame::getParameterInfo(index);
}

std::int32_t Spectral::toPosition(float hz) const noexcept
{
    return static_cast<std::int32_t>(hz * 4096.0f * inverseSampleRate + 0.5f);
}

void Spectral::parameterChanged(std::int64_t index, float n) noexcept
{
    SpectralOverlapFFT& l = *analysers[0];
    SpectralOverlapFFT& r = *analysers[1];
    const auto both = [&](auto&& apply) {
        apply(l);
        apply(r);
    };
    switch (index)
    {
    case minFreq:
    {
        const std::int32_t p = toPosition(hzType.normalisedToValue(n));
        both([&](SpectralOverlapFFT& a) { a.bandLow = p; });
        break;
    }
    case maxFreq:
    {
        const std::int32_t p = toPosition(hzType.normalisedToValue(n));
        both([&](SpectralOverlapFFT& a) { a.bandHigh = p; });
        break;
    }
    case minLev:
    {
        const float v = n < 0.01f ? 0.0f : std::exp((n - 1.0f) * 23.0f);
        both([&](SpectralOverlapFFT& a) { a.minLevel = v; });
        break;
    }
    case maxLev:
    {
        const float v = n < 0.01f ? 0.0f : std::exp((n - 1.0f) * 23.0f);
        both([&](SpectralOverlapFFT& a) { a.maxLevel = v; });
        break;
    }
    case attack:
    {
        const float v = std::exp(-4.6f * n);
        both([&](SpectralOverlapFFT& a) { a.attack = v; });
        break;
    }
    case release:
    {
        const float v = std::exp(-4.6f * n);
        both([&](SpectralOverlapFFT& a) { a.release = v; });
        break;
    }
    case dissolve:
    {
        const float v = n < 0.01f ? 0.0f : 1.0f - std::exp(-6.9f * n);
        both([&](SpectralOverlapFFT& a) { a.dissolveProbability = v; });
        break;
    }
    case sync:
    {
        const bool s = n >= 0.5f;
        const bool changed = s != l.syncCopy;
        synced = s;
        both([&](SpectralOverlapFFT& a) { a.syncCopy = s; });
        if (changed)
        {
            rateRow.store(s ? &syncedRateRow : &rows[rateIndex], std::memory_order_release);
            setParameter(rateIndex, value(rateIndex));
            notifyRowChanged(rateIndex);
        }
        break;
    }
    case rateIndex:
    {
        float v;
        if (synced)
        {
            cycleBeats = cycleBeatsTable[std::clamp(syncType.normalisedToIndex(n), 0, 10)];
            v = beatsPerSample * 682.0f / cycleBeats;
        }
        else
            v = std::exp(-6.76f * n);
        both([&](SpectralOverlapFFT& a) { a.rate = v; });
        break;
    }
    case stereo: both([&](SpectralOverlapFFT& a) { a.phaseScale = n; }); break;
    case stereoLP:
    {
        // The base turns bins above a bin index: the position halved.
        const std::int32_t bin = toPosition(hzType.normalisedToValue(n)) / 2;
        both([&](SpectralOverlapFFT& a) { a.rotationStartBin = bin; });
        break;
    }
    case mix: mixTarget = n * n; break;
    case gain: gainTarget = n >= 0.5f ? 1.0f + 60.0f * (n - 0.5f) * (n - 0.5f) : 0.0625f + 3.9375f * n * n; break;
    case harm:
    {
        float w = 10000.0f * (1.0f - n) * (1.0f - n) * (1.0f - n);
        if (n < 0.1f)
            w += 1000000.0f * (1.0f - 10.0f * n) * (1.0f - 10.0f * n);
        both([&](SpectralOverlapFFT& a) { a.harmonizeWidth = w; });
        break;
    }
    case harmOn: both([&](SpectralOverlapFFT& a) { a.harmonizeOn = n > 0.5f; }); break;
    default: break;
    }
}

bool Spectral::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    for (auto& a : analysers)
        a->setup(SpectralOverlapFFT::frameSize, 3);
    const std::int64_t frames = chunkLimit();
    for (auto& b : buffers)
    {
        if (!b || frames != bufferFrames)
            b = std::make_unique<float[]>(static_cast<std::size_t>(frames));
        std::memset(b.get(), 0, sizeof(float) * static_cast<std::size_t>(frames));
    }
    bufferFrames = frames;
    dryIndex = 0;
    std::memset(dry, 0, sizeof dry);
    for (auto& a : analysers)
        a->reset(inverseSampleRate);
    if (info != nullptr)
    {
        const double perSample = beatsPerFrameOfTempo(tempo(), sampleRate);
        beatsPerSample = static_cast<float>(perSample);
    }
    reapplyParameters();
    mixGlide.snap(mixTarget);
    gainGlide.snap(gainTarget);
    for (auto& a : analysers)
        a->firstFrame = true;
    return true;
}

int Spectral::processEvent(const xvEvent* event) noexcept
{
    if (event != nullptr && ((event->kind | 0x80) & 0xF0) == 0x90 && event->data2 != 0)
    {
        const auto hz = static_cast<float>(27.5 * std::pow(2.0, (static_cast<double>(event->data1) - 9.0) / 12.0));
        analysers[0]->harmonizeFrequency = analysers[1]->harmonizeFrequency = hz;
        return 1;
    }
    return EffectFrame::processEvent(event);
}

const void* Spectral::getData(std::int32_t key, std::int64_t* outSize)
{
    if (key == fourCC("ltcy"))
    {
        if (outSize)
            *outSize = 4;
        return &latencyValue;
    }
    return EffectFrame::getData(key, outSize);
}

void Spectral::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (silenceTail(flags, frames))
        return;
    frames = std::min(frames, bufferFrames);
    mixGlide.begin(mixTarget, smoothingFactor);
    gainGlide.begin(gainTarget, smoothingFactor);
    const auto bytes = sizeof(float) * static_cast<std::size_t>(frames);
    std::memcpy(buffers[0].get(), in[0] + offset, bytes);
    std::memcpy(buffers[1].get(), in[1] + offset, bytes);
    const float* leftIn[1] = {buffers[0].get()};
    const float* rightIn[1] = {buffers[1].get()};
    float* leftOut[2] = {buffers[2].get(), buffers[3].get()};
    float* rightOut[2] = {buffers[4].get(), buffers[5].get()};
    // The two channels run together up to each frame a spectrum completes on, so their
    // dissolve draws interleave as the frames do, and a synced dissolve takes its phase from
    // the song position of that frame: the masks follow the frames whatever calls they come in.
    const bool follow = synced && streamInfo != nullptr;
    const double start = follow ? chunkSongPosition() : 0.0;
    const double spb = follow ? streamInfo->samplesPerBeat : 0.0;
    const double beatsPerFrame = std::isfinite(spb) && spb > 0.0 ? 1.0 / spb : 0.0;
    const auto phaseAt = [this, start, beatsPerFrame](std::int64_t frame) {
        const double position = start + static_cast<double>(frame) * beatsPerFrame;
        const float p = std::isfinite(position) ? static_cast<float>(position) : 0.0f;
        const float phase = std::fmod(p, cycleBeats) / cycleBeats;
        return std::isfinite(phase) ? phase : 0.0f;
    };
    for (std::int64_t done = 0; done < frames;)
    {
        std::int64_t next = frames - done;
        bool completes = false;
        for (const auto& a : analysers)
            for (std::int32_t j = 0; j < std::min(a->overlap, 4); ++j)
                if (a->size - a->positions[j] <= next)
                {
                    next = std::max<std::int64_t>(1, a->size - a->positions[j]);
                    completes = true;
                }
        if (completes && follow)
            analysers[0]->ratePhase = analysers[1]->ratePhase = phaseAt(done + next - 1);
        analysers[0]->process(leftIn, leftOut, next, done);
        analysers[1]->process(rightIn, rightOut, next, done);
        done += next;
    }
    const float* wetL = buffers[2].get();
    const float* wetR = buffers[5].get();
    const float* inL = buffers[0].get();
    const float* inR = buffers[1].get();
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (mixGlide.step != 0.0f || gainGlide.step != 0.0f)
        {
            mixGlide.advance();
            gainGlide.advance();
        }
        const float m = mixGlide.current, g = gainGlide.current;
        const std::int32_t w = (dryIndex + 2047) & 2047;
        dry[0][w] = inL[i];
        dry[1][w] = inR[i];
        outL[i] = (1.0f - m) * dry[0][dryIndex] + g * 0.5f * m * wetL[i];
        outR[i] = (1.0f - m) * dry[1][dryIndex] + g * 0.5f * m * wetR[i];
        dryIndex = (dryIndex + 1) & 2047;
    }
}
} // namespace Olvex::J5M
