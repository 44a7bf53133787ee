// The filter modules after an oscillator in a layer, played through the instrument's audio road.

#include "engine/filters/FilterModules.h"
#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** An instrument with one layer: a Perihelon saw into one filter of a type. */
struct FilterLayerRig
{
    FilterLayerRig(const std::string& filterType, const std::string& settings)
    {
        Tolvane::setMainThread();
        Znt::Osc::PerihelonOsc::registerType();
        Znt::registerFilterModules();
        project.hub = &hub;
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "rig" + std::to_string(++n); });
        instrument->start();
        layer = instrument->addLayer();
        osc = layer->addOscillator("@Perihelon", "osc");
        filter = layer->addEffect(filterType, "flt");
        if (filter != nullptr && filter->getSettings() != nullptr)
        {
            picojson::value s;
            EXPECT_TRUE(Tolvane::JsonText::parse(settings, s).empty());
            filter->getSettings()->setState(s);
            filter->rebuildVoices(false, true);
        }
        road = std::make_unique<Znt::InstrumentAudioProcessor>(*instrument);
        layerAudio.add(*layer, &road->getPitchBendSettings(), 16).beginBlock();
        road->setLayerResolver(&Znt::LayerAudioRegistry::resolve, &layerAudio);
        road->start(Znt::InstrumentProcessingSettings{}, 44100.0f);
    }
    ~FilterLayerRig()
    {
        road.reset();
        instrument->stop();
        instrument.reset();
    }
    void midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2)
    {
        const std::uint8_t m[4] = {status, d1, d2, 0};
        road->processMidiMessage(m);
    }
    /** Renders frames in 512-frame blocks into a buffer sized once; returns the left channel's peak
        (infinity for a sample that is not finite). maxStep gets the largest sample-to-sample move,
        a measure of the high frequencies left. */
    float run(int frames)
    {
        float peak = 0.0f;
        maxStep = 0.0f;
        for (int done = 0; done < frames; done += 512)
        {
            std::fill(scratch[0].begin(), scratch[0].end(), 0.0f);
            std::fill(scratch[1].begin(), scratch[1].end(), 0.0f);
            float* outputs[2] = {scratch[0].data(), scratch[1].data()};
            const int n = std::min(512, frames - done);
            road->processBlock(nullptr, nullptr, outputs, n);
            for (int i = 0; i < n; ++i)
            {
                if (!std::isfinite(scratch[0][static_cast<std::size_t>(i)]) || !std::isfinite(scratch[1][static_cast<std::size_t>(i)]))
                    return INFINITY;
                const float x = scratch[0][static_cast<std::size_t>(i)];
                peak = std::max(peak, std::fabs(x));
                maxStep = std::max(maxStep, std::fabs(x - last));
                last = x;
            }
        }
        return peak;
    }

    float maxStep = 0.0f;
    float last = 0.0f;
    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    Znt::ZntLayer* layer = nullptr;
    Znt::ZntOsc* osc = nullptr;
    Znt::ZntEffect* filter = nullptr;
    Znt::LayerAudioRegistry layerAudio;
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
    std::vector<float> scratch[2] = {std::vector<float>(512), std::vector<float>(512)};
};
} // namespace

TEST(FiltersInLayer, FilterShapesTheOscillatorAndStaysBoundedAtExtremes)
{
    struct Case
    {
        const char* type;
        const char* settings;
    };
    const Case cases[] = {{"@OTAF", R"({"oversample": 0})"},
                          {"@OTAF", R"({"oversample": 2, "cutoffApproximation": false})"},
                          {"@SH101F", R"({"oversample": 0})"},
                          {"@SH101F", R"({"oversample": 1})"},
                          {"@DRXFVA1", "{}"},
                          {"@DRXFSVF", "{}"},
                          {"@DRXFKorg35", "{}"},
                          {"@DRXFMoog", "{}"},
                          {"@DRXFDiode", "{}"},
                          {"@XPANDF", "{}"},
                          {"@XPANDF", R"({"oversample": 2, "cutoffApproximationMode": 2, "distortionModel": 2})"}};
    for (const Case& c : cases)
    {
        const std::string what = std::string(c.type) + " " + c.settings;
        FilterLayerRig open(c.type, c.settings);
        ASSERT_NE(open.filter, nullptr) << what;
        open.filter->setParameterValue(5, 1.0f);
        open.filter->setParameterValue(6, 0.2f);
        open.midi(0x90, 45, 100);
        const float openPeak = open.run(22050);
        const float openStep = open.maxStep;

        FilterLayerRig closed(c.type, c.settings);
        closed.filter->setParameterValue(5, 0.0f);
        closed.filter->setParameterValue(6, 0.0f);
        closed.midi(0x90, 45, 100);
        const float closedPeak = closed.run(22050);
        EXPECT_GT(openPeak, 0.01f) << what;
        EXPECT_TRUE(std::isfinite(closedPeak)) << what;
        EXPECT_LT(closed.maxStep, 0.1f * openStep) << what << ": a 16 Hz cutoff smooths the steps of a 110 Hz wave";

        // Top cutoff (above half the rate without oversampling) with full resonance, swept.
        FilterLayerRig extreme(c.type, c.settings);
        extreme.filter->setParameterValue(6, 1.0f);
        extreme.midi(0x90, 60, 127);
        extreme.midi(0x90, 67, 127);
        V3Test::AllocationCounter counter;
        float peak = 0.0f;
        for (int block = 0; block < 40; ++block)
        {
            extreme.filter->setParameterValue(5, block % 2 == 0 ? 1.0f : 0.0f);
            peak = std::max(peak, extreme.run(1024));
        }
        EXPECT_TRUE(std::isfinite(peak)) << what;
        EXPECT_LT(peak, 50.0f) << what;
        EXPECT_EQ(counter.count(), 0u) << what << ": steady render with parameter changes";
    }
}
