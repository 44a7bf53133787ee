#pragma once

#include "dsp/core/J5StreamManager.h"
#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <array>
#include <cstdint>

namespace Olvex::J5M
{
/** A linear gain shown in decibels (maximum 0 dB) with a "-Inf" floor: the normalised value is
    the gain relative to the maximum. */
class xvParameterTypeLin_dB : public xvParameterTypedB
{
public:
    xvParameterTypeLin_dB() noexcept : xvParameterTypedB("%+.1f", "dB", -100.0f, 0.0f, "-Inf") {}
    /** "%f" decibels (an unreadable text keeps the current value); below the minimum gives 0,
        above the maximum is clamped; then 10^((dB - max) x 0.05). */
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    /** -200 below 1e-20, else 20 log10(n) + max. */
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;
};

/** The output stage of a patch and of each part in it: mixes a block of 1-8 channels with a
    panned, ramped gain into its output of the stream manager and feeds four pre- or post-fader
    sends. Every gain moves linearly towards its target by a fixed fraction per frame, so no
    setting switches in one step. A stage with an activity flag belongs to a part. */
class J5SendAndOutput
{
public:
    static constexpr int sendCount = 4;

    J5SendAndOutput();
    virtual ~J5SendAndOutput() = default;

    /** The value types of the stage's rows. */
    static xvParameterTypeString& outputTypeNone() noexcept;   ///< "None|Out 1|..|Out 32"
    static xvParameterTypeString& outputTypePatch() noexcept;  ///< "Patch|Out 1|..|Out 32"
    static xvParameterTypeLin_dB& linearDecibelType() noexcept;

    /** Stores the manager, flag and ramp, takes the capture setting, and jumps every gain to its
        target (a stream change cancels pending ramps). */
    void attach(J5StreamManager* manager, std::uint8_t* activity, float ramp) noexcept;
    /** Rows 0 volume, 1 pan, 2 output, 3-14 the sends (on, pre-fader, level), 15 sends enabled,
        16 output enabled, 17 master gain, 18 aux gain. Byte settings are on from 0.5. */
    void setParameter(int which, float value) noexcept;
    /** Later output selections are ignored; the output goes to route 0. */
    void lockOutput() noexcept { outputIndex = -1; }
    /** Raises peak to the largest magnitude at positions 2, 4, 8, 16, ... below frames. */
    static void updatePeak(const float* samples, int frames, float& peak) noexcept;
    /** Mixes input (channels 0-8, frames from offset) into the sends and the destination. */
    void process(float* const* input, int frames, int offset, int channels, float* const* destination) noexcept;

    [[nodiscard]] float getLeftGain() const noexcept { return currentGains[left]; }
    [[nodiscard]] float getMainGain() const noexcept { return currentGains[main]; }
    [[nodiscard]] float getRightGain() const noexcept { return currentGains[right]; }
    [[nodiscard]] float getSendGain(int send) const noexcept { return currentGains[static_cast<std::size_t>(firstSend + send)]; }
    [[nodiscard]] float getTargetLeftGain() const noexcept { return targetGains[left]; }
    [[nodiscard]] float getTargetMainGain() const noexcept { return targetGains[main]; }
    [[nodiscard]] float getTargetRightGain() const noexcept { return targetGains[right]; }
    [[nodiscard]] float getTargetSendGain(int send) const noexcept { return targetGains[static_cast<std::size_t>(firstSend + send)]; }
    [[nodiscard]] int getOutputIndex() const noexcept { return outputIndex; }

private:
    enum : std::size_t
    {
        left = 0,
        main = 1,
        right = 2,
        firstSend = 3,
        gainCount = 7
    };

    void updateGains() noexcept;
    [[nodiscard]] float sendGainFor(int send) const noexcept;
    void recomputeSend(int send) noexcept { targetGains[firstSend + static_cast<std::size_t>(send)] = sendGainFor(send); }
    /** Adds input x a gain ramping from current to target into bus; answers the gain reached. */
    float mix(float* const* input, float* const* bus, int channels, int frames, int offset, float current, float target) const noexcept;

    J5StreamManager* streamManager = nullptr;
    std::uint8_t* activityFlag = nullptr;
    std::uint8_t sendsEnabled = 1;
    std::uint8_t outputEnabled = 1;
    std::uint8_t mainRouteDirect = 1;
    std::array<std::uint8_t, sendCount> sendOn{};
    std::array<std::uint8_t, sendCount> sendPreFader{};
    std::array<float, sendCount> sendLevel{};
    std::int32_t outputIndex = 0;
    float volume = 1.0f;
    float pan = 0.5f;
    float masterGain = 1.0f;
    float auxGain = 1.0f;
    float rampFactor = 1.0f;
    std::array<float, gainCount> targetGains{};
    std::array<float, gainCount> currentGains{};
};
} // namespace Olvex::J5M
