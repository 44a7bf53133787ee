// VI6: the shared phrase through the test host, the table, the engine's parameters and keyed data,
// the effect slots on real library effects, the voice filters, operators and events.

#include "dsp/core/xvParameterType.h"
#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/synths/vi6/VI6.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/PhraseChecks.h"
#include "tests/support/dsp/TestPatch.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "dsp/blocks/content/ContentCache.h"

namespace
{
using namespace J5Test;
using Olvex::J5M::VI6::VI6;
using Olvex::J5M::VI6::VI6Voice;

const std::string vi6PhrasePath = std::string(V3_SOURCE_DIR) + "/tests/data/synths/phrase.mid";

using Vi6Render = PhraseRender;

Vi6Render renderVi6Phrase(float rate, int block)
{
    Vi6Render r = renderPhrase(vi6PhrasePath, "VI6", rate, block);
    EXPECT_EQ(r.error, "");
    return r;
}

/** A VI6 on a test patch, driven one block at a time. */
struct Vi6Rig
{
    explicit Vi6Rig(float rate = 48000.0f, int block = 256) : driver(patch, "VI6", rate, block), block(block) {}
    VI6& engine() { return *static_cast<VI6*>(driver.dsp()); }
    int send(const xvEvent& e, std::int32_t offset = 0)
    {
        xvEvent copy = e;
        copy.frameOffset = offset;
        return engine().processEvent(&copy);
    }
    std::vector<float> render(std::int64_t frames, std::vector<float>* rightOut = nullptr)
    {
        std::vector<float> l(static_cast<std::size_t>(frames)), r(l.size());
        for (std::int64_t done = 0; done < frames;)
        {
            const std::int64_t n = std::min<std::int64_t>(block, frames - done);
            std::size_t none = 0;
            driver.renderBlock(l.data() + done, r.data() + done, n, nullptr, 0, none);
            done += n;
        }
        if (rightOut)
            *rightOut = r;
        return l;
    }
    VI6Voice* firstVoice() { return static_cast<VI6Voice*>(engine().firstVoice()); }
    TestPatch patch;
    BlockDriver driver;
    int block;
};

float rms(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

std::string valueText(VI6& e, int row, float n)
{
    char text[64] = {};
    e.getParameterInfo(row)->type->getDisplayText(text, sizeof(text), n);
    return text;
}

// The sound through the test host ----

TEST(VI6Phrase, PlaysInTuneEndsSilentAndBalances)
{
    const Vi6Render r = renderVi6Phrase(48000.0f, 512);
    ASSERT_FALSE(r.left.empty());
    const double hz = autocorrelationPitch(r.left.data(), 9600, 43200, 48000.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    // The pedal lets the last keys go at 2.75 s; the default release is 10 + 4990 x 0.25 ms.
    const std::size_t quietFrom = silentFrom(r.left.data(), r.left.size(), 3.1623e-5f);
    EXPECT_GT(quietFrom, static_cast<std::size_t>(2.75 * 48000));
    EXPECT_LE(quietFrom, static_cast<std::size_t>((2.75 + 1.2575 + 0.01) * 48000));
    J5Test::expectBoundedAndAudible(r.left, r.right, 0.02f);
    EXPECT_GT(r.ledger.granted, 0);
    EXPECT_TRUE(r.ledger.balanced()) << r.ledger.granted << " granted, " << r.ledger.returned << " returned";
    EXPECT_EQ(r.activeAfter, 0);
}

TEST(VI6Phrase, OtherRateAndBlockSizesGiveTheSameSound)
{
    const Vi6Render one = renderVi6Phrase(44100.0f, 1);
    const Vi6Render big = renderVi6Phrase(44100.0f, 4096);
    ASSERT_EQ(one.left.size(), big.left.size());
    const float worst = J5Test::largestDifference(one.left, big.left);
    // Voices tick on their own 64-frame clock from note start, so the block size changes nothing.
    EXPECT_LT(worst, 1e-6f);
    const double hz = autocorrelationPitch(one.left.data(), 8820, 39690, 44100.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / 220.0), 0.0, 5.0) << hz << " Hz";
    EXPECT_TRUE(one.ledger.balanced());
    EXPECT_TRUE(big.ledger.balanced());
}

TEST(VI6Phrase, SteadyStateRenderingNeverAllocates)
{
    Vi6Rig rig(48000.0f, 128);
    rig.engine().setParameter(627, 0.25f); // "3" voices: the fourth note steals
    rig.render(256);
    std::vector<float> l(128), r(128);
    V3Test::AllocationCounter counter;
    for (int i = 0; i < 200; ++i)
    {
        if (i % 10 == 0)
            rig.send(noteStart(48 + i % 24, 100), i % 7);
        if (i % 10 == 5)
            rig.send(noteStop(48 + (i - 5) % 24), 3);
        if (i % 50 == 25)
            rig.send(controller(64, i % 100 < 50 ? 127 : 0));
        std::size_t none = 0;
        rig.driver.renderBlock(l.data(), r.data(), 128, nullptr, 0, none);
    }
    EXPECT_EQ(counter.count(), 0u);
}

// Table ----

TEST(VI6Table, RowsIdsLabelsAndDefaults)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    static_assert(alignof(VI6) == 32);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&e) % 32, 0u) << "the registry creates it with aligned new";
    EXPECT_EQ(e.getCount(0), 702);
    EXPECT_EQ(e.getCount(1), 702);
    EXPECT_EQ(e.getParameterInfo(702), nullptr);
    for (int i = 0; i < 702; ++i)
        ASSERT_EQ(e.getParameterInfo(i)->index, i);
    EXPECT_EQ(e.findParameter("22", 0), 22);
    EXPECT_EQ(e.findParameter("Ratio1", 0), -1) << "labels are not ids";
    EXPECT_STREQ(e.getParameterInfo(22)->label, "Ratio1");
    EXPECT_STREQ(e.getParameterInfo(31)->label, "FM12");
    EXPECT_STREQ(e.getParameterInfo(70)->label, "Mix2-4");
    EXPECT_STREQ(e.getParameterInfo(101)->label, "Decay11");
    EXPECT_STREQ(e.getParameterInfo(78)->label, "LFO1 Speed");
    EXPECT_STREQ(e.getParameterInfo(171)->label, "Effect1 Mod");
    EXPECT_STREQ(e.getParameterInfo(628)->label, "OpEnabled1");
    EXPECT_STREQ(e.getParameterInfo(697)->label, "FX1 Enable");
    EXPECT_STREQ(e.getParameterInfo(443)->id, "--");
    EXPECT_STREQ(e.getParameterInfo(696)->description, "%");
    EXPECT_STREQ(e.getParameterInfo(695)->description, "");
    EXPECT_EQ(e.getParameterInfo(300)->group, (300 - 222) / 6 + 14);
    EXPECT_NEAR(e.getParameterInfo(0)->type->normalisedToValue(0.25f), -18.1f, 0.05f);
    EXPECT_EQ(valueText(e, 0, 0.25f), "-18.1 dB");
    EXPECT_FLOAT_EQ(e.getParameterInfo(22)->type->normalisedToValue(e.getParameterInfo(22)->defaultValue), 1.0f);
    EXPECT_FLOAT_EQ(e.getParameterInfo(23)->type->normalisedToValue(0.5f), 0.0f);
    EXPECT_EQ(valueText(e, 627, 0.75f), "6 ");
    EXPECT_EQ(e.getParameterInfo(624)->type->normalisedToIndex(0.2f), 5);
    EXPECT_EQ(e.getParameterInfo(623)->type->normalisedToIndex(0.0f), 2);
    int count = 0;
    const char* const* items = e.getParameterInfo(223)->type->getItems(&count);
    ASSERT_EQ(count, 222);
    EXPECT_STREQ(items[7], "FM Scaling");
    EXPECT_STREQ(items[31], "FM12");
    EXPECT_EQ(e.getParameterInfo(223)->type->normalisedToIndex(e.getParameterInfo(223)->defaultValue), 7);
    e.getParameterInfo(222)->type->getItems(&count);
    EXPECT_EQ(count, 36);
    EXPECT_EQ(valueText(e, 220, 1.0f), "OFF");
    e.setParameter(437, 1.0f);
    EXPECT_EQ(valueText(e, 220, 1.0f), "5000.00 ms");
}

