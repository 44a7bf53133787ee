#pragma once

#include "MultiTapCore.h"

namespace Olvex::J5M
{
/** Five-tap stereo delay on one mono line: the band-limited input sum, five taps with switch,
    level and pan at fractions of the delay time, and feedback from one tap ("From") into the
    input or another tap ("To"), so the repeats cycle over the stretch between them. Free
    (0..4 s, square law) or synced time. getData: key 28 the selected preset record (80 bytes),
    30 non-null when the feedback forms a loop, 31 non-null when the synced delay fitted. */
class MultiTapDelay : public MultiTapCore<2>
{
public:
    enum Parameter
    {
        sync, delayRow, feedbackRow, fromRow, toRow, lowCut, highCut, mix, tap1 = 8, preset = 28, count
    };
    static constexpr int presetCount = 17;

    /** A preset: the normalised values of rows 8 to 27. */
    struct PresetRecord
    {
        float values[20];
    };
    static_assert(sizeof(PresetRecord) == 80, "a MultiTap preset record is 80 bytes");
    static const PresetRecord presets[presetCount];

    /** The delay row's type: free, 4 n^2 seconds shown in " ms" below 0.9995 s, else " s";
        synced, n x max "/16th". Its plain value is linear. */
    class xvParameterTypeDelay : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeDelay(float max, bool syncedText, bool squareLaw, const char* msUnit, const char* sUnit) noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
        [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;

    private:
        bool syncedText;
        bool squareLaw;
        const char* msUnit;
        const char* sUnit;
    };

    MultiTapDelay(xvDSP_Parent* parent, xvStreamInfo* info);

    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;
    void computeDelay(bool announce) noexcept override;
    void applyTap(int k) noexcept override;
};
} // namespace Olvex::J5M
