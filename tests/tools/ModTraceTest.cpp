#include "tests/support/ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef V3_TOOL_MODTRACE

using V3Test::runTool;
using V3Test::TempFolder;
namespace fs = std::filesystem;

namespace
{
const std::string examples = V3Test::sourceDir() + "/tools/modtrace/examples";

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}
} // namespace

// The trace is the end-to-end check of the modulators: exact rows for a ramp at a fixed rate and
// for an envelope whose stages all take one tick.
TEST(ModTrace, PrintsOneRowPerBlock)
{
    TempFolder tmp;
    const auto lfo = runTool(tmp, V3_TOOL_MODTRACE,
                             {"lLFO", "--settings", examples + "/fixed-rate.json", "--param", "7=0.25", "--blocks", "5", "--rate", "48000"});
    ASSERT_EQ(lfo.code, 0) << lfo.err;
    // 37.5 Hz at 48 kHz is a tenth of a cycle per block of 128: Ramp Up climbs by 0.1 a block.
    EXPECT_EQ(lines(lfo.out),
              (std::vector<std::string>{"block,out0", "0,0.100000", "1,0.200000", "2,0.300000", "3,0.400000", "4,0.500000"}));

    // Every stage length 0: one stage a control tick. The note, in the first frame, comes after
    // the tick there, as a note comes after the tick that ends the control block before it: it
    // reaches the decay 1 (stage 0.4) in its first block and the decay 2 (0.6, the sustain level)
    // in its second, holds the sustain (0.8), falls at the note-off in one release tick (stage 1)
    // and the voice ends.
    const auto env = runTool(tmp, V3_TOOL_MODTRACE,
                             {"@ADSRxt", "--settings", examples + "/zero-times.json", "--param", "7=0", "--param", "8=0", "--param", "9=0",
                              "--param", "10=0", "--param", "13=0", "--param", "21=1", "--midi", examples + "/envelope-note.txt",
                              "--blocks", "13"});
    ASSERT_EQ(env.code, 0) << env.err;
    const std::vector<std::string> rows = lines(env.out);
    ASSERT_EQ(rows.size(), 14u) << env.out;
    EXPECT_EQ(rows[0], "block,Env,Stage,Inverted");
    EXPECT_EQ(rows[1], "0,0.750000,0.400000,0.250000");
    EXPECT_EQ(rows[2], "1,0.500000,0.600000,0.500000");
    for (int block = 2; block < 10; ++block)
        EXPECT_EQ(rows[static_cast<std::size_t>(block + 1)], std::to_string(block) + ",0.500000,0.800000,0.500000");
    EXPECT_EQ(rows[11], "10,0.000000,1.000000,1.000000");
    EXPECT_EQ(rows[13], "12,0.000000,0.000000,0.000000") << "no voice: the idle output";
}

// A per-note modulator is read from the voice the note started: its outputs move while the note
// sounds, and the idle output (zeros) comes back once the voice has ended.
TEST(ModTrace, PerNoteModulatorsPrintTheSoundingVoice)
{
    TempFolder tmp;
    for (const char* id : {"lLFO", "RosslerLfo", "nVPulse"})
    {
        SCOPED_TRACE(id);
        const auto run = runTool(tmp, V3_TOOL_MODTRACE,
                                 {id, "--level", "voice", "--midi", examples + "/envelope-note.txt", "--blocks", "14"});
        ASSERT_EQ(run.code, 0) << run.err;
        const std::vector<std::string> rows = lines(run.out);
        ASSERT_EQ(rows.size(), 15u) << run.out;
        auto outputs = [&](std::size_t block) {
            std::vector<double> values;
            std::istringstream row(rows[block + 1]);
            std::string cell;
            std::getline(row, cell, ',');
            while (std::getline(row, cell, ','))
                values.push_back(std::stod(cell));
            return values;
        };
        for (std::size_t block = 0; block < 10; ++block)
        {
            const auto values = outputs(block);
            EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](double v) { return v != 0.0; }))
                << "block " << block << " of the sounding note: " << rows[block + 1];
        }
        for (double v : outputs(13))
            EXPECT_EQ(v, 0.0) << "after the note: " << rows[14];
    }
}

