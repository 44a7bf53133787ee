#pragma once

#include "dsp/effects/dynamics/Compressor.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Tape-style pitch vibrato: each channel runs through a delay modulated by a fast LFO (flutter)
    and a slow one (wow) read from a stored wave. Both rates wander at random around their set
    values and the depth drifts; an X-Mod path adds the difference between the vibrato and the
    dry input, or their compressed product.

    The pro delay and the algorithmic reverb run it one frame at a time through processFrame and
    processFrameFlutter (plain vibratos without randomness, mix or X-Mod). */
class DoubleVibrato : public EffectFrame
{
public:
    enum Parameter
    {
        vibDepth, vibVary, vibFlutterRate, vibDrift, vibStereo, vibWowRate, vibXMod, vibXModType, vibMix, vibWowFluttBal,
        vibDepthOffset, count
    };
    static constexpr int primaryCount = 10;
    /** Points of the stored wave (one period close to -sin). */
    static constexpr int waveLength = 10000;

    DoubleVibrato(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** "exfr" switches Fast Rate to 0.2 + 20 n^2 Hz from its next setting (never back). */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;

    /** One stereo frame in place: both LFOs, no randomness; both channels get the same delay. */
    void processFrame(float* left, float* right) noexcept;
    /** As processFrame with only the fast LFO moving the delay. */
    void processFrameFlutter(float* left, float* right) noexcept;

    /** The wave at phase p in 0..1, linearly interpolated. */
    [[nodiscard]] static float wave(float phase) noexcept;
    [[nodiscard]] static float waveEntry(int i) noexcept;

    // Read by tests.
    [[nodiscard]] float getDryBlendTarget() const noexcept { return dryTarget; }
    [[nodiscard]] float getDryBlend() const noexcept { return dry; }
    [[nodiscard]] float getDepthTarget() const noexcept { return depthTarget; }
    [[nodiscard]] float getFastBaseRate() const noexcept { return fastBase; }
    [[nodiscard]] float getFastAmount() const noexcept { return fastJ; }
    [[nodiscard]] float getSlowAmount() const noexcept { return slowJ; }
    [[nodiscard]] float getLastDelay(int channel) const noexcept { return lastDelay[channel]; }
    [[nodiscard]] float getDirectTarget() const noexcept { return directTarget; }
    [[nodiscard]] float getDifferenceTarget() const noexcept { return diffTarget; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    /** At depth 0 (the dry share is 1) or mix 0 the input passes unchanged. */
    [[nodiscard]] bool passesInputUnchanged() const noexcept override { return dryTarget == 1.0f || mixTarget == 0.0f; }
    /** Keeps the lines written, so the resumed vibrato reads current input. */
    void passThroughChunk(float* const* in, std::int64_t frames, std::int64_t offset) noexcept override;

private:
    /** Delay d in samples (1 returns this frame's input) of line at the current write index. */
    [[nodiscard]] float readLine(const float* line, float d) const noexcept;
    /** Steps 7 and 8: amounts from depth, drift and balance; phases advanced; the delays. */
    void computeDelays(bool stereo, bool slowMoves, bool slowCounts) noexcept;
    void smoothRates(bool towardBase) noexcept;
    /** The shared frame step of the two frame operations. */
    void frameStep(float* left, float* right, bool slowMoves) noexcept;

    Compressor compressor;
    std::unique_ptr<float[]> lineL, lineR;
    std::int32_t lineLength = 0; ///< U = (int)fs
    std::int32_t write = 0;
    float maxModulation = 0.0f; ///< M = 0.02 x 0.999 x fs
    float maxDelayFactor = 0.02f;

    // rates (Hz)
    float fastBase = 5.0f, slowBase = 0.5f;
    float fastRandom = 5.0f, slowRandom = 0.5f;
    float fastRate = 5.0f, slowRate = 0.5f;
    float fastPhase = 0.0f, slowPhase = 0.0f;
    float fastSpread = 0.0f, slowSpread = 0.0f;
    float fastStereoTarget = 0.0f, slowStereoTarget = 0.0f, fastStereo = 0.0f, slowStereo = 0.0f;
    float balanceTarget = 0.5f, balance = 0.5f;
    // depth and drift
    float depthTarget = 0.0f, depthOffset = 1.0f, depth = 0.0f, depthStep = 0.0f;
    float drift = 1.0f, driftStep = 0.0f;
    float dryTarget = 0.0f, dry = 0.0f;
    float directTarget = 1.0f, direct = 1.0f, diffTarget = 0.0f, diff = 0.0f;
    bool diffType = false;
    float mixTarget = 1.0f, mix = 1.0f;
    float vary = 0.0f;
    std::int32_t fastCounter = 1, slowCounter = 1, driftCounter = 1, driftPeriod = 1, depthCounter = 1, depthPeriod = 1;
    float lowL = 0.0f, lowR = 0.0f, c50 = 0.0f;
    float rateCoefficient = 0.0f; ///< k: a one-pole of about 20.8 ms
    float lastDelay[2] = {1.0f, 1.0f};
    float fastJ = 0.0f, slowJ = 0.0f, fastA = 0.0f, slowA = 0.0f;
    bool externalRate = false;
};
} // namespace Olvex::J5M
