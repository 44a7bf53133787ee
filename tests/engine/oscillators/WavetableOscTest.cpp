#include "engine/oscillators/WavetableOsc.h"

#include "WavetableOscTestSupport.h"
#include "engine/modules/ModuleFactories.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SingletonReset.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Znt::Osc;
using V3Test::makeFrames;
using V3Test::wavBytes;

namespace
{
Znt::Osc::WavetableSampleData sines(float amplitude = 0.5f)
{
    return makeFrames([amplitude](int, double t) { return amplitude * std::sin(2.0 * V3Test::testPi * t); });
}

class WavetableOscTest : public ::testing::Test
{
protected:
    WavetableOscTest()
    {
        using W = WavetableAudioFile;
        const auto mono = V3Test::makeMorphWavetable(16, 512);
        pack.writeMain("wavetables/01-Alpha.znts", W::writeZnts(mono, W::ZntsEncoding::pcm16));
        pack.writeMain("wavetables/Beta.znts", W::writeZnts(sines(), W::ZntsEncoding::float32));
        pack.writeMain("wavetables/Gamma/Delta.znts", W::writeZnts(mono, W::ZntsEncoding::flac));
        pack.writeMain("wavetables/e.wav", wavBytes(mono));
        pack.writeMain("tables/a.wav", wavBytes(mono));
        pack.writeMain("tables/b.wav", wavBytes(sines()));
        pack.install();
    }

    V3Test::SingletonReset singletons;
    V3Test::RecordingAlerts alerts;
    V3Test::WavetablePack pack;
};

picojson::value parse(const std::string& text)
{
    picojson::value v;
    EXPECT_TRUE(picojson::parse(v, text).empty()) << text;
    return v;
}
} // namespace