TEST(VI6Table, EveryEngineHasItsOwnRows)
{
    Vi6Rig a, b;
    a.engine().setParameter(429, 1.0f);
    EXPECT_NE(a.engine().getParameterInfo(78)->type, b.engine().getParameterInfo(78)->type);
    int count = 0;
    b.engine().getParameterInfo(223)->type->getItems(&count);
    EXPECT_EQ(count, 222) << "the target list is built once and shared";
}

// Engine ----

TEST(VI6Engine, PolyphonyItemsGiveVoiceLimits)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    const struct
    {
        float n;
        int limit;
        bool retrigger;
    } cases[] = {{0.0f, 1, false}, {0.125f, 1, true}, {0.25f, 2, false}, {0.875f, 7, false}, {1.0f, 64, false}};
    for (const auto& c : cases)
    {
        e.setParameter(627, c.n);
        EXPECT_EQ(e.getVoiceLimit(), c.limit) << c.n;
        EXPECT_EQ(e.isMonoRetrigger(), c.retrigger) << c.n;
    }
}

TEST(VI6Engine, LegacyStateConversionsAndSuspension)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    // The version number travels in place of the data pointer and is never dereferenced.
    ASSERT_TRUE(e.setData(fourcc("opbs"), reinterpret_cast<const void*>(std::intptr_t{1}), 0));
    EXPECT_TRUE(e.isSuspended());
    e.setParameter(627, 0.25f);
    EXPECT_FLOAT_EQ(e.getParameter(627), 0.5f);
    EXPECT_EQ(e.getVoiceLimit(), 4);
    e.setParameter(627, 0.99f);
    EXPECT_FLOAT_EQ(e.getParameter(627), 1.0f);
    e.setParameter(415, 1.0f);
    EXPECT_FLOAT_EQ(e.getParameter(415), 0.0f) << "legacy TempoSync inverts";
    // Suspended output fades by 0.89 per frame from the last pair.
    e.setRowMeter(3, 0.5f, 0.25f);
    std::vector<float> l = rig.render(4);
    EXPECT_FLOAT_EQ(l[0], 0.0f);
    ASSERT_TRUE(e.setData(fourcc("opas"), nullptr, 0));
    EXPECT_FALSE(e.isSuspended());
    std::int64_t size = -1;
    const auto* meter = static_cast<const float*>(e.getData(fourcc("im00") + 3, &size));
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_FLOAT_EQ(*meter, 0.0f) << "'opas' clears the meters";
    e.setParameter(415, 1.0f);
    EXPECT_FLOAT_EQ(e.getParameter(415), 1.0f);
    ASSERT_TRUE(e.setData(fourcc("opbs"), reinterpret_cast<const void*>(std::intptr_t{3}), 0));
    e.setParameter(627, 0.25f);
    EXPECT_FLOAT_EQ(e.getParameter(627), 0.25f) << "version 3 is current";
    e.setData(fourcc("opas"), nullptr, 0);
}

TEST(VI6Engine, SuspendedOutputFadesFromTheLastPair)
{
    Vi6Rig rig(48000.0f, 64);
    VI6& e = rig.engine();
    rig.send(noteStart(69, 127));
    std::vector<float> l = rig.render(2048);
    float last = l.back();
    int tries = 0;
    while (std::fabs(last) < 0.01f && tries++ < 64)
        last = rig.render(1).back();
    ASSERT_GT(std::fabs(last), 0.01f);
    e.setData(fourcc("opbs"), reinterpret_cast<const void*>(std::intptr_t{3}), 0);
    l = rig.render(3);
    EXPECT_NEAR(l[0], last * 0.89f, 1e-6f);
    EXPECT_NEAR(l[2], last * 0.89f * 0.89f * 0.89f, 1e-6f);
    e.setData(fourcc("opas"), nullptr, 0);
    EXPECT_TRUE(rig.driver.ledger().balanced());
}

