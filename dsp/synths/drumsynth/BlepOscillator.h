#pragma once

namespace Olvex::J5M
{
/** The phase oscillator family of the drum models and FMBass: naive saw and triangle with a
    wrap report, and polynomial-step (band-limited) saw and square. The phase is in radians,
    0..2 pi. FMBass knows the same object as PhaseOscillator, with its own names (tickSaw,
    tickTriangle, phase) for the same operations. */
class BlepOscillator
{
public:
    static constexpr float twoPi = 6.28318530717958647692f;

    float frequency = 440.0f;
    float phaseRadians = 0.0f;
    float sampleRate = 44100.0f;
    float increment = 0.0f; ///< radians per sample, written by every render
    float spare = 0.0f;
    float twoPiOverSampleRate = twoPi / 44100.0f;

    /** startCycles: the start phase in cycles (wrapped into 0..1). */
    void init(float rate, float startCycles) noexcept
    {
        sampleRate = rate > 0.0f ? rate : 44100.0f;
        frequency = 440.0f;
        spare = 0.0f;
        twoPiOverSampleRate = twoPi / sampleRate;
        const float c = startCycles - static_cast<float>(static_cast<long long>(startCycles));
        phaseRadians = (c < 0.0f ? c + 1.0f : c) * twoPi;
        if (!(phaseRadians >= 0.0f && phaseRadians < twoPi))
            phaseRadians = 0.0f;
    }

    /** The step correction at t cycles for the stored increment. */
    [[nodiscard]] float blepResidual(float t) const noexcept
    {
        const float dt = increment / twoPi;
        if (t < dt)
        {
            const float u = t / dt;
            return 2.0f * u - u * u - 1.0f;
        }
        if (t > 1.0f - dt)
        {
            const float u = (t - 1.0f) / dt;
            return u * u + 2.0f * u + 1.0f;
        }
        return 0.0f;
    }

    float renderSawBlep(float hz) noexcept
    {
        setIncrement(hz);
        const float t = phaseCycles();
        const float out = (2.0f * t - 1.0f) - blepResidual(t);
        advance(nullptr);
        return out;
    }
    float renderSquareBlep(float hz) noexcept
    {
        setIncrement(hz);
        const float t = phaseCycles();
        float t2 = t + 0.5f;
        if (t2 >= 1.0f)
            t2 -= 1.0f;
        const float out = squareValue() + blepResidual(t) - blepResidual(t2);
        advance(nullptr);
        return out;
    }
    /** Naive saw 2t - 1; when the phase wraps, wrapOffset (if given) gets the fraction of a
        sample since the wrap. */
    float renderSaw(float hz, float* wrapOffset) noexcept
    {
        setIncrement(hz);
        const float out = sawValue();
        advance(wrapOffset);
        return out;
    }
    /** Naive triangle 2|2t - 1| - 1: +1 at t = 0, -1 at t = 0.5. */
    float renderTriangle(float hz, float* wrapOffset) noexcept
    {
        setIncrement(hz);
        const float out = triangleValue();
        advance(wrapOffset);
        return out;
    }

    [[nodiscard]] float sawValue() const noexcept { return 2.0f * phaseCycles() - 1.0f; }
    [[nodiscard]] float triangleValue() const noexcept
    {
        const float s = 2.0f * phaseCycles() - 1.0f;
        return 2.0f * (s < 0.0f ? -s : s) - 1.0f;
    }
    [[nodiscard]] float squareValue() const noexcept { return phaseRadians < 0.5f * twoPi ? 1.0f : -1.0f; }
    [[nodiscard]] float phaseCycles() const noexcept { return phaseRadians / twoPi; }

    // The same operations under FMBass's names ----
    float tickSaw(float* wrapOut, float hz) noexcept { return renderSaw(hz, wrapOut); }
    float tickTriangle(float* wrapOut, float hz) noexcept { return renderTriangle(hz, wrapOut); }
    [[nodiscard]] float phase() const noexcept { return phaseCycles(); }

private:
    void setIncrement(float hz) noexcept
    {
        const float nyquist = 0.5f * sampleRate;
        const float f = hz > 0.0f ? (hz < nyquist ? hz : nyquist) : 0.0f; // NaN gives 0
        increment = f * twoPiOverSampleRate;
    }
    void advance(float* wrapOffset) noexcept
    {
        phaseRadians += increment;
        while (phaseRadians >= twoPi)
        {
            phaseRadians -= twoPi;
            if (wrapOffset)
                *wrapOffset = phaseRadians / increment;
        }
    }
};

using PhaseOscillator = BlepOscillator;
} // namespace Olvex::J5M