TEST_F(WavetableOscTest, DescriptorAndParameterTable)
{
    auto osc = V3Test::makeOsc();
    EXPECT_EQ(osc->getTypeId(), "@WTOSC");
    EXPECT_EQ(osc->getDisplayName(), "Wavetable Osc");
    EXPECT_EQ(WavetableOsc::info.flags, 10u);
    EXPECT_FLOAT_EQ(WavetableOsc::info.weight, 0.35f);
    ASSERT_EQ(osc->getNumParameters(), 30);

    struct Row
    {
        int index;
        const char* name;
        float def;
        bool bipolar;
    };
    const Row rows[] = {
        {11, "Index", 0.0f, false},      {12, "Detune1", 0.5f, true},  {13, "Detune2", 0.25f, true},
        {14, "Detune3", 0.4f, true},     {15, "Detune4", 0.75f, true}, {16, "Pan1", 0.5f, true},
        {19, "Pan4", 0.5f, true},        {20, "Volume1", 1.0f, false}, {21, "Volume2", 0.0f, false},
        {23, "Volume4", 0.0f, false},    {24, "XFade", 0.31622776f, false},
        {25, "WavetableSelect", 0.0f, false}, {26, "Phase1", 0.0f, false}, {29, "Phase4", 0.0f, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(osc->getParameterName(row.index), row.name);
        EXPECT_FLOAT_EQ(osc->getParameterDefaultValue(row.index), row.def);
        EXPECT_EQ(osc->isParameterBipolar(row.index), row.bipolar);
    }
}

TEST_F(WavetableOscTest, ParameterTexts)
{
    auto osc = V3Test::makeOsc();
    osc->getSamplePlayerSettings().resetToDefaults(); // 128 waveforms
    struct Row
    {
        int index;
        float value;
        const char* text;
    };
    const Row rows[] = {
        {11, 0.0f, "0"},         {11, 1.0f, "127"},         {11, 0.5f, "64"}, // 63.5 goes to the even 64
        {24, 0.31622776f, "10.0 ms"}, {24, 0.4f, "16.0 ms"}, {24, 0.5f, "25 ms"}, {24, 1.0f, "100 ms"},
        {24, 0.0f, "0.0 ms"},     {12, 0.75f, "50 %"},      {20, 0.5f, "50 %"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(osc->parameterValueToText(row.index, row.value), row.text) << row.index << " " << row.value;
    EXPECT_FLOAT_EQ(WavetableOsc::getCrossfadeTime(0.0f, false), 0.001f);
    EXPECT_FLOAT_EQ(WavetableOsc::getCrossfadeTime(0.0f, true), 0.0f);
}

TEST_F(WavetableOscTest, SystemWavetablesAreTheZntsFilesOfTheMainPackSorted)
{
    auto osc = V3Test::makeOsc();
    EXPECT_EQ(osc->getSystemWavetables(), (std::vector<std::string>{"01-Alpha.znts", "Beta.znts", "Gamma/Delta.znts"}));

    // Three entries: (n - 1) x v to the nearest integer, ties to even.
    struct Row
    {
        float value;
        const char* entry;
        const char* text;
    };
    const Row rows[] = {{0.0f, "01-Alpha.znts", "Alpha"}, {0.25f, "01-Alpha.znts", "Alpha"}, {0.5f, "Beta.znts", "Beta"},
                        {0.74f, "Beta.znts", "Beta"},       {0.75f, "Gamma/Delta.znts", "Gamma/Delta"},
                        {0.76f, "Gamma/Delta.znts", "Gamma/Delta"}};
    for (const auto& row : rows)
    {
        EXPECT_EQ(osc->getSystemWavetable(row.value), row.entry) << row.value;
        EXPECT_EQ(osc->parameterValueToText(WavetableOsc::kWavetableSelect, row.value), row.text) << row.value;
    }
    EXPECT_FLOAT_EQ(osc->findSystemWavetablePosition("Beta.znts"), 0.5f);
    EXPECT_FLOAT_EQ(osc->findSystemWavetablePosition("Gamma/Delta.znts"), 1.0f);
    EXPECT_FLOAT_EQ(osc->findSystemWavetablePosition("e.wav"), -1.0f);
}

TEST_F(WavetableOscTest, EmptySystemListShowsDashesAndLoadsNothing)
{
    Znt::Osc::WavetableFileReader::setContent(nullptr);
    auto osc = V3Test::makeOsc();
    EXPECT_TRUE(osc->getSystemWavetables().empty());
    EXPECT_EQ(osc->parameterValueToText(WavetableOsc::kWavetableSelect, 0.3f), "---");
    osc->getChanger()->run();
    EXPECT_EQ(osc->getWavetablePath(), "wavetables/---");
    EXPECT_EQ(osc->getWavetables(), nullptr);
}

TEST_F(WavetableOscTest, SettingsReadWriteAndBounds)
{
    WavetableOsc::MemorySamplePlayerSettings s;
    struct Row
    {
        const char* json;
        std::size_t waveforms;
        std::size_t length;
        std::int64_t tablesPerOctave;
        bool removeRipples;
        float levelsDezip;
    };
    const Row rows[] = {
        {R"({"numWavetablesIdx": 4, "wavetableLengthIdx": 1})", 256, 1024, 5, true, 20.0f},
        {R"({"numWavetablesIdx": 2.9})", 64, 2048, 5, true, 20.0f},
        {R"({"removeRipples": false, "tablesPerOctave": 0, "levelsDezipTimeMillis": 5.5})", 128, 2048, 0, false, 5.5f},
        // Unbounded indices are clamped to their tables.
        {R"({"numWavetablesIdx": 40, "wavetableLengthIdx": 33, "tablesPerOctave": 9})", 256, 4096, 5, true, 20.0f},
        {R"({"numWavetablesIdx": -3, "wavetableLengthIdx": -1, "tablesPerOctave": -2})", 16, 512, 0, true, 20.0f},
        // Wrong kinds and numbers outside float range keep the defaults.
        {R"({"numWavetablesIdx": "4", "levelsDezipTimeMillis": 1e300, "removeRipples": 1})", 128, 2048, 5, true, 20.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.json);
        s.removeRipples = false; // a missing key reads as the default, whatever was held
        s.setState(parse(row.json));
        EXPECT_EQ(s.numWavetables, row.waveforms);
        EXPECT_EQ(s.wavetableLength, row.length);
        EXPECT_EQ(s.tablesPerOctave, row.tablesPerOctave);
        EXPECT_EQ(s.removeRipples, row.removeRipples);
        EXPECT_FLOAT_EQ(s.levelsDezipTimeMillis, row.levelsDezip);
        EXPECT_EQ(s.getCutSettings().acceptedFrames(), static_cast<std::int64_t>(row.waveforms * row.length));
    }

    s.setState(parse(R"({"oversampleAmount": 2, "interpolation": 1, "tablesPerOctave": 3, "numWavetablesIdx": 1,
                         "wavetableLengthIdx": 3, "fixedTableSize": false, "phaseDezipTimeMillis": 0})"));
    picojson::value saved;
    s.getState(saved);
    WavetableOsc::MemorySamplePlayerSettings back;
    back.setState(saved);
    EXPECT_EQ(back.oversampleAmount, 2);
    EXPECT_EQ(back.interpolation, 1);
    EXPECT_EQ(back.tablesPerOctave, 3);
    EXPECT_EQ(back.numWavetables, 32u);
    EXPECT_EQ(back.wavetableLength, 4096u);
    EXPECT_FALSE(back.fixedTableSize);
    EXPECT_EQ(back.phaseDezipTimeMillis, 0.0f);
    EXPECT_EQ(back.getOversamplingFactor(), 4);
}

TEST_F(WavetableOscTest, SettingsTravelInTheModuleState)
{
    auto osc = V3Test::makeOsc();
    picojson::value state;
    osc->getState(state);
    auto copy = V3Test::makeOsc();
    copy->getSamplePlayerSettings().resetToDefaults();
    ASSERT_TRUE(copy->setState(state));
    EXPECT_EQ(copy->getNumWavetables(), 16);
    EXPECT_EQ(copy->getWavetableLength(), 512);
}

TEST_F(WavetableOscTest, StateRoundTripKeepsTheWavetableAndParameters)
{
    auto osc = V3Test::makeOsc();
    osc->setWavetable("tables/a.wav", false);
    ASSERT_NE(osc->getWavetables(), nullptr);
    osc->setParameterValue(WavetableOsc::kIndex, 0.25f);
    osc->setParameterValue(WavetableOsc::kDetune1 + 2, 0.9f);
    osc->setParameterValue(WavetableOsc::kXFade, 0.7f);
    picojson::value state;
    osc->getState(state);
    EXPECT_EQ(Tolvane::Json::getString(state, "sample", ""), "tables/a.wav");

    auto copy = V3Test::makeOsc();
    ASSERT_TRUE(copy->setState(parse(state.serialize())));
    EXPECT_EQ(copy->getWavetablePath(), "tables/a.wav");
    EXPECT_EQ(copy->getWavetables(), osc->getWavetables()); // shared through the cache
    EXPECT_FLOAT_EQ(copy->getParameterValue(WavetableOsc::kIndex), 0.25f);
    EXPECT_FLOAT_EQ(copy->getParameterValue(WavetableOsc::kDetune1 + 2), 0.9f);
    EXPECT_FLOAT_EQ(copy->getParameterValue(WavetableOsc::kXFade), 0.7f);
    ASSERT_NE(copy->getChanger(), nullptr);
    EXPECT_FALSE(copy->getChanger()->isPending());
}

TEST_F(WavetableOscTest, StateNamingASystemWavetableMovesTheSelectorAndLoadsOnce)
{
    auto osc = V3Test::makeOsc();
    picojson::value state;
    osc->getState(state); // keeps the small-table settings
    state.get<picojson::object>()["sample"] = picojson::value("wavetables/Beta.znts");
    const auto before = osc->getSlot().getDisplayVersion();
    ASSERT_TRUE(osc->setState(state));
    EXPECT_FLOAT_EQ(osc->getParameterValue(WavetableOsc::kWavetableSelect), 0.5f);
    EXPECT_EQ(osc->getWavetablePath(), "wavetables/Beta.znts");
    ASSERT_NE(osc->getWavetables(), nullptr);
    EXPECT_EQ(osc->getSlot().getDisplayVersion(), before + 1); // one swap
    EXPECT_FALSE(osc->getChanger()->isPending());

    // Outside "wavetables/" the selector stays where the state put it.
    state.get<picojson::object>()["sample"] = picojson::value("tables/b.wav");
    state.get<picojson::object>()["parameters"] = picojson::value(picojson::array{});
    ASSERT_TRUE(osc->setState(state));
    EXPECT_EQ(osc->getWavetablePath(), "tables/b.wav");
    EXPECT_FLOAT_EQ(osc->getParameterValue(WavetableOsc::kWavetableSelect), 0.0f);
}

TEST_F(WavetableOscTest, SelectorMovesWithin100MsLoadOnceTheLastOne)
{
    V3Test::ManualTimer clock;
    Tolvane::MainTimer timer(10);
    auto osc = V3Test::makeOsc();
    osc->setChangerTimer(&timer);
    const auto before = osc->getDisplayVersion();
    for (const float v : {0.1f, 0.9f, 0.3f, 0.8f, 0.5f})
    {
        osc->setParameterValue(WavetableOsc::kWavetableSelect, v);
        clock.advance(std::chrono::milliseconds(15));
    }
    EXPECT_EQ(osc->getWavetablePath(), "");
    EXPECT_TRUE(osc->getChanger()->isPending());
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(osc->getWavetablePath(), "wavetables/Beta.znts");
    EXPECT_EQ(osc->getDisplayVersion(), before + 1);
    EXPECT_FALSE(osc->getChanger()->isPending());
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(osc->getDisplayVersion(), before + 1);
}

TEST_F(WavetableOscTest, SelectorDuringPresetLoadingLoadsAtOnce)
{
    V3Test::ManualTimer clock;
    Tolvane::MainTimer timer(10);
    V3Test::StubHost host;
    auto osc = V3Test::makeOsc(&host);
    osc->setChangerTimer(&timer);
    host.loadingPreset = true;
    osc->setParameterValue(WavetableOsc::kWavetableSelect, 1.0f);
    EXPECT_EQ(osc->getWavetablePath(), "wavetables/Gamma/Delta.znts");
    EXPECT_NE(osc->getWavetables(), nullptr);
    host.loadingPreset = false;
    osc->setParameterValue(WavetableOsc::kWavetableSelect, 0.0f);
    EXPECT_EQ(osc->getWavetablePath(), "wavetables/Gamma/Delta.znts");
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(osc->getWavetablePath(), "wavetables/01-Alpha.znts");
}

TEST_F(WavetableOscTest, SelectorMovedOnAnotherThreadLoadsOnTheMainThread)
{
    V3Test::ManualTimer clock;
    Tolvane::MainTimer timer(10);
    auto osc = V3Test::makeOsc();
    osc->setChangerTimer(&timer);
    std::thread automation([&] { osc->setParameterValue(WavetableOsc::kWavetableSelect, 0.5f); });
    automation.join();
    EXPECT_EQ(osc->getWavetablePath(), "");
    EXPECT_FALSE(osc->getChanger()->isPending()); // nothing scheduled from that thread
    clock.advance(std::chrono::milliseconds(20));
    EXPECT_TRUE(osc->getChanger()->isPending());
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(osc->getWavetablePath(), "wavetables/Beta.znts");
    EXPECT_NE(osc->getWavetables(), nullptr);
}

TEST_F(WavetableOscTest, UnusableFilesKeepThePreviousWavetable)
{
    using W = WavetableAudioFile;
    pack.writeMain("bad/stereo.wav", W::writeWav(V3Test::makeMorphWavetable(16, 512, 2), W::WavEncoding::pcm16));
    pack.writeMain("bad/short.wav", wavBytes(V3Test::makeMono(16 * 512 - 1, [](std::int64_t) { return 0.1; })));
    pack.writeMain("bad/garbage.wav", std::vector<std::uint8_t>(300, 0x5A));
    pack.writeMain("bad/garbage.znts", std::vector<std::uint8_t>(300, 0x5A));
    pack.writeMain("bad/stereo.znts", W::writeZnts(V3Test::makeMorphWavetable(16, 512, 2), W::ZntsEncoding::pcm16));
    pack.writeMain("bad/upper.ZNTS", W::writeZnts(sines(), W::ZntsEncoding::pcm16));
    pack.writeMain("bad/mixed.Wav", wavBytes(sines()));
    pack.write("", "outside.wav", wavBytes(sines()));

    struct Row
    {
        const char* path;
        bool alert;
    };
    const Row rows[] = {
        {"bad/stereo.wav", true},     {"bad/short.wav", true},   {"bad/missing.wav", false},
        {"bad/garbage.wav", false},   {"bad/garbage.znts", false}, {"bad/stereo.znts", false},
        {"bad/upper.ZNTS", false},    {"bad/mixed.Wav", false},
        // Paths that would leave the pack read nothing.
        {"../outside.wav", false},    {"bad/../../outside.wav", false}, {"/etc/passwd.wav", false},
    };
    auto osc = V3Test::makeOsc();
    osc->setWavetable("tables/a.wav", false);
    const WavetableFrames kept = osc->getWavetables();
    ASSERT_NE(kept, nullptr);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.path);
        alerts.clear();
        osc->setWavetable(row.path, false);
        EXPECT_EQ(osc->getWavetables(), kept);
        EXPECT_EQ(osc->getWavetablePath(), row.path);
        ASSERT_EQ(alerts.count(), row.alert ? 1u : 0u);
        if (row.alert)
        {
            const auto shown = alerts.alerts().front();
            EXPECT_EQ(shown.title, "Error");
            EXPECT_EQ(shown.message, "This file is not a wavetable");
            EXPECT_EQ(shown.level, Tolvane::Platform::AlertLevel::note);
            EXPECT_EQ(shown.buttons.size(), 1u);
        }
    }
    // The same path again does nothing, not even the alert.
    alerts.clear();
    osc->setWavetable("bad/short.wav", false);
    osc->setWavetable("bad/short.wav", false);
    EXPECT_EQ(alerts.count(), 1u);
}

TEST_F(WavetableOscTest, PackPrefixBackslashesAndForcedRoute)
{
    using W = WavetableAudioFile;
    auto other = pack.addPack("ABCD");
    pack.install();
    pack.write("ABCD", "wavetables/x.znts", W::writeZnts(sines(), W::ZntsEncoding::pcm16));
    pack.writeMain("tables/plain.bin", W::writeZnts(sines(0.25f), W::ZntsEncoding::pcm16));

    auto osc = V3Test::makeOsc();
    osc->setWavetable("<ABCD>/wavetables/x.znts", false);
    EXPECT_NE(osc->getWavetables(), nullptr);
    osc->setWavetable("wavetables\\Beta.znts", false);
    const auto beta = osc->getWavetables();
    EXPECT_NE(beta, nullptr);
    osc->setWavetable("<WXYZ>/wavetables/Beta.znts", false);
    EXPECT_EQ(osc->getWavetables(), beta); // a pack id the project lacks reads nothing
    osc->setWavetable("<ABCD>/../main/wavetables/Beta.znts", false);
    EXPECT_EQ(osc->getWavetables(), beta);
    osc->setWavetable("tables/plain.bin", true);
    EXPECT_NE(osc->getWavetables(), beta);
}

TEST_F(WavetableOscTest, InstrumentPackIsTriedWhenTheMainPackLacksTheFile)
{
    using W = WavetableAudioFile;
    auto instrumentPack = pack.addPack("INST");
    pack.write("INST", "wavetables/only-here.znts", W::writeZnts(sines(), W::ZntsEncoding::pcm16));
    V3Test::StubHost host;
    pack.content.instrumentPack = [&](Znt::IModuleHost* h) { return h == &host ? instrumentPack : nullptr; };
    pack.install();

    auto lone = V3Test::makeOsc();
    lone->setWavetable("wavetables/only-here.znts", false);
    EXPECT_EQ(lone->getWavetables(), nullptr);
    auto inInstrument = V3Test::makeOsc(&host);
    inInstrument->setWavetable("wavetables/only-here.znts", false);
    EXPECT_NE(inInstrument->getWavetables(), nullptr);
}

TEST_F(WavetableOscTest, AcceptanceFollowsTheSettings)
{
    auto osc = V3Test::makeOsc();
    EXPECT_TRUE(osc->isWavetableSample(1, 8192));
    EXPECT_FALSE(osc->isWavetableSample(2, 8192));
    EXPECT_FALSE(osc->isWavetableSample(1, 8191));
    osc->getSamplePlayerSettings().resetToDefaults();
    EXPECT_TRUE(osc->isWavetableSample(1, 262144));
}

TEST_F(WavetableOscTest, DisplayShowsTheFrameIndexPointsAt)
{
    // Frame f starts its cycle f / 64 of a cycle late: sample 0 grows with the frame.
    pack.writeMain("tables/phases.wav", wavBytes(makeFrames([](int f, double t) {
                       return 0.5 * std::sin(2.0 * V3Test::testPi * (t + f / 64.0));
                   })));
    auto osc = V3Test::makeOsc();
    EXPECT_EQ(osc->getWaveformSample(0), 0.0f);
    osc->setWavetable("tables/phases.wav", false);
    EXPECT_EQ(osc->getWaveformLength(), 512);
    const auto version = osc->getDisplayVersion();
    struct Row
    {
        float index;
        int frame;
    };
    for (const Row row : {Row{0.0f, 0}, Row{0.5f, 8}, Row{0.52f, 8}, Row{1.0f, 15}})
    {
        osc->setParameterValue(WavetableOsc::kIndex, row.index);
        const float expected = static_cast<float>(std::sin(2.0 * V3Test::testPi * row.frame / 64.0));
        EXPECT_NEAR(osc->getWaveformSample(0), expected, 0.02f) << row.index;
    }
    EXPECT_EQ(osc->getDisplayVersion(), version + 4);
    EXPECT_EQ(osc->getWaveformSample(100000), osc->getWaveformSample(511));
    EXPECT_GT(osc->getTotalTableSamples(), 16u * 512u);
}

TEST_F(WavetableOscTest, ItsDisplayProviderReadsTheShownFrameLiveAndZeroPastItsLength)
{
    pack.writeMain("tables/phases.wav", wavBytes(makeFrames([](int f, double t) {
                       return 0.5 * std::sin(2.0 * V3Test::testPi * (t + f / 64.0));
                   })));
    auto osc = V3Test::makeOsc();
    Tolvane::ISampleDataProviderInterface& source = *osc;
    EXPECT_EQ(source.getNumWaveforms(), 1);
    EXPECT_EQ(source.getWaveformName(0), osc->getName());
    auto display = source.getWaveformProvider(0, 200, 1);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->getNumSamples(), 512u) << "the wavetable length, whatever the display width";
    EXPECT_EQ(display->getSample(0), 0.0f) << "no wavetable yet";
    osc->setWavetable("tables/phases.wav", false);
    osc->setParameterValue(WavetableOsc::kIndex, 1.0f);
    EXPECT_EQ(display->getSample(0), osc->getWaveformSample(0)) << "the same provider shows the new table";
    EXPECT_NE(display->getSample(0), 0.0f);
    EXPECT_EQ(display->getSample(511), osc->getWaveformSample(511));
    EXPECT_EQ(display->getSample(512), 0.0f) << "past the length: 0, not the last sample again";
    EXPECT_EQ(display->getSample(1ull << 40), 0.0f);
}

TEST_F(WavetableOscTest, RegisteredInTheOscillatorFactory)
{
    WavetableOsc::registerType();
    std::unique_ptr<Znt::ZntOsc, void (*)(Znt::ZntOsc*)> osc(Znt::OscsFactory::instance()->createPlugin("@WTOSC", nullptr, "wt-factory"),
                                                              [](Znt::ZntOsc* p) { p->destroy(); });
    ASSERT_NE(osc, nullptr);
    EXPECT_NE(dynamic_cast<WavetableOsc*>(osc.get()), nullptr);
}