TEST(VI6Engine, EventsDuringStateLoadingWaitForIt)
{
    Vi6Rig rig(48000.0f, 64);
    VI6& e = rig.engine();
    e.setData(fourcc("opbs"), reinterpret_cast<const void*>(std::intptr_t{3}), 0);
    rig.send(noteStart(57, 100));
    rig.render(256);
    EXPECT_EQ(rig.firstVoice(), nullptr) << "no voice starts while a state is applied";
    e.setData(fourcc("opas"), nullptr, 0);
    rig.render(256);
    ASSERT_NE(rig.firstVoice(), nullptr) << "the note was kept";
    EXPECT_EQ(rig.firstVoice()->note, 57);
}

TEST(VI6Engine, VoiceCostFollowsOperatorsAndFilters)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    EXPECT_EQ(e.getVoiceCost(), 8);
    for (int k = 0; k < 4; ++k)
        e.setParameter(628 + k, 1.0f);
    e.setParameter(426, 0.1f);
    e.setParameter(427, 0.5f);
    EXPECT_EQ(e.getVoiceCost(), 48) << "8 x (4 operators + 2 filters); no attack sample without a content cache";
    e.setParameter(426, 0.0f);
    EXPECT_EQ(e.getVoiceCost(), 40);
}

TEST(VI6Engine, NoteCountersWrapAndPingPong)
{
    Olvex::J5M::VI6::NoteCounter c;
    c.setRange(2);
    c.mode = 0;
    const float wrap[] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (float w : wrap)
        EXPECT_FLOAT_EQ(c.next(), w);
    c.setRange(3);
    c.mode = 2;
    const float ping[] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f};
    for (float p : ping)
        EXPECT_FLOAT_EQ(c.next(), p);
    c.setRange(5);
    c.mode = 1;
    for (int i = 0; i < 50; ++i)
    {
        const float r = c.next() * 4.0f;
        EXPECT_FLOAT_EQ(r, std::round(r));
    }
}

TEST(VI6Engine, ShaperCurves)
{
    const struct
    {
        int kind;
        float x, y;
    } cases[] = {{0, 0.3f, 0.3f},     {1, 0.5f, 0.25f},  {2, 0.5f, 0.125f}, {3, 0.5f, 0.75f},   {4, 0.5f, 0.875f},
                 {5, 0.25f, 0.5f},    {6, 0.125f, 0.5f}, {7, 0.5f, 0.5f},   {8, 0.25f, 0.0656128f}, {9, 0.2f, 1.0f},
                 {10, 0.5f, 0.0f},    {11, 0.7f, 1.0f},  {12, 0.25f, 1.0f}, {13, 0.75f, 0.0f},  {14, 0.75f, 1.0f},
                 {99, 0.3f, 0.3f}};
    for (const auto& c : cases)
        EXPECT_NEAR(VI6::shapeModulation(c.x, c.kind), c.y, 1e-3f) << "kind " << c.kind;
}

TEST(VI6Engine, LfoSyncSwitchesTheSpeedRowAndReportsIt)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    const auto* hz = e.getParameterInfo(78)->type;
    rig.driver.ledger().clear();
    e.setParameter(429, 1.0f);
    EXPECT_EQ(e.getParameterInfo(78)->type->getKind(), Olvex::J5M::xvParameterType::kindString);
    bool reported = false;
    const ObserverLedger& led = rig.driver.ledger();
    for (int i = 0; i < led.count; ++i)
        reported = reported || (led.entries[i].kind == 3 && led.entries[i].index == 78);
    EXPECT_TRUE(reported);
    e.setParameter(429, 0.0f);
    EXPECT_EQ(e.getParameterInfo(78)->type, hz);
    // Set off the owner thread: the row follows at the next idle.
    std::thread other([&] { e.setParameter(432, 1.0f); });
    other.join();
    EXPECT_NE(e.getParameterInfo(83)->type->getKind(), Olvex::J5M::xvParameterType::kindString);
    e.idle();
    EXPECT_EQ(e.getParameterInfo(83)->type->getKind(), Olvex::J5M::xvParameterType::kindString);
}

TEST(VI6Engine, BadInputIsRefusedQuietly)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    const std::int32_t before = e.getChangeCount();
    e.setParameter(702, 0.5f);
    e.setParameter(-1, 0.5f);
    e.setParameter(100000, 0.5f);
    EXPECT_EQ(e.getChangeCount(), before);
    EXPECT_EQ(e.getParameter(702), 0.0f);
    e.setParameter(16, std::nanf(""));
    EXPECT_TRUE(std::isfinite(e.getParameter(16)));
    EXPECT_FALSE(e.setData(703, nullptr, 5));
    EXPECT_FALSE(e.setData(703, "", 1));
    EXPECT_FALSE(e.setData(703, "/no/such/folder", 16));
    EXPECT_FALSE(e.setData(fourcc("abcd"), nullptr, 0));
    EXPECT_TRUE(e.setData(fourcc("chnk"), nullptr, 0));
    std::int64_t size = -1;
    EXPECT_NE(e.getData(fourcc("im00") + 31, &size), nullptr) << "row 31's key ends in 'O'";
    EXPECT_EQ(static_cast<char>((fourcc("im00") + 31) & 0xFF), 'O');
    EXPECT_EQ(e.getData(fourcc("im00") + 32, &size), nullptr);
    EXPECT_EQ(size, 0);
    // No attack list: row 436 has no items and selects nothing.
    int count = -1;
    e.getParameterInfo(436)->type->getItems(&count);
    EXPECT_EQ(count, 0);
}

