#pragma once

namespace Olvex::J5M
{
/** Block-rate smoothing of the ModernAnalogV2 controllers (wheel, pressure, expression, soft
    pedal, bend): each block moves every value 10 % toward its target until the summed distance
    is 0.01 or less, then every value snaps to its target and smoothing stops. */
struct ModernAnalogV2Controllers
{
    enum Pair { wheel = 0, pressure, expression, softPedal, bend, pairCount };

    float target[pairCount] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    float smoothed[pairCount] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    bool pending = false;

    void set(Pair p, float value) noexcept
    {
        target[p] = value;
        pending = true;
    }
    /** Once per block while pending. */
    void step() noexcept
    {
        if (!pending)
            return;
        float distance = 0.0f;
        for (int i = 0; i < pairCount; ++i)
        {
            const float d = target[i] - smoothed[i];
            distance += d < 0.0f ? -d : d;
            smoothed[i] += 0.1f * d;
        }
        if (distance > 0.01f)
            return;
        for (int i = 0; i < pairCount; ++i)
            smoothed[i] = target[i];
        pending = false;
    }
};
} // namespace Olvex::J5M
