// DrumSynth: parameter model, conversions, kit files and content, hits, the hit cache and the
// faults fixed in the safe form.

#include "DrumSynthTestSupport.h"
#include "dsp/blocks/content/ContentCache.h"
#include "dsp/blocks/content/J5ContentItem.h"
#include "dsp/core/xvParameterType.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
using namespace DrumTest;
namespace DrumLayer = Olvex::J5M::DrumLayer;
using Olvex::J5M::DrumMetalModel;
using Olvex::J5M::DrumMetalSettings;
using Olvex::J5M::DrumSampleModel;

const ContentFolder& sharedContent()
{
    static ContentFolder folder("shared");
    return folder;
}

std::string text(const Olvex::J5M::xvParameterType* type, float n)
{
    char value[64] = {}, unit[32] = {};
    type->getValueText(value, sizeof(value), n);
    type->getUnitText(unit, sizeof(unit), n);
    return std::string(value) + "|" + unit;
}

int countKind(const ObserverLedger& l, int kind, int data = -999)
{
    int n = 0;
    for (int i = 0; i < l.count; ++i)
        if (l.entries[i].kind == kind && (data == -999 || l.entries[i].data == data))
            ++n;
    return n;
}

/** Loads the kit of instrument/model through idle, with kit files written first. */
void loadKit(Rig& rig, int instrument, int model)
{
    rig.drums->setParameter(16, instrument / 7.0f);
    const auto* list = rig.drums->getParameterInfo(0)->type;
    rig.drums->setParameter(0, list->indexToNormalised(model));
    rig.drums->idle();
    rig.drums->adoptPending();
}

// Parameter model ----

TEST(DrumSynthParameters, TableCountsRowsAndPerInstanceRows)
{
    Rig rig;
    DrumSynth& d = *rig.drums;
    EXPECT_EQ(d.getCount(0), 16);
    EXPECT_EQ(d.getCount(1), 282);
    // Before any kit gives macro 1 a target, its row is the empty row.
    const auto* macro = d.getParameterInfo(8);
    ASSERT_NE(macro, nullptr);
    EXPECT_STREQ(macro->id, "");
    EXPECT_EQ(macro->flags, 3);
    const struct
    {
        int index;
        const char* id;
        const char* label;
        float def;
    } rows[] = {{0, "Model", "Model", 0.0f},          {6, "GlideTime", "Glide Time", 0.3f},
                {16, "Instrument", "Instrument", 0.0f}, {17, "KOn", "Kick On", 1.0f},
                {26, "KAttack", "Kick Attach", 0.6f},  {45, "MKtOn", "MKtOn", 0.0f},
                {55, "MKtHarmDamp", "MKtHarmDecay", 0.7f}, {110, "MKt2On", "MKt2On", 0.0f},
                {140, "MKt2Hold", "MKtHold", 0.0f},     {145, "MGn2On", "MGn2On", 0.0f},
                {174, "MGn2GrainMode", "MGn2GrainMode", 1.0f}, {228, "MSm3Clip", "MSm3Clip", 0.5f},
                {231, "MSm3ClipLPReso", "MSm31ClipLPReso", 1.0f}, {232, "MRmOn", "MRmOn", 0.0f},
                {252, "MRmReserved6", "MRmReserved5", 0.5f}, {254, "MK9On", "MK9On", 1.0f},
                {281, "MK9PostSatUnbalanced", "MK9PostSatUnbalanced", 0.0f}};
    for (const auto& r : rows)
    {
        const auto* info = d.getParameterInfo(r.index);
        ASSERT_NE(info, nullptr) << r.index;
        EXPECT_STREQ(info->id, r.id) << r.index;
        EXPECT_STREQ(info->label, r.label) << r.index;
        EXPECT_FLOAT_EQ(info->defaultValue, r.def) << r.index;
        EXPECT_EQ(info->index, r.index);
    }
    EXPECT_STREQ(Olvex::J5M::drumSynthTable()[10].id, "Macro3");
    EXPECT_EQ(d.getParameterInfo(282), nullptr);
    // Tempo-syncable: Model, Velo, Velo2, Velo2Target and the macros.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(d.isTempoSyncable(i), i == 0 || i == 2 || i == 3 || i == 4 || (i >= 8 && i <= 15)) << i;
}

