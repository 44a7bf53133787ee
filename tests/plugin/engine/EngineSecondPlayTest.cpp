// What a musician plays again sounds as it did: every shipped preset, through the engine as a
// VST 2.4 host drives it on the packed default content, with the host's transport and tempo. The
// song played, stopped and played again from the start; a tempo changed and changed back; a glide
// phrase played again after a reset; the same preset loaded twice, or another one between, with
// keys held; recorded automation played back at the same frames, in host blocks of any size.
// An oscillator glides from the last note it played until its module starts again (a reset, a
// load), through any silence: a musician's next phrase slides in from the last one's note. The
// plays after a silence here therefore run with the oscillators' glides off. Under the sanitizers
// a short form plays a few presets.

#include "tests/plugin/engine/EnginePhrases.h"
#include "tests/support/ShortForm.h"

#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modulators/ZntLFO.h"
#include "kernel/Json.h"
#include "kernel/MidiEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace SecondPlay
{
using namespace EngineTest;
using EngineTest::Phrases::addNote;
using EngineTest::Phrases::difference;
using EngineTest::Phrases::drawsNoise;
using EngineTest::Phrases::Event;
using EngineTest::Phrases::eventfulPhrase;
using EngineTest::Phrases::peakOf;
using EngineTest::Phrases::Phrase;
using EngineTest::Phrases::runsFreely;
using EngineTest::Phrases::sortByFrame;
using EngineTest::Phrases::Take;

/** The host's clock, as audioMasterGetTime answers it to the instance being played. */
VstTimeInfo*& hostTime()
{
    static VstTimeInfo* time = nullptr;
    return time;
}

/** The fixture's recording host, which also sends time info. */
VstIntPtr timedHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (opcode == audioMasterCanDo && ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "sendVstTimeInfo") == 0)
        return 1;
    if (opcode == audioMasterGetTime)
        return reinterpret_cast<VstIntPtr>(hostTime());
    return recordingHost(effect, opcode, index, value, ptr, opt);
}

/** A host parameter change before the block that starts at frame. */
struct Automation
{
    int frame;
    int index;
    float value;
};
using Lane = std::vector<Automation>;

