#include "tests/engine/instrument/LayerTestKinds.h"

#include "engine/instrument/LayerAudioProcessor.h"
#include "engine/modules/ZntEffect.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace LayerTest;
using Znt::LayerAudioProcessor;
using Znt::LayerVoice;
using Znt::ZntLayer;

namespace
{
inline const Znt::ZntPluginInfo preFxInfo{"lvPre", "Pre Fx", "Tests", 0x0010, 0, 0.1f};

/** A pre-gain effect that adds 1 to every sample: a stand-in for a reverb tail. */
class AddOneEffect : public Znt::ZntEffect
{
public:
    class Voice : public ZntVoice
    {
    public:
        explicit Voice(Znt::ZntPlugin* owner) : ZntVoice(owner) {}
        int getNumOutputChannels() const noexcept override { return 2; }
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override
        {
            for (int c = 0; c < 2; ++c)
                for (int i = offset; i < offset + count; ++i)
                    outputs[c][i] = inputs[c][i] + 1.0f;
            return true;
        }
    };
    AddOneEffect(Znt::IModuleHost* host, const std::string& uid) : ZntEffect(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return preFxInfo; }
    std::uint8_t getDefaultProcessingLevel() override { return 1; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 2, 1);
    }
};

/** A layer with one constant oscillator, a layer voice manager and its audio processor. */
struct Audio
{
    explicit Audio(bool withOsc = true)
    {
        if (withOsc)
            dc = f.addDc();
        manager = f.install();
        processor.setPitchBendSettings(&bend);
    }
    void send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
    {
        const std::uint8_t m[4] = {status, data1, data2, 0};
        processor.processMidiMessage(m, true);
    }
    bool span(int frames)
    {
        out.clear();
        return processor.renderSpan(nullptr, out.channels(), 0, frames);
    }
    /** The layer's modulated values follow its parameters at a control tick. */
    void setLevelAndPan(float level, float pan)
    {
        f.layer->setParameterValue(ZntLayer::kLevel, level);
        f.layer->setParameterValue(ZntLayer::kPan, pan);
        processor.beginBlock();
    }
    [[nodiscard]] LayerVoice* voice(int i = 0) const { return static_cast<LayerVoice*>(manager->getVoice(i)); }

    Fixture f;
    DcOsc* dc = nullptr;
    Znt::LayerVoiceManager* manager = nullptr;
    std::array<ZntLayer::LevelSmoother, 2> smoothers{};
    LayerAudioProcessor processor{*f.layer, smoothers};
    Znt::PitchBendSettings bend;
    Out out{512};
};
} // namespace

