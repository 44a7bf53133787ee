#include "engine/modules/ModuleFactories.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/PerihelonVoice.h"
#include "kernel/Json.h"
#include "kernel/TuningScale.h"
#include "tests/engine/oscillators/OscModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using Znt::Osc::PerihelonOsc;
using namespace V3Test;

namespace
{
using Voice = PerihelonOsc::Voice;

Voice* play(PerihelonOsc& osc, int key, int velocity = 100)
{
    return static_cast<Voice*>(osc.noteOn(static_cast<std::uint8_t>(key), static_cast<std::int8_t>(velocity), 0, nullptr));
}

picojson::value parse(const std::string& text)
{
    picojson::value v;
    const std::string error = picojson::parse(v, text);
    EXPECT_TRUE(error.empty()) << error;
    return v;
}
} // namespace

TEST(PerihelonOsc, DescriptorAndRegistration)
{
    PerihelonOsc::registerType();
    OscPtr<Znt::ZntOsc> made(Znt::OscsFactory::instance()->createPlugin("@Perihelon", nullptr, "osc"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<PerihelonOsc*>(made.get()), nullptr);
    const Znt::ZntPluginInfo& info = made->getPluginInfo();
    EXPECT_EQ(info.id, "@Perihelon");
    EXPECT_EQ(info.name, "Perihelon Osc");
    EXPECT_EQ(info.flags, 10u);
    EXPECT_FLOAT_EQ(info.weight, 0.35f);
}

TEST(PerihelonOsc, ParameterNamesDefaultsAndBipolarity)
{
    auto osc = makeOsc<PerihelonOsc>();
    ASSERT_EQ(osc->getNumParameters(), 54);
    const std::pair<int, const char*> names[] = {{2, "Fadein"},      {10, "Keytrack hi"}, {11, "Semitones1"},
                                                 {19, "Semitones2"}, {27, "PW1"},          {31, "OSC2->OSC1 FM"},
                                                 {37, "Cutoff1"},    {49, "Filter2 PreMix In"}, {53, "Noise Color"}};
    for (const auto& [index, name] : names)
        EXPECT_EQ(osc->getParameterName(index), name) << index;

    const std::pair<int, float> defaults[] = {{11, 0.5f}, {14, 0.0f}, {15, 1.0f}, {24, 1.0f}, {33, 1.0f}, {34, 1.0f},
                                              {35, 0.0f}, {37, 1.0f}, {39, 1.0f}, {41, 1.0f}, {45, 1.0f}, {49, 1.0f}, {53, 0.0f}};
    for (const auto& [index, value] : defaults)
        EXPECT_EQ(osc->getParameterDefaultValue(index), value) << index;

    for (int i = 11; i < 54; ++i)
    {
        const bool tuning = (i >= 11 && i <= 13) || (i >= 19 && i <= 21);
        EXPECT_EQ(osc->isParameterBipolar(i), tuning) << i;
    }
    EXPECT_TRUE(osc->isParameterBipolar(Znt::ZntOsc::kPan));
}

TEST(PerihelonOsc, ParameterTexts)
{
    auto osc = makeOsc<PerihelonOsc>();
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {11, 0.0f, "-60"},    {11, 0.5f, "0"},      {11, 1.0f, "60"},     {19, 0.75f, "30"},
        {12, 0.25f, "-50"},   {13, 1.0f, "100"},    {14, 0.5f, "OFF"},    {14, 0.51f, "ON"},
        {33, 0.5f, "OFF"},    {29, 1.0f, "ON"},     {53, 0.0f, "White"},  {53, 0.25f, "White"},
        {53, 0.3f, "Pink"},   {53, 0.75f, "Red"},   {53, 1.0f, "Red"},    {15, 0.5f, "50 %"},
        {37, 0.999f, "99 %"}, {Znt::ZntOsc::kLevel, 0.0f, "-oo"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(osc->parameterValueToText(c.index, c.value), c.text) << c.index << " at " << c.value;
}

TEST(PerihelonOsc, DisplayVersionMovesOnlyForDisplayedParameters)
{
    auto osc = makeOsc<PerihelonOsc>();
    EXPECT_EQ(osc->getDisplayVersion(), 1);
    for (int i = 0; i < 54; ++i)
    {
        const std::int32_t before = osc->getDisplayVersion();
        osc->setParameterValue(i, 0.7f);
        const bool shown = (i >= 15 && i <= 18) || (i >= 23 && i <= 30);
        EXPECT_EQ(osc->getDisplayVersion() != before, shown) << i;
    }
}

TEST(PerihelonOsc, WaveformProviderShowsTheOscillatorAndRefreshesOnChange)
{
    auto osc = makeOsc<PerihelonOsc>();
    EXPECT_EQ(osc->makeWaveformProvider(2, 256, 2), nullptr);
    EXPECT_EQ(osc->makeWaveformProvider(-1, 256, 2), nullptr);
    EXPECT_EQ(osc->makeWaveformProvider(0, 0, 2), nullptr);
    EXPECT_EQ(osc->getNumWaveformProviders(), 1);
    EXPECT_EQ(osc->getWaveformProviderName(0), osc->getName());

    auto display = osc->makeWaveformProvider(0, 256, 2);
    ASSERT_NE(display, nullptr);
    ASSERT_EQ(display->getNumSamples(), 256);
    EXPECT_THROW((void)display->getSample(256), std::out_of_range);
    // Two cycles of the square-shaped wave: two rising zero crossings, peaks near ±1.
    std::vector<float> points(256);
    float peak = 0.0f;
    for (int i = 0; i < 256; ++i)
    {
        points[static_cast<std::size_t>(i)] = display->getSample(i);
        peak = std::max(peak, std::fabs(points[static_cast<std::size_t>(i)]));
    }
    int rising = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        rising += points[i - 1] < 0.0f && points[i] >= 0.0f;
    EXPECT_EQ(rising, 2);
    EXPECT_GT(peak, 0.8f);
    EXPECT_LE(peak, 1.01f);

    // The second oscillator is a saw by default; silencing the first oscillator's square shows.
    EXPECT_FALSE(display->refreshIfChanged());
    osc->setParameterValue(PerihelonOsc::kSqrLevel1, 0.0f);
    EXPECT_TRUE(display->refreshIfChanged());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(display->getSample(i), 0.0f);
}

// The editor draws the oscillator's own filter as it draws a filter module: its response in dB
// over notes 0 to 128, where the filters work at the cutoffs the module holds.
TEST(PerihelonOsc, TheBuiltInFilterDisplayDrawsTheFiltersResponse)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> values;
        float peakHz;       ///< where the curve peaks (0: no resonant peak asked for)
        float lowMin, lowMax; ///< the curve at 100 Hz, dB
        float highMin, highMax; ///< at 10 kHz
    };
    const Case cases[] = {
        {"the defaults: both low-passes open, summed", {}, 0.0f, 2.0f, 5.0f, -3.0f, 3.0f},
        {"saw-lead's filter: low-pass 1 alone (at half the mix), resonant",
         {{PerihelonOsc::kCutoff1, 0.8f}, {PerihelonOsc::kRes1, 0.8f}, {PerihelonOsc::kLowpass2Out, 0.0f}}, 2884.0f, -7.5f, -4.5f, -60.0f, -20.0f},
        {"the ladder alone, resonant at 1 kHz",
         {{PerihelonOsc::kLowpass1Out, 0.0f}, {PerihelonOsc::kCutoff2, 84.2f / 127.0f}, {PerihelonOsc::kRes2, 0.8f}}, 1000.0f, -6.0f, -3.0f,
         -40.0f, -25.0f},
        {"the high-pass at 2.4 kHz", {{PerihelonOsc::kLowpass1Out, 0.0f}, {PerihelonOsc::kLowpass2Out, 0.0f}, {PerihelonOsc::kHipass1Out, 1.0f},
                                      {PerihelonOsc::kCutoff1, 0.75f}}, 0.0f, -150.0f, -50.0f, -7.5f, -4.0f},
        {"nothing out of the filters", {{PerihelonOsc::kLowpass1Out, 0.0f}, {PerihelonOsc::kLowpass2Out, 0.0f}}, 0.0f, -150.0f, -149.0f,
         -150.0f, -149.0f},
    };
    const Tolvane::TuningScale& scale = Tolvane::TuningScale::getDefault();
    const auto hzAt = [&](int point) { return scale.noteToFrequency(128.0f * static_cast<float>(point) / 255.0f); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto osc = makeOsc<PerihelonOsc>();
        for (const auto& [index, value] : c.values)
            osc->setParameterValue(index, value);
        auto& source = osc->getBuiltInFilterDisplay();
        ASSERT_EQ(source.getNumWaveforms(), 1);
        auto curve = source.getWaveformProvider(0, 156, 0);
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->getNumSamples(), 256u);
        int peak = 0, low = 0, high = 0;
        for (int i = 0; i < 256; ++i)
        {
            if (curve->getSample(static_cast<std::uint64_t>(i)) > curve->getSample(static_cast<std::uint64_t>(peak)))
                peak = i;
            if (std::fabs(hzAt(i) - 100.0f) < std::fabs(hzAt(low) - 100.0f))
                low = i;
            if (std::fabs(hzAt(i) - 10000.0f) < std::fabs(hzAt(high) - 10000.0f))
                high = i;
        }
        if (c.peakHz > 0.0f)
        {
            EXPECT_NEAR(hzAt(peak), c.peakHz, 0.06f * c.peakHz) << "the curve peaks away from the cutoff";
            EXPECT_GT(curve->getSample(static_cast<std::uint64_t>(peak)), curve->getSample(static_cast<std::uint64_t>(low)) + 6.0f);
        }
        const float atLow = curve->getSample(static_cast<std::uint64_t>(low));
        const float atHigh = curve->getSample(static_cast<std::uint64_t>(high));
        EXPECT_TRUE(atLow >= c.lowMin && atLow <= c.lowMax) << atLow << " dB at 100 Hz";
        EXPECT_TRUE(atHigh >= c.highMin && atHigh <= c.highMax) << atHigh << " dB at 10 kHz";
    }

    // Its version steps with the filters' parameters only, and a display's curve follows it.
    auto osc = makeOsc<PerihelonOsc>();
    osc->setParameterValue(PerihelonOsc::kLowpass2Out, 0.0f);
    auto& source = osc->getBuiltInFilterDisplay();
    auto curve = source.getWaveformProvider(0, 156, 0);
    const float open = curve->getSample(200);
    for (int i = 0; i < 54; ++i)
    {
        const std::int32_t before = source.getDataVersion();
        osc->setParameterValue(i, osc->getParameterValue(i));
        const bool shapes = (i >= PerihelonOsc::kCutoff1 && i <= PerihelonOsc::kLowpass2Out)
                         || (i >= PerihelonOsc::kFilter2PreMixIn && i <= PerihelonOsc::kFilter2NotchIn);
        EXPECT_EQ(source.getDataVersion() != before, shapes) << i;
    }
    osc->setParameterValue(PerihelonOsc::kCutoff1, 0.3f);
    EXPECT_TRUE(curve->setRevision(source.getDataVersion()));
    EXPECT_LT(curve->getSample(200), open - 20.0f) << "a lower cutoff shows at once";
}

