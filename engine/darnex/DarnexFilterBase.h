#pragma once

#include "dsp/blocks/filters/ZdfSections.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

/** Zero-delay-feedback virtual-analog filters in double precision.

    Every filter turns one input sample into one set of outputs, computed from a bilinear-transform
    prototype with a prewarped cutoff. The larger filters are built from one-pole stages whose
    integrator states feed back through per-stage coefficients.

    Usage: construct, reset (sampleRate), then setParameters before the first processSample;
    setParameters may be called every block, it recomputes coefficients only when something changed. */
namespace Darnex
{
/** What a caller sets; each filter reads only the fields it uses. */
struct FilterParameters
{
    /** Output selector of BremenFilter (0..13, anything else passes the driven input). */
    int type = 0;
    /** Cutoff frequency in Hz. Coefficients use it limited to [minimumCutoffHz, 0.49 × sample rate]. */
    double cutoff = 1000.0;
    /** Quality before each filter's own mapping, 1..10 (1 = no resonance, 10 = the resonance limit). */
    double q = 1.0;
    /** Input drive of BremenFilter, linear; 1.05 or less means none. */
    double drive = 1.0;
    /** tanh saturation of the state-variable filter's band-pass and low-pass. */
    bool saturate = false;
    /** Input gain compensation of the ladders, 0..1 of the feedback gain. */
    double gainCompensation = 0.0;
    /** Ladders compute their matched low-pass outputs; BremenFilter selects matched outputs. */
    bool matchedOutputs = true;
    /** Output limiter of BremenFilter. */
    bool limit = false;
};

/** Indices into FilterOutputs. Each filter writes only its own entries. */
enum FilterOutput : int
{
    lowpass1 = 0,
    lowpass2 = 1,
    lowpass3 = 2,
    lowpass4 = 3,
    highpass1 = 4,
    highpass2 = 5,
    bandpass2 = 8,
    bandstop2 = 10,
    allpass1 = 12,
    matchedLowpass1 = 14,
    matchedLowpass2 = 15,
    matchedLowpass3 = 16,
    matchedLowpass4 = 17,
    numFilterOutputs = 18
};

/** The outputs of the last processed sample. Matched low-passes add a correction term that brings
    the response near Nyquist closer to the analog prototype. */
struct FilterOutputs
{
    std::array<double, numFilterOutputs> values{};

    [[nodiscard]] double operator[](int index) const noexcept { return values[static_cast<std::size_t>(index)]; }
    double& operator[](int index) noexcept { return values[static_cast<std::size_t>(index)]; }
    void clear() noexcept { values.fill(0.0); }
};

/** Lowest cutoff, in Hz, that coefficients are computed with. */
inline constexpr double minimumCutoffHz = 0.01;
/** Highest cutoff as a fraction of the sample rate: keeps the prewarping tangent finite and the
    filters stable when a caller's cutoff reaches or passes Nyquist (low host rates). */
inline constexpr double maximumCutoffRatio = 0.49;

/** The cutoff that coefficients are computed with: NaN and values below the minimum give the
    minimum, values above 0.49 × fs give 0.49 × fs. */
[[nodiscard]] inline double usableCutoff(double cutoff, double sampleRate) noexcept
{
    const double highest = maximumCutoffRatio * sampleRate;
    if (!(cutoff > minimumCutoffHz))
        return minimumCutoffHz;
    return cutoff < highest ? cutoff : highest;
}

/** Prewarped integrator gain g = tan(2π × cutoff × halfPeriod) = tan(π × cutoff / fs) of the
    usable cutoff; halfPeriod = 1 / (2 × fs). */
[[nodiscard]] inline double prewarpedGain(double cutoff, double sampleRate, double halfPeriod) noexcept
{
    return std::tan(2.0 * 3.141592653589793 * usableCutoff(cutoff, sampleRate) * halfPeriod);
}

/** Flushes values far below audibility (under about 1e-18) to zero so that decaying states never
    turn subnormal; values above 1e-2 pass unchanged, smaller ones move by at most 1e-34. */
[[nodiscard]] inline double flushTiny(double x) noexcept
{
    return (x + 1e-18) - 1e-18;
}

/** flushTiny as the store policy of the shared filter sections. */
struct FlushTiny
{
    double operator()(double x) const noexcept { return flushTiny(x); }
};

/** tanh to within about 1e-8 (absolute) at a fraction of the library's cost, exactly odd:
    1 − 2 / (e^2|x| + 1) with the sign of x, e^2|x| from a power of two and a degree-7 series of
    the remainder. Beyond |x| = 20 the result is ±1; NaN passes through. */
[[nodiscard]] inline double fastTanh(double x) noexcept
{
    const double a = std::fabs(x);
    if (!(a < 20.0))
        return x != x ? x : std::copysign(1.0, x);
    const double t = a * 2.8853900817779268; // 2|x| / ln 2
    const std::int64_t n = static_cast<std::int64_t>(t + 0.5);
    const double y = (t - static_cast<double>(n)) * 0.6931471805599453; // |y| <= ln 2 / 2
    // the series in pairs of terms (Estrin's scheme): its chain of dependent steps is three
    // multiply-adds long instead of seven, which a filter's saturation chain waits on
    const double y2 = y * y;
    const double y4 = y2 * y2;
    const double p = ((1.0 + y) + y2 * (1.0 / 2 + y * (1.0 / 6))) + y4 * ((1.0 / 24 + y * (1.0 / 120)) + y2 * (1.0 / 720 + y * (1.0 / 5040)));
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52);
    return std::copysign(1.0 - 2.0 / (p * scale + 1.0), x);
}

