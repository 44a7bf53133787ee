// The filters stay bounded at every cutoff and resonance: a full-scale saw, white noise and a sine
// at the cutoff never drive an output beyond +12 dBFS or to a non-finite value.
#include "engine/darnex/Darnex.h"
#include "tests/engine/darnex/DarnexTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Darnex;

namespace
{
/** A filter as a caller runs it: how to build it, its fixed parameters, the outputs it is read at. */
struct FilterCase
{
    const char* what;
    std::function<std::unique_ptr<IFilterBaseEx>()> make;
    bool saturate;
    double gainCompensation;
    std::vector<int> outputs;
};

enum class Signal
{
    saw,
    noise,
    sineAtCutoff
};

const char* nameOf(Signal s)
{
    return s == Signal::saw ? "saw 110 Hz" : s == Signal::noise ? "white noise" : "sine at the cutoff";
}

/** Peak of each output over one second of the signal; a non-finite sample makes the peak infinite. */
std::vector<double> peaks(IFilterBaseEx& f, const FilterCase& c, Signal signal, double fs, double cutoff)
{
    std::vector<double> peak(c.outputs.size(), 0.0);
    V3Test::TestNoise noise;
    double phase = 0.0;
    for (int i = 0; i < static_cast<int>(fs); ++i)
    {
        double x = 0.0;
        switch (signal)
        {
            case Signal::saw:
                phase += 110.0 / fs;
                phase -= std::floor(phase);
                x = 2.0 * phase - 1.0;
                break;
            case Signal::noise: x = noise.next(); break;
            case Signal::sineAtCutoff: x = std::sin(2.0 * V3Test::testPi * std::fmin(cutoff, 0.49 * fs) * i / fs); break;
        }
        const FilterOutputs& out = f.processSample(x);
        for (std::size_t k = 0; k < c.outputs.size(); ++k)
        {
            const double y = out[c.outputs[k]];
            peak[k] = std::isfinite(y) ? std::fmax(peak[k], std::fabs(y)) : INFINITY;
        }
    }
    return peak;
}
} // namespace

TEST(DarnexFilterBounds, FullScaleInputsStayWithinTwelveDecibelsAtEveryCutoffAndResonance)
{
    // The resonant filters the oscillators run, each at every output a caller may read. The
    // ladders are bounded by their saturating feedback, the state-variable filter by its
    // saturation (the Perihelon voice's filter 1 always saturates).
    const FilterCase cases[] = {
        {"VA1Filter", [] { return std::make_unique<VA1Filter>(); }, false, 0.0, {lowpass1, highpass1, allpass1, matchedLowpass1}},
        {"VASVFilter saturating", [] { return std::make_unique<VASVFilter>(); }, true, 0.0,
         {lowpass2, highpass2, bandpass2, bandstop2, matchedLowpass2}},
        {"VAMoogFilter", [] { return std::make_unique<VAMoogFilter>(); }, false, 0.0,
         {lowpass1, lowpass2, lowpass3, lowpass4, matchedLowpass1, matchedLowpass2, matchedLowpass3, matchedLowpass4}},
        {"VAMoogFilter compensated as in the Perihelon voice", [] { return std::make_unique<VAMoogFilter>(); }, false, 0.5,
         {lowpass1, lowpass2, lowpass3, lowpass4, matchedLowpass1, matchedLowpass2, matchedLowpass3, matchedLowpass4}},
        {"VAMoogFilter fully compensated", [] { return std::make_unique<VAMoogFilter>(); }, false, 1.0,
         {lowpass4, matchedLowpass2, matchedLowpass4}},
        {"VADiodeFilter", [] { return std::make_unique<VADiodeFilter>(); }, false, 0.0, {lowpass4, matchedLowpass4}},
        {"VADiodeFilter half compensated", [] { return std::make_unique<VADiodeFilter>(); }, false, 0.5,
         {lowpass4, matchedLowpass4}},
    };
    const double limit = 4.0; // +12 dBFS
    for (double fs : {44100.0, 22050.0})
        for (const FilterCase& c : cases)
            for (double cutoff : {50.0, 1000.0, 5000.0, 12544.0, 0.49 * fs})
                for (double q : {1.0, 5.5, 9.0, 10.0})
                    for (Signal signal : {Signal::saw, Signal::noise, Signal::sineAtCutoff})
                    {
                        auto f = c.make();
                        f->reset(fs);
                        FilterParameters p;
                        p.cutoff = cutoff;
                        p.q = q;
                        p.saturate = c.saturate;
                        p.gainCompensation = c.gainCompensation;
                        p.matchedOutputs = true;
                        f->setParameters(p);
                        const std::vector<double> peak = peaks(*f, c, signal, fs, cutoff);
                        for (std::size_t k = 0; k < peak.size(); ++k)
                            EXPECT_LE(peak[k], limit) << c.what << " output " << c.outputs[k] << ", " << nameOf(signal)
                                                      << ", cutoff " << cutoff << " Hz at " << fs << " Hz, Q " << q;
                    }
}

TEST(DarnexFilterBounds, LaddersStayLinearAtModerateLevels)
{
    // The saturation must not colour ordinary playing: a -20 dBFS sine an octave below the
    // cutoff keeps the linear ladder's gain within 0.1 dB at moderate resonance.
    const double fs = 44100.0, cutoff = 2000.0, level = 0.1;
    for (int ladder = 0; ladder < 2; ++ladder)
    {
        FilterParameters p;
        p.cutoff = cutoff;
        p.q = 5.5;
        std::unique_ptr<IFilterBaseEx> f = ladder == 0 ? std::unique_ptr<IFilterBaseEx>(std::make_unique<VAMoogFilter>())
                                                       : std::make_unique<VADiodeFilter>();
        f->reset(fs);
        f->setParameters(p);
        const double loud = V3Test::sineGainDb([&](double x) { return f->processSample(level * x)[lowpass4] / level; }, fs, 1000.0);
        f->reset(fs);
        const double quiet = V3Test::sineGainDb([&](double x) { return f->processSample(1e-5 * x)[lowpass4] / 1e-5; }, fs, 1000.0);
        EXPECT_NEAR(loud, quiet, 0.1) << (ladder == 0 ? "VAMoogFilter" : "VADiodeFilter");
    }
}
