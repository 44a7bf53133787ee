#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <array>

namespace Olvex::J5M
{
/** Stereo bit crusher and sample-rate reducer: the input is held for a variable number of
    samples, optionally clipped with random noise modulation, quantised with an offset,
    optionally rectified, DC-blocked and mixed with the dry signal. The hold length follows an
    LFO (seven shapes, free or tempo-synced) and an envelope follower. The anti-alias mode
    band-limits the input, inserts every held step as a band-limited step (16 taps at 64
    sub-sample phases) and filters the result. */
class Decimator : public EffectFrame
{
public:
    enum Row : std::int64_t
    {
        bitDepth = 0, clip = 1, rectify = 2, noise = 3, sampleRateRow = 4, antiAlias = 5, preFilter = 6,
        postFilter = 7, lfoSync = 8, lfoRate = 9, lfoWave = 10, lfoDepth = 11, envAttack = 12,
        envRelease = 13, envDepth = 14, mixRow = 15, dcBias = 16
    };
    static constexpr int stepTableSize = 1024;

    Decimator(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void setParameter(std::int64_t index, float normalised) noexcept override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == lfoRate; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    /** (trunc(v Q + B) - B) x inv, a non-finite product read as 0 and the truncation kept inside
        the 32-bit integer range. */
    [[nodiscard]] static float quantise(float v, float q, float offset, float inv) noexcept;
    /** The band-limited step table (1024 entries and a zero guard). */
    [[nodiscard]] static const std::array<float, stepTableSize + 1>& stepTable() noexcept;

    [[nodiscard]] float getHoldLength() const noexcept { return holdLength; }
    [[nodiscard]] float getQuantiserInverse() const noexcept { return qRunning < 4.0f ? 0.25f : 1.0f / qRunning; }
    [[nodiscard]] float getLfoPhase() const noexcept { return lfoPhase; }
    [[nodiscard]] float getLfoIncrement() const noexcept { return lfoIncrement; }
    [[nodiscard]] int getControlPeriod() const noexcept { return controlGrid.period(); }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Filter
    {
        float band1 = 0.0f, low1 = 0.0f, band2 = 0.0f, low2 = 0.0f, low1Previous = 0.0f;
        float run(float x, float c) noexcept
        {
            band1 += (x + 1e-8f - low1 - band1) * c;
            low1 += band1 * c;
            band2 += (low1 + low1Previous - 0.32f * band2 - low2) * 1.7f * c;
            low2 += band2 * 1.7f * c;
            low1Previous = low1;
            return low2;
        }
    };
    struct Channel
    {
        float held = 0.0f, dc = 0.0f;
        Filter pre, post;
        float previousInput = 0.0f, previousStep = 0.0f;
        float ring[16] = {};
    };
    void updateIncrement() noexcept;
    void controlTick() noexcept;
    [[nodiscard]] float lfoStep() noexcept;
    [[nodiscard]] float shape(float v, float r, float q, float inv, bool shaping) const noexcept;
    void clearAntiAlias() noexcept;

    // glided values: targets and running
    float mixTarget = 1.0f, cTarget = 1.0f, rectTarget = 0.0f, qTarget = 1.0f;
    float mixRunning = 1.0f, cRunning = 1.0f, compRunning = 0.5f, rectRunning = 0.0f, qRunning = 1.0f;
    // settings
    float noiseAmount = 0.0f, logHold = 0.0f, offsetB = 100.0f;
    bool aa = false, sync = false;
    float preK = 3.2f, postK = 3.2f, cyclesPerBeat = 1.0f, lfoK = 0.0f;
    float attack = 0.0f, release = 0.0f, envK = 0.0f;
    // control clock
    FrameGrid controlGrid{32}; ///< the control steps, counted from the reset (silent frames too)
    float peak = 0.0f, envelope = 0.0f;
    // LFO
    int wave = 0;
    float lfoIncrement = 0.0f, lfoPhase = 0.0f, lfoRandom = 0.0f, lfoDifference = 0.0f;
    // hold
    float holdLength = 1.0f, holdPhase = 0.5f, maxHold = 1.0f, leak = 0.0f;
    float cPre = 1.0f, cPost = 1.0f;
    int ringPosition = 0;
    Channel channels[2];
};
} // namespace Olvex::J5M
