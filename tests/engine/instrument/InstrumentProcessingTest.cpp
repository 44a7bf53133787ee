#include "tests/engine/instrument/LayerTestKinds.h"

#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/InstrumentAudioProcessor.h"
#include "kernel/MidiEvents.h"
#include "platform/vst2/VstInterface.h"
#include "tests/support/engine/BareHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace LayerTest;
using Znt::InstrumentAudioProcessor;
using Znt::InstrumentProcessingSettings;
using Znt::ZntLayer;

namespace
{
/** A block's events from a fixed list. */
class EventList : public Tolvane::IMidiEventsSource
{
public:
    void add(int frame, std::uint8_t s, std::uint8_t d1, std::uint8_t d2)
    {
        VstMidiEvent e;
        e.deltaFrames = frame;
        e.midiData[0] = static_cast<char>(s);
        e.midiData[1] = static_cast<char>(d1);
        e.midiData[2] = static_cast<char>(d2);
        events.push_back(e);
    }
    void rewind() noexcept override { position = 0; }
    VstEvent* next() noexcept override
    {
        return position < events.size() ? reinterpret_cast<VstEvent*>(&events[position++]) : nullptr;
    }
    std::int64_t getNumEvents() const noexcept override { return static_cast<std::int64_t>(events.size()); }
    void clear() { events.clear(); }

private:
    std::vector<VstMidiEvent> events;
    std::size_t position = 0;
};

/** An instrument with `layers` layers of one constant oscillator each, rendered by the audio
    road (level 1, centre pan: unity output gains). */
struct Road
{
    explicit Road(int layers = 1, InstrumentProcessingSettings s = {}, float rate = 44100.0f)
    {
        std::vector<ZntLayer*> all{f.layer};
        for (int i = 1; i < layers; ++i)
            all.push_back(f.instrument->addLayer());
        for (ZntLayer* l : all)
        {
            dcs.push_back(f.addDc(l));
            l->setParameterValue(ZntLayer::kLevel, 1.0f);
            l->getLayerSettings().levelDezipperTimeMs = 0.0f;
            auto& audio = registry.add(*l, &road.getPitchBendSettings(), 16);
            audio.beginBlock(); // the modulated level follows the parameter
            this->layers.push_back(l);
        }
        float right = 0.0f;
        f.layer->computePanGains(0.5f, unit, right);
        road.setLayerResolver(&Znt::LayerAudioRegistry::resolve, &registry);
        road.start(s, rate);
        road.getOutputStage().left.current = road.getOutputStage().left.target = 1.0f;
        road.getOutputStage().right.current = road.getOutputStage().right.target = 1.0f;
    }
    void block(int frames, Tolvane::IMidiEventsSource* events = nullptr, bool withInputs = false)
    {
        out = Out(frames);
        in = Out(frames);
        std::fill(in.left.begin(), in.left.end(), 0.25f);
        std::fill(in.right.begin(), in.right.end(), 0.25f);
        road.processBlock(events, withInputs ? in.channels() : nullptr, out.channels(), frames);
    }
    void midi(std::uint8_t s, std::uint8_t d1, std::uint8_t d2)
    {
        const std::uint8_t m[4] = {s, d1, d2, 0};
        road.processMidiMessage(m);
    }
    [[nodiscard]] bool gate(int layer) const
    {
        auto manager = layers[static_cast<std::size_t>(layer)]->readVoiceManager();
        return manager && manager->getNumActiveVoices() > 0 && manager->getVoice(0)->getGate();
    }
    [[nodiscard]] int voices(int layer) const
    {
        auto manager = layers[static_cast<std::size_t>(layer)]->readVoiceManager();
        return manager ? manager->getNumActiveVoices() : 0;
    }