TEST(PerihelonOsc, SettingsReadDefaultsWrongKindsAndClampOversampling)
{
    PerihelonOsc::PerihelonSettings s;
    s.setState(parse(R"({"hiq": true, "oversampleAmount": 1, "frequencySmoothingTimeMs": 5})"));
    EXPECT_TRUE(s.hiq);
    EXPECT_EQ(s.oversampleAmount, 1);
    EXPECT_EQ(s.frequencySmoothingTimeMs, 5.0f);
    EXPECT_EQ(s.levelSmoothingTimeMs, 20.0f); // missing key: default

    s.setState(parse(R"({"hiq": 1, "oversampleAmount": "2", "frequencySmoothingTimeMs": true, "levelSmoothingTimeMs": [3]})"));
    EXPECT_FALSE(s.hiq);
    EXPECT_EQ(s.oversampleAmount, 0);
    EXPECT_EQ(s.frequencySmoothingTimeMs, 0.0f);
    EXPECT_EQ(s.levelSmoothingTimeMs, 20.0f);

    s.setState(parse(R"({"levelSmoothingTimeMs": 1e300, "frequencySmoothingTimeMs": -4})"));
    EXPECT_EQ(s.levelSmoothingTimeMs, 20.0f);
    EXPECT_EQ(s.frequencySmoothingTimeMs, 0.0f);
    s.setState(parse(R"({"levelSmoothingTimeMs": 1e30, "frequencySmoothingTimeMs": 25000})"));
    EXPECT_EQ(s.levelSmoothingTimeMs, 10000.0f); // at most 10 s
    EXPECT_EQ(s.frequencySmoothingTimeMs, 10000.0f);

    // Only factors 1, 2 and 4 have a render routine: amounts outside 0..2 are clamped.
    const std::pair<const char*, std::int64_t> amounts[] = {
        {R"({"oversampleAmount": 3})", 2}, {R"({"oversampleAmount": 99})", 2}, {R"({"oversampleAmount": -1})", 0}, {R"({"oversampleAmount": 2.0})", 2}};
    for (const auto& [text, expected] : amounts)
    {
        s.setState(parse(text));
        EXPECT_EQ(s.oversampleAmount, expected) << text;
    }
}

