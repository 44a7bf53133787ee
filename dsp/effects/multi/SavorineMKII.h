#pragma once

#include "dsp/blocks/FrameGrid.h"
#include "dsp/blocks/filters/Biquad.h"
#include "dsp/effects/distortion/DigitalDistortion.h"
#include "dsp/effects/distortion/ProfiledDistortion.h"
#include "dsp/effects/distortion/VinylNoise.h"
#include "dsp/effects/eq/ProfiledEQ.h"
#include "dsp/effects/frame/EffectFrame.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/multi/EffectSwitch.h"
#include "dsp/effects/multi/VolumeMods.h"

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** A character multi-effect: six library effects in a fixed chain, each behind its own
    click-free switch (pitch modulation, profiled distortion, digital distortion, vinyl noise,
    volume modulation, timbre EQ), then a global stage of gain, switchable high-pass and low-pass
    and stereo width, with input and output peak meters. "Intensity" scales the depth offset of
    all six at once.

    Its parameter space is the union of its eleven own rows and the leading rows of its members,
    64 in all. It keeps no tail rule of its own: the flags go to the members unchanged. */
class SavorineMKII : public EffectFrame
{
public:
    enum Own
    {
        vibOn, distOn, digitalOn, noiseOn, volOn, eqOn, globalDepth, globalGain, globalHP, globalLP, globalWidth, ownCount
    };
    /** Rows of the union: own 0-10, then the members' exposed rows. */
    static constexpr int parameterCount = 64;
    static constexpr int memberCount = 6;

    /** High-pass frequency 20 x exp(n ln 300) Hz; "Off" with no unit below n = 0.01. */
    class xvParameterTypeHP : public xvParameterTypeExp
    {
    public:
        xvParameterTypeHP() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };
    /** Low-pass frequency 200 x exp(n ln 100) Hz; "Off" with no unit above n = 0.99. */
    class xvParameterTypeLP : public xvParameterTypeExp
    {
    public:
        xvParameterTypeLP() noexcept;
        void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
        void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    };

    SavorineMKII(xvDSP_Parent* parent, xvStreamInfo* info);

    bool setStreamInfo(xvStreamInfo* info) override;
    /** Own rows are stored and applied, member rows forwarded; every finite value is reported
        to the observer, whatever the index (indices from 64 on change nothing). A non-finite
        value is ignored. */
    void setParameter(std::int64_t index, float normalised) noexcept override;
    [[nodiscard]] float getParameter(std::int64_t index) const noexcept override;
    [[nodiscard]] const xvParameterInfo* getParameterInfo(std::int64_t index) const noexcept override;
    [[nodiscard]] std::int64_t getCount(int which) const noexcept override;
    /** The members' rows to their defaults; the own values stay. */
    void resetParameters() noexcept override;
    /** Main thread: every member's idle. */
    void idle() override;
    /** "imtl", "imtr", "omtl", "omtr": one float, the meter value of that peak (the peak halves
        on every read). Other keys: null. */
    const void* getData(std::int32_t key, std::int64_t* outSize) override;

    /** The member at chain position k (0 vibrato .. 5 timbre EQ). */
    [[nodiscard]] J5Effect& member(int k) noexcept;
    [[nodiscard]] const EffectSwitch& effectSwitch(int k) const noexcept { return switches[k]; }

protected:
    void parameterChanged(std::int64_t, float) noexcept override {}
    void renderBlock(float** in, float** out, std::int64_t frames, std::uint64_t* flags, std::int64_t offset) noexcept override;

private:
    void applyOwn(int index, float n) noexcept;

    // Members, constructed in this order; the switches run them in chain order.
    ProfiledEQ eq;
    DoubleVibrato vibrato;
    VinylNoise noise;
    DigitalDistortion digital;
    ProfiledDistortion distortion;
    VolumeMods volume;
    EffectSwitch switches[memberCount];

    std::unique_ptr<float[]> scratch[2]; ///< the switches' wet pair, one chunk long
    float* scratchPointers[2] = {nullptr, nullptr};
    std::int64_t scratchLength = 0;

    float own[ownCount] = {};

    // global stage
    float gainTarget = 1.0f, widthTarget = 1.0f;
    BlockGlide gain, width, hpOn, lpOn;
    float hpFrequency = 20.0f, hpOnTarget = 0.0f;
    Biquad hpA, hpB;
    float hpPosition = 0.0f, hpIncrement = 0.0f;
    float lpTarget = 20000.0f, lpCurrent = 20000.0f, lpOnTarget = 0.0f;
    Biquad lp;
    FrameGrid lpGrid; ///< the low-pass glide steps, before the last frame of each cell, on the frames rendered
    float lpGlide = 0.0f;

    PeakMeter meters[4]; ///< input left, input right, output left, output right
    float meterValue = 0.0f;
};
} // namespace Olvex::J5M
