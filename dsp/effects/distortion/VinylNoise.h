#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/Biquad.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <vector>

namespace Olvex::J5M
{
/** Synthetic record-surface noise added to a stereo signal: crackle, clicks, pops, rumble, hiss
    and a 60 Hz hum, shaped by a tone control and a stereo width, gated by the presence of the
    input and optionally following its level. The dry input passes unchanged (plus a 1e-8
    guard). setData "redu" and "red2" raise the gate threshold. */
class VinylNoise : public EffectFrame
{
public:
    /** Exp 0.01..10 s; "Inf" above n = 0.99. */
    class xvParameterTypeRelease : public xvParameterTypeExp
    {
    public:
        xvParameterTypeRelease() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };

    enum Row : std::int64_t
    {
        depth = 0, vary = 1, crackleVol = 2, clickVol = 3, crackleRate = 4, popsVol = 5, rumbleVol = 6,
        whiteNoise = 7, toneRow = 8, stereoRow = 9, humVol = 10, envFollow = 11, releaseRow = 12, depthOffsetRow = 13
    };

    VinylNoise(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;

    [[nodiscard]] float getThresholdMultiplier() const noexcept { return thresholdMultiplier; }
    [[nodiscard]] float getGateHold() const noexcept { return gateHold; }
    [[nodiscard]] float getReleaseMultiplier() const noexcept { return releaseMultiplier; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** At depth 0 nothing is added to the input. */
    [[nodiscard]] bool passesInputUnchanged() const noexcept override { return depthTarget == 0.0f; }
    /** While the input is copied the crackle's schedule runs on (its draws, countdowns and
        slow updates), so the crackle that sounds when the depth returns falls where it would
        have without the copying. */
    void passThroughChunk(float* const* in, std::int64_t frames, std::int64_t offset) noexcept override;

private:
    void drawClusterMark(float& u) noexcept;
    /** A click's filter, spacing and draws; amplitude: its level (0 while copying). */
    void startClick(float u, float amplitude) noexcept;
    void startFrame(float fs) noexcept;
    /** The frames of a call; silent: of silent input, nothing written (the pointers unread). */
    template <bool silent> void renderFrames(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames) noexcept;
    void slowUpdate1() noexcept;
    void slowUpdate2() noexcept;
    [[nodiscard]] float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }

    // parameter-derived
    float d0 = 0.0f, depthOffset = 1.0f, depthVary = 0.0f, rateVary = 0.0f, toneVary = 0.0f;
    float crackleGain = 0.0f, clickGain = 0.0f, popsGain = 0.0f, rumbleGain = 0.0f, hissGain = 0.0f, humGain = 0.0f;
    float tone = 0.5f, stereo = 1.0f, envAmount = 0.0f, releaseMultiplier = 1.0f, crackleRateParameter = 0.5f;
    // depth
    float depthTarget = 0.0f, depthSmoothed = 0.0f, depthK = 0.0f;
    bool depthChanged = false;
    // slow random values
    bool crackleActive = false;
    float burst = 1.0f, clickScale = 1.0f, probability = 0.05f, crackleScale = 40.0f, popSpacing = 0.5f, cutoffSpread = 0.0f;
    // gate
    float gateHold = 0.0f, thresholdMultiplier = 10.0f, multiplierK = 0.0f, threshold = 0.008f;
    float slowLevel = 0.0f, stage1 = 0.0f, stage2 = 0.0f, detectorK = 0.0f, slowLevelK = 0.0f;
    float intensity = 0.0f;
    // counters
    FrameGrid slow1Grid, slow2Grid; ///< the slow updates, on every frame since the reset, silent ones too
    std::int32_t clickCountdown = 0, pulseRemaining = 0, pulseBase = 1, popCountdown = 0, clusterMark = -1;
    float pulse[2] = {0.0f, 0.0f}, clickFrequency = 2500.0f, outputK = 0.0f;
    float pops = 0.0f, routing = 0.0f, popsDecay = 0.0f;
    // echo ring
    std::vector<float> ring;
    std::int32_t ringLength = 0, ringWrite = 0, echoDistance = 0;
    // hum, rumble, hiss, output
    float humPhase = 0.0f, humIncrement = 0.0f, humK = 0.0f, humState = 0.0f;
    float rumbleK = 0.0f, rumbleState = 0.0f, hissK = 0.0f, hiss[2] = {}, outputState[2] = {};
    Biquad resonator, presence, highShelf, lowShelf, rumbleLowpass, crackleLowpass;
};
} // namespace Olvex::J5M
