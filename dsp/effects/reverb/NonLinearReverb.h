#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <vector>

namespace Olvex::J5M
{
/** The two non-linear reverb shapes. "Gated": the diffused input repeats as a dense burst of
    equal echoes that stops after the gate length (running sums over exact tap multiples).
    "Reverse": seventeen allpasses at long, growing delays in a main and a side chain. Both share
    a stereo input line (which also delays the dry path by up to 1.5 s), an input filter and one
    backwards-running reverb line. Changes that move positions fade the wet (or dry) signal out,
    rebuild and fade back in. */
class NonLinearReverb : public EffectFrame
{
public:
    NonLinearReverb(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void setParameter(std::int64_t index, float normalised) noexcept override;
    /** 'PTCC' makes 100 % this instance's Mix default and sets it; other keys are refused. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    /** The gated design of a normalised time at a rate: the tap-row scale h, the row, the
        gate length in samples and the multiple (1, 2, 4, ...) that takes the design's lengths
        from the rate it is made at (48 kHz at most) to this rate. */
    struct GateDesign
    {
        float g = 0.0f;
        std::int32_t h = 0;
        int row = 0;
        std::int64_t gateLength = 0;
        std::int32_t multiple = 1;
    };
    [[nodiscard]] static GateDesign gateDesign(float t, float fs) noexcept;
    /** The five tap increments of the gated shape (the gate length first, an exact multiple
        of the other four) at a rate: the design's row times h and the multiple; below 44.1 kHz
        44.1 kHz's row, divided down where it divides exactly, else the gate nearest 44.1 kHz's
        in seconds with row 0's taps. */
    static void gateTaps(float t, float fs, std::int64_t* taps) noexcept;

    [[nodiscard]] float getWet() const noexcept { return wet.current; }
    [[nodiscard]] float getDry() const noexcept { return dry.current; }
    [[nodiscard]] float getWetTarget() const noexcept { return wet.target; }
    [[nodiscard]] bool isReverse() const noexcept { return reverse; }
    [[nodiscard]] bool isPrimed() const noexcept { return primed; }
    [[nodiscard]] bool isDryChangePending() const noexcept { return dryPending; }
    [[nodiscard]] bool isReverbChangePending() const noexcept { return reverbPending; }
    [[nodiscard]] std::int32_t getDryDelayCells() const noexcept { return dryDelay; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    /** A value glided per frame toward its target. */
    struct Ramp
    {
        float target = 0.0f, current = 0.0f;
    };

    void buildReverb() noexcept;
    void updateDryDelay() noexcept;
    /** Moves the used positions down one sample and wraps the one due next. */
    void stepPositions(int used) noexcept;

    bool reverse = false;
    std::vector<float> inputLine, reverbLine; ///< 2N + 2 and N + 1 cells
    std::int32_t write = 1, lastOdd = 1, preDelay = 0, dryDelay = 0, lengthN = 0;
    std::int32_t q[18] = {};
    int nextWrap = 0;
    float lowState = 0.0f, lowCoefficient = 0.0f, high1 = 0.0f, high2 = 0.0f, highCoefficient = 1.0f;
    Ramp wet, dry, width;
    std::int32_t fadeCounter = 0;
    bool dryPending = false, reverbPending = false, primed = false;
    float previousValue = 0.0f;
    xvParameterInfo mixRow{};
};
} // namespace Olvex::J5M
