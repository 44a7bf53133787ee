// What played before leaves no trace in the sound: every shipped preset, through the engine as a
// VST 2.4 host drives it on the packed default content. A note on a voice the pool hands out
// again starts as on a new one; a second pass after the host's reset, after release and prepare,
// or after the instance's own first state is restored renders the first pass's samples, and one
// after a prepare at another rate those of a fresh instance at that rate; notes after a silence
// play as in the instance's first block; and a burst of notes is no louder than the same keys
// struck once. Under the sanitizers a short form plays a few presets at one rate.

#include "tests/plugin/engine/EnginePlayer.h"
#include "tests/support/ShortForm.h"

#include "engine/instrument/ZntInstrument.h"
#include "kernel/MidiEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace NotesLikeTheFirst
{
using namespace EngineTest;
using EngineTest::Phrases::addNote;
using EngineTest::Phrases::difference;
using EngineTest::Phrases::Event;
using EngineTest::Phrases::eventfulPhrase;
using EngineTest::Phrases::peakOf;
using EngineTest::Phrases::Phrase;
using EngineTest::Phrases::runsFreely;
using EngineTest::Phrases::sortByFrame;
using EngineTest::Phrases::Take;
using EngineTest::Player;

/** The largest change from one frame to the next over [from, from + frames), either channel;
    the first change is the one into frame from. */
float largestStep(const Take& take, int from, int frames)
{
    float largest = 0.0f;
    for (int i = std::max(from, 1); i < from + frames; ++i)
        for (int c = 0; c < 2; ++c)
            largest = std::max(largest, std::fabs(take[2 * static_cast<std::size_t>(i) + c] - take[2 * static_cast<std::size_t>(i - 1) + c]));
    return largest;
}

/** The engine benchmark's pattern: events per block of block frames, alternately note-on and
    note-off over keys 48..71, each key toggling from block to block. */
Phrase noteStream(int perBlock, int blocks, int block)
{
    Phrase p;
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < perBlock; ++i)
        {
            const bool on = (i + b) % 2 == 0;
            p.push_back({b * block + i % block, static_cast<std::uint8_t>(on ? 0x90 : 0x80), static_cast<std::uint8_t>(48 + i % 24),
                         static_cast<std::uint8_t>(on ? 100 : 0)});
        }
    sortByFrame(p);
    return p;
}


// The pool hands a voice out again for the same key once its note has ended: that note starts
// as the first did, with no step larger than the new voice's onset. A voice that kept its
// filters' memory, or its level and pitch glides, from the note before started at once at up to
// half of full scale.
TEST(EngineNotesLikeTheFirst, ANoteOnAReusedVoiceStartsAsOnANewOne)
{
    Environment env;
    const Content c = packedDefaultContent("notes-reused-voice");
    struct Config
    {
        float rate;
        int block;
    };
    for (const Config config : V3Test::fullOrShort<Config>({{44100.0f, 512}, {48000.0f, 64}, {96000.0f, 128}}, {{48000.0f, 64}, {48000.0f, 512}}))
        for (const std::string& preset : gridPresets())
        {
            SCOPED_TRACE(preset + " at " + std::to_string(static_cast<int>(config.rate)) + " Hz");
            Player player(env, c, config.rate, config.block, preset);
            ASSERT_TRUE(player.loaded);
            // The second note comes when every echo and tail of the first has died away, at the
            // same place in its control block and its host block as the first.
            const int second = static_cast<int>(2.5f * config.rate) / 128 * 128;
            const int hold = static_cast<int>(0.3f * config.rate);
            Phrase phrase;
            addNote(phrase, 60, 0, hold);
            addNote(phrase, 60, second, second + hold);
            const Take take = player.play(phrase, second + hold);
            const int onset = static_cast<int>(0.002f * config.rate);
            const float fresh = largestStep(take, 0, onset);
            const float reused = largestStep(take, second, onset);
            EXPECT_GT(peakOf(take), 0.01f) << "silent";
            // A reverb's last trace of the first note may still move the second's onset a little.
            EXPECT_LE(reused, fresh * 1.05f + 1e-5f) << "the note on the reused voice starts with a step of " << reused
                                                      << " where the new voice's onset changes by " << fresh;
        }
}

