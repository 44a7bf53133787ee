#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Beat-slicing repeater: time is cut into segments of one interval (a synced note value or a
    free time), each divided into equal steps. The first step of a segment plays live; every
    later step replays the segment's start, with an optional per-step speed change, alternating
    pan emphasis and a shortened gate. Freeze holds the last segment and repeats it with a decay.
    Adjacent steps cross-fade over at most 4 ms. */
class Stutter : public EffectFrame
{
public:
    enum Index : std::int64_t
    {
        intervalLength,
        sync,
        numSteps,
        width,
        length,
        sweepIndex,
        freeze,
        decay,
        freezeVol,
        mix,
        parameterCount
    };

    Stutter(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == intervalLength; }
    /** Row 0 as this instance shows it: a note list when synced, milliseconds when free. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    void idle() override {}

    /** Segment length T and step length S in frames, as the last timing update left them. */
    [[nodiscard]] float getSegmentLength() const noexcept { return segmentLength; }
    [[nodiscard]] float getStepLength() const noexcept { return stepLength; }
    [[nodiscard]] float getGateClosePoint() const noexcept { return gateClose; }
    [[nodiscard]] float getSpeedOffset() const noexcept { return cur.offset; }
    [[nodiscard]] float getDecayGain() const noexcept { return cur.decay; }
    [[nodiscard]] float getGate() const noexcept { return cur.gate; }
    [[nodiscard]] std::int32_t getRingLength() const noexcept { return ringLength; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Voice
    {
        bool frozen = false;
        float distance = 0.0f; ///< t: frames behind the newest frame of its ring pair
        float offset = 0.0f;   ///< o: speed offset
        float gate = 1.0f;
        float ramp = 1.0f, rampStep = 0.0f;
        bool on = false;
        float decay = 1.0f;
        float freezeGain = 1.0f;
        float pan[2] = {1.0f, 1.0f};
    };

    void updateTiming(std::int64_t frame) noexcept;
    void runOutCheck() noexcept;
    [[nodiscard]] float readRing(const float* ring, std::int32_t newest, float distance, float speedOffset) const noexcept;
    static void swapPan(Voice& v) noexcept { std::swap(v.pan[0], v.pan[1]); }
    static void writeRing(float* left, float* right, std::int32_t& countdown, std::int32_t n, float l, float r) noexcept;

    std::unique_ptr<float[]> rings[4]; ///< live left, live right, frozen left, frozen right
    std::int32_t ringCapacity = 0;
    std::int32_t ringLength = 0; ///< N = int(1.1 fs)
    std::int32_t liveWrite = 0, frozenWrite = 0;

    std::atomic<const xvParameterInfo*> intervalRow;

    // Settings ----
    float interval = 0.25f;
    bool synced = true;
    std::int32_t stepCount = 5;
    float widthAmount = 0.0f, stepLengthFactor = 0.0f, sweep = 0.0f;
    bool freezeRequested = false;
    float decayTime = 1.0f, freezeVolume = 1.0f;
    bool timingStale = true;

    // Timing ----
    float samplesPerBeatValue = 22050.0f;
    float segmentLength = 1000.0f, stepLength = 250.0f;
    float gateClose = 0.0f, fadeLength = 1.0f, fadeIn = 1.0f, fadeOut = 1.0f, decayFactor = 1.0f;
    float segmentCountdown = 0.0f, stepCountdown = 0.0f;
    std::int32_t stepsStarted = 0;

    Voice cur, prev;
    float fadePosition = 1.0f, fadeStep = 0.0f; ///< G and its increment

    float wetTarget = 0.5f, dryTarget = 0.0f;
    BlockGlide wet, dry;
    float highPass[2][2] = {};
    float highPassCoefficient = 0.0f;
};
} // namespace Olvex::J5M
