// The voice-managed synth template through a probe engine whose voices log every call: event
// order and block spans, intake answers, voice-cost accounting, allocation and stealing, mono
// legato and fallback, same-note modes, sustain, forced freeing with declick, the state-load
// suspension and the unison layer.

#include "dsp/synths/voices/J5VeskSynth.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Olvex::J5M;
using J5Test::ObserverLedger;

using Log = std::vector<std::string>;

class ProbeVoice : public J5VeskSynthVoiceBase
{
public:
    void noteOn(const J5NoteOn& ev) noexcept override { add("on", ev); }
    void retrigger(const J5NoteOn& ev) noexcept override { add("retrigger", ev); }
    void legatoNoteOn(const J5NoteOn& ev) noexcept override { add("legato", ev); }
    void changePitch(const J5NoteOn& ev) noexcept override { add("pitch", ev); }
    void noteOff(const J5NoteOn& ev) noexcept override { add("off", ev); }
    void kill() noexcept override { log->push_back("kill " + std::to_string(note.key)); }
    void controllerChanged() noexcept override { log->push_back("cut " + std::to_string(note.key)); }
    bool render(float* left, float* right, std::int64_t frames) noexcept override
    {
        for (std::int64_t i = 0; i < frames; ++i)
        {
            left[i] += out[0];
            right[i] += out[1];
        }
        lastOutput[0] = out[0];
        lastOutput[1] = out[1];
        return !endNow;
    }
    [[nodiscard]] float level() const noexcept override { return loud; }

    void add(const char* what, const J5NoteOn& ev) { log->push_back(std::string(what) + " " + std::to_string(ev.key)); lastIndex = ev.index; }

    Log* log = nullptr;
    float loud = 0.5f;
    float out[2] = {0.1f, 0.1f};
    bool endNow = false;
    int lastIndex = -1;
};

/** Built before the synth, which reads the record in its constructor. */
struct InfoHolder
{
    xvStreamInfo info;
};

/** Logs dispatches and span lengths into its log; a ledger observer grants every voice. */
template <unsigned long N, unsigned long M>
class Probe : private InfoHolder, public J5VeskSynth<N, M>
{
public:
    using Base = J5VeskSynth<N, M>;
    explicit Probe(std::int32_t cost = 100) : Base(nullptr, &info, cost)
    {
        for (unsigned long i = 0; i < N; ++i)
        {
            voices[i].log = &log;
            this->embeddedPool.voices[i] = &voices[i];
        }
        this->initParameters(nullptr, 0, 0);
        this->setObserver(new J5Test::LedgerObserver(ledger));
        this->setStreamInfo(&info);
        ledger.clear();
    }
    void parameterChanged(std::int64_t, float) noexcept override {}
    void controllerChange(const J5MIDICC& ev) noexcept override { log.push_back("cc " + std::to_string(ev.controller)); }
    void pitchBend(const J5Pitch&) noexcept override { log.push_back("bend"); }
    void keyPressure(const J5KeyPressure&) noexcept override { log.push_back("keypressure"); }
    void channelPressure(const J5Aftertouch&) noexcept override { log.push_back("pressure"); }
    bool renderVoices(float** in, float** out, std::int64_t frames, std::int64_t offset) noexcept override
    {
        log.push_back("render " + std::to_string(frames));
        if (loadFromRender)
            this->setData(J5Test::fourcc("opbs"), nullptr, 0);
        return Base::renderVoices(in, out, frames, offset);
    }

    int send(const xvEvent& e) { return this->processEvent(&e); }
    /** One block; flags starts as the word the caller hands in. */
    std::uint64_t render(std::int64_t frames, float fill = 0.0f, std::uint64_t flags = 0)
    {
        left.assign(static_cast<std::size_t>(frames) + 1, fill);
        right.assign(static_cast<std::size_t>(frames) + 1, fill);
        float* out[2] = {left.data(), right.data()};
        this->process(out, out, frames, &flags, 0);
        return flags;
    }
    ProbeVoice* voiceOfKey(int key)
    {
        for (std::uint64_t i = 0; i < this->activeVoiceCount(); ++i)
            if (this->activeVoice(i)->note.key == key && !this->activeVoice(i)->killing)
                return static_cast<ProbeVoice*>(this->activeVoice(i));
        return nullptr;
    }

