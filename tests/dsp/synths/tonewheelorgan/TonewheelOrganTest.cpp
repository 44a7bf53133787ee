// The tonewheel organ on generated tonewheel content: the phrase in tune and silent after its
// last key, drawbars to wheels, bend and leakage, checked content headers, the integer mix's
// saturation, the ring at fast wheel speeds and the retirement of replaced content.

#include "dsp/synths/tonewheelorgan/TonewheelOrgan.h"

#include "dsp/blocks/content/ContentCache.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/TestPatch.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace J5Test;
namespace fs = std::filesystem;

const std::string organPhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

/** Tonewheel files in a temporary folder. Group g, channel c holds a sine of key 12 (c + 1) + g
    at 44.1 kHz, looping over one cycle of its channel 0 (so every octave loops cleanly). */
class WheelContent
{
public:
    WheelContent()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = V3Test::testTemp() /
              ("v3organ-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~WheelContent()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    /** The words and samples of a valid file; onlyGroup >= 0 leaves the other groups silent. */
    static std::vector<std::int16_t> build(int onlyGroup = -1)
    {
        std::vector<std::int16_t> units(56, 0); // 28 header words
        std::int32_t words[28] = {};
        for (int g = 0; g < 12; ++g)
        {
            const double f0 = 440.0 * std::exp2((12 + g - 69) / 12.0);
            const int frames = static_cast<int>(std::lround(44100.0 / f0));
            words[4 + g] = static_cast<std::int32_t>(units.size());
            words[16 + g] = frames * 8;
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < 8; ++c)
                {
                    const double v = std::sin(2.0 * M_PI * std::exp2(c) * i / frames);
                    units.push_back(onlyGroup < 0 || onlyGroup == g ? static_cast<std::int16_t>(std::lround(16000.0 * v)) : 0);
                }
        }
        std::memcpy(units.data(), words, sizeof(words));
        return units;
    }

    std::string write(const std::string& name, const std::vector<std::int16_t>& units)
    {
        const std::string path = (dir / name).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f)
        {
            std::fwrite(units.data(), 2, units.size(), f);
            std::fclose(f);
        }
        return path;
    }
    std::string valid(const std::string& name = "wheels.tw", int onlyGroup = -1) { return write(name, build(onlyGroup)); }

private:
    fs::path dir;
};

bool loadWheels(xvDSP* node, const std::string& path)
{
    return node->setData(TonewheelOrgan::contentKey, path.c_str(), static_cast<std::int64_t>(path.size() + 1));
}

struct OrganRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
};

OrganRender renderOrganPhrase(float rate, int block)
{
    OrganRender r;
    WheelContent content;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(organPhrasePath, rate, midi, error)) << error;
    TestPatch patch;
    BlockDriver driver(patch, "TonewheelOrgan", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    EXPECT_TRUE(loadWheels(driver.dsp(), content.valid()));
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    return r;
}

TEST(TonewheelOrgan, PhrasePlaysInTuneAndEndsWithItsLastKey)
{
    const OrganRender r = renderOrganPhrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    // The 8' drawbar alone: the held A3 sounds its own wheel.
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    const double peak = fftPeakFrequency(r.left.data(), 9600, 43200, 48000.0, 100.0, 400.0);
    EXPECT_NEAR(1200.0 * std::log2(peak / 220.0), 0.0, 5.0) << peak << " Hz";
    // An organ has no release: the last key up at 2.25 s ends the sound within a few frames.
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_LE(quietFrom, static_cast<std::size_t>(2.26 * 48000));
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.2 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.01f);
    EXPECT_TRUE(r.ledger.balanced());
    EXPECT_EQ(r.ledger.granted, 0) << "the organ takes no voices";
}

TEST(TonewheelOrgan, BlockSizeChangesOnlyWhenKeysTakeEffect)
{
    const OrganRender one = renderOrganPhrase(44100.0f, 1);
    const OrganRender big = renderOrganPhrase(44100.0f, 4096);
    ASSERT_EQ(one.left.size(), big.left.size());
    // The wheel mix runs two frames ahead of the output, so a key change may reach the output
    // a frame apart; between changes the renders agree.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < one.left.size(); ++i)
        if (std::fabs(one.left[i] - big.left[i]) > 1e-5f)
            ++differing;
    EXPECT_LT(differing, 100u);
}