TEST(VI6Engine, AttackNamesStayInsideTheAttacksFolder)
{
    EXPECT_EQ(VI6::attackSamplePath("/c", "Pluck"), "/c/Attacks/Pluck.wav");
    for (const char* bad : {"..", "../secret", "/etc/passwd", "a/b", "a\\b", ".", "", "C:x"})
        EXPECT_EQ(VI6::attackSamplePath("/c", bad), "") << bad;
    EXPECT_EQ(VI6::attackSamplePath("/c", std::string("a\0b", 3)), "");
}

// Effect slots ----

TEST(VI6Slots, DelayFillsTheRowsAndMirrorsMix)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    e.setParameter(438, e.getParameterInfo(438)->type->indexToNormalised(5));
    ASSERT_NE(e.slot(0).effect.load(), nullptr);
    EXPECT_STREQ(e.getParameterInfo(443)->id, "Mode");
    EXPECT_STREQ(e.getParameterInfo(451)->id, "Mix");
    EXPECT_EQ(e.getParameterInfo(451)->index, 451);
    EXPECT_EQ(e.getParameterInfo(451)->group, 48);
    EXPECT_FALSE(e.isParameterHidden(451));
    EXPECT_TRUE(e.isParameterHidden(452));
    EXPECT_TRUE(e.isParameterHidden(478));
    EXPECT_TRUE(e.isParameterHidden(479)) << "slot 1 has no effect: its count is 0";
    EXPECT_TRUE(e.isTempoSyncable(451));
    EXPECT_TRUE(e.isTempoSyncable(171));
    EXPECT_FALSE(e.isTempoSyncable(450));
    xvDSP* delay = e.slot(0).effect.load();
    EXPECT_FLOAT_EQ(e.getParameter(171), delay->getParameter(8));
    e.setParameter(451, 0.3f);
    EXPECT_FLOAT_EQ(delay->getParameter(8), 0.3f);
    EXPECT_FLOAT_EQ(e.getParameter(171), 0.3f);
    e.setParameter(171, 0.7f);
    EXPECT_FLOAT_EQ(e.getParameter(451), 0.7f);
    EXPECT_FLOAT_EQ(delay->getParameter(8), 0.3f) << "the effect follows at the next control tick";
    rig.render(128);
    EXPECT_FLOAT_EQ(delay->getParameter(8), 0.7f);
    // Tape Delay: 33 rows, mirrored "Mix" is its row 12.
    e.setParameter(441, e.getParameterInfo(441)->type->indexToNormalised(6));
    EXPECT_EQ(e.slot(3).parameterCount.load(), 33);
    EXPECT_TRUE(e.isTempoSyncable(551 + 12));
}

TEST(VI6Slots, SwitchingOffClearsTheTailAndOffDeletesTheEffect)
{
    Vi6Rig rig(48000.0f, 256);
    VI6& e = rig.engine();
    e.setParameter(438, e.getParameterInfo(438)->type->indexToNormalised(5));
    rig.send(noteStart(69, 127));
    rig.render(2048);
    rig.send(noteStop(69));
    rig.render(48000 * 2); // voice gone, delay tail remains for a while
    ASSERT_EQ(e.firstVoice(), nullptr);
    std::vector<float> tail = rig.render(4096);
    const float before = rms(tail, 0, tail.size());
    e.setParameter(697, 0.0f);
    e.setParameter(697, 1.0f);
    std::vector<float> after = rig.render(4096);
    EXPECT_LT(rms(after, 0, after.size()), std::max(before * 1e-3f, 1e-9f)) << "before " << before;
    EXPECT_NE(e.slot(0).effect.load(), nullptr) << "the effect stays installed";
    EXPECT_FALSE(e.isParameterHidden(443));
    rig.driver.ledger().clear();
    e.setParameter(438, 0.0f);
    EXPECT_EQ(e.slot(0).effect.load(), nullptr);
    EXPECT_STREQ(e.getParameterInfo(443)->id, "--");
    EXPECT_TRUE(e.isParameterHidden(443));
    EXPECT_GE(rig.driver.ledger().countOf(3), 36);
}

TEST(VI6Slots, TypeChosenOffTheOwnerThreadWaitsForIdle)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    std::thread other([&] { e.setParameter(440, e.getParameterInfo(440)->type->indexToNormalised(5)); });
    other.join();
    EXPECT_EQ(e.slot(2).effect.load(), nullptr);
    EXPECT_STREQ(e.getParameterInfo(515)->id, "--");
    e.setParameter(515, 0.4f);
    EXPECT_FLOAT_EQ(e.getParameter(515), 0.4f) << "kept by the engine meanwhile";
    e.idle();
    ASSERT_NE(e.slot(2).effect.load(), nullptr);
    EXPECT_STREQ(e.getParameterInfo(515)->id, "Mode");
    EXPECT_FLOAT_EQ(e.getParameter(515), e.slot(2).effect.load()->getParameter(0)) << "replaced by the new effect's default";
}

TEST(VI6Slots, EveryListedEffectBuildsAndRenders)
{
    Vi6Rig rig(48000.0f, 64);
    VI6& e = rig.engine();
    rig.send(noteStart(57, 100));
    for (int type = 1; type < VI6::effectTypeCount; ++type)
    {
        e.setParameter(441, e.getParameterInfo(441)->type->indexToNormalised(type));
        ASSERT_NE(e.slot(3).effect.load(), nullptr) << VI6::effectClassName(type);
        EXPECT_LE(e.slot(3).parameterCount.load(), VI6::slotRows) << VI6::effectClassName(type);
        const std::vector<float> l = rig.render(256);
        const SampleScan scan = scanSamples(l.data(), l.size());
        EXPECT_EQ(scan.nonFinite, 0) << VI6::effectClassName(type);
    }
    e.setParameter(441, 0.0f);
}

