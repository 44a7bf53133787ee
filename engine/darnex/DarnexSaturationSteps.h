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

    /** One whole step and no fraction (44100 Hz): apply gives the saturated value itself. */
    [[nodiscard]] bool once() const noexcept { return whole == 1 && !(fraction > Scalar(0)); }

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

/** The saturating state-variable filter's step: its outputs and the integrator states after it. */
template <class T>
struct SvfStep
{
    T hp, bp, lp, s1, s2;
};

/** The saturating state-variable filter's step over x from the integrator states s1 and s2, for
    a float, a double or a vector of them. The outputs are the saturated integrator values
    (shape); the stored states take the saturation as steps says (once: steps.once(), the
    saturated values themselves), then flush. Every form of the filter takes this step. */
template <class T, class Steps, class Shape, class Flush>
[[gnu::always_inline]] inline SvfStep<T> saturatingSvfStep(T x, T g, T rho, T alpha0, T s1, T s2, const Steps& steps, bool once,
                                                           Shape shape, Flush flush) noexcept
{
    const T hp = (x - rho * s1 - s2) * alpha0;
    const T a = g * hp;
    const T v = s1 + a;
    const T bp = shape(v);
    const T b = g * bp;
    const T u = s2 + b;
    const T lp = shape(u);
    return {hp, bp, lp, flush((once ? bp : steps.apply(v, bp, shape)) + a), flush((once ? lp : steps.apply(u, lp, shape)) + b)};
}
} // namespace Darnex
