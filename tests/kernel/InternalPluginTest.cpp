#include "kernel/BlockSizeBuffers.h"
#include "kernel/InternalPlugin.h"
#include "kernel/LocalEvents.h"
#include "kernel/MainTimer.h"
#include "kernel/MidiEventsAggregator.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/ThrottledRefresh.h"
#include "tests/support/ManualTimer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Tolvane;

namespace
{
/** Logs renders, block boundaries and notes as text. */
struct LogPlugin : InternalPlugin
{
    LogPlugin(Znt::PluginsRegistryHolder* registry, std::string uid, int parameters = 10, int blockSize = 0,
              LocalEvents* hub = nullptr)
        : InternalPlugin(hub, registry, std::move(uid)), parameters(parameters), blockSize(blockSize)
    {
    }
    int parameters;
    int blockSize;
    bool bipolar = false;
    std::vector<std::string> log;
    std::vector<std::pair<int, float>> changes;
    std::vector<ParameterSet> refreshed;

    std::string getTypeId() override { return "test.log"; }
    std::string getDisplayName() override { return "Log Plugin"; }
    int getNumInputChannels() override { return 0; }
    int getNumOutputChannels() override { return 2; }
    int getNumParameters() override { return parameters; }
    std::string getParameterName(int index) override { return "P" + std::to_string(index); }
    int getBlockSize() override { return blockSize; }
    bool isParameterBipolar(int) override { return bipolar; }
    void parameterChanged(int index, float value) noexcept override { changes.emplace_back(index, value); }
    void onChangedParameters(const ParameterSet& set) override { refreshed.push_back(set); }
    void render(float**, float**, int start, int count) noexcept override { log.push_back("r" + std::to_string(start) + "+" + std::to_string(count)); }
    void renderAdding(float**, float**, int start, int count) noexcept override { log.push_back("a" + std::to_string(start) + "+" + std::to_string(count)); }
    void beginBlock() noexcept override { log.push_back("b"); }
    void noteOn(std::uint8_t, std::uint8_t key, std::uint8_t) noexcept override { log.push_back("on" + std::to_string(key)); }
    void stop() override
    {
        log.push_back("stop");
        InternalPlugin::stop();
    }
};

/** A host block of note-ons: (time, key) pairs. */
struct Events
{
    std::vector<VstMidiEvent> records;
    VstEventsPtr block;
    MidiEventsAggregator source{1};
    explicit Events(std::vector<std::pair<int, int>> notes)
    {
        records.resize(notes.size());
        block = allocateVstEvents(static_cast<int>(notes.size()));
        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            makeVstMidiEvent(records[i], 0x90, static_cast<std::uint8_t>(notes[i].second), 100, 0, notes[i].first);
            block->events[i] = reinterpret_cast<VstEvent*>(&records[i]);
        }
        block->numEvents = static_cast<VstInt32>(notes.size());
        source.addSource();
        source.setSource(0, block.get());
    }
};

using Log = std::vector<std::string>;
} // namespace

TEST(InternalPluginTest, SplitsRenderingAtEventTimes)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> events;
        int frames;
        Log expected;
    };
    const Case cases[] = {
        {"no events", {}, 64, {"r0+64"}},
        {"event at 0 before any render", {{0, 60}, {0, 61}, {10, 62}}, 32, {"on60", "on61", "r0+10", "on62", "r10+22"}},
        {"late event comes at once", {{10, 60}, {4, 61}, {20, 62}}, 32, {"r0+10", "on60", "on61", "r10+10", "on62", "r20+12"}},
        {"event at or after frames waits", {{8, 60}, {32, 61}, {40, 62}}, 32, {"r0+8", "on60", "r8+24"}},
        {"zero frames does nothing", {{0, 60}}, 0, {}},
        {"negative frames does nothing", {{0, 60}}, -5, {}},
    };
    for (const auto& c : cases)
    {
        LogPlugin plugin(nullptr, "u");
        Events events(c.events);
        plugin.processEventsAndRender(&events.source, nullptr, nullptr, c.frames);
        EXPECT_EQ(plugin.log, c.expected) << c.name;
    }
}