    Fixture f;
    /** Output of one sounding layer: its centre pan gain. */
    float unit = 0.0f;
    std::vector<DcOsc*> dcs;
    std::vector<ZntLayer*> layers;
    Znt::LayerAudioRegistry registry;
    InstrumentAudioProcessor road{*f.instrument};
    Out out{1}, in{1};
};

/** How layer 0 of a two-layer road is left out: switched off, bypassed, or outside layer 1's solo. */
enum class LeftOut { Off, Bypassed, OtherSoloed };

void leaveLayer0Out(Road& r, LeftOut how, bool left)
{
    if (how == LeftOut::Off)
        r.layers[0]->isOff = left;
    else if (how == LeftOut::Bypassed)
        r.layers[0]->setBypassed(left);
    else
        r.layers[1]->setSolo(left);
}
} // namespace

TEST(InstrumentProcessingTest, RetiringInstrumentTakesOnlyReleases)
{
    struct Case
    {
        bool primary;
        std::array<std::uint8_t, 3> in;
        bool kept;
        std::array<std::uint8_t, 3> out;
    };
    const Case cases[] = {
        {false, {0x90, 60, 100}, false, {}},
        {false, {0x92, 60, 0}, true, {0x82, 60, 127}},
        {false, {0xB0, 64, 0}, true, {0xB0, 64, 0}},
        {false, {0xB0, 64, 127}, false, {}},
        {false, {0xB0, 7, 10}, false, {}},
        {false, {0x80, 60, 30}, true, {0x80, 60, 30}},
        {false, {0xE0, 0, 64}, true, {0xE0, 0, 64}},
        {true, {0x90, 60, 100}, true, {0x90, 60, 100}},
        {true, {0x95, 61, 0}, true, {0x85, 61, 127}},
        {true, {0xB0, 64, 127}, true, {0xB0, 64, 127}},
    };
    for (const Case& c : cases)
    {
        std::uint8_t m[4] = {c.in[0], c.in[1], c.in[2], 0};
        EXPECT_EQ(Znt::filterInstrumentMidi(m, c.primary), c.kept) << int(c.in[0]) << " " << int(c.in[1]) << " " << int(c.in[2]);
        if (c.kept)
        {
            EXPECT_EQ((std::array<std::uint8_t, 3>{m[0], m[1], m[2]}), c.out);
        }
    }
}

TEST(InstrumentProcessingTest, NotesReachTheLayersAndSound)
{
    Road r(2);
    EventList events;
    events.add(10, 0x90, 60, 100);
    r.block(256, &events);
    EXPECT_EQ(r.out.left[9], 0.0f);
    EXPECT_NEAR(r.out.left[200], 2.0f * r.unit, 1e-5f) << "two layers of unit DC";
    EXPECT_EQ(r.road.getHeldNotes(), 1);
    EXPECT_EQ(r.voices(0), 1);
    EXPECT_EQ(r.voices(1), 1);
}

TEST(InstrumentProcessingTest, SoloAndBypassRules)
{
    {
        Road r(2);
        r.layers[1]->setSolo(true);
        ASSERT_EQ(r.f.instrument->getSoloLayer(), r.layers[1]);
        r.midi(0x90, 60, 100);
        EXPECT_EQ(r.voices(0), 0);
        EXPECT_EQ(r.voices(1), 1);
        r.block(128);
        EXPECT_NEAR(r.out.left[100], r.unit, 1e-5f);
    }
    {
        // A layer that plays keeps getting its note-offs after being switched off.
        Road r(1);
        r.midi(0x90, 60, 100);
        r.block(64);
        ASSERT_TRUE(r.layers[0]->active);
        r.layers[0]->isOff = true;
        r.midi(0x80, 60, 0);
        EXPECT_FALSE(r.gate(0));
    }
    {
        // An off solo layer renders nothing; an effect then passes its input through.
        InstrumentProcessingSettings effect;
        effect.isSynth = false;
        Road r(2, effect);
        r.road.getOutputStage().wet.current = r.road.getOutputStage().wet.target = 1.0f;
        r.layers[1]->setSolo(true);
        r.midi(0x90, 60, 100);
        r.layers[1]->isOff = true;
        r.block(64, nullptr, true);
        EXPECT_FLOAT_EQ(r.out.left[32], 0.25f);
    }
}

