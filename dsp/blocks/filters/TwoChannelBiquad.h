#pragma once

namespace Olvex::J5M
{
/** One set of second-order coefficients shared by two independent channel histories, direct
    form I, one sample at a time. The feedback coefficients carry the sign under which they are
    added: y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2 (a designer with denominator
    1 + d1 z^-1 + d2 z^-2 stores a1 = -d1, a2 = -d2). The owner writes the coefficients. */
struct TwoChannelBiquad
{
    /** Zeroes both channels' histories; the coefficients stay. */
    void clear() noexcept
    {
        for (int c = 0; c < 2; ++c)
            x[c][0] = x[c][1] = y[c][0] = y[c][1] = 0.0f;
    }

    /** One sample of channel 0 or 1. */
    float process(int channel, float in) noexcept
    {
        float* xs = x[channel & 1];
        float* ys = y[channel & 1];
        const float out = b0 * in + b1 * xs[0] + b2 * xs[1] + a1 * ys[0] + a2 * ys[1];
        xs[1] = xs[0];
        xs[0] = in;
        ys[1] = ys[0];
        ys[0] = out;
        return out;
    }

    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x[2][2] = {}; ///< per channel: input one and two samples back
    float y[2][2] = {}; ///< per channel: output one and two samples back
};
} // namespace Olvex::J5M
