#include "PatchTestNodes.h"

#include "tests/support/BoundedWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Olvex::J5M;
using PatchTest::PatchRig;

namespace
{
std::atomic<int> liveParts{0};

class CountedPart : public PatchTest::Recorder
{
public:
    CountedPart(xvDSP_Parent* p, xvStreamInfo* i) : Recorder(p, i)
    {
        add = 0.25f;
        ++liveParts;
    }
    ~CountedPart() override { --liveParts; }
};
} // namespace

// The main thread changes the part list and idles while the audio thread renders: every list
// it installs is whole, nothing it renders is lost or non-finite, and every part is freed once.
TEST(J5PatchConcurrency, PartListChangesWhileRendering)
{
    J5Part::registerType("Counted", [](xvDSP_Parent* p, xvStreamInfo* i) -> xvDSP* { return new CountedPart(p, i); }, 2);
    {
        PatchRig rig(48000.0f, 32);
        std::atomic<bool> stop{false};
        std::atomic<int> blocks{0};
        std::atomic<bool> bad{false};
        std::thread audio([&] {
            std::vector<float> l(32), r(32);
            float* outs[2] = {l.data(), r.data()};
            while (!stop.load())
            {
                rig.manager.beginBlock(nullptr, outs, 32, 0);
                float** b = rig.manager.outputRoute(-1, 2);
                std::uint64_t flags = 0;
                rig.patch->process(b, b, 32, &flags, 0);
                rig.manager.endBlock(32, 0);
                for (int i = 0; i < 32; ++i)
                    if (!std::isfinite(l[i]) || std::fabs(l[i]) > 100.0f)
                        bad = true;
                xvEvent e;
                e.kind = 0x90;
                e.data1 = 60;
                e.data2 = 100;
                rig.patch->processEvent(&e);
                ++blocks;
            }
        });
        const std::string text = PatchRig::partText("Counted");
        const auto length = static_cast<std::int64_t>(text.size());
        for (int round = 0; round < 2000; ++round)
        {
            const int n = rig.patch->getPartCount();
            if (n < 4 || round % 3 == 0)
                ASSERT_TRUE(rig.patch->insertPart(round % (n + 1), text.c_str(), length, true));
            else if (round % 3 == 1)
                ASSERT_TRUE(rig.patch->replacePart(round % n, text.c_str(), length, true));
            else
                ASSERT_TRUE(rig.patch->removePart(round % n));
            if (round % 7 == 0)
                rig.patch->idle();
            if (round % 100 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const int target = blocks.load() + 10;
        ASSERT_TRUE(V3Test::waitUntil([&] { return blocks.load() >= target; }, std::chrono::seconds(10)))
            << "the audio thread stopped rendering";
        stop = true;
        audio.join();
        EXPECT_FALSE(bad.load()) << "a block held a non-finite or runaway sample";
        rig.patch->idle();
        EXPECT_EQ(liveParts.load(), rig.patch->getPartCount()) << "a removed or replaced part was lost";
    }
    EXPECT_EQ(liveParts.load(), 0);
}
