#pragma once

#include "ThreeBandFrame.h"

namespace Olvex::J5M
{
/** A light three-band equaliser: one-pole low and high shelves around a state-variable peaking
    band, and an output gain, every coefficient glided per block. Stereo, or mono (the first
    output channel filtered and copied to both). getData 10 answers a stylised curve in dB over
    the point count of key 9, and 11 the six range markers of the frequency controls. */
class ThreeBandEQ : public ThreeBandFrame<8>
{
public:
    enum Row : std::int64_t { lowGain = 0, lowFreq, midGain, midFreq, midQ, highGain, highFreq, output, monoMode, rowCount };
    /** The glided values, in this order. */
    enum Value : int { kL = 0, gL, F, mg, d, kH, gH, G, valueCount };
    static_assert(valueCount == 8, "the frame glides one value per entry");
    static_assert(gL == kL + 1 && gH == kH + 1 && mg == F + 1 && d == F + 2,
                  "the frame sets the values of a shelf or band side by side");

    static constexpr std::int32_t keyPointCount = 9;
    static constexpr std::int32_t keyCurve = 10;
    static constexpr std::int32_t keyMarkers = 11;
    static constexpr int maxPoints = 512;

    ThreeBandEQ(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Key 9: the point count, 1..512; any other count is refused (false, nothing stored). */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    [[nodiscard]] float current(int v) const noexcept { return glides[v].current; }
    [[nodiscard]] bool isMono() const noexcept { return mono; }
    [[nodiscard]] const ThreeBandDesign::MidState& midState(int channel) const noexcept { return midStates[channel]; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void filter(const float* in, float* out, int channel, std::int64_t frames, bool gliding, bool midOn) noexcept;

    bool mono = false;
    ThreeBandDesign::MidState midStates[2];
    ThreeBandDesign::ShelfState shelfStates[2];

    std::int32_t pointCount = maxPoints;
    float curve[maxPoints] = {};
    std::int32_t markers[6] = {};
};
} // namespace Olvex::J5M
