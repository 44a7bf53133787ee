#pragma once

#include <cmath>
#include <cstdint>

namespace Olvex::J5M
{
/** One period of 10,000 float values read with the drum models' lookup rule. */
class DrumWaveTable
{
public:
    static constexpr int size = 10000;

    /** Linear interpolation at a phase in cycles; any finite phase reads inside the table (the
        rule's +10 offset covers phases down to -10, wrapping covers the rest). */
    [[nodiscard]] float read(float phase) const noexcept
    {
        float x = (phase + 10.0f) * static_cast<float>(size);
        if (!(x >= 0.0f && x < 2.0e9f))
        {
            // Far outside the usual range: reduce to one period first (NaN reads index 0).
            const float p = std::isfinite(phase) ? phase - std::floor(phase) : 0.0f;
            x = (p + 10.0f) * static_cast<float>(size);
        }
        const auto i = static_cast<std::int64_t>(x);
        const float f = x - static_cast<float>(i);
        return (1.0f - f) * values[i % size] + f * values[(i + 1) % size];
    }
    [[nodiscard]] float operator[](int i) const noexcept { return values[((i % size) + size) % size]; }

    /** The skewed sine of the kick, metal and tone models (20 sine terms, starts falling). */
    static const DrumWaveTable& skewedSine();
    /** The skewed sine cubed (the metal model's other modulator shape). */
    static const DrumWaveTable& cubedSine();

    float values[size];
};

/** Three phases on the skewed sine: one main output and a weighted side sum. */
struct TriplePhaseOscillator
{
    float p1 = 0.0f, p2 = 0.0f, p3 = 0.0f;

    void init(float start) noexcept { p1 = p2 = p3 = start; }
    /** Each phase minus its floor (once per block). */
    void wrap() noexcept
    {
        p1 -= std::floor(p1);
        p2 -= std::floor(p2);
        p3 -= std::floor(p3);
    }
    /** S(p1); side = w2 S(p2) + w3 S(p3); then every phase advances by its increment. */
    float render(float inc1, float inc2, float w2, float inc3, float w3, float& side) noexcept
    {
        const DrumWaveTable& s = DrumWaveTable::skewedSine();
        const float out = s.read(p1);
        side = w2 * s.read(p2) + w3 * s.read(p3);
        p1 += inc1;
        p2 += inc2;
        p3 += inc3;
        return out;
    }
};

/** Reads a looping 16-bit mono sample at a speed in Hz (100 = the stored rate). Not owning. */
struct LoopedSampleReader
{
    float position = 0.0f;
    float invSampleRate = 0.0f; ///< stored, not used by reading
    std::int32_t length = 0;
    const std::int16_t* data = nullptr;

    void init(const std::int16_t* frames, std::int32_t frameCount, float inverseRate, float start) noexcept
    {
        data = frames;
        length = frames && frameCount > 0 ? frameCount : 0;
        invSampleRate = inverseRate;
        position = start;
        wrapPosition();
    }
    /** The frame pair at the position, interpolated, over 32768; 0 without a sample. */
    float read(float speed) noexcept
    {
        if (length <= 0)
            return 0.0f;
        auto i = static_cast<std::int32_t>(position);
        i = i < 0 ? 0 : (i >= length ? length - 1 : i);
        const float f = position - static_cast<float>(i);
        const float out = ((1.0f - f) * data[i] + f * data[(i + 1) % length]) / 32768.0f;
        position += speed / 100.0f;
        if (position >= static_cast<float>(length))
            position -= static_cast<float>(length);
        if (!(position >= 0.0f && position < static_cast<float>(length)))
            wrapPosition(); // a negative or very large speed
        return out;
    }

private:
    void wrapPosition() noexcept
    {
        if (length <= 0 || !std::isfinite(position))
        {
            position = 0.0f;
            return;
        }
        const float l = static_cast<float>(length);
        position = std::fmod(position, l);
        if (position < 0.0f)
            position += l;
        if (!(position < l))
            position = 0.0f;
    }
};
} // namespace Olvex::J5M
