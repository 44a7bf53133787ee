#include "AudioRecorder.h"

#include "dsp/core/J5ExportFolder.h"
#include "dsp/core/J5SampleConversion.h"
#include "dsp/core/J5WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Olvex::J5M
{
namespace
{
const xvParameterTypeString barsType("1 Bar|2 Bars|4 Bars");
const xvParameterTypeString modeType("Record|Pause|Play");
const xvParameterTypedB compensateType("%+.1f", "dB", -100.0f, 12.0f);
const xvParameterTypeString scrollType("Per Bar|Continuous");

enum Index : std::int64_t
{
    barsIndex,
    modeIndex,
    compensateIndex,
    scrollIndex,
    count
};

const ParameterRow rows[] = {
    {"Bars", "Bars", &barsType, nullptr, 0, 0, 0.5f, 3},
    {"Mode", "Mode", &modeType, nullptr, 1, 0, 0.0f, 3},
    {"CompensateVolume", "internal use only!", &compensateType, nullptr, 2, 0, 0.5f, 3},
    {"OverviewScrollMode", "Scroll Mode", &scrollType, nullptr, 3, 0, 0.0f, 3},
};

/** 32767 (1 - (1 - x)^8) for the maximum, 32767 ((1 + x)^8 - 1) for the minimum, limited. */
std::int16_t maxToInt16(float m) noexcept
{
    for (int k = 0; k < 3; ++k)
        m = (2.0f - m) * m;
    return static_cast<std::int16_t>(std::clamp(32767.0f * m, -32767.0f, 32767.0f));
}
std::int16_t minToInt16(float o) noexcept
{
    for (int k = 0; k < 3; ++k)
        o = (o + 2.0f) * o;
    return static_cast<std::int16_t>(std::clamp(32767.0f * o, -32767.0f, 32767.0f));
}
} // namespace

AudioRecorder::AudioRecorder(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info)
{
    initParameters(rows, count, count);
}

void AudioRecorder::parameterChanged(std::int64_t index, float n) noexcept
{
    switch (index)
    {
    case barsIndex:
        bars = 1 << std::clamp(barsType.normalisedToIndex(n), 0, 2);
        changeCounter.fetch_add(1, std::memory_order_relaxed);
        break;
    case modeIndex:
    {
        const int k = modeType.normalisedToIndex(n);
        if (k == 0 && notRecordingTarget && ring)
        {
            // Back to "Record": the ring (sized in setStreamInfo) and the overview restart.
            std::memset(ring.get(), 0, static_cast<std::size_t>(ringFloats) * sizeof(float));
            clearOverview();
            write = 0;
        }
        notRecordingTarget = k != 0;
        playingTarget = k == 2;
        break;
    }
    case compensateIndex:
        gain = 4.0f * n * n;
        inverse = n > 0.05f ? 1.0f / gain : 100.0f;
        break;
    case scrollIndex: continuous = n >= 0.5f; break;
    default: break;
    }
}

void AudioRecorder::tempoChanged(std::int32_t, double) noexcept
{
    const double beatsPerBar = streamInfo && std::isfinite(streamInfo->beatsPerBar) && streamInfo->beatsPerBar > 0.0
                                   ? std::min(streamInfo->beatsPerBar, 64.0)
                                   : 4.0;
    samplesPerBar = beatsPerBar * samplesPerBeat();
    pointStep = static_cast<float>(overviewWidth / samplesPerBar);
}

bool AudioRecorder::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    const std::int32_t size = std::max(2, static_cast<std::int32_t>(sampleRate) * 32);
    if (size != ringFloats || !ring)
    {
        ring = std::make_unique<float[]>(static_cast<std::size_t>(size));
        ringFloats = size;
    }
    std::memset(ring.get(), 0, static_cast<std::size_t>(ringFloats) * sizeof(float));
    write = play = barStart = 0;
    clearOverview();
    changeCounter.store(0, std::memory_order_relaxed);
    reapplyParameters();
    notRecording = notRecordingTarget;
    playing = playingTarget;
    tempoChanged(xvTempoChange::tempo, 0.0);
    return true;
}

void AudioRecorder::clearOverview() noexcept
{
    for (OverviewRing& o : overview)
    {
        std::memset(o.points, 0, sizeof o.points);
        o.write = 0;
        o.half = false;
    }
    pointAccumulator = 0.0f;
    runningMin = runningMax = 0.0f;
}

