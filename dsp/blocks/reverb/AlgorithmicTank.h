#pragma once

#include "dsp/blocks/filters/Biquad.h"

#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** One line of the algorithmic reverb's tail: ten allpass sections whose delays share one
    circular buffer, separated by eleven positions that move down together (spaced geometrically
    by ratio^(1/13)). A first-order low-pass and high-pass damp the signal after section 0. The
    line returns its last section's output and a second output interpolated between two
    neighbouring sections. setSampleRate allocates; the rest never does. */
struct AlgorithmicTank
{
    static constexpr int sections = 10;

    AlgorithmicTank() = default;

    /** Rate in Hz; a buffer of two seconds (allocates), zeroed; redesigns the damping. The owner
        calls setTapPositions next. */
    void setSampleRate(float fs);
    /** Chain length in seconds (kept within the buffer) and spacing ratio (0, 1]. */
    void setTapPositions(float seconds, float ratio) noexcept;
    /** Coefficients from first, stepping by (last - first) / 10. */
    void setAllpassCoefficients(float first, float last) noexcept;
    /** Below 20000 Hz a low-pass at f; above, the low-pass at 20000 opened toward flat by
        (f - 20000) / 10000 (30000 gives a flat section). */
    void setLowpassFrequency(float f) noexcept;
    void setHighpassFrequency(float f) noexcept;
    /** Output tap p from 0 to 9 (section outputs, interpolated; 9.5 is half of section 9's output). */
    void setOutputTap(float p) noexcept;
    /** Low-pass magnitude times high-pass magnitude at f (cycles per sample). */
    [[nodiscard]] float magnitudeAt(float f) const noexcept { return lowpass.magnitudeAt(f) * highpass.magnitudeAt(f); }

    void process(float x, float& out, float& tapOut) noexcept
    {
        float* s = view;
        // section 0
        const float y0 = s[position[1]] - coefficient[0] * x;
        s[write] = coefficient[0] * y0 + x;
        float o[sections + 1];
        o[0] = highpass.processFirstOrder(lowpass.processFirstOrder(y0));
        float u = o[0];
        for (int k = 1; k < sections; ++k)
        {
            const float y = s[position[k + 1]] - coefficient[k] * u;
            s[position[k]] = coefficient[k] * y + u;
            o[k] = y;
            u = y;
        }
        o[sections] = 0.0f;
        // Each position wraps on its own: coinciding positions (ratio near 1, short chains)
        // would defeat a single test of the next one due.
        if (--write < 0)
            write = lastIndex;
        for (int k = 1; k <= sections; ++k)
            if (--position[k] < 0)
                position[k] = lastIndex;
        out = u;
        const float signA = (tapIndex & 1) ? 1.0f : -1.0f;
        tapOut = (1.0f - tapFraction) * signA * o[tapIndex] - tapFraction * signA * o[tapIndex + 1];
    }

    Biquad lowpass;
    Biquad highpass;
    float* view = nullptr;
    std::vector<float> store;
    std::int32_t write = 0;
    std::int32_t position[sections + 1] = {}; ///< position[k]: read by section k - 1, written by section k
    std::int32_t lastIndex = 0;
    float highpassFrequency = 100.0f;
    float lowpassFrequency = 20000.0f;
    float lowpassOpening = 0.0f;
    float sampleRate = 0.0f;
    std::int32_t tapIndex = 5;
    std::int32_t tapNext = 6;
    float tapFraction = 0.0f;
    float coefficient[sections] = {};
};
} // namespace Olvex::J5M
