#include "dsp/synths/voices/StepSequencerV2.h"

#include "dsp/synths/J5VeskSynthDemo.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/dsp/RecorderNode.h"
#include "tests/support/dsp/TestPatch.h"
#include "tests/support/TestTemp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace stepSequencerV2Test
{
using namespace Olvex::J5M;
using namespace J5Test;
namespace fs = std::filesystem;

// The sequencer as part 0, a recording child (also part 1, the accessory target when asked to
// be), rendered in blocks at 48 kHz and 120 BPM: a 1/16 step is 6000 frames.
struct Rig
{
    TestPatch patch;
    StepSequencerV2* seq;
    RecorderNode* child;
    J5VeskSynthDemo* demo = nullptr;
    ObserverLedger ledger;
    PartRecord seqRec, childRec, demoRec;
    std::vector<ChildEntry> list;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);

    explicit Rig(bool target = false, bool withDemo = false)
    {
        patch.info.setSampleRate(48000.0f);
        patch.info.blockSize = 512;
        patch.info.setTempo(120.0);
        seq = new StepSequencerV2(&patch, &patch.info);
        child = new RecorderNode(&patch, &patch.info, target);
        patch.addPart(seq);
        patch.addPart(child);
        seqRec = {seq, 1};
        childRec = {child, 2};
        PartTree tree{&seqRec, {PartTree{&childRec, {}}}};
        if (withDemo)
        {
            demo = new J5VeskSynthDemo(&patch, &patch.info);
            patch.addPart(demo);
            demo->setObserver(new LedgerObserver(ledger));
            demo->setStreamInfo(&patch.info);
            demo->setParameter(1, 1.0f);
            demoRec = {demo, 2};
            tree.children.push_back(PartTree{&demoRec, {}});
        }
        list = buildChildList(tree);
        EXPECT_TRUE(sendChildList(seq, &list[0]));
        seq->setStreamInfo(&patch.info);
        seq->idle();
        seq->setParameter(0, 1.0f); // On
        block();                    // the reset that switching on asks for
        child->seen.clear();
        child->clock = 0;
    }
    void event(const xvEvent& e) { seq->processEvent(&e); }
    void block(std::int64_t frames = 512)
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        float* out[2] = {left.data(), right.data()};
        std::uint64_t flags = 0;
        if (demo)
            demo->releaseFinishedVoices(frames);
        seq->process(out, out, frames, &flags, 0);
    }
    void run(std::int64_t frames)
    {
        for (std::int64_t done = 0; done < frames; done += 512)
            block();
    }
    static float item(int i, int count) { return static_cast<float>(i) / static_cast<float>(count - 1); }
};

std::vector<std::int64_t> diffs(const std::vector<std::int64_t>& t)
{
    std::vector<std::int64_t> d;
    for (std::size_t i = 1; i < t.size(); ++i)
        d.push_back(t[i] - t[i - 1]);
    return d;
}

TEST(StepSequencerV2, DefaultsPlayANoteEverySixteenthOfAHeldKey)
{
    Rig r(false, true);
    EXPECT_NEAR(r.seq->gateValue(), 0.505f, 1e-6f);
    r.event(noteStart(60, 100));
    float peak = 0.0f;
    for (int i = 0; i < 120; ++i) // 61440 frames: ten steps
    {
        r.block();
        for (float v : r.left)
            peak = std::max(peak, std::fabs(v));
    }
    const auto ons = r.child->onFrames(), offs = r.child->offFrames();
    ASSERT_GE(ons.size(), 10u);
    EXPECT_EQ(ons[0], 0);
    const auto d = diffs(ons);
    EXPECT_NEAR(d[0], 6000, 1); // the grid's first step start carries the timing rule's +1
    for (std::size_t i = 1; i < d.size(); ++i)
        EXPECT_EQ(d[i], 6000) << i;
    for (std::size_t i = 0; i + 1 < ons.size() && i < offs.size(); ++i)
        EXPECT_NEAR(offs[i] - ons[i], 3030, 1) << i;
    for (int k : r.child->onKeys())
        EXPECT_EQ(k, 60);
    EXPECT_GT(peak, 0.05f); // the demo synth child sounds the notes
    EXPECT_GE(r.ledger.starts, 10);
    EXPECT_TRUE(r.seq->runsOnOwnClock());
    EXPECT_GT(r.seq->clockPosition(), 2.5);
    std::int64_t size = 0;
    const auto* last = static_cast<const std::int32_t*>(r.seq->getData(StepSequencerV2::lastStepKey, &size));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_GE(*last, 0);
}

