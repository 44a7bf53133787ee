#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Stereo echo on one interleaved line of up to 12 s with two band-limited taps: a stereo
    cross-feedback echo or a ping-pong of the summed input. Free or synced time; every change
    ramps the tap positions and levels. Key 8 empties the line; the controller 0xB0 120 resets
    the filters and the tail while the line keeps its contents. */
class GlowvaneDelay : public EffectFrame
{
public:
    enum Parameter
    {
        mode, sync, time, feedback, lowCut, highCut, mix, count
    };

    /** Free "Delay": 1 + 11999 n^2 ms, shown as half (the echo spacing): "1" below 1.5 ms,
        "%.0f" "ms" below 999.5 ms, else seconds "%.2f" "s". */
    class ParameterInfoDelayTime : public xvParameterTypeSquared
    {
    public:
        ParameterInfoDelayTime() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };
    /** Line time in beats of the 20 synced items. */
    static const float divisionBeats[20];

    GlowvaneDelay(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    int processEvent(const xvEvent* event) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == time; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Read by tests.
    [[nodiscard]] std::int32_t getTargetOffsetA() const noexcept { return targetA; }
    [[nodiscard]] std::int32_t getTargetOffsetB() const noexcept { return targetB; }
    [[nodiscard]] std::int32_t getOffsetA() const noexcept { return currentA; }
    [[nodiscard]] std::int32_t getLineLength() const noexcept { return lineLength; }
    [[nodiscard]] float getFeedbackTarget() const noexcept { return targets[2]; }
    [[nodiscard]] float getHighCutCoefficient() const noexcept { return highCoef; }
    [[nodiscard]] float getCentreBlend() const noexcept { return levels[4]; }
    [[nodiscard]] bool isRamping() const noexcept { return changeCounter != lastSeen || rampPosition != 0.0f; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void updateOffsets() noexcept;
    void snap() noexcept;
    /** Dry: the wet level is 0 and the dry level 1, so the output is the input. Everything
        steps per frame by s; a ramp stops after the frame that completes it. Answers the frames
        done. */
    template <bool Ramp, bool PingPong, bool Dry>
    std::int64_t renderFrames(float** in, float** out, std::int64_t frames, std::int64_t offset, float s) noexcept;

    enum Level
    {
        wet, dry, feedbackLeft, feedbackRight, centre
    };

    bool synced = true;
    bool pingPong = true;
    std::unique_ptr<float[]> line;
    std::int32_t lineLength = 0;
    std::int32_t write = 0;
    std::int32_t targetA = 1, targetB = 1, rampA = 1, rampB = 1, currentA = 1, currentB = 1;
    float targets[5] = {};
    float levels[5] = {};
    std::int32_t changeCounter = 0, lastSeen = 0;
    float rampPosition = 0.0f;
    float fadeGain = 0.0f;
    float lowCoef = 0.0f, highCoef = 1.0f;
    float highA = 0.0f, lowA = 0.0f, highB = 0.0f, lowB = 0.0f;
    bool clearRequest = false;
};
} // namespace Olvex::J5M
