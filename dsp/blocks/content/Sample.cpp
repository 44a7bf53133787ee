#include "dsp/blocks/content/Sample.h"

#include "dsp/blocks/content/ChunkParser.h"
#include "dsp/blocks/content/PitchAnalysis.h"
#include "dsp/core/J5SampleConversion.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace Olvex::J5M
{
namespace
{
int roundedRate(float rate) noexcept
{
    if (!(rate == rate) || std::fabs(rate) > 2.0e9f)
        return 0;
    return static_cast<int>(std::lround(rate));
}

/** A float block of values floats, or null when it would not fit a content item (32-bit size). */
std::uint8_t* newFloatBlock(std::int64_t values) noexcept
{
    if (values <= 0 || values > std::numeric_limits<std::int32_t>::max() / 4)
        return nullptr;
    return new (std::nothrow) std::uint8_t[static_cast<std::size_t>(values) * 4];
}
} // namespace

// Metadata ----

Sample::Metadata::~Metadata()
{
    // Iterative: each object destroys the rest of the list.
    Metadata* rest = next;
    next = nullptr;
    while (rest)
    {
        Metadata* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
}

const void* Sample::Metadata::getPayload(std::int32_t* tagOut, std::int32_t* sizeOut) const
{
    if (tagOut)
        *tagOut = tag;
    if (sizeOut)
        *sizeOut = 0;
    return nullptr;
}

// Sample ----

Sample::Sample(const char* path, ContentReleaseQueue* owner) noexcept
    : SampleMap(path, nullptr, 0, owner)
{
    isSample = 1;
    zone.item = this;
}

Sample::~Sample()
{
    delete metadata;
}

SampleZone* Sample::findZone(int, int)
{
    return &zone;
}

void Sample::describe(std::string& text) const
{
    char line[160];
    const double seconds = (static_cast<double>(frames) + framesNotLoaded) / sampleRate;
    int n = std::snprintf(line, sizeof(line), "%d bit, %d channel, %d Hz, %.1f sec (%d frames)", static_cast<int>(bitDepth), channels,
                          roundedRate(sampleRate), seconds, frames);
    if (tempo > 0.0f && n > 0 && n < static_cast<int>(sizeof(line)))
        std::snprintf(line + n, sizeof(line) - static_cast<std::size_t>(n), ", %.1f bpm", static_cast<double>(tempo));
    text = line;
}

std::string Sample::describe() const
{
    std::string text;
    describe(text);
    return text;
}

Sample::Metadata* Sample::findMetadata(std::int32_t tag) const noexcept
{
    for (Metadata* m = metadata; m; m = m->next)
        if (m->tag == tag)
            return m;
    return nullptr;
}

void Sample::addChunk(std::int32_t tag, std::int32_t size, const void* payload, bool swap)
{
    if (tag == static_cast<std::int32_t>(fourCC("PitA")))
    {
        if (findMetadata(tag) || !payload || size < 0)
            return;
        auto* track = new (std::nothrow) PitchAnalysis(payload, size, swap, metadata, frames);
        if (!track)
            return;
        if (track->isValid())
            metadata = track;
        else
        {
            track->next = nullptr; // the list stays ours
            delete track;
        }
    }
    else if (tag == static_cast<std::int32_t>(fourCC("B3ta")))
    {
        if (tempo != 0.0f || !payload || size < 4)
            return;
        std::uint8_t bytes[4];
        std::memcpy(bytes, payload, 4);
        if (swap)
            std::swap(bytes[0], bytes[3]), std::swap(bytes[1], bytes[2]);
        std::memcpy(&tempo, bytes, 4);
    }
}

void Sample::setFrames(std::uint8_t* block, std::int32_t bytes, std::int8_t sampleFormat, std::int32_t frameCount, std::int32_t channelCount)
{
    setData(block, bytes);
    format = sampleFormat;
    frames = frameCount;
    channels = channelCount;
}

void Sample::convertToFloat()
{
    if ((format != 16 && format != 24) || !data || channels <= 0 || frames <= 0)
        return;
    const std::int64_t values = std::int64_t{channels} * frames;
    const std::int64_t bytesPer = format == 16 ? 2 : 3;
    if (values * bytesPer > size)
        return;
    std::uint8_t* block = newFloatBlock(values + channels); // one spare frame
    if (!block)
        return;
    auto* out = reinterpret_cast<float*>(block);
    std::memset(block, 0, static_cast<std::size_t>(values + channels) * 4);
    if (format == 16)
    {
        for (std::int64_t i = 0; i < values; ++i)
        {
            std::int16_t v;
            std::memcpy(&v, data.get() + 2 * i, 2);
            int16ToFloat(out + i, &v, 1);
        }
    }
    else
        int24ToFloat(out, data.get(), values, true);
    const std::int32_t keptSize = size;
    setData(block, keptSize);
    format = 32;
}

bool Sample::toMono()
{
    if (channels == 1)
        return true;
    if (channels != 2 || format != 32 || !data)
        return false;
    auto* v = reinterpret_cast<float*>(data.get());
    for (std::int32_t i = 0; i < frames; ++i)
        v[i] = (v[2 * i] + v[2 * i + 1]) * 0.5f;
    channels = 1;
    size = static_cast<std::int32_t>(std::int64_t{frames} * 4);
    return true;
}

void Sample::resample(float newRate)
{
    if (format != 32 || !data || !(newRate > 0.0f) || newRate == sampleRate || !(sampleRate > 0.0f) || channels <= 0)
        return;
    const double newFrames = std::floor(static_cast<double>(frames) * newRate / sampleRate + 1.0);
    if (newFrames * channels > std::numeric_limits<std::int32_t>::max() / 4)
        return;
    const auto n = static_cast<std::int32_t>(newFrames);
    std::uint8_t* block = newFloatBlock(std::int64_t{n} * channels);
    if (!block)
        return;
    const auto* in = reinterpret_cast<const float*>(data.get());
    auto* out = reinterpret_cast<float*>(block);
    const double step = static_cast<double>(sampleRate) / newRate;
    double at = 0.0;
    for (std::int32_t i = 0; i < n; ++i, at += step)
    {
        const auto k = static_cast<std::int64_t>(at);
        const auto frac = static_cast<float>(at - static_cast<double>(k));
        for (std::int32_t c = 0; c < channels; ++c)
        {
            const float a = k < frames ? in[k * channels + c] : 0.0f;
            const float b = k + 1 < frames ? in[(k + 1) * channels + c] : 0.0f;
            out[std::int64_t{i} * channels + c] = a + (b - a) * frac;
        }
    }
    setData(block, static_cast<std::int32_t>(std::int64_t{n} * channels * 4));
    frames = n;
    sampleRate = newRate;
}

void Sample::truncateWithFade(float maxSeconds, float fadeSeconds)
{
    if (format != 32 || !data || channels <= 0 || !(maxSeconds >= 0.0f) || !(sampleRate > 0.0f))
        return;
    const double limit = static_cast<double>(sampleRate) * maxSeconds;
    if (!(static_cast<double>(frames) > limit))
        return;
    const auto n = static_cast<std::int32_t>(limit) + 1;
    const auto fadeCount = static_cast<std::int32_t>(static_cast<double>(std::min(fadeSeconds, maxSeconds)) * sampleRate);
    auto* v = reinterpret_cast<float*>(data.get());
    const std::int64_t available = std::int64_t{frames} * channels;
    const float step = fadeCount > 0 ? 1.0f / static_cast<float>(fadeCount) : 0.0f;
    float gain = 1.0f;
    for (std::int32_t i = n - std::max(fadeCount, 0); i < n; ++i)
    {
        if (i < 0)
            continue;
        for (std::int32_t c = 0; c < channels; ++c)
        {
            const std::int64_t index = std::int64_t{i} * channels + c;
            if (index < available)
                v[index] *= gain;
        }
        gain = std::max(0.0f, gain - step);
    }
    frames = std::min(frames, n);
    size = static_cast<std::int32_t>(std::min<std::int64_t>(size, std::int64_t{frames} * channels * 4));
}
} // namespace Olvex::J5M
