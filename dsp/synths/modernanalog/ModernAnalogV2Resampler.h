#pragma once

#include <memory>

namespace Olvex::J5M
{
/** The half-rate path of ModernAnalogV2: at host rates near 88.2, 96 and 176.4 kHz the engine
    renders at 44.1 or 48 kHz into two fixed buffers and this resampler reads them back at the
    host rate with a 4-point cubic (Catmull-Rom) interpolator. A host block of any length is
    worked through in spans whose internal samples fit the buffers. */
class ModernAnalogV2Resampler
{
public:
    static constexpr int bufferLength = 12000;
    /** Host frames per span: at most half a host frame of internal samples each, plus history. */
    static constexpr int spanFrames = 8192;

    /** The engine's internal rate for a host rate; halfRate tells whether it differs. */
    static float internalRate(float hostRate, bool& halfRate) noexcept;

    /** Allocates the two buffers (main thread). */
    ModernAnalogV2Resampler();
    /** Rates in Hz; clears the history. */
    void setRates(float hostRate, float internal) noexcept;
    void reset() noexcept;

    /** The interpolator: x1 at t = 0, x2 at t = 1. */
    static float cubic(float x0, float x1, float x2, float x3, float t) noexcept
    {
        return ((((x1 - x2) * 1.5f + (x3 - x0) * 0.5f) * t + (2.0f * x2 + x0 - 2.5f * x1 - 0.5f * x3)) * t +
                (x2 - x0) * 0.5f) * t + x1;
    }

    /** Writes frames host samples to left/right; render(left, right, count) adds count internal
        samples to zeroed buffers (count may be 0). */
    template <typename Render>
    void process(Render&& render, float* left, float* right, int frames) noexcept
    {
        for (int done = 0; done < frames;)
        {
            const int n = frames - done < spanFrames ? frames - done : spanFrames;
            processSpan(render, left + done, right + done, n);
            done += n;
        }
    }

    [[nodiscard]] double getRatio() const noexcept { return ratio; }

private:
    template <typename Render>
    void processSpan(Render& render, float* left, float* right, int n) noexcept
    {
        const double last = position + (n - 1) * ratio;
        const int needed = static_cast<int>(last) + 4;
        const int count = needed > filled ? needed - filled : 0;
        float* l = bufL.get();
        float* r = bufR.get();
        for (int k = 0; k < count; ++k)
            l[filled + k] = r[filled + k] = 0.0f;
        render(l + filled, r + filled, count);
        filled += count;
        for (int i = 0; i < n; ++i)
        {
            const int j = static_cast<int>(position);
            const float t = static_cast<float>(position - j);
            left[i] = cubic(l[j], l[j + 1], l[j + 2], l[j + 3], t);
            right[i] = cubic(r[j], r[j + 1], r[j + 2], r[j + 3], t);
            position += ratio;
        }
        const int drop = static_cast<int>(position) < filled ? static_cast<int>(position) : filled;
        for (int k = drop; k < filled; ++k)
        {
            l[k - drop] = l[k];
            r[k - drop] = r[k];
        }
        filled -= drop;
        position -= drop;
    }

    std::unique_ptr<float[]> bufL, bufR;
    double ratio = 1.0;    ///< internal samples per host frame
    double position = 0.0; ///< read position in the buffers, in internal samples
    int filled = 3;        ///< samples held (three of history after a reset)
};
} // namespace Olvex::J5M
