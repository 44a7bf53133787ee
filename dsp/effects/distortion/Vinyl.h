#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** A worn-record effect: adds to the dry input a rectified, shaped copy of a resonant high-pass
    band (the stylus distortion, its mean taken out by a 10 Hz DC blocker), a low rumble, and crackles and thumps. Rumble, crackles and
    thumps follow the presence of the input: they run at "Noise Level" while it is audible, hold
    for "Hold" after it stops, then fade with "Release"; silent blocks keep rendering while that
    noise still sounds. setData "J5zz" shortens the hold to at most one second. */
class Vinyl : public EffectFrame
{
public:
    enum Row : std::int64_t
    {
        driveRow = 0, freq = 1, reso = 2, saturation = 3, wideRow = 4, noise = 5, density = 6, tone = 7,
        pops = 8, hold = 9, releaseRow = 10
    };

    Vinyl(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;

    [[nodiscard]] std::int32_t getHoldLength() const noexcept { return holdLength; }
    [[nodiscard]] float getReleaseCoefficient() const noexcept { return releaseCoefficient; }
    [[nodiscard]] float getNoiseEnvelope() const noexcept { return envelope; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Svf
    {
        float band = 0.0f, low = 0.0f;
    };
    [[nodiscard]] float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    [[nodiscard]] float streamRate() const noexcept;

    Svf input[2], crackle[2], rumble;
    float dcInput[2] = {}, dcOutput[2] = {}, dcPole = 0.0f; ///< the 10 Hz DC blocker of the stylus distortion
    float w = 0.0f, k = 1.0f, g = 0.0f, s = 1.0f, wideSign = -1.0f;
    float noiseLevel = 0.25f, envelope = 0.0f, releaseCoefficient = 0.0f;
    std::int32_t holdLength = 0, holdCounter = 0;
    float rumbleLevel = 0.0f, cR = 0.0f;
    std::int32_t crackleCountdown = 0;
    float intervalFactor = 1.0f, probability = 0.045f, smallScale = 40.0f;
    float cc = 0.0f, t0 = 0.0f, tv = 0.66f, q = 0.7f;
    bool reschedule = false;
    std::int32_t thumpCountdown = 0, clusterMark = -1;
    float thump = 0.0f, cT = 0.0f, routing = 0.0f;
};
} // namespace Olvex::J5M
