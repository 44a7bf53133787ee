// The Scratcher: a sample at speed 1 in tune through the phrase, the factory scratch's timing,
// speed, pitch, velocity and start, curve texts and records, and curves replaced while playing.

#include "dsp/synths/scratcher/Scratcher.h"

#include "dsp/core/J5WavWriter.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/TestPatch.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using namespace J5Test;
namespace fs = std::filesystem;

const std::string scratchPhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";
constexpr int scratchFrames = 10 * 48000;

/** A 16-bit mono sine of 220 Hz at 48 kHz, ten seconds long, in a temporary folder. */
class ScratchSample
{
public:
    ScratchSample()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = V3Test::testTemp() /
              ("v3scratch-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        path = (dir / "sine.wav").string();
        std::vector<std::int16_t> data(scratchFrames);
        for (int i = 0; i < scratchFrames; ++i)
            data[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 220.0 * i / 48000.0)));
        Olvex::J5M::J5WavWriter w;
        EXPECT_TRUE(w.open(path.c_str(), 48000, 16, 1) && w.writeData16(data.data(), scratchFrames) && w.finish());
    }
    ~ScratchSample()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    std::string path;
};

bool setText(xvDSP* node, std::int32_t key, const std::string& text)
{
    return node->setData(key, text.c_str(), static_cast<std::int64_t>(text.size() + 1));
}

std::string textOf(xvDSP* node, std::int32_t key)
{
    std::int64_t size = 0;
    const auto* text = static_cast<const char*>(node->getData(key, &size));
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string("<none>");
}

/** Every note plays the sample forward at its own speed (motion slope 1), at full fader. */
void installLinearScratches(xvDSP* node)
{
    for (int n = 0; n < 128; ++n)
    {
        ASSERT_TRUE(setText(node, 6 + 3 * n, "2\n0, 0, 0\n1000, 1000, 0"));
        ASSERT_TRUE(setText(node, 7 + 3 * n, "1\n0, 1, 0")) << "a one-point fader is a constant gain";
    }
}

struct ScratchRender
{
    std::vector<float> left, right;
    ObserverLedger ledger;
};

ScratchRender renderScratchPhrase(float rate, int block)
{
    ScratchRender r;
    ScratchSample sample;
    MidiToEvents midi;
    std::string error;
    EXPECT_TRUE(loadMidiEvents(scratchPhrasePath, rate, midi, error)) << error;
    TestPatch patch;
    BlockDriver driver(patch, "Scratcher", rate, block);
    EXPECT_TRUE(driver.valid());
    if (!driver.valid())
        return r;
    xvDSP* node = driver.dsp();
    EXPECT_TRUE(setText(node, Scratcher::contentKey, sample.path));
    installLinearScratches(node);
    node->setParameter(4, 0.0f); // no velocity to pitch: every note at the sample's own speed
    driver.render(midi.events, midi.lengthFrames, r.left, r.right, block);
    r.ledger = driver.ledger();
    return r;
}

TEST(Scratcher, PhraseAtSpeedOneKeepsTheSamplesPitchAndEndsSilent)
{
    const ScratchRender r = renderScratchPhrase(48000.0f, 512);
    ASSERT_EQ(r.left.size(), 4.75 * 48000);
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    // The gain glides out at 100 / fs after the last key at 2.25 s.
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_LE(quietFrom, static_cast<std::size_t>(2.4 * 48000));
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.2 * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.05f);
    EXPECT_TRUE(r.ledger.balanced());
    EXPECT_EQ(r.ledger.granted, 0) << "the Scratcher takes no voices";
}

TEST(Scratcher, BlockSizeDoesNotChangeTheSound)
{
    const ScratchRender one = renderScratchPhrase(44100.0f, 1);
    const ScratchRender big = renderScratchPhrase(44100.0f, 4096);
    ASSERT_EQ(one.left.size(), big.left.size());
    const float worst = J5Test::largestDifference(one.left, big.left);
    EXPECT_LT(worst, 1e-5f);
}