// A note struck while the notes before it release takes a voice that is still sounding: the same
// key again, or, with every voice of the polyphony in its release, the voice stolen from one of
// them. What sounds is the release, less the stolen voices as they fade out (3 ms, at most 1 % of
// a voice's level a frame), and the new notes: its largest step at the new notes' onset is no
// larger than the release's, the new notes' own in a fresh instance, and each voice that may be
// stolen's own step and fade. A voice that kept its state from the note before, or one cut
// without its fade where it is smooth, steps by its level.
void checkNotesStruckMidRelease(const std::vector<std::string>& presets)
{
    Environment env;
    const Content c = packedDefaultContent("notes-mid-release");
    const float rate = 48000.0f;
    const int block = 64;
    const auto at = [rate](double seconds) { return static_cast<int>(seconds * rate); };
    const int release = at(0.3), struck = at(0.34), onset = at(0.004), frames = at(0.8);
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> before, after;
    };
    std::vector<std::uint8_t> sixteen, others;
    for (int i = 0; i < 16; ++i)
    {
        sixteen.push_back(static_cast<std::uint8_t>(40 + 2 * i));
        others.push_back(static_cast<std::uint8_t>(41 + 2 * i));
    }
    const Case cases[] = {
        {"the same key struck again", {60}, {60}},
        {"a new key with the polyphony releasing", sixteen, {61}},
        {"sixteen new keys with the polyphony releasing", sixteen, others},
    };
    for (const std::string& preset : presets)
        for (const Case& k : cases)
        {
            SCOPED_TRACE(preset + ", " + k.what);
            const int span = 16 * static_cast<int>(k.after.size()) + onset;
            const auto take = [&](const Phrase& phrase, int length) {
                Player player(env, c, rate, block, preset);
                EXPECT_TRUE(player.loaded);
                return player.play(phrase, length);
            };
            // The notes before, one frame apart, and the notes after, 16 frames apart.
            Phrase before, after;
            std::vector<float> voiceBounds;
            for (std::size_t i = 0; i < k.before.size(); ++i)
            {
                const int on = static_cast<int>(i);
                addNote(before, k.before[i], on, release);
                Phrase one;
                addNote(one, k.before[i], on, release);
                const Take voice = take(one, struck + span);
                float level = 0.0f;
                for (std::size_t f = 2 * static_cast<std::size_t>(struck); f < voice.size(); ++f)
                    level = std::max(level, std::fabs(voice[f]));
                voiceBounds.push_back(largestStep(voice, struck, span) + 0.01f * level);
            }
            for (std::size_t i = 0; i < k.after.size(); ++i)
                addNote(after, k.after[i], struck + 16 * static_cast<int>(i), frames - 1, 90);
            Phrase both = before;
            both.insert(both.end(), after.begin(), after.end());
            sortByFrame(both);
            sortByFrame(before);
            sortByFrame(after);
            const Take released = take(before, frames), alone = take(after, frames), together = take(both, frames);
            EXPECT_GT(peakOf(alone), 0.01f) << "silent";
            // As many voices as new notes may be stolen: the largest of their bounds.
            std::sort(voiceBounds.rbegin(), voiceBounds.rend());
            float stolen = 0.0f;
            for (std::size_t i = 0; i < voiceBounds.size() && i < k.after.size(); ++i)
                stolen += voiceBounds[i];
            const float step = largestStep(together, struck, span);
            const float bound = 1.05f * (largestStep(alone, struck, span) + largestStep(released, struck, span) + stolen) + 1e-5f;
            EXPECT_LE(step, bound) << "the notes struck mid-release step by " << step << " where alone they step by "
                                   << largestStep(alone, struck, span) << ", the release by " << largestStep(released, struck, span)
                                   << " and the voices it may steal by up to " << stolen;
        }
}