TEST(InternalPluginTest, InternalBlocksRunAcrossHostBlocks)
{
    LogPlugin plugin(nullptr, "u", 10, 32);
    plugin.start();
    Events none({});
    plugin.processEventsAndRender(&none.source, nullptr, nullptr, 100);
    EXPECT_EQ(plugin.log, (Log{"r0+32", "b", "r32+32", "b", "r64+32", "b", "r96+4"}));
    plugin.log.clear();
    plugin.processEventsAndRenderAdding(&none.source, nullptr, nullptr, 100);
    EXPECT_EQ(plugin.log, (Log{"a0+28", "b", "a28+32", "b", "a60+32", "b", "a92+8"}));

    // An event splits a span without moving the boundaries.
    plugin.log.clear();
    Events one({{10, 70}});
    plugin.processEventsAndRender(&one.source, nullptr, nullptr, 40);
    EXPECT_EQ(plugin.log, (Log{"r0+10", "on70", "r10+14", "b", "r24+16"}));

    // A negative internal block size (a damaged setting) renders without boundaries.
    LogPlugin negative(nullptr, "n", 10, -16);
    negative.start();
    negative.processEventsAndRender(&none.source, nullptr, nullptr, 40);
    EXPECT_EQ(negative.log, (Log{"r0+40"}));
}

TEST(InternalPluginTest, StartTwiceStopsInBetweenAndResetsTheCountdown)
{
    LogPlugin plugin(nullptr, "u", 10, 32);
    EXPECT_EQ(plugin.getBlockCountdown(), 65535);
    plugin.start();
    Events none({});
    plugin.processEventsAndRender(&none.source, nullptr, nullptr, 10);
    EXPECT_EQ(plugin.getBlockCountdown(), 22);
    plugin.log.clear();
    plugin.start();
    EXPECT_EQ(plugin.log, Log{"stop"});
    EXPECT_EQ(plugin.getBlockCountdown(), 32);
    EXPECT_TRUE(plugin.isStarted());

    // Stopped: one render per event span, no boundaries.
    plugin.stop();
    plugin.log.clear();
    plugin.processEventsAndRender(&none.source, nullptr, nullptr, 100);
    EXPECT_EQ(plugin.log, Log{"r0+100"});
}

TEST(InternalPluginTest, SkipsHostEventsThatAreNotMidi)
{
    // A SysEx record whose bytes at the MIDI data offset would read as a note-on of key 60.
    VstMidiSysexEvent sysex;
    sysex.deltaFrames = 0;
    sysex.resvd1 = 0x00643C90;
    VstMidiEvent note;
    makeVstMidiEvent(note, 0x90, 61, 100, 0, 0);
    auto block = allocateVstEvents(2);
    block->events[0] = reinterpret_cast<VstEvent*>(&sysex);
    block->events[1] = reinterpret_cast<VstEvent*>(&note);
    block->numEvents = 2;
    MidiEventsAggregator source(1);
    source.addSource();
    source.setSource(0, block.get());

    LogPlugin plugin(nullptr, "u");
    plugin.processEventsAndRender(&source, nullptr, nullptr, 8);
    EXPECT_EQ(plugin.log, (Log{"on61", "r0+8"}));
}

TEST(InternalPluginTest, ChangedParametersAreCoalescedAndMarkedInBothSets)
{
    LogPlugin plugin(nullptr, "u", 100);
    plugin.start();
    plugin.setParameterValue(5, 0.25f);
    plugin.setParameterValue(5, 0.75f);
    plugin.setParameterValue(70, 0.5f);
    const InternalPlugin::ParameterSet expected{std::uint64_t{1} << 5, std::uint64_t{1} << 6};
    EXPECT_EQ(plugin.peekFirstChangedSet(), expected);
    EXPECT_EQ(plugin.peekSecondChangedSet(), expected);

    plugin.flushParameterChanges();
    EXPECT_EQ(plugin.changes, (std::vector<std::pair<int, float>>{{5, 0.75f}, {70, 0.5f}}));
    plugin.flushParameterChanges();
    EXPECT_EQ(plugin.changes.size(), 2u);
    EXPECT_EQ(plugin.peekSecondChangedSet(), expected); // the second set has its own consumer

    EXPECT_FALSE(plugin.refresh());
    ASSERT_EQ(plugin.refreshed.size(), 1u);
    EXPECT_EQ(plugin.refreshed[0], expected);
    plugin.takeChangedParameters();
    EXPECT_EQ(plugin.refreshed.back(), (InternalPlugin::ParameterSet{0, 0}));
}

