#pragma once

namespace Olvex::J5M
{
/** The ModernAnalogV2 click on the engine's third output: a 1000 Hz square (2000 Hz when
    accented) held for 50 ms, then fading by 1 % of the remaining level per sample. */
struct ModernAnalogV2Click
{
    bool requested = false, accent = false;
    float level = 0.1f;   ///< level of the next click
    float current = 0.0f, target = 0.0f;
    float phase = 0.0f, increment = 0.0f;
    int count = 0, length = 0;

    /** Internal rate in Hz; silences the click. */
    void setRate(float rate) noexcept
    {
        requested = accent = false;
        level = 0.1f;
        current = target = phase = 0.0f;
        increment = 1000.0f / rate;
        count = 0;
        length = static_cast<int>(0.05f * rate);
    }
    /** Asks for a click at the start of the next block. */
    void trigger(float newLevel, bool accented) noexcept
    {
        level = newLevel;
        accent = accented;
        requested = true;
    }
    /** Writes frames samples while the click sounds; answers whether it wrote. */
    bool process(float* out, int frames) noexcept
    {
        if (requested)
        {
            requested = false;
            current = target = level;
            phase = 0.0f;
            count = 0;
        }
        if (!(current > 0.0f))
            return false;
        const float step = accent ? 2.0f * increment : increment;
        for (int i = 0; i < frames; ++i)
        {
            out[i] = phase > 0.5f ? current : -current;
            phase += step;
            phase -= phase > 1.0f ? 1.0f : 0.0f;
            if (count + i + 1 >= length)
                target = 0.0f;
            current += (target - current) * 0.01f;
        }
        count += frames;
        if (current < level * 0.005f)
            current = 0.0f;
        return true;
    }
};
} // namespace Olvex::J5M