// A layer left out while it holds a note (switched off, bypassed, or outside another layer's solo)
// keeps its voice unrendered; whatever ends the note meanwhile still reaches it, so the note does
// not sound on for ever once the layer plays again. Before, only a note off reached it, and not
// even that under a solo.
TEST(InstrumentProcessingTest, WhatEndsANoteReachesALayerLeftOut)
{
    using Out = LeftOut;
    enum class End { NoteOff, PedalUp, AllNotesOff, AllSoundOff };
    for (const Out out : {Out::Off, Out::Bypassed, Out::OtherSoloed})
        for (const End end : {End::NoteOff, End::PedalUp, End::AllNotesOff, End::AllSoundOff})
        {
            const char* outs[] = {"switched off", "bypassed", "outside a solo"};
            const char* ends[] = {"note off", "pedal up", "all notes off", "all sound off"};
            SCOPED_TRACE(std::string(outs[static_cast<int>(out)]) + ", then " + ends[static_cast<int>(end)]);
            Road r(2);
            if (end == End::PedalUp)
                r.midi(0xB0, 64, 127);
            r.midi(0x90, 60, 100);
            r.block(64);
            ASSERT_EQ(r.voices(0), 1);
            const auto leaveOut = [&r, out](bool left) { leaveLayer0Out(r, out, left); };
            leaveOut(true);
            switch (end)
            {
            case End::NoteOff: r.midi(0x80, 60, 0); break;
            case End::PedalUp:
                r.midi(0x80, 60, 0);
                r.midi(0xB0, 64, 0);
                break;
            case End::AllNotesOff: r.midi(0xB0, 123, 0); break;
            case End::AllSoundOff: r.midi(0xB0, 120, 0); break;
            }
            leaveOut(false);
            for (int i = 0; i < 20; ++i)
                r.block(4410);
            EXPECT_EQ(r.voices(0), 0) << "the note still sounds";
            EXPECT_EQ(r.out.left[4409], 0.0f);
        }
}

TEST(InstrumentProcessingTest, EffectModePassesInputWhenNoLayerRenders)
{
    for (bool synth : {false, true})
    {
        SCOPED_TRACE(synth);
        InstrumentProcessingSettings s;
        s.isSynth = synth;
        Road r(1, s);
        r.road.getOutputStage().wet.current = r.road.getOutputStage().wet.target = 1.0f;
        r.block(64, nullptr, true);
        EXPECT_FLOAT_EQ(r.out.left[10], synth ? 0.0f : 0.25f);
    }
}

TEST(InstrumentProcessingTest, PresetChangeLeavesOnlyTheDeclickTail)
{
    InstrumentProcessingSettings s;
    s.savePresetsAsParameters = true;
    s.silentDelayMsAfterPresetChanges = 100;
    Road r(1, s, 48000.0f);
    r.midi(0x90, 60, 100);
    r.block(480);
    const float last = r.out.left[479];
    ASSERT_NEAR(last, r.unit, 1e-5f);
    r.road.notePresetLoaded();
    float expected = last;
    int silentFrames = 0;
    for (int b = 0; b < 10; ++b)
    {
        r.block(480);
        if (r.road.getSilentCountdown() == 0)
            break;
        for (int i = 0; i < 480; ++i, ++silentFrames)
        {
            ASSERT_NEAR(r.out.left[static_cast<std::size_t>(i)], expected, 1e-5f) << silentFrames;
            expected *= 0.98f;
        }
        if (expected * expected < 1e-8f) // cleared after the block
            expected = 0.0f;
    }
    EXPECT_EQ(silentFrames, 4320) << "whole blocks while the 4800-frame countdown runs";
    EXPECT_EQ(r.voices(0), 0) << "the preset change stopped every voice";
    EXPECT_EQ(r.road.getDeclick(0), 0.0f);
}

namespace
{
inline const Znt::ZntPluginInfo tickInfo{"lvTick", "Tick Counter", "Tests", 0x0010, 0, 0.1f};
int ticks = 0;
class TickCounter : public Znt::ZntModulator
{
public:
    class Voice : public ModulatorVoice
    {
    public:
        explicit Voice(TickCounter* owner) : ModulatorVoice(owner) {}
        float getValue(int) override { return 0.0f; }
    };
    TickCounter(Znt::IModuleHost* host, const std::string& uid) : ZntModulator(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return tickInfo; }
    void beginBlock() noexcept override
    {
        ++ticks;
        ZntModulator::beginBlock();
    }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 1, 1);
    }
};
} // namespace