    using InfoHolder::info;
    bool loadFromRender = false;
    ObserverLedger ledger;
    Log log;
    ProbeVoice voices[N];
    std::vector<float> left, right;
};

using Poly = Probe<64ul, 0ul>;

xvEvent at(xvEvent e, int frame)
{
    e.frameOffset = frame;
    return e;
}

void startKeys(Poly& p, std::initializer_list<int> keys)
{
    for (int k : keys)
        EXPECT_EQ(p.send(J5Test::noteStart(k, 100)), 1);
    p.render(16);
    p.log.clear();
}

// Events and spans ----

TEST(J5VeskSynth, TiesGoNoteThenControllerThenPressuresThenPitch)
{
    Poly p;
    p.send(at(J5Test::pitchBend(0.5f), 8));
    p.send(at(J5Test::channelPressure(10), 8));
    p.send(at(J5Test::keyPressure(60, 10), 8));
    p.send(at(J5Test::controller(7, 100), 8));
    p.send(at(J5Test::noteStart(60, 100), 8));
    p.render(16);
    EXPECT_EQ(p.log, (Log{"render 8", "on 60", "cc 7", "keypressure", "pressure", "bend", "render 8"}));
}

TEST(J5VeskSynth, RendersInSpansThatEndAtEvents)
{
    Poly p;
    p.polyphony = 4;
    // Start and stop at frame 100 of a 256-frame block: both dispatch between the two spans.
    p.send(at(J5Test::noteStart(60, 100), 100));
    p.send(at(J5Test::noteStop(60), 100));
    p.render(256);
    EXPECT_EQ(p.log, (Log{"render 100", "on 60", "off 60", "render 156"}));
    // An event at exactly the block's length comes after its last frame; a late one (-20)
    // before its first; entries leave in push order (50 then 10, back to back).
    p.log.clear();
    p.send(at(J5Test::noteStart(62, 100), 64));
    p.send(at(J5Test::noteStop(61), -20));
    p.send(at(J5Test::controller(1, 1), 50));
    p.send(at(J5Test::controller(2, 1), 10));
    p.render(64);
    EXPECT_EQ(p.log, (Log{"render 50", "cc 1", "cc 2", "render 14", "on 62"}));
    // The late stop waited behind the start in the note queue; a late controller goes first.
    p.log.clear();
    p.send(at(J5Test::controller(3, 1), -20));
    p.render(8);
    EXPECT_EQ(p.log, (Log{"cc 3", "render 8"}));
}

TEST(J5VeskSynth, ZeroFrameBlockKeepsLastOutputAndShiftsNothing)
{
    Poly p;
    p.polyphony = 4;
    startKeys(p, {60});
    p.voiceOfKey(60)->out[0] = 0.25f;
    p.render(8);
    p.send(at(J5Test::noteStop(60), 5));
    p.render(0);
    EXPECT_FLOAT_EQ(p.getLastOutput()[0], 0.25f);
    EXPECT_EQ(p.getNoteQueue().nextTime(), 5);
}

TEST(J5VeskSynth, SilentBitIsClearedWhenSomethingSoundsAndOtherwiseLeftAsItCame)
{
    constexpr std::uint64_t silent = 2u;
    Poly p;
    EXPECT_EQ(p.render(32, 0.0f, silent) & silent, silent);
    // Parts before it in a patch wrote output: a silent engine keeps it marked as sound.
    EXPECT_EQ(p.render(32, 0.0f, 0u) & silent, 0u);
    p.polyphony = 2;
    p.send(J5Test::noteStart(60, 100));
    EXPECT_EQ(p.render(32, 0.0f, silent) & silent, 0u);
    // A controller due at frame 0 counts as activity even with no voice left.
    p.send(J5Test::controller(123, 0));
    EXPECT_EQ(p.render(32, 0.0f, silent) & silent, 0u);
    EXPECT_EQ(p.render(32, 0.0f, silent) & silent, silent);
}

