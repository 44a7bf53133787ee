#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <memory>

namespace Olvex::J5M
{
/** A display tap: records the mono sum of its input into a 250 ms ring, remembers the last
    rising zero crossing, and on request fills a display record with minimum/maximum pairs of the
    20 ms before it, scaled to 16 bits. Passes nothing and changes nothing. */
class Oscilloscope : public EffectFrame
{
public:
    /** The record setData key 0 fills: pointCount pairs (minimum, maximum) at points. */
    struct DisplayRecord
    {
        std::int32_t pointCount; ///< limited to 1..maxPoints
        std::int16_t* points;    ///< pointCount x 2 values
    };
    static constexpr std::int32_t maxPoints = 1000;

    Oscilloscope(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Key 0 with size sizeof(DisplayRecord): fills the record; a null record or point array
        answers false and changes nothing. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;

    /** The scale of the last fill (int16 units per ring value). */
    [[nodiscard]] float getLastScale() const noexcept { return lastScale; }

protected:
    void parameterChanged(std::int64_t, float) noexcept override {}
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    std::unique_ptr<float[]> ring;
    std::int32_t ringLength = 0; ///< R = (int)(0.25 fs)
    std::int32_t write = 0;
    float previous = 0.0f;
    std::atomic<float> trigger{0.0f}; ///< ring position of the last rising zero crossing
    float pairs[maxPoints][2] = {};
    float lastScale = 0.0f;
};
} // namespace Olvex::J5M