TEST(StepSequencerV2, SwingGateAndLoop)
{
    {
        Rig r;
        r.seq->setParameter(6, 1.0f); // swing 100 %
        r.event(noteStart(60, 100));
        r.run(40000);
        const auto d = diffs(r.child->onFrames());
        ASSERT_GE(d.size(), 4u);
        EXPECT_NEAR(d[0], 8000, 2); // 1.33333 steps
        EXPECT_NEAR(d[1], 4000, 2); // 0.66667 steps
        EXPECT_NEAR(d[2], 8000, 2);
    }
    {
        Rig r;
        r.seq->setParameter(5, 1.0f); // gate 100 %, offset 0
        r.event(noteStart(60, 100));
        r.run(20000);
        const auto ons = r.child->onFrames(), offs = r.child->offFrames();
        ASSERT_GE(ons.size(), 3u);
        ASSERT_GE(offs.size(), 2u);
        for (int i = 0; i < 2; ++i)
        {
            // Just before the next step: the off rounds down to the grid less one, the start
            // lands one past the grid; rounding of the beat position may take one more.
            EXPECT_LT(offs[i], ons[i + 1]) << i;
            EXPECT_GE(offs[i], ons[i + 1] - 3) << i;
        }
    }
    {
        Rig r;
        r.seq->setParameter(9, 0.0f);   // loop off
        r.seq->setParameter(24, Rig::item(3, 16)); // 4 steps
        r.event(noteStart(60, 100));
        r.run(60000);
        EXPECT_EQ(r.child->onFrames().size(), 4u);
        EXPECT_EQ(r.seq->runState(), 0);
        bool allOff = false;
        for (const auto& s : r.child->seen)
            allOff |= s.kind == 0xB0 && s.key == 123;
        EXPECT_TRUE(allOff);
    }
}

TEST(StepSequencerV2, ScaleCorrectionTransposeAndRetrigger)
{
    const struct
    {
        int key, expected;
    } cases[] = {{61, 62}, {64, 64}, {60, 60}, {66, 67}};
    for (const auto& c : cases)
    {
        Rig r;
        r.seq->setParameter(11, 1.0f);
        r.seq->setParameter(13, Rig::item(3, 12)); // root C
        r.event(noteStart(c.key, 100));
        r.run(1024);
        ASSERT_FALSE(r.child->onKeys().empty());
        EXPECT_EQ(r.child->onKeys()[0], c.expected) << c.key;
    }
    // "Off(Retr)": each new key restarts at step 0.
    Rig r;
    r.seq->setParameter(7, Rig::item(1, 6));
    for (int s = 0; s < 16; ++s)
        r.seq->setParameter(41 + s, (static_cast<float>(s) + 24.0f) / 48.0f); // step s plays +s
    r.event(noteStart(48, 100));
    r.run(6000 * 3 + 100);
    EXPECT_EQ(r.child->onKeys(), (std::vector<int>{48, 49, 50, 51}));
    r.event(noteStart(60, 100));
    r.run(1024);
    EXPECT_EQ(r.child->onKeys().back(), 60); // step 0 again, transposed
    // A held restart key (C0, key 24) does not transpose.
    r.event(noteStart(24, 100));
    r.run(6100);
    EXPECT_NE(r.child->onKeys().back(), 24);
}

