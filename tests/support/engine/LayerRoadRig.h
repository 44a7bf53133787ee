#pragma once

// Header-only: it needs the instrument library, which only the instrument-level tests link.

#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ZntLayer.h"
#include "tests/support/engine/InstrumentOnProject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace V3Test
{
/** A started instrument with one layer, played by the instrument's audio road: the road a note
    takes in the product. The test adds the layer's modules, then starts the road. */
struct LayerRoadRig : InstrumentOnProject
{
    LayerRoadRig(const std::string& uidPrefix, void (*registerKinds)())
        : InstrumentOnProject(picojson::value(), uidPrefix, registerKinds)
    {
        instrument->start();
        layer = instrument->addLayer();
    }
    ~LayerRoadRig()
    {
        road.reset();
        instrument->stop();
    }

    /** Builds and starts the road over the layer as it stands; pitchBendSteps, when not negative,
        sets the bend range first. */
    void startRoad(int pitchBendSteps = -1)
    {
        road = std::make_unique<Znt::InstrumentAudioProcessor>(*instrument);
        processor = &layerAudio.add(*layer, &road->getPitchBendSettings(), 16);
        processor->beginBlock();
        road->setLayerResolver(&Znt::LayerAudioRegistry::resolve, &layerAudio);
        if (pitchBendSteps >= 0)
            road->getPitchBendSettings().setSteps(pitchBendSteps);
        road->start(Znt::InstrumentProcessingSettings{}, 44100.0f);
    }
    void midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2)
    {
        const std::uint8_t m[4] = {status, d1, d2, 0};
        road->processMidiMessage(m);
    }

    Znt::ZntLayer* layer = nullptr;
    Znt::LayerAudioRegistry layerAudio;
    Znt::LayerAudioProcessor* processor = nullptr;
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
};
} // namespace V3Test
