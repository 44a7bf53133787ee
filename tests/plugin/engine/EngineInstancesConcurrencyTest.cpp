// Two instances in one host, each rendered on a thread of its own at the same time, as hosts
// that spread their tracks over worker threads do: each renders what it renders alone, bit for
// bit, whether the two play one preset or two, at one block size or two, at one rate or two (a
// host that runs a track at another rate, an offline bounce beside the live session). What the
// instances share in the process (content caches, tables kept per rate, counters) must neither
// race nor leak one instance's sound into the other's.

#include "tests/plugin/engine/EnginePlayer.h"
#include "tests/support/ShortForm.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace InstancesConcurrency
{
using namespace EngineTest;
using EngineTest::Phrases::difference;
using EngineTest::Phrases::eventfulPhrase;
using EngineTest::Phrases::peakOf;
using EngineTest::Phrases::Phrase;
using EngineTest::Phrases::Take;

TEST(EngineInstancesConcurrency, TwoInstancesOnTwoThreadsEachRenderAsAlone)
{
    Environment env;
    const Content c = packedDefaultContent("instances-concurrency");
    // One preset on both (every table and cache it reads is the other's too), and two presets
    // side by side, at the same block size and at two, at the same rate and at two: every shipped
    // preset, or in the short form four pairs over the oscillator kinds, the filter lanes, noise,
    // a reverb, a synced delay and two layers.
    struct Pair
    {
        std::string first, second;
        int firstBlock, secondBlock;
        float firstRate = 48000.0f, secondRate = 48000.0f;
    };
    std::vector<Pair> pairs;
    if (V3Test::shortForm())
        pairs = {{"saw-otaf.zntp", "saw-otaf.zntp", 128, 128},
                 {"wavetable-formant.zntp", "pad-stereo-reverb.zntp", 64, 256},
                 {"string-split.zntp", "saw-sh101f.zntp", 256, 37},
                 {"wavetable-formant.zntp", "lead-synced-delay.zntp", 128, 512, 44100.0f, 96000.0f}};
    else
    {
        const std::vector<std::string> presets = shippedPresets();
        for (std::size_t p = 0; p < presets.size(); ++p)
        {
            pairs.push_back({presets[p], presets[p], 128, 128});
            pairs.push_back({presets[p], presets[(p + 1) % presets.size()], 64, 256});
            pairs.push_back({presets[p], presets[p], 128, 512, 44100.0f, 96000.0f});
        }
    }
    for (const Pair& pair : pairs)
    {
        SCOPED_TRACE(pair.first + " at " + std::to_string(pair.firstBlock) + "-frame blocks and "
                     + std::to_string(static_cast<int>(pair.firstRate)) + " Hz beside " + pair.second + " at "
                     + std::to_string(pair.secondBlock) + " and " + std::to_string(static_cast<int>(pair.secondRate)) + " Hz");
        int firstFrames = 0, secondFrames = 0;
        const Phrase firstPhrase = eventfulPhrase(pair.firstRate, firstFrames);
        const Phrase secondPhrase = eventfulPhrase(pair.secondRate, secondFrames);
        // Together first: what a preset's first render in the process sets up (tables, caches)
        // is set up by the two threads at once.
        Take togetherFirst, togetherSecond;
        {
            Player a(env, c, pair.firstRate, pair.firstBlock, pair.first);
            Player b(env, c, pair.secondRate, pair.secondBlock, pair.second);
            ASSERT_TRUE(a.loaded && b.loaded);
            std::atomic<int> ready{0};
            const auto render = [&](Player& player, const Phrase& phrase, int frames, Take& take) {
                ready.fetch_add(1);
                while (ready.load() < 2)
                    std::this_thread::yield();
                take = player.play(phrase, frames);
            };
            std::thread first([&] { render(a, firstPhrase, firstFrames, togetherFirst); });
            std::thread second([&] { render(b, secondPhrase, secondFrames, togetherSecond); });
            first.join();
            second.join();
        }
        Take aloneFirst, aloneSecond;
        {
            Player a(env, c, pair.firstRate, pair.firstBlock, pair.first);
            aloneFirst = a.play(firstPhrase, firstFrames);
        }
        // One preset at one block size and rate on both: its render alone is the reference of both.
        if (pair.second == pair.first && pair.secondBlock == pair.firstBlock && pair.secondRate == pair.firstRate)
            aloneSecond = aloneFirst;
        else
        {
            Player b(env, c, pair.secondRate, pair.secondBlock, pair.second);
            aloneSecond = b.play(secondPhrase, secondFrames);
        }
        ASSERT_GT(peakOf(aloneFirst), 1e-3f) << pair.first << " is silent alone";
        EXPECT_EQ(difference(togetherFirst, aloneFirst, "alone it is"), "") << pair.first;
        EXPECT_EQ(difference(togetherSecond, aloneSecond, "alone it is"), "") << pair.second;
    }
}
} // namespace InstancesConcurrency
