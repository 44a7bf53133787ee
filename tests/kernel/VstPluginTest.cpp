#include "tests/kernel/VstPluginFixture.h"

#include "kernel/Configuration.h"
#include "kernel/MainThread.h"
#include "kernel/NumberText.h"
#include "platform/os/DisplayInfo.h"
#include "tests/support/RecordingEditor.h"

#include <chrono>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>

namespace
{
using namespace V3Test;
using Tolvane::VstPlugin;

class VstPluginTest : public VstPluginFixture
{
};

std::string chunkText(VstPlugin& fx)
{
    void* data = nullptr;
    const VstInt32 size = fx.getChunk(&data);
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

/** Runs f on another thread and waits for it (a host's worker calling the plug-in). */
template <typename F>
void onOtherThread(F&& f)
{
    std::thread t(std::forward<F>(f));
    t.join();
}

TEST_F(VstPluginTest, PlaceholderIsTheFixed69CharacterObject)
{
    EXPECT_EQ(std::string(VstPlugin::placeholderState),
              "{\"isDummy\":true, \"unused\":\"" + std::string(40, '-') + "\"}");
    EXPECT_EQ(std::strlen(VstPlugin::placeholderState), 69u);
}

TEST_F(VstPluginTest, ShortStatesTravelAsThePlaceholderAndComeBackAsReset)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    for (const char* state : {"", "{", "{}"})
    {
        plugin.stateText = state;
        EXPECT_EQ(chunkText(fx), VstPlugin::placeholderState) << state;
    }
    const std::string placeholder = VstPlugin::placeholderState;
    EXPECT_EQ(fx.setChunk(const_cast<char*>(placeholder.data()), static_cast<VstInt32>(placeholder.size())), 0);
    EXPECT_EQ(fx.resets, 1);
    EXPECT_TRUE(plugin.appliedStates.empty());
    EXPECT_EQ(fx.setStateFromString("ab"), 7) << "under 3 characters: reset";
    plugin.stateText = R"({"uid":"rec"})";
    EXPECT_EQ(chunkText(fx), plugin.stateText);
}

TEST_F(VstPluginTest, ChunkOffTheMainThreadIsParkedUntilIdleAndOnlyTheLastOneApplies)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    std::string first = R"({"uid":"first"})", second = R"({"uid":"second"})";
    VstInt32 r1 = -1, r2 = -1;
    onOtherThread([&] { r1 = fx.setChunk(first.data(), static_cast<VstInt32>(first.size())); });
    onOtherThread([&] { r2 = fx.setChunk(second.data(), static_cast<VstInt32>(second.size())); });
    EXPECT_EQ(r1, 1);
    EXPECT_EQ(r2, 1);
    EXPECT_TRUE(plugin.appliedStates.empty()) << "nothing applied before the idle call";
    host.opcodes.clear();
    fx.onIdle();
    EXPECT_EQ(plugin.appliedStates, std::vector<std::string>{second});
    EXPECT_EQ(host.count(audioMasterUpdateDisplay), 1) << "the host is told once";
    fx.onIdle();
    EXPECT_EQ(plugin.appliedStates.size(), 1u);
    EXPECT_EQ(host.count(audioMasterUpdateDisplay), 1);
}

TEST_F(VstPluginTest, MainThreadChunkAppliesTheParkedTextFirst)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    std::string parked = R"({"uid":"parked"})", now = R"({"uid":"now"})";
    onOtherThread([&] { fx.setChunk(parked.data(), static_cast<VstInt32>(parked.size())); });
    EXPECT_EQ(fx.setChunk(now.data(), static_cast<VstInt32>(now.size())), 0);
    EXPECT_EQ(plugin.appliedStates, (std::vector<std::string>{parked, now}));
}

TEST_F(VstPluginTest, ChunkParkedWhileAnEarlierOneIsAppliedIsKept)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    std::string first = R"({"uid":"first"})", late = R"({"uid":"late"})";
    onOtherThread([&] { fx.setChunk(first.data(), static_cast<VstInt32>(first.size())); });
    // While the idle call applies the first text, another thread parks a newer one.
    bool parkedLate = false;
    plugin.onSetState = [&] {
        if (!parkedLate)
            onOtherThread([&] { fx.setChunk(late.data(), static_cast<VstInt32>(late.size())); });
        parkedLate = true;
    };
    fx.onIdle();
    EXPECT_EQ(plugin.appliedStates, std::vector<std::string>{first});
    fx.onIdle();
    EXPECT_EQ(plugin.appliedStates, (std::vector<std::string>{first, late})) << "the newer text was not lost";
}

