#include "engine/instrument/LayerSettings.h"
#include "kernel/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using Znt::LayerSettings;

picojson::value parse(const std::string& text)
{
    picojson::value v;
    const std::string error = picojson::parse(v, text);
    EXPECT_TRUE(error.empty()) << error;
    return v;
}

std::string textOf(const LayerSettings& s)
{
    picojson::value v(picojson::object{});
    s.save(v);
    std::string text;
    Znt::serializeJson(v, text);
    return text;
}

TEST(LayerSettings, DefaultsAndEmptyLoad)
{
    LayerSettings fresh;
    EXPECT_EQ(fresh.polyphony, 16);
    EXPECT_EQ(fresh.polyphonyLinux, 16);
    EXPECT_TRUE(fresh.monoBehavior);
    EXPECT_TRUE(fresh.fineTuneRange50);
    EXPECT_EQ(fresh.maxExclusiveZones, 64);
    EXPECT_EQ(fresh.globalPitchShiftRange, 12);
    EXPECT_EQ(fresh.globalTransposeRange, 12);
    EXPECT_FLOAT_EQ(fresh.levelDezipperTimeMs, 10.0f);
    EXPECT_FLOAT_EQ(fresh.dbMin, -96.0f);
    EXPECT_EQ(fresh.autoTriggerNoteNum, -1);
    EXPECT_FLOAT_EQ(fresh.noEnvFadeoutTimeInverse, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(fresh.restoredVoiceFadeinTimeInverse, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(fresh.stealVoiceFadeOutTimeInverse, 1.0f / 3.0f);

    // A state without the key predates the narrow fine tune: it keeps the ±1 semitone range.
    LayerSettings loaded;
    EXPECT_TRUE(loaded.load(picojson::value(picojson::object{})));
    EXPECT_FALSE(loaded.fineTuneRange50);
    loaded.fineTuneRange50 = true;
    EXPECT_EQ(textOf(loaded), textOf(fresh));
}

TEST(LayerSettings, SaveWritesEveryKeyAndLoadRestoresThem)
{
    LayerSettings s;
    s.polyphony = 5;
    s.polyphonyLinux = 3;
    s.monoBehavior = false;
    s.trueLegato = true;
    s.exclusiveZone = 7;
    s.globalTransposeRange = 24;
    s.quantizeGlobalPitch = true;
    s.levelDezipperTimeMs = 0.1f;
    s.noEnvFadeoutTimeMs = 0.0f;
    s.stealVoiceFadeOutTimeMs = 7.3f;
    s.dbMin = -60.5f;
    s.dbMax = 6.25f;
    s.autoTriggerNoteNum = 60;
    s.autoTriggerNoteNumChannel = 9;
    s.numClones = 2;
    picojson::value v(picojson::object{{"unrelated", picojson::value("kept")}});
    s.save(v);
    EXPECT_EQ(v.get<picojson::object>().size(), 33u); // 32 keys and the member that was there
    EXPECT_TRUE(v.get("unrelated").is<std::string>());
    EXPECT_TRUE(v.get("polyphony").is<std::int64_t>());
    EXPECT_TRUE(v.get("stealVoiceFadeOutTimeMs").is<double>());
    EXPECT_TRUE(v.get("dbMode").is<bool>());

    LayerSettings back;
    back.load(parse(textOf(s)));
    EXPECT_EQ(textOf(back), textOf(s));
    EXPECT_FLOAT_EQ(back.levelDezipperTimeMs, 0.1f);
    EXPECT_FLOAT_EQ(back.noEnvFadeoutTimeInverse, 0.0f); // a time of 0 has no inverse
    EXPECT_FLOAT_EQ(back.stealVoiceFadeOutTimeInverse, 1.0f / 7.3f);
}

TEST(LayerSettings, WrongKindsReadAsMissingAndValuesAreClamped)
{
    struct Case
    {
        const char* json;
        std::int64_t polyphony, autoKey, autoChannel, zones, numClones;
        float fadeMs;
    };
    const Case cases[] = {
        // wrong kinds: the defaults
        {R"({"polyphony":"8","autoTriggerNoteNum":true,"noEnvFadeoutTimeMs":[1],"numClones":null})", 16, -1, 0, 64, 0, 3.0f},
        // fractions read by value
        {R"({"polyphony":4.9,"autoTriggerNoteNum":61.0,"noEnvFadeoutTimeMs":2})", 4, 61, 0, 64, 0, 2.0f},
        // out of range: clamped
        {R"({"polyphony":0,"autoTriggerNoteNum":300,"autoTriggerNoteNumChannel":16,"maxExclusiveZones":0,
             "numClones":100000,"noEnvFadeoutTimeMs":-5})", 1, 127, 15, 1, LayerSettings::kMaxClones, 0.0f},
        {R"({"polyphony":-3,"autoTriggerNoteNum":-40,"autoTriggerNoteNumChannel":-1,"numClones":-2})", 1, -1, 0, 64, 0, 3.0f},
        {R"({"polyphony":100000})", 256, -1, 0, 64, 0, 3.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        LayerSettings s;
        EXPECT_TRUE(s.load(parse(c.json)));
        EXPECT_EQ(s.polyphony, c.polyphony);
        EXPECT_EQ(s.autoTriggerNoteNum, c.autoKey);
        EXPECT_EQ(s.autoTriggerNoteNumChannel, c.autoChannel);
        EXPECT_EQ(s.maxExclusiveZones, c.zones);
        EXPECT_EQ(s.numClones, c.numClones);
        EXPECT_FLOAT_EQ(s.noEnvFadeoutTimeMs, c.fadeMs);
        EXPECT_TRUE(std::isfinite(s.noEnvFadeoutTimeInverse));
    }

    // A meter scale without width would divide by zero in the meter: it keeps the defaults.
    LayerSettings meter;
    meter.load(parse(R"({"dbMin":0,"dbMax":0})"));
    EXPECT_FLOAT_EQ(meter.dbMin, -96.0f);
    EXPECT_FLOAT_EQ(meter.dbMax, 0.0f);

    // Not an object at all: all defaults (and the narrow fine tune key missing).
    LayerSettings other;
    other.polyphony = 3;
    EXPECT_TRUE(other.load(picojson::value(42.0)));
    EXPECT_EQ(other.polyphony, 16);
}

TEST(LayerSettings, PolyphonyLimitBoundsLoadedPolyphony)
{
    LayerSettings s;
    s.setPolyphonyLimit(8);
    s.load(parse(R"({"polyphony":64,"polyphonyLinux":9})"));
    EXPECT_EQ(s.polyphony, 8);
    EXPECT_EQ(s.polyphonyLinux, 8);
    s.reset();
    EXPECT_EQ(s.polyphony, 8);
}

TEST(LayerSettings, LayerWidePitchValues)
{
    struct Case
    {
        float p;
        std::int64_t range;
        bool quantize;
        bool fine50;
        float transpose, fineTune;
    };
    const Case cases[] = {
        {0.5f, 12, false, true, 0.0f, 0.0f},
        {0.75f, 12, false, true, 6.0f, 0.25f},
        {0.52f, 12, true, true, 0.0f, 0.02f}, // 0.48 semitone snaps to 0
        {0.55f, 12, true, false, 1.0f, 0.1f}, // 1.2 snaps to 1
        {0.0f, 24, false, false, -24.0f, -1.0f},
        {0.5f + 0.5f / 12.0f, 12, true, true, 1.0f, 0.5f / 12.0f}, // an exact half snaps upward
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.p);
        LayerSettings s;
        s.globalTransposeRange = c.range;
        s.globalPitchShiftRange = c.range;
        s.quantizeGlobalTranspose = c.quantize;
        s.quantizeGlobalPitch = c.quantize;
        s.fineTuneRange50 = c.fine50;
        EXPECT_NEAR(s.globalTranspose(c.p), c.transpose, 1e-5f);
        EXPECT_NEAR(s.globalPitchShift(c.p), c.transpose, 1e-5f);
        EXPECT_NEAR(s.globalFineTune(c.p), c.fineTune, 1e-6f);
    }
    EXPECT_EQ(LayerSettings::snapToSemitone(-0.5f), 0.0f);
    EXPECT_EQ(LayerSettings::snapToSemitone(-0.51f), -1.0f);
}
} // namespace
