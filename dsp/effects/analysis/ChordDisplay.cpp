#include "ChordDisplay.h"

#include "dsp/blocks/analysis/FftInPlace.h"
#include "dsp/core/J5Debug.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
namespace
{
const char* const rootNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
} // namespace

ChordDisplay::ChordDisplay(xvDSP_Parent* parentNode, xvStreamInfo* info)
    : EffectFrame(parentNode, info), window(std::make_unique<float[]>(windowSize)), magnitudes(std::make_unique<float[]>(lastBin + 1))
{
    lowPass.init();
    for (auto& b : buffers)
        b.data = std::make_unique<float[]>(2 * windowSize);
}

std::int32_t ChordDisplay::getFirstBin() const noexcept { return static_cast<std::int32_t>(143360.0f / decimatedRate + 0.5f); }

bool ChordDisplay::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    tailLength = 0; // passes its input; nothing rings on
    decimation = std::max(1, static_cast<std::int32_t>(sampleRate / 8000.0f + 0.5f));
    countdown = decimation;
    decimatedRate = sampleRate / static_cast<float>(decimation);
    lowPass.init();
    lowPass.setFrequency(0.47f / static_cast<float>(decimation));
    chromagram.clear();
    buffers[0].position = 1024;
    buffers[1].position = 0;
    for (auto& b : buffers)
    {
        b.peak = 0.0f;
        std::memset(b.data.get(), 0, 2 * windowSize * sizeof(float));
    }
    for (std::int32_t i = 0; i < windowSize; ++i)
        window[i] = 0.5f - 0.5f * std::cos(6.283185307f * static_cast<float>(i) / static_cast<float>(windowSize));
    return true;
}

void ChordDisplay::renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t*, std::int64_t offset) noexcept
{
    const float* l = in[0] + offset;
    const float* r = in[1] + offset;
    for (int c = 0; c < 2; ++c)
        if (in[c] != out[c])
            std::memcpy(out[c] + offset, in[c] + offset, static_cast<std::size_t>(frames) * sizeof(float));
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const auto y = static_cast<float>(lowPass.process((l[i] + r[i] + 1e-8f) * 0.5f));
        if (--countdown > 0)
            continue;
        countdown = decimation;
        if (!std::isfinite(y))
        {
            lowPass.init(); // a non-finite input must not stay in the filter
            lowPass.setFrequency(0.47f / static_cast<float>(decimation));
            continue;
        }
        for (AnalysisBuffer& b : buffers)
        {
            b.data[2 * b.position] = y * window[b.position];
            b.data[2 * b.position + 1] = 0.0f;
            b.peak = std::max(b.peak, std::fabs(y));
            if (++b.position >= windowSize)
            {
                if (b.peak > 0.001f)
                    analyse(b);
                b.position = 0;
                b.peak = 0.0f;
            }
        }
    }
}

void ChordDisplay::analyse(AnalysisBuffer& b) noexcept
{
    float* d = b.data.get();
    fftInPlace(d, windowSize, false);
    for (std::int32_t k = 0; k <= lastBin; ++k)
        magnitudes[k] = std::sqrt(d[2 * k] * d[2 * k] + d[2 * k + 1] * d[2 * k + 1]);
    chromagram.accumulate(magnitudes.get(), getFirstBin(), lastBin, static_cast<double>(decimatedRate) / windowSize);
    bool minor = false;
    const std::int32_t root = std::clamp(chromagram.detectChord(&minor), 0, 11);
    chromagram.normalize();

    // Twelve digits (9 x sqrt of each class, rounded as printf's "%.0f"), then " root" and "m".
    char line[textCapacity] = {};
    std::size_t n = 0;
    for (std::int32_t c = 0; c < 12; ++c)
    {
        const float v = chromagram.getBin(c);
        const float digit = v > 0.0f ? std::nearbyint(9.0f * std::sqrt(std::min(v, 1.0f))) : 0.0f;
        line[n++] = static_cast<char>('0' + static_cast<int>(digit));
    }
    line[n++] = ' ';
    for (const char* s = rootNames[root]; *s; ++s)
        line[n++] = *s;
    if (minor)
        line[n++] = 'm';
    line[n] = '\0';

    const std::uint32_t s = sequence.load(std::memory_order_relaxed);
    sequence.store(s + 1, std::memory_order_relaxed); // odd: changing
    std::atomic_thread_fence(std::memory_order_release);
    for (std::size_t i = 0; i < textCapacity; ++i)
        text[i].store(line[i], std::memory_order_relaxed);
    sequence.store(s + 2, std::memory_order_release);
    reports.fetch_add(1, std::memory_order_release);
}

bool ChordDisplay::copyLatest(char* out, std::size_t capacity) const noexcept
{
    if (!out || capacity == 0)
        return false;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const std::uint32_t before = sequence.load(std::memory_order_acquire);
        if (before == 0)
            return false;
        if (before & 1u)
            continue;
        char line[textCapacity];
        for (std::size_t i = 0; i < textCapacity; ++i)
            line[i] = text[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) != before)
            continue;
        line[textCapacity - 1] = '\0';
        std::strncpy(out, line, capacity - 1);
        out[capacity - 1] = '\0';
        return true;
    }
    return false; // the line kept changing; the next idle tries again
}

void ChordDisplay::idle()
{
    EffectFrame::idle();
    const std::uint32_t now = sequence.load(std::memory_order_acquire);
    if (now == printedSequence || (now & 1u))
        return;
    char line[textCapacity];
    if (!copyLatest(line, sizeof line))
        return;
    printedSequence = now;
    J5Debug::print(0, "%s", line);
}
} // namespace Olvex::J5M
