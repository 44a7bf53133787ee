#include "dsp/core/xvDSP.h"
#include "dsp/core/xvParameterTypeStepped.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace Olvex::J5M;

namespace
{
const xvParameterTypeOnOff toggle;

/** A table of 23 rows with 11 main controls; row 5 has no id. */
struct Table
{
    std::array<std::string, 23> ids;
    std::array<xvParameterInfo, 23> rows;
    Table()
    {
        for (int i = 0; i < 23; ++i)
        {
            ids[i] = "P" + std::to_string(i);
            rows[i] = {i == 5 ? nullptr : ids[i].c_str(), ids[i].c_str(), &toggle, nullptr, i, i % 3, 0.01f * i, 0};
        }
    }
};
const Table testTable;

class TableNode : public xvDSP
{
public:
    explicit TableNode(xvStreamInfo* info = nullptr) : xvDSP(nullptr, info) { initParameters(testTable.rows.data(), 11, 23); }
};

class NodeWithoutTable : public xvDSP
{
public:
    NodeWithoutTable() : xvDSP(nullptr, nullptr) {}
};

struct Event
{
    xvDSP* node;
    int kind, index;
    float value;
};

class RecordingObserver : public xvObserver
{
public:
    RecordingObserver(std::vector<Event>& log, bool& deleted) : events(log), wasDeleted(deleted) {}
    ~RecordingObserver() override { wasDeleted = true; }
    void notify(xvDSP* node, std::int32_t kind, std::int32_t index, const void*, std::int32_t, float value) override
    {
        events.push_back({node, kind, index, value});
    }

private:
    std::vector<Event>& events;
    bool& wasDeleted;
};
} // namespace

TEST(xvStreamInfo, DerivedBeatLengths)
{
    xvStreamInfo info;
    EXPECT_EQ(info.beatsPerSample, 0.0) << "not derived by the constructor";
    EXPECT_FALSE(info.setTempo(120.0)) << "same tempo: no change";
    EXPECT_EQ(info.beatsPerSample, 0.0);
    EXPECT_TRUE(info.setTempo(60.0));
    EXPECT_DOUBLE_EQ(info.beatsPerSample, 1.0 / 44100.0);
    EXPECT_DOUBLE_EQ(info.samplesPerBeat, 44100.0);
    EXPECT_DOUBLE_EQ(info.advancePosition(22050), 0.5);
    EXPECT_FALSE(info.setTempo(std::nan(""))) << "a non-finite tempo is refused";

    info.setSampleRate(0.0f);
    EXPECT_EQ(info.inverseSampleRate, 0.0f);
    EXPECT_EQ(info.beatsPerSample, 0.0);
    EXPECT_EQ(info.samplesPerBeat, 0.0);
    const float rate = 48000.0f;
    info.setSampleRate(&rate);
    EXPECT_FLOAT_EQ(info.inverseSampleRate, 1.0f / 48000.0f);
    EXPECT_DOUBLE_EQ(info.samplesPerBeat, 48000.0);
    info.setSampleRate(nullptr);
    EXPECT_EQ(info.sampleRate, 48000.0f);
}

TEST(xvStreamInfo, BarStartIsTheLastWholeBar)
{
    struct Case
    {
        double position, beatsPerBar, barStart;
    } cases[] = {
        {0.0, 4.0, 0.0}, {3.99, 4.0, 0.0}, {4.0, 4.0, 4.0}, {9.5, 3.0, 9.0}, {-0.5, 4.0, -4.0},
        {9.5, 0.0, 8.0}, {9.5, -3.0, 8.0}, // no bar length: bars of 4 beats
    };
    for (const Case& c : cases)
    {
        xvStreamInfo info;
        info.songPosition = c.position;
        info.beatsPerBar = c.beatsPerBar;
        info.updateBarStart();
        EXPECT_EQ(info.barStart, c.barStart) << c.position << " " << c.beatsPerBar;
    }
}

TEST(xvDSP, CountsAndDefaults)
{
    TableNode node;
    EXPECT_EQ(node.getCount(0), 11);
    EXPECT_EQ(node.getCount(1), 23);
    EXPECT_FLOAT_EQ(node.getParameter(7), 0.07f);
    EXPECT_EQ(node.getParameterGroup(7), 1);
    node.setParameter(7, 0.9f);
    node.resetParameters();
    EXPECT_FLOAT_EQ(node.getParameter(7), 0.07f);
    EXPECT_FALSE(node.isTempoSyncable(0));
    EXPECT_FALSE(node.isParameterHidden(0));

    NodeWithoutTable bare;
    EXPECT_EQ(bare.getParameterInfo(0), nullptr);
    EXPECT_EQ(bare.getParameterGroup(0), 0);
    EXPECT_EQ(bare.findParameter("P0", 0), -1);
}