TEST(LayerMidiTest, PitchBendRampsPerControlTick)
{
    struct Case
    {
        float value;
        int rangeUp, rangeDown, steps;
        std::vector<float> expectedPerTick; // current after each tick (index 0: before any tick)
    };
    const std::vector<Case> cases = {
        {1.0f, 12, 3, 64, {0.0f, 12.0f / 64.0f, 24.0f / 64.0f}},
        {1.0f, 12, 3, 0, {12.0f, 12.0f}},
        {1.0f, 12, 3, 1, {0.0f, 12.0f, 12.0f}},
        {0.5f, 12, 7, 0, {0.0f}},
        {0.0f, 12, 7, 0, {-7.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " steps " << c.steps);
        Audio a;
        a.bend.rangeUp = c.rangeUp;
        a.bend.rangeDown = c.rangeDown;
        a.bend.setSteps(c.steps);
        const int raw = c.value >= 1.0f ? 16383 : static_cast<int>(c.value * 16384.0f);
        a.send(0xE2, static_cast<std::uint8_t>(raw & 0x7F), static_cast<std::uint8_t>(raw >> 7));
        for (std::size_t t = 0; t < c.expectedPerTick.size(); ++t)
        {
            if (t > 0)
                a.processor.beginBlock();
            EXPECT_NEAR(a.f.layer->getChannelPitchBend(2), c.expectedPerTick[t], 1e-6f) << "tick " << t;
        }
        EXPECT_EQ(a.f.layer->getChannelPitchBend(0), 0.0f);
    }

    // The full 64-tick ramp ends exactly on its target, and the voices of the channel are told
    // to recompute their pitch on the way.
    Audio a;
    a.bend.rangeUp = 12;
    a.send(0x90, 60, 100);
    auto* osc = static_cast<Znt::ZntOsc::OscVoice*>(a.voice()->getOscillatorVoices()[0]);
    a.send(0xE0, 0x7F, 0x7F);
    a.span(8);
    for (int t = 0; t < 64; ++t)
    {
        osc->pitchDirty = false;
        a.processor.beginBlock();
        EXPECT_TRUE(osc->pitchDirty) << t;
    }
    EXPECT_EQ(a.f.layer->getChannelPitchBend(0), 12.0f);
    osc->pitchDirty = false;
    a.processor.beginBlock();
    EXPECT_FALSE(osc->pitchDirty);
}

TEST(LayerMidiTest, NoteOnWithNothingHeldEndsTheBendRamp)
{
    Audio a;
    a.bend.rangeUp = 12;
    a.send(0xE0, 0x7F, 0x7F);
    a.processor.beginBlock();
    a.send(0x90, 60, 100);
    EXPECT_EQ(a.f.layer->getChannelPitchBend(0), 12.0f);
    // With a note held, a new bend ramps again and a second note-on does not cut it.
    a.send(0xE0, 0x00, 0x40);
    a.send(0x90, 62, 100);
    EXPECT_EQ(a.f.layer->getChannelPitchBend(0), 12.0f);
    EXPECT_EQ(a.processor.getBendRamp(0).remaining, 64);
}

TEST(LayerMidiTest, HeldNoteCountAndRepeatedKeys)
{
    for (bool steal : {true, false})
    {
        SCOPED_TRACE(steal);
        Audio a;
        a.f.layer->getLayerSettings().stealRepeatedVoices = steal;
        a.send(0x90, 60, 100);
        a.send(0x91, 60, 100);
        EXPECT_EQ(a.f.layer->heldNotes, 2);
        EXPECT_EQ(a.f.layer->noteOnCount, 2);
        ASSERT_EQ(a.manager->getNumActiveVoices(), 2);
        EXPECT_EQ(a.voice(0)->isFadingOut(), steal);
        EXPECT_FALSE(a.voice(1)->isFadingOut());
        a.send(0x90, 60, 0); // velocity 0: a note-off
        EXPECT_EQ(a.f.layer->heldNotes, 1);
        a.send(0xB0, 123, 0);
        EXPECT_EQ(a.f.layer->heldNotes, 0);
        EXPECT_TRUE(a.f.layer->active);

        // One key struck twice on one channel (overlapping clips, a doubled MIDI note) and
        // released once: the note-off ends both voices, and no key is left held for the
        // legato glide and first-key triggers of every later note.
        a.send(0x92, 64, 100);
        a.send(0x92, 64, 90);
        EXPECT_EQ(a.f.layer->heldNotes, 1);
        a.send(0x82, 64, 0);
        EXPECT_EQ(a.f.layer->heldNotes, 0);
        for (int i = 0; i < a.manager->getNumActiveVoices(); ++i)
            if (a.voice(i)->getKey() == 64)
                EXPECT_FALSE(a.voice(i)->getGate()) << "voice " << i << " still held";
        a.send(0x92, 67, 100);
        EXPECT_EQ(a.f.layer->heldNotes, 1) << "a detached note counts as the only key";
    }
}

TEST(LayerMidiTest, TailDecaysAndCountsAsSounding)
{
    Audio a(false);
    a.setLevelAndPan(1.0f, 0.5f);
    a.span(8);
    ZntLayer& l = *a.f.layer;
    l.getLayerSettings().fastVoiceStealing = true;
    // Two fades under way, one half done: each goes on from its own gain and ends on its own.
    l.tailCount = 2;
    l.tailFades[0] = {0.5f, -0.5f, 1.0f, -1.0f / 128.0f};
    l.tailFades[1] = {0.25f, 0.25f, 0.5f, -1.0f / 128.0f};
    EXPECT_TRUE(a.span(64));
    const float gain = a.smoothers[0].current;
    EXPECT_FLOAT_EQ(a.out.left[0], (0.5f + 0.25f * 0.125f) * gain);
    EXPECT_FLOAT_EQ(a.out.right[1], (-0.5f * std::pow(1.0f - 1.0f / 128.0f, 3.0f) + 0.25f * std::pow(0.5f - 1.0f / 128.0f, 3.0f)) *
                                        a.smoothers[1].current);
    ASSERT_EQ(l.tailCount, 1) << "the half-done fade has ended";
    EXPECT_FLOAT_EQ(l.tailFades[0].gain, 0.5f);
    a.span(64);
    EXPECT_EQ(l.tailCount, 0);
    EXPECT_FALSE(l.hasTail());
    EXPECT_FALSE(a.span(64));
}

TEST(LayerMidiTest, SilenceProbeOnlyForLongSpansWithoutVoices)
{
    struct Case
    {
        float tail;
        int frames;
        bool sounding;
    };
    for (const Case& c : {Case{1e-4f, 8, true}, Case{1e-4f, 9, false}, Case{0.5f, 64, true}})
    {
        SCOPED_TRACE(testing::Message() << c.tail << " over " << c.frames);
        Audio a(false);
        a.setLevelAndPan(1.0f, 0.5f);
        a.span(8);
        ZntLayer& l = *a.f.layer;
        l.getLayerSettings().fastVoiceStealing = true;
        l.tailCount = 1;
        l.tailFades[0] = {c.tail, c.tail, 1.0f, -1.0f / 1024.0f};
        EXPECT_EQ(a.span(c.frames), c.sounding);
    }
}

TEST(LayerMidiTest, LevelAndPanGainsAndTheirGlide)
{
    Audio a;
    a.send(0x90, 60, 100);
    a.setLevelAndPan(0.5f, 0.5f);
    float left = 0.0f, right = 0.0f;
    a.f.layer->computePanGains(0.5f, left, right);
    EXPECT_EQ(left, right);
    // Coefficient 0: the first span jumps to the target; afterwards every sample is multiplied by
    // exactly level × the pan law's centre gain.
    a.span(16);
    a.span(16);
    EXPECT_EQ(a.out.left[3], 0.5f * left);
    EXPECT_EQ(a.out.right[3], 0.5f * right);

    // With a 10 ms dezipper a level change glides by the one-pole, then snaps at a tick.
    const float w = std::exp(-2.0f * 3.14159265f / (44100.0f * 0.01f));
    for (auto& s : a.smoothers)
        s.coefficient = w;
    a.setLevelAndPan(1.0f, 0.5f);
    const float from = 0.5f * left;
    const float to = left;
    a.span(4);
    EXPECT_NEAR(a.out.left[0], (from - to) * w + to, 1e-6f);
    EXPECT_NEAR(a.out.left[1], ((from - to) * w) * w + to, 1e-6f);
    for (int i = 0; i < 200 && !a.smoothers[0].settled; ++i)
    {
        a.span(128);
        a.processor.beginBlock();
    }
    EXPECT_TRUE(a.smoothers[0].settled);
    EXPECT_EQ(a.smoothers[0].current, to);
}

TEST(LayerMidiTest, PreGainEffectTailsKeepTheLayerGain)
{
    Znt::registerModuleType<Znt::ZntEffect, AddOneEffect>(preFxInfo);
    Audio a(false);
    ASSERT_NE(a.f.layer->addEffect("lvPre", ""), nullptr);
    ASSERT_EQ(a.f.layer->preGainEffects.size(), 1u);
    a.setLevelAndPan(0.25f, 0.5f);
    a.span(16);
    EXPECT_FALSE(a.span(16)) << "effects never make a span sounding";
    float left = 0.0f, right = 0.0f;
    a.f.layer->computePanGains(0.5f, left, right);
    EXPECT_EQ(a.out.left[5], 0.25f * left) << "no jump to unity gain without voices";
}

namespace
{
inline const Znt::ZntPluginInfo midiFxInfo{"lvMidiFx", "MIDI Fx", "Tests", 0x0010 | 0x0040, 0, 0.1f};

/** An effect that takes MIDI and records the status bytes it is handed. */
class MidiRecordingEffect : public AddOneEffect
{
public:
    using AddOneEffect::AddOneEffect;
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return midiFxInfo; }
    void processMidiMessage(const std::uint8_t* bytes) noexcept override { statuses.push_back(bytes[0]); }
    std::vector<std::uint8_t> statuses;
};
} // namespace

