#pragma once

#include "dsp/core/xvParameterType.h"

namespace Olvex::J5M
{
/** An envelope stage time: normalised 0..1 to seconds 0..maximum on a curve that is quadratic up
    to n = 0.5 (maximum / 100 there) and exponential above, so short times get fine control and
    long ones are still reached. Text in ms below 0.995 s, in s above. The parse reads seconds and
    ignores any unit (a typed 250 is 250 s). */
class J5EnvelopeTime : public xvParameterTypeFloat
{
public:
    /** maximumSeconds: the time at n = 1 (above 0). */
    explicit J5EnvelopeTime(float maximumSeconds) noexcept;

    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
    [[nodiscard]] float textToNormalised(const char* text, float current) const noexcept override;
    [[nodiscard]] float normalisedToValue(float normalised) const noexcept override;

    /** The stage-time curve for a maximum M in seconds; the envelope generator uses it directly. */
    [[nodiscard]] static float stageTime(float normalised, float maximumSeconds) noexcept;
};

/** The same mapping and parse, shown as a count of sixteenth notes ("/16th"). */
class J5EnvelopeTimeSync : public J5EnvelopeTime
{
public:
    using J5EnvelopeTime::J5EnvelopeTime;

    void getValueText(char* out, std::size_t capacity, float normalised) const noexcept override;
    void getUnitText(char* out, std::size_t capacity, float normalised) const noexcept override;
};

/** Shared instances: stage times up to 100 s (the envelope's own curve), a plain 30 s type, a
    sync type up to 800 sixteenths and the start delay up to 5 s. */
[[nodiscard]] const J5EnvelopeTime& envelopeStageTimeType() noexcept;
[[nodiscard]] const J5EnvelopeTime& envelopeShortTimeType() noexcept;
[[nodiscard]] const J5EnvelopeTimeSync& envelopeSyncTimeType() noexcept;
[[nodiscard]] const J5EnvelopeTime& envelopeDelayTimeType() noexcept;
} // namespace Olvex::J5M
