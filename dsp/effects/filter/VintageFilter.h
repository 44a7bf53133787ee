#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>

namespace Olvex::J5M
{
/** A stereo four-pole cascade with saturating resonance feedback, run at twice the rate and
    brought down by a half-band all-pass decimator; outputs LP24, LP18, LP12, BP and HP, with
    mode changes crossfading one output at a time. The cutoff follows an envelope of the input
    and a parabolic LFO that can lock to the tempo; coefficients move at a 0.5 ms control rate.

    Row 8 ("LFO Rate") shows the sync list or a rate in Hz by the instance's sync switch; the
    row is held as an atomic pointer to one of two process-wide rows, so getParameterInfo on
    the user-interface side always reads a whole row. */
class VintageFilter : public EffectFrame
{
public:
    enum Row : std::int64_t { mode = 0, cutoff, resonance, fat, envDepth, attack, release, lfoDepth, lfoRate, lfoSync, output, rowCount };
    static constexpr float maxCoefficient = 0.4535f;

    VintageFilter(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == lfoRate; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    [[nodiscard]] int currentMode() const noexcept { return modeNow; }
    [[nodiscard]] float crossfade() const noexcept { return fraction; }
    /** The running cutoff coefficient (never above maxCoefficient). */
    [[nodiscard]] float coefficient() const noexcept { return g; }
    /** The input offset of the next block: 1e-8, plus 1e-4 r above r = 0.9. */
    [[nodiscard]] float inputOffset() const noexcept { return 1e-8f + (r > 0.9f ? 1e-4f * r : 0.0f); }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Channel
    {
        float y[4] = {};      ///< section outputs
        float previous = 0.0f; ///< the first section's previous input
        float bp = 0.0f, hp = 0.0f;
        // decimator: branch histories (inputs and outputs two half-samples back) and the tap
        // of the previous half-sample, which feeds the delayed branch
        float b1x[2] = {}, b1y[2] = {}, b2x[2] = {}, b2y[2] = {};
        float lastTap = 0.0f;
        float dc = 0.0f;
    };

    float halfSample(Channel& ch, float u, float A) noexcept;
    /** The envelope, LFO and cutoff-glide step at the first frame of a tick (frame: its place in
        the call, for the song position a synced LFO follows). */
    void tick(std::int64_t frame) noexcept;
    [[nodiscard]] float tap(const Channel& ch) const noexcept;
    static float decimate(Channel& ch, float k1, float k2) noexcept;
    /** The synced LFO phase at frame of the chunk being rendered. */
    [[nodiscard]] float syncedPhase(std::int64_t frame = 0) const noexcept;

    int modeRequested = 0, modeNow = 0;
    float fraction = 0.0f;
    float k = 0.0f, ks = 0.0f, g = 0.45f, gStep = 0.0f;
    float r = 0.5f, drive = 1.0f, envelopeDepth = 0.0f, lfoAmount = 0.0f;
    float gainTarget = 1.0f, gain = 1.0f;
    float tracker = 0.0f, accumulator = 1e-6f, envelope = 1e-4f, attackCoef = 0.0f, releaseCoef = 0.0f;
    /** The envelope and LFO ticks, on every frame since the reset, silent ones too. */
    FrameGrid tickGrid;
    float phase = 0.0f, tickIncrement = 0.0f, syncFactor = 2.0f;
    bool synced = false;
    std::atomic<const ParameterRow*> rateRow;
    Channel channels[2];
};
} // namespace Olvex::J5M