// Intake ----

TEST(J5VeskSynth, IntakeAnswersByKindAndNeverWritesTheCallersRecord)
{
    Poly p;
    for (int kind : {0x00, 0x0F, 0x70, 0x80, 0x90, 0xB0, 0xE0, 0xF0})
        EXPECT_EQ(p.send(J5Test::raw(kind, 60, 100)), 0) << kind;
    for (int kind : {0x20, 0x30, 0x40, 0x50, 0x60, 0x6F})
        EXPECT_EQ(p.send(J5Test::raw(kind, 60, 100)), 1) << kind;
    const xvEvent original = at(J5Test::noteStart(60, 100), 77);
    xvEvent record = original;
    p.processEvent(&record);
    EXPECT_EQ(std::memcmp(&record, &original, sizeof record), 0) << "the serial goes into a copy";
}

TEST(J5VeskSynth, WithoutObserverNoteStartsAreRefusedButStopsQueued)
{
    Poly p;
    p.setObserver(nullptr);
    EXPECT_EQ(p.send(J5Test::noteStart(60, 100)), 0);
    EXPECT_EQ(p.send(J5Test::noteStop(60)), 1);
    EXPECT_TRUE(p.getNoteQueue().hasEvents());
    p.render(16);
    EXPECT_EQ(p.activeVoiceCount(), 0u);
}

TEST(J5VeskSynth, RepeatedControllerIsQueuedOnceAndTheMemoryResetsWithTheReleaseStep)
{
    Poly p;
    p.send(J5Test::controller(0, 0));
    p.send(J5Test::controller(0, 0));
    EXPECT_EQ(p.getControllerQueue().pending(), 1u) << "the first change after construction is queued";
    p.render(4);
    p.send(J5Test::controller(5, 1));
    p.releaseFinishedVoices();
    p.send(J5Test::controller(0, 0));
    EXPECT_EQ(p.getControllerQueue().pending(), 1u);
}

// Voice cost ----

TEST(J5VeskSynth, GrantThatMeetsAFullNoteQueueIsReturnedAtOnce)
{
    Poly p;
    for (int i = 0; i < 127; ++i)
        p.send(J5Test::noteStop(60));
    EXPECT_EQ(p.send(J5Test::noteStart(60, 100)), 1);
    EXPECT_EQ(p.ledger.granted, 100);
    EXPECT_EQ(p.ledger.returned, 100);
}

TEST(J5VeskSynth, GrantThatFindsNoVoiceIsReturnedAtOnce)
{
    Poly p;
    p.polyphony = 64;
    for (int k = 0; k < 64; ++k)
        p.send(J5Test::noteStart(k, 100));
    p.render(8);
    ASSERT_EQ(p.activeVoiceCount(), 64u);
    EXPECT_EQ(p.ledger.returned, 0);
    p.send(J5Test::noteStart(100, 100));
    p.render(8);
    EXPECT_EQ(p.ledger.returned, 100) << "the 65th note was dropped and its grant given back";
    EXPECT_TRUE(p.voiceStolen);
    // Every voice ends: the release step returns the rest and the ledger balances.
    for (ProbeVoice& v : p.voices)
        v.endNow = true;
    p.render(8);
    p.releaseFinishedVoices();
    EXPECT_EQ(p.activeVoiceCount(), 0u);
    EXPECT_TRUE(p.ledger.balanced());
}