TEST(DrumSynthParameters, DisplaysAndKeyedAnswers)
{
    Rig rig;
    DrumSynth& d = *rig.drums;
    const auto* glide = d.getParameterInfo(6)->type;
    EXPECT_EQ(text(glide, 0.0005f), "Off|");
    EXPECT_EQ(text(glide, 1.0f), "2000|ms");
    // The x10 switch changes row 47's type and the converted frequency.
    d.setParameter(47, 0.5f);
    EXPECT_FLOAT_EQ(d.sound().metal[0].Freq, 515.0f);
    EXPECT_FLOAT_EQ(d.getParameterInfo(47)->type->normalisedToValue(0.5f), 515.0f);
    d.setParameter(48, 1.0f);
    EXPECT_FLOAT_EQ(d.sound().metal[0].Freq, 5150.0f);
    EXPECT_FLOAT_EQ(d.getParameterInfo(47)->type->normalisedToValue(0.5f), 5150.0f);
    d.setParameter(48, 0.0f);
    EXPECT_FLOAT_EQ(d.sound().metal[0].Freq, 515.0f);

    const int cost = d.sound().voiceCost;
    EXPECT_EQ(cost, 117) << "K and MK9 on by default: 58.333332 each";
    for (int row : Olvex::J5M::drumLayerOnRow)
        d.setParameter(row, 0.0f);
    EXPECT_EQ(d.sound().voiceCost, 1);

    EXPECT_TRUE(d.setData(DrumSynth::reloadAlwaysKey, nullptr, 0));
    EXPECT_FALSE(d.setData(DrumSynth::restoringStateKey, nullptr, 0));
    EXPECT_FALSE(d.setData(DrumSynth::contentFolderKey, "", 1));
    EXPECT_TRUE(d.setData(Olvex::J5M::fourCC("chna"), nullptr, 0));
    EXPECT_FALSE(d.setData(1234, nullptr, 0));
    std::int64_t size = 0;
    const void* chunk = d.getData(Olvex::J5M::fourCC("chnk"), &size);
    ASSERT_EQ(size, 4);
    std::int32_t word = 0;
    std::memcpy(&word, chunk, 4);
    EXPECT_EQ(word, 1089);
    EXPECT_EQ(d.getData(Olvex::J5M::fourCC("chna"), &size), chunk) << "a node-owned block, nothing to free";
    EXPECT_EQ(d.getData(DrumSynth::pitchTextKey, &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(DrumSynthParameters, LayerConversions)
{
    Rig rig;
    DrumSynth& d = *rig.drums;
    const struct
    {
        const char* id;
        float t;
        float expected;
        float (*read)(const Olvex::J5M::DrumSound&);
    } cases[] = {
        {"MGnTune", 0.0f, 0.25f, [](const Olvex::J5M::DrumSound& s) { return s.grain[0].Tune; }},
        {"MGnTune", 0.5f, 1.0f, [](const Olvex::J5M::DrumSound& s) { return s.grain[0].Tune; }},
        {"MGnTune", 1.0f, 4.0f, [](const Olvex::J5M::DrumSound& s) { return s.grain[0].Tune; }},
        {"MGn2Tune", 1.0f, 4.0f, [](const Olvex::J5M::DrumSound& s) { return s.grain[1].Tune; }},
        {"MRmFadeIn", 0.0005f, 1.0f, [](const Olvex::J5M::DrumSound& s) { return s.tone.FadeIn; }},
        {"MSm1Tune", 0.25f, 0.75f, [](const Olvex::J5M::DrumSound& s) { return s.sample[0].Tune; }},
        {"MSm3Level", 0.5f, 4.0f, [](const Olvex::J5M::DrumSound& s) { return s.sample[2].Level; }},
        {"MK9Sat", 1.0f, 103.5f, [](const Olvex::J5M::DrumSound& s) { return s.kick9.Sat; }},
        {"KPitchSpeedTweak", 0.5f, 1.25f, [](const Olvex::J5M::DrumSound& s) { return s.kick.PitchSpeedExponent; }},
        {"MRmClip", 1.0f, 10001.0f, [](const Olvex::J5M::DrumSound& s) { return s.tone.Clip; }},
    };
    for (const auto& c : cases)
    {
        d.setParameter(rig.index(c.id), c.t);
        EXPECT_NEAR(c.read(d.sound()), c.expected, 1e-4f * std::max(1.0f, c.expected)) << c.id << " " << c.t;
    }
    // "24db LIN-DEC" stores mode 0 and turns linear decay on; the others turn it off.
    d.setParameter(rig.index("MSm2ClipLPMode"), 1.0f);
    EXPECT_EQ(d.sound().sample[1].ClipLPMode, 0);
    EXPECT_TRUE(d.sound().sampleLinearDecay[1]);
    d.setParameter(rig.index("MSm2ClipLPMode"), 2.0f / 3.0f);
    EXPECT_EQ(d.sound().sample[1].ClipLPMode, 2);
    EXPECT_FALSE(d.sound().sampleLinearDecay[1]);
    // MRmFreq1 moves Freq2 and Freq3 without touching their parameters.
    const float before = d.getParameter(234);
    d.setParameter(233, 1.0f);
    EXPECT_FLOAT_EQ(d.sound().tone.Freq1, 4000.0f);
    EXPECT_NEAR(d.sound().tone.Freq2, 4000.0f * d.getParameterInfo(234)->type->normalisedToValue(before), 0.01f);
    EXPECT_EQ(d.getParameter(234), before);
    // Cymbal entries from "8" on select the last loaded cymbal.
    d.setParameter(rig.index("MSm1Sample"), 1.0f);
    EXPECT_EQ(d.sound().sampleIndex[0], 6);
}

TEST(DrumSynthParameters, MacroCurves)
{
    EXPECT_FLOAT_EQ(DrumSynth::macroCurve(0, 0.2f, 0.8f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(DrumSynth::macroCurve(1, 0.2f, 0.8f, 0.25f), 0.5f);
    EXPECT_FLOAT_EQ(DrumSynth::macroCurve(1, 0.2f, 0.8f, 0.75f), 0.8f);
    EXPECT_FLOAT_EQ(DrumSynth::macroCurve(2, 0.2f, 0.8f, 0.25f), 0.2f);
    EXPECT_FLOAT_EQ(DrumSynth::macroCurve(2, 0.2f, 0.8f, 0.75f), 0.5f);
    EXPECT_FLOAT_EQ(DrumSynth::macroCurve(3, 0.0f, 1.0f, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(DrumSynth::macroCurve(7, 0.2f, 0.8f, 0.5f), 0.0f);
}

// Kit files ----

TEST(DrumSynthKit, SoundFileEntriesAndMacroFile)
{
    const ContentFolder& c = sharedContent();
    ASSERT_TRUE(c.ok);
    c.writeText("Kick/Ninety.adss", "Param 0: 1.0\nParam 237: 1\nParam -1: 0.7\nParam 5: -1\nnot an entry\n"
                                    "Param 3: -0.5\nParam 265: 1\n");
    c.writeText("Kick/Ninety.adsm", "ParamOffset\t16\nMacro\t0\tParam\t3\t0.2\t0.8\t0\tDef\t0.5\tDecay\nPitch\t5\n");
    Rig rig;
    DrumSynth& d = *rig.drums;
    rig.content(c.root);
    rig.set("MKtOn", 1.0f);
    rig.set("MRmOn", 1.0f);
    loadKit(rig, 0, 1);
    EXPECT_TRUE(d.isKitLoaded());
    const auto& s = d.sound();
    for (int l = 0; l < DrumLayer::count; ++l)
        EXPECT_EQ(s.on[l] != 0, l == DrumLayer::K || l == DrumLayer::MK9) << "layer " << l;
    EXPECT_FLOAT_EQ(d.getParameter(22), 0.3f) << "n = 5 with v = -1 is skipped";
    // KDecay: the entry's -0.5 first, then the macro's 0.2 + 0.5 x 0.6.
    EXPECT_FLOAT_EQ(d.getParameter(20), 0.5f);
    std::int64_t size = 0;
    EXPECT_STREQ(static_cast<const char*>(d.getData(DrumSynth::macroNameKey, &size)), "Decay");
    EXPECT_EQ(s.macros[0].count, 1);
    EXPECT_EQ(s.macros[0].target[0], 20);
    EXPECT_STREQ(d.getParameterInfo(8)->id, "Macro1");
    // Pitch q = 5 with offset 16 selects KFreq: 0.5 is 55 Hz, an A.
    EXPECT_EQ(s.pitchParameter, 22);
    d.setParameter(22, 0.5f);
    EXPECT_STREQ(static_cast<const char*>(d.getData(DrumSynth::pitchTextKey, &size)), "55Hz (A)");
    d.setParameter(22, 0.4f);
    EXPECT_STREQ(d.getPitchText(), "50Hz (G+35)");
}

TEST(DrumSynthKit, NegativeValueAboveMinusOneIsStored)
{
    const ContentFolder& c = sharedContent();
    c.writeText("Kick/Trance.adss", "Param 3: -0.5\n");
    c.removeFile("Kick/Trance.adsm");
    Rig rig;
    rig.content(c.root);
    loadKit(rig, 0, 4);
    EXPECT_FLOAT_EQ(rig.drums->getParameter(20), -0.5f);
    EXPECT_EQ(rig.drums->sound().pitchParameter, 0);
}

TEST(DrumSynthKit, EighthMacroLineStillNotifiesAndTargetsStayOnLayerRows)
{
    const ContentFolder& c = sharedContent();
    c.writeText("Kick/Brenlow.adss", "Param 0: 1\n");
    std::string macros = "ParamOffset\t16\n";
    for (int i = 0; i < 8; ++i)
        macros += "Macro\t0\tParam\t" + std::to_string(i) + "\t0\t1\t0\tDef\t0.5\tBody\n";
    // Targets 9 (a macro: it would call itself without end), 0 and 16 (a kit reload per idle).
    macros += "Macro\t1\tParam\t-8\t0\t1\t0\tDef\t0.5\tSelf\n";
    macros += "Macro\t2\tParam\t-17\t0\t1\t0\tDef\t0.5\tModel\n";
    macros += "Macro\t4\tParam\t-1\t0\t1\t0\tDef\t0.5\tInstr\n";
    macros += "Macro\t3\tParam\t0\t0\t1\t0\tDef\t0.5\tKick\n";
    c.writeText("Kick/Brenlow.adsm", macros);
    Rig rig;
    rig.content(c.root);
    rig.driver.ledger().clear();
    loadKit(rig, 0, 3);
    const auto& s = rig.drums->sound();
    EXPECT_EQ(s.macros[0].count, 7);
    // Eight lines for macro 0, four more macro lines, the final notice and the model change.
    EXPECT_EQ(countKind(rig.driver.ledger(), 3), 8 + 4 + 1 + 1);
    EXPECT_EQ(s.macros[1].count, 0);
    EXPECT_EQ(s.macros[2].count, 0);
    EXPECT_EQ(s.macros[4].count, 0);
    EXPECT_EQ(s.macros[3].count, 1) << "16 + 1 + 0 = 17, the first layer row";
    rig.drums->setParameter(9, 0.9f);
    rig.drums->setParameter(10, 0.9f);
    rig.drums->idle();
    EXPECT_EQ(rig.drums->retiredObjects(), 0) << "no kit reload";
}

TEST(DrumSynthKit, MalformedKitTextChangesNothingUnsafe)
{
    Rig rig;
    DrumSynth& d = *rig.drums;
    const std::string sound = "Param 99999999999: 1\nParam 2: nan\nParam 4: inf\nParam 5 0.5\nParam\nParam 264: 0.25\n"
                              "Param 265: 1\n\x01\x02garbage";
    const std::string macros = "ParamOffset\t2147483647\nMacro\t0\tParam\t2147483647\t0\t1\t0\tDef\t0.5\tX\n"
                               "Macro\t9\tParam\t1\t0\t1\t0\tDef\t0.5\tY\nMacro\t1\tParam\t-5\t0\t1\t7\tDef\t0.5\n"
                               "Pitch\t2147483647\nMacro\t2\tParam\t3\tnan\t1\t0\tDef\t0.5\tZ\n";
    d.applyKit(&sound, &macros);
    d.adoptPending();
    for (int row = 0; row < DrumSynth::parameterCount; ++row)
        EXPECT_TRUE(std::isfinite(d.getParameter(row))) << row;
    EXPECT_FLOAT_EQ(d.getParameter(281), 0.25f);
    for (const auto& slot : d.sound().macros)
        EXPECT_EQ(slot.count, 0);
    EXPECT_EQ(d.sound().pitchParameter, 0);
    EXPECT_TRUE(d.isKitLoaded());
}

// A kit entry far outside its row's range (the fuzzed "Param 078: 66666666266") still gives
// bounded integer settings: converting such a float to int is undefined behaviour.
TEST(DrumSynthKit, HugeEntriesOfIntegerRowsAreClampedBeforeConversion)
{
    const struct
    {
        const char* line;
        int (*field)(const Olvex::J5M::DrumSound&);
        int expected;
    } cases[] = {
        {"Param 078: 66666666266", [](const Olvex::J5M::DrumSound& s) { return int{s.grain[0].GrainCount}; }, 10},
        {"Param 143: 3e38", [](const Olvex::J5M::DrumSound& s) { return int{s.grain[1].GrainCount}; }, 10},
        {"Param 078: -0.99", [](const Olvex::J5M::DrumSound& s) { return int{s.grain[0].GrainCount}; }, 1},
        {"Param 173: 6e11", [](const Olvex::J5M::DrumSound& s) { return int{s.sample[0].Clip}; }, 2},
        {"Param 211: 6e11", [](const Olvex::J5M::DrumSound& s) { return int{s.sample[2].Clip}; }, 2},
    };
    for (const auto& c : cases)
    {
        Rig rig;
        const std::string sound = std::string(c.line) + "\n";
        rig.drums->applyKit(&sound, nullptr);
        rig.drums->adoptPending();
        EXPECT_EQ(c.field(rig.drums->sound()), c.expected) << c.line;
    }
    // Every row at once, list rows included: no conversion is undefined (the sanitizer build
    // checks each one).
    Rig every;
    std::string sound;
    for (int entry = 0; entry < 265; ++entry)
        sound += "Param " + std::to_string(entry) + ": 6e11\n";
    every.drums->applyKit(&sound, nullptr);
    every.drums->adoptPending();
    for (const auto& g : every.drums->sound().grain)
        EXPECT_TRUE(g.GrainCount >= 1 && g.GrainCount <= 10) << g.GrainCount;
}

TEST(DrumSynthKit, MissingFilesAndRestoringState)
{
    const ContentFolder& c = sharedContent();
    c.removeFile("Tom/Pitch.adss");
    Rig rig;
    rig.content(c.root);
    rig.set("MRmOn", 1.0f);
    loadKit(rig, 6, 3);
    EXPECT_TRUE(rig.drums->isKitLoaded()) << "a missing sound file still completes the load";
    EXPECT_TRUE(rig.drums->sound().on[DrumLayer::MRm]) << "and changes no layer";

    c.writeText("Snare/Natural.adss", "Param 215: 1\n");
    c.writeText("Snare/Natural.adsm", "ParamOffset\t16\nMacro\t0\tParam\t3\t0\t1\t0\tDef\t0.5\tDecay\n");
    Rig restoring;
    restoring.content(c.root);
    EXPECT_FALSE(restoring.drums->setData(DrumSynth::restoringStateKey, nullptr, 0));
    restoring.drums->setParameter(2, 0.3f);
    restoring.drums->setParameter(8, 0.9f);
    restoring.drums->setParameter(16, 1.0f / 7.0f);
    restoring.drums->setParameter(0, restoring.drums->getParameterInfo(0)->type->indexToNormalised(2));
    restoring.driver.ledger().clear();
    restoring.drums->idle();
    EXPECT_FLOAT_EQ(restoring.drums->getParameter(2), 0.3f) << "Velo kept";
    EXPECT_FLOAT_EQ(restoring.drums->getParameter(8), 0.9f) << "the stored macro value";
    EXPECT_FLOAT_EQ(restoring.drums->getParameter(20), 0.9f) << "and its target follows it";
    EXPECT_EQ(restoring.drums->getCurrentInstrument(), 1);
    EXPECT_TRUE(restoring.drums->sound().on[DrumLayer::MRm]);
}

TEST(DrumSynthKit, InstrumentChangeLoadsFirstKitOnce)
{
    const ContentFolder& c = sharedContent();
    c.writeText("Snare/Eighty.adss", "Param 215: 1\n");
    c.removeFile("Snare/Eighty.adsm");
    Rig rig;
    rig.content(c.root);
    rig.drums->setParameter(16, 1.0f / 7.0f);
    EXPECT_EQ(rig.drums->getCurrentModel(), 0);
    EXPECT_FLOAT_EQ(rig.drums->getParameter(0), 0.0f);
    rig.drums->idle();
    EXPECT_TRUE(rig.drums->sound().on[DrumLayer::MRm]) << "Snare/Eighty loaded";
    EXPECT_FALSE(rig.drums->sound().on[DrumLayer::K]);
    rig.drums->adoptPending();
    rig.drums->idle();
    rig.drums->setParameter(16, 1.0f / 7.0f);
    rig.drums->idle();
    EXPECT_EQ(rig.drums->retiredObjects(), 0) << "the same instrument loads nothing";
}

TEST(DrumSynthKit, ValueSetWhileAKitWaitsIsKept)
{
    Rig rig;
    DrumSynth& d = *rig.drums;
    const std::string sound = "Param 28: 1\n";
    d.applyKit(&sound, nullptr);           // built aside, waiting for the audio thread
    rig.set("Volume", 0.2f);               // the audio thread's own change meanwhile
    rig.set("MKtLevel", 0.3f);
    rig.render({}, 512);
    rig.render({}, 512);
    EXPECT_FLOAT_EQ(d.sound().volumeGain, 0.2f * 0.2f * 0.9f);
    EXPECT_FLOAT_EQ(d.sound().metal[0].Level, 0.5f * 0.3f * 0.3f);
    EXPECT_TRUE(d.sound().on[DrumLayer::MKt]);
}

// Content ----

TEST(DrumSynthContent, MissingSampleLeavesOnlyMetalLayers)
{
    ContentFolder broken("broken");
    ASSERT_TRUE(broken.ok);
    broken.removeFile("Noises/RD05.wav");
    Rig rig;
    EXPECT_FALSE(rig.content(broken.root));
    EXPECT_FALSE(rig.drums->isContentReady());
    rig.set("KOn", 1.0f);
    rig.set("MK9On", 0.0f);
    rig.render({{0, noteStart(36, 127)}}, 4800);
    EXPECT_EQ(rig.peak(), 0.0f) << "the kick needs content";
    rig.metalTone(220.0f);
    rig.render({{0, noteStart(36, 127)}}, 4800);
    EXPECT_GT(rig.peak(), 0.05f) << "the metal layer does not";
    // A folder too long for the noise folder's buffer is refused.
    const std::string longFolder(1016, 'a');
    EXPECT_FALSE(rig.content(longFolder));
    EXPECT_EQ(std::string(rig.drums->getContentFolder()), broken.root);
}

TEST(DrumSynthContent, RepeatedFolderReleasesThePreviousSet)
{
    const ContentFolder& c = sharedContent();
    Rig rig;
    Olvex::J5M::ContentCache& cache = *rig.patch.getContentCache();
    Olvex::J5M::J5ContentItem* probe = cache.load(c.noise("CY03.wav").c_str(), true, false);
    ASSERT_NE(probe, nullptr);
    EXPECT_FALSE(rig.content(c.root));
    EXPECT_TRUE(rig.drums->isContentReady());
    rig.render({}, 512);
    EXPECT_EQ(probe->getRefCount(), 2);
    rig.content(c.root);
    EXPECT_EQ(probe->getRefCount(), 3);
    rig.render({}, 512); // the audio thread takes the new set
    rig.drums->idle();   // and the old one goes
    EXPECT_EQ(probe->getRefCount(), 2);
    EXPECT_EQ(rig.drums->retiredObjects(), 0);
    probe->release();
}

// Hits ----

double renderedPitch(Rig& rig, int key)
{
    rig.render({{0, noteStart(key, 127)}}, 24000);
    return fftPeakFrequency(rig.left.data(), 2400, 24000, rig.rate, 40.0, 4000.0);
}

TEST(DrumSynthHits, KeyThirtySixPlaysAtRatioOne)
{
    Rig rig;
    rig.content(sharedContent().root);
    rig.metalTone(220.0f);
    EXPECT_NEAR(1200.0 * std::log2(renderedPitch(rig, 36) / 220.0), 0.0, 5.0);
    EXPECT_NEAR(1200.0 * std::log2(renderedPitch(rig, 48) / 440.0), 0.0, 5.0);
    EXPECT_NEAR(1200.0 * std::log2(renderedPitch(rig, 100) / 880.0), 0.0, 5.0) << "at most two octaves up";
    rig.set("Chromatic", 0.0f);
    EXPECT_NEAR(1200.0 * std::log2(renderedPitch(rig, 48) / 220.0), 0.0, 5.0);
}

TEST(DrumSynthHits, FirstHitRecordsAndIdenticalHitReplaysAtCostEight)
{
    Rig rig;
    rig.content(sharedContent().root);
    rig.metalTone(300.0f, 0.3f);
    rig.set("Oneshot", 1.0f);
    const int cost = rig.drums->sound().voiceCost;
    EXPECT_EQ(cost, 33);
    rig.render({{10, noteStart(36, 100)}}, 512);
    EXPECT_TRUE(rig.drums->isRecordingArmed());
    rig.renderMore({}, 48000 * 3);
    EXPECT_TRUE(rig.drums->isCacheComplete());
    const std::int32_t recorded = rig.drums->getCacheLength();
    EXPECT_GT(recorded, 4800);
    const std::vector<float> first(rig.left.begin() + 10, rig.left.begin() + 10 + 4800);

    rig.driver.ledger().clear();
    rig.render({{10, noteStart(36, 100)}}, 4810);
    EXPECT_EQ(countKind(rig.driver.ledger(), 5, 8), 1) << "the replay's grant";
    EXPECT_EQ(countKind(rig.driver.ledger(), 5, cost), 0);
    float worst = 0.0f;
    for (std::size_t i = 0; i < first.size(); ++i)
        worst = std::max(worst, std::fabs(first[i] - rig.left[10 + i]));
    EXPECT_LT(worst, 2e-4f) << "the replay is the recording within 16-bit rounding";
    rig.renderMore({}, 48000 * 3);
    EXPECT_TRUE(rig.driver.ledger().balanced());

    // A changed parameter records again.
    rig.set("MKtLevel", 0.9f);
    rig.render({{0, noteStart(36, 100)}}, 512);
    EXPECT_TRUE(rig.drums->isRecordingArmed());
}

TEST(DrumSynthHits, DirectNoteDuringRecordingHandsOverToTheBackground)
{
    Rig rig;
    rig.content(sharedContent().root);
    rig.metalTone(300.0f, 0.6f);
    const int cost = rig.drums->sound().voiceCost;
    rig.render({{0, noteStart(36, 100)}}, 2048);
    rig.renderMore({{0, noteStart(36, 100)}}, 512);
    EXPECT_TRUE(rig.drums->isBackgroundBusy());
    EXPECT_EQ(countKind(rig.driver.ledger(), 5, cost / 2), 1) << "the background recorder's half cost";
    rig.renderMore({}, 48000 * 6);
    EXPECT_FALSE(rig.drums->isBackgroundBusy());
    EXPECT_TRUE(rig.drums->isCacheComplete());
    EXPECT_TRUE(rig.driver.ledger().balanced()) << rig.driver.ledger().granted << " " << rig.driver.ledger().returned;
}

/** The ledger observer that refuses every voice while refusing is set. */
class RefusingObserver : public Olvex::J5M::xvObserver
{
public:
    explicit RefusingObserver(ObserverLedger& l) : inner(l) {}
    void notify(Olvex::J5M::xvDSP* node, std::int32_t kind, std::int32_t index, const void* data, std::int32_t size,
                float value) override
    {
        if (kind == 4 && refusing)
            return;
        inner.notify(node, kind, index, data, size, value);
    }
    LedgerObserver inner;
    bool refusing = false;
};

TEST(DrumSynthHits, CutRecordingIsNotReplayed)
{
    Rig rig;
    rig.content(sharedContent().root);
    rig.metalTone(300.0f, 0.6f);
    auto* observer = new RefusingObserver(rig.driver.ledger());
    rig.drums->setObserver(observer);
    rig.render({{0, noteStart(36, 100)}}, 2048);
    observer->refusing = true; // neither the background recorder nor the new hit: the recording is cut
    rig.renderMore({{0, noteStart(36, 100)}}, 512);
    observer->refusing = false;
    EXPECT_FALSE(rig.drums->isBackgroundBusy());
    rig.renderMore({}, 48000 * 6);
    EXPECT_FALSE(rig.drums->isCacheComplete()) << "a truncated recording is never replayed";
    rig.driver.ledger().clear();
    rig.renderMore({{0, noteStart(36, 100)}}, 512);
    EXPECT_EQ(countKind(rig.driver.ledger(), 5, 8), 0);
    EXPECT_TRUE(rig.drums->isRecordingArmed()) << "the next hit records again";
}

TEST(DrumSynthHits, VelocityTwoDrivesItsMacroPerNote)
{
    Rig rig;
    rig.content(sharedContent().root);
    DrumSynth& d = *rig.drums;
    const std::string sound = "Param 28: 1\n";
    const std::string macros = "ParamOffset\t16\nMacro\t0\tParam\t3\t0\t1\t0\tDef\t0.5\tDecay\n";
    d.applyKit(&sound, &macros);
    rig.render({}, 256);
    rig.set("Velo2Target", 1.0f / 8.0f); // Param 1
    rig.set("Velo2", 1.0f);              // +100 %: full velocity keeps the knob's value
    rig.render({{0, noteStart(36, 127)}}, 256);
    EXPECT_NEAR(d.getParameter(20), 0.5f, 1e-6f);
    rig.render({{0, noteStart(36, 64)}}, 256);
    EXPECT_NEAR(d.getParameter(20), 0.5f + (64.0f / 127.0f - 1.0f), 1e-5f);
    EXPECT_TRUE(d.isRecordingArmed()) << "a new velocity records again";
    EXPECT_FLOAT_EQ(d.getParameter(8), 0.5f) << "the knob itself keeps its value";
}

TEST(DrumSynthHits, AllNotesOffChokesAtPointNineFivePerFrame)
{
    Rig rig;
    rig.content(sharedContent().root);
    rig.metalTone(300.0f, 1.0f);
    rig.render({{0, noteStart(36, 127)}}, 4096);
    const float before = rig.peak(3000, 4096);
    rig.renderMore({{0, controller(120, 0)}}, 1024);
    EXPECT_GT(before, 0.1f);
    EXPECT_LT(rig.peak(4096 + 400, 4096 + 1024), before * 1e-6f);
    EXPECT_FALSE(rig.drums->isRecordingArmed()) << "disarmed: no background voice";
    rig.renderMore({}, 512);
    EXPECT_TRUE(rig.driver.ledger().balanced());
}

TEST(DrumSynthHits, OnlyTheNewestHitMarkerReleases)
{
    Rig rig;
    rig.content(sharedContent().root);
    rig.render({}, 512);
    rig.metalTone(300.0f, 1.0f);
    rig.set("MK9On", 1.0f); // not cacheable: the earlier hit is not a recording choked by the later
    rig.set("GlideTime", 0.0f);
    DrumSynth& d = *rig.drums;
    xvEvent a = noteStart(36, 100);
    a.frameOffset = 300;
    xvEvent b = noteStart(38, 100);
    b.frameOffset = 100;
    d.processEvent(&a); // serial 0, marker at 300
    d.processEvent(&b); // serial 1, marker at 100: the newest
    EXPECT_EQ(d.lastIssuedSerial(), 1);
    float l[512] = {}, r[512] = {};
    float* out[2] = {l, r};
    std::uint64_t flags = 0;
    d.process(out, out, 512, &flags, 0);
    int released = 0, sounding = 0;
    for (Olvex::J5M::J5Voice* v = d.firstVoice(); v; v = v->nextOfUser)
        (v->state == 1 ? released : sounding) += 1;
    EXPECT_EQ(sounding, 1) << "the older marker, due later, released nothing";
    EXPECT_EQ(released, 1);
}

TEST(DrumSynthHits, NoteOffReleasesOnlyWithoutOneShot)
{
    Rig rig;
    rig.content(sharedContent().root);
    rig.metalTone(300.0f, 1.0f);
    rig.render({{0, noteStart(36, 127)}, {2400, noteStop(36)}}, 9600);
    EXPECT_GT(rig.peak(9000, 9600), 0.05f) << "one-shot: the hit goes on";
    rig.set("Oneshot", 0.0f);
    rig.render({{0, noteStart(36, 127)}, {2400, noteStop(36)}}, 9600);
    EXPECT_LT(rig.peak(9000, 9600), 1e-4f);
}

// Models ----

TEST(DrumSynthModels, MetalModesAndCosts)
{
    DrumMetalSettings s;
    s.Freq = 300.0f;
    s.Level = 0.5f;
    EXPECT_FLOAT_EQ(DrumMetalModel::costEstimate(s), 33.333332f);
    DrumMetalModel m;
    DrumMetalModel::start(m, s, 1.0f / 48000.0f, 1.0f);
    EXPECT_EQ(m.mode, 5);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        DrumMetalModel::render(m, l, r);
        EXPECT_EQ(l, r);
    }
    // Harmonics that die during a block move the model to mode 3 or 5 for good.
    s.HarmLevel = 0.5f;
    s.HarmHigh = 0.9f;
    s.HarmWidth = 0.5f;
    s.HarmDamp = 0.99f;
    s.FM = 0.5f;
    s.FMDecay = 0.9f;
    s.FMModFreq = 2.0f;
    DrumMetalModel::start(m, s, 1.0f / 48000.0f, 1.0f);
    EXPECT_EQ(m.mode, 0);
    EXPECT_FLOAT_EQ(DrumMetalModel::costEstimate(s), 66.666664f);
    for (int block = 0; block < 40; ++block)
    {
        DrumMetalModel::beginBlock(m);
        for (int i = 0; i < 256; ++i)
            DrumMetalModel::render(m, l, r);
        DrumMetalModel::updateMode(m);
        // Every phase stays within one cycle after the block's wrap.
        DrumMetalModel::beginBlock(m);
        for (int k = 0; k < 6; ++k)
            ASSERT_TRUE(m.phaseB[k] >= 0.0f && m.phaseB[k] < 1.0f) << m.phaseB[k];
        ASSERT_TRUE(m.fm1Phase >= 0.0f && m.fm1Phase < 1.0f);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
    }
    EXPECT_TRUE(m.mode == 3 || m.mode == 5) << m.mode;
    EXPECT_EQ(m.s.HarmDamp, 0.0f);
}

TEST(DrumSynthModels, SwingWithReleaseZeroAndSaturatingCache)
{
    EXPECT_EQ(DrumSampleModel::swing(0.7f, 0.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(DrumSampleModel::swing(-3.0f, 0.5f)));
    std::int16_t c = 30000;
    DrumSynth::addToCache(c, 1.2f);
    EXPECT_EQ(c, 32767) << "saturates instead of wrapping to a negative value";
    c = -30000;
    DrumSynth::addToCache(c, -1e9f);
    EXPECT_EQ(c, -32768);
}

TEST(DrumSynthModels, NoiseSetsFourToSixPlayTheLastSet)
{
    auto renderNoise = [](float spektrum) {
        Rig rig;
        rig.content(sharedContent().root);
        for (int row : Olvex::J5M::drumLayerOnRow)
            rig.drums->setParameter(row, 0.0f);
        rig.set("MGnOn", 1.0f);
        rig.set("MGnGrainMode", 0.0f);
        rig.set("MGnSpektrum", spektrum);
        rig.render({{0, noteStart(36, 127)}}, 9600);
        return rig.left;
    };
    const std::vector<float> rd = renderNoise(0.4f); // "RD909"
    const std::vector<float> six = renderNoise(1.0f); // "6"
    ASSERT_EQ(rd.size(), six.size());
    EXPECT_GT(*std::max_element(rd.begin(), rd.end()), 0.001f);
    EXPECT_EQ(rd, six);
}

TEST(DrumSynthModels, EveryLayerRendersFinite)
{
    Rig rig;
    rig.content(sharedContent().root);
    for (int row : Olvex::J5M::drumLayerOnRow)
        rig.drums->setParameter(row, 1.0f);
    rig.set("MKt2HarmWidth", 1.0f);
    rig.set("MKt2FM", 0.5f);
    rig.set("MKt2FM2", 0.5f);
    rig.set("MKt2FM2ToFM1", 1.0f);
    rig.set("MSm2Clip", 1.0f);
    rig.set("MSm2Release", 0.0f);
    rig.set("MGn2Bandpass", 0.6f);
    rig.set("MGn2GrainMode", 0.0f);
    rig.set("MK9NineMode", 0.0f);
    rig.render({{0, noteStart(36, 127)}, {24000, noteStart(30, 90)}}, 96000);
    for (const auto* ch : {&rig.left, &rig.right})
    {
        const SampleScan scan = scanSamples(ch->data(), ch->size());
        EXPECT_EQ(scan.nonFinite, 0);
        EXPECT_LE(scan.peak, 4.0f);
        EXPECT_GT(scan.peak, 0.01f);
    }
}

// Kit exchange ----

TEST(DrumSynthKit, KitLoadedDuringAHitIsTakenOverWhole)
{
    const ContentFolder& c = sharedContent();
    c.writeText("Clap/Noise.adss", "Param 28: 1\n");
    c.removeFile("Clap/Noise.adsm");
    Rig rig;
    rig.content(c.root);
    rig.metalTone(300.0f, 1.0f);
    const Olvex::J5M::DrumSound* playing = &rig.drums->sound();
    rig.render({{0, noteStart(36, 127)}}, 1024);
    rig.drums->setParameter(16, 2.0f / 7.0f);
    rig.drums->idle();
    EXPECT_EQ(&rig.drums->sound() == playing, false) << "built aside";
    EXPECT_GE(rig.drums->retiredObjects(), 1);
    rig.renderMore({}, 512);
    EXPECT_TRUE(rig.drums->sound().on[DrumLayer::MKt]);
    EXPECT_EQ(rig.drums->retiredObjects(), 0) << "the replaced kit was freed on idle";
}
} // namespace