TEST_F(VstPluginTest, GarbageChunkChangesNothingAndReportsFailure)
{
    auto d = describe();
    RecordingPlugin plugin;
    plugin.useRealState = true;
    plugin.setName("Kept");
    TestVst fx(d.get(), &parameters, &plugin);
    for (const std::string& garbage : {std::string("{\"uid\":"), std::string("xnot a zlib stream"), std::string("[1,2,3]")})
    {
        EXPECT_EQ(fx.setStateFromString(garbage), 0) << garbage;
        std::string copy = garbage;
        EXPECT_EQ(fx.setChunk(copy.data(), static_cast<VstInt32>(copy.size())), 0);
    }
    EXPECT_EQ(plugin.getName(), "Kept");
    EXPECT_EQ(fx.setStateFromString(R"({"uid":"rec","programName":"New"})"), 1);
    EXPECT_EQ(plugin.getName(), "New");
}

TEST_F(VstPluginTest, CompressedChunkRoundTrips)
{
    auto d = describe(R"("useCompression":true)");
    RecordingPlugin plugin;
    plugin.useRealState = true;
    plugin.setName("Packed name");
    TestVst fx(d.get(), &parameters, &plugin);
    const std::string chunk = chunkText(fx);
    ASSERT_FALSE(chunk.empty());
    EXPECT_EQ(chunk[0], 'x');
    plugin.setName("Other");
    std::string copy = chunk;
    fx.setChunk(copy.data(), static_cast<VstInt32>(copy.size()));
    EXPECT_EQ(plugin.getName(), "Packed name");
}

TEST_F(VstPluginTest, AnAax2HostGetsTheCachedChunkWithin10Ms)
{
    struct Case
    {
        const char* vendor;
        int rebuildsWithin10Ms;
    };
    for (const Case c : {Case{"VST2AAX", 1}, Case{"VST2AAX-like", 2}})
    {
        host.vendor = c.vendor;
        auto d = describe();
        RecordingPlugin plugin;
        plugin.stateText = R"({"uid":"a"})";
        TestVst fx(d.get(), &parameters, &plugin);
        chunkText(fx);
        timer.skip(std::chrono::milliseconds(9));
        plugin.stateText = R"({"uid":"b"})";
        const std::string second = chunkText(fx);
        EXPECT_EQ(plugin.getStateCalls, c.rebuildsWithin10Ms) << c.vendor;
        timer.skip(std::chrono::milliseconds(10));
        EXPECT_EQ(chunkText(fx), R"({"uid":"b"})") << c.vendor;
        if (c.rebuildsWithin10Ms == 1)
        {
            EXPECT_EQ(second, R"({"uid":"a"})");
        }
    }
}

TEST_F(VstPluginTest, CanDoAnswersFromTheDescription)
{
    struct Case
    {
        std::string members;
        const char* text;
        VstInt32 expected;
    };
    const Case cases[] = {
        {"", "receiveVstTimeInfo", 1},
        {"", "conformsToWindowRules", 1},
        {"", "bypass", 0},
        {R"("canDo":["bypass"])", "bypass", 1},
        {R"("canDo":["bypass"])", "receiveVstTimeInfo", 0},
    };
    for (const auto& c : cases)
    {
        auto d = describe(c.members);
        TestVst fx(d.get(), &parameters, nullptr);
        EXPECT_EQ(fx.getAeffect()->dispatcher(fx.getAeffect(), effCanDo, 0, 0, const_cast<char*>(c.text), 0.0f),
                  c.expected)
            << c.members << " " << c.text;
    }
}

TEST_F(VstPluginTest, WheelStepGoesToTheEditorOnly)
{
    auto d = describe();
    TestVst fx(d.get(), &parameters, nullptr);
    EXPECT_EQ(fx.vendorSpecific(kVstWheelIndex, kVstWheelValue, nullptr, 1.5f), 0) << "no editor";
    auto* editor = new RecordingEditor(&fx);
    fx.setEditor(editor);
    EXPECT_EQ(fx.vendorSpecific(kVstWheelIndex, kVstWheelValue, nullptr, 1.5f), 1);
    EXPECT_EQ(editor->lastWheel, 1.5f);
    EXPECT_EQ(fx.vendorSpecific(kVstWheelIndex, vstFourCC("Whoo"), nullptr, 2.0f), 0);
    EXPECT_EQ(fx.vendorSpecific(vstFourCC("ZNT?"), kVstWheelValue, nullptr, 2.0f), 0);
    editor->wheelResult = false;
    EXPECT_EQ(fx.vendorSpecific(kVstWheelIndex, kVstWheelValue, nullptr, -1.0f), 0);
}