TEST(LayerMidiTest, ControllersBendAndPressureReachTheVoiceModules)
{
    Znt::registerModuleType<Znt::ZntEffect, MidiRecordingEffect>(midiFxInfo);
    struct Case
    {
        std::uint8_t status, data1, data2;
        bool passed;
        const char* what;
    };
    const Case cases[] = {
        {0xB1, 1, 64, true, "modulation wheel"},
        {0xB0, 64, 127, true, "sustain pedal"},
        {0xB2, 123, 0, true, "all notes off"},
        {0xB0, 74, 10, true, "any other controller"},
        {0xE3, 0x00, 0x50, true, "pitch bend"},
        {0xA0, 60, 30, true, "poly pressure"},
        {0xD5, 30, 0, true, "channel pressure"},
        {0x90, 60, 100, false, "note-on"},
        {0x90, 60, 0, false, "note-on with velocity 0"},
        {0x80, 60, 0, false, "note-off"},
        {0xC0, 5, 0, false, "program change"},
        {0xF8, 0, 0, false, "system message"},
        {0x40, 0, 0, false, "data byte as status"},
    };
    for (const Case& c : cases)
    {
        Audio a(false);
        auto* fx = dynamic_cast<MidiRecordingEffect*>(a.f.layer->addEffect("lvMidiFx", ""));
        ASSERT_NE(fx, nullptr);
        fx->statuses.clear();
        a.send(c.status, c.data1, c.data2);
        if (c.passed)
            EXPECT_EQ(fx->statuses, std::vector<std::uint8_t>{c.status}) << c.what;
        else
            EXPECT_TRUE(fx->statuses.empty()) << c.what;
    }
}

