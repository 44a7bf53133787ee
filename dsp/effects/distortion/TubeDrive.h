#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo tube-style overdrive: high-frequency pre-emphasis, drive, a fixed negative bias, a
    fifth-order polynomial saturator on an input clamped to +-2, DC removal, an output gain that
    compensates for the drive, and a de-emphasis low-pass blended with the shaped signal. */
class TubeDrive : public EffectFrame
{
public:
    enum Row : std::int64_t
    {
        drive = 0,      ///< 0..100 %
        headroom = 1,   ///< -30..0 dB
        saturation = 2, ///< 0..100 %: moves emphasis corner and de-emphasis together
        output = 3      ///< -20..+20 dB
    };
    /** The saturator's output for the bias alone: where the DC removal starts settled. */
    static constexpr float restingDc = -0.21891f;

    TubeDrive(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Stores n only when it differs from the stored value; recomputes the targets either way. */
    void setParameter(std::int64_t index, float normalised) noexcept override;

    /** a limited to exactly +-2 once |a| >= 2 (bit 30 of the pattern; infinities and NaN too). */
    [[nodiscard]] static float clampByBits(float a) noexcept;
    /** s = a + a^3 (0.002914 a^2 - 0.1025), after clampByBits. */
    [[nodiscard]] static float saturate(float a) noexcept;

    [[nodiscard]] float getDriveTarget() const noexcept { return driveTarget; }
    [[nodiscard]] float getOutputTarget() const noexcept { return gainTarget; }
    [[nodiscard]] float getHeadroomFactor() const noexcept { return headroomFactor; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void snapRunning() noexcept;

    float headroomFactor = 0.0f; ///< H
    float headroomGain = 0.0f;   ///< K = 6.66667 / H
    float driveTarget = 0.0f, gainTarget = 0.0f, emphasisTarget = 0.0f, deEmphasisTarget = 0.0f;
    float driveGain = 0.0f, outputGain = 0.0f, emphasis = 0.0f, deEmphasis = 0.0f;
    float cDC = 0.0f; ///< 250 / fs
    float lp[2] = {0.0f, 0.0f};
    float dc[2] = {restingDc, restingDc};
    float z[2] = {0.0f, 0.0f};
};
} // namespace Olvex::J5M