// In CI the presets of a plucked envelope, a long release, an FM pair, a wavetable, a reverb tail
// and a drive after the voices (the envelope and the reverb tail in the short form); every preset
// in the soak form.
TEST(EngineNotesLikeTheFirst, ANoteOnAVoiceStolenMidReleaseStartsWithoutAStep)
{
    checkNotesStruckMidRelease(V3Test::fullOrShort<std::string>({"pluck-envelope.zntp", "saw-lead.zntp", "fm-bell.zntp", "wavetable-formant.zntp",
                                                                 "pad-stereo-reverb.zntp", "lead-tube-drive.zntp"},
                                                                {"pluck-envelope.zntp", "pad-stereo-reverb.zntp"}));
}

TEST(EngineNotesLikeTheFirst, SoakEveryPresetsNotesStruckMidRelease)
{
    checkNotesStruckMidRelease(shippedPresets());
}

// A host renders a region twice, loops it, or exports after playing: each pass after a reset,
// after release and prepare, or after the instance's own first state was restored plays the
// first pass's samples, bit for bit, also after a reset that stopped a chord with the wheel
// bent and the pedal down (a pedal left down held every note of the next pass past its end).
// The voices of these passes come from the pool.
TEST(EngineNotesLikeTheFirst, ASecondPassAfterAResetAPrepareOrARestoreRendersAsTheFirst)
{
    Environment env;
    const Content c = packedDefaultContent("notes-second-pass");
    int frames = 0;
    const Phrase phrase = eventfulPhrase(48000.0f, frames);
    for (const std::string& preset : gridPresets())
    {
        SCOPED_TRACE(preset);
        Player player(env, c, 48000.0f, 64, preset);
        ASSERT_TRUE(player.loaded);
        const std::string first = player.state();
        const Take original = player.play(phrase, frames);
        EXPECT_GT(peakOf(original), 0.01f) << "silent";

        struct Pass
        {
            const char* what;
            void (*before)(Player&, const std::string&);
        };
        const Pass passes[] = {
            {"after the host's reset", [](Player& p, const std::string&) { p.reset(); }},
            {"after release and prepare", [](Player& p, const std::string&) { p.prepare(); }},
            {"after the first state was restored", [](Player& p, const std::string& s) { p.restore(s); }},
            {"after the host's reset with a chord held, bent, pressed and on the pedal", [](Player& p, const std::string&) { p.playHeld(); p.reset(); }},
        };
        Take previous = original;
        for (const Pass& pass : passes)
        {
            pass.before(player, first);
            const Take again = player.play(phrase, frames);
            ASSERT_EQ(again.size(), original.size());
            if (pass.before == passes[2].before)
            {
                // The restore cuts the releases the pass before left ringing: their last sample
                // fades out over the first frames (no click), and from then on the samples are
                // the first pass's.
                const std::size_t fade = 2 * 960;
                const float ringing = std::max(std::fabs(previous[previous.size() - 2]), std::fabs(previous.back()));
                const Take head(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(fade));
                const Take want(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(fade));
                EXPECT_EQ(difference(head, want, "the first pass had", ringing + 1.0e-6f), "") << pass.what;
                EXPECT_EQ(difference(Take(again.begin() + static_cast<std::ptrdiff_t>(fade), again.end()),
                                     Take(original.begin() + static_cast<std::ptrdiff_t>(fade), original.end()), "the first pass had"),
                          "")
                    << pass.what;
            }
            else
                EXPECT_EQ(difference(again, original, "the first pass had"), "") << pass.what;
            previous = again;
        }
    }
}