/** Renders frames of a Scratcher that holds the sine, one frame per block so positions can be
    read at any frame. */
class ScratchRig
{
public:
    ScratchRig() : driver(patch, "Scratcher", 48000.0f, 512), node(static_cast<Scratcher*>(driver.dsp()))
    {
        EXPECT_TRUE(setText(node, Scratcher::contentKey, sample.path));
    }
    void play(int note, int velocity)
    {
        const xvEvent e = noteStart(note, velocity);
        EXPECT_EQ(node->processEvent(&e), 1);
    }
    /** Renders up to frame (from the start of the rig) and answers the position there. */
    double positionAt(std::int64_t frame)
    {
        std::vector<float> left, right;
        if (frame > done)
            driver.render({}, frame - done, left, right);
        done = std::max(done, frame);
        return node->getPosition();
    }

    ScratchSample sample;
    TestPatch patch;
    BlockDriver driver;
    Scratcher* node;
    std::int64_t done = 0;
};

TEST(Scratcher, FactoryScratchFollowsItsMotionForItsLength)
{
    ScratchRig rig;
    EXPECT_EQ(textOf(rig.node, 8 + 3 * 60).c_str(), std::string("Scratch 1"));
    EXPECT_EQ(textOf(rig.node, 8 + 3 * 62).c_str(), std::string("Scratch 2"));
    EXPECT_EQ(textOf(rig.node, 8 + 3 * 64).c_str(), std::string("Scratch 1"));
    EXPECT_EQ(textOf(rig.node, 7 + 3 * 60), "2\n0.0, 1.0, 0.0\r\n1.9592, 1.0, 0.0");
    rig.play(60, 64);
    // 120 BPM: the motion's 0.1383 beats by t = 0.1575 (3780 frames) are 3319 frames of the sample.
    EXPECT_NEAR(rig.positionAt(3780), 0.1383 * 0.5 * 48000.0, 2.0);
    // The record turns back at 0.7170 beats to -0.0017: before the sample's start.
    EXPECT_NEAR(rig.positionAt(17208), -0.0017 * 0.5 * 48000.0, 2.0);
    // The motion ends at 1.9592 beats (0.98 s, frame 47021): the position stops there.
    const double nearEnd = rig.positionAt(46400);
    const double atEnd = rig.positionAt(47600);
    EXPECT_NE(nearEnd, atEnd) << "still moving just before 0.98 s";
    EXPECT_EQ(rig.positionAt(60000), atEnd) << "no movement after the last point";
    EXPECT_NEAR(rig.node->getTime(), 60000.0 / 24000.0, 5e-3);
}

TEST(Scratcher, OnlyThePlayingNoteStopsIt)
{
    ScratchRig rig;
    ASSERT_TRUE(setText(rig.node, 6 + 3 * 70, "2\n0, 0, 0\n100, 100, 0"));
    ASSERT_TRUE(setText(rig.node, 7 + 3 * 70, "1\n0, 1, 0"));
    std::vector<float> left, right;
    // A MIDI note-on carries no gain: it plays at full gain. A later note-off of another key
    // (an overlapped phrase) leaves it playing; its own key stops it.
    rig.driver.render({{0, raw(0x90, 70, 100)}, {2400, noteStop(62)}}, 9600, left, right);
    EXPECT_GT(scanSamples(left.data() + 4800, 4800).peak, 0.1f);
    rig.driver.render({{0, noteStop(70)}}, 9600, left, right);
    EXPECT_LT(scanSamples(left.data() + 4800, 4800).peak, 1e-4f);
}