TEST(ModTrace, ChaoticLfosPrintTheirOutputsInTheWindow)
{
    TempFolder tmp;
    for (const auto& [id, header] : {std::pair<std::string, std::string>{"LorenzLfo", "block,V1,V2"}, {"RosslerLfo", "block,v1,v2,v3"}})
    {
        const auto run = runTool(tmp, V3_TOOL_MODTRACE, {id, "--blocks", "200", "--rate", "8000", "--param", "10=1", "--param", "11=0.75"});
        ASSERT_EQ(run.code, 0) << run.err;
        const std::vector<std::string> rows = lines(run.out);
        ASSERT_EQ(rows.size(), 201u);
        EXPECT_EQ(rows[0], header);
        for (std::size_t i = 1; i < rows.size(); ++i)
        {
            std::istringstream row(rows[i]);
            std::string cell;
            std::getline(row, cell, ',');
            while (std::getline(row, cell, ','))
            {
                const double v = std::stod(cell);
                ASSERT_TRUE(v >= 0.0 && v <= 1.0) << id << " row " << i << ": " << rows[i];
            }
        }
    }
}

// For a MIDI player the trace shows what it passes on and the group it publishes: the string
// articulation drops a note no string reaches and names the string it chose for each other one;
// a group filter without a source passes every message.
TEST(ModTrace, MidiPlayersPrintPassedMessagesAndTheirGroup)
{
    TempFolder tmp;
    const auto strings = runTool(tmp, V3_TOOL_MODTRACE, {"@MidiStringArticulation", "--midi", examples + "/string-hand.txt", "--blocks", "45"});
    ASSERT_EQ(strings.code, 0) << strings.err;
    const std::vector<std::string> rows = lines(strings.out);
    ASSERT_EQ(rows.size(), 46u) << strings.out;
    EXPECT_EQ(rows[0], "block,passed,group");
    EXPECT_EQ(rows[1], "0,on 1 30 100,E") << "key 30 lies on the low E string";
    EXPECT_EQ(rows[8], "7,off 1 30 0,E");
    EXPECT_EQ(rows[24], "23,,E") << "key 100 is beyond every string's reach: dropped";
    EXPECT_EQ(rows[40], "39,on 1 45 90,G") << "the hand stays at fret 2: key 45 is fret 2 of the G string";

    const auto filter = runTool(tmp, V3_TOOL_MODTRACE, {"@MidiLayerGroupFilter", "--midi", examples + "/string-hand.txt", "--blocks", "24"});
    ASSERT_EQ(filter.code, 0) << filter.err;
    const std::vector<std::string> passed = lines(filter.out);
    ASSERT_EQ(passed.size(), 25u) << filter.out;
    EXPECT_EQ(passed[1], "0,on 1 30 100,");
    EXPECT_EQ(passed[24], "23,on 1 100 90,") << "no source: every note-on passes";
}

TEST(ModTrace, RefusesBadInputsWithOneLineAndNoOutputFile)
{
    TempFolder tmp;
    const std::string out = tmp / "trace.csv";
    struct Case
    {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{"noSuchModule", "--out", out}, 1, "unknown module id \"noSuchModule\""},
        {{"lLFO", "--midi", examples + "/bad-script.txt", "--out", out}, 1, "line 2"},
        {{"lLFO", "--settings", tmp / "missing.json", "--out", out}, 1, "missing.json"},
        {{"lLFO", "--settings", examples + "/bad-script.txt", "--out", out}, 1, "bad-script.txt"},
        {{"lLFO", "--param", "99=0.5", "--out", out}, 1, "parameter 99 out of range"},
        {{"lLFO", "--param", "7=2", "--out", out}, 2, "--param"},
        {{"lLFO", "--blocks", "0", "--out", out}, 2, "--blocks"},
        {{"lLFO", "--rate", "12x", "--out", out}, 2, "--rate"},
        {{"lLFO", "--level", "sometimes", "--out", out}, 2, "--level"},
        {{"--out", out}, 2, "no module id"},
    };
    for (const Case& c : cases)
    {
        const auto run = runTool(tmp, V3_TOOL_MODTRACE, c.args);
        EXPECT_EQ(run.code, c.code) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
        EXPECT_FALSE(fs::exists(out)) << c.message;
    }
}

