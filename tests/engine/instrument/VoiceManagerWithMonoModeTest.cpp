#include "engine/instrument/VoiceManagerWithMonoMode.h"

#include "kernel/IVoiceProvider.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace Tolvane;

namespace
{
struct Owner : IVoiceProvider
{
    IVoice* noteOn(std::uint8_t, std::int8_t, std::uint8_t, IVoice*) noexcept override { return nullptr; }
    void noteOffVoice(IVoice*) noexcept override {}
    IVoice* popFreeVoice() noexcept override { return nullptr; }
    PublishedPtr<IVoiceManager>& voiceManagerSlot() noexcept override { return slot; }
    PublishedPtr<IVoiceManager> slot;
};

/** A fading voice that adds its fade gain; a fade-out over 4 samples by default. */
struct FadeVoice : IVoiceWithFadeout
{
    explicit FadeVoice(IVoiceProvider* owner) : IVoiceWithFadeout(owner) { killFadeStep = 0.25f; }
    [[nodiscard]] int getNumOutputChannels() const noexcept override { return 1; }
    bool render(float**, float** outputs, int offset, int count) noexcept override
    {
        for (int i = offset; i < offset + count; ++i)
            outputs[0][i] += advanceFade();
        return !isFinished();
    }
    void setKeyAndVelocity(std::uint8_t k, std::int8_t v, bool isRestored) noexcept
    {
        IVoice::setKeyAndVelocity(k, v);
        restored = isRestored;
        ++retargets;
    }
    void detachFromOwner() noexcept override
    {
        ++recycles;
        IVoiceWithFadeout::detachFromOwner();
    }
    bool restored = false;
    int retargets = 0;
    int recycles = 0;
};

using Manager = VoiceManagerWithMonoMode<FadeVoice>;

struct Fixture
{
    explicit Fixture(int pool = 32, std::int64_t polyphony = 16)
    {
        auto m = std::make_unique<Manager>(&owner, 2, pool);
        manager = m.get();
        owner.slot.publish(std::move(m));
        manager->setPolyphony(polyphony);
    }
    FadeVoice* on(int key, int channel = 0)
    {
        return static_cast<FadeVoice*>(manager->noteOn(static_cast<std::uint8_t>(key), 100, static_cast<std::uint8_t>(channel), nullptr));
    }
    void off(int key, int channel = 0) { manager->noteOff(static_cast<std::uint8_t>(key), 64, static_cast<std::uint8_t>(channel)); }
    /** A span, without the control tick that releases the voices that ended in it. */
    void renderSpan(int frames)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = {left.data(), right.data()};
        manager->renderReplacing(nullptr, out, 0, frames);
    }
    /** A span that ends at a control tick: the voices that ended in it leave the list there. */
    void render(int frames)
    {
        renderSpan(frames);
        manager->releaseEndedVoices();
    }
    [[nodiscard]] std::vector<FadeVoice*> fading() const
    {
        std::vector<FadeVoice*> result;
        for (int i = 0; i < manager->getNumActiveVoices(); ++i)
            if (auto* v = static_cast<FadeVoice*>(manager->getVoice(i)); v->isFadingOut())
                result.push_back(v);
        return result;
    }

    Owner owner;
    Manager* manager = nullptr;
    std::array<float, 256> left{}, right{};
};
} // namespace