TEST(StepSequencerV2, SectionResetAndPresetCustom)
{
    Rig r;
    r.seq->setParameter(137, 0.9f);
    r.seq->setParameter(201, Rig::item(3, 17)); // "C": no folder set, nothing loads
    const std::int64_t section = 7;
    EXPECT_TRUE(r.seq->setData(StepSequencerV2::sectionResetKey, &section, 8));
    for (int s = 0; s < 16; ++s)
    {
        EXPECT_EQ(r.seq->getParameter(137 + s), 0.5f) << s;
        EXPECT_EQ(r.seq->getParameter(25 + s), 0.0f) << s;
        EXPECT_FALSE(r.seq->step(s).on);
    }
    EXPECT_EQ(r.seq->getParameter(201), 0.0f); // the edits made the pattern "Custom"
    r.seq->setParameter(201, Rig::item(2, 17));
    EXPECT_TRUE(r.seq->setData(StepSequencerV2::loadingOnKey, nullptr, 0));
    r.seq->setParameter(30, 1.0f);
    EXPECT_EQ(r.seq->getParameter(201), Rig::item(2, 17)); // not while loading
    EXPECT_TRUE(r.seq->setData(StepSequencerV2::loadingOffKey, nullptr, 0));
    r.seq->setParameter(30, 0.0f);
    EXPECT_EQ(r.seq->getParameter(201), 0.0f);
    r.seq->setParameter(400, 1.0f); // outside the table: ignored
    r.seq->setParameter(-3, 1.0f);
}

TEST(StepSequencerV2, TargetMessagesCarryFloats)
{
    Rig r(true);
    auto& m = r.child->messages;
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0].code, "SC1s");
    EXPECT_EQ(m[0].size, 4);
    float smoothing = 0.0f;
    std::memcpy(&smoothing, m[0].bytes, 4);
    EXPECT_NEAR(smoothing, 1000.0f, 0.1f);
    m.clear();
    r.event(noteStart(60, 100));
    r.run(512);
    auto find = [&](const char* code) -> const RecorderNode::Message* {
        for (const auto& x : m)
            if (x.code == code)
                return &x;
        return nullptr;
    };
    const struct
    {
        const char* code;
        std::int64_t size;
        float value;
    } floats[] = {{"SqGt", 4, 1.0f}, {"SqNt", 4, 0.5f}, {"SqVl", 4, 63.0f / 127.0f}, {"SqC1", 4, 0.5f}, {"SqC2", 4, 0.5f}};
    for (const auto& f : floats)
    {
        const auto* x = find(f.code);
        ASSERT_NE(x, nullptr) << f.code;
        EXPECT_EQ(x->size, f.size) << f.code;
        float v;
        std::memcpy(&v, x->bytes, 4);
        EXPECT_FLOAT_EQ(v, f.value) << f.code; // float bytes, not an int32 of the same size
    }
    std::uint32_t bits;
    std::memcpy(&bits, find("SqGt")->bytes, 4);
    EXPECT_EQ(bits, 0x3F800000u);
    m.clear();
    r.event(noteStart(62, 100)); // a new key transposes the running pattern
    const auto* legato = find("SqLg");
    ASSERT_NE(legato, nullptr);
    EXPECT_EQ(legato->size, 1);
    EXPECT_EQ(legato->bytes[0], 1);
}

