#pragma once

#include <cstdint>
#include <vector>

namespace Olvex::J5M
{
/** Folds a magnitude spectrum into pitch classes (C = 0) and names the triad it hears with six
    major and minor templates. The operations after construction assume 12 bins. */
class Chromagram
{
public:
    /** count bins (12 in use); allocates. */
    explicit Chromagram(std::int32_t count = 12);
    virtual ~Chromagram() = default;

    void clear() noexcept;
    /** bins[c] += spectrum[b] for b = firstBin..lastBin, c the nearest semitone of b x binWidth
        (Hz); firstBin x binWidth must be at least 7.943 Hz (lower bins are skipped). */
    void accumulate(const float* spectrum, std::int32_t firstBin, std::int32_t lastBin, double binWidth) noexcept;
    /** As accumulate, adding spectrum[b] x spectrum[b / 2] x spectrum[b / 4]. */
    void accumulateHarmonicProduct(const float* spectrum, std::int32_t firstBin, std::int32_t lastBin, double binWidth) noexcept;
    /** Scales the largest bin to 1; returns the largest value before scaling. */
    float normalize() noexcept;
    /** Zeroes every bin that is not strictly above both circular neighbours. */
    void keepPeaks() noexcept;
    /** With minor: *minor = whether a minor template won, and the root with C = 0. Without:
        the root counted from A. */
    std::int32_t detectChord(bool* minor) const noexcept;
    [[nodiscard]] float getBin(std::int32_t index) const noexcept;

    std::int32_t count;
    std::vector<float> bins;

private:
    template <bool harmonic>
    void fold(const float* spectrum, std::int32_t firstBin, std::int32_t lastBin, double binWidth) noexcept;
};
} // namespace Olvex::J5M