/** One engine instance under a host with a transport, playing one shipped preset. */
class Player
{
public:
    Player(Environment& env, const Content& content, float sampleRate, int blockFrames, const std::string& preset)
        : rate(sampleRate), block(blockFrames), left(static_cast<std::size_t>(blockFrames)), right(static_cast<std::size_t>(blockFrames))
    {
        (void)env;
        time.sampleRate = rate;
        time.tempo = 120.0;
        time.flags = kVstTempoValid | kVstTimeSigValid | kVstPpqPosValid;
        hostTime() = &time;
        engine = new Znt::V3SPERA(&timedHost, content.root.string());
        engine->dispatcher(effOpen, 0, 0, nullptr, 0.0f);
        engine->setSampleRate(rate);
        engine->setBlockSize(block);
        engine->resume();
        loaded = load(preset);
    }
    ~Player()
    {
        hostTime() = &time;
        engine->suspend();
        Environment::close(engine);
        hostTime() = nullptr;
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    /** frames of the phrase in host blocks (each cut at the automation's frames), each event at its
        frame, the lane's values set before the block that starts at theirs. */
    Take play(const Phrase& phrase, int frames, const Lane& lane = {})
    {
        hostTime() = &time;
        Take take;
        take.reserve(2 * static_cast<std::size_t>(frames));
        float* outputs[] = {left.data(), right.data()};
        std::size_t next = 0, nextValue = 0;
        for (int done = 0; done < frames;)
        {
            for (; nextValue < lane.size() && lane[nextValue].frame <= done; ++nextValue)
                engine->setParameter(lane[nextValue].index, lane[nextValue].value);
            int count = std::min(block, frames - done);
            if (nextValue < lane.size())
                count = std::min(count, lane[nextValue].frame - done);
            next = sent.send(*engine, phrase, next, done, count);
            engine->processReplacing(nullptr, outputs, count);
            time.flags &= ~kVstTransportChanged;
            time.samplePos += count;
            time.ppqPos += count / static_cast<double>(rate) * time.tempo / 60.0;
            for (int i = 0; i < count; ++i)
            {
                take.push_back(left[static_cast<std::size_t>(i)]);
                take.push_back(right[static_cast<std::size_t>(i)]);
            }
            done += count;
        }
        return take;
    }

    /** The host starts its transport from the song's start, or stops it where it is. */
    void transport(bool playing)
    {
        if (playing)
        {
            time.samplePos = 0.0;
            time.ppqPos = 0.0;
        }
        time.flags = (time.flags & ~kVstTransportPlaying) | (playing ? kVstTransportPlaying : 0) | kVstTransportChanged;
    }
    /** The host's cycle jumps back to the song's start while the transport plays on. */
    void loopBack()
    {
        time.samplePos = 0.0;
        time.ppqPos = 0.0;
        time.flags |= kVstTransportCycleActive | kVstCyclePosValid;
    }
    /** The host's song changes tempo or time signature at the next block. */
    void tempo(double beatsPerMinute, int numerator = 4, int denominator = 4)
    {
        time.tempo = beatsPerMinute;
        time.timeSigNumerator = numerator;
        time.timeSigDenominator = denominator;
    }
    /** A host's reset: processing stopped and started again. */
    void reset()
    {
        engine->suspend();
        engine->resume();
    }
    /** The host loads preset by name, as the editor's browser does. */
    bool load(const std::string& preset)
    {
        const std::string shortForm = R"({"internalPresetPath":")" + preset + R"("})";
        engine->setChunk(const_cast<char*>(shortForm.data()), static_cast<VstInt32>(shortForm.size()));
        return engine->getInstrument() != nullptr && engine->getInstrument()->internalPresetPath == preset;
    }
    void set(int index, float value) { engine->setParameter(index, value); }
    /** Every layer of the loaded preset, as a script or the editor reaches it. */
    template <typename F>
    void forEachLayer(F f)
    {
        engine->getInstrument()->getLayers().forEach(f);
    }
    float get(int index) { return engine->getParameter(index); }
    std::string state()
    {
        void* data = nullptr;
        const VstInt32 size = engine->getChunk(&data);
        return size > 0 && data != nullptr ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
    }
    void restore(std::string text) { engine->setChunk(text.data(), static_cast<VstInt32>(text.size())); }
    /** Whether the plug-in object still holds a tempo change as news for the next control tick. */
    bool tempoNews() const { return engine->hasTempoChanged(); }
    /** Every oscillator's glide off (its longest portamento 0), so a play after a silence starts
        from no earlier note. */
    void withoutGlides()
    {
        forEachLayer([](Znt::ZntLayer* layer) { layer->oscillators.forEach([](Znt::ZntOsc* osc) { osc->getOscSettings().maxPortaTime = 0.0f; }); });
    }

    bool loaded = false;

private:
    Znt::V3SPERA* engine = nullptr;
    float rate;
    int block;
    VstTimeInfo time;
    std::vector<float> left, right;
    EngineTest::Phrases::PhraseEvents sent;
};

/** Long enough for every shipped preset's release, echo and reverb to die away. Below 32 kHz the
    reverb's lines keep their 32 kHz lengths, so its tail lasts longer there. */
int silenceAt(float rate)
{
    return static_cast<int>((rate < 32000.0f ? 12.0f : 6.0f) * rate);
}

// The song starts, plays the phrase, stops; the host keeps processing, silent; the song starts again
// from the top, and then loops back to it. Each play gives the first's samples (within -100 dB of
// its peak: a delay's anti-denormal offsets are left in the silence), at a host block size that
// lands the later starts elsewhere in the control block; a lap of the loop, where the song plays
// on, draws new noise. Free-running presets are left out.
void checkSongPlayedAgain(const std::vector<float>& rates, const std::vector<int>& blocks, const std::vector<std::string>& presets)
{
    Environment env;
    const Content c = packedDefaultContent("second-play-transport");
    for (const float rate : rates)
        for (const int block : blocks)
        {
            int frames = 0;
            const Phrase phrase = eventfulPhrase(rate, frames);
            for (const std::string& preset : presets)
            {
                if (runsFreely(preset))
                    continue;
                SCOPED_TRACE(preset + " at " + std::to_string(static_cast<int>(rate)) + " Hz in blocks of " + std::to_string(block));
                Player player(env, c, rate, block, preset);
                ASSERT_TRUE(player.loaded);
                player.withoutGlides();
                player.transport(true);
                const Take first = player.play(phrase, frames);
                const float peak = peakOf(first);
                EXPECT_GT(peak, 0.01f) << "silent";
                player.transport(false);
                (void)player.play({}, silenceAt(rate));
                player.transport(true);
                const Take second = player.play(phrase, frames);
                EXPECT_EQ(difference(second, first, "the first play had", 1e-5f * peak), "") << "played again";
                // A loop over the phrase and the silence after it: the host jumps back to its
                // start while it plays on.
                (void)player.play({}, silenceAt(rate));
                player.loopBack();
                const Take looped = player.play(phrase, frames);
                if (!drawsNoise(preset))
                    EXPECT_EQ(difference(looped, first, "the first play had", 1e-5f * peak), "") << "looped";
            }
        }
}

TEST(EngineSecondPlay, TheSongPlayedStoppedAndPlayedAgainSoundsAsTheFirstTime)
{
    checkSongPlayedAgain({48000.0f}, {64, 37}, gridPresets());
}

TEST(EngineSecondPlay, SoakTheSongPlayedAgainAtEveryRateAndBlockSize)
{
    checkSongPlayedAgain({22050.0f, 44100.0f, 96000.0f, 192000.0f}, {1, 16, 512, 4096}, shippedPresets());
}

// The song changes tempo (and time signature) between plays and comes back: the play at the first
// tempo again gives the first play's samples, and the play at the other tempo a fresh instance's
// there. A preset with a synced delay follows the tempo; every other one sounds the same at both.
TEST(EngineSecondPlay, ATempoChangedAndChangedBackPlaysAsBefore)
{
    Environment env;
    const Content c = packedDefaultContent("second-play-tempo");
    const float rate = 48000.0f;
    int frames = 0;
    const Phrase phrase = eventfulPhrase(rate, frames);
    // The short form: the synced delay, which follows the tempo, and two that do not.
    for (const std::string& preset :
         V3Test::fullOrShort<std::string>(shippedPresets(), {"lead-synced-delay.zntp", "pad-stereo-reverb.zntp", "string-split.zntp"}))
    {
        if (runsFreely(preset))
            continue;
        SCOPED_TRACE(preset);
        Take freshAt90;
        {
            Player fresh(env, c, rate, 64, preset);
            fresh.withoutGlides();
            fresh.tempo(90.0, 3, 4);
            fresh.transport(true);
            freshAt90 = fresh.play(phrase, frames);
        }
        Player player(env, c, rate, 64, preset);
        ASSERT_TRUE(player.loaded);
        player.withoutGlides();
        player.transport(true);
        const Take first = player.play(phrase, frames);
        const float peak = peakOf(first);
        EXPECT_GT(peak, 0.01f) << "silent";
        player.transport(false);
        (void)player.play({}, silenceAt(rate));
        player.tempo(90.0, 3, 4);
        player.transport(true);
        const Take at90 = player.play(phrase, frames);
        EXPECT_EQ(difference(at90, freshAt90, "a fresh instance at 90 BPM had", 1e-5f * peak), "");
        player.transport(false);
        (void)player.play({}, silenceAt(rate));
        player.tempo(120.0);
        player.transport(true);
        const Take back = player.play(phrase, frames);
        EXPECT_EQ(difference(back, first, "the first play at 120 BPM had", 1e-5f * peak), "");
    }
}

// A tempo change is news for one control tick: the tick after it hands it to every module, and the
// ticks after that find none, so a synced delay or LFO takes the new tempo once rather than at every
// tick (where the delay would start its change crossfade again every 128 frames). A host block
// shorter than a tick keeps the news until the tick comes.
TEST(EngineSecondPlay, ATempoChangeIsNewsForOneControlTick)
{
    Environment env;
    const Content c = packedDefaultContent("second-play-tempo-news");
    Player player(env, c, 48000.0f, 32, "lead-synced-delay.zntp");
    ASSERT_TRUE(player.loaded);
    player.transport(true);
    // Ticks fall every 128 frames from the start: two have passed here.
    (void)player.play({}, 256);
    EXPECT_FALSE(player.tempoNews()) << "the first tempo is still news after two ticks";
    player.tempo(90.0);
    (void)player.play({}, 32);
    EXPECT_TRUE(player.tempoNews()) << "a change was dropped before the tick that hands it on";
    (void)player.play({}, 96);
    EXPECT_FALSE(player.tempoNews()) << "a tempo change is still news after the tick that handed it on";
    int frames = 0;
    (void)player.play(eventfulPhrase(48000.0f, frames), frames);
    EXPECT_FALSE(player.tempoNews()) << "an unchanged tempo became news";
}

// The shipped swept pad with its layer-wide LFO synced to the tempo. The LFO runs freely through
// stops and silences (the engine does not follow the song position), so each play here comes after
// the host's reset: the play at 90 BPM sweeps at another rate than at 120 and gives a fresh
// instance's samples at 90, and the play back at 120 the first play's, bit for bit.
TEST(EngineSecondPlay, ASyncedLfoFollowsATempoChangeAndComesBack)
{
    Environment env;
    const Content c = packedDefaultContent("second-play-synced-lfo");
    const float rate = 48000.0f;
    int frames = 0;
    const Phrase phrase = eventfulPhrase(rate, frames);
    const auto synced = [](Player& player) {
        player.forEachLayer([](Znt::ZntLayer* layer) {
            layer->globalModulators.forEach([](Znt::ZntModulator* m) { m->setParameterValue(Znt::ZntPlugin::kTempoSync, 1.0f); });
        });
    };
    Take freshAt90;
    {
        Player fresh(env, c, rate, 64, "lfo-swept-pad.zntp");
        synced(fresh);
        fresh.tempo(90.0);
        fresh.transport(true);
        freshAt90 = fresh.play(phrase, frames);
    }
    Player player(env, c, rate, 64, "lfo-swept-pad.zntp");
    ASSERT_TRUE(player.loaded);
    synced(player);
    player.transport(true);
    const Take first = player.play(phrase, frames);
    EXPECT_GT(peakOf(first), 0.01f) << "silent";
    player.transport(false);
    player.reset();
    player.tempo(90.0);
    player.transport(true);
    const Take at90 = player.play(phrase, frames);
    EXPECT_NE(difference(at90, first, "at 120 BPM", 1e-3f), "") << "the LFO did not follow the tempo";
    EXPECT_EQ(difference(at90, freshAt90, "a fresh instance at 90 BPM had"), "");
    player.transport(false);
    player.reset();
    player.tempo(120.0);
    player.transport(true);
    EXPECT_EQ(difference(player.play(phrase, frames), first, "the first play at 120 BPM had"), "");
}

/** Per layer, the step of its first global modulator's running LFO (0 without one). */
std::vector<float> lfoSteps(Player& player)
{
    std::vector<float> steps;
    player.forEachLayer([&](Znt::ZntLayer* layer) {
        float step = 0.0f;
        layer->globalModulators.forEach([&](Znt::ZntModulator* m) {
            auto manager = m->readVoiceManager();
            if (step == 0.0f && manager && manager->getNumActiveVoices() > 0)
                if (auto* voice = dynamic_cast<Znt::ZntLFO::Voice*>(manager->getVoice(0)))
                    step = voice->getGenerator().increment;
        });
        steps.push_back(step);
    });
    return steps;
}

/** text with every from replaced by to. */
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The swept pad twice over, each layer with its LFO synced. The second layer is soloed while the
// tempo changes, so the first skips the one control tick that carries the host's change; when the
// solo ends the first layer's LFO runs at the new tempo, as the second's does. Before, it kept
// the old rate until the next tempo change.
TEST(EngineSecondPlay, ASyncedLfoInALayerSoloedAwayTakesATempoChangedMeanwhile)
{
    Environment env;
    const Content c = packedDefaultContent("second-play-solo-tempo");
    const float rate = 48000.0f;
    Player player(env, c, rate, 64, "lfo-swept-pad.zntp");
    ASSERT_TRUE(player.loaded);
    picojson::value state;
    ASSERT_EQ(picojson::parse(state, player.state()), "");
    auto& layers = state.get<picojson::object>()["layers"].get<picojson::array>();
    ASSERT_EQ(layers.size(), 1u);
    picojson::value twin;
    ASSERT_EQ(picojson::parse(twin, replaced(replaced(replaced(layers[0].serialize(), "PadLfo", "TwinLfo"), "\"Lanes\"", "\"TwinLanes\""), "Layer1", "Layer2")), "");
    layers.push_back(twin);
    player.restore(state.serialize());
    std::vector<Znt::ZntLayer*> both;
    player.forEachLayer([&](Znt::ZntLayer* layer) {
        both.push_back(layer);
        layer->globalModulators.forEach([](Znt::ZntModulator* m) { m->setParameterValue(Znt::ZntPlugin::kTempoSync, 1.0f); });
    });
    ASSERT_EQ(both.size(), 2u);
    const int second = static_cast<int>(rate / 2);
    const auto held = [&] {
        Phrase p;
        addNote(p, 60, 0, second - 1);
        return p;
    };
    player.transport(true);
    (void)player.play(held(), second);
    const std::vector<float> at120 = lfoSteps(player);
    ASSERT_EQ(at120.size(), 2u);
    ASSERT_GT(at120[0], 0.0f) << "no running LFO";
    EXPECT_EQ(at120[1], at120[0]);

    both[1]->setSolo(true);
    (void)player.play({}, 2 * second); // the first layer's fade out ends
    player.tempo(90.0);
    (void)player.play(held(), second);
    both[1]->setSolo(false);
    (void)player.play(held(), second);
    const std::vector<float> at90 = lfoSteps(player);
    ASSERT_EQ(at90.size(), 2u);
    EXPECT_NE(at90[1], at120[1]) << "the soloed layer's LFO did not follow the tempo";
    EXPECT_EQ(at90[0], at90[1]) << "the layer left out by the solo kept the old tempo's rate";
}

/** A line for a glide: legato steps up and down, the same key struck again while held and after
    it was let go, and a chord struck on one frame. */
Phrase glidePhrase(float rate, int& frames)
{
    const auto at = [rate](double seconds) { return static_cast<int>(seconds * rate); };
    Phrase p;
    const std::uint8_t line[] = {53, 62, 59, 67, 67, 60};
    for (int i = 0; i < 6; ++i)
        addNote(p, line[i], at(0.15 * i), at(0.15 * i + 0.2));
    addNote(p, 60, at(1.0), at(1.1));
    addNote(p, 48, at(1.25), at(1.6));
    addNote(p, 52, at(1.25), at(1.6));
    addNote(p, 55, at(1.25), at(1.6));
    sortByFrame(p);
    frames = at(1.9) + 11;
    return p;
}

// A glide line played again after the host's reset glides as the first did, from no note before
// it, and gives the first's samples bit for bit: poly, in a one-voice layer, and legato. Before, the
// string split chose its strings after the reset from the hand the first line left (up to 0.25
// apart). (After a mere silence the line's first note glides from the last one's, by design.)
TEST(EngineSecondPlay, AGlideLinePlayedAgainGlidesAsTheFirst)
{
    Environment env;
    const Content c = packedDefaultContent("second-play-glide");
    const float rate = 48000.0f;
    int frames = 0;
    const Phrase phrase = glidePhrase(rate, frames);
    struct Mode
    {
        const char* what;
        int polyphony;
        bool legato;
    };
    for (const Mode mode : {Mode{"poly", 16, false}, Mode{"one voice", 1, false}, Mode{"one voice, legato", 1, true}})
        for (const std::string& preset : V3Test::fullOrShort<std::string>({"saw-lead.zntp", "two-saw-lowpass.zntp", "detuned-pad.zntp",
                                                                            "wavetable-formant.zntp", "saw-xpander-morph.zntp", "string-split.zntp"},
                                                                           {"saw-lead.zntp", "detuned-pad.zntp", "wavetable-formant.zntp"}))
        {
            SCOPED_TRACE(preset + ", " + mode.what);
            Player player(env, c, rate, 64, preset);
            ASSERT_TRUE(player.loaded);
            // Every oscillator glides about 160 ms, as its editor's Portamento sets it.
            player.forEachLayer([&mode](Znt::ZntLayer* layer) {
                layer->scriptSetPolyphony(mode.polyphony);
                layer->getLayerSettings().portamentoIsLegato = mode.legato;
                layer->oscillators.forEach([](Znt::ZntOsc* osc) { osc->setParameterValue(Znt::ZntOsc::kPortamento, 0.4f); });
            });
            const Take first = player.play(phrase, frames);
            const float peak = peakOf(first);
            EXPECT_GT(peak, 0.01f) << "silent";
            (void)player.play({}, silenceAt(rate));
            player.reset();
            EXPECT_EQ(difference(player.play(phrase, frames), first, "the first line had"), "") << "after the host's reset";
        }
}

// The user loads the preset that is loaded, or another and then it again, with a chord held and
// after: once the keys are let go and the sound has died away, the phrase sounds as in a fresh
// instance of that preset (within -100 dB of its peak).
TEST(EngineSecondPlay, APresetLoadedTwiceOrAfterAnotherWithKeysHeldPlaysAsAFreshOne)
{
    Environment env;
    const Content c = packedDefaultContent("second-play-reload");
    const float rate = 48000.0f;
    int frames = 0;
    const Phrase phrase = eventfulPhrase(rate, frames);
    Phrase chord, release;
    for (const std::uint8_t key : {50, 57, 62, 65})
    {
        chord.push_back({0, 0x90, key, 110});
        release.push_back({0, 0x80, key, 0});
    }
    const int held = static_cast<int>(0.2f * rate);
    const std::vector<std::string> presets = gridPresets();
    const std::size_t step = presets.size() > 5 ? 5 : 1; // to another preset
    for (std::size_t p = 0; p < presets.size(); ++p)
    {
        const std::string& preset = presets[p];
        const std::string& other = presets[(p + step) % presets.size()];
        if (runsFreely(preset))
            continue;
        Take fresh;
        {
            Player player(env, c, rate, 64, preset);
            ASSERT_TRUE(player.loaded);
            player.withoutGlides();
            fresh = player.play(phrase, frames);
        }
        const float peak = peakOf(fresh);
        EXPECT_GT(peak, 0.01f) << preset << " is silent";
        for (const bool viaOther : {false, true})
        {
            SCOPED_TRACE(preset + (viaOther ? " after " + other : " loaded again"));
            Player player(env, c, rate, 64, preset);
            (void)player.play(chord, held);
            if (viaOther)
            {
                ASSERT_TRUE(player.load(other));
                (void)player.play({}, held);
            }
            ASSERT_TRUE(player.load(preset));
            player.withoutGlides();
            (void)player.play({}, held);
            (void)player.play(release, held);
            (void)player.play({}, silenceAt(rate));
            EXPECT_EQ(difference(player.play(phrase, frames), fresh, "a fresh instance had", 1e-5f * peak), "");
        }
    }
}

/** A host's recorded automation over a phrase of frames: master level and pan, layer level, pan,
    transpose and glide, the filter, the macros and the effect mix, moved at frames on and off the
    64-frame grid; first every value where the preset has it. */
Lane recordedAutomation(Player& player, int frames)
{
    const int moved[] = {0, 1, 3, 4, 5, 9, 12, 13, 17, 18, 21};
    Lane lane;
    for (const int index : moved)
        lane.push_back({0, index, player.get(index)});
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int frame = 640; frame < frames; frame += 640 + 37 * (frame / 640 % 5))
        for (int k = 0; k < 3; ++k)
            lane.push_back({frame, moved[static_cast<std::size_t>(next() * 11.0f) % 11], next()});
    return lane;
}