TEST(StepSequencerV2, JoinRestartAndRandomNotes)
{
    {
        // A joined step keeps its note into the next; the same key there starts nothing new.
        Rig r;
        r.seq->setParameter(121, 1.0f); // Join1
        r.event(noteStart(60, 100));
        r.run(6000 * 3 + 100);
        const auto ons = r.child->onFrames();
        ASSERT_GE(ons.size(), 2u);
        EXPECT_NEAR(ons[1] - ons[0], 12000, 1); // step 1 started nothing
        EXPECT_NEAR(r.child->offFrames().front(), ons[0] + 6000 + 3030, 1); // held through step 1
    }
    {
        // The restart key (C0 = 24) pressed while the gate is open restarts after the step.
        Rig r;
        for (int s = 0; s < 16; ++s)
            r.seq->setParameter(41 + s, (static_cast<float>(s) + 24.0f) / 48.0f);
        r.event(noteStart(48, 100));
        r.run(6000 + 512);   // step 1 is sounding
        r.event(noteStart(24, 100));
        r.run(6000 * 2);
        EXPECT_EQ(r.child->onKeys(), (std::vector<int>{48, 49, 48, 49}));
    }
    {
        // Rand B: about half the steps play the base key.
        setRandomSeedForThread(21);
        Rig r;
        for (int s = 0; s < 16; ++s)
        {
            r.seq->setParameter(41 + s, 36.0f / 48.0f);  // +12
            r.seq->setParameter(169 + s, 1.0f);          // Rand B
        }
        r.event(noteStart(48, 100));
        r.run(6000 * 200);
        int base = 0, total = 0;
        for (int k : r.child->onKeys())
        {
            ++total;
            base += k == 48;
            ASSERT_TRUE(k == 48 || k == 60) << k;
        }
        ASSERT_GT(total, 150);
        EXPECT_NEAR(static_cast<double>(base) / total, 0.5, 0.12);
    }
}

TEST(StepSequencerV2, ReleasingTheKeyStopsAtTheNextStepStartAndThePedalHolds)
{
    Rig r;
    r.event(noteStart(60, 100));
    r.run(1024);
    r.event(noteStop(60));
    EXPECT_EQ(r.seq->runState(), 2); // stopping
    r.run(12000);
    EXPECT_EQ(r.seq->runState(), 0);
    EXPECT_EQ(r.child->onFrames().size(), 1u);
    // With the pedal down the pattern keeps running; releasing the pedal stops it.
    Rig p;
    p.event(controller(64, 127));
    p.event(noteStart(60, 100));
    p.run(1024);
    p.event(noteStop(60));
    p.run(13000);
    EXPECT_EQ(p.seq->runState(), 1);
    EXPECT_EQ(p.child->onFrames().size(), 3u);
    p.event(controller(64, 0));
    EXPECT_EQ(p.seq->runState(), 0);
    bool allOff = false;
    for (const auto& e : p.child->seen)
        allOff |= e.kind == 0xB0 && e.key == 123;
    EXPECT_TRUE(allOff);
    // With the sequencer off, everything passes through.
    Rig off;
    off.seq->setParameter(0, 0.0f);
    off.block();
    off.event(noteStart(61, 90));
    EXPECT_EQ(off.child->onKeys(), (std::vector<int>{61}));
}

TEST(StepSequencerV2, FollowsTheHostPositionInSyncModes)
{
    Rig r;
    r.seq->setParameter(7, Rig::item(4, 6)); // "1/4": a one-beat sync period
    r.patch.info.songPosition = 10.5;          // half a beat in: step 2 of the beat comes next
    r.seq->tempoChanged(xvTempoChange::transportStarted, 0.0);
    r.event(noteStart(60, 100));
    r.block();
    // p = 10.5 mod 1 = 0.5 beat = two steps: the sequencer starts at step 2, on the grid.
    EXPECT_EQ(r.seq->currentStepIndex(), 2);
    EXPECT_FALSE(r.seq->runsOnOwnClock());
}

