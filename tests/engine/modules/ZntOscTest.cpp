#include "engine/modules/ZntOsc.h"
#include "kernel/IVoiceManager.h"
#include "kernel/TuningScale.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/engine/KindsFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using namespace V3Test;
using Znt::ZntOsc;

picojson::value json(const char* text)
{
    picojson::value v;
    EXPECT_TRUE(picojson::parse(v, text).empty()) << text;
    return v;
}

struct OscFixture : ::testing::Test
{
    void SetUp() override { registerTestModules(); }

    KindsSineOsc* osc(const std::string& uid, Znt::ILayerHost* layer = nullptr, std::uint8_t level = 0)
    {
        auto* m = placeModule(new KindsSineOsc(&inst, uid), &inst, level, layer);
        modules.emplace_back(m);
        return m;
    }
    static KindsSineOsc::Voice* play(KindsSineOsc* m, std::uint8_t key)
    {
        return static_cast<KindsSineOsc::Voice*>(m->noteOn(key, std::int8_t{100}, std::uint8_t{0}, nullptr));
    }

    KindsInstrument inst;
    std::vector<ModulePtr<Znt::ZntPlugin>> modules;
};

/** Blocks a glide of `milliseconds` lasts at 44100 Hz with blocks of 128 frames. */
int blocksFor(int milliseconds)
{
    return static_cast<int>(static_cast<float>(milliseconds) * 44100.0f * (1.0f / 128.0f) * 0.001f);
}