TEST_F(VstPluginTest, HostIndexesOutsideTheParametersAreRefused)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    AEffect* e = fx.getAeffect();
    ASSERT_EQ(e->numParams, 3);
    host.opcodes.clear();
    for (VstInt32 index : {-1, 3, 1000})
    {
        EXPECT_FALSE(fx.beginEdit(index)) << index;
        EXPECT_FALSE(fx.endEdit(index)) << index;
        EXPECT_FALSE(fx.canParameterBeAutomated(index)) << index;
        fx.setParameterAutomated(index, 0.5f);
        char name[kVstMaxParamStrLen + 4];
        std::memset(name, '#', sizeof name);
        fx.getParameterName(index, name);
        EXPECT_STREQ(name, "") << index;
    }
    EXPECT_TRUE(host.opcodes.empty()) << "nothing reached the host";
    EXPECT_TRUE(plugin.edits.empty());

    EXPECT_TRUE(fx.beginEdit(0));
    EXPECT_EQ(host.count(audioMasterBeginEdit), 1);
    EXPECT_TRUE(fx.beginEdit(1)) << "not automatable: true without asking the host";
    EXPECT_EQ(host.count(audioMasterBeginEdit), 1);
    EXPECT_EQ(plugin.edits, (std::vector<int>{0, 1}));
}

TEST_F(VstPluginTest, HostSetParameterReachesOnlyAutomatableParameters)
{
    auto d = describe();
    RecordingPlugin plugin;
    plugin.resizeParameterValues(4);
    TestVst fx(d.get(), &parameters, &plugin);
    AEffect* e = fx.getAeffect();
    e->setParameter(e, 0, 0.75f);
    e->setParameter(e, 1, 0.75f);
    e->setParameter(e, 3, 0.75f);
    EXPECT_FLOAT_EQ(fx.getParameter(0), 0.75f);
    EXPECT_EQ(fx.getParameter(1), 0.0f);

    host.opcodes.clear();
    fx.setParameterAutomated(2, 0.5f);
    EXPECT_FLOAT_EQ(fx.getParameter(2), 0.5f);
    EXPECT_EQ(host.count(audioMasterAutomate), 1);
    fx.setParameterAutomated(1, 0.5f);
    EXPECT_FLOAT_EQ(fx.getParameter(1), 0.5f) << "set, but the host is not told";
    EXPECT_EQ(host.count(audioMasterAutomate), 1);

    char display[kVstMaxParamStrLen];
    fx.getParameterDisplay(2, display);
    EXPECT_STREQ(display, "050");
    fx.setParameter(0, 0.07f);
    fx.getParameterDisplay(0, display);
    EXPECT_STREQ(display, "007");
}

// The host's value is normalised: a non-finite one (a NaN a host's automation lane computed)
// changes nothing, one outside 0..1 is bounded before any module sees it.
TEST_F(VstPluginTest, HostSetParameterBoundsValuesAndIgnoresNonFiniteOnes)
{
    auto d = describe();
    RecordingPlugin plugin;
    plugin.resizeParameterValues(4);
    TestVst fx(d.get(), &parameters, &plugin);
    AEffect* e = fx.getAeffect();
    const struct
    {
        float value, expected;
        const char* what;
    } cases[] = {{0.25f, 0.25f, "in range"},
                 {1.5f, 1.0f, "above 1"},
                 {std::numeric_limits<float>::quiet_NaN(), 1.0f, "NaN keeps the last value"},
                 {-0.5f, 0.0f, "below 0"},
                 {std::numeric_limits<float>::infinity(), 0.0f, "infinity keeps the last value"},
                 {-std::numeric_limits<float>::infinity(), 0.0f, "minus infinity keeps the last value"}};
    for (const auto& c : cases)
    {
        e->setParameter(e, 0, c.value);
        EXPECT_EQ(fx.getParameter(0), c.expected) << c.what;
    }
}

// The object's own setParameter (an engine's script, a wrapper) takes a value as the host's
// entry does; before, the internal plug-in stored a NaN or 1e38 as given and the modules and
// the host's display read it.
TEST_F(VstPluginTest, SetParameterBoundsValuesAndIgnoresNonFiniteOnes)
{
    auto d = describe();
    RecordingPlugin plugin;
    plugin.resizeParameterValues(4);
    TestVst fx(d.get(), &parameters, &plugin);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float value, expected;
    };
    const Case cases[] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {1e38f, 1.0f}, {0.25f, 0.25f}, {inf, 0.25f}, {-inf, 0.25f},
                          {-1e38f, 0.0f}, {1e-40f, 1e-40f}, {nan, 1e-40f}};
    for (const Case& c : cases)
    {
        fx.setParameter(0, c.value);
        EXPECT_EQ(fx.getParameter(0), c.expected) << c.value;
    }
}