TEST(TonewheelOrgan, DrawbarsReachTheirWheels)
{
    struct Case
    {
        int key, drawbar, group, channel;
        const char* what;
    };
    const Case cases[] = {
        {57, 2, 9, 3, "8': A3 on its own wheel"},
        {57, 0, 9, 2, "16': an octave down"},
        {57, 1, 4, 4, "5 1/3': a fifth up (E4)"},
        {57, 3, 9, 4, "4': an octave up"},
        {57, 4, 4, 5, "2 2/3': E5"},
        {57, 5, 9, 5, "2': A5"},
        {57, 6, 1, 6, "1 3/5': C#6"},
        {57, 7, 4, 6, "1 1/3': E6"},
        {57, 8, 9, 6, "1': A6"},
        {5, 0, 5, 0, "the lowest keys fold up into the first octave"},
        {120, 8, 0, 7, "the highest fold down into the last"},
    };
    for (const Case& c : cases)
    {
        int g = -1, ch = -1;
        TonewheelOrgan::wheelFor(c.key, c.drawbar, g, ch);
        EXPECT_EQ(g, c.group) << c.what;
        EXPECT_EQ(ch, c.channel) << c.what;
    }

    // The 16' drawbar sounds (its weight follows the setting, not its position in the row).
    TestPatch patch;
    BlockDriver driver(patch, "TonewheelOrgan");
    auto* organ = static_cast<TonewheelOrgan*>(driver.dsp());
    EXPECT_EQ(organ->getDrawbarWeight(2), 1120) << "8' at its default 8";
    organ->setParameter(0, 1.0f);
    organ->setParameter(2, 0.5f);
    EXPECT_EQ(organ->getDrawbarWeight(0), 1120);
    EXPECT_EQ(organ->getDrawbarWeight(2), 280);
    WheelContent content;
    ASSERT_TRUE(loadWheels(organ, content.valid()));
    std::vector<float> left, right;
    driver.render({{0, noteStart(57, 100)}, {0, noteStart(69, 100)}}, 512, left, right);
    EXPECT_EQ(organ->getWheelWeight(9, 2), 1120) << "A2 through 16'";
    EXPECT_EQ(organ->getWheelWeight(9, 3), 1120 + 280) << "A3: 8' of key 57 and 16' of key 69";
    EXPECT_EQ(organ->getWheelWeight(9, 4), 280);
}

