#pragma once

#include "dsp/effects/reverb/StereoReverb.h"

namespace Olvex::J5M
{
/** A small front for one StereoReverb: four of its rows shown directly (Low Cut, Time, High Cut,
    Mix) and the other fourteen replaced by a "Mode" and a "Setup" that pick a preset row. All
    audio work, including the silence tail, is the inner reverb's. */
class StereoReverbSimplified : public EffectFrame
{
public:
    StereoReverbSimplified(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    [[nodiscard]] float getParameter(std::int64_t index) const noexcept override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    [[nodiscard]] const StereoReverb& getReverb() const noexcept { return reverb; }
    /** The Mode whose preset was applied last, -1 before any. */
    [[nodiscard]] std::int32_t getAppliedMode() const noexcept { return appliedMode; }
    [[nodiscard]] std::int32_t getAppliedSetup() const noexcept { return appliedSetup; }
    /** Presets sent to the inner reverb so far. */
    [[nodiscard]] int getPresetsApplied() const noexcept { return presetsApplied; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float**, float**, std::int64_t, std::uint64_t*, std::int64_t) noexcept override {}

private:
    void applyPreset(std::int32_t mode) noexcept;

    StereoReverb reverb;
    std::int32_t appliedMode = -1;
    std::int32_t appliedSetup = 0;
    int presetsApplied = 0;
};
} // namespace Olvex::J5M