// Automation the host recorded, played back: the second pass after the host's reset renders the
// first pass's samples bit for bit, and so does a fresh instance playing it in host blocks of other
// sizes (each cut where a value moves, as the host delivers it). Before, a layer level or pan the
// host moved while nothing sounded (after the reset, or between notes) had glided from its old
// value only as far as the silent layer's renders went when the next note came: up to 0.24 apart
// after the reset, and 0.008 in blocks of other sizes.
TEST(EngineSecondPlay, RecordedAutomationPlaysBackAsRecordedAtEveryBlockSize)
{
    Environment env;
    const Content c = packedDefaultContent("second-play-automation");
    const float rate = 48000.0f;
    int frames = 0;
    const Phrase phrase = eventfulPhrase(rate, frames);
    for (const std::string& preset : gridPresets())
    {
        SCOPED_TRACE(preset);
        Take first;
        Lane lane;
        {
            Player player(env, c, rate, 64, preset);
            ASSERT_TRUE(player.loaded);
            lane = recordedAutomation(player, frames);
            first = player.play(phrase, frames, lane);
            EXPECT_GT(peakOf(first), 0.01f) << "silent";
            player.reset();
            EXPECT_EQ(difference(player.play(phrase, frames, lane), first, "the first pass had"), "") << "after the host's reset";
        }
        // The chorus and phaser glide their gains once per process call, by design.
        if (preset == "pad-chorus-phaser.zntp")
            continue;
        for (const int block : V3Test::fullOrShort<int>({512, 37, 1}, {512, 1}))
        {
            Player player(env, c, rate, block, preset);
            EXPECT_EQ(difference(player.play(phrase, frames, lane), first, "blocks of 64 had"), "") << "in blocks of " << block;
        }
    }
}
// The host's "Layer 1 Glide" is the layer's oscillators' portamento: it shows the preset's glide
// after a load (none: saw-lead is a polyphonic lead, and a chord of it does not slide from the one
// before), a glide the host sets slides the second note into place, a longer one further.
TEST(EngineSecondPlay, TheLayerGlideHostValueGlidesTheOscillators)
{
    Environment env;
    const Content c = packedDefaultContent("second-play-layer-glide");
    const float rate = 48000.0f;
    constexpr int layerGlide = 9;
    Phrase line;
    addNote(line, 48, 0, static_cast<int>(0.3f * rate));
    addNote(line, 60, static_cast<int>(0.2f * rate), static_cast<int>(0.5f * rate));
    sortByFrame(line);
    const int frames = static_cast<int>(0.6f * rate);
    const auto take = [&](float value) {
        Player player(env, c, rate, 64, "saw-lead.zntp");
        EXPECT_TRUE(player.loaded);
        EXPECT_EQ(player.get(layerGlide), 0.0f) << "the preset's glide";
        player.set(layerGlide, value);
        return player.play(line, frames);
    };
    const Take none = take(0.0f);
    const Take glide = take(0.12f);
    const Take slow = take(1.0f);
    EXPECT_NE(difference(glide, none, "no glide had"), "");
    EXPECT_NE(difference(slow, glide, "a short glide had"), "");
    Player untouched(env, c, rate, 64, "saw-lead.zntp");
    EXPECT_EQ(difference(untouched.play(line, frames), none, "no glide set by the host had"), "");
}
} // namespace SecondPlay
