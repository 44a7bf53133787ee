#pragma once

#include "dsp/core/GrooveOffset.h"
#include "dsp/effects/frame/EffectFrame.h"
#include "platform/base/PublishedPtr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Tempo-synced random slice re-arranger: the input is recorded continuously and played back
    through two alternating slice voices. At every slice boundary of the grid, chances weighted
    per slice decide whether the next slice repeats the previous one, replays an older one, is
    gated and panned, scratched or frozen into a looping stutter; otherwise it plays the live
    input. Buttons force each decision. No dry path.

    Threads: process, setParameter and tempoChanged on the audio thread; setData, getData and
    idle on the main thread. The 16 step weights and the groove cross as published copies
    (pointer exchange), read once per slice start. */
class BeatCutter : public EffectFrame
{
public:
    enum Index : std::int64_t
    {
        speed,
        repeat,
        repeatNow,
        reorder,
        reorderNow,
        gate,
        gateNow,
        gateTime,
        autoPan,
        scratch,
        scratchNow,
        scratchType,
        freeze,
        freezeNow,
        rate,
        randomRate,
        sweep,
        randomSweep,
        steps,
        primaryCount = 18,
        parameterCount = 19
    };
    using Weights = std::array<std::uint8_t, 16>;

    BeatCutter(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    void idle() override;
    /** Key 18 with 16 bytes: the step weights. */
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    /** Key 18: the step weights (16 bytes); key 20: the display slice (int32). */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    [[nodiscard]] int getSliceStarts() const noexcept { return sliceStarts; }
    [[nodiscard]] int getRepeats() const noexcept { return repeats; }
    [[nodiscard]] int getGatedSlices() const noexcept { return gatedSlices; }
    /** Slices that did anything but play the live input at full length. */
    [[nodiscard]] int getEvents() const noexcept { return events; }
    [[nodiscard]] double getNextBoundary() const noexcept { return nextBoundary; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    struct Voice
    {
        std::int32_t remaining = 0;
        std::int32_t segmentCountdown = 0;
        float rateFactor = 1.0f;
        float fade = 0.0f;
        float gainL = 1.0f, gainR = 1.0f;
        float fadeStep = 1.0f;
        std::int32_t segmentStart = 0, readIndex = 0;
        float fraction = 0.0f;
        float speed = 1.0f, speedStep = 0.0f, segmentMultiplier = 1.0f;
        float dcL = 0.0f, dcR = 0.0f;
        float dcCoefficient = 0.0f;
    };

    void writeFrame(float l, float r) noexcept;
    void renderVoices(float* outL, float* outR, std::int64_t frames) noexcept;
    void renderVoice(Voice& v, float* outL, float* outR, std::int64_t frames) noexcept;
    void startSlice(double position) noexcept;
    void startVoice(Voice& v, std::int32_t length, std::int32_t offsetFrames, int type, float pan) noexcept;
    [[nodiscard]] std::int32_t wrapFloat(std::int64_t index) const noexcept;
    [[nodiscard]] double beatsPerSampleNow() const noexcept;

    std::unique_ptr<float[]> ring;
    std::int32_t ringFloats = 0; ///< L
    std::int32_t writeIndex = 0;
    std::int32_t ms = 0;

    int slicesPerCycle = 16;
    float beatsPerSlice = 0.25f;
    int sliceIndex = 0;
    std::atomic<std::int32_t> displaySlice{0};
    std::int32_t displayCopy = 0;
    double nextBoundary = -1.0;
    std::int32_t history[8] = {};
    int historyCount = 0, historyPosition = 0;
    int repeatCounter = 0;
    float pan = 0.5f;
    int toggle = 0;

    float repeatProbability = 0.0f, reorderProbability = 0.0f, gateProbability = 0.0f, scratchProbability = 0.0f, freezeProbability = 0.0f;
    bool repeatButton = false, reorderButton = false, gateButton = false, scratchButton = false, freezeButton = false;
    float gateTimeValue = 0.33f, autoPanAmount = 0.125f;
    int scratchTypeIndex = 6;
    float freezeSegment = 0.0f, randomRateAmount = 0.0f, sweepValue = 0.0f, randomSweepAmount = 0.0f;

    Voice voices[2];

    Weights weightsEdit{};                    ///< the editing thread's copy
    Tolvane::PublishedPtr<Weights> weights;   ///< what slice starts read
    GrooveOffset groove;
    Tolvane::PublishedPtr<GrooveOffset> publishedGroove;
    std::atomic<std::uint32_t> grooveVersion{0};
    std::uint32_t grooveSeen = 0;
    int idleCountdown = 1;

    int sliceStarts = 0, repeats = 0, gatedSlices = 0, events = 0;
};
} // namespace Olvex::J5M
