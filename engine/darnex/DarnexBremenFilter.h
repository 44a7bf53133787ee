#pragma once

#include "engine/darnex/DarnexVA1Filter.h"
#include "engine/darnex/DarnexVADiodeFilter.h"
#include "engine/darnex/DarnexVAKorg35Filter.h"
#include "engine/darnex/DarnexVAMoogFilter.h"
#include "engine/darnex/DarnexVASVFilter.h"

namespace Darnex
{
/** One filter of each kind behind a drive stage, an output selector (FilterParameters::type) and an
    optional peak limiter. Only the selected filter processes a sample; the others keep their state. */
class BremenFilter
{
public:
    BremenFilter() noexcept = default;
    virtual ~BremenFilter() = default;

    /** Resets the five filters with the sample rate (Hz) and restarts the limiter. Returns true. */
    virtual bool reset(double sampleRate) noexcept;
    /** Recomputes the one-pole, state-variable, Korg35 and Moog coefficients. Returns true. */
    virtual bool updateCoefficients() noexcept;
    /** One sample through drive, the selected filter and the limiter; returns the output. */
    virtual double processSample(double x) noexcept;
    /** Passes p to every filter (each with its own mapping and change test) and stores drive,
        type, matchedOutputs and limit. */
    virtual void setParameters(const FilterParameters& p) noexcept;

    /** Drive stage alone: tanh(x × drive) / tanh(drive) scaled back towards unity loudness, or x
        unchanged when drive ≤ 1.05. */
    [[nodiscard]] static double applyDrive(double x, double drive) noexcept;

    /** Which filter and output each type selects. */
    enum class Section
    {
        onePole,
        stateVariable,
        korg35,
        moog,
        diode
    };
    struct OutputChoice
    {
        Section section;
        int plain;   ///< output index with matched outputs off
        int matched; ///< output index with matched outputs on
    };
    static constexpr int numTypes = 14;
    static constexpr OutputChoice outputTable[numTypes] = {
        //  filter                   plain      matched
        {Section::onePole,       lowpass1,  matchedLowpass1}, // 0
        {Section::onePole,       highpass1, highpass1},       // 1
        {Section::onePole,       allpass1,  allpass1},        // 2
        {Section::stateVariable, lowpass2,  matchedLowpass2}, // 3
        {Section::stateVariable, highpass2, highpass2},       // 4
        {Section::stateVariable, bandpass2, bandpass2},       // 5
        {Section::stateVariable, bandstop2, bandstop2},       // 6
        {Section::korg35,        lowpass2,  matchedLowpass2}, // 7
        {Section::korg35,        highpass2, highpass2},       // 8
        {Section::moog,          lowpass1,  matchedLowpass1}, // 9
        {Section::moog,          lowpass2,  matchedLowpass2}, // 10
        {Section::moog,          lowpass3,  matchedLowpass3}, // 11
        {Section::moog,          lowpass4,  matchedLowpass4}, // 12
        {Section::diode,         lowpass4,  matchedLowpass4}, // 13
    };

    // limiter constants
    /** Envelope values closer to 0 than this count as silence (no release, no gain reduction). */
    static constexpr double limiterDeadBand = 1e-5;
    /** Smoothing of the gain-reduction level per sample. */
    static constexpr double limiterSmoothing = 0.9;
    /** Peak level the limiter holds the output to. */
    static constexpr double limiterLevel = 1.0;

private:
    VA1Filter onePole;
    VASVFilter stateVariable;
    VAKorg35Filter korg35;
    VAMoogFilter moog;
    VADiodeFilter diode;

    // limiter
    double peakEnvelope = 0.0;
    double attack = 0.0;
    double release = 0.0;
    double positiveBound = limiterDeadBand;
    double negativeBound = -limiterDeadBand;
    double smoothing = limiterSmoothing;
    double smoothed = 0.0;
    double level = limiterLevel;

    // parameters
    double drive = 1.0;
    int type = 0;
    bool matchedOutputs = true;
    bool limit = false;
};
} // namespace Darnex