TEST(PerihelonOsc, OversamplingOutOfRangeStillRenders)
{
    auto osc = makeOsc<PerihelonOsc>();
    osc->getOscSettings().setState(parse(R"({"oversampleAmount": 3})"));
    play(*osc, 69);
    const auto out = StereoRender::of(*osc, 4096);
    EXPECT_GT(rms(out.left, 0, out.left.size()), 0.05);
    EXPECT_NEAR(measureFrequency(out.left, 44100.0, 512), 440.0, 1.0);
}

TEST(PerihelonOsc, StateRoundTripKeepsParametersAndSettings)
{
    auto a = makeOsc<PerihelonOsc>();
    a->setParameterValue(PerihelonOsc::kSawLevel1, 0.25f);
    a->setParameterValue(PerihelonOsc::kNoiseColor, 1.0f);
    a->setParameterValue(PerihelonOsc::kRes2, 0.125f);
    a->getPerihelonSettings().hiq = true;
    a->getPerihelonSettings().oversampleAmount = 2;
    a->getPerihelonSettings().levelSmoothingTimeMs = 7.5f;
    picojson::value state;
    a->getState(state);
    const picojson::value* settings = Tolvane::Json::find(state, "pluginSettings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(Tolvane::Json::getInt(*settings, "oversampleAmount", -1), 2);

    auto b = makeOsc<PerihelonOsc>();
    ASSERT_TRUE(b->setState(state));
    for (int i = 0; i < 54; ++i)
        EXPECT_EQ(b->getParameterValue(i), a->getParameterValue(i)) << i;
    EXPECT_TRUE(b->getPerihelonSettings().hiq);
    EXPECT_EQ(b->getPerihelonSettings().oversampleAmount, 2);
    EXPECT_EQ(b->getPerihelonSettings().levelSmoothingTimeMs, 7.5f);
    EXPECT_EQ(b->getPerihelonSettings().frequencySmoothingTimeMs, 0.0f);
}

TEST(PerihelonOsc, ExtremeStoredValuesRenderFiniteAndBounded)
{
    // Values from a damaged or hand-edited preset: a pan of 1e30 once overflowed the stack, a
    // "Res2" of ±1e9 and a boost of 800 dB made the output non-finite. Read back, they are
    // clamped into their ranges and the note renders a bounded, finite sound.
    struct Case
    {
        const char* what;
        int parameter;
        double value;
        const char* settings;
    };
    const Case cases[] = {
        {"pan 1e30", 4, 1e30, "{}"},
        {"pan -4294967296", 4, -4294967296.0, "{}"},
        {"Res2 1e9", PerihelonOsc::kRes2, 1e9, "{}"},
        {"Res2 -1e9", PerihelonOsc::kRes2, -1e9, "{}"},
        {"Level 1e30", 3, 1e30, "{}"},
        {"gainBoost 800", 3, 1.0, R"({"gainBoost": 800})"},
        {"smoothing 1e30", PerihelonOsc::kSawLevel1, 1.0, R"({"levelSmoothingTimeMs": 1e30, "maxPortaTime": 1e30})"},
    };
    for (const Case& c : cases)
    {
        auto source = makeOsc<PerihelonOsc>();
        picojson::value state;
        source->getState(state);
        auto& o = state.get<picojson::object>();
        o["parameters"].get<picojson::array>()[static_cast<std::size_t>(c.parameter)] = picojson::value(c.value);
        o["pluginSettings"] = parse(c.settings);

        auto osc = makeOsc<PerihelonOsc>();
        ASSERT_TRUE(osc->setState(state)) << c.what;
        const float stored = osc->getParameterValue(c.parameter);
        EXPECT_TRUE(stored >= 0.0f && stored <= 1.0f) << c.what << ": " << stored;
        play(*osc, 108);
        const auto out = StereoRender::of(*osc, 22050);
        float peak = 0.0f;
        for (std::size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << c.what << " at " << i;
            peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
        }
        EXPECT_LE(peak, 64.0f) << c.what; // +36 dBFS: the +24 dB boost of a loud patch, no more
    }
}

// Pitch at every quality and oversampling factor: key 69 is 440 Hz; the sine sounds an octave
// below the square and saw.
TEST(PerihelonOsc, Key69SoundsAt440HzAtEveryFactor)
{
    struct Case
    {
        bool hiq;
        int amount;
        int shapeParameter;
        double hz;
    };
    const Case cases[] = {
        {false, 0, PerihelonOsc::kSqrLevel1, 440.0}, {false, 1, PerihelonOsc::kSqrLevel1, 440.0},
        {false, 2, PerihelonOsc::kSqrLevel1, 440.0}, {true, 0, PerihelonOsc::kSqrLevel1, 440.0},
        {true, 1, PerihelonOsc::kSqrLevel1, 440.0},  {true, 2, PerihelonOsc::kSqrLevel1, 440.0},
        {false, 0, PerihelonOsc::kSawLevel1, 440.0}, {false, 2, PerihelonOsc::kSawLevel1, 440.0},
        {false, 0, PerihelonOsc::kSinLevel1, 220.0}, {true, 1, PerihelonOsc::kSinLevel1, 220.0},
    };
    for (const Case& c : cases)
    {
        auto osc = makeOsc<PerihelonOsc>();
        osc->getPerihelonSettings().hiq = c.hiq;
        osc->getPerihelonSettings().oversampleAmount = c.amount;
        osc->setParameterValue(PerihelonOsc::kSqrLevel1, 0.0f);
        osc->setParameterValue(c.shapeParameter, 1.0f);
        play(*osc, 69);
        const auto out = StereoRender::of(*osc, 44100);
        // measured after the output's DC blocker has settled
        EXPECT_NEAR(measureFrequency(out.left, 44100.0, 8820), c.hz, 0.05) << "hiq " << c.hiq << " amount " << c.amount
                                                                     << " shape " << c.shapeParameter;
    }
}

TEST(PerihelonOsc, OscillatorTuningAndModuleTranspose)
{
    struct Case
    {
        int index;
        float value;
        double semitones;
    };
    const Case cases[] = {
        {PerihelonOsc::kSemitones1, 0.6f, 12.0},  // (0.6 − 0.5) × 120
        {PerihelonOsc::kSemitones1, 0.45f, -6.0},
        {PerihelonOsc::kCents1, 1.0f, 1.0},       // a whole semitone at the top
        {Znt::ZntOsc::kPitch, 1.0f, 12.0},        // the base's transpose range ±12
        {Znt::ZntOsc::kTune, 0.75f, 0.25},
    };
    for (const Case& c : cases)
    {
        auto osc = makeOsc<PerihelonOsc>();
        osc->setParameterValue(c.index, c.value);
        play(*osc, 57);
        const auto out = StereoRender::of(*osc, 44100);
        EXPECT_NEAR(measureFrequency(out.left, 44100.0), noteHz(57.0 + c.semitones), 0.1) << c.index << " at " << c.value;
    }
}

TEST(PerihelonOsc, KeyTrackingRangeMapsEveryKeyIntoIt)
{
    auto osc = makeOsc<PerihelonOsc>();
    // Both bounds on note 60: every key plays middle C.
    osc->setParameterValue(Znt::ZntOsc::kKeytrackLow, 60.5f / 127.0f);
    osc->setParameterValue(Znt::ZntOsc::kKeytrackHigh, 60.5f / 127.0f);
    for (int key : {20, 69, 100})
    {
        Voice* v = play(*osc, key);
        ASSERT_NE(v, nullptr);
        StereoRender::of(*osc, 128);
        EXPECT_NEAR(v->getBaseIncrement() * 44100.0, noteHz(60.0), 0.01) << key;
    }
}

TEST(PerihelonOsc, GlideMovesFromThePreviousNoteOverThePortamentoTime)
{
    auto osc = makeOsc<PerihelonOsc>();
    // (0.5 × 0.99 + 0.01) × 400 ms = 202 ms: 69 blocks of 128 frames at 44.1 kHz.
    osc->setParameterValue(Znt::ZntOsc::kPortamento, 0.5f);
    play(*osc, 57);
    StereoRender::of(*osc, 128);
    Voice* v = play(*osc, 69);
    StereoRender::of(*osc, 128);
    const double start = v->getBaseIncrement() * 44100.0;
    EXPECT_GT(start, noteHz(57.0) - 1.0);
    EXPECT_LT(start, noteHz(58.0));
    StereoRender::of(*osc, 128 * 34);
    const double middle = v->getBaseIncrement() * 44100.0;
    EXPECT_NEAR(middle, noteHz(63.0), noteHz(63.0) * 0.03);
    StereoRender::of(*osc, 128 * 40);
    EXPECT_NEAR(v->getBaseIncrement() * 44100.0, 440.0, 0.01);
}

// Fade-in, level and pan, shared by every oscillator module: OscillatorModuleSharedTest.

TEST(PerihelonOsc, LevelChangesGlideWithTheSmoothingTime)
{
    for (float ms : {20.0f, 0.0f})
    {
        auto osc = makeOsc<PerihelonOsc>();
        osc->sampleRateChanged(48000.0f);
        osc->getPerihelonSettings().levelSmoothingTimeMs = ms;
        osc->setParameterValue(PerihelonOsc::kSqrLevel1, 0.0f);
        Voice* v = play(*osc, 60);
        StereoRender::of(*osc, 128);
        const auto& smoother = v->getRenderState().smoothers[Znt::Osc::Perihelon::square1];
        const float coefficient = ms > 0.0f ? std::exp(-2.0f * 3.1415927f / 960.0f) : 0.0f;
        EXPECT_FLOAT_EQ(smoother.coefficient, coefficient);

        osc->setParameterValue(PerihelonOsc::kSqrLevel1, 1.0f);
        StereoRender::of(*osc, 128);
        if (ms > 0.0f)
            EXPECT_NEAR(smoother.current, 1.0f - std::pow(coefficient, 128.0f), 1e-3f);
        else
            EXPECT_EQ(smoother.current, 1.0f);
        StereoRender::of(*osc, 128 * 40);
        EXPECT_EQ(smoother.current, 1.0f);
        EXPECT_TRUE(smoother.settled);
    }
}

// Cutoffs reach 12544 Hz, past half of a 22050 Hz host rate: the filters must stay stable.
TEST(PerihelonOsc, FiltersStayStableWhenTheCutoffPassesNyquist)
{
    auto osc = makeOsc<PerihelonOsc>();
    osc->sampleRateChanged(22050.0f);
    osc->setParameterValue(PerihelonOsc::kRes1, 1.0f);
    osc->setParameterValue(PerihelonOsc::kRes2, 1.0f);
    osc->setParameterValue(PerihelonOsc::kSawLevel1, 1.0f);
    play(*osc, 96);
    const auto out = StereoRender::of(*osc, 22050);
    float peak = 0.0f;
    for (float x : out.left)
    {
        ASSERT_TRUE(std::isfinite(x));
        peak = std::max(peak, std::fabs(x));
    }
    EXPECT_GT(peak, 0.01f);
    EXPECT_LT(peak, 8.0f);
}

TEST(PerihelonOsc, OversampledRenderWithNoiseDoesNotAllocate)
{
    for (int amount : {0, 2})
    {
        auto osc = makeOsc<PerihelonOsc>();
        osc->getPerihelonSettings().oversampleAmount = amount;
        osc->setParameterValue(Znt::ZntOsc::kFadein, 0.5f);
        osc->setParameterValue(PerihelonOsc::kPreFilterNoise, 0.5f);
        StereoRender::of(*osc, 128);
        std::vector<float> l(128), r(128);
        float* outs[2] = {l.data(), r.data()};
        AllocationCounter counter;
        for (int key = 40; key < 48; ++key)
            play(*osc, key);
        for (int block = 0; block < 50; ++block)
        {
            // every parameter but bypass moves inside the counted blocks
            for (int i = 1; i < osc->getNumParameters(); ++i)
                osc->setParameterValue(i, 0.01f * static_cast<float>((block + i) % 100));
            osc->beginBlock();
            osc->renderAdding(nullptr, outs, 0, 128);
        }
        EXPECT_EQ(counter.count(), 0u) << amount;
    }
}
