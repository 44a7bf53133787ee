#pragma once

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Stereo feedback delay: a ping-pong with the "L/R Ratio" centred, a dual delay (one side
    shortened to as little as half, both fed from the longer line) off centre. The feedback runs
    through a damping low-pass, a resonant peak and a limiter holding the loop near 0.7; the
    output through width, a high-pass and the mix. Time changes crossfade the read positions.
    Key 11 and the controller 0xB0 0x78 (All Sound Off, channel 1) wipe the memory. */
class FinalDelay : public EffectFrame
{
public:
    enum Parameter
    {
        time, sync, ratio, feedback, fdbkFilterFreq, fdbkFilterReso, fdbkResoFreq, lowCut, widthRow, mix, count
    };

    /** The free "Time": the Squared 1..4000 ms shown as its half, the hop ("1" below 1.5 ms,
        "%.0f" "ms" below 999.5 ms, seconds "%.2f" "s" from there). */
    class ParameterInfoDelayTime : public xvParameterTypeSquared
    {
    public:
        ParameterInfoDelayTime() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };
    /** Beats x 2 of the 20 synced items ("1/32" .. "8/4"). */
    static const float divisionEntries[20];

    FinalDelay(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    int processEvent(const xvEvent* event) noexcept override;
    void reset(bool full) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == time; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Read by tests.
    [[nodiscard]] std::int32_t getLeftTargetLength() const noexcept { return leftTarget; }
    [[nodiscard]] std::int32_t getRightTargetLength() const noexcept { return rightTarget; }
    [[nodiscard]] std::int32_t getLeftLength() const noexcept { return leftLength; }
    [[nodiscard]] std::int32_t getRightLength() const noexcept { return rightLength; }
    [[nodiscard]] std::int32_t getMemoryLength() const noexcept { return memoryLength; }
    [[nodiscard]] bool isUnbalanced() const noexcept { return unbalanced; }
    [[nodiscard]] float getLeftSideGain() const noexcept { return leftSideGain; }
    [[nodiscard]] float getRightSideGain() const noexcept { return rightSideGain; }
    [[nodiscard]] float getWetTarget() const noexcept { return wetTarget; }
    [[nodiscard]] float getDryTarget() const noexcept { return dryTarget; }
    [[nodiscard]] float getLimiterEnvelope() const noexcept { return envelope; }
    [[nodiscard]] bool isFading() const noexcept { return changeCount != appliedChange || crossfade != 0.0f; }
    [[nodiscard]] bool isClearRequested() const noexcept { return clearRequest; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void updateTargets() noexcept;
    void updateSideGains() noexcept;
    void designPeak(bool snap) noexcept;
    /** Frames offset .. offset + frames - 1, the gains gliding and a fade stepping per frame by
        s; a fade stops after the frame that completes it. Answers the frames done. */
    template <bool Fading, bool Balanced>
    std::int64_t renderFrames(float** in, float** out, std::int64_t frames, std::int64_t offset, float s) noexcept;

    std::unique_ptr<float[]> memory;
    std::int32_t allocated = 0;
    Biquad peak{};
    bool synced = true;
    bool rowSynced = false; ///< the row state the observer last heard of
    std::int32_t memoryLength = 0;
    std::int32_t write = 0;
    std::int32_t leftTarget = 1, rightTarget = 1;
    std::int32_t appliedChange = 0;
    std::int32_t newLeft = 1, newRight = 1;
    std::int32_t changeCount = 0;
    std::int32_t leftLength = 1, rightLength = 1;
    float wetTarget = 0.0f, dryTarget = 0.0f, feedbackValue = 0.0f, widthTarget = 0.0f;
    float wet = 0.0f, dry = 0.0f, feedbackGain = 0.0f, width = 0.0f;
    float crossfade = 0.0f;
    float inputFade = 0.0f;
    float hpL = 0.0f, hpR = 0.0f, hpCoef = 0.0f;
    float dampL = 0.0f, dampR = 0.0f, dampCoef = 1.0f;
    bool unbalanced = false;
    float leftSideGain = 1.0f, rightSideGain = 1.0f;
    float compensation = 1.0f;
    float envelope = 0.0f;
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float resonanceFrequency = 1000.0f, resonanceGain = 1.0f;
    bool clearRequest = true;
};
} // namespace Olvex::J5M