// A failing engine operation (a script error) ends at the host's entry, never inside the host.
TEST_F(VstPluginTest, ExceptionsStopAtTheHostEntries)
{
    struct FailingVst : TestVst
    {
        using TestVst::TestVst;
        void setInternalParameter(int, float) override { throw std::runtime_error("script error"); }
    };
    auto d = describe();
    RecordingPlugin plugin;
    FailingVst fx(d.get(), &parameters, &plugin);
    AEffect* e = fx.getAeffect();
    EXPECT_NO_THROW(e->setParameter(e, 0, 0.5f));

    plugin.throwOnTransport = true;
    host.time.flags = kVstTempoValid | kVstTransportChanged | kVstTransportPlaying;
    std::vector<float> left(16, 0.7f), right(16, 0.7f);
    float* outputs[] = {left.data(), right.data()};
    EXPECT_NO_THROW(e->processReplacing(e, nullptr, outputs, 16));
    EXPECT_EQ(left, std::vector<float>(16, 0.0f)) << "a failed block is silent";
    plugin.throwOnTransport = false;
    e->processReplacing(e, nullptr, outputs, 16);
    EXPECT_EQ(left, std::vector<float>(16, 0.25f)) << "the next block renders";
}

TEST_F(VstPluginTest, TextsCopiedToTheHostStayWithinTheirLimits)
{
    const std::string longName(100, 'n');
    auto d = describe(R"("productName":")" + longName + R"(","name":")" + longName + "\"");
    Tolvane::JsonParametersDescription longParameters("[{\"n\":\"" + longName + "\"}]");
    RecordingPlugin plugin;
    plugin.setName(longName);
    TestVst fx(d.get(), &longParameters, &plugin);

    struct Case
    {
        VstInt32 opcode;
        int limit;
    };
    for (const Case c : {Case{effGetProgramName, kVstMaxProgNameLen}, Case{effGetParamName, kVstMaxParamStrLen},
                         Case{effGetEffectName, kVstMaxEffectNameLen}, Case{effGetProductString, kVstMaxProductStrLen},
                         Case{effGetParamDisplay, kVstMaxParamStrLen}, Case{effGetParamLabel, kVstMaxParamStrLen}})
    {
        std::vector<char> buffer(static_cast<std::size_t>(c.limit) + 16, '#');
        fx.getAeffect()->dispatcher(fx.getAeffect(), c.opcode, 0, 0, buffer.data(), 0.0f);
        const std::size_t length = std::strlen(buffer.data());
        EXPECT_LT(length, static_cast<std::size_t>(c.limit)) << c.opcode;
        for (std::size_t i = static_cast<std::size_t>(c.limit); i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], '#') << "opcode " << c.opcode << " wrote past its limit";
    }
    char name[kVstMaxProgNameLen];
    fx.getProgramName(name);
    EXPECT_EQ(std::string(name), std::string(23, 'n'));
}

TEST_F(VstPluginTest, ProgramNamesAndPins)
{
    auto d = describe(R"("numOutputs":3)");
    RecordingPlugin plugin;
    plugin.setName("Init");
    TestVst fx(d.get(), &parameters, &plugin);
    char text[kVstMaxProgNameLen];
    EXPECT_TRUE(fx.getProgramNameIndexed(5, 0, text));
    EXPECT_STREQ(text, "Init");
    EXPECT_FALSE(fx.getProgramNameIndexed(0, 1, text));
    fx.setProgramName("Renamed");
    EXPECT_EQ(plugin.getName(), "Renamed");

    struct Case
    {
        VstInt32 index;
        bool ok;
        const char* label;
        VstInt32 flags;
    };
    for (const Case c : {Case{0, true, "Out1", 3}, Case{1, true, "Out2", 1}, Case{2, true, "Out3", 3},
                         Case{3, false, "", 0}, Case{-1, false, "", 0}})
    {
        VstPinProperties pin;
        EXPECT_EQ(fx.getOutputProperties(c.index, &pin), c.ok) << c.index;
        EXPECT_STREQ(pin.label, c.label);
        EXPECT_EQ(pin.flags, c.flags);
    }
    VstPinProperties pin;
    EXPECT_FALSE(fx.getInputProperties(0, &pin)) << "no inputs";
}

