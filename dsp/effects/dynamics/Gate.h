#pragma once

#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo-linked gate with attack, hold and release; Range runs from a full gate through no
    action to an inverted gate (a ducker); an optional key filter (two-pole low-pass, then an
    allpass-pair high-pass) shapes the detector and can be auditioned ("Listen"). */
class Gate : public EffectFrame
{
public:
    enum Parameter { thresh, attack, hold, release, range, highpass, lowpass, keyFilter, count };

    Gate(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    [[nodiscard]] float getGain() const noexcept { return gain; }
    [[nodiscard]] float getKeyLowCoef() const noexcept { return keyLowCoef; }
    [[nodiscard]] float getOpenTarget() const noexcept { return openTarget; }
    [[nodiscard]] float getClosedTarget() const noexcept { return closedTarget; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    float keyChannel(float x, float& s1, float& s2, HalfBandPair& pair) noexcept;

    float gain = 0.0f;
    float threshold = 1.0f;
    float attackCoef = 1.0f, releaseCoef = 1.0f;
    float openTarget = 1.0f, closedTarget = 1e-8f;
    BlockGlide openRamp, closedRamp;
    std::int32_t holdSamples = 0, holdCounter = 0;
    std::atomic<std::int32_t> gateState{0};
    std::int32_t keyMode = 0;
    float keyLowCoef = 1.0f;
    float lowL1 = 0.0f, lowL2 = 0.0f, lowR1 = 0.0f, lowR2 = 0.0f;
    float keyHighTarget = 0.0f, keyHighCurrent = -1.0f;
    HalfBandPair keyHighL, keyHighR;
    std::int32_t stateValue = 0;
};
} // namespace Olvex::J5M