// Filters ----

TEST(VI6Filters, TypeTablesAndDriveZeroGain)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    e.setParameter(426, e.getParameterInfo(426)->type->indexToNormalised(1)); // LP4
    e.setParameter(427, e.getParameterInfo(427)->type->indexToNormalised(9)); // HP4
    rig.send(noteStart(57, 100));
    rig.render(64);
    VI6Voice* v = rig.firstVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->filter1Active && v->filter2Active);
    EXPECT_FLOAT_EQ(v->tap[4][0], 1.0f);
    const float hp4[5] = {1, -4, 6, -4, 1};
    for (int t = 0; t < 5; ++t)
        EXPECT_FLOAT_EQ(v->tap[t][1], hp4[t]);
    // A small constant on both lanes: LP4 settles at 4.15 x 4 x (D x) with D = c = 0.0625
    // (Drive 0, Resonance 0); HP4 goes to 0. Lane 2 passes through.
    for (int block = 0; block < 200; ++block)
    {
        for (auto& f : e.busScratch)
            f = Olvex::J5M::VI6::Lanes{{0.01f, 0.01f, 0.01f, 0.0f}};
        v->renderFilters(64);
    }
    const float u0 = 0.0625f * 0.01f;
    const float u = u0 + u0 * u0 * (0.3f - u0);
    EXPECT_NEAR(e.busScratch[63][0], 4.15f * 4.0f * u, 1e-5f);
    EXPECT_NEAR(e.busScratch[63][1], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(e.busScratch[63][2], 0.01f);
}

TEST(VI6Filters, OffLeavesTheBusUntouched)
{
    Vi6Rig rig;
    rig.send(noteStart(57, 100));
    rig.render(64);
    VI6Voice* v = rig.firstVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->filter1Active || v->filter2Active);
    for (auto& f : rig.engine().busScratch)
        f = Olvex::J5M::VI6::Lanes{{0.3f, -0.2f, 0.1f, 0.0f}};
    v->filterBlock(64);
    EXPECT_FLOAT_EQ(rig.engine().busScratch[10][0], 0.3f);
    EXPECT_FLOAT_EQ(rig.engine().busScratch[10][1], -0.2f);
}

// Voice ----

TEST(VI6Voice, ScalingZeroMakesOperatorsIndependent)
{
    auto renderWith = [](bool fm) {
        Vi6Rig rig;
        VI6& e = rig.engine();
        e.setParameter(629, 1.0f); // operator 2 on, not sent to a bus
        e.setParameter(22 + 14 + 5, 0.0f);
        e.setParameter(22 + 14, 3.0f / 64.0f);
        e.setParameter(7, 0.0f);
        if (fm)
            e.setParameter(31, 1.0f); // FM12 at full depth
        rig.send(noteStart(57, 100));
        return rig.render(4096);
    };
    const std::vector<float> plain = renderWith(false), modulated = renderWith(true);
    for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_FLOAT_EQ(plain[i], modulated[i]) << i;
}

TEST(VI6Voice, FmScalingOnChangesTheSound)
{
    Vi6Rig a, b;
    for (Vi6Rig* r : {&a, &b})
    {
        r->engine().setParameter(629, 1.0f);
        r->engine().setParameter(22 + 14 + 5, 0.0f);
        r->engine().setParameter(7, 1.0f);
    }
    b.engine().setParameter(31, 1.0f);
    a.send(noteStart(57, 100));
    b.send(noteStart(57, 100));
    const std::vector<float> x = a.render(4096), y = b.render(4096);
    float diff = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
        diff = std::max(diff, std::fabs(x[i] - y[i]));
    EXPECT_GT(diff, 0.01f);
}

TEST(VI6Voice, RatioZeroLeavesOnlyTheOffset)
{
    for (int key : {40, 57, 80})
    {
        Vi6Rig rig;
        VI6& e = rig.engine();
        e.setParameter(22, 0.0f);
        e.setParameter(23, 0.5f + 1000.0f / 19998.0f); // +1000 Hz
        rig.send(noteStart(key, 100));
        const std::vector<float> l = rig.render(24000);
        const double hz = autocorrelationPitch(l.data(), 4800, 20000, 48000.0, 200.0, 4000.0);
        EXPECT_NEAR(hz, 1000.0, 2.0) << key;
    }
}

TEST(VI6Voice, FormantRepeatsTheShape)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    e.setParameter(25, 0.2f); // r = 2: two shapes per cycle under the window
    rig.send(noteStart(57, 100));
    rig.render(2048);
    VI6Voice* v = rig.firstVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->formant.current[0], 2.0f);
    const std::vector<float> l = rig.render(9600);
    const double hz = fftPeakFrequency(l.data(), 0, 8192, 48000.0, 100.0, 2000.0);
    EXPECT_NEAR(hz, 440.0, 15.0);
}

TEST(VI6Voice, GlideEndsExactlyOnTheNewPitch)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    e.setParameter(216, 1.0f);     // glide on
    e.setParameter(215, 0.0f);     // not only legato
    e.setParameter(214, 0.2236f);  // about 100 ms
    rig.send(noteStart(57, 100));
    rig.render(2048);
    rig.send(noteStart(69, 100));
    rig.render(256);
    VI6Voice* v = rig.firstVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->note, 69);
    EXPECT_GT(v->glideFactor, 0.5f);
    EXPECT_LT(v->glideFactor, 0.7f) << "starts from 220 / 440 and rises";
    rig.render(24000);
    EXPECT_EQ(v->glideFactor, 1.0f) << "not one step short of the target";
    const double hz = static_cast<double>(v->glideFactor) * v->increment.current[0] * 48000.0;
    EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 0.0, 0.5) << hz;
}

