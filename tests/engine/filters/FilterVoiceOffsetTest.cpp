// The saturating filter voices keep the mean of an uneven wave at zero: a saturating loop turns
// the uneven peaks of a filtered saw into an offset, which the wet signal's DC blocker takes out
// before the output limiter (a third of the output's peak before it, at the worst settings of
// each filter).

#include "engine/filters/dsp/SoftCeiling.h"
#include "tests/engine/filters/FilterModuleRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace
{
/** A band-limited saw of a whole number of samples a period (the nearest to hz), harmonics
    below 0.45 of the rate, at the given peak: every whole period averages to 0. */
std::vector<float> saw(double hz, double rate, double peak, double seconds, std::size_t& period)
{
    period = static_cast<std::size_t>(std::lround(rate / hz));
    std::vector<double> one(period);
    double top = 0.0;
    for (std::size_t i = 0; i < period; ++i)
    {
        for (std::size_t h = 1; static_cast<double>(h) * rate / static_cast<double>(period) < 0.45 * rate; ++h)
            one[i] += std::sin(6.283185307179586 * static_cast<double>(h * i) / static_cast<double>(period)) / static_cast<double>(h);
        top = std::max(top, std::fabs(one[i]));
    }
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(peak * one[i % period] / top);
    return x;
}
} // namespace

TEST(FilterVoiceOffset, SaturatingFiltersLeaveAnUnevenWaveWithoutOffset)
{
    struct Case
    {
        const char* id;
        const char* settings;
        std::vector<std::pair<int, float>> params;
        double hz;
        double peak;
        const char* what;
    };
    const char* const xpanderModels[] = {R"({"oversample":2,"cutoffApproximationMode":1,"distortionModel":0})",
                                         R"({"oversample":2,"cutoffApproximationMode":1,"distortionModel":1})",
                                         R"({"oversample":2,"cutoffApproximationMode":1,"distortionModel":2})"};
    const std::vector<std::pair<int, float>> morph = {{5, 0.55f}, {6, 0.6f}, {7, 3.0f / 11.0f}, {8, 5.0f / 11.0f}, {9, 0.5f}};
    const Case cases[] = {
        {"@XPANDF", xpanderModels[0], morph, 220.0, 0.5, "the morph preset's LP4-BP4 blend, rational tanh"},
        {"@XPANDF", xpanderModels[1], morph, 220.0, 0.5, "the morph preset's values with its own saturator"},
        {"@XPANDF", xpanderModels[2], morph, 220.0, 0.5, "the morph preset's values, folding saturator"},
        {"@XPANDF", xpanderModels[2], {{5, 0.2f}, {6, 1.0f}, {7, 3.0f / 11.0f}}, 110.0, 1.0, "LP4, full resonance, folding"},
        {"@DRXFDiode", "{}", {{5, 0.6f}, {6, 0.8f}, {7, 1.0f}}, 110.0, 1.0, "bass-compensated diode ladder"},
        {"@DRXFDiode", "{}", {{5, 0.6f}, {6, 1.0f}, {7, 1.0f}, {8, 1.0f}}, 110.0, 1.0, "diode ladder at full resonance, matched output"},
        {"@DRXFMoog", "{}", {{5, 0.3f}, {6, 1.0f}, {7, 1.0f}, {8, 3.0f / 7.0f}}, 110.0, 1.0, "bass-compensated ladder, four poles"},
        {"@OTAF", "{}", {{5, 0.3f}, {6, 1.0f}}, 110.0, 1.0, "24 dB low-pass at full resonance"},
        {"@OTAF", "{}", {{5, 0.2f}, {6, 0.9f}, {7, 1.0f}, {8, 0.5f}}, 110.0, 1.0, "12 dB high-pass"},
        {"@SH101F", "{}", {{5, 0.2f}, {6, 0.9f}, {7, 0.0f}}, 110.0, 1.0, "12 dB, high resonance"},
        {"@DRXFSVF", "{}", {{5, 0.2f}, {6, 1.0f}, {7, 1.0f}}, 110.0, 1.0, "tanh saturation (SEM), full resonance"},
        {"@DRXFSVF", "{}", {{5, 0.45f}, {6, 0.9f}}, 110.0, 1.0, "cubic clip"},
        {"@DRXFKorg35", "{}", {{5, 0.45f}, {6, 1.0f}}, 110.0, 0.5, "low-pass at full feedback"},
    };
    for (const float rate : {44100.0f, 96000.0f})
    {
        V3Test::FilterModuleRig rig(rate);
        for (const Case& c : cases)
        {
            const std::string what = std::string(c.id) + " " + c.settings + " at " + std::to_string(static_cast<int>(rate)) + " Hz: " + c.what;
            V3Test::FilterModuleRig::Built built = rig.build(c.id, c.settings);
            V3Test::FilterModuleRig::start(built, c.params);
            std::size_t period = 0;
            const std::vector<float> out = V3Test::FilterModuleRig::render(built, saw(c.hz, rate, c.peak, 1.0, period));
            // Whole periods from 0.25 s on: the blocker's start has long settled.
            const std::size_t from = static_cast<std::size_t>(0.25 * rate);
            const std::size_t n = (out.size() - from) / period * period;
            double sum = 0.0, peak = 0.0;
            for (std::size_t i = from; i < from + n; ++i)
            {
                sum += out[i];
                peak = std::max(peak, static_cast<double>(std::fabs(out[i])));
            }
            const double mean = sum / static_cast<double>(n);
            // Within 0.5 % of the peak; 5 % for a wave the output limiter squashes (beyond
            // +6 dBFS), whose own squash of the uneven peaks comes after the blocker.
            const double share = peak <= Tolvane::Dsp::filterOutputKnee ? 0.005 : 0.05;
            EXPECT_GT(peak, 1e-3) << what;
            EXPECT_LT(std::fabs(mean), share * peak) << what << ": mean " << mean << ", peak " << peak;
        }
    }
}
