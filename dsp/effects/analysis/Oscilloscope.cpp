#include "Oscilloscope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Olvex::J5M
{
Oscilloscope::Oscilloscope(xvDSP_Parent* parentNode, xvStreamInfo* info) : EffectFrame(parentNode, info) {}

bool Oscilloscope::setStreamInfo(xvStreamInfo* info)
{
    EffectFrame::setStreamInfo(info);
    tailLength = 0; // a tap: nothing rings on
    write = 0;
    const auto length = std::max<std::int32_t>(1, static_cast<std::int32_t>(0.25f * sampleRate));
    if (length != ringLength || !ring)
    {
        ring = std::make_unique<float[]>(static_cast<std::size_t>(length));
        ringLength = length;
    }
    std::memset(ring.get(), 0, static_cast<std::size_t>(ringLength) * sizeof(float));
    previous = 0.0f;
    trigger.store(0.0f, std::memory_order_relaxed);
    return true;
}

void Oscilloscope::renderBlock(float** in, float**, std::int64_t frames, std::uint64_t*, std::int64_t offset) noexcept
{
    if (!ring)
        return;
    const float* l = in[0] + offset;
    const float* r = in[1] + offset;
    for (std::int64_t i = 0; i < frames; ++i)
    {
        const float d = l[i] + r[i];
        if (d > 0.0f && d * previous <= 0.0f)
            trigger.store(static_cast<float>(write) + previous / (previous - d), std::memory_order_relaxed);
        ring[static_cast<std::size_t>(write)] = previous + d;
        previous = d;
        if (++write >= ringLength)
            write = 0;
    }
}

bool Oscilloscope::setData(std::int32_t key, const void* data, std::int64_t size)
{
    if (key != 0 || size != static_cast<std::int64_t>(sizeof(DisplayRecord)) || !data)
        return false;
    const auto* record = static_cast<const DisplayRecord*>(data);
    if (!record->points || !ring)
        return false;
    // The caller's count is limited to what the work array holds.
    const std::int32_t n = std::clamp(record->pointCount, 1, maxPoints);
    const float s = std::min(1.0f, static_cast<float>(n) / (0.02f * sampleRate));
    float t = trigger.load(std::memory_order_relaxed);
    if (!std::isfinite(t) || t < 0.0f)
        t = 0.0f;
    std::int32_t position = static_cast<std::int32_t>(t) % ringLength;
    float minimum = 10.0f, maximum = -10.0f, peak = 0.0f, a = 0.0f;
    std::int32_t i = n - 1;
    // Enough ring samples for every point; each point covers at least one sample.
    for (std::int64_t guard = 0; i >= 0 && guard < static_cast<std::int64_t>(n) + ringLength * 2; ++guard)
    {
        if (a >= 1.0f)
        {
            pairs[i][0] = minimum;
            pairs[i][1] = maximum;
            peak = std::max({peak, -minimum, maximum});
            --i;
            minimum = 10.0f;
            maximum = -10.0f;
            a -= 1.0f;
            continue;
        }
        const float v = ring[static_cast<std::size_t>(position)];
        if (--position < 0)
            position = ringLength - 1;
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
        a += s;
    }
    const float c = peak > 1.0f ? 32760.0f / peak : 34398.0f / (peak + 0.05f);
    lastScale = c;
    const auto toInt16 = [](float v) {
        const float limited = std::clamp(v, -32768.0f, 32767.0f);
        return static_cast<std::int16_t>(static_cast<int>(limited));
    };
    for (std::int32_t k = 0; k < n; ++k)
    {
        record->points[2 * k] = toInt16(pairs[k][0] * c);
        record->points[2 * k + 1] = toInt16(pairs[k][1] * c);
    }
    return true;
}
} // namespace Olvex::J5M