// A user browses presets, each played while the host moves the master and layer level and pan,
// and comes back to the first: after the host's reset it plays what it played the first time,
// bit for bit, whatever the presets between left in the instance. The output gains glided from
// the preset before's master level into the pass, up to 0.16 from the first time's samples.
TEST(EngineNotesLikeTheFirst, APresetLoadedAgainAfterOthersRendersAsTheFirstTime)
{
    Environment env;
    const Content c = packedDefaultContent("notes-preset-again");
    int frames = 0;
    const Phrase phrase = eventfulPhrase(48000.0f, frames);
    const std::vector<std::string> presets = gridPresets();
    for (std::size_t p = 0; p < presets.size(); ++p)
    {
        const std::string& preset = presets[p];
        const std::string& between = presets[(p + 1) % presets.size()];
        SCOPED_TRACE(preset + " after " + between);
        Player player(env, c, 48000.0f, 64, preset);
        ASSERT_TRUE(player.loaded);
        const Take first = player.play(phrase, frames);
        EXPECT_GT(peakOf(first), 0.01f) << "silent";
        player.load(between);
        // The host moves Master Level, Master Pan, Layer 1 Level and Layer 1 Pan while it plays.
        for (const int index : {0, 1, 3, 4})
            player.set(index, 0.25f);
        (void)player.play(phrase, frames);
        player.load(preset);
        player.reset();
        const Take again = player.play(phrase, frames);
        ASSERT_EQ(again.size(), first.size());
        EXPECT_EQ(difference(again, first, "the first time had"), "");
    }
}

// A second instance in the same host, at another rate, plays block for block beside the first:
// each renders what it renders alone, bit for bit (nothing of one instance's rate or sound is
// shared with the other).
TEST(EngineNotesLikeTheFirst, TwoInstancesAtTwoRatesPlayAsEachAlone)
{
    Environment env;
    const Content c = packedDefaultContent("notes-two-instances");
    const std::vector<std::string> presets = gridPresets();
    for (std::size_t p = 0; p < presets.size(); ++p)
    {
        const std::string& first = presets[p];
        const std::string& second = presets[(p + 3) % presets.size()];
        SCOPED_TRACE(first + " at 44100 Hz beside " + second + " at 96000 Hz");
        int framesA = 0, framesB = 0;
        const Phrase phraseA = eventfulPhrase(44100.0f, framesA);
        const Phrase phraseB = eventfulPhrase(96000.0f, framesB);
        Take aloneA, aloneB;
        {
            Player a(env, c, 44100.0f, 64, first);
            aloneA = a.play(phraseA, framesA);
        }
        {
            Player b(env, c, 96000.0f, 128, second);
            aloneB = b.play(phraseB, framesB);
        }
        Player a(env, c, 44100.0f, 64, first);
        Player b(env, c, 96000.0f, 128, second);
        ASSERT_TRUE(a.loaded && b.loaded);
        Take togetherA, togetherB;
        // Block for block: a's 64 frames, then b's 128 frames (the same stretch of time, near enough).
        for (int done = 0; done < framesA; done += 64)
        {
            Phrase partA, partB;
            for (const Event& e : phraseA)
                if (e.frame >= done && e.frame < done + 64)
                    partA.push_back({e.frame - done, e.status, e.data1, e.data2});
            const int doneB = done * 2;
            for (const Event& e : phraseB)
                if (e.frame >= doneB && e.frame < doneB + 128)
                    partB.push_back({e.frame - doneB, e.status, e.data1, e.data2});
            const Take blockA = a.play(partA, std::min(64, framesA - done));
            togetherA.insert(togetherA.end(), blockA.begin(), blockA.end());
            if (doneB < framesB)
            {
                const Take blockB = b.play(partB, std::min(128, framesB - doneB));
                togetherB.insert(togetherB.end(), blockB.begin(), blockB.end());
            }
        }
        EXPECT_TRUE(togetherA == aloneA) << first << " differs beside the other instance";
        EXPECT_TRUE(std::equal(togetherB.begin(), togetherB.end(), aloneB.begin())) << second << " differs beside the other instance";
    }
}

