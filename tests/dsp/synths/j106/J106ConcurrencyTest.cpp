// State loads from a control thread while the audio thread plays keys into the arpeggiator and
// renders: the load waits for the arpeggiator work of a key or a release step in flight, keys
// that arrive during a load are refused, and the output stays finite and bounded.

#include "dsp/synths/j106/J106.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using namespace Olvex::J5M;

TEST(J106Concurrency, StateLoadsWhileKeysReachTheArpeggiator)
{
    xvStreamInfo info;
    info.setSampleRate(48000.0f);
    info.setTempo(120.0);
    info.blockSize = 64;
    J5Test::ObserverLedger ledger;
    J106 synth(nullptr, &info);
    synth.setObserver(new J5Test::LedgerObserver(ledger));
    synth.setStreamInfo(&info);
    synth.setParameter(55, 1.0f); // arpeggiator on
    synth.setParameter(56, 0.0f);
    synth.setParameter(57, 1.0f); // 30 steps a second

    constexpr int loads = 200;
    std::atomic<int> loadsDone{0};
    std::thread control([&] {
        for (int i = 0; i < loads; ++i)
        {
            synth.setData(fourCC("opbs"), nullptr, 0);
            synth.setParameter(61, static_cast<float>(i % 8) / 7.0f);
            synth.setData(fourCC("opas"), nullptr, 0);
            loadsDone.fetch_add(1, std::memory_order_release);
        }
    });

    std::vector<float> left(64), right(64);
    float* out[2] = {left.data(), right.data()};
    float peak = 0.0f;
    bool finite = true;
    int blocks = 0;
    // Bounded: stop when the loads are done, or after a generous block count.
    while (loadsDone.load(std::memory_order_acquire) < loads && blocks < 2000000)
    {
        const int key = 48 + (blocks * 5) % 24;
        const xvEvent on = J5Test::noteStart(key, 100);
        const xvEvent off = J5Test::noteStop(key);
        synth.processEvent(&on);
        if (blocks % 3 == 0)
            synth.processEvent(&off);
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        std::uint64_t flags = 0;
        synth.releaseFinishedVoices(64);
        synth.process(out, out, 64, &flags, 0);
        for (float v : left)
        {
            finite = finite && std::isfinite(v);
            peak = std::max(peak, std::fabs(v));
        }
        ++blocks;
    }
    control.join();
    EXPECT_EQ(loadsDone.load(), loads) << "the loads finished within " << blocks << " blocks";
    EXPECT_TRUE(finite);
    EXPECT_LE(peak, 4.0f);
    EXPECT_LE(synth.arpeggiator().heldCount(), Midi::Arp::maxKeys);
}
} // namespace