TEST(InternalPluginTest, ParameterIndexesOutsideTheStorageAreIgnored)
{
    LogPlugin plugin(nullptr, "u", 10);
    plugin.setParameterValue(0, 0.5f); // not started: no storage yet
    EXPECT_EQ(plugin.getParameterValue(0), 0.0f);
    plugin.start();
    for (int index : {-1, 10, 64, 127, 128, 1 << 30})
    {
        plugin.setParameterValue(index, 0.5f);
        EXPECT_EQ(plugin.getParameterValue(index), 0.0f) << index;
    }
    EXPECT_EQ(plugin.peekFirstChangedSet(), (InternalPlugin::ParameterSet{0, 0}));
}

TEST(InternalPluginTest, StorageHoldsAtMost128Parameters)
{
    LogPlugin plugin(nullptr, "u", 200);
    plugin.start();
    EXPECT_EQ(plugin.getNumParameterValues(), 128);
    plugin.setParameterValue(127, 0.5f);
    plugin.setParameterValue(150, 0.5f);
    EXPECT_EQ(plugin.getParameterValue(127), 0.5f);
    EXPECT_EQ(plugin.getParameterValue(150), 0.0f);
    EXPECT_EQ(plugin.peekFirstChangedSet(), (InternalPlugin::ParameterSet{0, std::uint64_t{1} << 63}));
}

TEST(InternalPluginTest, ParametersFromList)
{
    LogPlugin plugin(nullptr, "u", 3);
    plugin.start();
    plugin.setParameterValue(0, 0.9f);
    plugin.setParameterValue(2, 0.4f);
    plugin.setParametersFromList(picojson::value(picojson::array{picojson::value("-"), picojson::value(0.25),
                                                                 picojson::value(true)}));
    EXPECT_EQ(plugin.getParameterValue(0), 0.0f);
    EXPECT_EQ(plugin.getParameterValue(1), 0.25f);
    EXPECT_EQ(plugin.getParameterValue(2), 0.4f);

    LogPlugin bipolar(nullptr, "b", 2);
    bipolar.bipolar = true;
    bipolar.setParametersFromList(picojson::value(picojson::array{picojson::value("-"), picojson::value(std::int64_t{1})}));
    EXPECT_EQ(bipolar.getNumParameterValues(), 2);
    EXPECT_EQ(bipolar.getParameterValue(0), 0.5f);
    EXPECT_EQ(bipolar.getParameterValue(1), 1.0f);
    bipolar.setParametersFromList(picojson::value("not a list"));
    EXPECT_EQ(bipolar.getParameterValue(1), 1.0f);

    // Numbers beyond the float range (valid JSON) fall back to the default, never infinity.
    bipolar.setParametersFromList(picojson::value(picojson::array{picojson::value(1e300), picojson::value(-1e39)}));
    EXPECT_EQ(bipolar.getParameterValue(0), 0.5f);
    EXPECT_EQ(bipolar.getParameterValue(1), 0.5f);
}

TEST(InternalPluginTest, ListsLongerThanTheParametersAreCut)
{
    struct Case
    {
        int parameters;
        int listLength;
        int stored;
    };
    for (const Case c : {Case{10, 300, 10}, Case{200, 300, 128}, Case{0, 5, 0}, Case{10, 4, 4}})
    {
        LogPlugin plugin(nullptr, "u", c.parameters);
        picojson::array list(static_cast<std::size_t>(c.listLength), picojson::value(0.5));
        plugin.setParametersFromList(picojson::value(list));
        EXPECT_EQ(plugin.getNumParameterValues(), c.stored) << c.parameters << " " << c.listLength;
        EXPECT_EQ(plugin.getParameterValue(c.stored - 1), c.stored > 0 ? 0.5f : 0.0f);
        EXPECT_EQ(plugin.getParameterValue(c.stored), 0.0f);
    }
}

