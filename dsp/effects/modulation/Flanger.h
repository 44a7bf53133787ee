#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo flanger: per channel a short modulated delay (two taps half a sample apart) with a
    saturating feedback loop and a low cut inside the loop. The LFO runs free or locked to the
    song position; the trigger button restarts it and holds the mix at its centre, releasing it
    lets the mix return over two beats. Sync and Rate act at once, the other rows glide. */
class Flanger : public EffectFrame
{
public:
    Flanger(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** "J5zz": limits the feedback value to -3..+3 and answers true; other keys false. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == 2; }
    /** Row 2 is the sync list while Sync is on, else the LFO rate. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    /** Feedback value (n - 0.5) x 8.1, -4.05..+4.05. */
    [[nodiscard]] float getFeedback() const noexcept { return feedbackValue; }
    [[nodiscard]] float getWetTarget() const noexcept { return wetTarget; }
    [[nodiscard]] float getDryTarget() const noexcept { return dryTarget; }
    /** Twice the cycles per beat of the chosen sync item. */
    [[nodiscard]] float getSyncFactor() const noexcept { return syncFactor; }
    [[nodiscard]] float getIncrement() const noexcept { return increment; }
    [[nodiscard]] float getPhase() const noexcept { return phase; }
    [[nodiscard]] float getLowCutCoefficient() const noexcept { return lowCut; }
    [[nodiscard]] bool hasFired() const noexcept { return fired; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void updateRate() noexcept;
    void setMix(float m) noexcept;
    [[nodiscard]] float mixSetting() const noexcept;
    [[nodiscard]] double beatsPerSample() const noexcept { return 1.0 / samplesPerBeat(); }
    /** (sync factor x song position + 1) mod 2 - 1. */
    /** The synced LFO's phase at the song position of the chunk's frame. */
    [[nodiscard]] float lockedPhase(std::int64_t frame = 0) const noexcept;
    /** Hands the glides their targets; true while one still runs. */
    bool beginGlides() noexcept;
    /** What count skipped frames from the chunk's frame first move: the LFO. */
    void skipFrames(std::int64_t first, std::int64_t count) noexcept;
    [[nodiscard]] float readTap(float q, std::int32_t base) const noexcept;

    // Parameters ----
    bool sync = false;
    float syncFactor = 0.25f;
    float increment = 0.0f;
    float feedbackValue = 0.0f;
    float lowCut = 0.0f;
    float wetTarget = 0.0f, dryTarget = 0.0f, preDelayTarget = 0.0f, depthTarget = 0.0f, offsetTarget = 0.0f, shapeTarget = 0.0f;
    bool changed = false;

    // Smoothed values ----
    BlockGlide wet, dry, preDelay, depth, feedback, offset, waveShape;

    // State ----
    GuardedRing ring; ///< interleaved left/right, 2 x 40 ms and 4 guard cells; indices kept here
    std::int32_t write = 0;
    float phase = 0.0f; ///< (-1, 1]
    float leftState = 0.0f, rightState = 0.0f;
    float leftCut = 0.0f, rightCut = 0.0f;
    bool button = false, fired = false;
    float envelope = 0.0f;
};
} // namespace Olvex::J5M
