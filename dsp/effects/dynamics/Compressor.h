#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo-linked feed-forward compressor: Peak, RMS and Opto detectors, a knee that morphs
    between five stored transfer curves, program-adaptive release (Punch, Adapt), a detector
    equaliser (Low Sens, High Sens) and a smoothed output gain. Embedding effects call its frame
    operations directly. */
class Compressor : public EffectFrame
{
public:
    enum Parameter
    {
        mode, knee, threshold, ratio, attack, release, lowSens, highSens, output, punch, adapt, adaptRate, count
    };
    static constexpr int primaryCount = 9;

    /** Ratio R = 1 / (1 - 0.99 n), shown "%.1f:1" (from n > 0.906 "%.0f:1"). */
    class xvParameterTypeCompressorRatio : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeCompressorRatio() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    };

    Compressor(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    /** One stereo frame in place by its own level; output gain not smoothed. */
    void processFrame(float* left, float* right) noexcept;
    /** One stereo frame in place, detected from the key pair; output gain smoothed. */
    void processFrameKeyed(float* left, float* right, float keyLeft, float keyRight) noexcept;
    /** One mono sample: x x outputTarget x gain. */
    float processSample(float x) noexcept;
    /** Fixes the output gain (linear); Output has no effect from now on. */
    void setFixedOutputGain(float gain) noexcept;

    // Read by tests and embedding effects.
    [[nodiscard]] float getGain() const noexcept { return gain; }
    [[nodiscard]] const float* getGainTable() const noexcept { return gainTable; }
    [[nodiscard]] float getThresholdScale() const noexcept { return thresholdScale; }
    /** Target gain for a scaled level L (the table lookup). */
    [[nodiscard]] float lookupGain(float level) const noexcept;

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void rebuildGainTable() noexcept;
    void updateSensActive() noexcept;
    /** Steps 3 to 8 and 10 on a detected power p; answers the new gain. */
    float detect(float p) noexcept;

    // parameters
    bool optoMode = false;
    bool sensActive = false;
    bool fixedOutput = false;
    float lowSensFactor = 0.0f, highSensFactor = 0.0f;
    float lowCoef = 0.0f, highCoef = 0.0f;
    float thresholdScale = 2.0f;
    float detCoef = 1.0f, punchCoef = 0.0f, attackCoef = 1.0f, releaseCoef = 0.0f;
    float adaptAmount = 0.0f, adaptCoef = 0.0f;
    float outputTarget = 1.0f;
    // curve
    float gainTable[32] = {};
    float curveDb[17] = {};
    // state
    float lowStateL = 0.0f, lowStateR = 0.0f, highStateL = 0.0f, highStateR = 0.0f;
    float detAverage = 0.0f, envelope = 0.0f, slowAverage = 0.0f;
    float gain = 1.0f;
    float outputSmoothed = 1.0f;
    float blockHold = 1.0f; ///< the gain farthest from 1 in this block
    GainMeter reduction;
    float meterValue = 0.0f;
};
} // namespace Olvex::J5M
