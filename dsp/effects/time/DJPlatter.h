#pragma once

#include "dsp/blocks/filters/OnePole.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** A turntable stopped or spun back: the input is recorded continuously (16-bit, 18.5 s);
    switched on, the output cross-fades in 5 ms to a variable-speed playback from the live
    position that slows to a halt over some beats ("Stop") or first spins back quickly
    ("Backspin"), along a power curve, high-passed. No tail rule: every frame is written. */
class DJPlatter : public EffectFrame
{
public:
    enum Index : std::int64_t
    {
        on,
        modeIndex,
        beats,
        spinup,
        curve,
        startSpeedIndex,
        hp,
        parameterCount,
        primaryCount = 4
    };
    enum Mode : int
    {
        backspin,
        stop
    };

    DJPlatter(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** Start speed reads "--" in Stop; the beat list follows the same test. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    /** One input sample as recorded: x x 3276.8 truncated, limited to the 16-bit range (so a
        loud input clips instead of wrapping); non-finite input records 0. */
    [[nodiscard]] static std::int16_t toRecording(float x) noexcept;

    [[nodiscard]] float getSpeed() const noexcept { return speed; }
    [[nodiscard]] float getSpeedTarget() const noexcept { return speedTarget; }
    [[nodiscard]] float getMixPosition() const noexcept { return mixPosition; }
    [[nodiscard]] float getCurvePower() const noexcept { return curvePower; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void updateEnvelopeRate() noexcept;

    std::unique_ptr<std::int16_t[]> recording[2];
    std::int32_t recordingLength = 0;
    std::int32_t writeIndex = 0;

    float readPosition = 0.0f;
    float speedTarget = 1.0f, speed = 1.0f, speedCoefficient = 0.0f;
    float startValue = 1.0f;
    bool backspinPhase = false;
    float backspinRamp = 1.0f;
    float envelopePosition = 0.0f, envelopeStep = 0.0f;
    float curvePower = 1.0f;
    float wetTarget = 1.0f, wetGain = 1.0f;

    bool isOn = false, startRequest = false;
    float mixPosition = 0.0f, mixSlope = 0.0f, slopeMagnitude = 0.0f;

    int mode = backspin;
    int beatsItem = 3;
    float stopSeconds = 1.0f, startSpeed = 2.0f, spinSeconds = 0.7f, backspinRate = 0.0f, highPassHz = 50.0f;
    OnePole highPass;
};
} // namespace Olvex::J5M