TEST(Scratcher, SpeedPitchVelocityAndStartScaleThePlayback)
{
    struct Case
    {
        float speed, pitch, velPitch, start;
        int velocity;
        double timeFactor, rateFactor, startFrame;
        const char* what;
    };
    const double v127 = std::exp2(2.0 * 63.0 / 64.0);
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 0.0f, 64, 1.0, 1.0, 0.0, "defaults"},
        {1.0f, 0.5f, 0.5f, 0.0f, 64, std::exp2(1.5), 1.0, 0.0, "Speed 1: 2^1.5 faster, same pitch"},
        {0.5f, 1.0f, 0.5f, 0.0f, 64, 1.0, 4.0, 0.0, "Pitch 1: two octaves up"},
        {0.5f, 0.5f, 1.0f, 0.0f, 127, 1.0, v127, 0.0, "VelPitch 1 at velocity 127"},
        {0.5f, 0.5f, 1.0f, 0.0f, 1, 1.0, 1.0 / v127, 0.0, "VelPitch 1 at velocity 1"},
        {0.5f, 0.5f, 0.5f, 0.5f, 64, 1.0, 1.0, scratchFrames / 2.0, "Start 0.5: the middle"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchRig rig;
        rig.node->setParameter(2, c.speed);
        rig.node->setParameter(3, c.pitch);
        rig.node->setParameter(4, c.velPitch);
        rig.node->setParameter(1, c.start);
        rig.play(60, c.velocity);
        EXPECT_NEAR(rig.node->getPosition(), c.startFrame, 0.5);
        EXPECT_NEAR(rig.node->getTimeStep() * 48000.0, c.timeFactor, 1e-4);
        // Playback rate relative to the sample's own: what one beat of motion moves.
        const double rate = rig.node->getNoteRate() * rig.node->getPitchOverSpeed() * rig.node->getTimeStep() * 48000.0 / 48000.0;
        EXPECT_NEAR(rate, c.rateFactor, 1e-3 * c.rateFactor);
        // The scratch ends after 0.98 s / speed.
        const auto end = static_cast<std::int64_t>(47021.0 / c.timeFactor);
        // The curve time is a float sum, a few hundred frames off after a second.
        const double before = rig.positionAt(end - 600);
        const double after = rig.positionAt(end + 600);
        EXPECT_NE(before, after);
        EXPECT_EQ(rig.positionAt(end + 4000), after);
    }
}

TEST(Scratcher, CurveTextsRoundTripAndBadCountsAreRefused)
{
    TestPatch patch;
    BlockDriver driver(patch, "Scratcher");
    xvDSP* node = driver.dsp();
    const std::int32_t motion10 = 6 + 3 * 10, fader10 = 7 + 3 * 10;
    EXPECT_EQ(textOf(node, motion10), "<none>");
    ASSERT_TRUE(setText(node, motion10, "2\n0, 1, 0\n1.5, 0.15, -0.25"));
    EXPECT_EQ(textOf(node, motion10), "2\n0.0, 1.0, 0.0\r\n1.5, 0.15, -0.25");
    ASSERT_TRUE(setText(node, fader10, "3 , 0.12345,,\t2\r\n1e1"));
    EXPECT_EQ(textOf(node, fader10), "3\n0.1235, 2.0, 10.0\r\n0.0, 0.0, 0.0\r\n0.0, 0.0, 0.0") << "missing tokens read 0";

    const char* const refused[] = {"0\n", "10001\n0, 0, 0", "-3\n1, 2, 3", "many", ""};
    for (const char* text : refused)
        EXPECT_FALSE(setText(node, motion10, text)) << '"' << text << '"';
    EXPECT_EQ(textOf(node, motion10), "2\n0.0, 1.0, 0.0\r\n1.5, 0.15, -0.25") << "a refused text changes nothing";
    EXPECT_TRUE(setText(node, motion10, "10000\n0, 0, 0"));

    // Names are kept as given; a size of 0 takes the text with its terminator.
    EXPECT_TRUE(node->setData(8 + 3 * 10, "Baby", 0));
    std::int64_t size = 0;
    EXPECT_STREQ(static_cast<const char*>(node->getData(8 + 3 * 10, &size)), "Baby");
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(node->setData(390, "x", 2));
    EXPECT_FALSE(node->setData(4, "x", 2));
}

