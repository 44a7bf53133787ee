#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <cstdint>

namespace Olvex::J5M
{
/** A stereo amplitude modulator. "Trem": both channels swell and dip together; "Pan": the right
    channel runs half a cycle behind the left (an auto-pan). The wave is a smooth cubic ("Sine")
    or a softened square ("Square"), free-running in Hz or locked to the tempo with a start
    phase. The synth chains and the electric piano embed it and drive it only through the node
    operations. */
class VintageTremolo : public EffectFrame
{
public:
    enum Parameter
    {
        depthIndex, syncIndex, rateIndex, shapeIndex, syncPhaseIndex, modeIndex, count
    };

    VintageTremolo(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Recomputes the phase increment from the Rate row and the tempo. */
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** True for Rate only. */
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;
    /** Rate answers the Hz row while free and the division list while synced. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Read by tests.
    [[nodiscard]] float getIncrement() const noexcept { return increment; }
    [[nodiscard]] float getPhase() const noexcept { return phase; }
    [[nodiscard]] float getSyncPhaseOffset() const noexcept { return syncPhaseOffset; }
    [[nodiscard]] float getCyclesPerBeat() const noexcept { return cyclesPerBeat; }
    [[nodiscard]] float getLeftGain() const noexcept { return leftGain; }
    [[nodiscard]] float getRightGain() const noexcept { return rightGain; }
    [[nodiscard]] float getDuty() const noexcept { return duty; }
    [[nodiscard]] bool isSynced() const noexcept { return synced; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void squareCoefficients(float b) noexcept;

    bool square = false;
    bool synced = false;
    float currentDepth = 0.0f;    ///< glides toward 1.3 x depth (cubic shape)
    float depth = 0.0f;           ///< normalised Depth, 0..1
    float increment = 0.0f;       ///< cycles per sample
    float cyclesPerBeat = 0.0f;
    float syncPhaseOffset = 0.0f; ///< start phase of a synced cycle, in (0, 1]
    float rightOffset = 0.0f;     ///< 0 "Trem", 0.5 "Pan"
    float riseCoefficient = 0.0f;
    float duty = 0.0f;            ///< part of the cycle heading to full gain
    float fallCoefficient = 0.0f;
    float sineGlide = 0.003f;     ///< the sine shape's gain smoothing per frame: 0.003 at 44.1 kHz (21 Hz)
    float phase = 0.0f;           ///< cycles, at or below 1
    float leftGain = 0.0f;
    float rightGain = 0.0f;
};
} // namespace Olvex::J5M
