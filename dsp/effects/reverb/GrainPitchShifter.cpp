#include "GrainPitchShifter.h"

#include "dsp/core/J5Random.h"

#include <algorithm>

namespace Olvex::J5M
{
void GrainPitchShifter::prepare(float fs)
{
    const auto n = static_cast<std::size_t>(std::max(1, static_cast<int>(0.75f * fs)));
    if (buffer.size() != n)
        buffer.assign(n, 0.0f);
    if (write >= n)
        write = 0;
    jitter = static_cast<std::uint64_t>(std::max(0, static_cast<int>(0.01f * fs)));
    grains.reserve(grainCount);
}

void GrainPitchShifter::clear() noexcept { std::fill(buffer.begin(), buffer.end(), 0.0f); }

void GrainPitchShifter::restartGrains() noexcept
{
    grains.clear(); // the capacity for eight stays from prepare
    for (int i = 0; i < grainCount && grains.size() < grains.capacity(); ++i)
    {
        grains.emplace_back();
        start(grains.back());
    }
}

void GrainPitchShifter::setGrainLength(float ms, float fs) noexcept
{
    length = static_cast<std::uint64_t>(std::max(1, static_cast<int>(ms * fs * 0.001f)));
    increment = 1.0f / static_cast<float>(length);
    jitter = static_cast<std::uint64_t>(std::max(0, static_cast<int>(fs * 10.0f * 0.001f)));
}

float GrainPitchShifter::envelope(float q, float skew, float shape) noexcept
{
    const float u = skew * q * q + (1.0f - skew) * q * (2.0f - q);
    const float w = 4.0f * u * (1.0f - u);
    return std::min(shape * w * w, 1.0f);
}

void GrainPitchShifter::start(Grain& g) noexcept
{
    const float r1 = randomUnipolar();
    const float r2 = randomUnipolar();
    const auto n = static_cast<std::int64_t>(buffer.size());
    g.delay = static_cast<std::uint64_t>(r1 * static_cast<float>(jitter));
    const auto len = static_cast<std::int64_t>(length);
    const std::int64_t base = static_cast<std::int64_t>(write) + len - static_cast<std::int64_t>(static_cast<float>(len) * ratio + 1.0f);
    const auto back = static_cast<std::int64_t>(r2 * static_cast<float>(n));
    std::int64_t position = 0;
    if (n > 0)
    {
        // Either way the grain starts somewhere in the buffer, up to one length in the past.
        position = ratio >= 1.0f ? base - back : base + back;
        position %= n;
        if (position < 0)
            position += n;
    }
    g.position = static_cast<float>(position);
    g.phase = 0.0f;
    g.increment = increment;
    g.ratio = ratio;
    g.skew = skew;
    g.shape = shape;
}

float GrainPitchShifter::sample(Grain& g) noexcept
{
    const auto n = static_cast<float>(buffer.size());
    const auto advance = [&] {
        g.position += g.ratio;
        if (g.position >= n)
            g.position -= n;
    };
    if (g.delay > 0)
    {
        --g.delay;
        advance();
        return 0.0f;
    }
    const float e = envelope(g.phase, g.skew, g.shape);
    g.phase += g.increment;
    auto i = static_cast<std::size_t>(g.position);
    if (i >= buffer.size())
        i = buffer.size() - 1;
    const std::size_t next = i + 1 == buffer.size() ? 0 : i + 1;
    const float v = buffer[i] + (buffer[next] - buffer[i]) * (g.position - static_cast<float>(i));
    advance();
    return e * v;
}

float GrainPitchShifter::process(float x, float fb) noexcept
{
    if (buffer.empty())
        return 0.0f;
    float sum = 0.0f;
    for (Grain& g : grains)
    {
        const float e = sample(g);
        if (g.phase >= 1.0f)
            start(g);
        sum += e;
    }
    const float y = 0.25f * sum;
    buffer[static_cast<std::size_t>(write)] = x + fb * y;
    if (++write >= buffer.size())
        write = 0;
    return 2.0f * y;
}
} // namespace Olvex::J5M
