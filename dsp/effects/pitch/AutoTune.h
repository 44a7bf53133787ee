#pragma once

#include "AutoTuneVoice.h"

#include "dsp/blocks/filters/Biquad.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Automatic pitch correction of a monophonic voice: the stereo input summed to mono and
    high-passed feeds one AutoTuneVoice; for each detected period the effect picks the nearest
    allowed note of the key and scale (with hysteresis), glides the correction toward it with
    the retune time and answers the corrected frequency. The result, lifted about 3.5 dB above
    8 kHz, goes to both outputs; there is no dry path. "tune" and "note" show the correction. */
class AutoTune : public EffectFrame, public AutoTuneVoiceUser
{
public:
    enum Index : std::int64_t
    {
        retuneTime,
        detection,
        range,
        key,
        scale,
        reference,
        parameterCount
    };
    enum Scale : int
    {
        major,
        minor,
        chromatic = 9
    };

    AutoTune(xvDSP_Parent* parent, xvStreamInfo* info);

    /** With a record: sizes the rings and the voice; with null: clears them, keeping sizes. */
    bool setStreamInfo(xvStreamInfo* info) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    void idle() override {}
    float correctPitch(int voiceId, bool locked, float frequencyHz, float periodMs) override;

    AutoTuneVoice& getVoice() noexcept { return voice; }
    /** Current correction r in semitones. */
    [[nodiscard]] float getCorrection() const noexcept { return correction; }
    [[nodiscard]] int getNoteIndex() const noexcept { return noteIndex.load(std::memory_order_relaxed); }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void resetState() noexcept;

    AutoTuneVoice voice;
    std::unique_ptr<float[]> inputRing, decimatedRing;
    int inputSize = 0, decimatedSize = 0;
    int inputCapacity = 0, decimatedCapacity = 0;
    int inputWrite = 0, decimatedWrite = 0;
    float group[4] = {};
    int groupCount = 0;
    float highPassA = 0.0f, highPassB = 0.0f, highPassCoefficient = 0.0f;
    float decimationY1 = 0.0f, decimationY2 = 0.0f, decimationCoefficient = 0.0f;
    Biquad shelf;

    std::atomic<int> rangeIndex{2};
    std::atomic<bool> rangeChanged{false};
    int keyIndex = 0, scaleIndex = minor;
    float referenceHz = 440.0f;
    float retuneMs = 31.6f, mappedRetuneMs = 80.0f;
    float maximumStep = 2.0f;
    float correction = 0.0f;
    float timeLocked = 0.0f;
    float previousTarget = -100.0f;
    std::atomic<int> noteIndex{-1};
    std::atomic<float> shownCorrection{0.0f};
    float tuneCopy = 0.0f;
    char noteText[4] = {};
};
} // namespace Olvex::J5M
