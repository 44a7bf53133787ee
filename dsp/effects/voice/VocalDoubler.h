#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <array>
#include <memory>

namespace Olvex::J5M
{
/** Thickens a voice with 1, 2, 4, 6 or 8 copies. Every copy reads the mono sum of the input from
    a one-second history at its own slowly drifting delay, so it runs slightly sharp or flat
    and slightly early or late; when its read position leaves its window it jumps by whole
    pitch periods (from a zero-crossing detector) and crossfades into the new position. The
    copies sit in pairs across the stereo field beside the dry lead. Voice-count changes fade
    copies in or out over the 58 ms splice length. */
class VocalDoubler : public EffectFrame
{
public:
    static constexpr int maxVoices = 32;
    /** Frames between two runs of the voices' drift and timing control. A count of frames of its
        own rather than the host's block keeps the output the same however the host slices it,
        and the drift smoother's step (this over 0.04 fs - 1) below 1 at any rate: stepped by a
        long block, it overshot its target and the read offsets ran away. */
    static constexpr std::int32_t controlInterval = 64;

    VocalDoubler(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    [[nodiscard]] int getVoiceCount() const noexcept { return voiceCount; }
    [[nodiscard]] int getPendingVoiceCount() const noexcept { return pendingCount; }
    [[nodiscard]] float getLeadGainLeft() const noexcept { return leadGainLeft; }
    [[nodiscard]] float getLeadGainRight() const noexcept { return leadGainRight; }
    [[nodiscard]] float getVoiceGainLeft(int v) const noexcept { return voices[static_cast<std::size_t>(v)].gainLeft; }
    [[nodiscard]] float getVoiceGainRight(int v) const noexcept { return voices[static_cast<std::size_t>(v)].gainRight; }
    [[nodiscard]] float getVoiceLevel(int v) const noexcept { return voices[static_cast<std::size_t>(v)].level; }
    [[nodiscard]] float getVoiceDrift(int v) const noexcept { return voices[static_cast<std::size_t>(v)].drift; }
    /** Detected pitch period in samples (11.3 ms, 500 samples at 44.1 kHz, until a period is found). */
    [[nodiscard]] float getPeriod() const noexcept { return period; }
    [[nodiscard]] float getPitchUp() const noexcept { return pitchUp; }
    [[nodiscard]] float getSpliceLength() const noexcept { return spliceLength; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Voice
    {
        float pitchUp = 0.0f, pitchDown = 0.0f;
        float driftTarget = 0.0f;
        float timingVariation = 0.0f; ///< seconds
        float timingOffset = 0.0f;    ///< samples
        float gainLeft = 0.0f, gainRight = 0.0f, smoothedLeft = 1.0f, smoothedRight = 1.0f;
        bool restart = false;
        float fadeRate = 0.0f;
        bool upVoice = false;
        float smoothedDrift = 0.0f;
        float readOffset = 0.0f; ///< samples behind the write index
        float spliceTarget = 0.0f;
        float step = 0.0f;     ///< crossfade step a
        float position = 1.0f; ///< crossfade position g
        std::int32_t timingInterval = 0, timingCounter = 0, driftInterval = 0, driftCounter = 0;
        float maximumDelay = 0.0f;
        float drift = 0.0f; ///< read-offset change per sample (b)
        float level = 1.0f;
    };

    void updatePanGains() noexcept;
    void resetVoice(Voice& v, int index) noexcept;
    void restartVoice(Voice& v) noexcept;
    /** The drift and timing control of one voice over controlInterval frames. */
    void voiceControl(Voice& v) noexcept;
    [[nodiscard]] float readAt(float offset, float w) const noexcept;
    void forwardSplice(Voice& v, float T) noexcept;
    [[nodiscard]] float voiceSample(Voice& v) noexcept;

    // Parameters ----
    float doublerTarget = 0.0f, leadTarget = 0.0f;
    float spliceLength = 0.0f, inverseSplice = 0.0f;
    BlockGlide doublerVolume, leadVolume;
    float pitchUp = 0.0f, pitchDown = 0.0f;
    float timingVariation = 0.0f;
    float leadGainLeft = 1.0f, leadGainRight = 1.0f, smoothedLeadLeft = 1.0f, smoothedLeadRight = 1.0f;
    float spread = 0.0f, voiceLevelFactor = 1.0f;
    float driftSmoothing = 0.0f, driftSpeed = 0.0f;
    int pendingCount = -1;
    bool fadingOut = false;
    float lastRate = -1.0f;
    int voiceCount = 1;
    int voiceCountIndex = 0;

    // Pitch detector ----
    float d1 = 0.0f, d2 = 0.0f, dy = 0.0f;
    float detectorCoefficient = 0.0f;
    float period = 500.0f, sinceCrossing = 500.0f;
    float minimumPeriod = 0.0f;

    // History ----
    std::int32_t historyLength = 0; ///< N; cells 0..N and two guards
    float maximumDelay = 0.0f;
    std::unique_ptr<float[]> history;
    std::int32_t capacity = 0, guardCount = 0;
    std::int32_t write = 0;
    std::int32_t controlCountdown = 0; ///< frames until the next voice control

    std::array<Voice, maxVoices> voices{};
};
} // namespace Olvex::J5M
