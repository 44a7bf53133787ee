#include "tests/engine/adapters/AdapterFixture.h"

#include "kernel/JsonObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace V3Test::Adapters
{
// The flags are written on the main thread (a state applied) while the audio thread asks them
// at transport changes: every answer is a whole flag, and each stop either cleared the effect
// once or not at all.
TEST_F(AdapterFixture, SettingsWrittenWhileTheAudioThreadAsks)
{
    ProbeAdapter* fx = make();
    ASSERT_NE(fx, nullptr);
    picojson::value on, off;
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"clearOnTransportStop":true})", on).empty());
    ASSERT_TRUE(Tolvane::JsonText::parse(R"({"clearOnTransportStop":false})", off).empty());
    constexpr int kRounds = 20000;
    std::atomic<bool> done{false};
    int answeredTrue = 0;
    const int before = fx->getEffect().countOf(ProbeCall::setStreamInfo);

    std::thread audio([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            answeredTrue += fx->clearsOnTransportStop() ? 1 : 0;
            fx->transportStopped();
        }
        done.store(true);
    });
    for (int i = 0; !done.load() && i < 10 * kRounds; ++i)
        fx->getJ5Settings().load((i & 1) != 0 ? on : off);
    audio.join();

    const int clears = fx->getEffect().countOf(ProbeCall::setStreamInfo) - before;
    EXPECT_GE(clears, 0);
    EXPECT_LE(clears, kRounds) << "a stop cleared the effect more than once";
    EXPECT_LE(answeredTrue, kRounds);
    EXPECT_FALSE(fx->clearsOnTransportStart()) << "the start flag was never written";
}
} // namespace V3Test::Adapters
