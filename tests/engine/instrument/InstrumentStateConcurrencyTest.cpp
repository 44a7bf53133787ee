#include "tests/engine/instrument/InstrumentTestKinds.h"
#include "tests/engine/instrument/StateTestServices.h"
#include "tests/support/AllocationCounter.h"

#include "kernel/MidiEvents.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Znt::ZntInstrument;

/** Counts renders and walks the racks the loads replace (a freed module shows under ASan). */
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
        getLayers().forEach([&](Znt::ZntLayer* layer) {
            touch(layer);
            layer->oscillators.forEach(touch);
            layer->filters.forEach(touch);
            layer->modulators.forEach(touch);
        });
        getEffects().forEach(touch);
        checksum.fetch_add(sum, std::memory_order_relaxed);
    }
    std::atomic<std::int64_t> renders{0};
    std::atomic<std::int64_t> checksum{0};
};

class NoteEveryBlock : public Tolvane::IMidiEventsSource
{
public:
    NoteEveryBlock()
    {
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = 3;
        event.midiData[1] = 64;
        event.midiData[2] = 100;
    }
    void rewind() noexcept override { done = false; }
    VstEvent* next() noexcept override
    {
        if (done)
            return nullptr;
        done = true;
        on = !on;
        event.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
        return reinterpret_cast<VstEvent*>(&event);
    }
    std::int64_t getNumEvents() const noexcept override { return 1; }

private:
    VstMidiEvent event{};
    bool done = false;
    bool on = false;
};

// Full and parameter-form loads and module removals replace every rack while the audio thread
// renders: it never sees a half-built rack and never allocates.
TEST(InstrumentStateConcurrency, LoadsWhileRendering)
{
    Tolvane::setMainThread();
    InstrumentTest::registerKinds();
    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    project.hub = &hub;
    project.settings.maxPolyphony = 8;
    project.settings.voiceManagerPolyphonyScaling = 2;
    StateTest::Services services;
    services.parameters = {0.5f, 0.5f};
    WalkingInstrument instrument(&project, "instrument");
    instrument.setServices(&services);
    instrument.start();
    instrument.makePrimary(true);

    const picojson::value documents[] = {
        StateTest::parse(R"({"path":"@ZntInstrument","fxs":[{"path":"iFx1","uid":"fx"}],"layers":[
            {"path":"@ZntLayer","uid":"A","oscs":[{"path":"iOsc","uid":"o1"},{"path":"iOsc","uid":"o2"}],
             "fxs":[{"path":"iFx0","uid":"v","processingLevel":0}],"mods":[{"path":"iEnv","uid":"e","processingLevel":0}],"mainEnv":"e"},
            {"path":"@ZntLayer","uid":"B","numClones":2,"oscs":[{"path":"iOsc","uid":"o3"}]}]})"),
        StateTest::parse(R"({"path":"@ZntInstrument","mods":[{"path":"iGMod","uid":"g"}],"layers":[
            {"path":"@ZntLayer","uid":"C","oscs":[{"path":"iOsc","uid":"o4"}],"mods":[{"path":"iMod","uid":"m","processingLevel":0}]}]})"),
        StateTest::parse(R"({"path":"@ZntInstrument","params":[0.25,0.75]})"),
    };

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> audioAllocations{0};
    std::thread audio([&] {
        NoteEveryBlock events;
        std::array<float, 64> left{}, right{};
        float* outs[2] = {left.data(), right.data()};
        instrument.processEventsAndRender(&events, nullptr, outs, 64);
        V3Test::AllocationCounter allocations;
        while (!stop.load())
            instrument.processEventsAndRender(&events, nullptr, outs, 64);
        audioAllocations.store(allocations.count());
    });

    // The edits must overlap rendering: wait until the audio thread is running.
    for (int wait = 0; wait < 2000 && instrument.renders.load() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    for (int round = 0; round < 60; ++round)
    {
        EXPECT_TRUE(instrument.loadPreset(documents[round % 3])) << round;
        if (round % 3 == 0)
            hub.deleteModuleRequested("o1");
        if (round % 3 == 1)
            hub.deleteModuleRequested("C");
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(instrument.renders.load(), 0);
    EXPECT_EQ(audioAllocations.load(), 0u);
    EXPECT_FALSE(instrument.isRenderSuspended());
    EXPECT_EQ(services.parameters, (std::vector<float>{0.25f, 0.75f}));
    instrument.makePrimary(false);
    instrument.removeAllModules(false);
}
} // namespace
