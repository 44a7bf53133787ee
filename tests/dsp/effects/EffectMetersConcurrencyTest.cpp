// Meters are read from the user-interface side while process runs on the audio thread: every
// value a reader sees must be finite and on its scale. Under the sanitizers each effect plays a
// quarter of the blocks.

#include "support/EffectFixture.h"
#include "tests/support/ShortForm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Olvex::J5M;
using namespace V3Test::Effects;

TEST(EffectMetersConcurrency, ReadsWhileProcessingSeeFiniteValues)
{
    const std::int32_t keys[] = {fourCC("imtl"), fourCC("imtr"), fourCC("omtl"), fourCC("omtr"), fourCC("iRMt"), fourCC("RMmt"),
                                 fourCC("rmet"), fourCC("gmet"), fourCC("lmet"), fourCC("envF"), 5};
    for (const FixtureRow& row : fixtureRows)
    {
        SCOPED_TRACE(row.className);
        EffectRig rig(row.className);
        std::atomic<bool> done{false};
        std::atomic<int> bad{0}, reads{0};
        std::thread reader([&] {
            while (!done.load())
                for (std::int32_t key : keys)
                {
                    std::int64_t size = 0;
                    if (const void* p = rig.fx().getData(key, &size); p && size == 4)
                    {
                        const float v = *static_cast<const float*>(p);
                        const bool envelope = row.envelopeKeys && (key == fourCC("envF") || key == fourCC("omtl"));
                        if (!std::isfinite(v) || v < (envelope ? 0.0f : -1.0f) || (!envelope && v > 2.0f))
                            ++bad;
                        ++reads;
                    }
                }
        });
        Stereo in(512), out(512);
        fillBursts(in, 48000.0f);
        const int blocks = V3Test::shortForm() ? 100 : 400;
        for (int b = 0; b < blocks; ++b)
            rig.render(in, out, 512);
        done = true;
        reader.join();
        EXPECT_EQ(bad.load(), 0) << "meter values off their scale out of " << reads.load();
    }
}