TEST(StepSequencerV2, RecordsKeysIntoTheNearestStep)
{
    Rig r;
    r.seq->setParameter(19, 0.0f); // no auto join
    r.seq->setParameter(17, 1.0f); // Record
    r.block();                      // latched: the sequencer runs from step 0
    EXPECT_EQ(r.seq->runState(), 1);
    r.run(6000 * 2 + 3500);         // past the middle of step 2: step 3 is nearest
    r.event(noteStart(55, 127));    // 7 above the reference key 48
    EXPECT_TRUE(r.seq->step(3).on);
    EXPECT_EQ(r.seq->step(3).note1, 7);
    EXPECT_EQ(r.seq->step(3).velocity, 127);
    r.event(noteStop(55));
    r.event(noteStart(90, 100));    // beyond +24: not recorded
    for (int s = 0; s < 16; ++s)
        if (s != 3)
            EXPECT_EQ(r.seq->step(s).note1, 0) << s;
    EXPECT_EQ(r.seq->getParameter(201), 0.0f);
    // The erase key (row 18 "C1" = key 36) held switches steps off as they start.
    r.seq->setParameter(18, Rig::item(4, 12));
    r.event(noteStart(36, 100));
    r.run(6000 * 16);
    r.event(noteStop(36));
    for (int s = 0; s < 16; ++s)
        EXPECT_FALSE(r.seq->step(s).on) << s;
}

TEST(StepSequencerV2, ModWheelCaptureAndPolyPlay)
{
    {
        Rig r;
        r.seq->setParameter(22, Rig::item(2, 4)); // Ctrl 2 lane
        r.seq->setParameter(17, 1.0f);            // Record
        r.block();
        r.event(controller(1, 127)); // the first capture sweeps every step
        r.run(6000 * 16 + 100);
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ(r.seq->getParameter(153 + s), 1.0f) << s;
        r.event(controller(1, 0)); // a later capture writes one step
        r.run(6000 * 2);
        int zeros = 0;
        for (int s = 0; s < 16; ++s)
            zeros += r.seq->getParameter(153 + s) == 0.0f;
        EXPECT_EQ(zeros, 1);
        for (const auto& e : r.child->seen)
            EXPECT_FALSE((e.kind == 0x40 || e.kind == 0xB0) && e.key == 1); // captured CC 1 is not passed on
    }
    {
        // Poly(Play): step 0's offset goes on every held key.
        Rig r;
        r.seq->setParameter(23, 1.0f); // Poly(Play)
        r.block();
        r.seq->setParameter(41, 28.0f / 48.0f); // +4
        r.event(noteStart(60, 100));
        r.event(noteStart(67, 100));
        r.run(512);
        EXPECT_EQ(r.child->onKeys(), (std::vector<int>{64, 71}));
    }
}

// Pattern files ----

