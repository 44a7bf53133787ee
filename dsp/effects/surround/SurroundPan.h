#pragma once

#include "dsp/effects/surround/SurroundPanner.h"

namespace Olvex::J5M
{
/** The circular pan law over the five-speaker ring (ring index L 0, C 1, R 2, Rs 3, Ls 4): p is
    wrapped into (0, 1] (p = 0 and p = 1 give the same gains), the ring is cut into five sectors
    of 0.2, and the two speakers of p's sector share g by w(s) = 1 - 1.225 s + 0.225 s^2 of the
    squared distances; the other three get 1e-15. The sector is limited to 0..4, so rounding at
    p = 1 never reads past the ring; a non-finite p counts as 1. */
void circularPanGains(float* out, float p, float g) noexcept;

/** w(s) = s (0.225 s - 1.225) + 1 for s < 1, else 0: the fade curve of the pan law, applied to
    squared distances (w(0) = 1, w(1) = 0). */
[[nodiscard]] inline float panFade(float s) noexcept { return s < 1.0f ? s * (0.225f * s - 1.225f) + 1.0f : 0.0f; }

/** Places the five main channels of a six-channel signal (L, R, Ls, Rs, C, LFE) on the ring and
    turns, spreads and focuses them: a 5 x 5 matrix from the pan law, a rotation set by hand or
    turned by a free or tempo-synced LFO, divergence controls and a centre level, plus an LFE
    that can take a share of left and right. Gains glide to each recomputed matrix over one
    update interval (~1.45 ms). */
class SurroundPan : public SurroundPanner
{
public:
    /** The pan law under the name the stereo-to-surround panner uses. */
    static void ringPan(float* out, float p, float g) noexcept { circularPanGains(out, p, g); }

    SurroundPan(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Current gain from input channel to output channel (channels 0..4 in surround order). */
    [[nodiscard]] float getGain(int input, int output) const noexcept { return current[input][output]; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

    void updateRate() noexcept override;

private:
    void computeMatrix(bool snap) noexcept;

    float lrcMix = 0.0f, frontDivergence = 0.0f, rearDivergence = 0.0f, frontRearDivergence = 0.0f, masterDivergence = 0.0f;
    float centre = 0.0f; ///< 0..100
    float cyclesTimesTwo = 0.0f;
    float lfoIncrement = 0.0f; ///< LFO phase per update
    bool recomputeNow = false;

    float current[5][5] = {};
    float step[5][5] = {};
};
} // namespace Olvex::J5M
