#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <vector>

namespace Olvex::J5M
{
/** Low-cost stereo reverb: the band-limited mono input is smeared by six allpasses sharing one
    backwards-running line, pre-delayed in the same line and fed into four damped lines that feed
    each other. Pre-Delay and Size changes move positions inside the lines, so they fade the wet
    signal out, rebuild the positions and fade back in. */
class EconomyReverb : public EffectFrame
{
public:
    EconomyReverb(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void setParameter(std::int64_t index, float normalised) noexcept override;

    [[nodiscard]] float getWetTarget() const noexcept { return wet.target; }
    [[nodiscard]] float getWet() const noexcept { return wet.current; }
    [[nodiscard]] float getDry() const noexcept { return dry.current; }
    [[nodiscard]] float getWidth() const noexcept { return width.current; }
    [[nodiscard]] float getFeedback() const noexcept { return feedback; }
    [[nodiscard]] float getAllpass5() const noexcept { return c5; }
    [[nodiscard]] float getAllpass6() const noexcept { return c6; }
    [[nodiscard]] float getHighCutCoefficient() const noexcept { return highCoefficient; }
    [[nodiscard]] float getDampingCoefficient() const noexcept { return damping; }
    [[nodiscard]] bool isChangePending() const noexcept { return changePending; }
    [[nodiscard]] std::int32_t getFadeCounter() const noexcept { return fadeCounter; }
    /** Position k of line A (0 the write position, 7 the pre-delay read). */
    [[nodiscard]] std::int32_t getPosition(int k) const noexcept { return positions[k]; }
    [[nodiscard]] std::int32_t getLineALength() const noexcept { return lengthA; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    /** A value glided per frame toward its target. */
    struct Ramp
    {
        float target = 0.0f, current = 0.0f;
    };

    void buildPositions() noexcept;
    [[nodiscard]] float cutCoefficient(float n) const noexcept;

    // lines: A of lengthA + 1 cells, B..E of tankLength cells
    std::vector<float> lineA, lineB, lineC, lineD, lineE;
    std::int32_t lengthA = 0, tankPosition = 0, tankLength = 0;
    std::int32_t positions[8] = {};
    int nextWrap = 0;
    // filters and tank
    float lowState = 0.0f, lowCoefficient = 0.0f, highState = 0.0f, highCoefficient = 1.0f, damping = 1.0f;
    float c5 = 0.35f, c6 = 0.3f, tankSize = 0.0f, feedback = 0.0f;
    float oB = 0.0f, oC = 0.0f, oD = 0.0f, oE = 0.0f;
    // glides and the change fade
    Ramp wet, dry, width;
    std::int32_t fadeCounter = 0;
    bool changePending = false;
    float previousValue = 0.0f; ///< the row's value before the set being applied
};
} // namespace Olvex::J5M