TEST_F(OscFixture, SharedParametersNamesAndTexts)
{
    KindsSineOsc* m = osc("osc");
    EXPECT_EQ(m->getNumParameters(), 11);
    EXPECT_EQ(m->getNumInputChannels(), 0);
    EXPECT_EQ(m->getNumOutputChannels(), 2);
    const char* names[] = {"Bypass", "Tempo sync", "Fadein", "Level", "Pan", "Pitch", "Tune", "Pitch Shift", "Portamento",
                           "Keytrack low", "Keytrack hi"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(m->getParameterName(i), names[i]) << i;
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(m->isParameterBipolar(i), i >= 4 && i <= 7) << i;
    EXPECT_FLOAT_EQ(m->getParameterDefaultValue(ZntOsc::kKeytrackHigh), 1.0f);
    EXPECT_FLOAT_EQ(m->getParameterDefaultValue(ZntOsc::kPortamento), 0.0f);

    struct Case
    {
        int index;
        float value;
        std::string text;
    } cases[] = {
        {ZntOsc::kPitch, 0.5f, "0"},        {ZntOsc::kPitch, 0.0f, "-12"},     {ZntOsc::kPitch, 1.0f, "12"},
        {ZntOsc::kTune, 0.5f, "0"},         {ZntOsc::kTune, 0.62f, "+12"},     {ZntOsc::kTune, 0.38f, "-12"},
        {ZntOsc::kPan, 0.0f, "L"},          {ZntOsc::kPan, 1.0f, "R"},         {ZntOsc::kPan, 0.5f, "C"},
        {ZntOsc::kPan, 0.3f, "70:30"},      {ZntOsc::kPan, 0.95f, "05:95"},    {ZntOsc::kPan, 0.125f, "87:13"}, // 12.5 % rounds away from 0
        {ZntOsc::kLevel, 0.0f, "-oo"},
        {ZntOsc::kLevel, 0.5f, "-6.0 dB"},  {ZntOsc::kLevel, 1.0f, "0.0 dB"},  {ZntOsc::kLevel, 1e-9f, "-150.0 dB"},
        {ZntOsc::kPortamento, 0.0f, "Off"}, {ZntOsc::kPortamento, 1.0f, "400 ms"}, {ZntOsc::kPortamento, 0.001f, "4 ms"},
        {ZntOsc::kPitchShift, 0.5f, "0"},   {ZntOsc::kPitchShift, 1.0f, "48"}, {ZntOsc::kFadein, 1.0f, "100 ms"},
        {ZntOsc::kKeytrackLow, 60.0f / 127.0f, m->getNoteName(60)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m->parameterValueToText(c.index, c.value), c.text) << c.index << " " << c.value;

    ASSERT_TRUE(m->getOscSettings().setState(json(R"({"gainBoost": 6})")));
    EXPECT_EQ(m->parameterValueToText(ZntOsc::kLevel, 1.0f), "6.0 dB");
    EXPECT_NEAR(m->normalizeParameterValue(ZntOsc::kLevel, 0.0f), 0.5012f, 1e-4f);
    EXPECT_FLOAT_EQ(m->getParameterRange(ZntOsc::kLevel).second, m->getOscSettings().boostFactor);
}

TEST_F(OscFixture, StoredValuesSnapToWholeSteps)
{
    KindsSineOsc* m = osc("osc");
    m->setParameterValue(ZntOsc::kPitch, 0.52f);
    EXPECT_FLOAT_EQ(m->getParameterValue(ZntOsc::kPitch), 0.5f);
    m->setParameterValue(ZntOsc::kKeytrackLow, 60.6f / 127.0f);
    EXPECT_FLOAT_EQ(m->getParameterValue(ZntOsc::kKeytrackLow), 60.0f / 127.0f);
    m->setParameterValue(ZntOsc::kPitchShift, 0.503f);
    EXPECT_FLOAT_EQ(m->getParameterValue(ZntOsc::kPitchShift), 0.503f);

    ASSERT_TRUE(m->getOscSettings().setState(json(R"({"quantizePitch": true, "quantizeKeyTrack": false})")));
    m->setParameterValue(ZntOsc::kPitchShift, 0.503f);
    EXPECT_FLOAT_EQ(m->getParameterValue(ZntOsc::kPitchShift), 0.5f);
    m->setParameterValue(ZntOsc::kKeytrackLow, 60.6f / 127.0f);
    EXPECT_FLOAT_EQ(m->getParameterValue(ZntOsc::kKeytrackLow), 60.6f / 127.0f);
}

TEST_F(OscFixture, EqualBoundsDoNotDivideByZero)
{
    KindsSineOsc* m = osc("osc");
    ASSERT_TRUE(m->getOscSettings().setState(json(R"({"transposeRange": 0, "pitchRange": 0, "quantizePitch": true})")));
    for (int index : {int(ZntOsc::kPitch), int(ZntOsc::kPitchShift)})
    {
        m->setParameterValue(index, 0.3f);
        EXPECT_FLOAT_EQ(m->getParameterValue(index), 0.3f) << index;
    }
    EXPECT_EQ(m->parameterValueToText(ZntOsc::kPitch, 0.3f), "0");
}

TEST_F(OscFixture, SettingsLoadRanges)
{
    ZntOsc::OscSettings s;
    ASSERT_TRUE(s.setState(json(R"({"transposeRange": 24, "transposeMin": 3, "pitchMin": -5})")));
    EXPECT_EQ(s.transposeMin, -24);
    EXPECT_EQ(s.transposeMax, 24);
    EXPECT_EQ(s.pitchMin, -5);
    EXPECT_EQ(s.pitchMax, 48);
    EXPECT_TRUE(s.quantizeKeyTrack == false);

    ASSERT_TRUE(s.setState(json("{}")));
    EXPECT_FALSE(s.quantizeKeyTrack);
    EXPECT_EQ(s.transposeMax, 12);
    ASSERT_TRUE(s.setState(json(R"({"maxPortaTime": "long", "gainBoost": [1]})")));
    EXPECT_FLOAT_EQ(s.maxPortaTime, 400.0f);
    EXPECT_FLOAT_EQ(s.boostFactor, 1.0f);

    // Bounded to where they make sense: ±96 semitones, portamento up to 60 s, boost -96..+24 dB
    // (a boost of 800 dB made every sample infinite).
    ASSERT_TRUE(s.setState(json(R"({"transposeRange": 9223372036854775807, "pitchMin": -4294967296, "pitchMax": 1000,
                                    "maxPortaTime": 1e30, "gainBoost": 800})")));
    EXPECT_EQ(s.transposeMin, -96);
    EXPECT_EQ(s.transposeMax, 96);
    EXPECT_EQ(s.pitchMin, -96);
    EXPECT_EQ(s.pitchMax, 96);
    EXPECT_FLOAT_EQ(s.maxPortaTime, 60000.0f);
    EXPECT_FLOAT_EQ(s.gainBoost, 24.0f);
    EXPECT_TRUE(std::isfinite(s.boostFactor));
    ASSERT_TRUE(s.setState(json(R"({"maxPortaTime": -5, "gainBoost": -1000})")));
    EXPECT_FLOAT_EQ(s.maxPortaTime, 0.0f);
    EXPECT_FLOAT_EQ(s.gainBoost, -96.0f);

    s.resetToDefaults();
    EXPECT_TRUE(s.quantizeKeyTrack);
    picojson::value saved;
    s.getState(saved);
    EXPECT_EQ(saved.get<picojson::object>().size(), 10u);
}

TEST_F(OscFixture, StateMarksKeyTrackingAndUpgradesOlderLists)
{
    KindsSineOsc* m = osc("osc");
    picojson::value state;
    m->getState(state);
    EXPECT_TRUE(Tolvane::Json::getBool(state, "keyTrackValid", false));
    EXPECT_EQ(Tolvane::Json::getInt(state, "ncop", 0), 8);

    m->setParameterValue(ZntOsc::kKeytrackLow, 0.2f);
    m->setParameterValue(ZntOsc::kKeytrackHigh, 0.7f);
    picojson::value old = state;
    old.get<picojson::object>().erase("keyTrackValid");
    old.get<picojson::object>().erase("parameters");
    ASSERT_TRUE(m->setState(old));
    EXPECT_FLOAT_EQ(m->getParameterValue(ZntOsc::kKeytrackLow), 0.0f);
    EXPECT_FLOAT_EQ(m->getParameterValue(ZntOsc::kKeytrackHigh), 1.0f);

    picojson::array list;
    for (int i = 0; i < 12; ++i)
        list.emplace_back(static_cast<double>(i));
    const picojson::value ncop6 = json(R"({"ncop": 6})");
    EXPECT_TRUE(m->needsParameterListUpgrade(picojson::value(list), ncop6));
    EXPECT_FALSE(m->needsParameterListUpgrade(picojson::value(list), json(R"({"ncop": 8})")));
    m->upgradeParameterList(list, ncop6);
    ASSERT_EQ(list.size(), 14u);
    EXPECT_EQ(list[9].to_str(), "-");
    EXPECT_EQ(list[10].to_str(), "-");
    EXPECT_EQ(list[11].to_str(), "9");
}

TEST_F(OscFixture, FixedRateGlideTakesItsTimePerOctave)
{
    struct Case
    {
        int interval;
        int milliseconds;
    } cases[] = {{12, 400}, {7, 233}, {-12, 400}};
    int n = 0;
    for (const Case& c : cases)
    {
        KindsSineOsc* m = osc("glide" + std::to_string(++n));
        ASSERT_TRUE(m->getOscSettings().setState(json(R"({"fixedRatePortamento": true})")));
        m->setParameterValue(ZntOsc::kPortamento, 1.0f);
        m->beginBlock();
        KindsSineOsc::Voice* first = play(m, 60);
        EXPECT_EQ(first->glideTotalSteps, 0); // nothing to glide from after start
        KindsSineOsc::Voice* v = play(m, static_cast<std::uint8_t>(60 + c.interval));
        const int steps = blocksFor(c.milliseconds);
        ASSERT_EQ(v->glideTotalSteps, steps) << c.interval;
        EXPECT_FLOAT_EQ(v->glideOffset, static_cast<float>(-c.interval));
        for (int i = 0; i < steps - 1; ++i)
            v->applyModulation();
        EXPECT_NE(v->glideOffset, 0.0f);
        v->applyModulation();
        EXPECT_EQ(v->glideOffset, 0.0f);
        EXPECT_EQ(v->glideRemaining, 0);
    }
}

TEST_F(OscFixture, GlideRulesOfTheLayer)
{
    KindsLayer layer(&inst);
    KindsSineOsc* m = osc("osc", &layer);
    m->setParameterValue(ZntOsc::kPortamento, 1.0f);
    m->beginBlock();

    // Legato: one held key and no force means no glide.
    layer.legato = true;
    layer.heldKeys = 1;
    play(m, 60);
    KindsSineOsc::Voice* v = play(m, 67);
    EXPECT_EQ(v->glideOffset, 0.0f);
    EXPECT_EQ(m->getLastNote(), 67);
    layer.heldKeys = 2;
    v = play(m, 72);
    EXPECT_EQ(v->glideTotalSteps, blocksFor(400));
    EXPECT_FLOAT_EQ(v->glideOffset, -5.0f);

    // A one-voice layer's retrigger starts from the shared offset and writes its own back.
    layer.legato = false;
    layer.polyphony = 1;
    layer.sharedGlide = 3.0f;
    v->setKeyAndVelocity(72, 90, false);
    EXPECT_FLOAT_EQ(v->glideOffset, 3.0f);
    v->applyModulation();
    EXPECT_FLOAT_EQ(layer.sharedGlide, v->glideOffset);

    // A legato retrigger of a restored key glides only with portamentoRestoredVoices.
    layer.legato = true;
    layer.heldKeys = 1;
    const float before = v->glideOffset;
    v->setKeyAndVelocity(60, 90, true);
    EXPECT_FLOAT_EQ(v->glideOffset, before);
    layer.restoredVoices = true;
    v->setKeyAndVelocity(72, 90, true);
    EXPECT_FLOAT_EQ(v->glideOffset, before - 12.0f);
}

TEST_F(OscFixture, PortamentoChangeBeforeTheGlideMovesRetimesIt)
{
    KindsSineOsc* m = osc("osc");
    m->setParameterValue(ZntOsc::kPortamento, 1.0f);
    m->beginBlock();
    play(m, 60);
    KindsSineOsc::Voice* v = play(m, 72);
    v->setModulatedValue(ZntOsc::kPortamento, 0.5f);
    const int steps = blocksFor(static_cast<int>((0.5f * 0.99f + 0.01f) * 400.0f));
    EXPECT_EQ(v->glideTotalSteps, steps);
    EXPECT_FLOAT_EQ(v->glideIncrement, 12.0f / static_cast<float>(steps));
    v->applyModulation();
    v->setModulatedValue(ZntOsc::kPortamento, 0.0f); // the glide moved already: kept
    EXPECT_EQ(v->glideTotalSteps, steps);
}

TEST_F(OscFixture, PitchGainsKeyTrackingAndFadeIn)
{
    KindsSineOsc* m = osc("osc");
    m->setParameterValue(ZntOsc::kPitch, 1.0f);
    m->setParameterValue(ZntOsc::kFadein, 1.0f);
    m->setParameterValue(ZntOsc::kKeytrackLow, 0.0f);
    m->setParameterValue(ZntOsc::kKeytrackHigh, 0.5f);
    m->beginBlock();
    KindsSineOsc::Voice* v = play(m, 69);
    EXPECT_NEAR(v->totalRatio, 2.0f, 1e-4f);
    EXPECT_EQ(v->fadeRemaining, 4410);
    EXPECT_FLOAT_EQ(v->fadeIncrement, 1.0f / 4410.0f);
    EXPECT_FLOAT_EQ(v->keyTrackedNote(127), 63.0f);
    EXPECT_FLOAT_EQ(v->keyTrackedNote(0), 0.0f);

    inst.transpose = -12.0f;
    v->computePitch();
    EXPECT_NEAR(v->totalRatio, 1.0f, 1e-4f);

    float left = 0.0f;
    float right = 0.0f;
    v->computeOutputGains(left, right);
    float l = 0.0f;
    float r = 0.0f;
    m->computePanGains(0.5f, l, r);
    EXPECT_FLOAT_EQ(left, 0.5f * l);
    EXPECT_FLOAT_EQ(right, 0.5f * r);

    EXPECT_FALSE(v->canSkipRendering());
    v->setModulatedValue(ZntOsc::kLevel, 0.0f);
    EXPECT_FALSE(v->canSkipRendering());
    m->getOscSettings().skipRenderingIfZeroLevel = true;
    EXPECT_TRUE(v->canSkipRendering());
}

TEST_F(OscFixture, OutputGainsFollowEveryInputBetweenCalls)
{
    // The gains are kept between calls: each of their inputs changing alone must show.
    KindsSineOsc* m = osc("osc");
    m->beginBlock();
    KindsSineOsc::Voice* v = play(m, 60);
    struct Case
    {
        const char* change;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"level", [&] { v->setModulatedValue(ZntOsc::kLevel, 0.3f); }},
        {"pan", [&] { v->setModulatedValue(ZntOsc::kPan, 0.2f); }},
        {"pan back to centre", [&] { v->setModulatedValue(ZntOsc::kPan, 0.5f); }},
        {"boost", [&] { m->getOscSettings().boostFactor = 2.0f; }},
        {"centre compensation", [&] { inst.settings.panCenterGainCompensation = 0.5f; }},
        {"no project", [&] { inst.hasProject = false; }},
        {"pan NaN", [&] { v->setModulatedValue(ZntOsc::kPan, std::nanf("")); }},
        {"pan hard right", [&] { v->setModulatedValue(ZntOsc::kPan, 1.0f); }},
    };
    float left = 0.0f;
    float right = 0.0f;
    v->computeOutputGains(left, right);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.change);
        c.apply();
        v->computeOutputGains(left, right);
        float panLeft = 0.0f;
        float panRight = 0.0f;
        const float pan = v->getModulatedValue(ZntOsc::kPan);
        m->computePanGains(pan, panLeft, panRight);
        const float gain = v->getModulatedValue(ZntOsc::kLevel) * m->getOscSettings().boostFactor;
        EXPECT_EQ(left, panLeft * gain);
        EXPECT_EQ(right, panRight * gain);
        // Asked again with nothing changed: the same gains.
        float againLeft = -1.0f;
        float againRight = -1.0f;
        v->computeOutputGains(againLeft, againRight);
        EXPECT_EQ(againLeft, left);
        EXPECT_EQ(againRight, right);
    }
}