// A project saved at one rate and reopened at another: the state an instance at 44.1 kHz saved,
// after it played, restored into an instance at 96 kHz renders what that preset renders there
// when loaded by name, bit for bit.
TEST(EngineNotesLikeTheFirst, AStateSavedAtOneRateRendersAtAnotherAsThePresetThere)
{
    Environment env;
    const Content c = packedDefaultContent("notes-state-other-rate");
    int frames44 = 0, frames96 = 0;
    const Phrase phrase44 = eventfulPhrase(44100.0f, frames44);
    const Phrase phrase96 = eventfulPhrase(96000.0f, frames96);
    const std::vector<std::string> presets = gridPresets();
    for (std::size_t p = 0; p < presets.size(); ++p)
    {
        const std::string& preset = presets[p];
        SCOPED_TRACE(preset);
        std::string saved;
        {
            Player saver(env, c, 44100.0f, 512, preset);
            ASSERT_TRUE(saver.loaded);
            (void)saver.play(phrase44, frames44);
            saved = saver.state();
        }
        Take expected;
        {
            Player byName(env, c, 96000.0f, 128, preset);
            expected = byName.play(phrase96, frames96);
        }
        // The reopened instance starts on another preset, as a new instance starts on its first.
        Player restored(env, c, 96000.0f, 128, presets[(p + 1) % presets.size()]);
        restored.restore(saved);
        const Take again = restored.play(phrase96, frames96);
        ASSERT_EQ(again.size(), expected.size());
        EXPECT_EQ(difference(again, expected, "the preset loaded by name has"), "");
    }
}

// A host that moves the project to another rate or block size (or another audio device) releases
// the instance and prepares it again: after it played as first prepared, each preset renders what
// a fresh instance prepared the second way renders, bit for bit, the rate up or down, the blocks
// longer or shorter.
TEST(EngineNotesLikeTheFirst, AfterAPrepareAtAnotherRateOrBlockSizeAPassRendersAsInAFreshInstance)
{
    Environment env;
    const Content c = packedDefaultContent("notes-other-rate");
    struct Move
    {
        float from, to;
        int fromBlock, block;
    };
    for (const Move move : V3Test::fullOrShort<Move>({{44100.0f, 96000.0f, 512, 128}, {96000.0f, 22050.0f, 512, 64}, {48000.0f, 48000.0f, 64, 4096},
                                                      {48000.0f, 48000.0f, 8192, 37}},
                                                     {{44100.0f, 96000.0f, 512, 128}, {48000.0f, 48000.0f, 8192, 37}}))
        for (const std::string& preset : gridPresets())
        {
            SCOPED_TRACE(preset + " from " + std::to_string(static_cast<int>(move.from)) + " Hz in blocks of " + std::to_string(move.fromBlock)
                         + " to " + std::to_string(static_cast<int>(move.to)) + " Hz in blocks of " + std::to_string(move.block));
            int firstFrames = 0, frames = 0;
            const Phrase first = eventfulPhrase(move.from, firstFrames);
            const Phrase phrase = eventfulPhrase(move.to, frames);
            Take expected;
            {
                Player fresh(env, c, move.to, move.block, preset);
                ASSERT_TRUE(fresh.loaded);
                expected = fresh.play(phrase, frames);
            }
            EXPECT_GT(peakOf(expected), 0.01f) << "silent";
            Player player(env, c, move.from, move.fromBlock, preset);
            (void)player.play(first, firstFrames);
            player.prepareAt(move.to, move.block);
            const Take again = player.play(phrase, frames);
            ASSERT_EQ(again.size(), expected.size());
            EXPECT_EQ(difference(again, expected, "a fresh instance has"), "");
        }
}

// A host that deactivates and activates the instance again and again, with blocks between, and
// moves it through rates and block sizes with a chord held (22.05 kHz in blocks of 1, 192 kHz in
// blocks of 8192, 44.1 kHz in blocks of 37): the pass after it renders what a fresh instance at
// the last rate and block size renders, bit for bit.
TEST(EngineNotesLikeTheFirst, AfterManyActivationsAndRatesWithAChordHeldAPassRendersAsInAFreshInstance)
{
    Environment env;
    const Content c = packedDefaultContent("notes-many-activations");
    int frames = 0;
    const Phrase phrase = eventfulPhrase(44100.0f, frames);
    for (const std::string& preset : gridPresets())
    {
        SCOPED_TRACE(preset);
        Take expected;
        {
            Player fresh(env, c, 44100.0f, 37, preset);
            ASSERT_TRUE(fresh.loaded);
            expected = fresh.play(phrase, frames);
        }
        EXPECT_GT(peakOf(expected), 0.01f) << "silent";
        Player player(env, c, 22050.0f, 1, preset);
        player.playHeld();
        player.prepareAt(192000.0f, 8192);
        player.playHeld();
        player.prepareAt(44100.0f, 37);
        player.playHeld();
        for (int i = 0; i < 100; ++i)
        {
            player.reset();
            (void)player.play({}, 37);
        }
        player.reset();
        const Take again = player.play(phrase, frames);
        ASSERT_EQ(again.size(), expected.size());
        EXPECT_EQ(difference(again, expected, "a fresh instance has"), "");
    }
}

