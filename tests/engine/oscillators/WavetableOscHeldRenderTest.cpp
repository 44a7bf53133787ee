// Wavetable voices in a layer of an instrument, rendered through the audio road with held renders
// and with every span in full: the same samples, whatever reaches the voices between ticks.

#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/PluginEvents.h"
#include "engine/oscillators/WavetableLoader.h"
#include "engine/oscillators/WavetableOscVoice.h"

#include "WavetableOscTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Znt::Osc;

namespace
{
// Named: the folder's tests build in unity files, where anonymous namespaces merge.
namespace heldrender
{
/** An instrument with one layer holding one wavetable oscillator (16 x 512 tables, the tables
    outside the load set built only when the test says so). */
struct WavetableRig
{
    WavetableRig(int interpolation, int oversampleAmount)
    {
        Tolvane::setMainThread();
        WavetableOsc::registerType();
        project.hub = &hub;
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "rig" + std::to_string(++n); });
        instrument->start();
        layer = instrument->addLayer();
        osc = static_cast<WavetableOsc*>(layer->addOscillator("@WTOSC", "osc"));
        picojson::object settings;
        settings["numWavetablesIdx"] = picojson::value(std::int64_t{0});
        settings["wavetableLengthIdx"] = picojson::value(std::int64_t{0});
        settings["interpolation"] = picojson::value(std::int64_t{interpolation});
        settings["oversampleAmount"] = picojson::value(std::int64_t{oversampleAmount});
        osc->getSamplePlayerSettings().setState(picojson::value(settings));
        swapList(V3Test::makeMorphWavetable(16, 512));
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
    void swapList(const WavetableSampleData& data)
    {
        const auto cut = osc->getSamplePlayerSettings().getCutSettings();
        osc->swapWavetables(WavetableLoader::buildWavetableFrames(data, cut, WavetableDefinition::processTuning(),
                                                                  WavetableLoader::TableBuild::onDemand));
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
            if (!static_cast<WavetableOsc::Voice*>(manager->getVoice(i))->rendersHeld())
                return false;
        return true;
    }

    Znt::PluginEvents hub{nullptr};
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    Znt::ZntLayer* layer = nullptr;
    WavetableOsc* osc = nullptr;
    Znt::LayerAudioRegistry layerAudio;
    Znt::LayerAudioProcessor* processor = nullptr;
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
};

/** Something the host or the main thread does between blocks, at the first block boundary at or
    after frame. */
struct Action
{
    int frame;
    std::function<void(WavetableRig&)> run;
};

/** What a run saw, besides its samples (interleaved left, right). */
struct Run
{
    std::vector<float> samples;
    /** Per action: whether every voice held in the block before it / the plan was in place. */
    std::vector<bool> heldBefore;
    std::vector<bool> planBefore;
};

Run play(const std::vector<Action>& actions, int frames, int block, int interpolation, int oversampleAmount, bool held)
{
    Znt::ILayerHost::setHeldRendersAllowed(held);
    WavetableRig rig(interpolation, oversampleAmount);
    Run run;
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    std::size_t next = 0;
    for (int done = 0; done < frames;)
    {
        for (; next < actions.size() && actions[next].frame <= done; ++next)
        {
            run.heldBefore.push_back(rig.voicesHold());
            run.planBefore.push_back(rig.processor->hasHeldSpanPlan());
            actions[next].run(rig);
        }
        const int n = std::min(block, frames - done);
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* outputs[2] = {left.data(), right.data()};
        rig.road->processBlock(nullptr, nullptr, outputs, n);
        for (int i = 0; i < n; ++i)
        {
            run.samples.push_back(left[static_cast<std::size_t>(i)]);
            run.samples.push_back(right[static_cast<std::size_t>(i)]);
        }
        done += n;
    }
    Znt::ILayerHost::setHeldRendersAllowed(true);
    return run;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

float indexOf(int frame)
{
    return static_cast<float>(frame) / 15.0f;
}

std::vector<Action> eventfulScript()
{
    // Ticks fall every 128 frames; the main-thread actions land between them, mid-epoch.
    return {
        {0, [](WavetableRig& r) { for (const std::uint8_t key : {48, 60, 64, 67}) r.midi(0x90, key, 100); }},
        {900, [](WavetableRig&) {}},                                               // steady chord
        {1000, [](WavetableRig& r) { r.osc->setParameterValue(WavetableOsc::kIndex, indexOf(5)); }},
        {1301, [](WavetableRig&) {}},                                              // cross-fading
        {1517, [](WavetableRig& r) { r.osc->buildRequestedTables(); }},           // note 48's own octave
        {3000, [](WavetableRig&) {}},                                              // steady again
        {3100, [](WavetableRig& r) {
             r.osc->setParameterValue(WavetableOsc::kXFade, 0.0f);
             r.osc->setParameterValue(WavetableOsc::kIndex, indexOf(9));
             r.osc->setParameterValue(WavetableOsc::kVolume1 + 1, 0.8f);
             r.osc->setParameterValue(WavetableOsc::kPan1 + 1, 0.2f);
             r.osc->setParameterValue(WavetableOsc::kDetune1 + 1, 0.7f);
         }},
        {3600, [](WavetableRig& r) { r.midi(0xE0, 0x00, 0x50); }},
        {4101, [](WavetableRig& r) {
             // A list from the loader, published without a tick.
             r.swapList(V3Test::makeFrames([](int f, double t) { return (f % 2 == 0 ? 0.5 : -0.5) * std::sin(6.283185307179586 * t); }));
         }},
        {4700, [](WavetableRig& r) {
             r.osc->setParameterValue(WavetableOsc::kPhase1 + 1, 0.3f);
             r.osc->setParameterValue(Znt::ZntOsc::kLevel, 0.4f);
         }},
        {5500, [](WavetableRig& r) {
             r.midi(0x80, 64, 0);
             r.midi(0x90, 72, 90);
         }},
        {6101, [](WavetableRig& r) { r.osc->buildRequestedTables(); }}, // note 72's octave of the new list
        {7000, [](WavetableRig&) {}},
    };
}
} // namespace heldrender
} // namespace

