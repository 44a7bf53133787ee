#pragma once

#include "dsp/core/DesignLimits.h"

#include <cstdint>

namespace Olvex::J5M
{
/** One equaliser band: a biquad section of seven types whose new settings crossfade in over
    about 20 ms, and which answers its magnitude response for a curve display.

    Sections use added feedback, y = b0 x + b1 x1 + b2 x2 + a1 y1 + a2 y2, run in transposed
    direct form II with double-precision state. setup writes a target; process takes it at the
    next block boundary and crossfades the coefficients from the set in use to it. A disabled
    band (or a bell or shelf at 0 dB) keeps its poles with a unity numerator, so switching it off
    fades smoothly to a transparent section.

    Design and setters run from the owner's parameter handling on the audio thread; nothing here
    allocates. */
struct EQFilter
{
    enum Type : std::int64_t
    {
        lowCut6 = 0,   ///< first-order low cut
        highCut6 = 1,  ///< first-order high cut
        lowCut12 = 2,  ///< second-order low cut
        highCut12 = 3, ///< second-order high cut
        bell = 4,
        lowShelf = 5,
        highShelf = 6,
        none = 7
    };

    static constexpr float minFrequency = 0.0001f; ///< of the Nyquist frequency
    static constexpr float maxFrequency = 2.0f * maxDesignRatio; ///< of the Nyquist frequency: the design limit
    static constexpr float minQ = 0.0004f;
    static constexpr float maxQ = 5.0f;
    static constexpr float maxGainDb = 48.0f;
    static constexpr float minSampleRate = 32000.0f;
    static constexpr int maxChannels = 5; ///< two double-precision state values per channel

    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    /** 44100 Hz, type none, unity, smoothed. */
    EQFilter() noexcept = default;

    /** Sample rate (at least 32000 Hz) and crossfade rate; the band returns to none, unity and
        smoothed, with its state cleared. */
    void setSampleRate(float rate) noexcept;

    /** Designs the band: frequency normalised to the Nyquist frequency (0.0001..0.999), q the
        damping (0.0004..5; the bandwidth grows with it), gain in dB (-48..48, |gain| < 0.1 is 0).
        Smoothed bands write only the target; others take the design at once and clear the state.
        Answers whether the band filters: false for none, a disabled band, or a bell or shelf at
        0 dB. */
    bool setup(int type, bool enabled, float frequency, float q, float gainDb) noexcept;

    /** When the target set is enabled, writes the magnitude of the target response at
        frequencies[0..last] (normalised to the Nyquist frequency) to magnitudes and answers
        true; otherwise writes nothing. Allocation-free. */
    bool getMagnitudes(const float* frequencies, float* magnitudes, std::int64_t last) const noexcept;

    /** Filters channelCount (1..5) channels in place: takes a pending target, runs the
        crossfade when one is under way, passes the signal untouched when the band in use is
        disabled. */
    void process(float* const* channels, int channelCount, std::int64_t frames) noexcept;

    /** True while a crossfade runs. */
    [[nodiscard]] bool isCrossfading() const noexcept { return crossfadeLevel > 0.0f; }

    // Fields ----

    double state[2 * maxChannels] = {}; ///< per channel s1, s2 of the transposed form
    Coefficients current;               ///< in use
    Coefficients start;                 ///< the set a crossfade ends on
    Coefficients deltas;                ///< current minus start when a crossfade began
    Coefficients target;                ///< last design
    bool currentEnabled = false, startEnabled = false, targetEnabled = false;
    std::int64_t changeCounter = 0; ///< +1 for every smoothed setup
    std::int64_t seenCounter = 0;   ///< the change counter the processing last took
    float crossfadeLevel = 0.0f;    ///< 1 at the start of a crossfade, falling to 0
    float crossfadeRate = 89.37601f / 44100.0f; ///< per sample: the level reaches 0 in about 20 ms
    float crossfadeGoal = -0.2f;
    bool hold = false;     ///< while set, the processing takes no new target
    bool smoothed = true;  ///< setup writes only the target
    float sampleRate = 44100.0f;
    float frequency = 0.5f; ///< of the Nyquist frequency
    float q = 1.0f;
    float gain = 0.0f;      ///< dB
    std::int64_t type = none;

    /** The design of a band, in float or double precision (used by setup and getMagnitudes). */
    template <typename T>
    static void design(std::int64_t type, bool enabled, T frequency, T q, T gainDb, T& b0, T& b1, T& b2, T& a1, T& a2) noexcept;

private:
    void startCrossfade() noexcept;
    void clearState() noexcept;
};

/** The output-gain stage of an equaliser, with the band's target, counter and crossfade scheme
    applied to one linear gain. */
struct EQGainStage
{
    EQGainStage() noexcept;

    /** Crossfade rate for max(32000, rate); gain 0 dB at once; smoothed. */
    void setSampleRate(float rate) noexcept;
    /** Gain in dB, -48..48, |dB| < 0.1 taken as 0 (disabled). Smoothed stages write the target. */
    void setGain(float dB) noexcept;
    /** Multiplies channelCount channels in place by the gain, crossfading to a pending target. */
    void process(float* const* channels, int channelCount, std::int64_t frames) noexcept;

    float current = 1.0f;
    float start = 1.0f;
    float delta = 0.0f;
    float target = 1.0f;
    bool currentEnabled = false, startEnabled = false, targetEnabled = false;
    std::int64_t changeCounter = 0;
    std::int64_t seenCounter = 0;
    float crossfadeLevel = 0.0f;
    float crossfadeRate = 89.37601f / 44100.0f;
    float crossfadeGoal = -0.2f;
    bool hold = false;
    bool smoothed = true;
    float gainDb = 0.0f;
};

/** Stores sqrt(im^2 + re^2) in magnitude and answers the angle atan2(im, re) (0 at the origin). */
float toPolar(float* magnitude, float im, float re) noexcept;
/** im = magnitude sin(angle), re = magnitude cos(angle). */
void fromPolar(float* im, float* re, float angle, float magnitude) noexcept;
} // namespace Olvex::J5M