/** The phrase after each silence (frames at 44.1 kHz) gives the samples it gives from an
    instance's first frame, aligned at its start, in host blocks of each size. */
void checkNotesAfterSilences(const std::vector<int>& blocks, const std::vector<int>& silences, const std::vector<std::string>& presets)
{
    Environment env;
    const Content c = packedDefaultContent("notes-after-silence");
    const float rate = 44100.0f;
    int frames = 0;
    const Phrase phrase = eventfulPhrase(rate, frames);
    for (const std::string& preset : presets)
    {
        if (runsFreely(preset))
            continue;
        for (const int block : blocks)
        {
            SCOPED_TRACE(preset + " in blocks of " + std::to_string(block));
            Take reference;
            {
                Player player(env, c, rate, block, preset);
                ASSERT_TRUE(player.loaded);
                reference = player.play(phrase, frames);
            }
            const float peak = peakOf(reference);
            EXPECT_GT(peak, 0.01f) << "silent";
            for (const int silence : silences)
            {
                Player player(env, c, rate, block, preset);
                Phrase later = phrase;
                for (Event& e : later)
                    e.frame += silence;
                const Take take = player.play(later, frames + silence);
                float worst = 0.0f;
                std::size_t at = 0;
                for (std::size_t i = 0; i < reference.size(); ++i)
                {
                    const float d = std::fabs(take[i + 2 * static_cast<std::size_t>(silence)] - reference[i]);
                    if (d > worst)
                    {
                        worst = d;
                        at = i / 2;
                    }
                }
                // Within -100 dB of the peak: the silence leaves a delay's anti-denormal offsets in it.
                EXPECT_LE(worst, 1e-5f * peak) << "after " << silence << " silent frames: " << worst << " apart at frame " << at
                                               << " of the phrase";
            }
        }
    }
}

// A chord after a rest sounds as the same chord in a fresh instance: no shipped preset glides
// from the chord before it (saw-sh101f's sixth chord of a test file once came out 3.3 dB low,
// its voices still sliding from the fifth). Within -30 dB of the chord: what is left is the
// tails of the first chord's echo and reverb, and the new noise of the later notes.
TEST(EngineNotesLikeTheFirst, AChordAfterARestDoesNotSlideFromTheOneBefore)
{
    Environment env;
    const Content c = packedDefaultContent("notes-chord-after-rest");
    const float rate = 48000.0f;
    const int rest = static_cast<int>(2.3f * rate), length = static_cast<int>(0.4f * rate);
    Phrase both, second;
    for (const std::uint8_t key : {45, 52, 57})
        addNote(both, key, 0, static_cast<int>(0.3f * rate));
    for (const std::uint8_t key : {60, 64, 67})
    {
        addNote(both, key, rest, rest + length);
        addNote(second, key, rest, rest + length);
    }
    sortByFrame(both);
    sortByFrame(second);
    for (const std::string& preset : shippedPresets())
    {
        if (runsFreely(preset))
            continue;
        SCOPED_TRACE(preset);
        Take after, fresh;
        {
            Player player(env, c, rate, 256, preset);
            ASSERT_TRUE(player.loaded);
            after = player.play(both, rest + length);
        }
        {
            Player player(env, c, rate, 256, preset);
            fresh = player.play(second, rest + length);
        }
        double energy = 0.0, difference = 0.0;
        for (std::size_t i = 2 * static_cast<std::size_t>(rest); i < fresh.size(); ++i)
        {
            energy += static_cast<double>(fresh[i]) * fresh[i];
            difference += std::pow(static_cast<double>(after[i]) - fresh[i], 2.0);
        }
        ASSERT_GT(energy, 0.0) << "the chord is silent";
        EXPECT_LT(10.0 * std::log10(difference / energy), -30.0) << "the chord after the rest differs from a fresh one";
    }
}