struct Folder
{
    fs::path root;
    Folder()
    {
        root = V3Test::testTemp() / ("v3_sts_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(root / "Step Sequencer" / "Bank");
        fs::create_directories(root / "Step Sequencer" / "Other");
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void write(const char* folder, const char* name, const std::string& text) const
    {
        std::ofstream(root / "Step Sequencer" / folder / (std::string(name) + ".sts")) << text;
    }
};

void setFolders(Rig& r, const Folder& f, const char* bank = "Bank")
{
    const std::string base = f.root.string();
    ASSERT_TRUE(r.seq->setData(StepSequencerV2::baseFolderKey, base.c_str(), static_cast<std::int64_t>(base.size() + 1)));
    ASSERT_TRUE(r.seq->setData(StepSequencerV2::patternFolderKey, bank, static_cast<std::int64_t>(std::strlen(bank) + 1)));
}

TEST(StepSequencerV2Patterns, LoadsLinesAndSkipsTheRest)
{
    Folder f;
    f.write("Bank", "User C", "Param 1: 0.47\n"        // 8 steps
                              "Param 2: 0\n"           // step 1 off
                              "Param 5\n"              // no value: skipped
                              "Param 206: 0.25\n"      // row 229: beyond the table
                              "Param 178: 1\n"         // row 201: ignored (would select a pattern)
                              "Param 179: 1\n"         // row 202: ignored
                              "Param -3: 0.5\n"        // negative index
                              "Param 3: -1\n"          // value -1
                              "garbage line\n"
                              "Param 19:0.75");        // row 42 (step 2's note), no blank, no newline
    Rig r;
    setFolders(r, f);
    r.seq->setParameter(201, Rig::item(11, 17)); // "User C"
    EXPECT_EQ(r.seq->numberOfSteps(), 8);
    EXPECT_FALSE(r.seq->step(0).on);
    EXPECT_TRUE(r.seq->step(1).on);
    EXPECT_EQ(r.seq->getParameter(42), 0.75f);
    EXPECT_EQ(r.seq->getParameter(202), 0.0f);
    EXPECT_EQ(r.seq->getParameter(201), Rig::item(11, 17)); // loading kept the selection
    // "Custom" loads nothing.
    r.seq->setParameter(201, 0.0f);
    EXPECT_EQ(r.seq->numberOfSteps(), 8);
    // A missing file loads nothing, the selection still changes.
    r.seq->setParameter(201, Rig::item(5, 17));
    EXPECT_EQ(r.seq->getParameter(201), Rig::item(5, 17));
    EXPECT_EQ(r.seq->numberOfSteps(), 8);
}

TEST(StepSequencerV2Patterns, FolderChangeReloadsAndSaveRoundTrips)
{
    Folder f;
    f.write("Bank", "A", "Param 1: 0.2\n");
    f.write("Other", "A", "Param 1: 1\n");
    Rig r;
    setFolders(r, f);
    r.seq->setParameter(201, Rig::item(1, 17)); // "A"
    EXPECT_EQ(r.seq->numberOfSteps(), 4);
    ASSERT_TRUE(r.seq->setData(StepSequencerV2::patternFolderKey, "Other", 6));
    EXPECT_EQ(r.seq->numberOfSteps(), 16);
    EXPECT_EQ(r.seq->patternPath("A"), f.root.string() + "/Step Sequencer/Other/A.sts");

    // Save to user slot 2, change everything, load it back through the Preset row.
    for (int row = 23; row <= 200; ++row)
        r.seq->setParameter(row, static_cast<float>((row * 37) % 101) / 100.0f);
    std::vector<float> saved;
    for (int row = 23; row <= 200; ++row)
        saved.push_back(r.seq->getParameter(row));
    const std::int32_t slot = 2;
    ASSERT_TRUE(r.seq->setData(StepSequencerV2::saveKey, &slot, 4));
    const fs::path file = f.root / "Step Sequencer" / "Other" / "User C.sts";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind("Param 0: ", 0), 0u);
    int lines = 1;
    for (std::string l; std::getline(in, l);)
        ++lines;
    EXPECT_EQ(lines, 178); // rows 23..200
    EXPECT_EQ(r.seq->getParameter(201), 11.0f / 16.0f);
    for (int row = 23; row <= 200; ++row)
        r.seq->setParameter(row, 0.0f);
    r.seq->setParameter(201, 11.0f / 16.0f);
    for (int row = 23; row <= 200; ++row)
        EXPECT_NEAR(r.seq->getParameter(row), saved[static_cast<std::size_t>(row - 23)], 1e-6f) << row;
    // Save2Factory names the file by letter.
    r.seq->setParameter(202, 1.0f);
    ASSERT_TRUE(r.seq->setData(StepSequencerV2::saveKey, &slot, 4));
    EXPECT_TRUE(fs::exists(f.root / "Step Sequencer" / "Other" / "C.sts"));
    EXPECT_EQ(r.seq->getParameter(201), 3.0f / 16.0f);
}

TEST(StepSequencerV2Patterns, RefusesUnsafeNamesAndUnknownKeys)
{
    Folder f;
    Rig r;
    setFolders(r, f);
    const std::string tooLongFolder(200, 'x');
    const std::string tooLongBase(1100, 'y');
    const struct
    {
        std::int32_t key;
        const char* text;
        std::int64_t size;
    } refused[] = {
        {StepSequencerV2::patternFolderKey, "../x", 5},
        {StepSequencerV2::patternFolderKey, "..", 3},
        {StepSequencerV2::patternFolderKey, "a/b", 4},
        {StepSequencerV2::patternFolderKey, "/etc", 5},
        {StepSequencerV2::patternFolderKey, "a\\b", 4},
        {StepSequencerV2::patternFolderKey, "", 1},
        {StepSequencerV2::patternFolderKey, tooLongFolder.c_str(), 201},
        {StepSequencerV2::baseFolderKey, "/tmp/../etc", 12},
        {StepSequencerV2::baseFolderKey, "", 1},
        {StepSequencerV2::baseFolderKey, tooLongBase.c_str(), 1101},
        {StepSequencerV2::baseFolderKey, nullptr, 4},
    };
    for (const auto& c : refused)
    {
        EXPECT_FALSE(r.seq->setData(c.key, c.text, c.size)) << (c.text ? c.text : "null");
        EXPECT_EQ(r.seq->patternFolder(), "Bank");
        EXPECT_EQ(r.seq->baseFolder(), f.root.string());
    }
    const std::int32_t badSlot = 9;
    EXPECT_FALSE(r.seq->setData(StepSequencerV2::saveKey, &badSlot, 4));
    EXPECT_FALSE(r.seq->setData(StepSequencerV2::saveKey, &badSlot, 2));
    EXPECT_FALSE(r.seq->setData(fourCC("what"), "x", 2));
    EXPECT_EQ(r.seq->getData(fourCC("what"), nullptr), nullptr);
}

TEST(StepSequencerV2, SteadyStateAllocatesNothing)
{
    Rig r(true, true);
    r.seq->setParameter(23, Rig::item(1, 3)); // Poly(Seq)
    for (int s = 0; s < 16; ++s)
        r.seq->setParameter(57 + s, (static_cast<float>(s % 5) + 25.0f) / 49.0f);
    r.block(); // the reset the mode change asked for
    r.event(noteStart(60, 100));
    r.event(noteStart(64, 100));
    r.run(4096);
    V3Test::AllocationCounter counter;
    r.run(48000);
    r.event(noteStop(60));
    r.event(noteStop(64));
    r.run(20000);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(r.seq->runState(), 0);
}
} // namespace stepSequencerV2Test