TEST(VI6Voice, VelocityZeroIsIgnoredAndReleaseEndsTheVoice)
{
    Vi6Rig rig;
    rig.send(noteStart(57, 100));
    rig.render(512);
    ASSERT_NE(rig.firstVoice(), nullptr);
    rig.send(noteStart(57, 0));
    rig.render(512);
    ASSERT_NE(rig.firstVoice(), nullptr);
    EXPECT_EQ(rig.firstVoice()->state, 4);
    rig.send(noteStop(57));
    rig.render(48000 * 2);
    EXPECT_EQ(rig.firstVoice(), nullptr);
    EXPECT_TRUE(rig.driver.ledger().balanced());
}

TEST(VI6Voice, NoteStartDelayLongerThanTheChunkRendersNothingYet)
{
    Vi6Rig rig(48000.0f, 128);
    rig.send(noteStart(57, 100), 100);
    const std::vector<float> l = rig.render(128);
    for (int i = 0; i <= 100; ++i)
        ASSERT_EQ(l[static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_NE(rig.firstVoice(), nullptr);
}

// Events ----

TEST(VI6Events, LegatoRetunesAndFallsBack)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    e.setParameter(627, 0.0f); // Legato
    rig.render(64);
    rig.send(noteStart(57, 100));
    rig.render(4096);
    rig.send(noteStart(64, 100));
    rig.render(4096);
    VI6Voice* v = rig.firstVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->note, 64);
    EXPECT_EQ(v->nextOfUser, nullptr) << "one voice";
    EXPECT_NE(v->envelopes[0].stage, Olvex::J5M::SegmentEnvelope::kAttack) << "no envelope restart";
    rig.send(noteStop(64));
    rig.render(4096);
    ASSERT_NE(rig.firstVoice(), nullptr);
    EXPECT_EQ(rig.firstVoice()->note, 57);
    EXPECT_EQ(rig.firstVoice()->state, 4);
}

TEST(VI6Events, RetriggerRestartsTheOneVoice)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    e.setParameter(627, 0.125f); // Retrigger
    rig.render(64);
    rig.send(noteStart(57, 100));
    rig.render(4096);
    ASSERT_NE(rig.firstVoice(), nullptr);
    EXPECT_EQ(rig.firstVoice()->envelopes[0].stage, Olvex::J5M::SegmentEnvelope::kDecay2);
    rig.send(noteStart(60, 100));
    rig.render(64);
    VI6Voice* v = rig.firstVoice();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->note, 60);
    EXPECT_EQ(v->nextOfUser, nullptr) << "one voice";
    EXPECT_LT(v->envelopes[0].stage, Olvex::J5M::SegmentEnvelope::kDecay2) << "the envelopes restarted";
}

TEST(VI6Events, ControllersSurviveTheEngineTick)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    rig.send(noteStart(57, 100));
    rig.render(256);
    rig.send(controller(1, 127));
    rig.send(controller(4, 64));
    rig.render(1024);
    // The engine tick copies the newest voice's own sources, never its older controller copies.
    EXPECT_FLOAT_EQ(e.source(1), 1.0f);
    EXPECT_FLOAT_EQ(e.source(4), 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(rig.firstVoice()->sources[1], 1.0f);
}

TEST(VI6Events, AllNotesOffFadesVoicesAndEmptiesTheStack)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    rig.send(noteStart(57, 100));
    rig.send(noteStart(60, 100));
    rig.render(512);
    EXPECT_EQ(e.getHeldNotes().count(), 2);
    rig.send(controller(123, 0));
    EXPECT_EQ(e.getHeldNotes().count(), 0);
    rig.render(1024);
    EXPECT_EQ(rig.firstVoice(), nullptr);
    EXPECT_TRUE(rig.driver.ledger().balanced());
}

TEST(VI6Events, DeferredNoteOffLandsAtItsFrame)
{
    Vi6Rig rig(48000.0f, 512);
    rig.send(noteStart(57, 100));
    rig.render(512);
    rig.send(noteStop(57), 300);
    rig.engine().process(nullptr, nullptr, 0, nullptr, 0);
    EXPECT_EQ(rig.firstVoice()->state, 4) << "waits for frame 300";
    rig.render(512);
    EXPECT_EQ(rig.firstVoice()->state, 1);
}

TEST(VI6Events, AllSoundOffActsOnceUntilTheNextNote)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    rig.send(noteStart(57, 100));
    rig.render(512);
    rig.send(controller(120, 0));
    EXPECT_EQ(e.getAllSoundOffLatch(), 1);
    EXPECT_EQ(e.getHeldNotes().count(), 0);
    rig.render(2048);
    EXPECT_EQ(rig.firstVoice(), nullptr) << "10 ms fade";
    rig.send(controller(120, 0));
    EXPECT_EQ(e.getAllSoundOffLatch(), 1);
    rig.send(noteStart(60, 100));
    EXPECT_EQ(e.getAllSoundOffLatch(), 0);
    EXPECT_TRUE(rig.driver.ledger().balanced() || rig.firstVoice() != nullptr);
}

TEST(VI6Events, ResetControllersReleasesPedalHeldVoices)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    rig.send(controller(64, 127));
    rig.send(noteStart(57, 100));
    rig.render(512);
    rig.send(noteStop(57));
    rig.render(512);
    ASSERT_NE(rig.firstVoice(), nullptr);
    EXPECT_EQ(rig.firstVoice()->state, 2);
    rig.send(controller(1, 127));
    rig.send(controller(7, 64));
    rig.send(controller(121, 0));
    EXPECT_EQ(rig.firstVoice()->state, 1);
    EXPECT_EQ(e.getSustain(), 0);
    EXPECT_FLOAT_EQ(e.source(1), 0.0f);
    EXPECT_FLOAT_EQ(e.source(2), 1.0f);
    EXPECT_FLOAT_EQ(e.getVolumeFactor(), 6.0f);
}