TEST(J5VeskSynth, NoteStartOfVelocityZeroStopsWithoutAGrant)
{
    Poly p;
    p.polyphony = 2;
    startKeys(p, {60});
    EXPECT_EQ(p.send(J5Test::noteStart(60, 0)), 1);
    p.render(4);
    EXPECT_EQ(p.log, (Log{"off 60", "render 4"}));
    EXPECT_EQ(p.ledger.asks, 1);
    p.voiceOfKey(60)->endNow = true;
    p.render(4);
    p.releaseFinishedVoices();
    EXPECT_TRUE(p.ledger.balanced()) << p.ledger.granted << " granted, " << p.ledger.returned << " returned";
}

TEST(J5VeskSynth, VoiceCostBelowOneIsRefused)
{
#ifdef NDEBUG
    Poly p(0);
    EXPECT_EQ(p.getVoiceCost(), 1);
    p.polyphony = 2;
    p.send(J5Test::noteStart(60, 100));
    p.render(4);
    p.voiceOfKey(60)->endNow = true;
    p.render(4);
    p.releaseFinishedVoices(); // divides by the cost
    EXPECT_EQ(p.activeVoiceCount(), 0u);
#else
    EXPECT_DEATH({ Poly p(0); }, "voice cost");
#endif
}

// Allocation ----

TEST(J5VeskSynth, PolyStealsTheQuietestHeldVoiceWhenNoneIsReleased)
{
    Poly p;
    p.polyphony = 4;
    startKeys(p, {60, 61, 62, 63});
    const float levels[] = {0.3f, 0.3f, 0.5f, 0.2f};
    for (int i = 0; i < 4; ++i)
        p.voiceOfKey(60 + i)->loud = levels[i];
    p.send(J5Test::noteStart(70, 100));
    p.render(4);
    EXPECT_EQ(p.log, (Log{"kill 63", "on 70", "render 4"}));
    EXPECT_TRUE(p.voiceStolen);
    EXPECT_EQ(p.activeVoiceCount(), 5u) << "the killed voice counts until the release step";
}

TEST(J5VeskSynth, EqualLevelsGoToTheOlderVoice)
{
    Poly p;
    p.polyphony = 2;
    startKeys(p, {60, 61});
    p.send(J5Test::noteStop(60));
    p.send(J5Test::noteStop(61));
    p.render(4);
    p.voiceOfKey(60)->serial = 7;
    p.voiceOfKey(61)->serial = 4;
    p.voiceOfKey(60)->loud = p.voiceOfKey(61)->loud = 0.1f;
    p.log.clear();
    p.send(J5Test::noteStart(70, 100));
    p.render(4);
    EXPECT_EQ(p.log.front(), "kill 61");
}

TEST(J5VeskSynth, MonoLegatoGlidesAndFallsBack)
{
    Poly p; // mono, legato and fallback on
    startKeys(p, {57});
    p.send(J5Test::noteStart(60, 100));
    p.render(4);
    EXPECT_EQ(p.activeVoiceCount(), 1u);
    EXPECT_EQ(p.log, (Log{"legato 60", "render 4"}));
    p.log.clear();
    p.send(J5Test::noteStop(60));
    p.render(4);
    EXPECT_EQ(p.log, (Log{"pitch 57", "render 4"}));
    p.log.clear();
    p.send(J5Test::noteStop(57));
    p.render(4);
    EXPECT_EQ(p.log, (Log{"off 57", "render 4"}));
    // Legato off: the held voice is killed and a new one starts.
    Poly q;
    q.monoLegato = false;
    startKeys(q, {57});
    q.send(J5Test::noteStart(60, 100));
    q.render(4);
    EXPECT_EQ(q.log, (Log{"kill 57", "on 60", "render 4"}));
}

