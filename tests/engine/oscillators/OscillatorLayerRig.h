#pragma once

#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/QuilloOsc.h"
#include "engine/oscillators/WavetableOsc.h"
#include "kernel/MainThread.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace V3Test
{
/** An instrument with one layer holding one oscillator of a type, played by the instrument's
    audio road: the road a note takes in the product. configure sets the oscillator up before the
    road starts. */
struct OscillatorLayerRig
{
    explicit OscillatorLayerRig(const std::string& typeId, const std::function<void(Znt::ZntOsc&)>& configure = {})
    {
        Tolvane::setMainThread();
        Znt::Osc::PerihelonOsc::registerType();
        Znt::Osc::QuilloOsc::registerType();
        Znt::Osc::WavetableOsc::registerType();
        project.hub = &hub;
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "rig" + std::to_string(++n); });
        instrument->start();
        layer = instrument->addLayer();
        osc = layer->addOscillator(typeId, "osc");
        if (osc != nullptr && configure)
            configure(*osc);
        road = std::make_unique<Znt::InstrumentAudioProcessor>(*instrument);
        processor = &layerAudio.add(*layer, &road->getPitchBendSettings(), 16);
        processor->beginBlock();
        road->setLayerResolver(&Znt::LayerAudioRegistry::resolve, &layerAudio);
        road->getPitchBendSettings().setSteps(0);
        road->start(Znt::InstrumentProcessingSettings{}, 44100.0f);
    }
    ~OscillatorLayerRig()
    {
        road.reset();
        instrument->stop();
        instrument.reset();
    }
    OscillatorLayerRig(const OscillatorLayerRig&) = delete;
    OscillatorLayerRig& operator=(const OscillatorLayerRig&) = delete;

    void midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2)
    {
        const std::uint8_t m[4] = {status, d1, d2, 0};
        road->processMidiMessage(m);
    }
    /** Renders frames in host blocks of block frames onto out (left and right interleaved);
        counts the blocks the layer rendered from its held-span plan. */
    void render(int frames, int block, std::vector<float>& out)
    {
        std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
        for (int done = 0; done < frames; done += block)
        {
            const int n = std::min(block, frames - done);
            float* outputs[2] = {left.data(), right.data()};
            road->processBlock(nullptr, nullptr, outputs, n);
            plannedBlocks += processor->hasHeldSpanPlan() ? 1 : 0;
            for (int i = 0; i < n; ++i)
            {
                out.push_back(left[static_cast<std::size_t>(i)]);
                out.push_back(right[static_cast<std::size_t>(i)]);
            }
        }
    }

    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    Znt::ZntLayer* layer = nullptr;
    Znt::ZntOsc* osc = nullptr;
    Znt::LayerAudioRegistry layerAudio;
    Znt::LayerAudioProcessor* processor = nullptr;
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
    int plannedBlocks = 0;
};
} // namespace V3Test
