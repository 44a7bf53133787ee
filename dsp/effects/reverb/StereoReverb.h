#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/MultimodeFilter.h"
#include "dsp/blocks/reverb/ReverbTank.h"
#include "dsp/blocks/reverb/StereoEarlyReflections.h"
#include "dsp/effects/reverb/RoomReverbFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** The early-reflection block of the room reverbs under the name the reverbs use. */
using EarlyReflections = StereoEarlyReflections;

/** Stereo room reverb: input low cut, input width, early reflections with pre-delay and fifteen
    room types, a four-line diffusing tank, early/tail balance, high cut, output width and
    dry/wet. Scratch buffers are sized in setStreamInfo; process never allocates.

    A call longer than the prepared capacity (the largest block size any setStreamInfo gave)
    renders silence on both outputs and leaves the reverb's state untouched, instead of being
    split like other effects' calls. */
class StereoReverb : public RoomReverbFrame<StereoEarlyReflections, ReverbTank>
{
public:
    /** Reverb time shown as (0.45 + n) / (1 - n) seconds, "+inf" above 0.99. */
    class xvParameterTypeW2RevT : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeW2RevT() noexcept : xvParameterTypeFloat("%.1f", "s", 0.45f, 144.0f) {}
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        /** Seconds to normalised: (v - 0.45) / (v + 1), 0 below 0.45, 1 above 144; text without
            a number keeps current. */
        [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    };

    /** The width matrix (A, B) of a normalised width: near mono at 0, (0.8716, 0.0013) at 0.5. */
    struct Width
    {
        float a = 1.0f, b = 0.0f;
    };
    [[nodiscard]] static Width widthLaw(float n) noexcept;
    /** High-cut one-pole coefficient a for a normalised frequency w = 2 f / fs. */
    [[nodiscard]] static float highCutCoefficient(float w) noexcept;

    static constexpr std::int32_t clearKey = 19;

    StereoReverb(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    void process(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

    // Read-outs for tests and tools ----
    [[nodiscard]] const EarlyReflections& getEarlyReflections() const noexcept { return early; }
    [[nodiscard]] Width getInputWidth() const noexcept { return inWidth; }
    [[nodiscard]] Width getOutputWidth() const noexcept { return outWidth; }
    [[nodiscard]] float getDryGain() const noexcept { return dry.current; }
    [[nodiscard]] float getWetGain() const noexcept { return wet.current; }
    [[nodiscard]] float getEarlyGain() const noexcept { return erGain.current; }
    [[nodiscard]] float getTailGain() const noexcept { return tailGain.current; }
    [[nodiscard]] float getLowCutTarget() const noexcept { return lowCutTarget; }
    [[nodiscard]] float getLowCutCurrent() const noexcept { return lowCutCurrent; }
    [[nodiscard]] std::int64_t getCapacity() const noexcept { return capacity; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    MultimodeFilter lowCut;
    // scratch, capacity + 1 floats each
    std::int64_t capacity = 0;
    std::unique_ptr<float[]> feedL, feedR, erL, erR;
    bool clearRequested = false;
    // high cut memory
    float hcX1[2] = {}, hcY1[2] = {};
    Width inWidth, outWidth;
    // low cut glide, retuned once per millisecond
    float lowCutTarget = 0.0f, lowCutCurrent = 0.0f;
    FrameGrid lowCutGrid; ///< the low cut's glide steps, on the frames rendered since the reset
    // this instance's "Mix" row ('PTCC' changes its default)
    xvParameterInfo mixRow{};
};
} // namespace Olvex::J5M
