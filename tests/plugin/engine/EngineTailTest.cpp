// The tail the plug-in tells its host covers what every shipped preset rings on after its last
// note: a host that stops calling an instrument whose input has ended once that tail is over
// (an export's tail, a track put to sleep) cuts nothing above -90 dBFS. Under the sanitizers
// a short form plays a few presets.

#include "tests/plugin/engine/EnginePlayer.h"
#include "tests/support/ShortForm.h"

#include <cmath>
#include <string>

namespace EngineTail
{
using namespace EngineTest;
using EngineTest::Phrases::addNote;
using EngineTest::Phrases::Phrase;
using EngineTest::Phrases::Take;

TEST(EngineTail, TheTailTheHostIsToldCoversEveryPresetsRingAfterItsLastNote)
{
    Environment env;
    const Content c = packedDefaultContent("engine-tail");
    const float threshold = std::pow(10.0f, -90.0f / 20.0f);
    for (const float rate : {22050.0f, 44100.0f, 96000.0f})
        for (const std::string& preset : gridPresets())
        {
            SCOPED_TRACE(preset + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            Player player(env, c, rate, 512, preset);
            ASSERT_TRUE(player.loaded);
            const int tail = player.reportedTail();
            ASSERT_GT(tail, 0) << "the host is told there is no tail";
            // A chord held for half a second, then the tail the host is told and two seconds more.
            const int released = static_cast<int>(0.5f * rate);
            Phrase phrase;
            for (const std::uint8_t key : {36, 48, 60, 67, 76})
                addNote(phrase, key, 0, released, 120);
            const int frames = released + tail + static_cast<int>(2.0f * rate);
            const Take take = player.play(phrase, frames);
            int last = 0;
            for (int i = 0; i < frames; ++i)
                if (std::fabs(take[2 * static_cast<std::size_t>(i)]) > threshold
                    || std::fabs(take[2 * static_cast<std::size_t>(i) + 1]) > threshold)
                    last = i;
            EXPECT_LT(last - released, tail) << "rings " << (last - released) / rate << " s after the release, the host is told "
                                             << tail / rate << " s";
        }
}
} // namespace EngineTail