// Each case holds 16 notes (keys 40..55), applies its preparation and plays a 17th note.
TEST(VoiceManagerWithMonoModeTest, StealsOneVictimByPriority)
{
    struct Case
    {
        const char* name;
        int newKey;
        std::vector<int> released;  // keys released before the 17th note, in this order
        std::vector<int> sustained; // keys released while the pedal is down
        int expectedVictimKey;      // -1: nothing stolen
        std::vector<int> fadingReleases{}; // keys released next, each fading out over a slow release
    };
    const std::vector<Case> cases = {
        {"oldest note-on", 70, {}, {}, 40},
        {"same key first", 47, {}, {}, 47},
        {"released beats older held", 70, {50}, {}, 50},
        {"oldest note-off among released", 70, {52, 45}, {}, 52},
        {"same key beats an older release", 41, {52, 41}, {}, 41},
        {"pedal-held counts as held", 70, {}, {44}, 40},
        {"a release fading slower than a steal is still released", 70, {}, {}, 50, {50}},
        {"oldest note-off whether its release fades or not", 70, {53}, {}, 53, {45}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::vector<FadeVoice*> voices;
        for (int k = 40; k < 56; ++k)
            voices.push_back(f.on(k));
        f.renderSpan(1); // they sound
        for (int k : c.released)
            f.off(k);
        for (int k : c.fadingReleases)
        {
            f.off(k);
            voices[static_cast<std::size_t>(k - 40)]->startFadeout(0.01f);
        }
        if (!c.sustained.empty())
        {
            f.manager->setSustain(0, true);
            for (int k : c.sustained)
                f.off(k);
        }
        FadeVoice* fresh = f.on(c.newKey);
        ASSERT_NE(fresh, nullptr);
        // The victim fades at the kill step (0.25); a slow release fade stays as it was.
        std::vector<FadeVoice*> victims;
        for (FadeVoice* v : f.fading())
            if (v->getFadeStep() == 0.25f)
                victims.push_back(v);
        ASSERT_EQ(victims.size(), 1u);
        EXPECT_EQ(victims[0]->getKey(), c.expectedVictimKey);
        EXPECT_NE(victims[0], fresh);
        EXPECT_EQ(f.manager->getNumActiveVoices(), 17);
    }
}

// A chord of more notes than the polyphony, struck at one frame: the notes stolen before any
// render have sounded nothing and end at once (a fade would sound the first milliseconds of
// each, together far above the chord), so only the last notes sound; a voice that has rendered
// is stolen with its fade, as before.
TEST(VoiceManagerWithMonoModeTest, NotesStolenBeforeTheySoundedEndAtOnce)
{
    Fixture f(32, 16);
    std::vector<FadeVoice*> voices;
    for (int k = 30; k < 90; ++k)
        voices.push_back(f.on(k));
    EXPECT_EQ(f.fading().size(), 0u) << "nothing that has not sounded fades";
    f.renderSpan(1);
    EXPECT_FLOAT_EQ(f.left[0], 16.0f) << "the last 16 notes sound, at their full gain";
    for (int i = 0; i < f.manager->getNumActiveVoices(); ++i)
        if (!f.manager->getVoice(i)->isFinished())
            EXPECT_GE(f.manager->getVoice(i)->getKey(), 74);

    // Once they have sounded, a further note steals with the fade.
    FadeVoice* fresh = f.on(100);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(f.fading().size(), 1u);
    EXPECT_EQ(f.fading()[0]->getKey(), 74) << "the oldest note-on";
    EXPECT_EQ(f.fading()[0]->getFadeStep(), 0.25f);
    f.renderSpan(1);
    EXPECT_GT(f.left[0], 16.0f) << "the stolen note on its way out, beside the new one";
    EXPECT_LT(f.left[0], 17.0f);
}

TEST(VoiceManagerWithMonoModeTest, StealsNothingWhenAllFadeAndMakesRoomWhenThePoolIsFull)
{
    Fixture f(4, 2);
    FadeVoice* first = f.on(60);
    f.on(61);
    f.renderSpan(1); // they sound
    f.on(62); // steals 60
    f.on(63); // steals 61
    EXPECT_EQ(f.fading().size(), 2u);
    f.render(1); // 60 and 61 a quarter of the way out
    // Fade every voice: a further note finds no victim to fade and the pool is exhausted, so the
    // quietest fading voice (60, the earlier of the two quietest) stops at once to make room.
    f.manager->fadeOutActiveVoices();
    EXPECT_EQ(f.fading().size(), 4u);
    FadeVoice* fresh = f.on(64);
    ASSERT_NE(fresh, nullptr) << "a note-on finds a voice even when the pool is full";
    EXPECT_EQ(fresh, first) << "the stopped voice went back to the pool and plays the new note";
    EXPECT_EQ(fresh->getKey(), 64);
    EXPECT_FALSE(fresh->isFadingOut());
    EXPECT_EQ(f.fading().size(), 3u) << "nothing more is stolen: the rest fade already";
    EXPECT_EQ(f.manager->getNumActiveVoices(), 4);
    // Once the fades end those voices return.
    f.render(8);
    EXPECT_EQ(f.manager->getNumActiveVoices(), 1);
}

TEST(VoiceManagerWithMonoModeTest, VoicesThatEndBetweenTicksLeaveInListOrderAtTheTick)
{
    // Two voices end in one control block, the later one in the list first. However the host cuts
    // the block, they stay listed until the tick and leave there in list order: the list holds
    // the same voices in the same places after it, and the next note takes the same voice.
    struct Outcome
    {
        int listedBeforeTick = 0;
        std::vector<int> listed; ///< pool places of the listed voices, in list order
        int next = -1;           ///< pool place of the voice the next note took
    };
    const auto play = [](const std::vector<int>& spans) {
        Fixture f(8, 8);
        const auto placeOf = [&f](const IVoice* v) {
            for (int i = 0; i < f.manager->getPoolSize(); ++i)
                if (f.manager->getPoolVoice(i) == v)
                    return i;
            return -1;
        };
        f.on(60);
        FadeVoice* slow = f.on(61);
        f.on(62);
        FadeVoice* fast = f.on(63);
        slow->startFadeout(0.25f); // ends on its fourth frame
        fast->startFadeout(1.0f);  // ends on its first
        Outcome o;
        for (const int n : spans)
            f.renderSpan(n);
        o.listedBeforeTick = f.manager->getNumActiveVoices();
        f.manager->releaseEndedVoices();
        o.next = placeOf(f.on(70));
        for (int i = 0; i < f.manager->getNumActiveVoices(); ++i)
            o.listed.push_back(placeOf(f.manager->getVoice(i)));
        return o;
    };
    const Outcome whole = play({16});
    EXPECT_EQ(whole.listedBeforeTick, 4) << "ended voices stay listed until the tick";
    EXPECT_EQ(whole.listed.size(), 3u);
    for (const std::vector<int>& spans : {std::vector<int>{2, 14}, std::vector<int>{1, 1, 1, 1, 12}})
    {
        const Outcome cut = play(spans);
        EXPECT_EQ(cut.listedBeforeTick, 4);
        EXPECT_EQ(cut.listed, whole.listed);
        EXPECT_EQ(cut.next, whole.next);
    }
}

TEST(VoiceManagerWithMonoModeTest, TrueLegatoRetargetsAndReturnsToHeldKeys)
{
    struct Step
    {
        bool on;
        int key;
        int expectedKey;       // monoVoice key afterwards; -1: no monoVoice
        bool expectedRestored; // of the sounding voice, when one remains
    };
    const std::vector<std::pair<const char*, std::vector<Step>>> sequences = {
        {"A on, B on, B off, A off", {{true, 60, 60, false}, {true, 64, 64, false}, {false, 64, 60, true}, {false, 60, -1, false}}},
        {"A on, B on, A off, B off", {{true, 60, 60, false}, {true, 64, 64, false}, {false, 60, 64, false}, {false, 64, -1, false}}},
        {"A B C, C off, B off", {{true, 60, 60, false}, {true, 62, 62, false}, {true, 64, 64, false}, {false, 64, 62, true}, {false, 62, 60, true}}},
    };
    for (const auto& [name, steps] : sequences)
    {
        SCOPED_TRACE(name);
        Fixture f(8, 1);
        f.manager->setMonoMode(true, true);
        FadeVoice* first = nullptr;
        for (const Step& s : steps)
        {
            if (s.on)
            {
                FadeVoice* v = f.on(s.key);
                if (first == nullptr)
                    first = v;
                EXPECT_EQ(v, first) << "legato keeps one voice";
            }
            else
                f.off(s.key);
            FadeVoice* mono = f.manager->getMonoVoice();
            if (s.expectedKey < 0)
            {
                EXPECT_EQ(mono, nullptr);
                EXPECT_FALSE(first->getGate());
                continue;
            }
            ASSERT_EQ(mono, first);
            EXPECT_EQ(mono->getKey(), s.expectedKey);
            EXPECT_TRUE(mono->getGate());
            if (mono->retargets > 0)
            {
                EXPECT_EQ(mono->restored, s.expectedRestored);
            }
        }
        EXPECT_EQ(f.manager->getNumActiveVoices(), 1);
    }
}

TEST(VoiceManagerWithMonoModeTest, MonoReturnsToParkedVoiceWithCrossfade)
{
    Fixture f(8, 1);
    f.manager->setMonoMode(true, false);
    FadeVoice* a = f.on(60);
    FadeVoice* b = f.on(64);
    ASSERT_NE(a, b);
    EXPECT_TRUE(a->isFadingOut());
    f.render(8); // A's fade ends while its key is held: parked, not pooled
    EXPECT_EQ(f.manager->getNumParkedVoices(), 1);
    EXPECT_EQ(f.manager->getParkedVoice(0), a);
    EXPECT_EQ(a->recycles, 0);

    // B off: A returns. This voice's reset starts no fade-in, so B gets a step of 0 and ends
    // at once (the crossfade at a shared rate is checked with a restoring voice below).
    f.off(64);
    EXPECT_EQ(f.manager->getMonoVoice(), a);
    EXPECT_FALSE(a->isFadingOut());
    EXPECT_TRUE(b->isFinished());
    EXPECT_EQ(f.manager->getNumParkedVoices(), 0);
    EXPECT_TRUE(f.manager->isActive(a));

    f.off(60);
    EXPECT_EQ(f.manager->getMonoVoice(), nullptr);
    EXPECT_FALSE(a->getGate());
}

namespace
{
/** A voice that fades back in over 8 samples when its fade is reset (as a layer voice does). */
struct RestoringVoice : FadeVoice
{
    using FadeVoice::FadeVoice;
    void resetFade() noexcept override
    {
        IVoiceWithFadeout::resetFade();
        startFadein(0.125f);
    }
};
} // namespace

TEST(VoiceManagerWithMonoModeTest, RestoredVoiceAndReleasedVoiceShareTheRate)
{
    Owner owner;
    auto m = std::make_unique<VoiceManagerWithMonoMode<RestoringVoice>>(&owner, 2, 8);
    auto* manager = m.get();
    owner.slot.publish(std::move(m));
    manager->setPolyphony(1);
    auto* a = manager->noteOn(60, 100, 0, nullptr);
    auto* b = static_cast<RestoringVoice*>(manager->noteOn(64, 100, 0, nullptr));
    std::array<float, 16> l{}, r{};
    float* out[2] = {l.data(), r.data()};
    manager->renderReplacing(nullptr, out, 0, 8);
    manager->releaseEndedVoices();
    ASSERT_EQ(manager->getNumParkedVoices(), 1);
    manager->noteOff(64, 0, 0);
    EXPECT_EQ(manager->getMonoVoice(), a);
    EXPECT_FLOAT_EQ(b->getFadeStep(), 0.125f);
    EXPECT_EQ(manager->getNumActiveVoices(), 2);
}

TEST(VoiceManagerWithMonoModeTest, ParkedVoicesLeaveOnTheirKeyAndOnModeChanges)
{
    struct Case
    {
        const char* name;
        void (*action)(Fixture&);
        int expectedParked;
    };
    const std::vector<Case> cases = {
        {"A released while B sounds", [](Fixture& f) { f.off(60); }, 0},
        {"other key released", [](Fixture& f) { f.off(61); }, 1},
        {"all notes off on another channel", [](Fixture& f) { f.manager->allNotesOff(5); }, 0},
        {"polyphony to 1 again", [](Fixture& f) { f.manager->setPolyphony(1); }, 1},
        {"polyphony to 4", [](Fixture& f) { f.manager->setPolyphony(4); }, 0},
        {"true legato on", [](Fixture& f) { f.manager->setMonoMode(true, true); }, 0},
        {"monoBehavior off keeps parked", [](Fixture& f) { f.manager->setMonoMode(false, false); }, 1},
        {"soft kill", [](Fixture& f) { f.manager->killAllVoices(true); }, 0},
        {"hard kill", [](Fixture& f) { f.manager->killAllVoices(false); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f(8, 1);
        FadeVoice* a = f.on(60);
        f.on(64);
        f.render(8);
        ASSERT_EQ(f.manager->getNumParkedVoices(), 1);
        c.action(f);
        EXPECT_EQ(f.manager->getNumParkedVoices(), c.expectedParked);
        EXPECT_EQ(a->recycles, 1 - c.expectedParked);
    }
}

TEST(VoiceManagerWithMonoModeTest, ReleaseBeforeFadeEndsRestoresNothing)
{
    Fixture f(8, 1);
    FadeVoice* a = f.on(60);
    f.on(64);
    f.off(64); // A is still fading: nothing parked yet, nothing restored
    EXPECT_EQ(f.manager->getMonoVoice(), nullptr);
    f.render(8);
    EXPECT_EQ(f.manager->getNumParkedVoices(), 1); // parked when its fade ended, key still held
    f.off(60);
    EXPECT_EQ(f.manager->getNumParkedVoices(), 0);
    EXPECT_EQ(a->recycles, 1);
}

TEST(VoiceManagerWithMonoModeTest, AllNotesOffOnOneChannelEmptiesHeldKeysOfAll)
{
    Fixture f(8, 1);
    f.manager->setMonoMode(true, true);
    f.on(60, 0);
    f.on(62, 3);
    EXPECT_EQ(f.manager->getHeldKeys().size(), 2u);
    f.manager->allNotesOff(3);
    EXPECT_TRUE(f.manager->getHeldKeys().empty());
}

// However fast notes come and however slowly released voices fade, the manager renders at most
// twice its polyphony (never more than its pool), at most the polyphony of them not on their way
// out after a steal, and every note-on gets a voice.
TEST(VoiceManagerWithMonoModeTest, FastNotesStayWithinTwiceThePolyphony)
{
    struct Case
    {
        const char* name;
        int pool;
        std::int64_t polyphony;
        int notes;
        int noteFrames;     // frames rendered between a note-on and its note-off
        int restFrames;     // frames rendered after the note-off, before the next note
        float releaseStep;  // fade per frame of a released voice; 0: it sounds on
        bool monoBehavior;
    };
    const std::vector<Case> cases = {
        {"slow releases, a note per frame", 64, 4, 200, 1, 0, 0.001f, false},
        {"released voices that never end", 64, 4, 200, 1, 1, 0.0f, false},
        {"notes without any render between", 64, 16, 300, 0, 0, 0.001f, false},
        {"polyphony as large as the pool", 16, 16, 100, 0, 0, 0.001f, false},
        {"polyphony beyond half the pool", 16, 12, 100, 1, 0, 0.001f, false},
        {"mono, retriggered", 16, 1, 100, 1, 0, 0.001f, false},
        {"mono, returning to held notes", 16, 1, 100, 0, 0, 0.001f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f(c.pool, c.polyphony);
        f.manager->setMonoMode(c.monoBehavior, false);
        const int limit = static_cast<int>(std::min<std::int64_t>(2 * c.polyphony, c.pool));
        for (int n = 0; n < c.notes; ++n)
        {
            const int key = 30 + n % 60;
            FadeVoice* v = f.on(key);
            ASSERT_NE(v, nullptr) << "note " << n << " got no voice";
            if (c.noteFrames > 0)
                f.render(c.noteFrames);
            f.off(key);
            if (c.releaseStep > 0.0f && !v->isFadingOut())
                v->startFadeout(c.releaseStep);
            if (c.restFrames > 0)
                f.render(c.restFrames);
            int notLeaving = 0;
            for (int i = 0; i < f.manager->getNumActiveVoices(); ++i)
                notLeaving += Manager::isLeaving(*static_cast<FadeVoice*>(f.manager->getVoice(i))) ? 0 : 1;
            ASSERT_LE(f.manager->getNumActiveVoices(), limit) << "after note " << n;
            ASSERT_LE(notLeaving, c.polyphony) << "after note " << n;
        }
    }
}

TEST(VoiceManagerWithMonoModeTest, PolyphonySetting)
{
    Fixture f(8, 16);
    EXPECT_EQ(f.manager->getPolyphony(), 8) << "capped at the pool size";
    EXPECT_EQ(f.manager->getVoiceLimit(), 8);
    f.manager->setMonoMode(true, true);
    f.manager->setPolyphony(1);
    f.on(60);
    f.manager->setPolyphony(1);
    EXPECT_EQ(f.manager->getHeldKeys().size(), 1u) << "the same value changes nothing";
    f.manager->setPolyphony(3);
    EXPECT_TRUE(f.manager->getHeldKeys().empty());
}

TEST(VoiceManagerWithMonoModeTest, PlayingNeverAllocates)
{
    Fixture f(16, 4);
    f.manager->setMonoMode(true, true);
    V3Test::AllocationCounter counter;
    // Poly with stealing, pedal and rendering.
    for (int round = 0; round < 50; ++round)
    {
        f.on(40 + round % 20);
        f.manager->setSustain(0, round % 3 == 0);
        f.off(40 + (round + 7) % 20);
        f.render(16);
    }
    f.manager->killAllVoices(false);
    f.manager->setPolyphony(1);
    // True legato far beyond the held-key reservation: the oldest entries give way.
    for (int k = 0; k < 300; ++k)
        f.on(k % 128);
    EXPECT_LE(f.manager->getHeldKeys().size(), Manager::kHeldKeyCapacity);
    f.manager->setMonoMode(true, false);
    // Return-to-held mono: many keys held parks many voices.
    for (int k = 0; k < 40; ++k)
    {
        f.on(20 + k);
        f.render(8);
    }
    for (int k = 0; k < 40; ++k)
    {
        f.off(59 - k);
        f.render(8);
    }
    EXPECT_EQ(counter.count(), 0u);
}
