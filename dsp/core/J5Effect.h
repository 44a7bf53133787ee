#pragma once

#include "DesignLimits.h"
#include "J5Surround.h"
#include "xvDSP.h"
#include "xvParameterType.h"
#include "xvParameterTypeStepped.h"

#include <cstdint>

namespace Olvex::J5M
{
/** Base of every audio effect of the library: a node that caches the stream values effects need
    per sample and carries the silence-tail protocol.

    Silence tail, which every effect's process follows (see silenceTail()): while the input is
    flagged silent the effect keeps rendering its tail for 0.2 s of frames, then reports silent
    output (0x2) and skips its work; non-silent input reloads the tail; setStreamInfo zeroes the
    countdown, so the next silent block reports silence at once. */
class J5Effect : public xvDSP, public J5Surround
{
public:
    /** With info, the cached fields come from it at once; otherwise at the first setStreamInfo
        with a record, which hosts call before the first process. */
    J5Effect(xvDSP_Parent* parent, xvStreamInfo* info) noexcept;
    ~J5Effect() override = default;

    /** Re-derives the cached values from info when it is not null, zeroes the silence countdown
        and stores info. Effects override it, call it first, then re-derive their coefficients,
        re-apply their parameters and clear their delay lines. */
    bool setStreamInfo(xvStreamInfo* info) override;

    /** One-pole coefficient of f = frequency / sample rate: f (2 pi + 17.7 (f^2 - f)), a
        polynomial close to 1 - exp(-2 pi f) (0.061 at 0.01, 0.469 at 0.1), with f held in
        0..maxDesignRatio (a NaN reads 0). */
    [[nodiscard]] static float onePoleCoefficient(float f) noexcept;

    /** True when no sample of the first max(channels, 1) channels in offset .. offset + frames - 1
        exceeds 1e-6 in magnitude; true for frames <= 0. */
    [[nodiscard]] static bool isSilent(float* const* buffers, std::int64_t frames, std::int64_t offset, int channels) noexcept;

    [[nodiscard]] float getSampleRate() const noexcept { return sampleRate; }
    [[nodiscard]] float getInverseSampleRate() const noexcept { return inverseSampleRate; }
    /** Per-sample step of parameter smoothing: 32 / rate, or 1 / block size when that settles
        within one block. */
    [[nodiscard]] float getSmoothingFactor() const noexcept { return smoothingFactor; }
    /** 0.2 s of frames. */
    [[nodiscard]] std::int64_t getTailLength() const noexcept { return tailLength; }
    [[nodiscard]] std::int64_t getSilenceCountdown() const noexcept { return silenceCountdown; }

protected:
    /** The silence-tail step at the start of process: true when the effect must report silence
        now (0x2 is set; the effect clears what would ring on and returns without writing);
        false when it renders the block (0x2 is removed). */
    bool silenceTail(std::uint64_t* flags, std::int64_t frames) noexcept { return silenceTail(flags, frames, false); }
    /** The same step for an effect with work under way (busy: a crossfade or ramp still running):
        while busy, a silent block whose tail has run out is rendered all the same. */
    bool silenceTail(std::uint64_t* flags, std::int64_t frames, bool busy) noexcept;

    std::int64_t silenceCountdown = 0; ///< frames of silent input still rendered
    std::int64_t tailLength = 0;       ///< (int)(0.2 x sample rate)
    float smoothingFactor = 0.0f;
    float sampleRate = 0.0f;           ///< Hz
    float inverseSampleRate = 0.0f;

private:
    void cacheStreamValues(const xvStreamInfo& info) noexcept;
};

/** Delay ratio of two channels, 0..100 in steps shown as "50:100" .. "100:100" .. "100:50";
    parses "100:50" (1), "50:100" (0), "100" (0.5). */
class xvParameterTypeDelayRatio : public xvParameterTypeFloat
{
public:
    xvParameterTypeDelayRatio() noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
};

/** LFO rate min..max through 1 at the centre: linear below it (slope k1 = 2 (1 - min)),
    steepening cubic above it (k2 = 8 (max - (2 - min))). */
class xvParameterTypeLfoRate : public xvParameterTypeFloat
{
public:
    xvParameterTypeLfoRate(const char* unit, float min, float max) noexcept;
    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;

private:
    float k1;
    float k2;
};

// Shared instances, built once at program start and read-only afterwards ----

/** ln 2 / 12: exp(semitones x factor) is a frequency ratio. */
inline constexpr float semitoneLogFactor = 0.057762265f;

extern const xvParameterTypeString outInType;                                ///< "Out|In"
extern const xvParameterTypeDelayRatio delayRatioType;                       ///< 0..100
extern const xvParameterTypeLfoRate lfoRateType;                             ///< "Hz", 0.01..10
extern const xvParameterTypeExp lowFreqType;                                 ///< "Hz", 20..1000
extern const xvParameterTypeExp highFreqType;                                ///< "Hz", 1000..20000
extern const xvParameterInterpolated<xvParameterTypeExp> lowFreqTableType;   ///< "Hz", 20..1000
extern const xvParameterInterpolated<xvParameterTypeExp> highFreqTableType;  ///< "Hz", 1000..20000
extern const xvParameterInterpolated<xvParameterTypedB> gainTableType;       ///< "%+.1f" "dB", -100..0, flag 0
extern const xvParameterInterpolated<xvParameterTypedB> boostGainTableType;  ///< "%+.1f" "dB", -100..12, flag 0
} // namespace Olvex::J5M