// Notes faster than the voices' release: a layer of polyphony 4 renders at most 8 voices, at most
// 4 of them not on their way out, and neither a steal nor a voice stopped to make room clicks.
// The voices add a constant 1, start with a 3 ms ramp ("Fadein") and fade a release over 250 ms
// and a steal over 3 ms, so the output moves only as fast as those ramps: per sample a voice
// changes by at most 1/132 (the ramp) + 2 x 3 ms step (its squared fade), at most 8 voices
// sound, and the layer's tail (what the stopped voices handed over, at most about 4) decays
// cubed at the same step. A voice cut off instead jumps by its level (0.7 and more here).
TEST(LayerMidiTest, FastNotesStayWithinTwiceThePolyphonyWithoutClicks)
{
    struct Note
    {
        int frame;
        bool on;
        int key;
    };
    struct Case
    {
        const char* name;
        std::vector<Note> notes;
    };
    auto burst = [](std::vector<Note> notes, int from, int count, int interval, int firstKey) {
        for (int i = 0; i < count; ++i)
            notes.push_back({from + i * interval, true, firstKey + i});
        return notes;
    };
    auto chord = [](int frame, bool on) {
        std::vector<Note> notes;
        for (int k = 40; k < 44; ++k)
            notes.push_back({frame, on, k});
        return notes;
    };
    std::vector<Note> released = chord(0, true);
    for (const Note& n : chord(1500, false))
        released.push_back(n);
    std::vector<Note> rapid;
    for (int i = 0; i < 600; ++i)
    {
        rapid.push_back({5 * i, true, 40 + i % 30});
        rapid.push_back({5 * i + 4, false, 40 + i % 30});
    }
    std::vector<Note> fourMsEveryFive;
    for (int i = 0; i < 60; ++i)
    {
        fourMsEveryFive.push_back({220 * i, true, 40 + i % 30});
        fourMsEveryFive.push_back({220 * i + 176, false, 40 + i % 30});
    }
    const std::vector<Case> cases = {
        {"a burst over held notes", burst(chord(0, true), 2000, 12, 5, 60)},
        {"a burst over released notes", burst(released, 2000, 12, 5, 60)},
        {"a burst one frame apart", burst(chord(0, true), 2000, 12, 1, 60)},
        {"notes of 4 frames every 5", rapid},
        {"notes of 4 ms every 5 ms", fourMsEveryFive},
    };
    constexpr int polyphony = 4;
    const float steal = 1000.0f / (44100.0f * 3.0f);
    const float bound = 2.0f * polyphony * (1.0f / 132.0f + 2.0f * steal) + 3.0f * steal * polyphony;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Audio a;
        a.f.layer->setParameterValue(ZntLayer::kFadein, std::cbrt(0.03f)); // 3 ms
        a.f.layer->getLayerSettings().noEnvFadeoutTimeMs = 250.0f;
        a.f.layer->getLayerSettings().updateInverses();
        a.f.layer->getLayerSettings().polyphony = polyphony;
        a.manager->setPolyphony(polyphony);
        a.setLevelAndPan(1.0f, 0.5f);
        for (int i = 0; i < 40; ++i)
            a.span(128); // the layer gain settles
        const float gain = a.smoothers[0].current;
        ASSERT_GT(gain, 0.5f);

        std::vector<float> signal;
        int frame = 0;
        std::size_t next = 0;
        const int end = c.notes.back().frame + 2000;
        while (frame < end)
        {
            while (next < c.notes.size() && c.notes[next].frame <= frame)
            {
                const Note& n = c.notes[next++];
                a.send(n.on ? 0x90 : 0x80, static_cast<std::uint8_t>(n.key), n.on ? 100 : 0);
                int notLeaving = 0;
                for (int i = 0; i < a.manager->getNumActiveVoices(); ++i)
                    notLeaving += Znt::LayerVoiceManager::isLeaving(*a.voice(i)) ? 0 : 1;
                ASSERT_LE(a.manager->getNumActiveVoices(), 2 * polyphony) << "at frame " << frame;
                ASSERT_LE(notLeaving, polyphony) << "at frame " << frame;
            }
            const int until = next < c.notes.size() ? c.notes[next].frame : end;
            const int k = std::min(128, until - frame);
            a.span(k);
            signal.insert(signal.end(), a.out.left.begin(), a.out.left.begin() + k);
            frame += k;
        }
        float largest = 0.0f;
        for (std::size_t i = 1; i < signal.size(); ++i)
            largest = std::max(largest, std::fabs(signal[i] - signal[i - 1]) / gain);
        EXPECT_LE(largest, bound) << "a click";
    }
}