TEST(InternalPluginTest, ValueTexts)
{
    struct Case
    {
        bool bipolar;
        float value;
        const char* text;
    };
    const Case cases[] = {{false, 0.999f, "99 %"}, {false, 0.5f, "50 %"}, {false, 1.0f, "100 %"}, {false, 0.0f, "0 %"},
                          {true, 0.25f, "-50 %"},  {true, 0.5f, "0 %"},    {false, std::numeric_limits<float>::quiet_NaN(), "0 %"}};
    for (const auto& c : cases)
    {
        LogPlugin plugin(nullptr, "u");
        plugin.bipolar = c.bipolar;
        EXPECT_EQ(plugin.parameterValueToText(0, c.value), c.text) << c.value;
    }
    LogPlugin plugin(nullptr, "u");
    EXPECT_EQ(plugin.textToParameterValue(0, "50"), 0.5f);
    EXPECT_EQ(plugin.textToParameterValue(0, " 25 Hz"), 0.25f);
    EXPECT_EQ(plugin.textToParameterValue(0, "abc"), 0.0f);
    EXPECT_EQ(plugin.getInverseBlockSize(), 1.0f);
}

TEST(InternalPluginTest, HostDefaultsWithoutAPluginObject)
{
    LocalEvents hub(nullptr);
    LogPlugin plugin(nullptr, "u", 10, 0, &hub);
    EXPECT_EQ(plugin.getSampleRate(), 44100.0f);
    EXPECT_EQ(plugin.getSamplePeriod(), 1.0f / 44100.0f);
    EXPECT_EQ(plugin.getTempo(), 120.0f);
    EXPECT_EQ(plugin.getInverseTempo(), 1.0f / 120.0f);
    EXPECT_FALSE(plugin.hasTempoChanged());
    EXPECT_EQ(plugin.getMainTimer(), nullptr);
    EXPECT_EQ(plugin.getAsyncRunnableQueue(), nullptr);

    std::vector<std::string> renamed;
    auto subscription = hub.pluginRenamed.subscribe([&](const std::string& uid, const std::string& name) { renamed.push_back(uid + "=" + name); });
    plugin.setName("Lead");
    EXPECT_EQ(plugin.getName(), "Lead");
    EXPECT_EQ(renamed, std::vector<std::string>{"u=Lead"});
}

TEST(InternalPluginTest, SerialNumbersIncrease)
{
    LogPlugin a(nullptr, "a");
    LogPlugin b(nullptr, "b");
    EXPECT_GE(a.getSerialNumber(), 1);
    EXPECT_EQ(b.getSerialNumber(), a.getSerialNumber() + 1);
}

namespace
{
struct Container : InternalPluginContainer
{
    std::vector<InternalPlugin*> taken;
    void disposePlugin(InternalPlugin* plugin) override { taken.push_back(plugin); }
};

struct DisposablePlugin : LogPlugin
{
    DisposablePlugin(std::vector<std::string>& events, Container* container)
        : LogPlugin(nullptr, "d", 3, 16), events(events), container(container)
    {
    }
    ~DisposablePlugin() override { events.push_back("deleted"); }
    void release() override { events.push_back("release"); }
    void stop() override
    {
        events.push_back("stop");
        LogPlugin::stop();
    }
    InternalPluginContainer* getContainer() override { return container; }
    std::vector<std::string>& events;
    Container* container;
};
} // namespace

TEST(InternalPluginTest, DestroyHandsTheObjectToItsContainerOrDeletesIt)
{
    std::vector<std::string> events;
    Container container;
    auto* held = new DisposablePlugin(events, &container);
    held->start();
    held->destroy();
    EXPECT_EQ(container.taken, std::vector<InternalPlugin*>{held});
    EXPECT_TRUE(events.empty());
    delete held;
    events.clear();

    auto* alone = new DisposablePlugin(events, nullptr);
    alone->start();
    alone->destroy();
    EXPECT_EQ(events, (std::vector<std::string>{"stop", "release", "deleted"}));
}

