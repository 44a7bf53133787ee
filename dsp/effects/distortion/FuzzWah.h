#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/StateRecords.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** A mono fuzz and a stereo wah in either order, each with its own switch and mix, then an
    overall mix. The wah position is "Pedal" plus a tempo-synced LFO locked to the transport or an
    envelope follower on the input; the wah is a low-pass, band-pass or high-pass. setData "PTCC"
    switches the modulation to the envelope. */
class FuzzWah : public EffectFrame
{
public:
    enum Row : std::int64_t
    {
        mixRow = 0, order = 1, fuzz = 2, fuzzMix = 3, drive = 4, tone = 5, output = 6, wah = 7, wahMix = 8,
        pedal = 9, minFreq = 10, maxFreq = 11, minReso = 12, maxReso = 13, filterMode = 14, modMode = 15,
        modRate = 16, modDepth = 17
    };
    static constexpr float clipLevel = 0.375f;

    FuzzWah(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == modRate; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    [[nodiscard]] bool isEnvelopeMode() const noexcept { return envelopeMode; }
    [[nodiscard]] float getDriveTarget() const noexcept { return driveTarget; }
    [[nodiscard]] float getLfoPhase() const noexcept { return lfoPhase; }
    [[nodiscard]] const FrameGrid& getFlushGrid() const noexcept { return flushGrid; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct WahChannel
    {
        float band = 0.0f, low = 0.0f, previous = 0.0f, y = 0.0f;
    };
    void fuzzStage(float& l, float& r) noexcept;
    void wahStage(float& l, float& r) noexcept;
    void wahUpdate() noexcept;
    void resetWahFromPedal() noexcept;
    void snapRunning() noexcept;
    /** Zeroes the fuzz states below 1e-8. */
    void flushFuzz() noexcept;
    /** The LFO phase for the bar position d (beats), less the increment the next update adds. */
    void lockLfo(double d) noexcept;

    // switches
    bool fuzzOn = false, wahOn = true, fuzzFirst = true, highpassMode = false, envelopeMode = false;
    bool fuzzActive = false, wahActive = false;
    int mode = 1;
    // settings and targets
    float mixTarget = 1.0f, driveTarget = 0.0f, biasTarget = 0.0f, toneTarget = 0.0f, outputTarget = 1.0f;
    float fuzzMixSetting = 1.0f, wahMixSetting = 1.0f;
    float pedalValue = 0.5f, kMin = 0.0f, logRatio = 0.0f, minDamping = 0.0f, maxDamping = 0.0f;
    float K = 0.5f, modeLowpass = 0.0f, depth = 0.0f;
    float followerR = 0.25f, kEnv = 0.0f, kS = 0.0f, cyclesPerBeat = 1.5f, lfoIncrement = 0.0f;
    // glides
    BlockGlide mixG, driveG, biasG, toneG, outputG, fuzzMixG, wahMixG;
    // fuzz state
    float cIn = 0.0f, cGuard = 0.0f, cEnvFilter = 0.0f;
    float fuzzLow = 0.0f, guard = 0.0f, toneBand = 0.0f, toneLow = 0.0f, dc = 0.0f;
    Waveshaper clipper;
    /** The flushes of the fuzz states, before the last frame of each cell: a grid counted from
        the reset, silent frames too. */
    FrameGrid flushGrid{256};
    // wah state
    WahChannel wahChannels[2];
    float f1 = 0.0f, f2 = 0.0f, damping = 0.0f, gain = 0.0f, gainIncrement = 0.0f, M = 0.0f;
    int updateCountdown = 0;
    // modulation
    float lfoPhase = 0.0f;
    float envBand = 0.0f, envLow = 0.0f, peak = 0.0f, followerA = 0.0f, followerB = 0.0f;
};
} // namespace Olvex::J5M
