#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Stereo-linked brick-wall maximizer: input drive, an LF Mono side filter, a look-ahead delay
    of up to 20 ms, a hard or soft knee, a release that in look-ahead operation starts only at a
    zero crossing, and a smoothed output ceiling. "limt" turns an instance into the limiter
    variant for good (rows 0 and 1 then use -12..+36 and -24..0 dB). */
class Maximizer : public EffectFrame
{
public:
    enum Parameter { threshold, ceiling, lookAhead, release, knee, lowMono, count };

    Maximizer(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** "ltcy" may latch LookAhead at 0.35 once; from the user-interface side the change is
        handed to the audio thread, which applies it at the start of its next block. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    /** 8 x segment for a LookAhead value n at this instance's rate. */
    [[nodiscard]] std::int32_t latencyFor(float n) const noexcept;
    [[nodiscard]] std::int32_t getLatency() const noexcept { return latency.load(std::memory_order_relaxed); }
    [[nodiscard]] bool isLimiter() const noexcept { return !maximizerMode.load(std::memory_order_relaxed); }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void updateLevels() noexcept;
    void resetMeters() noexcept;
    /** The output read of one frame (both channels), with the taps moved on. */
    void readOutput(float& outL, float& outR, std::int32_t nextSlot, float& pol, float& por, float& outMax) noexcept;

    std::atomic<bool> maximizerMode{true};
    std::atomic<bool> lookAheadLatched{false};
    std::atomic<bool> lookAheadPending{false};
    float driveTarget = 1.0f, ceilingTarget = 1.0f;
    BlockGlide drive, ceilingGlide;
    bool zeroLatency = true;
    std::int32_t segment = 1;
    std::atomic<std::int32_t> latency{8};
    float releaseCoef = 0.0f, releaseActive = 0.0f;
    float kneeAdd = 0.0f;
    float lowMonoCoef = 0.0f, side1 = 0.0f, side2 = 0.0f;
    std::unique_ptr<float[]> delayA, delayB, scan;
    std::int32_t bufferLength = 0, scanLength = 0;
    std::int32_t writeIndex = 0;
    std::int32_t tapOld = 0, tapNew = 0;
    float tapFraction = 0.0f;
    float peakHold = 0.0f;
    std::int32_t segmentCounter = 0;
    float stages[8] = {};
    float rampGain = 1.0f, rampStep = 0.0f, gainSmoothed = 1.0f;
    float lastMid = 0.0f;
    float zeroLatencyDecay = 0.0f;
    RmsWindow inputWindow, outputWindow;
    StereoPeakMeters meters;
    RmsPeakMeters rmsMeters;
    GainMeter reduction;
    float meterValue = 0.0f;
    std::int32_t latencyValue = 0;
};
} // namespace Olvex::J5M
