#pragma once

#include <cstdint>

namespace Olvex::J5M
{
/** Small audio stages of the ModernAnalogV2 voice's mixer and filter path, per channel and per
    sample: the pan law, the soft clipper of the feedback return and of filter 2, the drive, the
    comb, the phaser and the state-variable filter. The synth names them ModernAnalogV2::SoftClipper,
    ModernAnalogV2::Phaser etc. through member aliases. */
namespace ModernAnalogV2Stages
{
/** Pan law for pan p (0..1) and mix multiplier m: left = (p <= 0.5 ? 1 : (2 - 2p)^2) m,
    right = (p >= 0.5 ? 1 : (2p)^2) m. */
void panGains(float pan, float mix, float& left, float& right) noexcept;

/** Line below T - k, a quadratic knee up to T + k, then +-1; evaluated at the input and at the
    half-sample point and averaged, times the output gain. */
struct SoftClipper
{
    float g = 10.0f, T = 1.0f, k = 0.1f, a = -2.5f, b = 5.5f, c = -2.025f, outputGain = 0.1f;
    float previous = 0.0f;

    /** The feedback return's clipper: g 10, T 1, k 0.1, knee -2.5, 5.5, -2.025, output 0.1. */
    void setFeedbackSettings() noexcept;
    /** Filter 2's Sallen clipper: gain g, knee k (0.8, 0.4, 0.01), output 1/g below g = 1. */
    void setFilterSettings(float gain, float knee) noexcept;
    [[nodiscard]] float shape(float u) const noexcept;
    float process(float x) noexcept;
};

/** The mixer drive of one side: a 3000/fs one-pole, a square-law bend with bias, and a clip to
    +-0.5 with first-order anti-aliasing. */
struct Drive
{
    float s = 0.0f, sigma = 1.0f, p = 0.0f;

    /** v: "MixerDrive" 0..1; post: after the filters (gain 0.5, no mix factor). */
    float process(float in, float v, float fs, bool post) noexcept;
};

/** Loop level gain shared by comb and phaser: toward 1/|e| above 1, falling at 50 Hz, rising at 5 Hz. */
struct LevelGain
{
    float gain = 1.0f, fast = 0.0f, slow = 0.0f;
    float apply(float e) noexcept;
};

/** Feedback comb over a 4000-sample line, delay min(3999, 1/G) samples. */
struct Comb
{
    static constexpr int length = 4000;
    float line[length] = {};
    int write = 0;
    float delay = 1.0f, feedback = 0.0f, lp = 0.0f, lpCoefficient = 0.0f;
    LevelGain level;

    void start(float fs) noexcept;
    void setCoefficients(float G, float reso) noexcept;
    float process(float x) noexcept;
};

/** Eight first-order allpasses, the last four inside a feedback loop. */
struct Phaser
{
    float a = 0.0f, feedback = 0.0f, q = 0.0f, hp = 0.0f, hpCoefficient = 0.0f;
    float inPrev[8] = {}, outPrev[8] = {};
    LevelGain level;

    void start(float fs) noexcept;
    /** lnCutoff: the filter's cutoff in natural-log Hz; reso 0..1. */
    void setCoefficients(float lnCutoff, float reso, float fs) noexcept;
    float process(float x) noexcept;
};

/** Trapezoidal state-variable filter with a saturating band state, blending LP/HP by "SVF Mode"
    and toward BP by "SVF BPX". */
struct StateVariableFilter
{
    float A = 0.0f, Bc = 0.0f, C = 0.0f, R = 2.0f;
    float s1 = 0.0f, s2 = 0.0f;

    void setCoefficients(float G, float reso) noexcept;
    float process(float x, float mode, float bpx) noexcept;
};
} // namespace ModernAnalogV2Stages
} // namespace Olvex::J5M