TEST(InstrumentProcessingTest, BusyModulatorRackIsNotTickedButLayersAre)
{
    Znt::registerModuleType<Znt::ZntModulator, TickCounter>(tickInfo);
    Road r(1);
    ASSERT_NE(r.f.instrument->addModulator("lvTick", ""), nullptr);
    ticks = 0;
    r.road.beginBlock();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(r.road.getNoLayerTicked());
    r.f.instrument->getModulators().setBusy(true);
    r.road.beginBlock();
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(r.road.getNoLayerTicked()) << "layers still get their full tick";
    r.f.instrument->getModulators().setBusy(false);
}

TEST(InstrumentProcessingTest, RetiringInstrumentFadesOnceNoLayerIsTicked)
{
    InstrumentProcessingSettings s;
    s.dontProcessModsOnIdleLayers = true;
    Road r(1, s, 1000.0f);
    r.midi(0x90, 60, 100);
    r.block(16);
    r.road.setPrimary(false);
    r.midi(0x90, 62, 100);
    EXPECT_EQ(r.voices(0), 1) << "new notes are dropped";
    r.block(128);
    EXPECT_NEAR(r.out.left[100], r.unit, 1e-5f) << "a sounding layer is not faded";
    EXPECT_FALSE(r.road.isIdle());
    r.midi(0x80, 60, 0);
    for (int i = 0; i < 20; ++i)
        r.block(128);
    EXPECT_TRUE(r.road.getNoLayerTicked());
    EXPECT_TRUE(r.road.isIdle()) << "the one-second fade has run out";
    EXPECT_EQ(r.out.left[64], 0.0f);
}

TEST(InstrumentProcessingTest, ControlBlockSizeZeroIsRefused)
{
    struct Case
    {
        const char* json;
        int expected;
    };
    for (const Case& c : {Case{R"({"modulatorsRate":0})", 128}, Case{R"({"modulatorsRate":64})", 64},
                          Case{R"({"controlRate":32})", 32}, Case{R"({"modulatorsRate":-5,"controlRate":32})", 128},
                          Case{R"({"modulatorsRate":"x"})", 128}, Case{R"({"isSynth":false})", 128}})
    {
        picojson::value v;
        picojson::parse(v, c.json);
        InstrumentProcessingSettings s;
        s.readDescription(v);
        EXPECT_EQ(s.controlBlockSize, c.expected) << c.json;
    }
}

