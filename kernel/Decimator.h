#pragma once

#include <array>

namespace Tolvane
{
/** One 2:1 decimation stage: a linear-phase half-band low-pass FIR of 35 taps, then every
    second sample. Output m is sum over k = 0..34 of h[k] * x[2m - k], with h[17] = 0.5 and
    only the odd offsets from the centre non-zero, so the stage delays by 17 input samples.
    The input is one continuous stream across calls; the state carries it over. */
class Decimator
{
public:
    /** Taps, centre first, then the offsets 1, 3, ..., 17 from the centre. */
    static constexpr std::array<float, 10> taps = {0.5f,
                                                   0.3143562376499176f,
                                                   -0.09475158900022507f,
                                                   0.046314213424921036f,
                                                   -0.024088170379400253f,
                                                   0.012025040574371815f,
                                                   -0.005431708414107561f,
                                                   0.0020742625929415226f,
                                                   -0.00057268823729828f,
                                                   5.18944943905808e-05f};

    Decimator() noexcept { reset(); }

    /** Clears the carried stream (as if silence came before). */
    void reset() noexcept { state.fill(0.0f); }

    /** Reads 2 * outFrames samples from input and writes outFrames samples to output.
        output may be the same buffer as input (in-place halving); outFrames <= 0 does nothing. */
    void process(const float* input, float* output, int outFrames) noexcept;

private:
    // The even-indexed inputs meet the 18 side taps; run as a transposed FIR whose 17 partial
    // sums also carry the odd-indexed inputs (centre tap) for the 9 outputs they are delayed by.
    std::array<float, 17> state{};
};
} // namespace Tolvane