TEST_F(OscFixture, SineVoiceRendersTheTrackedPitchWithoutAllocating)
{
    KindsSineOsc* m = osc("osc");
    m->setParameterValue(ZntOsc::kPitch, 0.75f); // +6 semitones
    m->beginBlock();
    KindsSineOsc::Voice* v = play(m, 69);
    ASSERT_TRUE(v->pitchDirty);
    v->pitchDirty = false;
    v->setNote(v->keyTrackedNote(v->getKey()));
    EXPECT_NEAR(v->frequency, 440.0f * std::pow(2.0f, 0.5f), 0.05f);

    std::vector<float> left(256, 0.0f);
    std::vector<float> right(256, 0.0f);
    float* out[2] = {left.data(), right.data()};
    m->renderAdding(nullptr, out, 0, 256);
    AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        m->beginBlock();
        m->renderAdding(nullptr, out, 0, 256);
    }
    EXPECT_EQ(counter.count(), 0u);
    float peak = 0.0f;
    for (float s : left)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.0f);
}
} // namespace

TEST(ZntOscSettings, NumbersBeyondFloatRangeKeepTheDefaultsAndStillSave)
{
    Znt::ZntOsc::OscSettings settings;
    const float porta = settings.maxPortaTime;
    const float boost = settings.gainBoost;
    picojson::value state;
    ASSERT_TRUE(picojson::parse(state, R"({"maxPortaTime": 1e300, "gainBoost": -1e40})").empty());
    settings.setState(state);
    EXPECT_FLOAT_EQ(settings.maxPortaTime, porta);
    EXPECT_FLOAT_EQ(settings.gainBoost, boost);
    picojson::value out;
    EXPECT_NO_THROW(settings.getState(out));
}
