#pragma once

#include "engine/oscillators/WavetableLoader.h"
#include "engine/oscillators/WavetableOscVoice.h"
#include "tests/engine/oscillators/OscillatorLayerRig.h"
#include "tests/engine/oscillators/WavetableTestSignals.h"

#include <memory>
#include <string>

namespace V3Test
{
/** An instrument with one layer holding one wavetable oscillator (16 x 512 tables). */
struct WavetableRig : OscillatorLayerRig
{
    WavetableRig(int interpolation, int oversampleAmount)
        : OscillatorLayerRig("@WTOSC", [&](Znt::ZntOsc& module) {
              auto& wavetable = static_cast<Znt::Osc::WavetableOsc&>(module);
              picojson::object settings;
              settings["numWavetablesIdx"] = picojson::value(std::int64_t{0});
              settings["wavetableLengthIdx"] = picojson::value(std::int64_t{0});
              settings["interpolation"] = picojson::value(std::int64_t{interpolation});
              settings["oversampleAmount"] = picojson::value(std::int64_t{oversampleAmount});
              wavetable.getSamplePlayerSettings().setState(picojson::value(settings));
              swapList(wavetable, makeMorphWavetable(16, 512));
          }),
          osc(static_cast<Znt::Osc::WavetableOsc*>(OscillatorLayerRig::osc))
    {
    }

    /** Publishes a list cut from data (main thread, between blocks). */
    void swapList(const Znt::Osc::WavetableSampleData& data) { swapList(*osc, data); }
    static void swapList(Znt::Osc::WavetableOsc& module, const Znt::Osc::WavetableSampleData& data)
    {
        module.swapWavetables(Znt::Osc::WavetableLoader::buildWavetableFrames(data, module.getSamplePlayerSettings().getCutSettings()));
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

    Znt::Osc::WavetableOsc* osc;
};

} // namespace V3Test