// Held spans render what full spans render, for every kernel family and at host blocks that
// split the ticks differently: through the chord's onset, a cross-fade, dezippers moving after
// lane changes, a bend, tables and a list the main thread publishes between ticks, and a new note.
TEST(WavetableOscHeldRender, HeldSpansRenderAsFullSpans)
{
    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
    pack.install();
    struct Case
    {
        int block, interpolation, oversampleAmount;
    };
    const Case cases[] = {{1, 0, 0}, {7, 1, 1}, {16, 2, 2}, {64, 0, 1}, {3, 1, 0}, {128, 2, 0}};
    const auto script = heldrender::eventfulScript();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "block " << c.block << " interpolation " << c.interpolation << " oversampling "
                                        << (1 << c.oversampleAmount));
        const heldrender::Run full = heldrender::play(script, 8000, c.block, c.interpolation, c.oversampleAmount, false);
        const heldrender::Run held = heldrender::play(script, 8000, c.block, c.interpolation, c.oversampleAmount, true);
        EXPECT_TRUE(heldrender::sameBits(full.samples, held.samples));
        // The actions at 900, 3000 and 7000 find the voices holding and the layer on its plan;
        // at 1301 the cross-fade runs in full spans.
        ASSERT_EQ(held.heldBefore.size(), script.size());
        for (const std::size_t i : {1u, 5u, 12u})
        {
            EXPECT_TRUE(held.heldBefore[i]) << "action " << i;
            EXPECT_TRUE(held.planBefore[i]) << "action " << i;
        }
        EXPECT_FALSE(held.heldBefore[3]);
    }
    EXPECT_EQ(alerts.count(), 0u);
}

// A list published between ticks is played from the span after it, held or not: the held
// spans never keep reading the list the voices had.
TEST(WavetableOscHeldRender, AListPublishedBetweenTicksIsTakenUpAtOnce)
{
    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
    pack.install();
    const auto silence = [](int, double) { return 0.0; };
    const std::vector<heldrender::Action> script = {
        {0, [](heldrender::WavetableRig& r) { for (const std::uint8_t key : {60, 64, 67}) r.midi(0x90, key, 100); }},
        {1001, [&](heldrender::WavetableRig& r) { r.swapList(V3Test::makeFrames(silence)); }},
        {1002, [](heldrender::WavetableRig&) {}},
    };
    const heldrender::Run run = heldrender::play(script, 1100, 1, 0, 0, true);
    ASSERT_TRUE(run.heldBefore[1]) << "the voices hold when the list arrives";
    float before = 0.0f;
    for (std::size_t i = 2 * 900; i < 2 * 1001; ++i)
        before = std::max(before, std::fabs(run.samples[i]));
    EXPECT_GT(before, 0.01f);
    for (std::size_t i = 2 * 1001; i < run.samples.size(); ++i)
        ASSERT_EQ(run.samples[i], 0.0f) << "frame " << i / 2 << " still plays the old list";
}

// A held stretch (the layer's plan, the voices' pairs) allocates nothing.
TEST(WavetableOscHeldRender, HeldSpansAllocateNothing)
{
    V3Test::SingletonReset singletons;
    V3Test::WavetablePack pack;
    pack.install();
    heldrender::WavetableRig rig(0, 0);
    for (const std::uint8_t key : {60, 64, 67, 71})
        rig.midi(0x90, key, 100);
    float left[16] = {};
    float right[16] = {};
    float* outputs[2] = {left, right};
    for (int i = 0; i < 200; ++i)
        rig.road->processBlock(nullptr, nullptr, outputs, 16);
    ASSERT_TRUE(rig.voicesHold());
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 400; ++i)
        rig.road->processBlock(nullptr, nullptr, outputs, i % 3 == 0 ? 1 : 16);
    EXPECT_EQ(counter.count(), 0u);
}
