#pragma once

#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/oscillators/WavetableLoader.h"
#include "engine/oscillators/WavetableOscVoice.h"
#include "kernel/MainThread.h"
#include "tests/engine/oscillators/WavetableTestSignals.h"

#include <memory>
#include <string>

namespace V3Test
{
/** An instrument with one layer holding one wavetable oscillator (16 x 512 tables, the tables
    outside the load set built only when the test says so). */
struct WavetableRig
{
    WavetableRig(int interpolation, int oversampleAmount)
    {
        Tolvane::setMainThread();
        Znt::Osc::WavetableOsc::registerType();
        project.hub = &hub;
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "rig" + std::to_string(++n); });
        instrument->start();
        layer = instrument->addLayer();
        osc = static_cast<Znt::Osc::WavetableOsc*>(layer->addOscillator("@WTOSC", "osc"));
        picojson::object settings;
        settings["numWavetablesIdx"] = picojson::value(std::int64_t{0});
        settings["wavetableLengthIdx"] = picojson::value(std::int64_t{0});
        settings["interpolation"] = picojson::value(std::int64_t{interpolation});
        settings["oversampleAmount"] = picojson::value(std::int64_t{oversampleAmount});
        osc->getSamplePlayerSettings().setState(picojson::value(settings));
        swapList(makeMorphWavetable(16, 512));
        road = std::make_unique<Znt::InstrumentAudioProcessor>(*instrument);
        processor = &layerAudio.add(*layer, &road->getPitchBendSettings(), 16);
        processor->beginBlock();
        road->setLayerResolver(&Znt::LayerAudioRegistry::resolve, &layerAudio);
        road->getPitchBendSettings().setSteps(0);
        road->start(Znt::InstrumentProcessingSettings{}, 44100.0f);
    }
    ~WavetableRig()
    {
        road.reset();
        instrument->stop();
        instrument.reset();
    }

    /** Publishes a list cut from data with its load set of tables (main thread, between blocks). */
    void swapList(const Znt::Osc::WavetableSampleData& data)
    {
        const auto cut = osc->getSamplePlayerSettings().getCutSettings();
        osc->swapWavetables(Znt::Osc::WavetableLoader::buildWavetableFrames(data, cut, Znt::Osc::WavetableDefinition::processTuning(),
                                                                  Znt::Osc::WavetableLoader::TableBuild::onDemand));
    }
    void midi(std::uint8_t status, std::uint8_t d1, std::uint8_t d2)
    {
        const std::uint8_t m[4] = {status, d1, d2, 0};
        road->processMidiMessage(m);
    }
    /** The wavetable voices sounding, all held in their layer's epoch. */
    bool voicesHold()
    {
        auto manager = osc->readVoiceManager();
        if (!manager || manager->getNumActiveVoices() == 0)
            return false;
        for (int i = 0; i < manager->getNumActiveVoices(); ++i)
            if (!static_cast<Znt::Osc::WavetableOsc::Voice*>(manager->getVoice(i))->rendersHeld())
                return false;
        return true;
    }

    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    Znt::ZntLayer* layer = nullptr;
    Znt::Osc::WavetableOsc* osc = nullptr;
    Znt::LayerAudioRegistry layerAudio;
    Znt::LayerAudioProcessor* processor = nullptr;
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
};

} // namespace V3Test
