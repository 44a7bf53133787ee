#pragma once

#include "dsp/effects/frame/EffectFrame.h"

#include <cstddef>
#include <memory>

namespace Olvex::J5M
{
/** A guitar or bass amplifier: two tube-like preamp stages with their own DC servo, a bright
    (top boost) band between them, a power stage, a bass/mid/treble tone stack and a cabinet
    (mid resonance, two-tap comb, high cut, low cut) whose twelve settings come from eleven
    cabinet presets. One or two channels.

    Both channels run together as one four-lane vector per sample (xsimd; lanes 0 and 1 carry
    left and right, lanes 2 and 3 zeros); the scalar form runs the same per-sample code on
    plain floats and gives the same samples.

    Tail rule: as the frame's, except that a silent block after the tail ran out is still
    rendered in full (the output-silent flag stays set) while a parameter change is pending. */
class AmpSimulator : public EffectFrame
{
public:
    enum Row : std::int64_t
    {
        driveRow = 0,    ///< 0..11
        softClip = 1,    ///< 0..100 %
        topBoost = 2,    ///< 0..100 %
        biasRow = 3,     ///< 0..100 %
        bass = 4,        ///< -12..+12 dB
        mid = 5,         ///< -12..+12 dB
        midFreq = 6,     ///< 250..4000 Hz
        treble = 7,      ///< -12..+12 dB
        outputRow = 8,   ///< -12..+12 dB
        cabModel = 9,    ///< one of the eleven cabinet presets
        stereoRow = 10,  ///< "Mono", "Stereo"
        lowF = 11,       ///< rows 11-22: the cabinet settings "Cab Model" writes
        lowQ = 12,
        midF = 13,
        midQ = 14,
        midG = 15,
        midShelf = 16,
        comb1 = 17,
        comb2 = 18,
        combMix = 19,
        highF = 20,
        highQ = 21,
        trim = 22
    };
    static constexpr std::int64_t rowCount = 23;
    static constexpr std::int64_t primaryCount = 11;
    static constexpr int cabinetCount = 11;
    static constexpr int cabinetSettings = 12;
    /** The normalised values each "Cab Model" item writes to rows 11-22, in item order. */
    static const float cabinetPresets[cabinetCount][cabinetSettings];

    AmpSimulator(xvDSP_Parent* parent, xvStreamInfo* info);

    /** Sizes (only when the rate changes it) and clears the comb ring and every signal state,
        re-applies every row in order and snaps every glide. */
    bool setStreamInfo(xvStreamInfo* info) override;

    /** Vector lanes (default) or the scalar loop; both give the same output. */
    void setUseLanes(bool lanes) noexcept { useLanes = lanes; }

    /** svf(f, q) = sqrt(d^2 + 2a) - d with a = 1 - cos(2 pi f / fs), d = 0.5 a q; below
        44.1 kHz f is taken at most 0.45 fs. */
    [[nodiscard]] static float svfCoefficient(float hz, float q, float rate) noexcept;

    [[nodiscard]] float getPreGainTarget() const noexcept { return gTarget; }
    /** The inter-stage low-pass coefficient k the glide moves toward: onePole of its corner. */
    [[nodiscard]] float getInterStageTarget() const noexcept { return kTarget; }
    [[nodiscard]] float getCompensation() const noexcept { return comp; }
    /** The power stage's clip limit the settings ask for: 2 with drive, 10000 when Drive is near
        zero. The stage itself takes the limit from its gliding cubic term, so it clips at 2 until
        that term has fallen near zero. */
    [[nodiscard]] float getClipLimit() const noexcept { return clipLimit; }
    [[nodiscard]] float getCubicTarget() const noexcept { return c3Target; }
    [[nodiscard]] float getPowerGainTarget() const noexcept { return c2Target; }
    [[nodiscard]] float getOutputGainTarget() const noexcept { return outTarget; }
    [[nodiscard]] float getOutputGain() const noexcept { return outGain.current; }
    [[nodiscard]] float getBias() const noexcept { return bias; }
    [[nodiscard]] int getTap1() const noexcept { return tap1; }
    [[nodiscard]] int getTap2() const noexcept { return tap2; }
    /** Slots of the comb ring: (int)(0.01 fs) + 1. */
    [[nodiscard]] int getRingSlots() const noexcept { return ringSlots; }
    [[nodiscard]] float getHighCutCoefficient() const noexcept { return coefficients.ch; }
    [[nodiscard]] float getHighCutDamping() const noexcept { return coefficients.e; }
    [[nodiscard]] bool isStereo() const noexcept { return stereo; }

protected:
    void parameterChanged(std::int64_t index, float normalised) noexcept override;
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    /** Set by setParameter and setStreamInfo; read per block. */
    struct Coefficients
    {
        float a60 = 0.0f, c5500 = 0.0f;            ///< DC servos, top-boost band
        float gb = 0.0f, kb = 0.0f, gm = 0.0f;     ///< tone stack: bass gain and corner, mid gain
        float cm = 0.0f, ct = 0.0f;                ///< tone stack: mid and treble sections
        float cl = 0.0f, ql = 2.0f;                ///< low cut
        float cmid = 0.0f, qm = 2.0f;              ///< cabinet mid
        float gMid = 0.0f, gShelf = 0.0f, gComb = 0.0f;
        float ch = 0.0f, e = 1.0f;                 ///< high cut
    };
    /** The values one sample shares between the channels. */
    struct Shared
    {
        float twoG, g, comp, tb, c2comp, c3, k, bias, out, limit;
    };
    /** Signal states, one value per lane (the order the state array keeps them in). */
    enum State : int
    {
        s1, s2, s3, s4, b5, l5, s5, bassLow, midBand, midLow, trebleBand, trebleLow,
        cabBand, cabLow, highBand, highLow, previousSum, lowBand, lowLow, stateCount
    };
    struct RingDeleter
    {
        void operator()(float* p) const noexcept;
    };

    template <bool Lanes, bool Ramping>
    void render(const float* inL, const float* inR, float* outL, float* outR, std::int64_t frames) noexcept;
    Shared shared() const noexcept;
    void advanceShared() noexcept;
    void clearStates() noexcept;
    void updateTaps() noexcept;
    void updateHighCut() noexcept;
    [[nodiscard]] float onePole(float hz) const noexcept;
    [[nodiscard]] float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }

    // Targets and running values ----
    float gTarget = 0.25f, tbTarget = 0.0f, c2Target = 0.5f, c3Target = 0.0f, outTarget = 0.0f, kTarget = 0.0f;
    float biasTarget = 0.1f;
    BlockGlide g, tb, c2, c3, outGain, k;
    float bias = 0.1f;
    float comp = 256.0f;       ///< power-stage compensation: 1 above g = 4, else 16 / g^2
    float clipLimit = 10000.0f;
    Coefficients coefficients;
    int tap1 = 1, tap2 = 1;    ///< comb taps D1, D2 in samples
    bool stereo = true;
    bool changed = false;
    bool useLanes = true;

    // State ----
    alignas(16) float states[stateCount][4] = {};
    std::unique_ptr<float[], RingDeleter> ring; ///< ringSlots x 4 lanes, 32-byte aligned
    int ringSlots = 0;
    int writePosition = 0;     ///< counts down, wraps from 0 to ringSlots - 1
};
} // namespace Olvex::J5M
