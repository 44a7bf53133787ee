#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Stereo granular delay: the input goes into a 16-second interleaved ring; at a set rate and
    by chance, grains start on eight voices, each reading from a chosen delay at a chosen pitch
    and direction with an attack/decay envelope and a random pan. The summed grains pass a
    high-cut and a low-cut filter, may be fed back into the ring, and mix with the input. */
class GrainCloud : public EffectFrame
{
public:
    enum Index : std::int64_t
    {
        rateSync,
        rate,
        length,
        attack,
        direction,
        probability,
        randomPan,
        pitch,
        randomPitch,
        pitchQuantize,
        delaySync,
        delay,
        randomDelay,
        altDelay,
        feedback,
        feedbackDelay,
        lowCut,
        highCut,
        mix,
        parameterCount
    };
    static constexpr int voiceCount = 8;

    GrainCloud(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;

    /** Float index of the frame `frames` behind write position w in a ring of size floats,
        wrapped into 0 .. size - 2; a non-finite distance reads from position 0. */
    [[nodiscard]] static std::int32_t ringPosition(double frames, std::int32_t w, std::int32_t size) noexcept;

    [[nodiscard]] int getActiveVoices() const noexcept;
    /** Read speed of a voice's last grain (0.5 = the input's pitch; negative = forwards). */
    [[nodiscard]] float getVoiceSpeed(int v) const noexcept { return voices[v].speed; }
    [[nodiscard]] float getFeedbackGain() const noexcept { return feedbackGain; }
    [[nodiscard]] float getHighCutCoefficient() const noexcept { return highCutCoefficient; }
    [[nodiscard]] int getGrainsStarted() const noexcept { return grainsStarted; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Voice
    {
        float level = 0.0f, increment = 0.0f, decay = 0.0f;
        float fraction = 0.0f, speed = 0.5f;
        float gainL = 1.0f, gainR = 1.0f;
        std::int32_t position = 0;
    };

    void updateGrainTiming() noexcept;
    void updateDelays() noexcept;
    void startGrain(Voice& v) noexcept;
    void step(Voice& v) const noexcept;

    std::unique_ptr<float[]> ring;
    std::int32_t ringSize = 0; ///< R floats (two per frame), plus 2 mirror floats allocated
    std::int32_t write = 0;
    std::int32_t feedbackDistance = 2;
    float baseDelay = 1.0f, randomDelayRange = 0.0f, alternatingDelay = 0.0f;
    float grainRate = 0.0f, grainLength = 0.0f, lengthFraction = 2.0f;
    float attackShape = 0.5f, probabilityValue = 1.0001f, randomPanValue = 0.0f;
    float pitchValue = 0.0f, randomPitchValue = 0.0f;
    int directionIndex = 0, quantizeIndex = 0;
    float feedbackGain = 0.0f;
    float lowCutCoefficient = 0.0f, highCutCoefficient = 1.0f;
    float wetGain = 1.0f, dryGain = 0.0f;
    float highCutState[2] = {}, lowCutState[2] = {};
    float phase = 0.0f;
    int nextVoice = 0;
    bool alternate = false;
    bool rateSynced = false, delaySynced = false;
    Voice voices[voiceCount];
    int grainsStarted = 0;
};
} // namespace Olvex::J5M