/** Interface of the filter set. Each filter is a value that embeds its stages; copying one copies
    its parameters, coefficients and signal state. */
class IFilterBaseEx
{
public:
    IFilterBaseEx() noexcept = default;
    IFilterBaseEx(const IFilterBaseEx&) noexcept = default;
    IFilterBaseEx& operator=(const IFilterBaseEx&) noexcept = default;

    /** Stores the sample rate (Hz, > 0) and clears outputs and signal state; keeps parameters.
        Coefficients are recomputed at the next setParameters when the rate changed. Returns true. */
    virtual bool reset(double sampleRate) noexcept = 0;
    /** Computes the coefficients from the stored cutoff and quality. Returns true. */
    virtual bool updateCoefficients() noexcept = 0;
    /** One input sample; returns the updated outputs. */
    virtual FilterOutputs& processSample(double x) noexcept = 0;
    /** Takes the fields the filter uses; recomputes coefficients only when the cutoff or the mapped
        quality changed (NaN always differs) or the sample rate changed since the last computation. */
    virtual void setParameters(const FilterParameters& p) noexcept = 0;
    virtual ~IFilterBaseEx() = default;

    /** Outputs of the last processed sample. */
    [[nodiscard]] const FilterOutputs& getOutputs() const noexcept { return outputs; }
    /** Sample rate in Hz. */
    [[nodiscard]] double getSampleRate() const noexcept { return fs; }
    /** Cutoff in Hz as last set (before limiting). */
    [[nodiscard]] double getCutoff() const noexcept { return cutoff; }

protected:
    /** True when setParameters must recompute: cutoff or mapped quality differ from the stored
        ones, or the coefficients were computed for another sample rate. */
    [[nodiscard]] bool needsUpdate(double newCutoff, double storedQuality, double newQuality) const noexcept
    {
        return !(newCutoff == cutoff && newQuality == storedQuality && coefficientRate == fs);
    }

    /** setParameters' rule for the cutoff and the mapped quality (stored in quality, where the
        filter has one): both taken, and the coefficients recomputed where needsUpdate. A filter
        stores its other fields first. */
    void takeCutoff(double newCutoff, double& quality, double mappedQuality) noexcept
    {
        const bool changed = needsUpdate(newCutoff, quality, mappedQuality);
        cutoff = newCutoff;
        quality = mappedQuality;
        if (changed)
            updateCoefficients();
    }
    void takeCutoff(double newCutoff) noexcept
    {
        double none = 0.0;
        takeCutoff(newCutoff, none, 0.0);
    }

    void storeRate(double sampleRate) noexcept
    {
        fs = sampleRate;
        halfPeriod = 1.0 / (2.0 * sampleRate);
    }
    /** reset of a ladder with a matched copy of its stages: the rate, the outputs cleared, each
        stage of both reset. Returns true. */
    template <typename Stage, int N>
    bool resetStages(double sampleRate, Stage (&ladder)[N], Stage (&matched)[N]) noexcept
    {
        storeRate(sampleRate);
        outputs.clear();
        for (int i = 0; i < N; ++i)
        {
            ladder[i].reset(sampleRate);
            matched[i].reset(sampleRate);
        }
        return true;
    }

    FilterOutputs outputs;
    double fs = 44100.0;
    double halfPeriod = 1.0 / 88200.0;
    double cutoff = 0.0;
    /** Sample rate the current coefficients were computed for (0 = never computed). */
    double coefficientRate = 0.0;
};
} // namespace Darnex
