#pragma once

#include "dsp/core/Denormals.h"

#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** One delay line of a reverb tank: six Schroeder allpass stages in series sharing one write
    position that moves down by one sample per sample. Delays are whole samples, 1 .. length - 1.

    setLength and reset allocate and belong outside the audio path; everything else is
    allocation-free. A line is unusable until setLength has run. */
struct AllpassChainLine
{
    static constexpr int stages = 6;
    /** Added to every input sample; keeps the recursions out of the denormal range. */
    static constexpr float inputBias = 1e-18f;

    /** length = n (at least 1), write = 0; each store reused when it already holds n + 1 samples; all zeroed. */
    void setLength(std::int32_t n);
    /** setLength with the current length. */
    void reset();
    /** Zeroes every sample and sets write = 0; never reallocates. */
    void clear() noexcept;

    void setCoefficient(int j, float g) noexcept { coefficient[j] = g; }
    [[nodiscard]] float getCoefficient(int j) const noexcept { return coefficient[j]; }
    /** Delay of stage j from x samples: trunc(x) + 1, 1 when negative, capped at maxIndex. */
    void setDelay(int j, float x) noexcept;

    /** One sample through the six stages; returns stage 5's output, leaves stage 2's in tap. */
    float process(float x) noexcept { return processWithGain(x, 1.0f); }
    /** The same with gain b on the input and on every delayed read (a fading tank's gain). */
    float processWithGain(float x, float b) noexcept
    {
        float u = x * b + bias;
        for (int j = 0; j < stages; ++j)
        {
            std::int32_t r = write + delay[j];
            if (r > maxIndex)
                r -= length;
            float* s = view[j];
            const float t = b * s[r] - coefficient[j] * u;
            s[write] = coefficient[j] * t + u;
            u = t;
            if (j == 2)
                tap = t;
        }
        write = write < 1 ? maxIndex : write - 1;
        return u;
    }

    // parameters
    float coefficient[stages] = {};
    std::int32_t delay[stages] = {};
    // stage 2's output of the last sample
    float tap = 0.0f;
    float bias = inputBias;
    // storage
    float* view[stages] = {};
    std::int32_t length = 0;
    std::int32_t maxIndex = 0;
    std::int32_t write = 0;
    std::vector<float> store[stages];
};

/** The allpass chain line with one fractional modulation offset m (samples, 0 or more) added to
    all six delays, read with linear interpolation. The owner keeps every delay + m + 1 below
    twice the length (one wrap per read). Stage outputs 0..3 are kept; stage 2's is the tap. */
struct ModulatedAllpassChainLine
{
    static constexpr int stages = 6;

    void setLength(std::int32_t n);
    void reset();
    void clear() noexcept;

    void setCoefficient(int j, float g) noexcept { coefficient[j] = g; }
    [[nodiscard]] float getCoefficient(int j) const noexcept { return coefficient[j]; }
    void setDelay(int j, float x) noexcept;

    float process(float x, float m) noexcept { return processWithGain(x, m, 1.0f); }
    float processWithGain(float x, float m, float b) noexcept
    {
        const auto i = static_cast<std::int32_t>(m);
        const float f = m - static_cast<float>(i);
        float u = x * b + bias;
        for (int j = 0; j < stages; ++j)
        {
            std::int32_t r0 = write + delay[j] + i;
            if (r0 > maxIndex)
                r0 -= length;
            std::int32_t r1 = write + delay[j] + i + 1;
            if (r1 > maxIndex)
                r1 -= length;
            float* s = view[j];
            const float read = b * ((1.0f - f) * s[r0] + f * s[r1]);
            const float t = read - coefficient[j] * u;
            s[write] = coefficient[j] * t + u;
            u = t;
            if (j < 4)
                stageOut[j] = t;
        }
        write = write < 1 ? maxIndex : write - 1;
        return u;
    }
    /** Stage 2's output of the last sample, the line's tap. */
    [[nodiscard]] float tap() const noexcept { return stageOut[2]; }

    float coefficient[stages] = {};
    std::int32_t delay[stages] = {};
    float stageOut[4] = {}; ///< outputs of stages 0..3 of the last sample
    float bias = AllpassChainLine::inputBias;
    float* view[stages] = {};
    std::int32_t length = 0;
    std::int32_t maxIndex = 0;
    std::int32_t write = 0;
    std::vector<float> store[stages];
};

/** Coefficient c of the tanks' damping filters for a normalised frequency x (1 = Nyquist):
    x is raised to 0.0004, and above 0.999 the angle stops at 1.5692255 so c stays finite. */
[[nodiscard]] float dampingCoefficient(float x) noexcept;

/** First-order low-pass or high-pass over N channels with one shared coefficient pair, the
    damping filter of the reverb tanks. Unity gain at the pass end (DC or Nyquist). */
template <int N>
struct MultiChannelOnePole
{
    static constexpr int channels = N;

    /** Zeroes the channel states; c and k stay. */
    void reset() noexcept
    {
        for (State& channel : state)
            channel = {};
    }
    /** Low-pass design for normalised frequency x (1 = Nyquist). */
    void setLowpass(float x) noexcept
    {
        c = dampingCoefficient(x);
        k = (1.0f - c) * 0.5f;
    }
    /** High-pass design for normalised frequency x (1 = Nyquist). */
    void setHighpass(float x) noexcept
    {
        c = dampingCoefficient(x);
        k = (1.0f + c) * 0.5f;
    }
    float processLowpass(int channel, float x) noexcept
    {
        State& s = state[channel];
        const float y = c * s.y1 + k * (x + s.x1);
        s.x1 = x;
        s.y1 = y;
        return y;
    }
    float processHighpass(int channel, float x) noexcept
    {
        State& s = state[channel];
        const float y = c * s.y1 + k * (x - s.x1);
        s.x1 = x;
        s.y1 = y;
        return y;
    }
    /** Output states below 1e-15 in magnitude become 0 (run once per block). */
    void flushTinyStates() noexcept
    {
        for (State& channel : state)
            flushTiny(channel.y1);
    }

    struct State
    {
        float x1 = 0.0f; ///< previous input
        float y1 = 0.0f; ///< previous output
    };
    State state[N] = {};
    float c = 0.0f;
    float k = 0.0f;
};
} // namespace Olvex::J5M
