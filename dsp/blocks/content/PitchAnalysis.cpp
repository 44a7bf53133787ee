#include "dsp/blocks/content/PitchAnalysis.h"

#include "dsp/blocks/analysis/PitchDetector.h"
#include "dsp/blocks/content/ChunkParser.h"
#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/core/J5ByteOrder.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Olvex::J5M
{
namespace
{
constexpr std::int32_t pitaTag = static_cast<std::int32_t>(fourCC("PitA"));

bool jumps(float period, float previous) noexcept
{
    return period > 1.25f * previous || period < 0.8f * previous;
}
} // namespace

PitchAnalysis::PitchAnalysis(const void* payload, std::int32_t size, bool swapBytes, Metadata* nextItem, std::int32_t frames)
    : Metadata(pitaTag, nextItem)
{
    const std::int32_t n = size / 8;
    lastIndex = n - 1;
    if (!payload || size < 0 || frames < 0 || n != frames / hop + 2)
        return;
    entries.reset(new Entry[static_cast<std::size_t>(n)]);
    std::memcpy(entries.get(), payload, static_cast<std::size_t>(n) * 8);
    if (swapBytes)
        swapBytes32(entries.get(), std::int64_t{n} * 2);
}

PitchAnalysis::PitchAnalysis(const float* samples, std::int32_t count, Metadata* nextItem, float sampleRate)
    : Metadata(pitaTag, nextItem)
{
    if (count < 0 || !samples)
        count = 0;
    lastIndex = count / hop + 1;
    entries.reset(new Entry[static_cast<std::size_t>(lastIndex) + 1]);
    if (sampleRate > 15000.0f)
        analyseDecimated(samples, count, sampleRate);
    else
        analyseFullRate(samples, count, sampleRate);
}

const void* PitchAnalysis::getPayload(std::int32_t* tagOut, std::int32_t* sizeOut) const
{
    if (tagOut)
        *tagOut = pitaTag;
    if (sizeOut)
        *sizeOut = entries ? 8 * (lastIndex + 1) : 0;
    return entries.get();
}

float PitchAnalysis::periodAt(double position) const noexcept
{
    if (!entries)
        return 0.0f;
    const double hops = position / hop;
    const std::int64_t k = hops == hops && std::fabs(hops) < 1e15 ? static_cast<std::int64_t>(hops) : -1;
    // Outside the track (before it, or at or past the last hop): entry 0 as it stands.
    if (k < 0 || k >= lastIndex || hops < 0.0)
        return entries[0].period;
    const Entry& e = entries[static_cast<std::size_t>(k)];
    if (e.confidence < 0.0f) // marked: the next entry is a jump (0 and -0 are not marked)
        return e.period;
    return e.period + (entries[static_cast<std::size_t>(k) + 1].period - e.period) * static_cast<float>(hops - static_cast<double>(k));
}

float PitchAnalysis::confidenceAt(double position) const noexcept
{
    if (!entries)
        return 0.0f;
    std::int64_t p = position == position && std::fabs(position) < 2147483647.0 ? static_cast<std::int64_t>(position) : 0;
    if (p < 0 || p / hop >= lastIndex)
        p = 0;
    return std::fabs(entries[static_cast<std::size_t>(p / hop)].confidence);
}

int PitchAnalysis::decimationFor(float sampleRate) noexcept
{
    return sampleRate > 0.0f && sampleRate < 1e9f ? static_cast<int>(sampleRate / 7200.0f) : 0;
}

void PitchAnalysis::fullRateLags(float sampleRate, int* minLag, int* lastLag) noexcept
{
    const bool usable = sampleRate > 0.0f && sampleRate <= 15000.0f;
    const int lo = usable ? static_cast<int>(sampleRate / 1100.0f) : 0;
    const int hi = usable ? static_cast<int>(sampleRate / 70.0f) : 0;
    if (minLag)
        *minLag = lo;
    if (lastLag)
        *lastLag = hi - 1;
}

void PitchAnalysis::fillFrom(std::int32_t filled) noexcept
{
    for (std::int32_t i = std::max(filled, 1); i <= lastIndex; ++i)
        entries[static_cast<std::size_t>(i)] = entries[static_cast<std::size_t>(i) - 1];
}

// Full rate ----

void PitchAnalysis::analyseFullRate(const float* s, std::int32_t count, float rate)
{
    int minLag = 0, lastLag = -1;
    fullRateLags(rate, &minLag, &lastLag);
    const int maxLag = lastLag + 1;
    constexpr int frame = 512;

    float window[frame];
    float angle = 0.0f;
    for (int j = 0; j < frame; ++j)
    {
        angle += 0.012224096f; // 2 pi / 514, accumulated in single precision
        window[j] = 1.0f - std::cos(angle);
    }
    std::vector<float> correlation(static_cast<std::size_t>(maxLag) + 1, 0.0f);
    float u[frame];

    std::int32_t i = 0;
    for (; std::int64_t{hop} * i + maxLag + frame < count && i <= lastIndex; ++i)
    {
        const float* x = s + std::int64_t{hop} * i;
        float energy = 0.0f;
        for (int j = 0; j < frame; ++j)
        {
            u[j] = window[j] * x[j];
            energy += u[j] * x[j];
        }
        const float norm = energy > 0.0f ? 1.0f / energy : energy;
        int index = 0;
        if (minLag < maxLag)
        {
            bool searching = true;
            float best = 0.0f;
            for (int k = minLag; k < maxLag; ++k)
            {
                float c = 0.0f;
                for (int j = 0; j < frame; ++j)
                    c += u[j] * x[k + j];
                if (searching)
                {
                    // The zero-lag lobe: skipped up to the first negative correlation.
                    if (c < 0.0f)
                        searching = false;
                    continue;
                }
                correlation[static_cast<std::size_t>(k)] = c;
                const float q = c / static_cast<float>(k + 2000);
                if (q > best)
                {
                    best = q;
                    index = k;
                }
            }
        }
        Entry& e = entries[static_cast<std::size_t>(i)];
        if (index != 0)
        {
            const float a = correlation[static_cast<std::size_t>(index) - 1];
            const float b = correlation[static_cast<std::size_t>(index)];
            const float c = correlation[static_cast<std::size_t>(index) + 1];
            const float curvature = a - 2.0f * b + c;
            // A flat top (zero curvature) keeps the integer lag instead of dividing by zero.
            e.period = static_cast<float>(index) + (curvature != 0.0f ? 0.5f * (a - c) / curvature : 0.0f);
            e.confidence = norm * b;
            if (i > 0)
            {
                Entry& previous = entries[static_cast<std::size_t>(i) - 1];
                const float m = previous.period;
                if (jumps(e.period, m))
                    previous.confidence = -previous.confidence;
                if (i >= 2)
                {
                    const float o = entries[static_cast<std::size_t>(i) - 2].period;
                    if ((m < 0.55f * e.period && m < 0.55f * o) || (m > 0.95f * e.period && m > 0.95f * o))
                        previous.period = (e.period + o) / 2.0f;
                }
            }
        }
        else
            e = Entry{i > 0 ? entries[static_cast<std::size_t>(i) - 1].period : static_cast<float>(minLag), 0.0f};
    }
    if (i == 0)
    {
        entries[0] = Entry{static_cast<float>(maxLag), 0.0f};
        i = 1;
    }
    fillFrom(i);
}

// Decimated ----

void PitchAnalysis::analyseDecimated(const float* s, std::int32_t count, float rate)
{
    const int d = std::max(1, decimationFor(rate));
    HalfBandPair antiAlias;
    antiAlias.init();
    antiAlias.setFrequency(1.0f / static_cast<float>(d));
    std::vector<float> decimated(static_cast<std::size_t>(count / d) + 1, 0.0f);
    std::int32_t m = 0;
    for (std::int32_t n = 0; n < count; ++n)
    {
        const double y = antiAlias.process(s[n]);
        if (n % d == 0)
            decimated[static_cast<std::size_t>(m++)] = static_cast<float>(y);
    }

    PitchDetector longDetector, shortDetector;
    longDetector.setSize(270, 240);
    shortDetector.setSize(85, 75);
    const float fallback = 75.0f * static_cast<float>(d);

    bool useLong = true;
    std::int32_t j = 0;
    for (; j < lastIndex; ++j)
    {
        const std::int32_t p = static_cast<std::int32_t>(std::int64_t{hop} * j / d);
        Entry& e = entries[static_cast<std::size_t>(j)];
        float period = 0.0f;
        bool haveResult = false;
        if (useLong || j % 8 == 0)
        {
            if (p + 510 >= m)
                break;
            period = longDetector.detectPeriod(decimated.data() + p, 3, 240, &e.confidence) * static_cast<float>(d);
            if (j % 8 == 0)
                useLong = period > 0.5f * fallback;
            haveResult = useLong || j % 8 != 0;
        }
        if (!haveResult)
        {
            if (p + 160 >= m)
                break;
            period = shortDetector.detectPeriod(decimated.data() + p, 3, 75, &e.confidence) * static_cast<float>(d);
        }
        e.period = period;
        if (e.confidence < 0.01f)
            e = Entry{j > 0 ? entries[static_cast<std::size_t>(j) - 1].period : 3.0f, 0.0f};
        if (j > 0)
        {
            Entry& previous = entries[static_cast<std::size_t>(j) - 1];
            const float mp = previous.period;
            if (jumps(e.period, mp))
                previous.confidence = -previous.confidence;
            if (j >= 2)
            {
                const float u = entries[static_cast<std::size_t>(j) - 2].period;
                if (((mp < 0.55f * e.period && mp < 0.55f * u) || (mp > 1.82f * e.period && mp > 1.82f * u))
                    && std::fabs(previous.confidence) > 0.25f)
                    previous.period = u;
            }
        }
    }
    if (j == 0)
    {
        entries[0] = Entry{fallback, 0.0f};
        j = 1;
    }
    fillFrom(j);
}
} // namespace Olvex::J5M
