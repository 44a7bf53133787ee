#pragma once

namespace Tolvane
{
/** Raises a channel's rate by a power of two with linear interpolation from the previous
    input sample: frame k yields factor samples last + (x - last) * t, t = step, 2 step, ..., 1
    (t an accumulated float sum), then last := x. */
class Upsampler
{
public:
    /** Factor 2^stages (stages 0..4; outside clamped) and a cleared last sample. */
    void setStages(int stages) noexcept;

    [[nodiscard]] int getFactor() const noexcept { return factor; }
    [[nodiscard]] float getStep() const noexcept { return step; }
    [[nodiscard]] float getLastSample() const noexcept { return last; }

    /** Reads frames samples, writes factor * frames samples; input and output must not overlap. */
    void process(const float* input, float* output, int frames) noexcept;

private:
    int factor = 1;
    float step = 1.0f;
    float last = 0.0f;
};
} // namespace Tolvane
