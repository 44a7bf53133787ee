// What a filter's response display draws, checked against the filter itself: the level a quiet
// sine comes out of the module's own voice with, at a few frequencies and settings of every
// filter kind, must be the level the curve shows there (under the sanitizers at three of the
// frequencies).

#include "engine/filters/FilterModules.h"
#include "engine/modules/FilterResponseProvider.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/IVoiceManager.h"
#include "kernel/Json.h"
#include "kernel/TuningScale.h"
#include "tests/engine/filters/FilterTestSupport.h"
#include "tests/support/ShortForm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace
{
struct ResponseCase
{
    const char* what;
    const char* id;
    const char* settings;
    std::vector<std::pair<int, float>> values;
};

constexpr double kRate = 44100.0;

V3Test::FilterPtr<Znt::ZntEffect> makeModule(const ResponseCase& c)
{
    V3Test::FilterPtr<Znt::ZntEffect> module(Znt::EffectsFactory::instance()->createPlugin(c.id, nullptr, "flt"));
    if (module == nullptr)
        return module;
    module->start();
    module->setProcessingLevel(0);
    picojson::value s;
    EXPECT_TRUE(Tolvane::JsonText::parse(c.settings, s).empty()) << c.settings;
    if (module->getSettings() != nullptr)
        module->getSettings()->setState(s);
    for (const auto& [index, value] : c.values)
        module->setParameterValue(index, value);
    return module;
}

/** The level in dB that a sine of amplitude 0.001 at f comes out of a fresh voice with, once
    settled (the second half of 0.75 s, read at f alone). */
double measuredLevel(Znt::ZntEffect& module, double f)
{
    const auto manager = module.createVoiceManager();
    auto* voice = static_cast<Znt::ZntPlugin::ZntVoice*>(manager->getPoolVoice(0));
    voice->startVoice();
    voice->finishStart();
    const int frames = static_cast<int>(0.75 * kRate);
    V3Test::StereoBuffers b(frames);
    const double w = 2.0 * std::numbers::pi * f / kRate;
    for (int i = 0; i < frames; ++i)
        b.inL[static_cast<std::size_t>(i)] = b.inR[static_cast<std::size_t>(i)] = static_cast<float>(1e-3 * std::sin(w * i));
    for (int done = 0; done < frames; done += 128)
    {
        float* ins[2] = {b.inL.data() + done, b.inR.data() + done};
        float* outs[2] = {b.outL.data() + done, b.outR.data() + done};
        voice->render(ins, outs, 0, std::min(128, frames - done));
    }
    double re = 0.0, im = 0.0;
    for (int i = frames / 2; i < frames; ++i)
    {
        re += b.outL[static_cast<std::size_t>(i)] * std::cos(w * i);
        im += b.outL[static_cast<std::size_t>(i)] * std::sin(w * i);
    }
    const double amplitude = 2.0 * std::hypot(re, im) / (frames - frames / 2);
    return 20.0 * std::log10(std::max(amplitude, 1e-12) / 1e-3);
}

/** The curve's level at f (its points lie evenly in notes 0 to 128). */
double shownLevel(const Znt::FilterResponseProvider& curve, double f)
{
    const double note = 69.0 + 12.0 * std::log2(f / 440.0);
    const double x = note / 128.0 * (Znt::FilterResponseProvider::kNumPoints - 1);
    const int i = std::min(static_cast<int>(x), Znt::FilterResponseProvider::kNumPoints - 2);
    const double t = x - i;
    return curve.getSample(i) + (curve.getSample(i + 1) - curve.getSample(i)) * t;
}
} // namespace

TEST(FilterResponseDisplay, TheCurveShowsTheLevelTheFilterGivesAQuietSine)
{
    Znt::registerFilterModules();
    // Moderate resonances: a filter that rings on by itself has no level for a sine to read.
    const ResponseCase cases[] = {
        {"OTA low-pass 24 dB (the shipped settings)", "@OTAF", R"({"cutoffOffset": 12, "oversample": 1, "cutoffApproximation": true})",
         {{5, 0.4375f}, {6, 0.5f}}},
        {"OTA low-pass 24 dB, high cutoff", "@OTAF", R"({"cutoffOffset": 12, "oversample": 1})", {{5, 0.875f}, {6, 0.5f}}},
        {"OTA high-pass 12 dB, no oversampling", "@OTAF", R"({"oversample": 0, "cutoffApproximation": false})",
         {{5, 0.5f}, {6, 0.4f}, {7, 1.0f}, {8, 0.5f}}},
        {"SH-101 low-pass", "@SH101F", R"({"cutoffOffset": 12, "oversample": 1})", {{5, 0.40625f}, {6, 0.3f}, {7, 1.0f}}},
        {"XPander low-pass 4", "@XPANDF", R"({"oversample": 2, "cutoffApproximationMode": 1, "distortionModel": 1})",
         {{5, 0.55f}, {6, 0.3f}, {7, 0.0f}, {8, 0.0f}, {9, 0.0f}}},
        {"XPander morphed modes", "@XPANDF", R"({"oversample": 2, "cutoffApproximationMode": 1, "distortionModel": 1})",
         {{5, 0.55f}, {6, 0.3f}, {7, 0.27272728f}, {8, 0.45454547f}, {9, 0.5f}}},
        {"two-pole low-pass", "@2PLP", "{}", {{5, 0.5f}, {6, 0.3f}}},
        {"two-zero high-pass", "@2ZHP", "{}", {{5, 0.5f}, {6, 0.3f}}},
        {"one-zero low-pass", "@RCSMPL", "{}", {{5, 0.5f}, {6, 0.3f}}},
        {"Darnex VA1", "@DRXFVA1", "{}", {{5, 0.5f}, {6, 0.3f}}},
        {"Darnex SVF", "@DRXFSVF", "{}", {{5, 0.5f}, {6, 0.3f}}},
        {"Darnex Korg35", "@DRXFKorg35", "{}", {{5, 0.5f}, {6, 0.3f}}},
        {"Darnex Moog (the shipped settings)", "@DRXFMoog", "{}", {{5, 0.625f}, {6, 0.5f}, {7, 0.25f}, {8, 0.375f}}},
        {"Darnex Diode", "@DRXFDiode", "{}", {{5, 0.5f}, {6, 0.3f}}},
    };
    const std::vector<double> frequencies = V3Test::fullOrShort<double>({60.0, 250.0, 600.0, 1500.0, 4000.0, 10000.0}, {60.0, 1500.0, 10000.0});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto module = makeModule(c);
        ASSERT_NE(module, nullptr) << c.id << " is not registered";
        auto* filter = dynamic_cast<Znt::IFilterResponseSource*>(module.get());
        ASSERT_NE(filter, nullptr) << c.id << " draws no response";
        const Znt::FilterResponseProvider curve(*filter);
        for (const double f : frequencies)
        {
            const double measured = measuredLevel(*module, f);
            // Down the slopes the curve's window spreads a little of the pass band: within 3 dB
            // below -30 dB, and far down the stop band only has to read as the stop band.
            if (measured < -60.0)
                EXPECT_LT(shownLevel(curve, f), -50.0) << f << " Hz";
            else
                EXPECT_NEAR(shownLevel(curve, f), measured, measured < -30.0 ? 3.0 : 1.5) << f << " Hz";
        }
    }
}
