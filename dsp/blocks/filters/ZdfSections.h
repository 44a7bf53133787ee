#pragma once

// The zero-delay-feedback (topology-preserving) sections that every filter family of the system
// runs: the double-precision Darnex filters, the library's single-precision filters and the
// two-lane cores of the engine's filter modules. One set of equations over the sample type T
// (double, float or a lane vector with +, − and ×), so the families cannot drift apart.
//
// Each step is written in one fixed operation order; the families' own coefficient formulas,
// output slots and state flushing stay with them (the Store and Shape policies).

namespace Olvex::J5M::Zdf
{
/** The policy that leaves a value as it is: no flushing of stored states, no saturation. */
struct Identity
{
    template <typename T>
    T operator()(T x) const noexcept
    {
        return x;
    }
};

template <typename T>
struct OnePoleOut
{
    T lowpass;
    T highpass;
};

/** One first-order step with G = g / (1 + g): v = G (x − s), lp = s + v, hp = x − lp, and the
    integrator keeps store(lp + v). */
template <typename T, typename Store = Identity>
inline OnePoleOut<T> onePole(T x, T G, T& state, Store store = {}) noexcept
{
    const T v = (x - state) * G;
    const T lp = state + v;
    state = store(lp + v);
    return {lp, x - lp};
}

/** One stage of a feedback ladder: the input u = x γ + feedbackIn + ε feedbackOut enters a
    first-order step scaled by a0; the high-pass is taken against u. */
template <typename T, typename Store = Identity>
inline OnePoleOut<T> ladderStage(T x, T a0, T G, T gamma, T epsilon, T feedbackIn, T feedbackOut, T& state, Store store = {}) noexcept
{
    const T u = x * gamma + feedbackIn + epsilon * feedbackOut;
    const T lp = onePole(a0 * u, G, state, store).lowpass;
    return {lp, u - lp};
}

/** What a ladder stage passes to the stage before it: β (s + δ feedbackIn). */
template <typename T>
inline T ladderFeedback(T beta, T delta, T feedbackIn, T state) noexcept
{
    return beta * (state + delta * feedbackIn);
}

template <typename T>
struct StateVariableOut
{
    T highpass;
    T bandpass;
    T lowpass;
};

/** One second-order state-variable step: g = tan(π fc / fs), rho the damping path (1/Q + g, or
    g alone for a self-oscillating filter), alpha0 = 1 / (1 + g / Q + g²). shape acts on the two
    integrator outputs (saturation), store on the two stored states. */
template <typename T, typename Shape = Identity, typename Store = Identity>
inline StateVariableOut<T> stateVariable(T x, T g, T rho, T alpha0, T& s1, T& s2, Shape shape = {}, Store store = {}) noexcept
{
    const T hp = (x - rho * s1 - s2) * alpha0;
    const T a = g * hp;
    const T bp = shape(s1 + a);
    const T b = g * bp;
    const T lp = shape(s2 + b);
    s1 = store(bp + a);
    s2 = store(lp + b);
    return {hp, bp, lp};
}
} // namespace Olvex::J5M::Zdf
