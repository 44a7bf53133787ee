#pragma once

#include "dsp/effects/surround/SurroundPanner.h"

namespace Olvex::J5M
{
/** Places a stereo source in a 5.1 field (channels L, R, Ls, Rs, C, LFE): left and right are
    spread over the five main speakers with width, left/right and front/rear position, centre
    level, divergence and a rotation that a free or tempo-synced LFO can turn, plus an LFE send.
    Channels 0 and 1 are replaced; the panned source is added to what channels 2-5 carry. */
class StereoSurroundPan : public SurroundPanner
{
public:
    StereoSurroundPan(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** Current gain from input (0 left, 1 right) to output channel 0..4. */
    [[nodiscard]] float getGain(int input, int output) const noexcept { return gain[input][output]; }
    [[nodiscard]] float getLfeGain() const noexcept { return lfe; }

    /** Centre factors of the matrix for a centre level in 0..100: X to the centre speaker, Y to
        left and right. */
    static void centreFactors(float centre, float& x, float& y) noexcept;

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

    void updateRate() noexcept override;

private:
    void updateGains(bool snap) noexcept;

    float width = 0.0f, leftRight = 0.0f, frontRear = 0.0f, centre = 0.0f, divergence = 0.0f;
    float increment = 0.0f; ///< LFO phase per update
    float syncFactor = 0.0f;
    bool skipped = false;

    float gain[2][5] = {};
    float gainStep[2][5] = {};
};
} // namespace Olvex::J5M