TEST(LayerMidiTest, AutomaticNoteRestartsInEveryBlockWithoutAVoice)
{
    Audio a;
    a.dc->lifetime = 100;
    a.f.layer->getLayerSettings().autoTriggerNoteNum = 60;
    a.out.clear();
    a.processor.render(nullptr, a.out.channels(), {0, 128, 0});
    EXPECT_EQ(a.f.layer->noteOnCount, 1);
    EXPECT_GT(a.out.left[0], 0.0f);
    a.processor.beginBlock();
    EXPECT_EQ(a.manager->getNumActiveVoices(), 0) << "the voice ended within the block and left at the tick";
    a.processor.render(nullptr, a.out.channels(), {0, 128, 0});
    EXPECT_EQ(a.f.layer->noteOnCount, 2);
    ASSERT_GT(a.f.layer->heldNotes, 0);
}

TEST(LayerMidiTest, MidiRenderAndTickNeverAllocate)
{
    Audio a;
    a.f.layer->getLayerSettings().polyphony = 4;
    a.f.layer->getLayerSettings().fastVoiceStealing = true;
    for (int k = 0; k < 8; ++k)
        a.send(0x90, static_cast<std::uint8_t>(50 + k), 100);
    a.processor.render(nullptr, a.out.channels(), {0, 128, 0});
    V3Test::AllocationCounter counter;
    for (int round = 0; round < 100; ++round)
    {
        a.send(0x90, static_cast<std::uint8_t>(40 + round % 30), 90);
        a.send(0x80, static_cast<std::uint8_t>(40 + (round + 11) % 30), 0);
        a.send(0xE0, static_cast<std::uint8_t>(round), 0x50);
        a.send(0xB0, 64, round % 2 == 0 ? 127 : 0);
        a.processor.beginBlock();
        a.processor.render(nullptr, a.out.channels(), {0, 128, 0});
    }
    EXPECT_EQ(counter.count(), 0u);
}

namespace
{
inline const Znt::ZntPluginInfo playerInfo{"lvPlayer", "Player", "Tests", 0x0050, 0, 0.01f};
inline const Znt::ZntPluginInfo swallowInfo{"lvSwallow", "Swallower", "Tests", 0x0050, 0, 0.01f};

/** A player that passes everything, or (Swallow) swallows every note-on. */
template <bool Swallow>
class Player : public Znt::ZntMidiPlayer
{
public:
    class Voice : public MidiPlayerVoice
    {
    public:
        using MidiPlayerVoice::MidiPlayerVoice;
        bool processMidiEvent(const VstMidiEvent& e) noexcept override { return !(Swallow && (e.midiData[0] & 0xF0) == 0x90); }
    };
    Player(Znt::IModuleHost* host, const std::string& uid) : ZntMidiPlayer(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return Swallow ? swallowInfo : playerInfo; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 0, 1);
    }
};
} // namespace