double AudioRecorder::beatInBar() const noexcept
{
    if (!streamInfo || !std::isfinite(chunkSongPosition()))
        return 0.0;
    const double beatsPerBar = std::isfinite(streamInfo->beatsPerBar) && streamInfo->beatsPerBar > 0.0 ? streamInfo->beatsPerBar : 4.0;
    double b = std::fmod(chunkSongPosition(), beatsPerBar);
    if (b < 0.0)
        b += beatsPerBar;
    return b;
}

std::int64_t AudioRecorder::loopFrames() const noexcept
{
    auto m = static_cast<std::int64_t>(static_cast<std::int64_t>(samplesPerBar) * bars);
    while (m > 0 && 2 * m > ringFloats)
        m /= 2;
    return std::max<std::int64_t>(m, 1);
}

void AudioRecorder::addPoint(int level, std::int16_t minimum, std::int16_t maximum) noexcept
{
    OverviewRing& o = overview[level];
    const std::int32_t v = overviewWidth;
    const std::int32_t w = o.write;
    o.points[w][0] = o.points[w + 2 * v][0] = minimum;
    o.points[w][1] = o.points[w + 2 * v][1] = maximum;
    const std::int32_t ahead = (w + 3 * v) % (4 * v);
    o.points[ahead][0] = o.points[ahead][1] = 0;
    o.points[w + v][0] = o.points[w + v][1] = 0;
    o.write = w + 1 >= 2 * v ? 0 : w + 1;
    if (level == (bars == 1 ? 0 : bars == 2 ? 1 : 2))
    {
        changeCounter.fetch_add(1, std::memory_order_relaxed);
        beatAtLastPoint = beatInBar();
    }
    if (level < 2)
    {
        if (o.half)
            addPoint(level + 1, std::min(o.pending[0], minimum), std::max(o.pending[1], maximum));
        else
        {
            o.pending[0] = minimum;
            o.pending[1] = maximum;
        }
        o.half = !o.half;
    }
}

void AudioRecorder::overviewSample(float h) noexcept
{
    runningMax = std::max(runningMax, h);
    runningMin = std::min(runningMin, h);
    pointAccumulator += pointStep;
    if (pointAccumulator >= 1.0f)
    {
        pointAccumulator -= 1.0f;
        addPoint(0, minToInt16(runningMin), maxToInt16(runningMax));
        runningMin = runningMax = 0.0f;
    }
}

void AudioRecorder::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept
{
    if (!(*flags & xvProcessFlags::inputSilent))
        *flags &= ~xvProcessFlags::outputSilent;
    if (!ring)
        return;
    const double perBeat = samplesPerBeat();
    const double beat = beatInBar();
    if (!notRecording)
    {
        const auto into = static_cast<std::int64_t>(beat * perBeat);
        std::int64_t start = (write - 2 * into) % ringFloats;
        if (start < 0)
            start += ringFloats;
        barStart = static_cast<std::int32_t>(start & ~std::int64_t{1});
    }
    std::int64_t recorded;
    if (notRecording == notRecordingTarget)
        recorded = notRecording ? 0 : frames;
    else
    {
        notRecording = notRecordingTarget;
        if (!notRecording)
            recorded = frames;
        else
        {
            // Rounded, so a bar line on a whole frame is not missed by the position's rounding.
            const auto toBar = static_cast<std::int64_t>(std::floor((samplesPerBar / perBeat - beat) * perBeat + 0.5));
            if (toBar < 1)
                recorded = 0;
            else if (toBar > frames)
            {
                notRecording = false; // the bar line is in a later block
                recorded = frames;
            }
            else
                recorded = toBar;
        }
    }

    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float l = inL[i], r = inR[i];
        outL[i] = l;
        outR[i] = r;
        if (i < recorded)
        {
            ring[static_cast<std::size_t>(write)] = l * inverse;
            ring[static_cast<std::size_t>(write) + 1] = r * inverse;
            write += 2;
            if (write >= ringFloats)
                write = 0;
            playing = false;
            overviewSample((l + r) * 0.5f * inverse);
            continue;
        }
        if (i == recorded)
        {
            pointAccumulator = 0.0f;
            runningMin = runningMax = 0.0f;
        }
        if (playingTarget)
        {
            if (!playing || play == write)
            {
                const std::int64_t m = loopFrames();
                std::int64_t p = (write - 2 * m) % ringFloats;
                if (p < 0)
                    p += ringFloats;
                play = static_cast<std::int32_t>(p);
            }
            outL[i] = gain * ring[static_cast<std::size_t>(play)];
            outR[i] = gain * ring[static_cast<std::size_t>(play) + 1];
            play += 2;
            if (play >= ringFloats)
                play = 0;
        }
        playing = playingTarget;
    }
}