TEST(ModTrace, HelpOutFileAndFullStandardOutput)
{
    TempFolder tmp;
    const auto help = runTool(tmp, V3_TOOL_MODTRACE, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: modtrace ID"), std::string::npos);

    const std::string out = tmp / "trace.csv";
    const auto written = runTool(tmp, V3_TOOL_MODTRACE, {"lLFX", "--blocks", "3", "--out", out});
    ASSERT_EQ(written.code, 0) << written.err;
    EXPECT_EQ(lines(V3Test::readFile(out)).size(), 4u);

    if (const auto full = runToolOnAFullDisk(tmp, V3_TOOL_MODTRACE, {"lLFO", "--blocks", "3"}))
    {
        EXPECT_NE(full->code, 0);
        EXPECT_FALSE(full->err.empty());
    }
}

// A curved stage bends over its time as at 44.1 kHz. Its ticks (128 frames) are more at a higher
// rate and fewer at a lower one, and a bend per tick would make a stage more bowed with more of
// them: at 192 kHz a 60 ms attack was three quarters up where 44.1 kHz was half. Each stage,
// fully curved and read at the same fractions of its own length, is within 0.03 of 44.1 kHz's.
TEST(ModTrace, CurvedStagesBendAlikeAtEveryRate)
{
    TempFolder tmp;
    const std::string note = tmp / "held-note.txt";
    std::ofstream(note) << "0 on 0 60 100\n0.5s off 0 60\n";
    struct Point
    {
        double t, level, stage;
    };
    const auto trace = [&](double rate) {
        // Attack 60 ms, decay 1 150 ms to 60 %: under 101 ticks at 44.1 kHz, the per-tick rule.
        const auto run = runTool(tmp, V3_TOOL_MODTRACE,
                                 {"@ADSRxt", "--param", "7=0", "--param", "8=0.1587", "--param", "9=0.2154", "--param", "11=0.6",
                                  "--param", "14=1", "--param", "15=1", "--param", "21=1", "--midi", note, "--rate",
                                  std::to_string(static_cast<int>(rate)), "--blocks", std::to_string(static_cast<int>(0.4 * rate / 128))});
        EXPECT_EQ(run.code, 0) << run.err;
        std::vector<Point> points{{0.0, 0.0, 0.2}};
        for (const std::string& row : lines(run.out))
        {
            if (row.empty() || row[0] == 'b')
                continue;
            std::istringstream cells(row);
            std::string block, level, stage;
            std::getline(cells, block, ',');
            std::getline(cells, level, ',');
            std::getline(cells, stage, ',');
            points.push_back({(std::stod(block) + 1) * 128 / rate, std::stod(level), std::stod(stage)});
        }
        return points;
    };
    // The level at fraction x of a stage's length, between its first and last tick.
    const auto at = [](const std::vector<Point>& points, double stage, double x) {
        std::vector<Point> in;
        for (const Point& p : points)
            if (std::abs(p.stage - stage) < 1e-3)
                in.push_back(p);
        if (in.size() < 2)
            return -1.0;
        const double t = in.front().t + x * (in.back().t - in.front().t);
        for (std::size_t i = 1; i < in.size(); ++i)
            if (in[i].t >= t)
                return in[i - 1].level + (in[i].level - in[i - 1].level) * (t - in[i - 1].t) / (in[i].t - in[i - 1].t);
        return in.back().level;
    };
    const auto reference = trace(44100);
    for (double rate : {22050.0, 32000.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0})
    {
        const auto points = trace(rate);
        for (const auto& [stage, name] : {std::pair{0.2, "attack"}, std::pair{0.4, "decay 1"}})
            for (double x : {0.2, 0.4, 0.6, 0.8})
                EXPECT_NEAR(at(points, stage, x), at(reference, stage, x), 0.03) << rate << " Hz, " << name << " at " << x;
    }
}

#endif