TEST(Scratcher, ParameterRowsAreTheNodesOwn)
{
    TestPatch patch;
    BlockDriver a(patch, "Scratcher");
    BlockDriver b(patch, "Scratcher");
    EXPECT_EQ(a.dsp()->getCount(0), 5);
    EXPECT_EQ(a.dsp()->getCount(1), 390);
    const xvParameterInfo* pos = a.dsp()->getParameterInfo(186);
    const xvParameterInfo* fade = a.dsp()->getParameterInfo(187);
    const xvParameterInfo* name = b.dsp()->getParameterInfo(389);
    ASSERT_TRUE(pos && fade && name);
    EXPECT_STREQ(pos->id, "Pos_060");
    EXPECT_STREQ(fade->id, "Fade060") << "an earlier answer stays valid";
    EXPECT_STREQ(name->id, "Name127");
    EXPECT_EQ(pos->index, 186);
    EXPECT_EQ(pos->group, xvParameterGroup::text);
    EXPECT_EQ(a.dsp()->getParameterInfo(390), nullptr);
    EXPECT_STREQ(a.dsp()->getParameterInfo(2)->id, "Speed");
    EXPECT_EQ(a.dsp()->findParameter("Fade064", 0), 7 + 3 * 64);
}

TEST(Scratcher, OnePointCurvesAreConstant)
{
    ScratchRig rig;
    ASSERT_TRUE(setText(rig.node, 6 + 3 * 70, "1\n0.5, 0.3, 0.1"));
    ASSERT_TRUE(setText(rig.node, 7 + 3 * 70, "1\n0, 0.5, 0"));
    rig.play(70, 64);
    const double start = rig.node->getPosition();
    std::vector<float> left, right;
    rig.driver.render({}, 4800, left, right);
    EXPECT_EQ(rig.node->getPosition(), start) << "a one-point motion does not move";
    EXPECT_EQ(scanSamples(left.data(), left.size()).nonFinite, 0);
}

TEST(Scratcher, CurveRecordsCopyTheirData)
{
    TestPatch patch;
    BlockDriver a(patch, "Scratcher");
    BlockDriver b(patch, "Scratcher");
    std::int64_t size = 0;
    const auto* table = static_cast<const void* const*>(a.dsp()->getData(Scratcher::curveTableKey, &size));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(size, 2048);
    ASSERT_NE(table[60 * 2], nullptr);
    EXPECT_EQ(table[0], nullptr);
    const Scratcher::CurveRecord record{61, 0, table[60 * 2]};
    ASSERT_TRUE(b.dsp()->setData(Scratcher::installCurveKey, &record, sizeof(record)));
    const std::string copied = textOf(b.dsp(), 6 + 3 * 61);
    EXPECT_EQ(copied, textOf(a.dsp(), 6 + 3 * 60));

    // The source replaces and frees its curve: the copy is unaffected.
    ASSERT_TRUE(setText(a.dsp(), 6 + 3 * 60, "2\n0, 0, 0\n1, 1, 0"));
    a.dsp()->idle();
    EXPECT_EQ(textOf(b.dsp(), 6 + 3 * 61), copied);

    const Scratcher::CurveRecord badNote{128, 0, table[62 * 2]};
    const Scratcher::CurveRecord badWhich{5, 2, table[62 * 2]};
    const Scratcher::CurveRecord none{5, 0, nullptr};
    std::int32_t zeroCount[4] = {0, 0, 0, 0};
    const Scratcher::CurveRecord empty{5, 0, zeroCount};
    EXPECT_FALSE(b.dsp()->setData(Scratcher::installCurveKey, &badNote, sizeof(badNote)));
    EXPECT_FALSE(b.dsp()->setData(Scratcher::installCurveKey, &badWhich, sizeof(badWhich)));
    EXPECT_FALSE(b.dsp()->setData(Scratcher::installCurveKey, &none, sizeof(none)));
    EXPECT_FALSE(b.dsp()->setData(Scratcher::installCurveKey, &empty, sizeof(empty)));
    EXPECT_FALSE(b.dsp()->setData(Scratcher::installCurveKey, &record, 8)) << "a record of the wrong size";
}

