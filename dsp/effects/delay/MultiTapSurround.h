#pragma once

#include "MultiTapCore.h"

#include <atomic>

namespace Olvex::J5M
{
/** The five-channel multi-tap delay (left, right, left surround, right surround, centre): each
    tap's "Rear" moves it from the front pair to the surround pair; the synced delay is a
    continuous number of sixteenths. getData: key 34 the selected preset record (100 bytes),
    36 the feedback-loop answer, 37 the delay-fits answer. */
class MultiTapSurround : public MultiTapCore<5>
{
public:
    enum Parameter
    {
        sync, delayRow, feedbackRow, fromRow, toRow, lowCut, highCut, centreOutput, mix, tap1 = 9, preset = 34, count
    };
    static constexpr int presetCount = 6;

    /** A preset: the normalised values of rows 9 to 33 (stored as they are: "Four Taps" holds a
        pan of 1.1). */
    struct PresetRecord
    {
        float values[25];
    };
    static_assert(sizeof(PresetRecord) == 100, "a MultiTapSurround preset record is 100 bytes");
    static const PresetRecord presets[presetCount];

    /** The value type of this instance's five tap-delay rows: a tap's absolute time, linear in
        the normalised value, over a span that follows "Sync" and "Delay": 16 x Delay sixteenths
        shown "%.2f" "/16th" when synced, else 4 x Delay^2 seconds shown in "ms" below 0.9995 s
        and in "s" above. Typed text is read in the same unit (a number above the span as
        milliseconds, as the delay row reads it).
        The span is set on the audio thread and read by any thread, hence atomic. */
    class xvParameterTypeTapDelay final : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeTapDelay() noexcept : xvParameterTypeFloat(nullptr, nullptr, 0.0f, 4.0f) {}
        /** span: sixteenths when synced, seconds when not. */
        void setSpan(bool synced, float span) noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
        [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
        [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;

    private:
        std::atomic<bool> syncedText{true};
        std::atomic<float> spanValue{8.0f};
    };

    MultiTapSurround(xvDSP_Parent* parent, xvStreamInfo* info);

    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    [[nodiscard]] int outputChannels() const noexcept override { return 5; }
    void computeDelay(bool announce) noexcept override;
    void applyTap(int k) noexcept override;

private:
    void updateTapDelaySpan() noexcept;
    xvParameterTypeTapDelay tapDelayType;
    xvParameterInfo tapDelayRows[tapCount]; ///< the table's tap-delay rows with this instance's type
    float centreAmount = 0.0f;
};
} // namespace Olvex::J5M
