#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/EQFilter.h"
#include "dsp/blocks/filters/MultimodeFilter.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <vector>

namespace Olvex::J5M
{
/** Stereo square-wave fuzz: after a steep input high-pass each channel becomes plus or minus its
    own envelope, the sign running a quarter period ahead of the filtered input (a held,
    quantised value minus a slow one-pole of the input); optionally generated at twice the rate
    through a fixed low-pass. The wet signal is band-limited and mixed with the dry one; "Wide"
    inverts the right wet channel and "Solo" drops the dry signal. One-second tail. */
class DiodeClip : public EffectFrame
{
public:
    enum Row : std::int64_t
    {
        inHP = 0,      ///< 200..800 Hz
        envRate = 1,   ///< 0..100 %
        outHP = 2,     ///< 1000..4000 Hz
        outLP = 3,     ///< 1000..12000 Hz
        wideRow = 4,
        soloRow = 5,
        oversamplingRow = 6,
        levelRow = 7   ///< -100..+12 dB, read as 10 n^2
    };

    DiodeClip(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;

    /** (trunc(q u + B) - B) / q, with a non-finite argument read as 0 and the truncation kept
        inside the 32-bit integer range. */
    [[nodiscard]] static float quantise(float u) noexcept;

    [[nodiscard]] float getHoldLength() const noexcept { return holdLength; }
    [[nodiscard]] float getEnvelope(int ch) const noexcept { return envelope[ch]; }
    [[nodiscard]] const SvfBank& getOversamplingFilter() const noexcept { return bank; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Channel
    {
        float held = 0.0f, dc = 0.0f, previousDecision = 0.0f;
        float p = 0.0f, b1 = 0.0f, l1 = 0.0f, b2 = 0.0f, l2 = 0.0f;
    };

    EQFilter inputHighpass1, inputHighpass2, outputHighpass, outputLowpass;
    std::vector<float> work[2]; ///< block size + 1 frames of the wet signal
    float envelope[2] = {1e-8f, 1e-8f};
    float envCoefficient = 0.0f;
    Channel channels[2];
    float dcCoefficient = 0.0f; ///< 100 / fs
    FrameGrid holdGrid; ///< the hold length's updates and the DC flushes, counted from the reset
    float holdPhase = 0.5f, holdLength = 1.0f, maxHoldLength = 1.0f, logHoldLength = 0.0f;
    SvfBank bank; ///< only its coefficients: g = F, D = F2, A = d, I = k
    bool wide = false, oversample = true;
    float dryGain = 1.0f;
    float levelTarget = 2.5f, level = 2.5f;
};
} // namespace Olvex::J5M