TEST(VI6Events, PitchBendAndVolume)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    rig.send(pitchBend(0.5f, 2, 12));
    EXPECT_NEAR(e.getPitchBendFactor(), std::exp2(1.0f / 12.0f), 1e-5f);
    rig.send(pitchBend(-1.0f, 2, 12));
    EXPECT_NEAR(e.getPitchBendFactor(), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(e.source(10), 0.0f);
    rig.send(controller(7, 127));
    EXPECT_NEAR(e.getVolumeFactor(), 6.0f, 1e-4f);
    EXPECT_EQ(rig.send(raw(0x90, 60, 100)), 0);
    EXPECT_EQ(rig.send(raw(0xE0, 0, 64)), 0);
}

TEST(VI6Modulation, MatrixRowsApplyTheirTypes)
{
    Vi6Rig rig;
    VI6& e = rig.engine();
    // Row 1: Mod Wheel -> Global Level, Bipolar; Min above Max inverts.
    const auto* sourceType = e.getParameterInfo(222)->type;
    const auto* targetType = e.getParameterInfo(223)->type;
    e.setParameter(222, sourceType->indexToNormalised(1));
    e.setParameter(223, targetType->indexToNormalised(0));
    e.setParameter(224, 1.0f);
    e.setParameter(227, 0.0f);
    e.setParameter(176, 0.5f);
    rig.send(controller(1, 127));
    rig.render(128);
    EXPECT_NEAR(e.modulatedValue(nullptr, 0), 0.25f + 0.5f, 1e-5f);
    e.setParameter(225, 1.0f);
    e.setParameter(226, 0.0f); // min 1, max 0: inverted
    rig.render(128);
    EXPECT_NEAR(e.modulatedValue(nullptr, 0), 0.0f, 1e-5f);
    std::int64_t size = 0;
    EXPECT_FLOAT_EQ(*static_cast<const float*>(e.getData(fourcc("im00"), &size)), 1.0f);
    // Unipolar (reverse) from a source at 0 drives the target to 1.
    e.setParameter(225, 0.0f);
    e.setParameter(226, 1.0f);
    e.setParameter(227, e.getParameterInfo(227)->type->indexToNormalised(3));
    e.setParameter(176, 1.0f);
    rig.send(controller(1, 0));
    rig.render(128);
    EXPECT_NEAR(e.modulatedValue(nullptr, 0), 1.0f, 1e-5f);
}
} // namespace

// Sample layer (last in this file: the attack list is filled once per process) ----

