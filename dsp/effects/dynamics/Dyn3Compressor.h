#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo-linked peak compressor computing its gain in the log2 domain with a quadratic soft
    knee; glided curve coefficients, parallel mix, make-up gain, peak and 0.7 s RMS meters. */
class Dyn3Compressor : public EffectFrame
{
public:
    enum Parameter { threshold, ratio, knee, attack, release, output, mix, count };

    /** Ratio 1 / (1 - 0.99 n), shown "%.1f:1". */
    class xvParameterTypeRatioDyn3 : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeRatioDyn3() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    };

    Dyn3Compressor(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    [[nodiscard]] float getThresholdLog2() const noexcept { return thresholdLog2; }
    [[nodiscard]] float getRatio() const noexcept { return ratioValue; }
    [[nodiscard]] float getKneeWidthLog2() const noexcept { return kneeWidthLog2; }
    [[nodiscard]] float getMakeup() const noexcept { return makeupTarget; }
    [[nodiscard]] float getDetector() const noexcept { return detector; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void computeSegments() noexcept;

    // working set layout: makeup, nine segment coefficients, kneeLow, kneeSpan
    enum Working { wMakeup = 0, wSegments = 1, wKneeLow = 10, wKneeSpan = 11, workingCount = 12 };

    float logTable[4097];
    float thresholdLog2 = 0.0f, ratioValue = 1.0f, kneeWidthLog2 = 0.0f;
    float attackCoef = 1.0f, releaseCoef = 1.0f, glideCoef = 0.0f;
    float makeupTarget = 1.0f;
    float targets[workingCount] = {};
    float working[workingCount] = {};
    FrameGrid glideGrid{8}; ///< the working values' glide steps, on the frames rendered since the reset
    float detector = 0.1f;
    float mixTarget = 1.0f;
    BlockGlide mixGlide;
    RmsWindow inputWindow, outputWindow;
    StereoPeakMeters meters;
    RmsPeakMeters rmsMeters;
    GainMeter reduction;
    float meterValue = 0.0f;
};
} // namespace Olvex::J5M
