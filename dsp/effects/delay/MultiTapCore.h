#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <memory>

namespace Olvex::J5M
{
/** The value types of the rows both multi-tap delays share. */
namespace MultiTapTypes
{
extern const xvParameterTypeOnOff onOff;
extern const xvParameterTypePercent percent; ///< "%.0f" "%", 0..100
extern const xvParameterTypeString fromList; ///< "Tap 1" .. "Tap 5"
extern const xvParameterTypeString toList;   ///< "Input", "Tap 1" .. "Tap 5"
extern const xvParameterTypedB level;        ///< "%+.1f" "dB", -100..0
extern const xvParameterTypePan pan;         ///< "LCR", 0..200
} // namespace MultiTapTypes

/** The multi-tap delays' shared engine: a main line (input and feedback) and a clean line
    (input only), both written downward at one index; the band-limited input sum; the feedback
    from the From distance into the To distance through the same band limits, crossfaded when
    the routing changes; and five taps read after the lines took their frames, each
    crossfading to a pending delay and gain set. Channels: 2 (MultiTapDelay) or 5
    (MultiTapSurround: left, right, left surround, right surround, centre). */
template <int Channels>
class MultiTapCore : public EffectFrame
{
public:
    static constexpr int tapCount = 5;

    /** Where a form's rows stand, and its presets. Rows 0-6 are the same in both forms (Sync,
        Delay, Feedback, From, To, Low Cut, High Cut); Mix, the five taps and Preset follow at the
        form's own indices, each tap as rowsPerTap rows: switch, delay, level, pan and what the
        form adds. A preset record holds the normalised values of the tap rows, one float each. */
    /** Rows 0-6, the same in both forms. */
    struct SharedRow
    {
        enum : std::int64_t { sync, delay, feedback, from, to, lowCut, highCut };
    };
    struct RowLayout
    {
        std::int64_t mix;
        std::int64_t tap1;
        std::int64_t rowsPerTap;
        std::int64_t preset;
        const xvParameterTypeString* presetList; ///< the Preset row's items
        const void* presets;                     ///< one record per item
        int presetCount;
        std::int64_t recordSize;                 ///< bytes of one record
    };

    struct Tap
    {
        std::int32_t delayA = 0, delayB = 0, pending = -1;
        float gainA[Channels] = {}, gainB[Channels] = {}, target[Channels] = {};
        float crossfade = 0.0f, step = 0.0f;
    };

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    /** Key = the Preset row's index: the selected preset record; that key + 2: non-null when the
        feedback forms a loop (From beyond To); + 3: non-null when the synced delay fitted. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    /** Sets the tap rows from a preset record as getData hands it out; false (nothing set) for
        a null record or one of another size. Values pass setParameter's checks, so a stored
        value outside 0..1 is limited and a non-finite one ignored. */
    bool applyPresetRecord(const void* data, std::int64_t size) noexcept;
    /** The Delay row and the tap-delay rows. */
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;

    // Read by tests.
    [[nodiscard]] float getDelay() const noexcept { return delay; }
    [[nodiscard]] bool delayFits() const noexcept { return fits; }
    [[nodiscard]] const Tap& getTap(int k) const noexcept { return taps[k]; }
    [[nodiscard]] std::int64_t getFromTarget() const noexcept { return fromTarget; }
    [[nodiscard]] std::int64_t getToTarget() const noexcept { return toTarget; }
    [[nodiscard]] std::int64_t getLineLength() const noexcept { return lineLength; }
    [[nodiscard]] float getFeedbackTarget() const noexcept { return feedbackTarget; }
    [[nodiscard]] float getHighCutCoefficient() const noexcept { return highCoef; }

protected:
    MultiTapCore(xvDSP_Parent* parent, xvStreamInfo* info, const RowLayout& rowLayout) noexcept
        : EffectFrame(parent, info), layout(rowLayout)
    {
    }

    /** What the rows both forms share drive: rows 0-6, Mix, Preset and the tap rows (a form's
        own rows are its to handle). Every call clears the snapped flag. */
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    /** Recomputes the delay (samples) and re-derives the taps; the class supplies the length. */
    virtual void computeDelay(bool announce) noexcept = 0;
    /** Sets tap k's pending delay and target gains from its rows. */
    virtual void applyTap(int k) noexcept = 0;
    /** Re-applies the five tap-delay rows (after the delay changed). */
    void reapplyTapDelays() noexcept;
    [[nodiscard]] bool isTapDelayRow(std::int64_t index) const noexcept
    {
        return index > layout.tap1 && index < layout.preset && (index - layout.tap1) % layout.rowsPerTap == 1;
    }
    /** Sizes and clears the lines and finishes every glide; the caller has re-applied its rows. */
    void prepareLines();
    void finishGlides(float inputFadeValue) noexcept;
    /** Sets tap k's pending delay (fraction of the delay) and target gains. */
    void setTapTargets(int k, float fraction, const float* gains) noexcept;
    void setLowCut(float v) noexcept;
    void setHighCut(float v) noexcept;
    /** Samples per beat of the stream information; 0 when it has none that is usable. */
    [[nodiscard]] float streamSamplesPerBeat() const noexcept;
    /** The block: silence rule, input, feedback and taps. wide: all Channels inputs form the sum. */
    bool renderLines(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset, bool wide) noexcept;

    const RowLayout layout;
    std::unique_ptr<float[]> mainLine, cleanLine;
    std::int64_t write = 0;
    std::int64_t lineLength = 0;
    std::int64_t newFrom = 0, from = 0, fromTarget = 0;
    std::int64_t newTo = 0, to = 0, toTarget = 0;
    float dryTarget = 1.0f, dry = 1.0f;
    float wet = 0.0f;
    float feedbackTarget = 0.0f, feedback = 0.0f;
    float routingCrossfade = 0.0f;
    float crossfadeStep = 0.0f;
    float inputFade = 0.0f;
    float delay = 0.0f;
    float inHigh = 0.0f, fbHigh = 0.0f, lowCoef = 0.0f;
    float inLow = 0.0f, fbLow = 0.0f, highCoef = 1.0f;
    bool synced = true;
    bool snapped = false;
    bool fits = true;
    Tap taps[tapCount];

private:
    std::int64_t answer = 0; ///< what the yes answers of getData point to
    /** Frame i of one tap, read at write index w after the lines took that frame. */
    void renderTapFrame(Tap& tap, float* const* out, std::int64_t i, std::int64_t w) noexcept;
    /** A block of one tap after the lines took it (write index w0 at its first frame): frames
        that crossfade go through renderTapFrame, the settled rest in one loop. */
    void renderTapBlock(Tap& tap, float* const* out, std::int64_t frames, std::int64_t offset, std::int64_t w0) noexcept;
    /** Frames of a settled tap from write index w on: one read per frame at the set in use. */
    void renderTapPlain(const Tap& tap, float* const* out, std::int64_t frames, std::int64_t offset, std::int64_t w) noexcept;
};
} // namespace Olvex::J5M
