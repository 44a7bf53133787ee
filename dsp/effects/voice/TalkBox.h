#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/Random.h"
#include "dsp/blocks/filters/LatticeFilter.h"
#include "dsp/effects/frame/EffectFrame.h"

namespace Olvex::J5M
{
/** Shapes its input with the formants of a vowel: each channel runs through an order-20
    all-pole lattice whose coefficients glide toward a row of a 42-row vowel table. The vowel
    position is the Vowel setting plus an LFO (six waveforms, free or tempo-synced) plus an
    envelope that follows the input level; between table rows the row is dithered at random.
    Each lattice keeps R state rows used in turn (3 at 44.1/48 kHz, 6 at 88.2/96, 12 at
    176.4/192), so it acts in z^R and its formants sit where they would at a third of 44.1 kHz. */
class TalkBox : public EffectFrame
{
public:
    static constexpr int vowelRows = 42;
    static constexpr int order = 20;

    /** The Vowel type: linear 0..1 shown as one of the 13 vowel names. */
    class xvParameterTypeVowel : public xvParameterTypeFloat
    {
    public:
        xvParameterTypeVowel() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };

    TalkBox(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    void tempoChanged(std::int32_t mask, double positionChange) noexcept override;
    [[nodiscard]] bool isTempoSyncable(std::int64_t index) const noexcept override { return index == 3; }
    /** Row 3 is the LFO rate while free and the division list while synced. */
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    /** 12: one float, the current vowel position 0..1 (size 4). */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    /** Gain and k1..k20 of a table row. */
    [[nodiscard]] static const float* vowelRow(int row) noexcept;
    /** The rows built from formants for the lattice of the 48 kHz class (16 kHz). */
    [[nodiscard]] static const float* highClassVowelRow(int row) noexcept;
    /** The gliding filter: gain, then k1..k20. */
    [[nodiscard]] const float* filterValues() const noexcept { return filter; }
    /** State rows of each lattice. */
    [[nodiscard]] int getRows() const noexcept { return ringRows; }
    [[nodiscard]] int getUpdateInterval() const noexcept { return updateGrid.period(); }
    [[nodiscard]] float getFormantScale() const noexcept { return formantScale; }
    [[nodiscard]] float getLfoPhase() const noexcept { return lfoPhase; }
    [[nodiscard]] float getLfoIncrement() const noexcept { return lfoIncrement; }
    [[nodiscard]] float getEnvelope() const noexcept { return envelope; }
    [[nodiscard]] float getMixTarget() const noexcept { return mixTarget; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void updateRate() noexcept;
    void controlUpdate() noexcept;
    /** The filter values table row asks for: its gain, then its coefficients read at the formant
        scale (order + 1 values into out). */
    void shapeRow(int row, float* out) const noexcept;
    [[nodiscard]] float lfoValue() const noexcept;

    // Derived ----
    FrameGrid updateGrid{32}; ///< the control updates, (int)(fs x 0.00073) frames, counted from the reset
    bool highRateClass = false;
    int rowTable = 0; ///< the vowel rows read: 0 at 14.7 kHz (44.1 kHz's), 1 built for 16 kHz, 2 for 11.025 kHz
    int ringRows = 3;
    float filter[order + 1] = {};
    LatticeFilter left, right;
    float vowel = 0.3f;
    float formantScale = 1.0f;
    float plainFormantScale = 1.0f; ///< the formant scale without the 48 kHz class's factor
    float updateScale = 1.0f;       ///< N / 32: per-update coefficients are for N frames, as at 44.1 kHz
    float glide = 0.0f; ///< 1000 / fs x N / 32 per update
    float mixTarget = 1.0f;
    BlockGlide mix;
    float threshold = 0.0f, attack = 0.0f, release = 0.0f, envelopeDepth = 0.0f;
    float peak = 0.0f, envelope = 0.0f;
    float lfoDepth = 0.0f;
    float cyclesPerBeat = 1.0f;
    bool synced = false;
    float vowelDisplay = 0.0f;
    NoiseGenerator noise;

    // LFO ----
    int waveform = 0;
    float lfoIncrement = 0.0f; ///< per update
    float lfoPhase = 0.0f;
    float held = 0.0f, slope = 0.0f;
};
} // namespace Olvex::J5M