TEST(InstrumentProcessingTest, HostBlocksNeverAllocate)
{
    Road r(2);
    EventList events;
    for (int i = 0; i < 8; ++i)
        events.add(i * 60, 0x90, static_cast<std::uint8_t>(50 + i), 100);
    events.add(500, 0xE0, 0, 0x60);
    r.block(512, &events);
    EventList churn;
    for (int i = 0; i < 16; ++i)
    {
        churn.add(i * 30, 0x90, static_cast<std::uint8_t>(40 + i), 90);
        churn.add(i * 30 + 5, 0x80, static_cast<std::uint8_t>(40 + (i + 3) % 16), 0);
    }
    Out out(512);
    V3Test::AllocationCounter counter;
    for (int b = 0; b < 50; ++b)
    {
        // parameter changes inside the counted blocks: applied at the road's control ticks
        const float v = 0.5f + 0.0625f * static_cast<float>(b % 8);
        for (int i = 0; i < r.f.instrument->getNumParameters(); ++i)
            r.f.instrument->setParameterValue(i, v);
        r.road.parameterChanged(0, v);
        for (ZntLayer* l : r.layers)
            for (int i : {ZntLayer::kLevel, ZntLayer::kPan, ZntLayer::kExclusiveZone})
                l->setParameterValue(i, v);
        for (DcOsc* dc : r.dcs)
            for (int i = 1; i < dc->getNumParameters(); ++i)
                dc->setParameterValue(i, i == Znt::ZntOsc::kFadein ? 0.0f : v);
        out.clear();
        r.road.processBlock(&churn, nullptr, out.channels(), 512);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(InstrumentProcessingTest, RateChangesAndSuspension)
{
    Road r(1);
    EXPECT_TRUE(r.road.takeSampleRate(48000.0f));
    EXPECT_FALSE(r.road.takeSampleRate(48000.0f)) << "an unchanged rate reaches no module";
    EXPECT_TRUE(r.road.takeSampleRate(44100.0f));

    r.midi(0x90, 60, 100);
    r.midi(0x90, 62, 100);
    ASSERT_EQ(r.road.getHeldNotes(), 2);
    r.road.suspendModules();
    EXPECT_EQ(r.road.getHeldNotes(), 0);
    EXPECT_FALSE(r.gate(0)) << "all notes off before the modules are suspended";
    r.road.resumeModules();
}

TEST(InstrumentProcessingTest, NonFiniteLayerIsSilencedItsVoicesStoppedAndReportedOnce)
{
    V3Test::RecordingAlerts alerts;
    Road r(2);
    EventList events;
    events.add(0, 0x90, 60, 100);
    r.block(256, &events);
    ASSERT_EQ(r.voices(0), 1);
    ASSERT_EQ(r.road.getNonFiniteBlockCount(), 0);

    struct Case
    {
        const char* what;
        float value;
    };
    const Case cases[] = {{"NaN", NAN}, {"+infinity", INFINITY}, {"-infinity", -INFINITY}};
    std::int64_t expectedCount = 0;
    for (const Case& c : cases)
    {
        r.dcs[0]->left = c.value;
        EventList again;
        again.add(0, 0x90, 61, 100);
        r.block(256, &again);
        ++expectedCount;
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_TRUE(std::isfinite(r.out.left[i]) && std::isfinite(r.out.right[i])) << c.what << " at " << i;
            // the other layer plays on, one unit per note
            ASSERT_NEAR(r.out.left[i], static_cast<float>(r.voices(1)) * r.unit, 1e-5f) << c.what << " at " << i;
        }
        EXPECT_EQ(r.voices(0), 0) << c.what << ": the layer's voices are stopped";
        EXPECT_GE(r.voices(1), 2) << c.what;
        EXPECT_GE(r.road.getNonFiniteBlockCount(), expectedCount) << c.what;
        expectedCount = r.road.getNonFiniteBlockCount();
    }
    ASSERT_EQ(alerts.count(), 1u) << "reported once, not once per block";
    EXPECT_NE(alerts.alerts()[0].message.find("non-finite"), std::string::npos);

    // a finite sound plays again at the next note
    r.dcs[0]->left = 0.5f;
    EventList later;
    later.add(0, 0x90, 62, 100);
    r.block(256, &later);
    EXPECT_EQ(r.voices(0), 1);
    EXPECT_NEAR(r.out.left[100], static_cast<float>(r.voices(1)) * r.unit + 0.5f * r.unit, 1e-5f);
    EXPECT_EQ(r.road.getNonFiniteBlockCount(), expectedCount);
}

TEST(InstrumentProcessingTest, NonFiniteOutputAfterTheLayersSilencesTheBlock)
{
    // An effect instrument passes its inputs through when no layer renders: a non-finite input
    // stands for anything after the layers (effects) that goes wrong.
    InstrumentProcessingSettings s;
    s.isSynth = false;
    Road r(1, s);
    r.road.getOutputStage().wet.current = r.road.getOutputStage().wet.target = 1.0f;
    r.out = Out(64);
    r.in = Out(64);
    std::fill(r.in.left.begin(), r.in.left.end(), 0.25f);
    std::fill(r.in.right.begin(), r.in.right.end(), 0.25f);
    r.in.left[17] = NAN;
    r.road.processBlock(nullptr, r.in.channels(), r.out.channels(), 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(r.out.left[i], 0.0f) << i;
    EXPECT_EQ(r.road.getNonFiniteBlockCount(), 1);
}

namespace
{
/** An instrument hosted at a rate (every module reads it from the host) with one layer of one
    constant oscillator whose left output is its voices' glide offsets, driven as the host
    drives it. */
struct GlideRig
{
    explicit GlideRig(float rate)
    {
        Tolvane::setMainThread();
        registerKinds();
        host.setSampleRate(rate);
        project.hub = host.hub();
        instrument = std::make_unique<Znt::ZntInstrument>(&project, "instrument");
        instrument->setUidGenerator([n = 0]() mutable { return "glide" + std::to_string(++n); });
        host.setInternalPlugin(instrument.get());
        instrument->start();
        ZntLayer* layer = instrument->addLayer();
        layer->getLayerSettings().levelDezipperTimeMs = 0.0f;
        layer->setParameterValue(ZntLayer::kLevel, 1.0f);
        dc = static_cast<DcOsc*>(layer->addOscillator("lvDc", ""));
        dc->left = dc->right = 0.0f;
        dc->addsGlide = true;
    }
    ~GlideRig()
    {
        host.setInternalPlugin(nullptr);
        instrument->stop();
        instrument.reset();
    }
    GlideRig(const GlideRig&) = delete;
    GlideRig& operator=(const GlideRig&) = delete;

    /** The left channel of frames frames in host blocks of block frames, with a note-on of
        each key at its frame. */
    std::vector<float> play(long long frames, int block, const std::vector<std::pair<long long, std::uint8_t>>& notes)
    {
        std::vector<float> left, l(static_cast<std::size_t>(block)), r(l.size());
        EventList events;
        for (long long start = 0; start < frames; start += block)
        {
            events.clear();
            for (const auto& [at, key] : notes)
                if (at >= start && at < start + block)
                    events.add(static_cast<int>(at - start), 0x90, key, 100);
            float* outs[2] = {l.data(), r.data()};
            instrument->processEventsAndRender(&events, nullptr, outs, block);
            left.insert(left.end(), l.begin(), l.end());
        }
        left.resize(static_cast<std::size_t>(frames));
        return left;
    }

    V3Test::BareHost host;
    Znt::InstrumentProject project;
    std::unique_ptr<Znt::ZntInstrument> instrument;
    DcOsc* dc = nullptr;
};
} // namespace

// A glide reaches its note in the time its portamento control shows, at any rate and however the
// host cuts its blocks: one step per control tick, from the first tick after the note (the layer
// voice's own modulation pass takes no glide step), so it ends within two control blocks before
// the time shown.
TEST(InstrumentProcessingTest, AGlideTakesTheTimeItsControlShows)
{
    for (const float rate : {44100.0f, 96000.0f})
        for (const float portamento : {0.12f, 1.0f})
        {
            std::vector<float> reference;
            for (const int block : {512, 37, 1})
            {
                SCOPED_TRACE(testing::Message() << rate << " Hz, portamento " << portamento << ", blocks of " << block);
                GlideRig rig(rate);
                rig.dc->setParameterValue(Znt::ZntOsc::kPortamento, portamento);
                const std::string shown = rig.dc->parameterValueToText(Znt::ZntOsc::kPortamento, portamento);
                const int shownMs = std::stoi(shown);
                ASSERT_EQ(shown, std::to_string(shownMs) + " ms");

                const long long first = 100;
                const long long second = first + static_cast<long long>(rate * 0.1f) + 45; // mid control block
                const long long frames = second + static_cast<long long>(rate * (static_cast<float>(shownMs) + 50.0f) * 0.001f);
                const std::vector<float> left = rig.play(frames, block, {{first, 48}, {second, 60}});
                ASSERT_EQ(left[static_cast<std::size_t>(second - 1)], 0.0f) << "the first note does not glide";
                ASSERT_LT(left[static_cast<std::size_t>(second)], 0.0f) << "the glide starts from key 48";
                long long arrival = second;
                while (arrival < frames && left[static_cast<std::size_t>(arrival)] != 0.0f)
                    ++arrival;
                ASSERT_LT(arrival, frames) << "the glide never reached its note";
                const double ms = 1000.0 * static_cast<double>(arrival - second) / rate;
                const double tick = 1000.0 * 128.0 / rate;
                EXPECT_LE(ms, shownMs) << "shown " << shown;
                EXPECT_GT(ms, shownMs - 2.0 * tick) << "shown " << shown;
                for (long long i = arrival; i < frames; ++i)
                    ASSERT_EQ(left[static_cast<std::size_t>(i)], 0.0f) << "the glide left its note at " << i;
                if (reference.empty())
                    reference = left;
                else
                    EXPECT_EQ(left, reference) << "the glide depends on the host's blocks";
            }
        }
}

// A layer switched off, bypassed or left out by another layer's solo while it sounds fades out
// over a few ms, and fades in when it plays again, frame for frame alike at any host block size.
// Before, its sound stopped and started in one sample: a click.
TEST(InstrumentProcessingTest, ALayerLeftOutOrBackFadesWithoutAClick)
{
    using Out = LeftOut;
    const char* names[] = {"switched off", "bypassed", "outside a solo"};
    constexpr int kPart = 2048;
    const auto play = [](Out out, int blockSize) {
        Road r(2);
        r.dcs[1]->left = r.dcs[1]->right = 0.0f; // only layer 0 is heard
        const auto leaveOut = [&r, out](bool left) { leaveLayer0Out(r, out, left); };
        std::vector<float> heard;
        const auto render = [&](int frames) {
            for (int done = 0; done < frames;)
            {
                const int n = std::min(blockSize, frames - done);
                r.block(n);
                heard.insert(heard.end(), r.out.left.begin(), r.out.left.begin() + n);
                done += n;
            }
        };
        r.midi(0x90, 60, 100);
        render(kPart);
        leaveOut(true);
        render(kPart);
        leaveOut(false);
        render(kPart);
        return std::make_pair(heard, r.unit);
    };
    for (const Out out : {Out::Off, Out::Bypassed, Out::OtherSoloed})
    {
        SCOPED_TRACE(names[static_cast<int>(out)]);
        const auto [heard, unit] = play(out, 512);
        ASSERT_NEAR(heard[kPart - 1], unit, 1e-5f);
        float jump = 0.0f;
        for (std::size_t i = 1; i < heard.size(); ++i)
            jump = std::max(jump, std::fabs(heard[i] - heard[i - 1]));
        EXPECT_LT(jump, unit / 100.0f) << "the sound steps: a click";
        // Silent within 10 ms of the switch and back in full within 10 ms of the return.
        EXPECT_EQ(heard[kPart + 441], 0.0f);
        EXPECT_EQ(heard[2 * kPart - 1], 0.0f);
        EXPECT_NEAR(heard[2 * kPart + 441], unit, 1e-5f);
        EXPECT_GT(heard[kPart + 20], 0.0f) << "the fade out has begun at the switch";
        for (const int blockSize : {1, 37, 8192})
        {
            const auto [other, u] = play(out, blockSize);
            EXPECT_EQ(other, heard) << "block size " << blockSize;
        }
    }
}

// The instrument's "Transpose" retunes the notes that sound, as a layer's transpose does.
// Before, it reached only notes struck after it.
TEST(InstrumentProcessingTest, MasterTransposeRetunesHeldNotes)
{
    Road r(1);
    r.midi(0x90, 60, 100);
    r.block(128);
    auto manager = r.dcs[0]->readVoiceManager();
    ASSERT_TRUE(manager && manager->getNumActiveVoices() == 1);
    const auto* voice = static_cast<const Znt::ZntOsc::OscVoice*>(manager->getVoice(0));
    ASSERT_FLOAT_EQ(voice->transposeRatio, 1.0f);
    r.f.instrument->setParameterValue(2, 1.0f); // +12
    r.block(256);
    EXPECT_EQ(r.f.instrument->getTranspose(), 12.0f);
    EXPECT_NEAR(voice->transposeRatio, 2.0f, 1e-5f) << "the held note keeps its pitch";
    r.f.instrument->setParameterValue(2, 0.5f);
    r.block(256);
    EXPECT_NEAR(voice->transposeRatio, 1.0f, 1e-6f);
}
