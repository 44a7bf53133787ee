#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <cstdint>

namespace Olvex::J5M
{
/** Tempo-synced ducking: at every grid point of the chosen note value, moved by a trigger
    offset, the volume is pulled down to a depth floor along a curved attack, held, and released
    along a shaped curve, as a compressor keyed by a kick drum. No tail rule: every block runs.
    Keys 8 (change counter, int32) and 9 / "cPos" (seconds since the last trigger) let a view
    draw the curve. */
class Pumper : public EffectFrame
{
public:
    enum Index : std::int64_t
    {
        depth,
        attackTime,
        holdTime,
        releaseTime,
        releaseShape,
        shift,
        speed,
        parameterCount
    };
    enum Stage : std::int64_t
    {
        attack,
        hold,
        release,
        idleStage
    };

    Pumper(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    /** Samples from frame i of the coming block to the next trigger, at least 1. */
    [[nodiscard]] std::int64_t triggerDistance(std::int64_t frame) const noexcept;
    [[nodiscard]] std::int64_t getSamplesSinceTrigger() const noexcept { return samplesSinceTrigger; }
    [[nodiscard]] std::int64_t getStage() const noexcept { return stage; }
    [[nodiscard]] float getGain() const noexcept { return gain; }
    /** Triggers per beat of the Speed item. */
    [[nodiscard]] float getRate() const noexcept { return rate; }
    [[nodiscard]] float getSamplesPerBeat() const noexcept { return samplesPerBeatValue; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    [[nodiscard]] double beatsPerSampleNow() const noexcept;

    // Parameters ----
    float rateCopy = 44100.0f;
    float depthTarget = 0.04f;
    float increments[4] = {};
    float releasePower = 1.0f;
    float rate = 1.0f;
    float shiftMs = 0.0f;

    // Envelope ----
    std::int64_t stage = idleStage;
    float phase = 0.0f;
    float floorGain = 0.04f;
    float gain = 1.0f;
    float span = 0.96f;
    float lastEnvelope = 1.0f;
    float releasePrev = 0.0099999886f, releaseNext = 0.0099999886f, releaseFraction = 1.0f;

    // Grid ----
    std::int64_t samplesToTrigger = 22050;
    float samplesPerBeatValue = 22050.0f;
    float beatsPerSecond = 2.0f;
    std::int64_t samplesSinceTrigger = 10000000;

    // Read by the user-interface side ----
    std::atomic<std::int32_t> changeCounter{0};
    std::atomic<float> secondsSinceTrigger{0.0f};
    std::int32_t changeCounterCopy = 0;
    float secondsCopy = 0.0f;
};
} // namespace Olvex::J5M