TEST_F(VstPluginTest, IdentityFromTheDescription)
{
    auto d = describe(R"("vstid":"V3sp","isSynth":true,"tailSize":1000,"pluginCategory":1,"vendorVersion":7,"hasMidiOut":false)");
    TestVst fx(d.get(), &parameters, nullptr);
    AEffect* e = fx.getAeffect();
    EXPECT_EQ(e->uniqueID, vstFourCC("V3sp"));
    EXPECT_NE(e->flags & effFlagsIsSynth, 0);
    EXPECT_NE(e->flags & effFlagsProgramChunks, 0);
    EXPECT_NE(e->flags & effFlagsCanReplacing, 0);
    EXPECT_EQ(e->flags & effFlagsNoSoundInStop, 0) << "a tail of 2 or more";
    EXPECT_EQ(fx.getPlugCategory(), kPlugCategEffect);
    EXPECT_EQ(fx.getVendorVersion(), 7);
    EXPECT_EQ(fx.getNumMidiInputChannels(), 16);
    EXPECT_EQ(fx.getNumMidiOutputChannels(), 0);
    EXPECT_EQ(fx.getGetTailSize(), 1000);
    fx.setSampleRate(88200.0f);
    EXPECT_EQ(fx.getGetTailSize(), 2000);

    auto shortId = describe(R"("vstid":"V3")");
    TestVst other(shortId.get(), &parameters, nullptr);
    EXPECT_EQ(other.getAeffect()->uniqueID, 0);
    EXPECT_NE(other.getAeffect()->flags & effFlagsNoSoundInStop, 0);
}

TEST_F(VstPluginTest, UnusableHostTempoStartsAt120StoredAs119)
{
    struct Case
    {
        double hostTempo;
        bool sendsTime;
        float stored;
    };
    for (const Case c : {Case{10.0, true, 119.0f}, Case{1200.0, true, 119.0f}, Case{999.0, true, 998.0f},
                         Case{90.0, true, 89.0f}, Case{90.0, false, 119.0f}})
    {
        host.time.tempo = c.hostTempo;
        host.sendsTimeInfo = c.sendsTime;
        auto d = describe();
        TestVst fx(d.get(), &parameters, nullptr);
        EXPECT_EQ(fx.getTempo(), c.stored) << c.hostTempo;
        EXPECT_TRUE(fx.hasTempoChanged());
    }
}

std::optional<Tolvane::Platform::DisplaySize> fullHd()
{
    return Tolvane::Platform::DisplaySize{1920, 1080};
}

TEST_F(VstPluginTest, EditorScaleIsTheLastScaleThatFitsTheDisplay)
{
    struct Case
    {
        std::string members;
        float scale;
        std::string folder;
    };
    const Case cases[] = {
        {R"("uiScales":[1,1.5,2],"uiScalesFolders":["s1","s15","s2"])", 1.5f, "s15"},
        {R"("uiScales":[1,1.5,2],"uiScalesFolders":["s1","s15"])", 1.0f, ""},
        {R"("uiScales":[2,1],"uiScalesFolders":["big","small"])", 1.0f, ""},
        {R"("uiScales":[1.25],"uiScalesFolders":[7])", 1.25f, ""},
        {"", 1.0f, ""},
    };
    const auto previous = Tolvane::Platform::setDisplaySizeSource(&fullHd);
    static std::vector<std::pair<std::string, float>> handled;
    handled.clear();
    const auto previousHandler = VstPlugin::setUiScalingHandler(
        [](const std::string& folder, float scale) { handled.emplace_back(folder, scale); });
    for (const auto& c : cases)
    {
        std::filesystem::remove(folder / "config.json");
        auto d = describe(R"("editorWidth":1000,"editorHeight":600)" + (c.members.empty() ? "" : "," + c.members));
        {
            TestVst fx(d.get(), &parameters, nullptr);
            EXPECT_EQ(fx.getUiScale(), c.scale) << c.members;
            EXPECT_EQ(fx.getUiScaleFolder(), c.folder) << c.members;
            ASSERT_NE(fx.getConfiguration(), nullptr);
            EXPECT_EQ(fx.getConfiguration()->getStringProperty("scaling", ""), Tolvane::formatFixed(c.scale, 6));
            EXPECT_EQ(fx.getConfiguration()->getStringProperty("scalingFolder", "?"), c.folder);
        }
        ASSERT_FALSE(handled.empty());
        EXPECT_EQ(handled.back(), std::make_pair(c.folder, c.scale));
    }
    VstPlugin::setUiScalingHandler(previousHandler);
    Tolvane::Platform::setDisplaySizeSource(previous);
}

TEST_F(VstPluginTest, StoredScaleIsKept)
{
    {
        std::ofstream(folder / "config.json") << R"({"scaling":"2.000000","scalingFolder":"x2"})";
    }
    auto d = describe(R"("uiScales":[1],"uiScalesFolders":["s1"])");
    TestVst fx(d.get(), &parameters, nullptr);
    EXPECT_EQ(fx.getUiScale(), 2.0f);
    EXPECT_EQ(fx.getUiScaleFolder(), "x2");
}

