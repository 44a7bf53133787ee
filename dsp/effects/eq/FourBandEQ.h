#pragma once

#include "ThreeBandFrame.h"

namespace Olvex::J5M
{
/** The four-band form of ThreeBandEQ's design: low shelf, two peaking mid bands in series, high
    shelf, then a first-order high cut and low cut and the output gain, all glided per block.
    Stereo. The algorithmic reverb and the second synth multi-effect build one as a member
    (construct, setStreamInfo, then drive it as any effect); getData 15 or "eqcv" answers the
    stylised curve over 512 points, 14 the point count. */
class FourBandEQ : public ThreeBandFrame<13>
{
public:
    enum Row : std::int64_t
    {
        lowGain = 0, lowFreq, midGain, midFreq, midQ, hiMidGain, hiMidFreq, hiMidQ, highGain, highFreq, lowCut, highCut, output,
        rowCount
    };
    enum Value : int { kL = 0, gL, F1, mg1, d1, F2, mg2, d2, kH, gH, G, cHC, cLC, valueCount };
    static_assert(valueCount == 13, "the frame glides one value per entry");
    static_assert(gL == kL + 1 && gH == kH + 1 && mg1 == F1 + 1 && d1 == F1 + 2 && mg2 == F2 + 1 && d2 == F2 + 2,
                  "the frame sets the values of a shelf or band side by side");

    static constexpr std::int32_t keyPointCount = 14;
    static constexpr std::int32_t keyCurve = 15;
    static constexpr int points = 512;

    FourBandEQ(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;


protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Channel
    {
        ThreeBandDesign::MidState mid1, mid2;
        ThreeBandDesign::ShelfState shelves;
        float u = 0.0f; ///< high-cut state
        float q = 0.0f; ///< low-cut state
    };

    float lowCutHz = 100.0f, highCutHz = 2000.0f;
    Channel channels[2];

    std::int32_t pointCount = points;
    float curve[points] = {};
};
} // namespace Olvex::J5M
