#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/Biquad.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Imposes one of 32 device timbres ("Neutral" .. "Studio Tiny") on a stereo signal: two
    high-passes, four peaking sections and two low-passes per channel, morphed between flat and
    the full profile by a depth, which a vary control wobbles at random. A profile change fades
    to dry over 1000 frames, switches with cleared filters and fades back.

    The sections are plain Biquads, which run on their target coefficients: a depth redesign is
    heard at once (only a SmoothedBiquad glides toward its targets). */
class ProfiledEQ : public EffectFrame
{
public:
    enum Row : std::int64_t { depth = 0, vary, profile, depthOffset, rowCount };
    enum Section : int { hp1 = 0, hp2, peakA, peakB, peakC, peakD, lp1, lp2, sectionCount };
    static constexpr int profileCount = 32;

    ProfiledEQ(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    [[nodiscard]] float currentDepth() const noexcept { return d; }
    [[nodiscard]] float varyTarget() const noexcept { return DV; }
    [[nodiscard]] float crossfade() const noexcept { return x; }
    [[nodiscard]] int appliedProfile() const noexcept { return applied; }
    [[nodiscard]] float highpassFade(int which) const noexcept { return fade[which]; }
    [[nodiscard]] bool isActive(int section) const noexcept { return active[section]; }
    [[nodiscard]] const Biquad& section(int s) const noexcept { return sections[s][0]; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void designFilters(bool clear) noexcept;

    Biquad sections[sectionCount][2];
    bool active[sectionCount] = {};
    float fade[2] = {1.0f, 1.0f};
    int requested = 0, applied = 0;
    float offsetScale = 1.0f; ///< row 3
    float DT = 0.0f, V = 0.0f, DV = 0.0f, d = 0.0f;
    float x = 0.0f, step = 0.0f;
    float outputGain = 1.0f;
    FrameGrid controlGrid, varyGrid; ///< the design glide's and the variation's steps, on every frame since the reset
    float controlCoef = 1.0f;
};
} // namespace Olvex::J5M