namespace
{
/** A test patch that offers a content cache, so the layer can load its attack samples. */
class CachePatch : public TestPatch
{
public:
    Olvex::J5M::ContentCache* getContentCache() noexcept override { return &cache; }
    Olvex::J5M::ContentCache cache;
};

void put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

/** A 16-bit mono WAV of a 440 Hz sine at 48 kHz, root key 69, optionally looped whole. */
std::vector<std::uint8_t> sineWav(int frames, bool looped)
{
    std::vector<std::uint8_t> fmt, data, smpl;
    put32(fmt, 0x00010001u); // PCM, one channel
    put32(fmt, 48000);
    put32(fmt, 96000);
    put32(fmt, 0x00100002u); // block 2, 16 bits
    for (int i = 0; i < frames; ++i)
    {
        const auto v = static_cast<std::int16_t>(std::lround(16000.0 * std::sin(2.0 * 3.141592653589793 * 440.0 * i / 48000.0)));
        data.push_back(static_cast<std::uint8_t>(v & 0xFF));
        data.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    const std::uint32_t smplWords[] = {0, 0, 20833, 69, 0, 0, 0, looped ? 1u : 0u, 0, 0, 0, 0, static_cast<std::uint32_t>(frames - 1), 0, 0};
    for (std::uint32_t w : smplWords)
        put32(smpl, w);
    std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F'};
    put32(wav, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + smpl.size() + 8 + data.size()));
    for (char c : std::string("WAVEfmt "))
        wav.push_back(static_cast<std::uint8_t>(c));
    put32(wav, static_cast<std::uint32_t>(fmt.size()));
    wav.insert(wav.end(), fmt.begin(), fmt.end());
    for (char c : std::string("smpl"))
        wav.push_back(static_cast<std::uint8_t>(c));
    put32(wav, static_cast<std::uint32_t>(smpl.size()));
    wav.insert(wav.end(), smpl.begin(), smpl.end());
    for (char c : std::string("data"))
        wav.push_back(static_cast<std::uint8_t>(c));
    put32(wav, static_cast<std::uint32_t>(data.size()));
    wav.insert(wav.end(), data.begin(), data.end());
    return wav;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

/** "Attacks" with list.txt and two generated samples, in a fresh folder below the test's own,
    removed at the end. */
struct AttackFolder
{
    AttackFolder()
    {
        std::string pattern = (V3Test::testTemp() / "vi6attacksXXXXXX").string();
        const char* dir = mkdtemp(pattern.data());
        EXPECT_NE(dir, nullptr);
        root = dir != nullptr ? dir : V3Test::testTemp().string();
        const std::string attacks = root + "/Attacks";
        EXPECT_EQ(mkdir(attacks.c_str(), 0700), 0);
        const std::string list = "None|Loop|Once|Text|../Attacks/Loop";
        writeFile(attacks + "/list.txt", std::vector<std::uint8_t>(list.begin(), list.end()));
        writeFile(attacks + "/Loop.wav", sineWav(4800, true));
        writeFile(attacks + "/Once.wav", sineWav(2400, false));
        const std::string text = "not a sample";
        writeFile(attacks + "/Text.wav", std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    ~AttackFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root + "/Attacks", ec);
        std::filesystem::remove(root, ec);
    }
    AttackFolder(const AttackFolder&) = delete;
    AttackFolder& operator=(const AttackFolder&) = delete;

    std::string root;
};

TEST(VI6SampleLayer, AttackListSamplesCostAndLooping)
{
    const AttackFolder attacks;
    const std::string& folder = attacks.root;
    CachePatch patch;
    BlockDriver driver(patch, "VI6", 48000.0f, 256);
    ASSERT_TRUE(driver.valid());
    VI6& e = *static_cast<VI6*>(driver.dsp());
    int count = -1;
    EXPECT_FALSE(e.setData(703, "/no/such/folder", 16));
    e.getParameterInfo(436)->type->getItems(&count);
    EXPECT_EQ(count, 0) << "a missing list.txt leaves the list empty";
    e.setParameter(436, 1.0f);
    EXPECT_EQ(e.getVoiceCost(), 8);
    EXPECT_FALSE(e.setData(703, folder.c_str(), static_cast<std::int64_t>(folder.size() + 1))) << "703 answers false";
    e.getParameterInfo(436)->type->getItems(&count);
    ASSERT_EQ(count, 5);
    const auto* list = e.getParameterInfo(436)->type;
    e.setParameter(436, list->indexToNormalised(2)); // "Once"
    EXPECT_EQ(e.getVoiceCost(), 12);
    EXPECT_LT(e.getParameter(437), 0.5f);
    driver.ledger().clear();
    e.setParameter(436, list->indexToNormalised(1)); // "Loop": the switch follows the sample
    EXPECT_EQ(e.getVoiceCost(), 12);
    EXPECT_GE(e.getParameter(437), 0.5f);
    EXPECT_EQ(valueText(e, 220, 1.0f), "5000.00 ms");
    bool reported = false;
    for (int i = 0; i < driver.ledger().count; ++i)
        reported = reported || (driver.ledger().entries[i].kind == 3 && driver.ledger().entries[i].index == 437);
    EXPECT_TRUE(reported);
    e.setParameter(436, list->indexToNormalised(3)); // not a sample
    EXPECT_EQ(e.getVoiceCost(), 8);
    e.setParameter(436, list->indexToNormalised(4)); // leaves the folder: refused
    EXPECT_EQ(e.getVoiceCost(), 8);
    std::thread other([&] { e.setParameter(436, list->indexToNormalised(2)); });
    other.join();
    EXPECT_EQ(e.getVoiceCost(), 8) << "loaded only at idle";
    e.idle();
    EXPECT_EQ(e.getVoiceCost(), 12);
    e.setParameter(436, 0.0f);
    EXPECT_EQ(e.getVoiceCost(), 8);
}

TEST(VI6SampleLayer, LoopedLayerRestartsItsGainAtRelease)
{
    const AttackFolder attacks;
    const std::string& folder = attacks.root; // the list is already filled: same names
    CachePatch patch;
    BlockDriver driver(patch, "VI6", 48000.0f, 256);
    VI6& e = *static_cast<VI6*>(driver.dsp());
    e.setData(703, folder.c_str(), static_cast<std::int64_t>(folder.size()));
    e.setParameter(628, 0.0f); // operator 1 off: only the layer sounds
    e.setParameter(220, 0.1f); // 10 + 4990 x 0.01 = 59.9 ms
    e.setParameter(436, e.getParameterInfo(436)->type->indexToNormalised(1));
    ASSERT_GE(e.getParameter(437), 0.5f);
    std::vector<float> l(256), r(256);
    const std::vector<TimedEvent> on = {{0, noteStart(69, 127)}};
    std::size_t next = 0;
    driver.renderBlock(l.data(), r.data(), 256, on.data(), on.size(), next);
    auto* v = static_cast<VI6Voice*>(e.firstVoice());
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 100; ++i)
        driver.renderBlock(l.data(), r.data(), 256, nullptr, 0, next);
    EXPECT_FLOAT_EQ(v->layerGain, 1.0f) << "a looped layer does not decay before release";
    EXPECT_GT(rms(l, 0, l.size()), 0.01f);
    const std::vector<TimedEvent> off = {{101 * 256, noteStop(69)}};
    next = 0;
    driver.renderBlock(l.data(), r.data(), 256, off.data(), off.size(), next);
    EXPECT_LT(v->layerGain, 1.0f);
    EXPECT_GT(v->layerGain, 0.8f) << "the release ramp starts from 1.0";
    for (int i = 0; i < 400; ++i)
        driver.renderBlock(l.data(), r.data(), 256, nullptr, 0, next);
    EXPECT_EQ(e.firstVoice(), nullptr) << "the release ramp reaches 0 and the voice ends";
    EXPECT_TRUE(driver.ledger().balanced());
}
} // namespace

namespace
{
TEST(VI6SampleLayer, EngineGoesWhileALayerPlays)
{
    const AttackFolder attacks;
    const std::string& folder = attacks.root;
    CachePatch patch;
    {
        BlockDriver driver(patch, "VI6", 48000.0f, 256);
        VI6& e = *static_cast<VI6*>(driver.dsp());
        e.setData(703, folder.c_str(), static_cast<std::int64_t>(folder.size()));
        e.setParameter(436, e.getParameterInfo(436)->type->indexToNormalised(1));
        std::vector<float> l(256), r(256);
        const std::vector<TimedEvent> on = {{0, noteStart(69, 127)}};
        std::size_t next = 0;
        driver.renderBlock(l.data(), r.data(), 256, on.data(), on.size(), next);
        auto* v = static_cast<VI6Voice*>(e.firstVoice());
        ASSERT_NE(v, nullptr);
        ASSERT_NE(v->player.sample, nullptr);
        EXPECT_EQ(e.getVoiceCost(), 12);
    }
    // The voice blocks stay in the pool; their samples were given back with the engine, so
    // the cache (gone before the pool) is not touched when the blocks go (AddressSanitizer).
    for (std::size_t i = 0; i < patch.getVoicePool()->getVoiceCount(); ++i)
        if (auto* v = dynamic_cast<VI6Voice*>(patch.getVoicePool()->voiceAt(i)))
            EXPECT_EQ(v->player.sample, nullptr);
}
} // namespace
