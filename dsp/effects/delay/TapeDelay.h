#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/HalfBandPair.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** Tape echo with four playback heads: the input sum and the heads' feedback are driven into a
    biased soft saturator, filtered and recorded onto a four-second loop of tape at the tape's
    own rate; flutter (low-passed noise) and wow (a slow wave) move the tape, and a write head
    lays a sample down each time the tape has moved one. Four taps read at fractions of the
    delay with their own switch, level, pan and feedback. getData key 33: the selected preset
    record (80 bytes). 'J5zz' limits every tap feedback to 0.25. */
class TapeDelay : public EffectFrame
{
public:
    enum Parameter
    {
        sync, time, speedRow, input, output, feedbackRow, highpass, lowpass, flutRate, flutter, wowRate, wow, mix, on1, preset = 33,
        count
    };
    static constexpr int tapCount = 4;
    static constexpr int presetCount = 5;

    /** A preset: the normalised values of rows 13 to 32. */
    struct PresetRecord
    {
        float values[20];
    };
    static_assert(sizeof(PresetRecord) == 80, "a TapeDelay preset record is 80 bytes");
    static const PresetRecord presets[presetCount];

    struct Tap
    {
        float delayTarget = 0.0f, delay = 0.0f, levelTarget = 0.0f, level = 0.0f, panTarget = 0.5f, pan = 0.5f, feedbackTarget = 0.0f,
              feedback = 0.0f;
    };

    /** decibelTapLevels: the tap "Mix" rows are decibel rows (level n^2); else percent (level n). */
    TapeDelay(xvDSP_Parent* parent, xvStreamInfo* info, bool decibelTapLevels = true);

    bool setStreamInfo(xvStreamInfo* info) override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** Sets the tap rows from a preset record as getData hands it out; false (nothing set) for
        a null record or one of another size. Values pass setParameter's checks, so a stored
        value outside 0..1 is limited and a non-finite one ignored. */
    bool applyPresetRecord(const void* data, std::int64_t size) noexcept;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == time; }
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

    // Read by tests.
    [[nodiscard]] float getTapeRate() const noexcept { return tapeRate; }
    [[nodiscard]] std::int32_t getBufferLength() const noexcept { return bufferLength; }
    [[nodiscard]] float getBaseDelay() const noexcept { return baseDelay; }
    [[nodiscard]] float getSpeedTarget() const noexcept { return speedTarget; }
    [[nodiscard]] float getWetGain() const noexcept { return wetGain; }
    [[nodiscard]] const Tap& getTap(int k) const noexcept { return taps[k]; }
    [[nodiscard]] std::int32_t getWriteIndex() const noexcept { return write; }
    [[nodiscard]] const FrameGrid& getRetuneGrid() const noexcept { return retuneGrid; }
    /** A tape read position made safe: non-finite becomes 0, finite is kept inside the tape. */
    [[nodiscard]] float safePosition(float pos) const noexcept;

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void applyTapLevel(int k) noexcept;
    void applyFeedbacks() noexcept;
    void applyOutputMix() noexcept;
    void finishGlides() noexcept;
    float tapeRate = 44100.0f;
    std::unique_ptr<float[]> tape;
    std::int32_t bufferLength = 0;
    std::int32_t write = 0;
    bool synced = false;
    float baseDelay = 0.0f;
    float speedTarget = 1.0f, speed = 1.0f;
    float inputTarget = 1.0f, inputGain = 1.0f;
    float dryTarget = 1.0f, dry = 1.0f;
    float wetGain = 0.0f;
    float flutterDepth = 0.0f, flutterValue = 1.0f, flutterCoef = 0.0f;
    float headPosition = 0.0f;
    float wowDepth = 0.0f, wowIncrement = 0.0f, wowPhase = 0.0f;
    float highL = 0.0f, highR = 0.0f, highRecord = 0.0f, highCoef = 0.0f;
    float lowpassFrequency = 0.7f, appliedLowpass = -1.0f;
    FrameGrid retuneGrid{16}; ///< the tape filters' retunings, counted from the reset
    float history[3] = {};
    HalfBandPair recordFilter{}, leftFilter{}, rightFilter{}, feedbackFilter{};
    Tap taps[tapCount];
    const bool decibelLevels;
};
} // namespace Olvex::J5M
