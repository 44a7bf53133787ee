#pragma once

#include "ParametricEQ.h"

#include <memory>

namespace Olvex::J5M
{
/** A two-knob tone enhancer: the low and high shelves of an owned ParametricEQ whose mid bands
    are off. Row 0 drives the equaliser's LowGain, row 1 its HighGain; setData 3 and 2 move its
    LowFreq and HighFreq. Rendering, the tail and the flags are the equaliser's. */
class Zestor : public EffectFrame
{
public:
    enum Row : std::int64_t { low = 0, high, rowCount };
    static constexpr std::int32_t keyHighFreq = 2;
    static constexpr std::int32_t keyLowFreq = 3;

    Zestor(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Keys 3 and 2: a float normalised value for the equaliser's LowFreq or HighFreq, taken
        when data is set and size is 4; both keys answer true in every case. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;

    [[nodiscard]] const ParametricEQ& equaliser() const noexcept { return *eq; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    std::unique_ptr<ParametricEQ> eq;
};
} // namespace Olvex::J5M