TEST(InternalPluginStateTest, FullStateRoundTripReRegistersTheStoredUid)
{
    Znt::PluginsRegistryHolder registry;
    registry.setRenameFunction([](const std::string& taken) { return taken + "+"; });
    LogPlugin source(&registry, "osc1", 3);
    source.start();
    source.setParameterValue(1, 0.25f);
    source.setName("Bright");
    source.setInstanceName("Osc A");
    picojson::value state(picojson::object{});
    source.getState(state);
    EXPECT_EQ(Json::getString(state, "uid", ""), "osc1");
    EXPECT_EQ(Json::getString(state, "pluginName", ""), "Log Plugin");
    EXPECT_EQ(Json::getString(state, "path", ""), "test.log");
    EXPECT_EQ(Json::getString(state, "programName", ""), "Bright");
    EXPECT_EQ(Json::getString(state, "instanceName", ""), "Osc A");
    EXPECT_EQ(Json::find(state, "self"), nullptr);
    ASSERT_NE(Json::getAs<picojson::array>(state, "parameters"), nullptr);
    EXPECT_EQ(Json::getAs<picojson::array>(state, "parameters")->size(), 3u);

    // "osc1" is taken by the source: the registry renames the restored object's uid.
    LogPlugin copy(&registry, "other", 3);
    copy.start();
    ASSERT_TRUE(copy.setState(state));
    EXPECT_EQ(copy.getUid(), "osc1+");
    EXPECT_EQ(registry.findPlugin("osc1+"), &copy);
    EXPECT_EQ(registry.findPlugin("other"), nullptr);
    EXPECT_EQ(registry.findPlugin("osc1"), &source);
    EXPECT_EQ(copy.getName(), "Bright");
    EXPECT_EQ(copy.getParameterValue(1), 0.25f);

    // Free uid: taken as it is.
    LogPlugin third(nullptr, "x", 3);
    Znt::PluginsRegistryHolder other;
    LogPlugin fourth(&other, "y", 3);
    ASSERT_TRUE(fourth.setState(state));
    EXPECT_EQ(fourth.getUid(), "osc1");
    EXPECT_EQ(other.findPlugin("osc1"), &fourth);
    EXPECT_EQ(other.size(), 1u);
}

TEST(InternalPluginStateTest, MissingNamesFallBackToDefaultAndUid)
{
    LogPlugin plugin(nullptr, "u1", 3);
    plugin.setName("Before");
    plugin.setInstanceName("Before");
    picojson::value state;
    ASSERT_FALSE(picojson::parse(state, R"({"uid":"u2"})").size());
    ASSERT_TRUE(plugin.setState(state));
    EXPECT_EQ(plugin.getUid(), "u2");
    EXPECT_EQ(plugin.getName(), "Default");
    EXPECT_EQ(plugin.getInstanceName(), "u2");

    picojson::value preset(picojson::object{});
    plugin.getPresetState(preset, false);
    EXPECT_EQ(Json::getString(preset, "self", ""), "u2");
}

TEST(InternalPluginStateTest, BadStatesChangeNothing)
{
    const char* texts[] = {"[1,2]", "null", "{}", R"({"uid":5,"programName":"X"})", R"({"uid":null})", "\"uid\""};
    for (const char* text : texts)
    {
        LogPlugin plugin(nullptr, "keep", 3);
        plugin.start();
        plugin.setParameterValue(0, 0.5f);
        picojson::value state;
        picojson::parse(state, text);
        EXPECT_FALSE(plugin.setState(state)) << text;
        EXPECT_EQ(plugin.getUid(), "keep") << text;
        EXPECT_EQ(plugin.getName(), "Default") << text;
        EXPECT_EQ(plugin.getParameterValue(0), 0.5f) << text;
    }
    LogPlugin plugin(nullptr, "keep", 3);
    EXPECT_FALSE(plugin.applyPresetState(picojson::value(2.0), false));
    EXPECT_FALSE(plugin.setPresetStateFromText(""));
    EXPECT_FALSE(plugin.setPresetStateFromText("{\"programName\": "));
    EXPECT_EQ(Serializable::lastParseError().rfind("Serializable::jonParseError: ", 0), 0u);
    EXPECT_EQ(plugin.getName(), "Default");
    EXPECT_TRUE(plugin.setPresetStateFromText(R"({"programName":"Pad","parameters":[0.5]})"));
    EXPECT_EQ(plugin.getName(), "Pad");
    EXPECT_EQ(plugin.getParameterValue(0), 0.5f);
}

TEST(PluginsRegistryHolderTest, RegistersRenamesAndUnregistersOnlyItsOwnEntry)
{
    Znt::PluginsRegistryHolder registry;
    auto first = std::make_unique<LogPlugin>(&registry, "same");
    {
        // Without a renaming function the existing entry stays; the second object's
        // destruction must not remove the first one's entry.
        LogPlugin second(&registry, "same");
        EXPECT_EQ(registry.findPlugin("same"), first.get());
    }
    EXPECT_EQ(registry.findPlugin("same"), first.get());
    first.reset();
    EXPECT_EQ(registry.findPlugin("same"), nullptr);
    EXPECT_FALSE(registry.unregisterPlugin("same"));
    EXPECT_EQ(registry.size(), 0u);
}

