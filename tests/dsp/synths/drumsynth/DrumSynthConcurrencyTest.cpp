// DrumSynth's kit hand-over under two threads: the main thread loads kits (built aside, freed on
// idle) while the audio thread plays hits; what the audio thread hears stays finite and bounded,
// every kit is taken over whole and every replaced one is freed.

#include "dsp/synths/drumsynth/DrumSynth.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::DrumSynth;

/** Grants every voice and keeps the voice-cost ledger in atomics; other kinds are ignored. */
class CountingObserver : public Olvex::J5M::xvObserver
{
public:
    void notify(Olvex::J5M::xvDSP*, std::int32_t kind, std::int32_t, const void* data, std::int32_t size, float) override
    {
        std::int32_t word = 0;
        if (data && size >= 4)
            std::memcpy(&word, data, 4);
        if (kind == 4 && data)
        {
            const std::int32_t yes = 1;
            std::memcpy(const_cast<void*>(data), &yes, 4);
        }
        else if (kind == 5)
            granted += word;
        else if (kind == 6)
            returned += word;
    }
    std::atomic<std::int64_t> granted{0}, returned{0};
};

TEST(DrumSynthConcurrency, KitsLoadedWhileHitsPlayAreTakenOverWhole)
{
    TestPatch patch;
    patch.info.setSampleRate(48000.0f);
    patch.info.blockSize = 256;
    auto drums = std::make_unique<DrumSynth>(&patch, &patch.info);
    auto* observer = new CountingObserver;
    drums->setObserver(observer);
    drums->setStreamInfo(&patch.info);
    drums->setParameter(16, 0.0f);
    drums->idle();

    // Two kits of the metal layer alone (no content needed), at two pitches and levels.
    const std::string kits[2] = {"Param 28: 1\nParam 29: 1\nParam 30: 0.2\nParam 36: 0\nParam 37: 0\n",
                                 "Param 28: 1\nParam 29: 0.5\nParam 30: 0.4\nParam 36: 0.3\nParam 37: 0.6\n"};
    constexpr int blocks = 3000;
    std::atomic<bool> audioDone{false}, loading{false};
    std::atomic<int> bad{0};
    std::thread audio([&] {
        // The blocks start once the loads do, so a busy machine cannot run them all before one load.
        while (!loading.load())
            std::this_thread::yield();
        std::vector<float> left(256), right(256);
        float* out[2] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b)
        {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            if (b % 6 == 0)
            {
                xvEvent e = noteStart(30 + b % 13, 100);
                e.frameOffset = b % 200;
                drums->processEvent(&e);
            }
            std::uint64_t flags = 0;
            drums->process(out, out, 256, &flags, 0);
            for (int i = 0; i < 256; ++i)
                if (!std::isfinite(left[i]) || std::fabs(left[i]) > 4.0f || !std::isfinite(right[i]))
                    bad.fetch_add(1);
        }
        audioDone = true;
    });
    int loads = 0;
    while (!audioDone && loads < 20000)
    {
        drums->applyKit(&kits[loads % 2], nullptr);
        drums->idle();
        ++loads;
        loading = true;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(loads, 0);

    // The last kit is taken over at the next call and what it replaced goes on idle; the hits and
    // the background recorder finish.
    std::vector<float> left(256), right(256);
    float* out[2] = {left.data(), right.data()};
    for (int b = 0; b < 4000 && (drums->firstVoice() || drums->isBackgroundBusy()); ++b)
    {
        std::uint64_t flags = 0;
        drums->process(out, out, 256, &flags, 0);
        drums->idle();
    }
    std::uint64_t flags = 0;
    drums->process(out, out, 256, &flags, 0);
    drums->idle();
    EXPECT_EQ(drums->retiredObjects(), 0);
    EXPECT_TRUE(drums->sound().on[Olvex::J5M::DrumLayer::MKt]);
    EXPECT_EQ(drums->firstVoice(), nullptr);
    EXPECT_FALSE(drums->isBackgroundBusy());
    EXPECT_EQ(observer->granted.load(), observer->returned.load()) << "every grant came back";
}
} // namespace