TEST(J5VeskSynth, SameNoteModes)
{
    {
        Poly p;
        p.polyphony = 4;
        p.sameNoteMode = 2;
        startKeys(p, {60});
        p.send(J5Test::noteStart(60, 100));
        p.render(4);
        EXPECT_EQ(p.log, (Log{"retrigger 60", "render 4"}));
        EXPECT_EQ(p.voiceOfKey(60)->chargedCost, 200);
        const int endsBefore = p.ledger.ends;
        p.releaseFinishedVoices();
        EXPECT_EQ(p.ledger.ends - endsBefore, 1) << "exactly one kind-6 for the retrigger";
        EXPECT_EQ(p.voiceOfKey(60)->chargedCost, 100);
    }
    {
        Poly p;
        p.polyphony = 4;
        p.sameNoteMode = 1;
        startKeys(p, {60});
        p.send(J5Test::noteStart(60, 100));
        p.render(4);
        EXPECT_EQ(p.log, (Log{"kill 60", "on 60", "render 4"}));
    }
}

TEST(J5VeskSynth, SustainHoldsReleasedKeysUntilThePedalGoesUp)
{
    Poly p;
    p.polyphony = 4;
    startKeys(p, {60});
    p.send(J5Test::controller(64, 127));
    p.send(at(J5Test::noteStop(60), 1));
    p.render(4);
    EXPECT_FALSE(p.voiceOfKey(60)->keyHeld);
    EXPECT_EQ(p.log, (Log{"render 1", "render 3"}));
    p.log.clear();
    p.send(J5Test::controller(64, 0));
    p.render(4);
    EXPECT_EQ(p.log, (Log{"off 60", "render 4"}));
}

TEST(J5VeskSynth, ForcedFreeingCutsOnlyWithinTheBoundAndDeclicks)
{
    Poly p;
    p.polyphony = 4;
    startKeys(p, {60, 61});
    p.send(J5Test::noteStop(60));
    p.send(J5Test::noteStop(61));
    p.voiceOfKey(60)->out[0] = 0.3f;
    p.voiceOfKey(60)->out[1] = 0.1f;
    p.voiceOfKey(61)->out[0] = 0.004f;
    p.voiceOfKey(61)->out[1] = -0.004f;
    p.voiceOfKey(60)->loud = 0.01f; // quietest by level, but too loud at the output to cut
    p.render(4);
    p.log.clear();
    p.freeQuietestVoice(0, true);
    EXPECT_TRUE(p.log.empty()) << "(0.3, 0.1) is beyond the urgency-0 bound";
    p.voiceOfKey(60)->loud = 0.9f;
    p.freeQuietestVoice(0, true);
    EXPECT_EQ(p.log, (Log{"cut 61"}));
    EXPECT_FLOAT_EQ(p.getDeclickOffsets()[0], 0.004f);
    EXPECT_FLOAT_EQ(p.getDeclickOffsets()[1], -0.004f);
    EXPECT_EQ(p.activeVoiceCount(), 1u) << "the release step gave the cut voice back";
    // The offset is added from the next span and decays by the declick factor.
    p.voiceOfKey(60)->endNow = true;
    p.voiceOfKey(60)->out[0] = 0.0f;
    p.render(2);
    EXPECT_NEAR(p.left[0], 0.004f, 1e-7f);
    EXPECT_NEAR(p.left[1], 0.004f * p.getDeclickFactor(), 1e-7f);
    // Urgency 3 may cut a held voice.
    Poly q;
    q.polyphony = 4;
    startKeys(q, {60});
    q.voiceOfKey(60)->out[0] = 0.0f;
    q.voiceOfKey(60)->out[1] = 0.0f;
    q.render(4);
    q.log.clear();
    q.freeQuietestVoice(2, true);
    EXPECT_TRUE(q.log.empty());
    q.freeQuietestVoice(3, true);
    EXPECT_EQ(q.log, (Log{"cut 60"}));
    EXPECT_TRUE(q.ledger.balanced());
}