TEST(LayerMidiTest, GeneratedEventsSplitTheSpan)
{
    Znt::registerModuleType<Znt::ZntMidiPlayer, Player<false>>(playerInfo);
    Znt::registerModuleType<Znt::ZntMidiPlayer, Player<true>>(swallowInfo);
    struct Case
    {
        int offset;
        bool swallowed;
        int firstSounding; // -1: nothing sounds in the block
    };
    for (const Case& c : {Case{0, false, 0}, Case{64, false, 64}, Case{0, true, -1}})
    {
        SCOPED_TRACE(testing::Message() << c.offset << (c.swallowed ? " swallowed" : ""));
        Audio a;
        a.setLevelAndPan(1.0f, 0.5f);
        auto* first = a.f.layer->addMidiPlayer("lvPlayer", "");
        ASSERT_NE(first, nullptr);
        if (c.swallowed)
        {
            ASSERT_NE(a.f.layer->addMidiPlayer("lvSwallow", ""), nullptr);
        }
        first->addMidiEvent(0x90, 60, 100, 0, c.offset);
        a.out.clear();
        EXPECT_TRUE(a.processor.render(nullptr, a.out.channels(), {0, 128, 0})) << "pending generated events keep the layer active";
        if (c.firstSounding < 0)
        {
            EXPECT_EQ(a.manager->getNumActiveVoices(), 0);
            EXPECT_EQ(a.out.left[127], 0.0f);
            continue;
        }
        if (c.firstSounding > 0)
        {
            EXPECT_EQ(a.out.left[static_cast<std::size_t>(c.firstSounding - 1)], 0.0f);
        }
        EXPECT_GT(a.out.left[static_cast<std::size_t>(c.firstSounding)], 0.0f);
        EXPECT_FALSE(first->hasEvents());
    }
}

namespace
{
inline const Znt::ZntPluginInfo keyFilterInfo{"lvKeyFilter", "Key filter", "Tests", 0x0050, 0, 0.01f};

/** A player that keeps the note-ons of key 60 from the layer and passes their note-offs, as a
    group filter passes every note-off. */
class KeyFilter : public Znt::ZntMidiPlayer
{
public:
    class Voice : public MidiPlayerVoice
    {
    public:
        using MidiPlayerVoice::MidiPlayerVoice;
        bool processMidiEvent(const VstMidiEvent& e) noexcept override
        {
            return !((e.midiData[0] & 0xF0) == 0x90 && e.midiData[1] == 60 && e.midiData[2] > 0);
        }
    };
    KeyFilter(Znt::IModuleHost* host, const std::string& uid) : ZntMidiPlayer(host, uid) {}
    const Znt::ZntPluginInfo& getPluginInfo() const noexcept override { return keyFilterInfo; }
    std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override
    {
        return std::make_unique<Tolvane::VoiceManager<Voice>>(this, 0, 1);
    }
};
} // namespace

// The held-key count (legato, first-key triggers) counts a note-off only against a key the
// layer counted: a key a player kept out, or a key never pressed, leaves the held keys held.
TEST(LayerMidiTest, ANoteOffCountsOnlyAgainstAKeyTheLayerHolds)
{
    Znt::registerModuleType<Znt::ZntMidiPlayer, KeyFilter>(keyFilterInfo);
    for (const std::uint8_t off : {std::uint8_t{0x80}, std::uint8_t{0x90}})
    {
        SCOPED_TRACE(static_cast<int>(off));
        Audio a;
        ASSERT_NE(a.f.layer->addMidiPlayer("lvKeyFilter", ""), nullptr);
        a.send(0x90, 64, 100);
        a.send(0x90, 60, 100); // kept from the layer
        EXPECT_EQ(a.f.layer->heldNotes, 1);
        a.send(off, 60, 0);
        EXPECT_EQ(a.f.layer->heldNotes, 1) << "the kept key's note-off";
        a.send(off, 62, 0);
        EXPECT_EQ(a.f.layer->heldNotes, 1) << "a key never pressed";
        a.send(off, 64, 0);
        EXPECT_EQ(a.f.layer->heldNotes, 0);
        a.send(0x90, 64, 100);
        a.send(0xB0, 123, 0);
        a.send(0x90, 65, 100);
        a.send(off, 64, 0);
        EXPECT_EQ(a.f.layer->heldNotes, 1) << "all notes off forgets the keys it ended";
    }
}
