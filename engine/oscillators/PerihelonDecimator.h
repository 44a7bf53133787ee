#pragma once

namespace Znt::Osc::Perihelon
{
/** 2:1 decimating half-band filter of the oversampled oscillators: a linear-phase FIR of 19 taps
    (centre 0.5; taps at odd distance 1, 3, 5, 7, 9 from the centre 5042, −1277, 429, −116, 18 over
    16384; taps at even distance zero) in transposed form. DC gain is exactly 1. Two in series
    decimate 4:1, the first stage's outputs in order feeding the second. */
class HalfBandDecimator
{
public:
    static constexpr float c0 = 0.5f;
    static constexpr float c1 = 5042.0f / 16384.0f;
    static constexpr float c3 = -1277.0f / 16384.0f;
    static constexpr float c5 = 429.0f / 16384.0f;
    static constexpr float c7 = -116.0f / 16384.0f;
    static constexpr float c9 = 18.0f / 16384.0f;

    /** Takes the next input pair (a earlier, b later) and returns one output. The output's centre
        sample is the input nine steps before a; b reaches only later outputs. */
    float process(float a, float b) noexcept
    {
        const float out = r9 + c9 * a;
        r9 = r8 + c7 * a;
        r8 = r7 + c5 * a;
        r7 = r6 + c3 * a;
        r6 = r5 + c1 * a;
        r5 = r4 + c1 * a + c0 * b;
        r4 = r3 + c3 * a;
        r3 = r2 + c5 * a;
        r2 = r1 + c7 * a;
        r1 = c9 * a;
        return out;
    }

    /** The pending sums R1..R9, for a form that runs several decimators in vector lanes. */
    void saveTo(float (&r)[9]) const noexcept
    {
        r[0] = r1, r[1] = r2, r[2] = r3, r[3] = r4, r[4] = r5, r[5] = r6, r[6] = r7, r[7] = r8, r[8] = r9;
    }
    void loadFrom(const float (&r)[9]) noexcept
    {
        r1 = r[0], r2 = r[1], r3 = r[2], r4 = r[3], r5 = r[4], r6 = r[5], r7 = r[6], r8 = r[7], r9 = r[8];
    }

    /** Forgets the history, as if every earlier input had been 0. */
    void clear() noexcept { r1 = r2 = r3 = r4 = r5 = r6 = r7 = r8 = r9 = 0.0f; }

private:
    // pending partial sums of later outputs
    float r1 = 0.0f, r2 = 0.0f, r3 = 0.0f, r4 = 0.0f, r5 = 0.0f, r6 = 0.0f, r7 = 0.0f, r8 = 0.0f, r9 = 0.0f;
};
} // namespace Znt::Osc::Perihelon