TEST_F(VstPluginTest, HostileStoredScaleOrFolderIsChosenAgain)
{
    // The description offers 1 and 1.5 on this display: a stored scale the editor cannot be
    // drawn at counts as none (the list chooses 1.5), and a folder that leaves the skin folder
    // is dropped (its scale kept).
    struct Case
    {
        const char* stored;
        float scale;
        std::string folder;
    };
    const Case cases[] = {
        {R"("scaling":"100","scalingFolder":"x2")", 1.5f, "s15"},
        {R"("scaling":"1e9","scalingFolder":"x2")", 1.5f, "s15"},
        {R"("scaling":"4.5")", 1.5f, "s15"},
        {R"("scaling":"0.0001")", 1.5f, "s15"},
        {R"("scaling":"-2")", 1.5f, "s15"},
        {R"("scaling":"nan")", 1.5f, "s15"},
        {R"("scaling":"4","scalingFolder":"x4")", 4.0f, "x4"},
        {R"("scaling":"0.25","scalingFolder":"small/")", 0.25f, "small/"},
        {R"("scaling":"2","scalingFolder":"../../../../etc/")", 2.0f, ""},
        {R"("scaling":"2","scalingFolder":"2x/../../")", 2.0f, ""},
        {R"("scaling":"2","scalingFolder":"/etc/")", 2.0f, ""},
        {R"("scaling":"2","scalingFolder":"..")", 2.0f, ""},
        {R"("scaling":"2","scalingFolder":"..x/")", 2.0f, "..x/"},
    };
    const auto previous = Tolvane::Platform::setDisplaySizeSource(&fullHd);
    for (const auto& c : cases)
    {
        {
            std::ofstream(folder / "config.json") << "{" << c.stored << "}";
        }
        auto d = describe(R"("editorWidth":1000,"editorHeight":600,"uiScales":[1,1.5,2],"uiScalesFolders":["s1","s15","s2"])");
        TestVst fx(d.get(), &parameters, nullptr);
        EXPECT_EQ(fx.getUiScale(), c.scale) << c.stored;
        EXPECT_EQ(fx.getUiScaleFolder(), c.folder) << c.stored;
        ASSERT_NE(fx.getConfiguration(), nullptr);
        EXPECT_EQ(fx.getConfiguration()->getStringProperty("scaling", ""), Tolvane::formatFixed(c.scale, 6)) << c.stored;
        EXPECT_EQ(fx.getConfiguration()->getStringProperty("scalingFolder", "?"), c.folder) << c.stored;
    }
    // The description's own list ends at a scale out of that range, and its folders stay in the skin.
    const struct
    {
        const char* members;
        float scale;
        std::string folder;
    } listed[] = {
        {R"("uiScales":[0.1,1],"uiScalesFolders":["tiny","s1"])", 1.0f, ""},
        {R"("uiScales":[1,1.25],"uiScalesFolders":["s1","../s125"])", 1.25f, ""},
    };
    for (const auto& c : listed)
    {
        std::filesystem::remove(folder / "config.json");
        auto d = describe(std::string(R"("editorWidth":1000,"editorHeight":600,)") + c.members);
        TestVst fx(d.get(), &parameters, nullptr);
        EXPECT_EQ(fx.getUiScale(), c.scale) << c.members;
        EXPECT_EQ(fx.getUiScaleFolder(), c.folder) << c.members;
    }
    Tolvane::Platform::setDisplaySizeSource(previous);
}

