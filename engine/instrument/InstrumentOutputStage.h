#pragma once

#include <cstdint>

namespace Znt
{
/** The instrument's output stage: smoothed left and right gains (Level × pan law), the dry/wet
    mix of an effect, and the linear output fade of a retiring instrument.

    The gains glide per frame with a 20 ms one-pole; the control tick (snap) settles them once
    the remaining distance is below 0.2 % of the jump (at least 1e-6). Audio thread, except
    start (main thread). */
class InstrumentOutputStage
{
public:
    /** One smoothed value. */
    struct Smoother
    {
        float coefficient = 0.0f;
        float current = 0.0f;
        float target = 0.0f;
        float threshold = 1e-6f; ///< distance below which the control tick snaps
        bool settled = false;

        /** New target; when it moves, threshold = max(|target − current| × 0.002, 1e-6) in double. */
        void setTarget(float value) noexcept;
        /** Control tick: snaps within the threshold, else flushes a denormal current. */
        void snap() noexcept;
    };

    /** The fade of a retiring instrument: value = target − remaining × step per frame. */
    struct Fade
    {
        float target = 1.0f;
        float step = 0.0f;
        float value = 1.0f;
        std::int64_t remaining = 0;
        std::int64_t length = 64;
        float inverseLength = 0.015625f;
    };

    /** How a span is mixed. */
    struct Mode
    {
        bool isSynth = true;
        bool dryWetIsMixLevel = false;
    };

    /** At start: the 20 ms glide pole (Glide::pole) for the gains (and the
        wet value of an effect); current = target, settled. The first span after it takes the
        targets it is given at once; later target changes glide. */
    void start(float sampleRate, bool isSynth) noexcept;

    /** The control tick's snap: wet (effect only), then left, then right. */
    void snap(bool isSynth) noexcept;

    /** Falls linearly from 1 to 0 over one second of frames (at once at a rate of 0). */
    void startRetiringFade(float sampleRate) noexcept;

    /** Output stage over [p, p + n): gain targets from levelGain × pan gains, dry/wet of an
        effect against inputs (null inputs read as silence), gains, and the fade when fading. */
    void apply(const float* const* inputs, float** outputs, int p, int n, float levelGain, float panLeft, float panRight,
               bool fading, Mode mode) noexcept;

    Smoother left, right, wet;
    Fade outputFade;

private:
    /** Set by start: the next apply jumps to its targets. */
    bool takeFirstTargets = false;
};
} // namespace Znt
