#pragma once

#include "dsp/blocks/StateRecords.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** General mono or stereo distortion: tone-shaping pre-filter, drive with threshold
    compensation and a DC bias ("Edge"), a slope-dependent level guard, a hard clipper at +-0.25
    evaluated as the average of the clipped curve between successive samples (antiderivative
    form, against aliasing), optional polynomial reshaping ("Hard", "Soft", "Wrap"), DC removal,
    output gain, a one-pole high cut and a dry/wet mix. */
class Distortion : public EffectFrame
{
public:
    enum Row : std::int64_t
    {
        mode = 0,      ///< "Hard|Soft|Wrap"
        preShape = 1,  ///< -100..+100 %
        drive = 2,     ///< 0..60 dB, square law
        headroom = 3,  ///< -20..0 dB FS
        bias = 4,      ///< 0..100 %
        highCut = 5,   ///< 1000..20000 Hz
        output = 6,    ///< 0..100 %
        stereoRow = 7,
        mixRow = 8
    };

    Distortion(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** The averaging clipper: the mean of the curve clipped at shaper.level over the segment from
        the previous value to s (shaper.direction is the sign, shaper.magnitude the previous value
        in that sign's units). |result| <= level. Shared by every effect with this clipper. */
    [[nodiscard]] static float clipAverage(Waveshaper& shaper, float s) noexcept;
    /** The "Soft"/"Wrap" polynomial reshaping with mode amount m (0..220). */
    [[nodiscard]] static float reshape(float o, float m) noexcept
    {
        o = (0.5f * o * o - 0.1f) * o * o * o * m + o;
        return o * 0.006f * m + o;
    }

    [[nodiscard]] float getHighCutTarget() const noexcept { return targets[highCutValue]; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    // The nine glided values (bias and drive per channel).
    enum Value
    {
        mixValue,
        preValue,
        biasLeft,
        biasRight,
        driveLeft,
        driveRight,
        modeValue,
        outputValue,
        highCutValue,
        valueCount
    };
    struct Channel
    {
        float band = 0.0f, low = 0.0f;     ///< pre-filter
        float guard = 0.0f, previous = 0.0f; ///< level guard
        Waveshaper clipper;
        float dc = 0.0f, y = 0.0f;
    };
    void clearRight() noexcept;

    float targets[valueCount] = {};
    float running[valueCount] = {};
    bool changed = false, starting = false, stereo = false;
    float c600 = 0.0f, c300 = 0.0f, kSlope = 0.0f, cDC = 0.0f;
    Channel channels[2];
};
} // namespace Olvex::J5M