TEST_F(VstPluginTest, NamelessDescriptionGivesABareObjectThatStillReleasesSingletons)
{
    Tolvane::JsonPluginDescription nameless("{}");
    nameless.setDataFolder(folder.string());
    {
        TestVst fx(&nameless, &parameters, nullptr);
        EXPECT_EQ(fx.getConfiguration(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(folder / "config.json"));
        EXPECT_FALSE(Tolvane::Executionner<Tolvane::VstInstancesTracker>::instance()->contains(&fx));
        EXPECT_EQ(fx.getMidiAggregator().getNumSources(), 0);
        EXPECT_EQ(fx.canDo("receiveVstEvents"), 1);
    }
    EXPECT_EQ(Tolvane::Executionner<Tolvane::VstInstancesTracker>::existing(), nullptr);
}

TEST_F(VstPluginTest, LastTrackedInstanceReleasesTheSingletons)
{
    auto d = describe();
    auto* first = new TestVst(d.get(), &parameters, nullptr);
    auto* second = new TestVst(d.get(), &parameters, nullptr);
    EXPECT_EQ(first->getConfiguration(), second->getConfiguration()) << "one configuration per folder";
    auto* tracker = Tolvane::Executionner<Tolvane::VstInstancesTracker>::instance();
    EXPECT_EQ(tracker->size(), 2u);
    first->getAeffect()->dispatcher(first->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(Tolvane::Executionner<Tolvane::VstInstancesTracker>::existing(), tracker);
    delete second;
    EXPECT_EQ(Tolvane::Executionner<Tolvane::VstInstancesTracker>::existing(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder / "config.json"));
}

TEST_F(VstPluginTest, EditorPitchBendAndNotesReachTheHost)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.setBlockSize(64);
    auto* hub = fx.getEventsHub();
    struct Case
    {
        float bend;
        unsigned char channel;
        std::array<std::uint8_t, 3> expected;
    };
    const Case cases[] = {
        {0.5f, 2, {0xE2, 0x00, 0x40}},
        {1.0f, 0, {0xE0, 0x7F, 0x7F}},
        {0.0f, 15, {0xEF, 0x00, 0x00}},
        {-1.0f, 1, {0xE1, 0x00, 0x00}}, // below 0: clamped
        {7.0f, 1, {0xE1, 0x7F, 0x7F}},  // above 1: clamped
        {0.5f, 255, {0xE0, 0x00, 0x40}}, // default channel
    };
    std::vector<float*> outputs(2);
    std::vector<float> l(64), r(64);
    outputs = {l.data(), r.data()};
    for (const auto& c : cases)
    {
        host.midiOut.clear();
        hub->sendPitchBend.fire(c.bend, c.channel, true);
        fx.processReplacing(nullptr, outputs.data(), 64);
        ASSERT_EQ(host.midiOut.size(), 1u) << c.bend;
        EXPECT_EQ(host.midiOut[0], c.expected) << c.bend << " ch " << int(c.channel);
    }

    host.midiOut.clear();
    hub->sendPitchBend.fire(0.5f, 16, true);
    hub->sendNoteOn.fire(60, 100, 16, true);
    hub->sendControlChange.fire(7, 100, 200, true);
    hub->sendNoteOn.fire(60, 200, 3, true);
    fx.processReplacing(nullptr, outputs.data(), 64);
    ASSERT_EQ(host.midiOut.size(), 1u) << "channels above 15 are refused";
    EXPECT_EQ(host.midiOut[0], (std::array<std::uint8_t, 3>{0x93, 60, 200 & 0x7F}));

    // Engine-only events reach the internal plug-in in the next block, not the host.
    host.midiOut.clear();
    hub->sendNoteOn.fire(64, 90, 1, false);
    plugin.clearRecords();
    fx.processReplacing(nullptr, outputs.data(), 64);
    EXPECT_TRUE(host.midiOut.empty());
    ASSERT_EQ(plugin.numMessages, 1u);
    EXPECT_EQ(plugin.messages[0].bytes[0], 0x91);
    EXPECT_EQ(plugin.messages[0].bytes[1], 64);
}

TEST_F(VstPluginTest, WithoutMidiOutEditorEventsAreDropped)
{
    auto d = describe(R"("hasMidiOut":false)");
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    EXPECT_EQ(fx.getMidiAggregator().getNumSources(), 1);
    fx.getEventsHub()->sendNoteOn.fire(60, 100, 0, false);
    std::vector<float> l(32), r(32);
    float* outputs[] = {l.data(), r.data()};
    fx.processReplacing(nullptr, outputs, 32);
    EXPECT_EQ(plugin.numMessages, 0u);
}

TEST_F(VstPluginTest, EditorOpenIdleAndCloseThroughTheDispatcher)
{
    auto d = describe();
    RecordingPlugin plugin;
    auto* fx = new TestVst(d.get(), &parameters, &plugin);
    auto* editor = new RecordingEditor(fx);
    fx->setEditor(editor);
    const auto log = editor->log();
    int activityFirings = 0;
    bool lastActivity = false;
    auto sub = fx->getEventsHub()->midiActivity.subscribe([&](bool a) {
        ++activityFirings;
        lastActivity = a;
    });
    int idles = 0;
    auto idleSub = fx->getEventsHub()->idle.subscribe([&] { ++idles; });

    AEffect* e = fx->getAeffect();
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    int window = 0;
    EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, &window, 0.0f), 1);
    EXPECT_EQ(*log, (RecordingEditor::Log{"pluginResumed", "open", "restoreViewState"}));

    auto events = allocateVstEvents(1);
    VstMidiEvent note;
    note.midiData[0] = static_cast<char>(0x90);
    events->events[0] = reinterpret_cast<VstEvent*>(&note);
    events->numEvents = 1;
    e->dispatcher(e, effProcessEvents, 0, 0, events.get(), 0.0f);

    timer.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(activityFirings, 1);
    EXPECT_TRUE(lastActivity);
    EXPECT_EQ(editor->count("idle"), 1);
    timer.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(activityFirings, 2) << "activity fell back";
    EXPECT_FALSE(lastActivity);
    timer.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(activityFirings, 2) << "no change, no firing";

    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(log->back(), "close");
    EXPECT_EQ((*log)[log->size() - 2], "saveViewState");
    const int idlesAtClose = idles;
    timer.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(idles, idlesAtClose) << "the idle call ended with the editor";

    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(log->back(), "pluginSuspended");
    EXPECT_EQ(plugin.suspends, 2) << "construction ends suspended, then the host's suspend";
    EXPECT_EQ(plugin.resumes, 1);
    sub.unsubscribe();
    idleSub.unsubscribe();
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(log->back(), "destroyed");
}