TEST(xvDSP, FindParameterSearchesFromTheHintAndWraps)
{
    TableNode node;
    const struct
    {
        const char* id;
        int hint;
        int expected;
        const char* what;
    } cases[] = {
        {"P3", 3, 3, "hint on the row"},
        {"P3", 10, 3, "id before the hint: found after wrapping"},
        {"P22", 0, 22, "last row"},
        {"P3", 23, 3, "hint at the count searches from 0"},
        {"P3", 1000, 3, "hint beyond the count"},
        {"P3", -4, 3, "negative hint"},
        {"P5", 0, -1, "a row without an id is skipped"},
        {"p3", 0, -1, "case-sensitive"},
        {"Nope", 7, -1, "unknown id"},
        {nullptr, 0, -1, "null id"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(node.findParameter(c.id, c.hint), c.expected) << c.what;
}

TEST(xvDSP, BaseProcessClearsUpToSixChannelsOverTheRange)
{
    xvStreamInfo info;
    info.outputChannels = 8;
    TableNode node(&info);
    std::array<std::vector<float>, 8> channels;
    std::array<float*, 8> out{};
    for (int c = 0; c < 8; ++c)
    {
        channels[c].assign(16, 1.0f);
        out[c] = channels[c].data();
    }

    std::uint64_t flags = 0;
    node.process(nullptr, out.data(), 8, &flags, 4);
    for (const auto& ch : channels)
        for (float x : ch)
            ASSERT_EQ(x, 1.0f) << "flags 0 write nothing";

    flags = xvProcessFlags::outputUnset | xvProcessFlags::inputSilent;
    node.process(nullptr, out.data(), 8, &flags, 4);
    EXPECT_EQ(flags, xvProcessFlags::inputSilent) << "0x4 is removed, other bits stay";
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 16; ++i)
        {
            const bool cleared = c < 6 && i >= 4 && i < 12;
            EXPECT_EQ(channels[c][i], cleared ? 0.0f : 1.0f) << "channel " << c << " frame " << i;
        }
}

TEST(xvDSP, ChannelCountFromFlags)
{
    EXPECT_EQ(xvProcessFlags::channelCount(0), 2);
    EXPECT_EQ(xvProcessFlags::channelCount(xvProcessFlags::channels3And4), 4);
    EXPECT_EQ(xvProcessFlags::channelCount(xvProcessFlags::channels3And4 | xvProcessFlags::channel5), 5);
    EXPECT_EQ(xvProcessFlags::channelCount(xvProcessFlags::channel6), 6);
    EXPECT_EQ(xvProcessFlags::channelCount(xvProcessFlags::channels7And8 | xvProcessFlags::channel5), 8);
    EXPECT_EQ(fourCC("grve"), 0x67727665);
    EXPECT_EQ(xvParameterGroup::button, 0x6275746E);
}

TEST(xvDSP, StreamInfoAndParentDefaults)
{
    xvStreamInfo first, second;
    TableNode node(&first);
    EXPECT_TRUE(node.setStreamInfo(nullptr));
    EXPECT_EQ(node.getStreamInfo(), &first) << "null keeps the stored record";
    EXPECT_TRUE(node.setStreamInfo(&second));
    EXPECT_EQ(node.getStreamInfo(), &second);

    xvDSP_Parent parent;
    std::int64_t size = 99;
    EXPECT_EQ(parent.getData(fourCC("grve"), &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(parent.setData(fourCC("text"), "x", 2));
    EXPECT_TRUE(parent.isDataReady(0));
    EXPECT_EQ(node.getData(0, nullptr), nullptr);
}

TEST(xvDSP, ObserverHearsSetsAndReleaseAndIsDeletedWithTheNode)
{
    std::vector<Event> events;
    bool deleted = false;
    {
        TableNode node;
        node.setParameter(2, 0.5f);
        EXPECT_FLOAT_EQ(node.getParameter(2), 0.5f) << "without an observer only stored";
        node.setObserver(new RecordingObserver(events, deleted));
        node.setParameter(3, 0.25f);
        node.resetParameters();
        ASSERT_EQ(events.size(), 1u) << "resetParameters tells nobody";
        EXPECT_EQ(events[0].node, &node);
        EXPECT_EQ(events[0].kind, 1);
        EXPECT_EQ(events[0].index, 3);
        EXPECT_EQ(events[0].value, 0.25f);
    }
    EXPECT_TRUE(deleted) << "destroying the node deletes its observer";

    events.clear();
    deleted = false;
    auto* node = new TableNode;
    node->setObserver(new RecordingObserver(events, deleted));
    node->release();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, 0);
    EXPECT_EQ(events[0].index, -1);
    EXPECT_TRUE(deleted);
}

// Indices from a host are range-checked: out-of-range sets change nothing and reads answer
// 0 or null instead of touching memory outside the table.
TEST(xvDSP, IndicesOutsideTheTableAreIgnored)
{
    std::vector<Event> events;
    bool deleted = false;
    TableNode node;
    node.setObserver(new RecordingObserver(events, deleted));
    for (std::int64_t index : {std::int64_t{-1}, std::int64_t{23}, std::int64_t{1} << 40})
    {
        node.setParameter(index, 0.5f);
        EXPECT_EQ(node.getParameter(index), 0.0f);
        EXPECT_EQ(node.getParameterInfo(index), nullptr);
        EXPECT_EQ(node.getParameterGroup(index), 0);
    }
    EXPECT_TRUE(events.empty());
}
