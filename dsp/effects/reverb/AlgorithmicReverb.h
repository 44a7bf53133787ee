#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/Biquad.h"
#include "dsp/blocks/reverb/AlgorithmicTank.h"
#include "dsp/effects/frame/EffectFrame.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/multi/EffectSwitch.h"
#include "dsp/effects/reverb/StereoReverb.h"

#include <atomic>
#include <memory>
#include <vector>

namespace Olvex::J5M
{
class Compressor;
class FourBandEQ;

/** Large studio reverb: input width, a pre-delay that can follow the tempo, early reflections,
    a late tail of four long allpass-chain units coupled by an orthogonal feedback matrix with
    decay, damping and pitch modulation of the feedback, ER/tail balance and output width, then
    a four-band EQ and a compressor behind click-free switches, and dry/wet.

    Threads: process, setParameter and tempoChanged run on the audio thread; idle on the main
    thread recomputes the feedback normalisation after a damping change (the frequency sweep
    never runs in process). The damping flag and the normalisation pass between them as atomics
    (release by the writer, acquire by the reader); meters are relaxed atomics.

    The two vibratos modulate the feedback one frame at a time through their flutter-only frame
    operation. */
class AlgorithmicReverb : public EffectFrame
{
public:
    static constexpr std::int64_t exposedRows = 39;

    AlgorithmicReverb(xvDSP_Parent* parent, xvStreamInfo* info);
    ~AlgorithmicReverb() override;

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    void idle() override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    bool isDataReady(std::int32_t key) override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == 0; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Read-outs for tests and tools ----
    [[nodiscard]] float getDecay() const noexcept { return decay; }
    [[nodiscard]] float getNormalisation() const noexcept { return normalisationValue(normalisation.load(std::memory_order_acquire)); }
    [[nodiscard]] bool isDampingChanged() const noexcept { return dampingChanged.load(std::memory_order_acquire); }
    [[nodiscard]] std::int32_t getPreDelayTarget() const noexcept { return preDelayTarget; }
    [[nodiscard]] std::int32_t getPreDelayLineLength() const noexcept { return preDelayLength; }
    [[nodiscard]] float getDry() const noexcept { return dry.current; }
    [[nodiscard]] float getWet() const noexcept { return wet.current; }
    [[nodiscard]] const EffectSwitch& getEqSwitch() const noexcept { return eqSwitch; }
    [[nodiscard]] const EffectSwitch& getCompressorSwitch() const noexcept { return compSwitch; }
    [[nodiscard]] const Biquad& getLateDamping() const noexcept { return lateA; }
    [[nodiscard]] bool hasVibratos() const noexcept { return vibratoA != nullptr; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    using Smooth = TargetGlide;

    void placeTaps() noexcept;
    void designLateDamping(bool clear) noexcept;
    void computeNormalisation() noexcept;
    [[nodiscard]] std::int32_t syncedPreDelay(float n) const noexcept;
    static void vibrate(DoubleVibrato* vibrato, float& a, float& b) noexcept;

    // embedded
    EarlyReflections early;
    AlgorithmicTank units[4];
    Biquad lateA, lateB;
    std::unique_ptr<FourBandEQ> eq;
    std::unique_ptr<Compressor> compressor;
    EffectSwitch eqSwitch, compSwitch;
    std::unique_ptr<DoubleVibrato> vibratoA, vibratoB;
    // block buffers
    std::int64_t bufferFrames = -1;
    std::vector<float> scratch[2];
    float* scratchPointers[2] = {};
    std::vector<float> widened[2], delayed[2], erPair[2];
    // pre-delay
    std::vector<float> preDelayLine[2];
    std::int32_t preDelayLength = 0, preDelayWrite = 0;
    std::int32_t preDelayTarget = 0, preDelayCurrent = 0, preDelayPrevious = 0;
    float preDelayFade = 0.0f, preDelayStep = 0.0f;
    bool synced = false;
    // tail
    float feedback[4] = {};
    float denormalBias = 1e-18f;
    Smooth dry, wet, inputWidth, outputWidth, tailDirect, tailER, tailDelayed, erDirect, erDelayed, erGain, tailGain, modulationOn,
        tailDistance;
    float sizeFactor = 1.2f;
    float unitDelay[4] = {}, unitRatio[4] = {}, unitLevel[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float decay = 0.42f;
    float lateDampingFrequency = 30000.0f;
    // The feedback normalisation with the damping generation it was computed for: the float's
    // bits low, the generation high. A damping change on the audio thread starts a generation
    // and drops the gain to at most 1 (the filters never exceed unity, so the loop stays below
    // unity until idle catches up); idle stores a new gain only if no change came meanwhile.
    std::atomic<std::uint64_t> normalisation{packNormalisation(0, 1.0f)};
    static std::uint64_t packNormalisation(std::uint32_t generation, float value) noexcept;
    static float normalisationValue(std::uint64_t packed) noexcept;
    /** Audio thread: a damping change makes the current gain unsafe. */
    void dampingMoved() noexcept;
    // What the normalisation sweep reads, published by the audio thread before it raises the
    // damping flag: idle designs its own filters from these, never reading the live ones.
    std::atomic<float> lowDampingHz{29.9f}, earlyDampingHz{30000.0f}, lateDampingHz{30000.0f}, sweepRate{48000.0f};
    FrameGrid tapGrid{16}; ///< the tail distance's glide steps, on the frames rendered since the reset
    float tapCoefficient = 0.0f;
    bool unitsChanged = false;
    std::atomic<bool> dampingChanged{false};
    std::atomic<bool> eqCurveReady{true};
    // meters
    PeakMeter inputMeter[2], outputMeter[2];
    float meterValue = 0.0f;
    xvParameterInfo syncedRow{};
};
} // namespace Olvex::J5M
