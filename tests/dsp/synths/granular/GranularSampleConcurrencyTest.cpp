// Sample exchanges on the main thread while the audio thread plays notes: output stays finite
// and every replaced sample is released exactly once, after its last voice.

#include "dsp/synths/granular/GranularSynth.h"
#include "tests/dsp/synths/granular/GranularContent.h"
#include "tests/support/dsp/TestPatch.h"
#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

namespace
{
using namespace J5Test;
using Olvex::J5M::Granular::GranularSynth;

TEST(GranularSampleConcurrency, SwapsWhileRenderingReleaseEveryOldSampleOnce)
{
    const std::string folder = GranularContent::makeFolder("swaps");
    TestPatch patch;
    BlockDriver driver(patch, "GranularSynth", 48000.0f, 128);
    auto* synth = static_cast<GranularSynth*>(driver.dsp());
    synth->setParameter(1, 0.0f); // a grain every 5 ms
    synth->setData(GranularSynth::folderKey, folder.data(), static_cast<std::int64_t>(folder.size()));
    synth->setData(GranularSynth::sampleKey, "sine.wav", 8);
    synth->idle();
    ASSERT_NE(synth->sampleForVoices(), nullptr);
    const int loads0 = synth->getLoadCount();
    const int released0 = synth->getReleasedSampleCount();

    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> nonFinite{0};
    std::atomic<std::int64_t> blocks{0};
    // The audio thread drives the node itself: the block driver would also run idle there.
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        float* out[2] = {left.data(), right.data()};
        int key = 48;
        for (std::int64_t b = 0; !stop.load(std::memory_order_acquire) && b < 2000000; ++b)
        {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            synth->releaseFinishedVoices(128);
            if (b % 6 == 0)
            {
                key = 48 + static_cast<int>((b / 6) % 12);
                const xvEvent e = noteStart(key, 100);
                synth->processEvent(&e);
            }
            else if (b % 6 == 3)
            {
                const xvEvent e = noteStop(key);
                synth->processEvent(&e);
            }
            std::uint64_t flags = 0;
            synth->process(out, out, 128, &flags, 0);
            for (std::size_t i = 0; i < 128; ++i)
                if (!std::isfinite(left[i]) || !std::isfinite(right[i]) || std::abs(left[i]) > 4.0f)
                    nonFinite.fetch_add(1, std::memory_order_relaxed);
            blocks.fetch_add(1, std::memory_order_release);
            V3Test::pauseBetweenBlocks();
        }
    });
    for (int i = 0; i < 1000; ++i)
    {
        const char* name = i % 2 ? "sine.wav" : "noise.wav";
        synth->setData(GranularSynth::sampleKey, name, 8 + (i % 2 ? 0 : 1));
        synth->idle();
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(synth->getLoadCount() - loads0, 1000);
    // Stop every voice; their references go back, and idle releases what they kept.
    synth->setStreamInfo(&patch.info);
    synth->idle();
    EXPECT_EQ(synth->getRetiredSampleCount(), 0u);
    EXPECT_EQ(synth->getReleasedSampleCount() - released0, 1000) << "each replaced sample released once";
    EXPECT_NE(synth->sampleForVoices(), nullptr);
}
} // namespace
