#pragma once

namespace Darnex
{
/** How often per sample a filter state that is saturated once per sample at 44100 Hz takes that
    saturation at another rate, so that it is squashed as often per second at every rate: k =
    44100 / fs steps, whole ones and a fraction of one more. Rates below 8000 Hz (or none) count as
    8000 Hz: at most five whole steps per sample. Scalar is the type the fraction is kept in. */
template <typename Scalar>
struct SaturationSteps
{
    static constexpr double referenceRate = 44100.0;

    int whole = 1;
    Scalar fraction = Scalar(0);

    [[nodiscard]] static SaturationSteps forRate(double fs) noexcept
    {
        const double k = referenceRate / (fs > 8000.0 ? fs : 8000.0);
        SaturationSteps s;
        s.whole = static_cast<int>(k);
        s.fraction = static_cast<Scalar>(k - s.whole);
        return s;
    }

    /** The stored state for an integrator value v whose saturated value is once = saturate(v):
        below the reference rate the saturation applied whole times in a row and then a fraction of
        one more; above it a fraction k of the way from v to once; at the reference rate once
        itself. Each step lies between its input and that input's saturation, so the state never
        grows or changes sign through it (for curves that never exceed their input). */
    template <typename T, typename Saturate>
    [[nodiscard]] T apply(T v, T once, Saturate saturate) const noexcept
    {
        if (whole == 0)
            return v + T(fraction) * (once - v);
        T w = once;
        for (int i = 1; i < whole; ++i)
            w = saturate(w);
        if (fraction > Scalar(0))
            w += T(fraction) * (saturate(w) - w);
        return w;
    }
};
} // namespace Darnex