TEST(Scratcher, CurvesReplacedWhilePlayingAreFreedAtIdle)
{
    ScratchRig rig;
    rig.play(62, 100);
    std::vector<float> left, right;
    rig.driver.render({}, 4800, left, right);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(setText(rig.node, 6 + 3 * 62, "3\n0, 0, 0\n0.5, 0.4, 0.1\n4, 0, 0"));
        ASSERT_TRUE(setText(rig.node, 7 + 3 * 62, "2\n0, 1, 0\n4, 1, 0"));
        EXPECT_GE(rig.node->retiredCount(), 2);
        rig.driver.render({}, 2400, left, right);
        rig.node->idle();
        EXPECT_EQ(rig.node->retiredCount(), 0);
    }
    rig.driver.render({}, 4800, left, right);
    const SampleScan scan = scanSamples(left.data(), left.size());
    EXPECT_EQ(scan.nonFinite, 0);
    EXPECT_GT(scan.peak, 0.01f) << "the note plays on along the new curves";
}

TEST(Scratcher, WithoutContentNothingStartsAndTheBlockIsSilent)
{
    TestPatch patch;
    BlockDriver driver(patch, "Scratcher");
    xvDSP* node = driver.dsp();
    const xvEvent on = noteStart(60, 100);
    EXPECT_EQ(node->processEvent(&on), 1);
    std::vector<float> left(64), right(64);
    float* out[2] = {left.data(), right.data()};
    std::uint64_t flags = xvProcessFlags::inputSilent;
    node->process(out, out, 64, &flags, 0);
    EXPECT_TRUE(flags & xvProcessFlags::outputSilent);
    EXPECT_EQ(static_cast<Scratcher*>(node)->getPlayingNote(), -1);
    // Sound that parts before it wrote passes by, still marked as sound.
    flags = 0;
    node->process(out, out, 64, &flags, 0);
    EXPECT_FALSE(flags & xvProcessFlags::outputSilent);

    // A failed load answers true and keeps the sample there is.
    ScratchSample sample;
    EXPECT_TRUE(setText(node, Scratcher::contentKey, sample.path));
    EXPECT_TRUE(setText(node, Scratcher::contentKey, sample.path + ".missing"));
    EXPECT_EQ(textOf(node, Scratcher::contentKey).c_str(), sample.path);
    // A note without both curves starts nothing.
    const xvEvent bare = noteStart(61, 100);
    node->processEvent(&bare);
    EXPECT_EQ(static_cast<Scratcher*>(node)->getPlayingNote(), -1);
    const xvEvent other = raw(0x05, 0, 0);
    EXPECT_EQ(node->processEvent(&other), 0);
}

TEST(Scratcher, SteadyRenderAllocatesNothing)
{
    ScratchRig rig;
    std::vector<TimedEvent> events;
    for (int i = 0; i < 300; ++i)
    {
        const int note = 60 + 2 * (i % 3);
        events.push_back({i * 400, noteStart(note, 40 + i % 80)});
        events.push_back({i * 400 + 300, noteStop(note)});
        if (i % 9 == 4)
            events.push_back({i * 400 + 50, pitchBend(static_cast<float>(i % 5) / 2.0f - 1.0f)});
    }
    std::sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    std::vector<float> left(256), right(256);
    std::size_t next = 0;
    rig.driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
    std::uint64_t allocations = 0;
    {
        V3Test::AllocationCounter counter;
        for (int b = 0; b < 400; ++b)
            rig.driver.renderBlock(left.data(), right.data(), 256, events.data(), events.size(), next);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(next, events.size() / 2);
}
} // namespace