const void* AudioRecorder::getData(std::int32_t key, std::int64_t* outSize)
{
    const void* result = nullptr;
    std::int64_t size = 0;
    if (key == 5)
    {
        counterValue = changeCounter.load(std::memory_order_relaxed);
        result = &counterValue;
        size = 4;
    }
    else if (key == 6)
    {
        const int level = bars == 1 ? 0 : bars == 2 ? 1 : 2;
        const std::int32_t v = overviewWidth;
        const std::int32_t w = overview[level].write;
        std::int32_t start = w >= v ? w : w + v;
        if (!continuous && !notRecording)
        {
            const double beatsPerBar = streamInfo && streamInfo->beatsPerBar > 0.0 ? streamInfo->beatsPerBar : 4.0;
            start += std::clamp(static_cast<std::int32_t>(v * (beatsPerBar - beatAtLastPoint) / beatsPerBar / bars), 0, v);
        }
        result = overview[level].points[start];
        size = 4 * static_cast<std::int64_t>(v);
    }
    else if (key == 7)
    {
        if (!playing)
            positionValue = -1.0f;
        else
        {
            std::int64_t d = write - play;
            if (d < 0)
                d += ringFloats;
            positionValue = static_cast<float>(1.0 - static_cast<double>(d) / (samplesPerBar * bars * 2.0));
        }
        result = &positionValue;
        size = 4;
    }
    if (outSize)
        *outSize = result ? size : 0;
    return result;
}

bool AudioRecorder::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key == 9)
    {
        if (size != 4 || !data)
            return false;
        std::int32_t v = 0;
        std::memcpy(&v, data, 4);
        overviewWidth = std::clamp(v, 1, maxOverviewWidth);
        clearOverview();
        tempoChanged(xvTempoChange::tempo, 0.0);
        return true;
    }
    if (key == 8)
    {
        std::string name;
        J5ExportFolder* folder = J5ExportFolder::of(getParent());
        return folder && exportName(data, size, name) && exportLoop(*folder, name);
    }
    return false;
}

bool AudioRecorder::exportName(const void* data, std::int64_t size, std::string& out)
{
    if (!data || size <= 0 || size > 4096)
        return false;
    const char* text = static_cast<const char*>(data);
    auto length = static_cast<std::size_t>(size);
    if (text[length - 1] == '\0') // a terminator inside the size is allowed, nothing else
        --length;
    std::string name(text, length);
    if (!isSafeExportName(name) || name.size() < 5 || name.compare(name.size() - 4, 4, ".wav") != 0)
        return false;
    out = std::move(name);
    return true;
}

bool AudioRecorder::exportLoop(J5ExportFolder& folder, const std::string& name)
{
    if (!ring)
        return false;
    const std::int64_t m = loopFrames();
    const std::int64_t end = (notRecording && notRecordingTarget) ? write : barStart;
    std::int64_t start = end - 2 * m;
    if (start < 0)
        start += ringFloats; // the loop wraps through the ring start

    // The whole file in memory (main thread), handed to the owner, who writes it whole or not at all.
    const std::int64_t count = 2 * m;
    const auto dataBytes = static_cast<std::uint32_t>(3 * count);
    const std::vector<std::uint8_t> header = makeWavHeader(J5WavFormat{static_cast<std::int32_t>(sampleRate), 24, 2, false}, dataBytes);
    std::string file(header.begin(), header.end());
    file.reserve(file.size() + dataBytes + 1 + 32);
    constexpr std::int64_t block = 1024;
    std::uint8_t bytes[3 * block];
    for (std::int64_t i = 0; i < count; i += block)
    {
        const std::int64_t n = std::min(block, count - i);
        const std::int64_t at = (start + i) % ringFloats;
        if (at + n <= ringFloats)
            floatToInt24(bytes, ring.get() + at, n, true);
        else
        {
            const std::int64_t first = ringFloats - at;
            floatToInt24(bytes, ring.get() + at, first, true);
            floatToInt24(bytes + 3 * first, ring.get(), n - first, true);
        }
        file.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(3 * n));
    }
    if (count & 1)
        file.push_back('\0');
    const std::vector<std::uint8_t> acid = makeAcidChunk(static_cast<float>(tempo()));
    file.append(acid.begin(), acid.end());
    const auto riff = static_cast<std::uint32_t>(file.size() - 8);
    for (int b = 0; b < 4; ++b)
        file[static_cast<std::size_t>(4 + b)] = static_cast<char>((riff >> (8 * b)) & 0xFF);
    std::string error;
    return folder.writeFile(name, file, error);
}
} // namespace Olvex::J5M