namespace stepSequencerV2Test
{
// Poly(Seq) recording with auto join: a step written with the held chord joins the previous
// step of the same root, and the smaller chord takes the larger one's notes.
TEST(StepSequencerV2, AutoJoinedPolyStepsShareTheLargerChord)
{
    Rig r;
    r.seq->setParameter(23, Rig::item(1, 3)); // Poly(Seq)
    r.seq->setParameter(19, 1.0f);            // auto join
    r.seq->setParameter(17, 1.0f);            // Record
    r.block();
    r.run(512);                               // inside step 0
    r.event(noteStart(48, 100));              // C, nearest step 0
    r.run(4608);                              // frame 5632: step 1 is nearest
    r.event(noteStart(52, 100));              // E joins the recorded keys
    const StepSequencerV2::Step before = r.seq->step(0);
    EXPECT_EQ(before.note2, -25) << "step 0 holds C alone before the next step starts";
    r.run(1024);                              // step 1 starts: C and E are written into it
    const StepSequencerV2::Step& first = r.seq->step(0);
    const StepSequencerV2::Step& second = r.seq->step(1);
    EXPECT_TRUE(first.join);
    EXPECT_EQ(first.note1, second.note1);
    EXPECT_NE(second.note2, -25);
    EXPECT_EQ(first.note2, second.note2) << "the joined steps share the larger chord";
    EXPECT_EQ(first.note3, second.note3);
}
} // namespace stepSequencerV2Test