TEST(PluginsRegistryHolderTest, RenamingThatNeverFindsAFreeUidGivesUp)
{
    Znt::PluginsRegistryHolder registry;
    LogPlugin first(&registry, "stuck");
    registry.setRenameFunction([](const std::string& taken) { return taken; });
    LogPlugin second(&registry, "stuck");
    EXPECT_EQ(registry.findPlugin("stuck"), &first);
    EXPECT_EQ(registry.size(), 1u);
}

TEST(PluginsRegistryHolderTest, GeneratedUidsAreFourteenDigitsAndNeverRepeat)
{
    // A fake clock that only moves when the generator sleeps: the second uid must wait for it.
    std::time_t now = 1700000000;
    int sleeps = 0;
    Znt::setPluginUidClock([&] { return now; }, [&](int ms) { ++sleeps; now += ms >= 500 ? 1 : 0; });
    const std::string a = Znt::generatePluginUid();
    const std::string b = Znt::generatePluginUid();
    for (const auto& uid : {a, b})
    {
        EXPECT_EQ(uid.size(), 14u) << uid;
        EXPECT_EQ(uid.find_first_not_of("0123456789"), std::string::npos) << uid;
    }
    EXPECT_NE(a, b);
    EXPECT_EQ(sleeps, 1);
    Znt::setPluginUidClock({}, {});
    LogPlugin unnamed(nullptr, "");
    EXPECT_EQ(unnamed.getUid().size(), 14u);
    EXPECT_EQ(unnamed.getInstanceName(), unnamed.getUid());
}

TEST(BlockSizeBuffersTest, ChannelsStartAtMultiplesOf16AndAreZeroed)
{
    IBlockSizeBuffers buffers(2, 100);
    EXPECT_EQ(buffers.getStride(), 112);
    EXPECT_EQ(buffers.getStorage().size(), 224u);
    EXPECT_EQ(buffers.getChannel(1) - buffers.getChannel(0), 112);
    for (float s : buffers.getStorage())
        ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(buffers.getChannelSizes(), (std::vector<std::int32_t>{100, 100}));

    buffers.getChannel(1)[5] = 3.0f;
    float* before = buffers.getChannel(1);
    buffers.setBlockSize(100); // same size: nothing changes
    EXPECT_EQ(buffers.getChannel(1), before);
    EXPECT_EQ(buffers.getChannel(1)[5], 3.0f);

    buffers.setBlockSize(16);
    EXPECT_EQ(buffers.getStride(), 16);
    EXPECT_EQ(buffers.getChannel(1)[5], 0.0f);
}

namespace
{
struct CountingRefresh : ThrottledRefresh
{
    using ThrottledRefresh::ThrottledRefresh;
    int calls = 0;
    bool fail = false;
    bool refresh() override
    {
        ++calls;
        if (fail)
            throw std::runtime_error("refresh failed");
        return false;
    }
};
} // namespace

TEST(ThrottledRefreshTest, CoalescesRequestsIntoOneDelayedCall)
{
    V3Test::ManualTimer manual;
    MainTimer timer; // 100 ms ticks
    CountingRefresh refresh(&timer, 102);
    refresh.requestRefresh();
    refresh.requestRefresh();
    EXPECT_TRUE(refresh.isRefreshPending());
    manual.advance(std::chrono::milliseconds(100)); // 100 ms < 102 ms: not yet
    EXPECT_EQ(refresh.calls, 0);
    manual.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(refresh.calls, 1);
    EXPECT_FALSE(refresh.isRefreshPending());
    manual.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(refresh.calls, 1);

    // A throwing refresh is swallowed and ends like the previous result (false).
    refresh.fail = true;
    refresh.requestRefresh();
    manual.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(refresh.calls, 2);
    EXPECT_FALSE(refresh.isRefreshPending());

    CountingRefresh disabled(&timer, 0);
    disabled.requestRefresh();
    EXPECT_FALSE(disabled.isRefreshPending());
}
