#pragma once

#include <cstdint>
#include <memory>

namespace Olvex::J5M
{
/** Period of a monophonic signal by normalised autocorrelation of a Hann-windowed frame against
    the following samples: the zero-lag lobe (up to the first negative correlation) is skipped,
    peaks are refined by a parabola, and a later peak must beat the best one after the penalty
    1 - 0.15 ln(lag ratio). Allocates only in setSize. */
class PitchDetector
{
public:
    PitchDetector() noexcept { init(); }
    PitchDetector(const PitchDetector&) = delete;
    PitchDetector& operator=(const PitchDetector&) = delete;

    /** Empty detector. */
    void init() noexcept;
    /** Frame of n samples, lags up to maximumLag (main thread; allocates every call). */
    void setSize(std::int32_t n, std::int32_t maximumLag);
    /** Period in samples (fractional) of the frame at input, which must hold endLag - 1 + n
        samples; minLag >= 1, endLag <= maximumLag + 1 (checked in debug builds). confidence
        (may be null) receives 0..1. Returns endLag with confidence 0 when no peak is found. */
    float detectPeriod(const float* input, std::int32_t minLag, std::int32_t endLag, float* confidence) noexcept;
    /** The analysis window of count points (w[i] = 0.5 - 0.5 cos((i + 1) 2 pi / (count + 1))). */
    static void fillWindow(float* values, std::int32_t count) noexcept;

    [[nodiscard]] std::int32_t frameSize() const noexcept { return n; }
    /** Correlation per lag, with refined peak heights written back (maximumLag + 1 entries). */
    [[nodiscard]] const float* correlation() const noexcept { return correlationValues.get(); }

private:
    std::int32_t n = 0;
    std::unique_ptr<float[]> windowed;
    std::unique_ptr<float[]> window;
    std::unique_ptr<float[]> correlationValues;
    std::int32_t correlationSize = 0;
};
} // namespace Olvex::J5M
