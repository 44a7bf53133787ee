#include "engine/oscillators/WavetableSlot.h"

#include "WavetableTestSignals.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <map>

using namespace Znt::Osc;

namespace
{
/** Files by path, counting reads. */
struct FakeFiles
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::map<std::string, int> reads;
    std::vector<bool> routes;

    WavetableSlot::FileReader reader()
    {
        return [this](const std::string& path, bool sampleFileRoute) -> std::optional<std::vector<std::uint8_t>> {
            ++reads[path];
            routes.push_back(sampleFileRoute);
            const auto it = files.find(path);
            if (it == files.end())
                return std::nullopt;
            return it->second;
        };
    }
};

class WavetableSlotTest : public ::testing::Test
{
protected:
    WavetableSlotTest()
    {
        using W = WavetableAudioFile;
        const auto mono = V3Test::makeMorphWavetable(16, 512);
        fs.files["wavetables/a.wav"] = W::writeWav(mono, W::WavEncoding::pcm16);
        fs.files["wavetables/b.flac"] = W::writeFlac(mono, 16);
        fs.files["wavetables/c.znts"] = W::writeZnts(mono, W::ZntsEncoding::pcm16);
        fs.files["wavetables/stereo.wav"] = W::writeWav(V3Test::makeMorphWavetable(16, 512, 2), W::WavEncoding::pcm16);
        fs.files["wavetables/stereo.znts"] = W::writeZnts(V3Test::makeMorphWavetable(16, 512, 2), W::ZntsEncoding::pcm16);
    }

    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    FakeFiles fs;
    WavetableCutSettings settings = WavetableCutSettings::fromIndices(0, 0, 5, true, true);
};
} // namespace

TEST_F(WavetableSlotTest, SamePathTwiceLoadsOnce)
{
    WavetableSlot slot;
    EXPECT_EQ(slot.getDisplayVersion(), 1u);
    EXPECT_EQ(slot.setWavetable("wavetables/a.wav", false, settings, fs.reader()).outcome, WavetableLoadOutcome::loaded);
    EXPECT_EQ(slot.setWavetable("wavetables/a.wav", false, settings, fs.reader()).outcome, WavetableLoadOutcome::unchanged);
    EXPECT_EQ(fs.reads["wavetables/a.wav"], 1);
    EXPECT_EQ(slot.getWavetables()->size(), 16);
    EXPECT_EQ(slot.getDisplayVersion(), 2u);
    EXPECT_EQ(fs.routes, std::vector<bool>{false});
}

TEST_F(WavetableSlotTest, OscillatorsSelectingOneLivePathShareOneList)
{
    WavetableSlot first, second;
    first.setWavetable("wavetables/c.znts", false, settings, fs.reader());
    EXPECT_EQ(second.setWavetable("wavetables/c.znts", false, settings, fs.reader()).outcome, WavetableLoadOutcome::fromCache);
    EXPECT_EQ(fs.reads["wavetables/c.znts"], 1);
    EXPECT_EQ(first.getWavetables(), second.getWavetables());
    EXPECT_EQ(fs.routes, std::vector<bool>{true});

    // Other settings cut the file anew: no list of someone else's frame count.
    WavetableSlot third;
    const auto other = WavetableCutSettings::fromIndices(0, 0, 0, false, false);
    EXPECT_EQ(third.setWavetable("wavetables/c.znts", false, other, fs.reader()).outcome, WavetableLoadOutcome::loaded);
    EXPECT_NE(third.getWavetables(), first.getWavetables());
}

TEST_F(WavetableSlotTest, AListNoLongerHeldIsLoadedAgain)
{
    WavetableSlot slot;
    slot.setWavetable("wavetables/a.wav", false, settings, fs.reader());
    std::weak_ptr<const WavetableFrameList> a = slot.getWavetables();
    slot.setWavetable("wavetables/b.flac", false, settings, fs.reader());
    EXPECT_TRUE(a.expired());
    EXPECT_EQ(slot.setWavetable("wavetables/a.wav", false, settings, fs.reader()).outcome, WavetableLoadOutcome::loaded);
    EXPECT_EQ(fs.reads["wavetables/a.wav"], 2);
    ASSERT_NE(slot.getWavetables(), nullptr);
    WavetableSlot::ScopedReader reader(slot);
    EXPECT_EQ(reader.get(), slot.getWavetables().get());
}

TEST_F(WavetableSlotTest, PlainAudioThatIsNoWavetableAlertsAndKeepsTheList)
{
    WavetableSlot slot;
    slot.setWavetable("wavetables/a.wav", false, settings, fs.reader());
    const auto before = slot.getWavetables();
    const auto version = slot.getDisplayVersion();

    const auto r = slot.setWavetable("wavetables/stereo.wav", false, settings, fs.reader());
    EXPECT_EQ(r.outcome, WavetableLoadOutcome::notAWavetable);
    ASSERT_EQ(alerts.count(), 1u);
    const auto shown = alerts.alerts()[0];
    EXPECT_EQ(shown.title, "Error");
    EXPECT_EQ(shown.message, "This file is not a wavetable");
    EXPECT_EQ(shown.level, Tolvane::Platform::AlertLevel::note);
    EXPECT_EQ(shown.buttons.size(), 1u); // no Cancel
    EXPECT_EQ(slot.getWavetables(), before);
    EXPECT_EQ(slot.getDisplayVersion(), version);
    EXPECT_EQ(slot.getWavetablePath(), "wavetables/stereo.wav");

    // The path is taken: asking again does nothing, not even a second alert.
    EXPECT_EQ(slot.setWavetable("wavetables/stereo.wav", false, settings, fs.reader()).outcome, WavetableLoadOutcome::unchanged);
    EXPECT_EQ(alerts.count(), 1u);
}

TEST_F(WavetableSlotTest, SilentCases)
{
    struct Case
    {
        const char* path;
        bool force;
        WavetableLoadOutcome outcome;
    };
    const Case cases[] = {
        {"wavetables/stereo.znts", false, WavetableLoadOutcome::notAWavetable},
        {"wavetables/missing.wav", false, WavetableLoadOutcome::noData},
        {"wavetables/missing.znts", false, WavetableLoadOutcome::noData},
        {"wavetables/a.txt", false, WavetableLoadOutcome::noData},
        {"wavetables/a.wav", true, WavetableLoadOutcome::noData}, // forced through the sample-file reader
        {"", false, WavetableLoadOutcome::unchanged},
    };
    for (const auto& c : cases)
    {
        WavetableSlot slot;
        slot.setWavetable("wavetables/c.znts", false, settings, fs.reader());
        const auto before = slot.getWavetables();
        EXPECT_EQ(slot.setWavetable(c.path, c.force, settings, fs.reader()).outcome, c.outcome) << c.path;
        EXPECT_EQ(slot.getWavetables(), before) << c.path;
        EXPECT_EQ(slot.getWavetablePath(), c.path);
    }
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_EQ(fs.reads.count("wavetables/a.txt"), 0u); // no file is read for an unsupported extension
}
