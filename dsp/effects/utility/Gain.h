#pragma once

#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Stereo volume fader with meters: -100..+24 dB on a mixer-fader scale ("-inf" at the bottom),
    a glided gain, left and right peak meters and a 0.7 s RMS meter of the mid signal. setData
    "smal" turns an instance into a small fader (0 dB at mid travel, +12 dB at the top). */
class Gain : public EffectFrame
{
public:
    /** -100 + 124 n dB; "-inf" below n = 0.001. */
    class xvParameterTypeMixerFader : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeMixerFader() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };

    Gain(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    [[nodiscard]] float getTargetGain() const noexcept { return target; }
    [[nodiscard]] float getCurrentGain() const noexcept { return current; }
    [[nodiscard]] bool isSmall() const noexcept { return small; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    float target = 1.0f;
    float current = 1.0f;
    float glide = 0.0f; ///< 100 / fs
    bool small = false;
    PeakMeter left, right;
    std::atomic<float> rms{0.0f};
    RmsWindow window;
    float meterValue = 0.0f;
};
} // namespace Olvex::J5M