// The same MIDI after no silence, 5 ms, 0.1 s or 1 s of it, or a count of frames that leaves the
// note elsewhere in the control block, gives the same notes: a note that finds the instance
// silent starts on a control tick, as in a fresh instance. On the grid kept from the instance's
// start a chord after 37 silent frames differed by up to 1.1.
TEST(EngineNotesLikeTheFirst, NotesAfterASilencePlayAsInTheFirstBlock)
{
    if (V3Test::shortForm())
    {
        checkNotesAfterSilences({512}, {37, 44100}, gridPresets());
        checkNotesAfterSilences({1, 37}, {37}, {"wavetable-formant.zntp"});
        return;
    }
    checkNotesAfterSilences({512}, {1, 37, 200, 256, 4411, 44100}, shippedPresets());
    checkNotesAfterSilences({1, 37}, {37, 4411}, {"saw-lead.zntp", "fm-bell.zntp", "wavetable-formant.zntp"});
}

TEST(EngineNotesLikeTheFirst, SoakNotesAfterEverySilenceAtEveryBlockSize)
{
    checkNotesAfterSilences({1, 37, 64, 512}, {1, 37, 200, 221, 256, 1277, 4411, 44100}, shippedPresets());
}

// One key struck twice before its note-off (overlapping clips, a doubled note in a recorded take)
// and released once: after the silence that follows, the song plays as after the same key struck
// once, from the control grid a fresh instance's first note starts on. The key counted twice kept
// the instrument from ever coming to rest, and every later note played off that grid.
TEST(EngineNotesLikeTheFirst, NotesAfterADoubledNoteAndASilencePlayAsAfterASingleOne)
{
    Environment env;
    const Content c = packedDefaultContent("notes-after-a-doubled-note");
    const float rate = 44100.0f;
    int frames = 0;
    const Phrase phrase = eventfulPhrase(rate, frames);
    const int silence = 4 * static_cast<int>(rate) + 37;
    const std::vector<std::string> presets =
        V3Test::shortForm() ? std::vector<std::string>{"saw-lead.zntp", "wavetable-formant.zntp"} : shippedPresets();
    const auto song = [&](const std::string& preset, bool doubled) {
        Player player(env, c, rate, 512, preset);
        EXPECT_TRUE(player.loaded);
        // Struck again a frame later, within the control block: the key starts no second
        // voice there, so the voices the two songs play are the same.
        Phrase p{{100, 0x90, 60, 100}};
        if (doubled)
            p.push_back({101, 0x90, 60, 90});
        p.push_back({3000, 0x80, 60, 0});
        for (Event e : phrase)
        {
            e.frame += silence;
            p.push_back(e);
        }
        return player.play(p, frames + silence);
    };
    for (const std::string& preset : presets)
    {
        if (runsFreely(preset))
            continue;
        SCOPED_TRACE(preset);
        const Take once = song(preset, false);
        const Take twice = song(preset, true);
        const auto from = 2 * static_cast<std::size_t>(silence);
        float peak = 0.0f, worst = 0.0f;
        for (std::size_t i = from; i < once.size(); ++i)
        {
            peak = std::max(peak, std::fabs(once[i]));
            worst = std::max(worst, std::fabs(twice[i] - once[i]));
        }
        ASSERT_GT(peak, 0.01f) << "silent";
        EXPECT_LE(worst, 1e-5f * peak) << "the phrase after the doubled note is " << worst << " apart";
    }
}

