#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** The crossfading stereo delay shared by Delay and DynamicDelay: one interleaved line of four
    seconds, free or synced time, "Mono", "Stereo" or "Cross" (ping-pong), a left/right ratio,
    one-pole low and high cuts inside the feedback loop, width and mix. Every parameter change is
    taken by a crossfade: the old and the new taps are read at once and faded while the gains
    glide to their targets, so a time change neither clicks nor sweeps the pitch.

    DynamicDelay adds an envelope follower on the input that scales the wet level and the
    feedback (its rows 8 to 10); the classes differ only in their tables. */
class CrossfadingDelay : public EffectFrame
{
public:
    /** Free "Time": 1 + 3999 n^2 ms; text in ms below 999.5 ms, in seconds ("%.2f") from there. */
    class xvParameterTypeDelayTime : public xvParameterTypeSquared
    {
    public:
        xvParameterTypeDelayTime() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };

    /** Longest delay, seconds: the line's length and the top of the free range. */
    static constexpr float maxDelaySeconds = 4.0f;
    /** The rows both classes share, by index. */
    enum Row
    {
        rowMode, rowSync, rowTime, rowFeedback, rowRatio, rowWidth, rowLowCut, rowHighCut
    };
    /** Beats of each item of the synced "Time" list ("16" .. "8/4"). */
    static const float divisionBeats[17];

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == rowTime; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    /** Recomputes the tap targets from "Time", "Ratio" and the tempo. */
    void updateDelayTimes() noexcept;
    /** Ends a crossfade: every value at its target, the old taps take the current ones. */
    void finishCrossfade() noexcept;

    // Read by tests.
    [[nodiscard]] std::int32_t getTargetLeftFrames() const noexcept { return targetLeft / 2; }
    [[nodiscard]] std::int32_t getTargetRightFrames() const noexcept { return (targetRight + 1) / 2; }
    [[nodiscard]] std::int32_t getOldLeftFrames() const noexcept { return oldLeft / 2; }
    [[nodiscard]] std::int32_t getOldRightFrames() const noexcept { return (oldRight + 1) / 2; }
    [[nodiscard]] std::int32_t getLineFrames() const noexcept { return lineSize / 2; }
    [[nodiscard]] float getHighCutCoefficient() const noexcept { return highCoef; }
    [[nodiscard]] float getLeftFeedbackTarget() const noexcept { return fbLeftTarget; }
    [[nodiscard]] float getRightFeedbackTarget() const noexcept { return fbRightTarget; }
    [[nodiscard]] float getWet() const noexcept { return wet; }
    [[nodiscard]] float getDry() const noexcept { return dry; }
    [[nodiscard]] bool isCrossfading() const noexcept { return position != 0.0f || changeCount != seenChange; }
    [[nodiscard]] bool isSynced() const noexcept { return synced; }
    [[nodiscard]] float getFeedbackGain() const noexcept { return lastFeedbackGain; }
    [[nodiscard]] float getMixGain() const noexcept { return lastMixGain; }

protected:
    /** rows: the class's table of rowCount rows; mixRow: index of "Mix"; dynamic: the envelope rows 8-10 exist. */
    CrossfadingDelay(xvDSP_Parent* parent, xvStreamInfo* info, const ParameterRow* rows, int rowCount, int mixRow, bool dynamic,
                     const ParameterRow* freeTimeRow, const ParameterRow* syncedTimeRow);

    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    /** Frames offset .. offset + frames - 1, the write gain and a crossfade stepping per frame
        by step; a crossfade stops after the frame that completes it. Answers the frames done. */
    template <bool Crossfade, bool Mono, bool Dynamic>
    std::int64_t renderFrames(float** in, float** out, std::int64_t frames, std::int64_t offset, float step) noexcept;
    /** renderFrames for the current mode. */
    template <bool Crossfade>
    std::int64_t renderMode(float** in, float** out, std::int64_t frames, std::int64_t offset, float step) noexcept;

    const int mixRow;
    const bool dynamic;
    const ParameterRow* freeRow;
    const ParameterRow* syncedRow;

    bool synced = true;
    std::int32_t mode = 1;
    std::unique_ptr<float[]> line;
    std::int32_t allocatedSize = 0;
    std::int32_t lineSize = 0; ///< floats in use: 2 x (int)(4 fs)
    std::int32_t write = 0;    ///< float index of the next frame's left slot (even)
    std::int32_t targetLeft = 0, targetRight = 0;
    std::int32_t seenChange = 0;
    std::int32_t currentLeft = 0, currentRight = 0;
    std::int32_t changeCount = 0;
    std::int32_t oldLeft = 0, oldRight = 0;
    float wetTarget = 0.0f, dryTarget = 0.0f, fbLeftTarget = 0.0f, fbRightTarget = 0.0f, widthTarget = 0.0f;
    float wet = 0.0f, dry = 0.0f, fbLeft = 0.0f, fbRight = 0.0f, width = 0.0f;
    float crossFeed = 0.0f;
    float position = 0.0f;
    float writeGain = 0.0f;
    /** Set by a clear: the next block decides whether its input fades into the line. */
    bool cleared = true;
    float lowL = 0.0f, lowR = 0.0f, lowCoef = 0.0f;
    float highL = 0.0f, highR = 0.0f, highCoef = 1.0f;
    // envelope follower (DynamicDelay)
    float peak = 0.0f, envelope = 0.0f, envCoef = 0.0f;
    float fbAmount = 0.0f, fbBase = 1.0f, mixAmount = 0.0f, mixBase = 1.0f;
    float lastFeedbackGain = 1.0f, lastMixGain = 1.0f;
};
} // namespace Olvex::J5M
