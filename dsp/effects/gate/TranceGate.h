#pragma once

#include "TranceGatePatternStore.h"

#include "dsp/core/GrooveOffset.h"
#include "dsp/effects/frame/EffectFrame.h"
#include "platform/base/PublishedPtr.h"

#include <atomic>
#include <cstdint>

namespace Olvex::J5M
{
/** Tempo-synced step gate: a step clock from the transport position (with swing and an
    optional groove from the parent's "grve" record) walks one of 32 patterns; each step sets a
    hold, a level and a pan, and through the filter modes a cutoff and damping for a
    state-variable filter or a six-stage phaser moved by an input-energy follower and a stepped
    LFO. Each new step attacks while the previous one fades out across it.

    Threads: process, setParameter and tempoChanged on the audio thread; setData, getData and
    idle on the main thread. Patterns cross through the store's pointer exchange; the groove
    through a pointer exchange of its own, which idle writes and the step start reads. */
class TranceGate : public EffectFrame
{
public:
    enum Index : std::int64_t
    {
        pattern,
        rateIndex,
        swing,
        attack,
        gate,
        release,
        filterMode,
        cutoff,
        resonance,
        envMod,
        lfoMod,
        lfoSteps,
        mix,
        primaryCount,
        firstPatternSlot = 13,
        totalCount = 45
    };
    enum FilterMode : int
    {
        off,
        lowPass,
        bandPass,
        highPass,
        phaser
    };

    TranceGate(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** Runs the node's idle; every tenth call (the first included) takes the parent's "grve". */
    void idle() override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    TranceGatePatternStore& patterns() noexcept { return store; }
    [[nodiscard]] int getSelectedPattern() const noexcept { return selected.load(std::memory_order_relaxed); }
    [[nodiscard]] float getPhaseIncrement() const noexcept { return phaseIncrement; }
    /** The frequency exponent F of the running step. */
    [[nodiscard]] float getFrequencyExponent() const noexcept { return frequencyExponent; }
    [[nodiscard]] std::int64_t getStepNumber() const noexcept { return stepNumber; }
    [[nodiscard]] float getCurrentPan() const noexcept { return cur.pan; }
    [[nodiscard]] float getCurrentLevel() const noexcept { return cur.level; }
    [[nodiscard]] std::int32_t getGrooveStepCount() const noexcept { return groove.stepCount; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct StepValues
    {
        float holdFraction = 0.0f, level = 0.0f, pan = 0.0f;
        float svfF = 0.0f, svfM = 0.0f;
        float allpass = 0.0f, feedback = 0.0f, blend = 0.0f;
    };
    struct Svf
    {
        float b[2] = {}, w[2] = {};
    };
    struct Phaser
    {
        float input[2] = {};   ///< previous input of stage 0
        float y[2][6] = {};    ///< previous output of each stage
    };

    void startStep(std::int64_t frame) noexcept;
    void clearFilters() noexcept;
    static float runSvf(Svf& f, int side, float x, float previous, float fc, float m, int mode) noexcept;
    static float runPhaser(Phaser& p, int side, float x, float a, float feedback, float blend) noexcept;

    TranceGatePatternStore store;
    std::atomic<int> selected{0};
    std::atomic<std::int32_t> currentStep{0};
    std::int32_t stepCopy = 0;
    xvParameterInfo patternRow{};

    // Settings ----
    float stepsPerBeat = 4.0f, swingAmount = 0.0f, attackFactor = 1.0f, holdBias = 0.0f, releaseCoefficient = 0.0f;
    int mode = lowPass;
    float cutoffOffset = 0.0f, dampingBias = 0.0f, envModDepth = 0.0f, lfoDepth = 0.0f;
    int lfoStepCount = 0;
    float mixTarget = 1.0f;
    BlockGlide mixGlide;

    // Step clock ----
    float stepPhase = 1.0f, phaseIncrement = 1.0f, attackRamp = 1.0f;
    std::int64_t stepNumber = 0;
    float frequencyExponent = 0.0f;
    StepValues cur, prev;
    Svf svfCur, svfPrev;
    Phaser phaserCur, phaserPrev;
    float previousInput[2] = {};
    float energy = 1e-8f, logEnergy = 0.0f;
    float phaserBase = 0.0f;

    // Groove ----
    GrooveOffset groove;
    Tolvane::PublishedPtr<GrooveOffset> publishedGroove;
    std::atomic<std::uint32_t> grooveVersion{0};
    std::uint32_t grooveSeen = 0;
    int idleCountdown = 1;
};
} // namespace Olvex::J5M