TEST(J5VeskSynth, DeclickTailEndsOnTheSameFrameAtEveryCallSize)
{
    // The offset falls below 1e-6 after about 90 frames and is dropped at that frame: calls of
    // 1, 37, 512 and 4096 frames give the same tail (it ran on to a call's end before).
    std::vector<float> reference;
    for (const std::int64_t call : {1, 37, 512, 4096})
    {
        SCOPED_TRACE(call);
        Poly p;
        p.polyphony = 4;
        startKeys(p, {61});
        p.send(J5Test::noteStop(61));
        p.voiceOfKey(61)->out[0] = 0.004f;
        p.voiceOfKey(61)->out[1] = -0.004f;
        p.render(4);
        p.freeQuietestVoice(0, true);
        ASSERT_FLOAT_EQ(p.getDeclickOffsets()[0], 0.004f);
        std::vector<float> tail;
        for (std::int64_t done = 0; done < 4096;)
        {
            const std::int64_t n = std::min<std::int64_t>(call, 4096 - done);
            p.render(n);
            tail.insert(tail.end(), p.left.begin(), p.left.begin() + n);
            done += n;
        }
        EXPECT_EQ(p.getDeclickOffsets()[0], 0.0f);
        if (reference.empty())
        {
            reference = tail;
            const auto last = std::find_if(reference.rbegin(), reference.rend(), [](float v) { return v != 0.0f; });
            EXPECT_LT(std::distance(last, reference.rend()), 120) << "the tail ends once below 1e-6";
            continue;
        }
        ASSERT_EQ(tail.size(), reference.size());
        for (std::size_t i = 0; i < tail.size(); ++i)
            ASSERT_EQ(tail[i], reference[i]) << "frame " << i;
    }
}

// State load and reset ----

TEST(J5VeskSynth, SuspensionFadesTheLastOutput)
{
    Poly p;
    p.polyphony = 4;
    startKeys(p, {60});
    p.voiceOfKey(60)->out[0] = 0.5f;
    p.voiceOfKey(60)->out[1] = -0.5f;
    p.render(4);
    ASSERT_TRUE(p.setData(J5Test::fourcc("opbs"), nullptr, 0));
    EXPECT_TRUE(p.isSuspended());
    EXPECT_EQ(p.send(J5Test::noteStart(61, 100)), 0) << "no note starts while a state loads";
    EXPECT_EQ(p.send(J5Test::noteStop(60)), 1);
    std::uint64_t flags = p.render(3, 9.0f, 2u);
    EXPECT_FLOAT_EQ(p.left[0], 0.445f);
    EXPECT_FLOAT_EQ(p.right[0], -0.445f);
    EXPECT_FLOAT_EQ(p.left[1], 0.445f * 0.89f);
    EXPECT_FLOAT_EQ(p.left[2], 0.445f * 0.89f * 0.89f);
    EXPECT_EQ(flags & 2u, 0u);
    EXPECT_EQ(p.getNoteQueue().pending(), 0u) << "the load's reset would drop them: nothing is queued";
    p.releaseFinishedVoices();
    EXPECT_EQ(p.activeVoiceCount(), 1u) << "the release step waits for the load";
    for (int i = 0; i < 20; ++i)
        flags = p.render(64, 0.0f, 2u);
    EXPECT_EQ(flags & 2u, 2u) << "silent once L^2 + R^2 < 1e-10";
    const int resetsBefore = p.ledger.resets;
    ASSERT_TRUE(p.setData(J5Test::fourcc("opas"), nullptr, 0));
    EXPECT_FALSE(p.isSuspended());
    EXPECT_EQ(p.ledger.resets, resetsBefore + 1);
    EXPECT_EQ(p.activeVoiceCount(), 0u);
    EXPECT_FALSE(p.getNoteQueue().hasEvents());
    EXPECT_FALSE(p.setData(J5Test::fourcc("abcd"), nullptr, 0));
}

TEST(J5VeskSynth, StateLoadFromInsideARenderAsserts)
{
    // The wait would never end: it asserts instead of hanging the audio thread.
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#endif
    EXPECT_DEATH(
        {
            Poly p;
            p.loadFromRender = true;
            p.render(4);
        },
        "never call it from inside process");
}

