#pragma once

#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <vector>

namespace Olvex::J5M
{
/** Spring reverb unit: the summed input is pre-delayed with a half-level echo 38 ms later,
    band-limited and decimated, convolved at the reduced rate with a stored spring response (a
    dispersive chirp), brought back to the full rate, shelved, smeared by four allpasses and fed
    into a four-line feedback network whose two short taps, with the spring signal, make the
    stereo output. A pre-delay change fades the wet signal out, switches and fades back in. */
class SpringReverb : public EffectFrame
{
public:
    /** The stored spring responses at the reduced rate: 244 taps at 14.7 kHz, 266 at 16 kHz;
        tap 0 weighs the newest sample. The effect plays the first, carried to its filter's rate
        where that is not 14.7 kHz (the second opens otherwise, and sounds otherwise). */
    struct SpringTable
    {
        const float* taps;
        int length;
    };
    [[nodiscard]] static SpringTable springTable(bool high) noexcept;
    static constexpr int historyLength = 1000;
    /** The filter rate of the first response, in Hz (44.1 kHz decimated by 3). */
    static constexpr double springRate = 14700.0;

    SpringReverb(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void setParameter(std::int64_t index, float normalised) noexcept override;
    /** 'PTCC' makes 100 % this instance's Mix default and sets it; other keys are refused. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    [[nodiscard]] float getWet() const noexcept { return wet.current; }
    [[nodiscard]] float getDry() const noexcept { return dry.current; }
    [[nodiscard]] float getShelfGain() const noexcept { return shelfGain.current; }
    [[nodiscard]] float getAllpass1() const noexcept { return c1.current; }
    [[nodiscard]] float getAllpass2() const noexcept { return c2.current; }
    [[nodiscard]] int getDecimationFactor() const noexcept { return factor; }
    [[nodiscard]] int getFilterLength() const noexcept { return filterLength; }
    [[nodiscard]] std::int32_t getPreDelay() const noexcept { return preDelay; }
    [[nodiscard]] bool isPreDelayPending() const noexcept { return pending; }
    /** Spring filter runs so far (one per decimated sample). */
    [[nodiscard]] std::int64_t getFilterRuns() const noexcept { return filterRuns; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    /** A value glided per frame toward its target. */
    struct Ramp
    {
        float target = 0.0f, current = 0.0f;
        void snap() noexcept { current = target; }
    };

    void updatePreDelay() noexcept;

    std::vector<float> lineA, lineB, lineC, lineD, lineE;
    std::int32_t inputPosition = 0, lengthA = 0, tankPosition = 0, tankLength = 0, preDelay = 0;
    float shelfState = 0.0f, damping = 0.0f;
    HalfBandPair interpolation, decimation;
    float tankSize = 0.0f;
    float oB = 0.0f, oC = 0.0f, oD = 0.0f, oE = 0.0f;
    Ramp wet, dry, width, feedback, c1, c2, shelfCoefficient, shelfGain;
    float held = 0.0f;
    float history[historyLength] = {};
    const float* table = nullptr;
    std::vector<float> carried; ///< the response at the filter's rate, made in setStreamInfo
    float carriedRate = 0.0f;   ///< the effective rate carried was made for
    int counter = 1, factor = 3, historyPosition = 1, filterLength = 0;
    std::int32_t fadeCounter = 0;
    bool pending = false;
    std::int64_t filterRuns = 0;
    float previousValue = 0.0f;
    xvParameterInfo mixRow{};
};
} // namespace Olvex::J5M