TEST_F(VstPluginTest, IdleCallEndsWithoutAnEditor)
{
    auto d = describe();
    TestVst fx(d.get(), &parameters, nullptr);
    EXPECT_FALSE(fx.onIdle());
    fx.startIdleTimer();
    int idles = 0;
    auto sub = fx.getEventsHub()->idle.subscribe([&] { ++idles; });
    timer.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(idles, 1) << "the first run finds no editor and ends the call";
}

TEST_F(VstPluginTest, ResumeDrainsTheMainThreadQueueUntilSuspend)
{
    auto d = describe();
    TestVst fx(d.get(), &parameters, nullptr);
    int runs = 0;
    const auto post = [&] {
        onOtherThread([&] {
            fx.getEventsHub()->postToMainThread([](void* a, void*) { ++*static_cast<int*>(a); }, &runs, nullptr);
        });
    };
    post();
    timer.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(runs, 0) << "suspended: no drain";
    fx.resume();
    timer.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(runs, 1);
    fx.suspend();
    post();
    timer.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(runs, 1);
}

TEST_F(VstPluginTest, ClosingSilencesAndIgnoresParametersAndChunks)
{
    auto d = describe();
    RecordingPlugin plugin;
    TestVst fx(d.get(), &parameters, &plugin);
    fx.prepareForClose();
    fx.setParameter(0, 0.9f);
    EXPECT_EQ(fx.getParameter(0), 0.0f);
    std::string state = R"({"uid":"x"})";
    EXPECT_EQ(fx.setChunk(state.data(), static_cast<VstInt32>(state.size())), 0);
    EXPECT_TRUE(plugin.appliedStates.empty());
    std::vector<float> l(16, 1.0f), r(16, 1.0f);
    float* outputs[] = {l.data(), r.data()};
    fx.processReplacing(nullptr, outputs, 16);
    EXPECT_EQ(plugin.renderedFrames, 0);
    EXPECT_EQ(l, std::vector<float>(16, 0.0f));
}

TEST_F(VstPluginTest, StateFilesAndDataPaths)
{
    auto d = describe();
    RecordingPlugin plugin;
    plugin.useRealState = true;
    plugin.setName("Saved");
    TestVst fx(d.get(), &parameters, &plugin);
    const std::string file = (folder / "state.json").string();
    fx.getEventsHub()->saveStateToFile.fire(file);
    plugin.setName("Changed");
    fx.getEventsHub()->loadStateFromFile.fire(file);
    EXPECT_EQ(plugin.getName(), "Saved");
    // A file that cannot be read is a failure returned as a value: no exception reaches the
    // caller and the current state stays (it is not reset as if the file were empty).
    for (const auto& unreadable : {folder / "missing.json", folder})
    {
        SCOPED_TRACE(unreadable.string());
        plugin.setName("Current");
        int result = -1;
        EXPECT_NO_THROW(result = fx.loadStateFromFile(unreadable.string()));
        EXPECT_EQ(result, 0);
        EXPECT_NO_THROW(fx.getEventsHub()->loadStateFromFile.fire(unreadable.string()));
        EXPECT_EQ(fx.resets, 0);
        EXPECT_EQ(plugin.getName(), "Current");
    }
    EXPECT_FALSE(fx.saveStateToFile(folder.string())) << "a folder cannot be written as a state file";
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    std::string path;
    fx.getEventsHub()->getDataPath.fire(path);
    EXPECT_EQ(path, folder.string());
    EXPECT_EQ(fx.getPluginDataPath(""), folder.string());
    EXPECT_EQ(fx.getPluginDataPath("skin"), folder.string() + "/skin");
    EXPECT_EQ(fx.getPluginDataPath("/abs/x"), "/abs/x");

    TestVst empty(d.get(), &parameters, nullptr);
    EXPECT_FALSE(empty.saveStateToFile(file));
    EXPECT_EQ(chunkText(empty), VstPlugin::placeholderState);
}

TEST_F(VstPluginTest, ConfigurationFailureIsShownAndConstructionGoesOn)
{
    auto d = describe();
    d->setDataFolder(std::string(5000, 'z')); // a name the file system refuses
    TestVst fx(d.get(), &parameters, nullptr);
    EXPECT_EQ(fx.getConfiguration(), nullptr);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Zintra Engine");
    EXPECT_EQ(alerts.alerts()[0].message.rfind("Unable to load configuration in ", 0), 0u);
    EXPECT_EQ(fx.getAeffect()->numOutputs, 2);
}
} // namespace
