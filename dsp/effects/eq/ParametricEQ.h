#pragma once

#include "dsp/blocks/filters/EQFilter.h"
#include "dsp/effects/frame/EffectFrame.h"

#include <atomic>
#include <memory>

namespace Olvex::J5M
{
/** Stereo six-band equaliser: a low cut of 6..24 dB/oct, a low shelf or bell, two bells, a high
    shelf or bell, a high cut and an output gain, on eight EQFilter sections and one gain stage.
    Every change crossfades over about 20 ms. getData 27 answers the magnitude curve in dB
    (count from key 26) and "omtl"/"omtr" the output peaks.

    Under a patch, getData 28 answers the curve of a shadow equaliser, built on the first ask
    (main thread; it allocates): a second ParametricEQ without a parent that follows every
    parameter change, its continuous rows at the values the patch reports for this part
    (J5PartQueries). Without a patch parent key 28 answers null.

    The rows whose value type follows the band type (LowGain, LowQ, HighGain, HighQ) and
    LowMidFreq (wider in the reduced mode) are held as atomic pointers to process-wide rows, so
    getParameterInfo on the user-interface side reads a whole row. */
class ParametricEQ : public EffectFrame
{
public:
    /** Frequency in Hz of point k of the curve computeCurve made last (0 outside it). */
    [[nodiscard]] float curveFrequency(std::int64_t k) const noexcept;
    enum Row : std::int64_t
    {
        lowCutFreq = 0, lowCutType, lowCutIn, lowFreq, lowGain, lowQ, lowType, lowIn,
        lowMidFreq, lowMidGain, lowMidQ, lowMidIn, highMidFreq, highMidGain, highMidQ, highMidIn,
        highFreq, highGain, highQ, highType, highIn, highCutFreq, highCutType, highCutIn, gain,
        rowCount
    };
    /** Section order of the signal path. */
    enum Section : int { lowCut1 = 0, lowCut2, lowBand, lowMidBand, highMidBand, highBand, highCut1, highCut2, sectionCount };

    static constexpr std::int32_t keyPointCount = 26;
    static constexpr std::int32_t keyCurve = 27;
    static constexpr std::int32_t keyShadowCurve = 28;
    static constexpr std::int32_t keyReducedMode = 1089;
    static constexpr int maxPoints = 512;

    ParametricEQ(xvDSP_Parent* parent, xvStreamInfo* info);
    ~ParametricEQ() override;

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Stores n, redesigns what the row drives, then notifies (rows 4 and 5, or 17 and 18, are
        re-notified before a band-type row, since their texts change with it). */
    void setParameter(std::int64_t index, float normalised) noexcept override;
    bool setData(std::int32_t key, const void* data, std::int64_t size) override;
    const void* getData(std::int32_t key, std::int64_t* outSize) override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override;

    [[nodiscard]] const EQFilter& section(int i) const noexcept { return sections[i]; }
    [[nodiscard]] const EQGainStage& gainStage() const noexcept { return output; }
    [[nodiscard]] bool isReduced() const noexcept { return reduced; }
    [[nodiscard]] std::int32_t getPointCount() const noexcept { return pointCount; }
    /** The shadow equaliser, once key 28 built it under a patch; null before. */
    [[nodiscard]] const ParametricEQ* getShadow() const noexcept { return shadow.get(); }

protected:
    /** The five-channel form: its own table, no meters, no reduced mode, no re-notification. */
    ParametricEQ(xvDSP_Parent* parent, xvStreamInfo* info, const ParameterRow* table, bool surroundForm);

    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

    /** The tail step of both forms: true when the block is skipped (outputs untouched). */
    bool skipSilentBlock(std::uint64_t* flags, std::int64_t frames, bool reducedSet) noexcept;
    /** Gain stage in -> out, then the eight sections in place on channels outputs. */
    void renderChannels(float** in, float** out, int channels, std::int64_t frames, std::int64_t offset) noexcept;
    /** Computes the key-27 curve; answers the buffer and its size in bytes. */
    const float* computeCurve(std::int64_t* outSize) noexcept;
    [[nodiscard]] bool anyChangePending(bool reducedSet) const noexcept;

    EQFilter sections[sectionCount];
    EQGainStage output;

private:
    void applyRow(std::int64_t index) noexcept;
    void applyCut(bool low) noexcept;
    void applyShelfBand(bool low) noexcept;
    void applyBell(int sectionIndex, std::int64_t firstRow) noexcept;
    [[nodiscard]] float frequencyOf(std::int64_t index) const noexcept;
    void setGlide(bool on) noexcept;
    /** Passes a row's change on to the shadow, when there is one. */
    void forwardToShadow(std::int64_t index, float n) noexcept;
    const void* shadowCurve(std::int64_t* outSize);

    const bool surround;
    const ParameterRow* const rowTable; ///< the stereo or the five-channel table
    std::atomic<const ParameterRow*> lowGainRow, lowQRow, highGainRow, highQRow, lowMidFreqRow;
    bool reduced = false;

    std::int32_t pointCount = maxPoints;
    float curve[maxPoints] = {};
    float points[maxPoints] = {};
    float magnitudes[maxPoints] = {};
    float product[maxPoints] = {};

    // The peaks are raised by process and halved by the user-interface side's reads: relaxed
    // atomics, so a read is never torn (a peak raised between a read and its halving may be lost).
    std::atomic<float> peakLeft{0.0f}, peakRight{0.0f};
    float lastLeft = 0.0f, lastRight = 0.0f;
    float meterReading = 0.0f;
    std::atomic<bool> meterActive{false};
    std::unique_ptr<ParametricEQ> shadow;
};
} // namespace Olvex::J5M