TEST(TonewheelOrgan, WithoutContentTheOutputIsUntouched)
{
    TestPatch patch;
    BlockDriver driver(patch, "TonewheelOrgan");
    xvDSP* organ = driver.dsp();
    const xvEvent on = noteStart(60, 100);
    EXPECT_EQ(organ->processEvent(&on), 1);
    std::vector<float> left(256, 0.25f), right(256, -0.25f);
    float* out[2] = {left.data(), right.data()};
    std::uint64_t flags = 0;
    organ->process(out, out, 256, &flags, 0);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.25f; }));
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == -0.25f; }));
    std::int64_t size = 3;
    EXPECT_EQ(organ->getData(TonewheelOrgan::contentKey, &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(TonewheelOrgan, BendSlowsTheWheelsToOnePercentAtFullDown)
{
    TestPatch patch;
    BlockDriver driver(patch, "TonewheelOrgan");
    auto* organ = static_cast<TonewheelOrgan*>(driver.dsp());
    struct Case
    {
        float bend, offset, expected;
        const char* what;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, "centre"},
        {1.0f, 0.0f, std::exp2(2.0f / 12.0f), "full up: two semitones"},
        {-1.0f, 0.0f, 0.01f * std::exp2(-2.0f / 12.0f), "full down: 1 % of two semitones down"},
        {-0.5f, 0.0f, std::exp2(-1.0f / 12.0f) * 0.505f, "half down"},
        {0.0f, 12.0f, 2.0f, "offset of an octave"},
    };
    for (const Case& c : cases)
    {
        const xvEvent e = pitchBend(c.bend, 2, 2, c.offset);
        EXPECT_EQ(organ->processEvent(&e), 1);
        EXPECT_NEAR(organ->getBendRatio(), c.expected, 1e-5f) << c.what;
    }
}

using J5Test::rmsOf;

TEST(TonewheelOrgan, LeakageSoundsEveryWheelAndControllersClearEverything)
{
    WheelContent content;
    for (int group : {0, 7, 11})
    {
        SCOPED_TRACE(group);
        TestPatch patch;
        BlockDriver driver(patch, "TonewheelOrgan");
        xvDSP* organ = driver.dsp();
        ASSERT_TRUE(loadWheels(organ, content.valid("g" + std::to_string(group) + ".tw", group)));
        std::vector<float> left, right;
        driver.render({}, 2048, left, right);
        EXPECT_EQ(rmsOf(left), 0.0) << "no key, no leakage: silence";
        organ->setParameter(9, 1.0f);
        EXPECT_EQ(static_cast<TonewheelOrgan*>(organ)->getLeakage(), 50);
        driver.render({}, 2048, left, right);
        EXPECT_GT(rmsOf(left), 1e-4) << "leakage alone sounds a group no key plays";
    }

    TestPatch patch;
    BlockDriver driver(patch, "TonewheelOrgan");
    auto* organ = static_cast<TonewheelOrgan*>(driver.dsp());
    ASSERT_TRUE(loadWheels(organ, content.valid()));
    std::vector<float> left, right;
    driver.render({{0, noteStart(60, 100)}, {0, noteStart(64, 100)}}, 1024, left, right);
    EXPECT_GT(rmsOf(left), 1e-3);
    EXPECT_GT(organ->getWheelWeight(0, 4), 0);
    driver.render({{0, raw(0xB0, 120, 0)}}, 1024, left, right);
    for (int g = 0; g < 12; ++g)
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(organ->getWheelWeight(g, c), 0);
    EXPECT_LT(scanSamples(left.data() + 8, left.size() - 8).peak, 1e-6f) << "silent after the two frames in flight";
}

TEST(TonewheelOrgan, RefusesContentWhoseHeaderDoesNotFit)
{
    WheelContent content;
    struct Case
    {
        const char* what;
        void (*corrupt)(std::vector<std::int16_t>&);
    };
    const Case cases[] = {
        {"shorter than the header", [](std::vector<std::int16_t>& u) { u.resize(40); }},
        {"group data past the end", [](std::vector<std::int16_t>& u) { u.resize(u.size() - 8); }},
        {"offset inside the header",
         [](std::vector<std::int16_t>& u) {
             const std::int32_t at = 10;
             std::memcpy(u.data() + 2 * 4, &at, 4);
         }},
        {"negative offset",
         [](std::vector<std::int16_t>& u) {
             const std::int32_t at = -1000;
             std::memcpy(u.data() + 2 * 9, &at, 4);
         }},
        {"length of no whole frame",
         [](std::vector<std::int16_t>& u) {
             const std::int32_t len = 13;
             std::memcpy(u.data() + 2 * 16, &len, 4);
         }},
        {"offset and length overflowing",
         [](std::vector<std::int16_t>& u) {
             const std::int32_t len = std::numeric_limits<std::int32_t>::max() - 7;
             std::memcpy(u.data() + 2 * 20, &len, 4);
         }},
        {"tuning not a number",
         [](std::vector<std::int16_t>& u) {
             const float nan = std::numeric_limits<float>::quiet_NaN();
             std::memcpy(u.data() + 2, &nan, 4);
         }},
    };
    TestPatch patch;
    BlockDriver driver(patch, "TonewheelOrgan");
    xvDSP* organ = driver.dsp();
    const std::string good = content.valid();
    ASSERT_TRUE(loadWheels(organ, good));
    int n = 0;
    for (const Case& c : cases)
    {
        std::vector<std::int16_t> units = WheelContent::build();
        c.corrupt(units);
        EXPECT_FALSE(loadWheels(organ, content.write("bad" + std::to_string(n++) + ".tw", units))) << c.what;
    }
    EXPECT_FALSE(loadWheels(organ, good + ".missing"));
    EXPECT_FALSE(organ->setData(12, good.c_str(), static_cast<std::int64_t>(good.size() + 1)));
    std::int64_t size = 0;
    EXPECT_EQ(std::string(static_cast<const char*>(organ->getData(TonewheelOrgan::contentKey, &size))), good)
        << "the loaded content stays";
}

TEST(TonewheelOrgan, IntegerMixSaturatesInsteadOfWrapping)
{
    const std::int16_t loud[8] = {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
    const std::int16_t low[8] = {-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768};
    const std::int32_t heavy[8] = {1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20, 1 << 20};
    const std::int32_t light[8] = {1120, 0, 0, 0, 0, 0, 0, 50};
    EXPECT_EQ(TonewheelOrgan::mixFrame(heavy, loud), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(TonewheelOrgan::mixFrame(heavy, low), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(TonewheelOrgan::mixFrame(light, loud), 1170 * 32767);
}

TEST(TonewheelOrgan, RingHoldsABlockAtFastWheelSpeeds)
{
    // At 8 kHz the wheels step 5.5 content frames per output frame, and a full bend up more.
    WheelContent content;
    TestPatch patch;
    BlockDriver driver(patch, "TonewheelOrgan", 8000.0f, 4096);
    auto* organ = static_cast<TonewheelOrgan*>(driver.dsp());
    ASSERT_TRUE(loadWheels(organ, content.valid()));
    EXPECT_NEAR(organ->getStepRatio(), 44100.0f / 8000.0f, 1e-5f);
    EXPECT_EQ(organ->getRingSize(), 4096u * 16u + 8u);
    std::vector<float> left, right;
    driver.render({{0, noteStart(45, 100)}, {0, pitchBend(1.0f, 2, 2, 24.0f)}}, 3 * 4096, left, right);
    const SampleScan scan = scanSamples(left.data(), left.size());
    EXPECT_EQ(scan.nonFinite, 0);
    EXPECT_GT(scan.peak, 0.01f);
    EXPECT_LE(scan.peak, 4.0f);
}

TEST(TonewheelOrgan, ReplacedContentIsFreedAtIdle)
{
    WheelContent content;
    TestPatch patch;
    BlockDriver driver(patch, "TonewheelOrgan");
    auto* organ = static_cast<TonewheelOrgan*>(driver.dsp());
    ContentCache& cache = *patch.getContentCache();
    ASSERT_TRUE(loadWheels(organ, content.valid("a.tw")));
    std::vector<float> left, right;
    driver.render({{0, noteStart(60, 100)}}, 1024, left, right);
    const std::uint32_t before = cache.getReleaseCount();
    ASSERT_TRUE(loadWheels(organ, content.valid("b.tw")));
    ASSERT_TRUE(loadWheels(organ, content.valid("c.tw")));
    EXPECT_EQ(organ->retiredCount(), 2);
    EXPECT_EQ(cache.getReleaseCount(), before) << "kept until idle";
    driver.render({}, 1024, left, right);
    EXPECT_GT(rmsOf(left), 1e-3) << "the held key plays on with the new wheels";
    organ->idle();
    EXPECT_EQ(organ->retiredCount(), 0);
    EXPECT_EQ(cache.getReleaseCount(), before + 2);
}

TEST(TonewheelOrgan, SteadyRenderAllocatesNothing)
{
    WheelContent content;
    TestPatch patch;
    BlockDriver driver(patch, "TonewheelOrgan", 48000.0f, 256);
    ASSERT_TRUE(loadWheels(driver.dsp(), content.valid()));
    driver.dsp()->setParameter(9, 0.5f);
    std::vector<TimedEvent> events;
    for (int i = 0; i < 400; ++i)
    {
        events.push_back({i * 300, noteStart(36 + (i * 7) % 60, 100)});
        events.push_back({i * 300 + 1500, noteStop(36 + (i * 7) % 60)});
        if (i % 50 == 49)
            events.push_back({i * 300 + 10, raw(0xB0, 123, 0)});
        if (i % 20 == 3)
            events.push_back({i * 300 + 20, pitchBend(static_cast<float>(i % 7) / 3.0f - 1.0f)});
    }
    std::sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    std::vector<float> left(256), right(256);
    std::size_t next = 0;
    driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
    std::uint64_t allocations = 0;
    {
        V3Test::AllocationCounter counter;
        for (int b = 0; b < 500; ++b)
            driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(next, events.size() / 2);
}
} // namespace
