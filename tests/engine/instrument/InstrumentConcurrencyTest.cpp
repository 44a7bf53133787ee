#include "tests/engine/instrument/InstrumentTestKinds.h"

#include "kernel/MidiEvents.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using namespace InstrumentTest;
using Znt::ZntInstrument;
using Znt::ZntLayer;

/** Renders like the instrument and, as the audio thread will, walks every rack of every layer
    and the instrument's own racks, touching each module (a freed one shows under ASan). */
class WalkingInstrument : public ZntInstrument
{
public:
    using ZntInstrument::ZntInstrument;
    void renderAdding(float** inputs, float** outputs, int start, int count) noexcept override
    {
        renders.fetch_add(1);
        ZntInstrument::renderAdding(inputs, outputs, start, count);
        std::int64_t sum = 0;
        auto touch = [&sum](Znt::ZntPlugin* m) { sum += m->getSerialNumber(); };
        getLayers().forEach([&](ZntLayer* layer) {
            touch(layer);
            layer->oscillators.forEach(touch);
            layer->filters.forEach(touch);
            layer->preGainEffects.forEach(touch);
            layer->postGainEffects.forEach(touch);
            layer->modulators.forEach(touch);
            layer->globalModulators.forEach(touch);
            layer->midiPlayers.forEach(touch);
        });
        getEffects().forEach(touch);
        getModulators().forEach(touch);
        {
            SoloReader solo(*this);
            if (solo.get() != nullptr)
                touch(solo.get());
        }
        checksum.fetch_add(sum, std::memory_order_relaxed);
    }
    std::atomic<std::int64_t> renders{0};
    std::atomic<std::int64_t> checksum{0};
};

class OneNote : public Tolvane::IMidiEventsSource
{
public:
    OneNote()
    {
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = 7;
        event.midiData[0] = static_cast<char>(0x90);
        event.midiData[1] = 60;
        event.midiData[2] = 90;
    }
    void rewind() noexcept override { done = false; }
    VstEvent* next() noexcept override
    {
        if (done)
            return nullptr;
        done = true;
        return reinterpret_cast<VstEvent*>(&event);
    }
    std::int64_t getNumEvents() const noexcept override { return 1; }

private:
    VstMidiEvent event{};
    bool done = false;
};

TEST(InstrumentConcurrency, RackAndLayerEditsWhileRendering)
{
    Tolvane::setMainThread();
    registerKinds();
    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    project.hub = &hub;
    // Small voice pools keep the many layers of the test cheap to build.
    project.settings.maxPolyphony = 8;
    project.settings.voiceManagerPolyphonyScaling = 2;
    WalkingInstrument instrument(&project, "instrument");
    int n = 0;
    instrument.setUidGenerator([&n] { return "c" + std::to_string(++n); });
    instrument.start();

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        OneNote events;
        std::array<float, 64> left{}, right{};
        float* outs[2] = {left.data(), right.data()};
        while (!stop.load())
            instrument.processEventsAndRender(&events, nullptr, outs, 64);
    });

    // The edits must overlap rendering: wait until the audio thread is running.
    for (int wait = 0; wait < 2000 && instrument.renders.load() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    for (int round = 0; round < 150; ++round)
    {
        ZntLayer* layer = instrument.addLayer();
        layer->addOscillator("iOsc", "");
        Znt::ZntEffect* fx0 = layer->addEffect("iFx0", "");
        layer->addEffect("iFx1", "taken");
        layer->addEffect("iFx2", "");
        layer->addModulator("iMod", "");
        layer->addModulator("iGMod", "");
        layer->addMidiPlayer("iMidi", "");
        instrument.addEffect("iFx1", "");
        instrument.addModulator("iGMod", "");

        fx0->setProcessingLevel(2);
        layer->regroupEffects();
        layer->addEffect("iFx2", "taken"); // replaces an effect the audio thread may be walking
        if (Znt::ZntOsc* osc = layer->oscillators.at(0))
        {
            layer->detachModule(osc);
            osc->destroy();
        }
        layer->setSolo(round % 2 == 0);
        instrument.duplicatePlugin(layer);

        {
            ZntInstrument::ScopedSuspension outer(instrument);
            ZntInstrument::ScopedSuspension inner(instrument);
            const std::int64_t before = instrument.renders.load();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            EXPECT_EQ(instrument.renders.load(), before) << "a render ran during the suspension";
        }
        if (round % 10 == 9)
            instrument.removeAllModules(false);
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(instrument.renders.load(), 0);
    instrument.removeAllModules(false);
}
} // namespace