// Notes of one key struck a few frames apart sum in phase, each voice stolen by the next before it
// has sounded. A burst of them is no louder than the same keys struck once, and the densest stream
// of the engine benchmark (256 events in every 64-frame block: each of 24 keys struck up to eleven
// times a block) no louder than the steady streams of the same pattern that strike each key at
// most once a block. The margin allows for the frames in the block where each key's strike lands.
TEST(EngineNotesLikeTheFirst, ABurstOfNotesIsNoLouderThanASteadyStream)
{
    Environment env;
    const Content c = packedDefaultContent("notes-burst");
    const float rate = 48000.0f;
    const int block = 64;
    const std::uint8_t keys[] = {48, 52, 55, 59, 62, 64, 67, 71};
    const int hold = static_cast<int>(0.3f * rate);

    const auto stream = [&](int perBlock, int blocks) { return noteStream(perBlock, blocks, block); };
    // Played after a warm-up in which the voices a stream keeps up have built up.
    const int streamBlocks = 400;
    const int warm = 188;
    const Phrase densest = stream(256, streamBlocks);

    // The short form: the filter lanes' voices and a preset of two layers.
    for (const std::string& preset : V3Test::fullOrShort<std::string>(shippedPresets(), {"saw-otaf.zntp", "string-split.zntp"}))
    {
        SCOPED_TRACE(preset);
        const auto peakOfStream = [&](const Phrase& phrase) {
            Player player(env, c, rate, block, preset);
            return peakOf(player.play(phrase, streamBlocks * block), static_cast<std::size_t>(warm * block));
        };
        float steadyPeak = 0.0f;
        for (const int perBlock : {8, 16, 24})
            steadyPeak = std::max(steadyPeak, peakOfStream(stream(perBlock, streamBlocks)));
        const float densePeak = peakOfStream(densest);
        EXPECT_LE(densePeak, 1.25f * steadyPeak) << "256 events a block peak at " << densePeak << ", the steady streams at " << steadyPeak;

        // Sixteen strikes of each key within the first block, against one.
        Phrase burst, once;
        for (int k = 0; k < 8; ++k)
        {
            addNote(once, keys[k], k, hold);
            for (int strike = 0; strike < 16; ++strike)
                addNote(burst, keys[k], k + 3 * strike, hold);
        }
        sortByFrame(burst);
        sortByFrame(once);
        float burstPeak = 0.0f, oncePeak = 0.0f;
        {
            Player player(env, c, rate, block, preset);
            ASSERT_TRUE(player.loaded);
            burstPeak = peakOf(player.play(burst, 2 * hold));
        }
        {
            Player player(env, c, rate, block, preset);
            oncePeak = peakOf(player.play(once, 2 * hold));
        }
        EXPECT_GT(oncePeak, 0.01f) << "silent";
        EXPECT_LE(burstPeak, oncePeak * 1.0001f + 1e-6f) << "a burst of sixteen strikes a key peaks at " << burstPeak << ", one strike at "
                                                          << oncePeak;
    }
}

// With the layers' fast stealing a voice that must stop ends at once and its last output fades out
// in the layer's tail. Each such value fades once from where it was, within the steal fade-out: a
// dense stream of notes, stealing and releasing all the time, peaks near the same stream with the
// voices faded out in place (the held values of voices cut together add to a sine-like sound, up
// to 1.6 times). A tail that took each new value at full gain with what it still sounded, or held
// it for a note-off's long fade, stacked them up to thirty times the stream's level.
TEST(EngineNotesLikeTheFirst, AFastStealingTailFadesEachStolenVoiceOnce)
{
    Environment env;
    const Content c = packedDefaultContent("notes-fast-stealing");
    const float rate = 48000.0f;
    const int block = 64;
    const int blocks = 300;
    for (const std::string& preset : gridPresets())
    {
        SCOPED_TRACE(preset);
        float peaks[2] = {};
        for (const bool fast : {false, true})
        {
            Player player(env, c, rate, block, preset);
            ASSERT_TRUE(player.loaded);
            if (fast)
                player.stealFast();
            // 8 and 24 events a block: a steal every few frames, or several in one frame.
            for (const int perBlock : {8, 24})
                peaks[fast] = std::max(peaks[fast], peakOf(player.play(noteStream(perBlock, blocks, block), blocks * block)));
        }
        EXPECT_GT(peaks[0], 0.01f) << "silent";
        EXPECT_LE(peaks[1], 2.0f * peaks[0]) << "with fast stealing the stream peaks at " << peaks[1] << ", fading the voices at "
                                              << peaks[0];
    }
}
} // namespace NotesLikeTheFirst