TEST(J5VeskSynth, ApplyWithoutBeginStillResets)
{
    Poly p;
    p.polyphony = 4;
    startKeys(p, {60, 62});
    ASSERT_TRUE(p.setData(J5Test::fourcc("opas"), nullptr, 0));
    EXPECT_EQ(p.activeVoiceCount(), 0u);
    EXPECT_EQ(p.ledger.resets, 1);
}

TEST(J5VeskSynth, NullStreamInfoKeepsTheRecordAndUsesTheDefaultRate)
{
    Poly p;
    p.info.setSampleRate(96000.0f);
    p.setStreamInfo(&p.info);
    EXPECT_FLOAT_EQ(p.getDeclickFactor(), std::exp(-4000.0f / 96000.0f));
    p.setStreamInfo(nullptr);
    EXPECT_EQ(p.getStreamInfo(), &p.info);
    EXPECT_FLOAT_EQ(p.getDeclickFactor(), std::exp(-4000.0f / 44100.0f));
}

// Unison ----

using Unison = Probe<64ul, 8ul>;

TEST(J5VeskSynth, UnisonNotesTakeWhatTheInnerPoolHas)
{
    Unison p;
    p.polyphony = 8;
    p.setUnisonCount(3);
    p.getEmbeddedPool().count = 57; // 7 engine voices left
    for (int k : {60, 62, 64})
        p.send(J5Test::noteStart(k, 100));
    p.render(4);
    using UV = UnisonVoiceManager<64ul, 8ul>::UnisonVoice;
    ASSERT_EQ(p.activeVoiceCount(), 3u);
    EXPECT_EQ(static_cast<UV*>(p.activeVoice(0))->subVoiceCount(), 3u);
    EXPECT_EQ(static_cast<UV*>(p.activeVoice(1))->subVoiceCount(), 3u);
    EXPECT_EQ(static_cast<UV*>(p.activeVoice(2))->subVoiceCount(), 1u);
    auto* first = static_cast<UV*>(p.activeVoice(0));
    for (std::uint64_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<ProbeVoice*>(first->subVoice(i))->lastIndex, static_cast<int>(i));
    // Two of the first note's sub-voices end in the same block: both go back during the render.
    static_cast<ProbeVoice*>(first->subVoice(0))->endNow = true;
    static_cast<ProbeVoice*>(first->subVoice(2))->endNow = true;
    const std::uint64_t innerBefore = p.getEmbeddedPool().count;
    p.render(4);
    EXPECT_EQ(first->subVoiceCount(), 1u);
    EXPECT_EQ(p.getEmbeddedPool().count, innerBefore - 2);
    EXPECT_FALSE(first->finished);
}

TEST(J5VeskSynth, UnisonCountAboveCapacityGetsM)
{
    Unison p;
    p.polyphony = 2;
    p.setUnisonCount(20);
    p.send(J5Test::noteStart(60, 100));
    p.render(4);
    using UV = UnisonVoiceManager<64ul, 8ul>::UnisonVoice;
    EXPECT_EQ(static_cast<UV*>(p.activeVoice(0))->subVoiceCount(), 8u);
    EXPECT_EQ(p.getEmbeddedPool().count, 8u);
}

TEST(J5VeskSynth, UnisonSustainedSubVoicesReleaseWithThePedal)
{
    Probe<12ul, 6ul> p;
    p.polyphony = 2;
    p.setUnisonCount(2);
    p.send(J5Test::noteStart(60, 100));
    p.send(J5Test::controller(64, 127));
    p.send(at(J5Test::noteStop(60), 1));
    p.render(4);
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "off 60"), 0);
    p.send(J5Test::controller(64, 0));
    p.render(4);
    EXPECT_EQ(std::count(p.log.begin(), p.log.end(), "off 60"), 2);
}
} // namespace
