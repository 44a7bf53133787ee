// AnaloguePoly's parameters: voice cost and limit, the ten-voice list, the switching rows (kept
// per instance), oscillator ranges, envelope times and routings.

#include "dsp/synths/analoguepoly/AnaloguePoly.h"
#include "tests/support/dsp/TestPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using namespace J5Test;
using Olvex::J5M::AnaloguePoly;

constexpr float semitone = 0.057762265f;

struct Engine
{
    TestPatch patch;
    BlockDriver driver{patch, "AnaloguePoly", 44100.0f, 256};
    AnaloguePoly& poly = *static_cast<AnaloguePoly*>(driver.dsp());
    const Olvex::J5M::AnaloguePolySettings& E = poly.settings();
};

std::string displayOf(const AnaloguePoly& poly, int index, float v)
{
    char text[72] = {};
    const auto* row = poly.getParameterInfo(index);
    if (row && row->type)
        row->type->getValueText(text, sizeof(text), v);
    return text;
}

// 116 plus 25 for Quad plus 25 for Doubling: the largest cost is 166 (the figure 191 that the
// cost's description lists cannot arise from its own formula).
TEST(AnaloguePolyParameters, VoiceCostFollowsDoublingAndQuad)
{
    struct Case
    {
        float doubling, quad;
        std::int32_t cost;
    };
    for (const Case c : {Case{0.0f, 0.0f, 116}, Case{0.0f, 1.0f, 141}, Case{1.0f, 0.0f, 141}, Case{1.0f, 1.0f, 166}})
    {
        Engine e;
        e.poly.setParameter(3, c.doubling);
        e.poly.setParameter(10, c.quad);
        EXPECT_EQ(e.poly.voiceCost, c.cost) << "doubling " << c.doubling << " quad " << c.quad;
        const xvEvent note = noteStart(60, 100);
        e.poly.processEvent(&note);
        EXPECT_EQ(e.driver.ledger().granted, c.cost) << "the grant carries the cost";
    }
    Engine e;
    EXPECT_EQ(e.poly.voiceCost, 141) << "Doubling is on by default";
}

TEST(AnaloguePolyParameters, PolyphonyItemsGiveTheVoiceLimit)
{
    Engine e;
    struct Case
    {
        float v;
        std::int32_t limit;
        bool retrigger;
    };
    for (const Case c : {Case{0.0f, 1, false}, Case{0.25f, 1, true}, Case{0.5f, 2, false}, Case{0.75f, 3, false}, Case{1.0f, 4, false}})
    {
        e.poly.setParameter(0, c.v);
        EXPECT_EQ(e.E.voiceLimit, c.limit) << c.v;
        EXPECT_EQ(e.E.retrigger, c.retrigger) << c.v;
    }
    EXPECT_EQ(displayOf(e.poly, 0, 1.0f), "4 Voices");
}

TEST(AnaloguePolyParameters, TenVoiceKeyOffersElevenItemsAndTenVoices)
{
    Engine e;
    EXPECT_EQ(e.E.voiceLimit, 4);
    EXPECT_FALSE(e.poly.setData(fourcc("MrVx"), nullptr, 0));
    EXPECT_TRUE(e.poly.setData(AnaloguePoly::tenVoicesKey, nullptr, 0));
    int count = 0;
    e.poly.getParameterInfo(0)->type->getItems(&count);
    EXPECT_EQ(count, 11);
    EXPECT_EQ(e.E.voiceLimit, 10) << "the stored default 1.0 is now the last item";
    EXPECT_EQ(displayOf(e.poly, 0, 1.0f), "10 Voices");
    // Ten notes sound at once (from the block after the one that applies the new limit).
    std::vector<TimedEvent> notes;
    for (int i = 0; i < 12; ++i)
        notes.push_back({256, noteStart(48 + i, 100)});
    std::vector<float> l, r;
    e.driver.render(notes, 512, l, r);
    EXPECT_EQ(e.poly.getVoiceCount(), 10);
}

TEST(AnaloguePolyParameters, SwitchedRowTypesBelongToTheirInstance)
{
    Engine a, b;
    a.poly.setParameter(6, 0.0f); // Osc 1 Octave "Wide"
    a.poly.setData(AnaloguePoly::tenVoicesKey, nullptr, 0);
    const auto* rowA = a.poly.getParameterInfo(7);
    const auto* rowB = b.poly.getParameterInfo(7);
    ASSERT_NE(rowA, rowB);
    EXPECT_EQ(displayOf(a.poly, 7, 1.0f), "70.00");
    EXPECT_EQ(displayOf(b.poly, 7, 1.0f), "12.00");
    // Asking b again does not undo a's switch.
    EXPECT_EQ(displayOf(a.poly, 7, 1.0f), "70.00");
    int items = 0;
    b.poly.getParameterInfo(0)->type->getItems(&items);
    EXPECT_EQ(items, 5);
    EXPECT_STREQ(b.poly.getParameterInfo(61)->label, "LFO  2 Rate");
    EXPECT_EQ(b.poly.getParameterInfo(61)->group, 4);
}

TEST(AnaloguePolyParameters, BendRangeGoesToThePatch)
{
    Engine e;
    e.poly.setParameter(2, 1.0f);
    EXPECT_FLOAT_EQ(e.patch.patchParameters[26], 0.5f); // 12 of 24 semitones
    EXPECT_FLOAT_EQ(e.patch.patchParameters[27], 0.5f);
    e.poly.setParameter(2, 2.0f / 12.0f);
    EXPECT_FLOAT_EQ(e.patch.patchParameters[26], 2.0f / 24.0f);
}

TEST(AnaloguePolyParameters, OctaveRangesAndFineTuning)
{
    Engine e;
    // 8' and fine centre: middle C.
    EXPECT_NEAR(e.E.osc1Pitch, std::log(261.62558f / 44100.0f), 1e-5f);
    // "Wide": Osc 1 Fine is linear +-70 semitones.
    e.poly.setParameter(7, 1.0f);
    e.poly.setParameter(6, 0.0f);
    EXPECT_NEAR(e.E.osc1Pitch - e.E.logMiddleC, 70.0f * semitone, 1e-5f);
    // Leaving "Wide" re-applies the stored fine value as +12 semitones.
    e.poly.setParameter(6, 0.6f);
    EXPECT_NEAR(e.E.osc1Pitch - e.E.logMiddleC, 12.0f * semitone, 1e-5f);
    // In octave positions fine tuning is in whole cents (half away from zero).
    const float v = 0.5f + 0.5f * std::sqrt(0.12345f / 12.0f); // 0.12345 semitones
    e.poly.setParameter(7, v);
    EXPECT_NEAR((e.E.osc1Pitch - e.E.logMiddleC) / semitone, 0.12f, 1e-4f);
    e.poly.setParameter(7, 1.0f - v);
    EXPECT_NEAR((e.E.osc1Pitch - e.E.logMiddleC) / semitone, -0.12f, 1e-4f);
    // 32' and 2' are two octaves down and up.
    e.poly.setParameter(7, 0.5f);
    e.poly.setParameter(6, 0.2f);
    EXPECT_NEAR(e.E.osc1Pitch - e.E.logMiddleC, -2.0f * 0.6931472f, 1e-5f);
    e.poly.setParameter(6, 1.0f);
    EXPECT_NEAR(e.E.osc1Pitch - e.E.logMiddleC, 2.0f * 0.6931472f, 1e-5f);
}

TEST(AnaloguePolyParameters, Osc2LfoModeIsAFreeRateWithoutKeytracking)
{
    Engine e;
    e.poly.setParameter(13, 0.0f);
    e.poly.setParameter(14, 1.0f);
    EXPECT_NEAR(std::exp(e.E.osc2Pitch) * 44100.0f, 20.0f, 1e-3f);
    e.poly.setParameter(14, 0.0f);
    EXPECT_NEAR(std::exp(e.E.osc2Pitch) * 44100.0f, 0.01f, 1e-5f);
    EXPECT_EQ(displayOf(e.poly, 14, 1.0f), "20.00");
    EXPECT_STREQ(e.poly.getParameterInfo(14)->type->getUnit(), "Hz");
}

TEST(AnaloguePolyParameters, EnvelopeTimesAreCoefficientsPerTick)
{
    Engine e;
    struct Case
    {
        float v;
        double k;
    };
    for (const Case c : {Case{0.5f, 316.2278}, Case{1.0f, 1.0}, Case{0.0f, 100000.0}})
    {
        e.poly.setParameter(36, c.v);
        e.poly.setParameter(39, c.v);
        const double expected = 1.0 - std::exp(-c.k / 44100.0);
        EXPECT_NEAR(e.E.env[0].decay, expected, expected * 1e-4 + 1e-7) << c.v;
        EXPECT_NEAR(e.E.env[1].attack, expected / 2.0, expected * 1e-4 + 1e-7) << c.v;
    }
    // The same coefficient at another rate: it is applied once per millisecond tick.
    Engine f;
    f.patch.info.setSampleRate(96000.0f);
    f.poly.setStreamInfo(&f.patch.info);
    EXPECT_NEAR(f.E.env[0].decay, 1.0 - std::exp(-316.2278 / 44100.0), 1e-6);
}

TEST(AnaloguePolyParameters, RoutingDepthsReadByDestination)
{
    Engine e;
    e.poly.setParameter(67, 0.8f);
    e.poly.setParameter(66, 0.0f); // Amp: 0..1
    EXPECT_FLOAT_EQ(e.E.velocityAmp[0], 0.8f);
    EXPECT_STREQ(e.poly.getParameterInfo(67)->type->getUnit(), "%");
    EXPECT_EQ(displayOf(e.poly, 67, 0.8f), "80");
    e.poly.setParameter(66, 1.0f); // Osc 1 & 2 Shape: -3..3
    EXPECT_FLOAT_EQ(e.E.velocityAmp[0], 0.0f);
    EXPECT_NEAR(e.E.velocityShape1[0], 3.0f * 0.6f, 1e-6f);
    EXPECT_NEAR(e.E.velocityShape2[0], 3.0f * 0.6f, 1e-6f);
    EXPECT_EQ(displayOf(e.poly, 67, 0.8f), "+60");
    e.poly.setParameter(71, 0.0f);
    e.poly.setParameter(70, 0.25f); // MW to Cutoff
    EXPECT_FLOAT_EQ(e.E.wheelCutoff, -1.0f);
    EXPECT_FLOAT_EQ(e.E.wheelLfoDepth, 0.0f);
    // The modulation amount scales by its destination.
    e.poly.setParameter(56, 1.0f);
    e.poly.setParameter(54, 0.0f); // Pitch
    EXPECT_NEAR(e.E.modAmount, 6.9077554f, 1e-5f);
    e.poly.setParameter(54, 5.0f / 9.0f); // LPF
    EXPECT_NEAR(e.E.modAmount, 2.0f * 6.9077554f, 1e-5f);
}

TEST(AnaloguePolyParameters, IndicesOutsideTheTableChangeNothing)
{
    Engine e;
    const float cutoff = e.E.cutoff;
    e.poly.setParameter(74, 0.3f);
    e.poly.setParameter(1000, 0.3f);
    e.poly.setParameter(-1, 0.3f);
    EXPECT_FLOAT_EQ(e.E.cutoff, cutoff);
    EXPECT_EQ(e.poly.getParameterInfo(74), nullptr);
    EXPECT_EQ(e.poly.getParameter(74), 0.0f);
    EXPECT_FALSE(e.poly.isTempoSyncable(8));
    for (int i : {7, 14, 52, 61, 67, 69})
        EXPECT_TRUE(e.poly.isTempoSyncable(i)) << i;
}

TEST(AnaloguePolyParameters, ValueTypesNameWhatTheyPlay)
{
    Engine e;
    struct Case
    {
        int index;
        float v;
        const char* text;
    };
    const Case cases[] = {
        {8, 0.0f, "Tri"},         {16, 0.0f, "Noise"},          {8, 50.0f / 300.0f, "50% Saw"}, {8, 1.0f / 3.0f, "Saw"},
        {8, 0.5f, "50% Square"},  {8, 2.0f / 3.0f, "Square"},   {8, 250.0f / 300.0f, "25% Pulse"}, {8, 1.0f, "1% Pulse"},
        {52, 0.524f, "5.50"},     {50, 0.5f, "No Fade"},
    };
    e.poly.setParameter(51, 0.0f);
    for (const Case& c : cases)
        EXPECT_EQ(displayOf(e.poly, c.index, c.v).substr(0, std::strlen(c.text)), c.text) << c.index << " at " << c.v;
    e.poly.setParameter(51, 1.0f);
    EXPECT_EQ(displayOf(e.poly, 52, 10.0f / 19.0f), "1/4");
    // The warped time is flat around the middle: 0.316 s at 0.5, 0.001 s and 100 s at the ends.
    const auto* warped = e.poly.getParameterInfo(5)->type;
    EXPECT_NEAR(warped->normalisedToValue(0.5f), 0.316228f, 1e-4f);
    EXPECT_NEAR(warped->normalisedToValue(0.0f), 0.001f, 1e-6f);
    EXPECT_NEAR(warped->normalisedToValue(1.0f), 100.0f, 1e-2f);
    EXPECT_NEAR(warped->normalisedToValue(warped->textToNormalised("10 s", 0.2f)), 10.0f, 0.05f);
    EXPECT_FLOAT_EQ(warped->textToNormalised("nothing", 0.2f), 0.2f);
}
} // namespace

namespace
{
TEST(AnaloguePolyParameters, ValuesOutsideTheRangeAreBoundedBeforeTheyAreMapped)
{
    struct Case
    {
        float value, stored;
    };
    for (const Case c : {Case{NAN, -1.0f}, Case{5.0f, 1.0f}, Case{-3.0f, 0.0f}, Case{INFINITY, 1.0f}, Case{-INFINITY, 0.0f}})
    {
        Engine e;
        for (int i = 0; i < AnaloguePoly::parameterCount; ++i)
            e.poly.setParameter(i, c.value);
        const float expected29 = c.stored < 0.0f ? e.poly.getParameterInfo(29)->defaultValue : c.stored;
        EXPECT_EQ(e.poly.getParameter(29), expected29) << c.value;
        std::vector<TimedEvent> notes{{0, noteStart(60, 127)}, {100, noteStart(30, 1)}, {200, noteStart(100, 64)}};
        std::vector<float> l, r;
        e.driver.render(notes, 44100, l, r);
        const SampleScan left = scanSamples(l.data(), l.size());
        const SampleScan right = scanSamples(r.data(), r.size());
        EXPECT_EQ(left.nonFinite + right.nonFinite, 0) << c.value;
        EXPECT_LE(std::max(left.peak, right.peak), 4.0f) << c.value;
    }
}
} // namespace

namespace
{
TEST(AnaloguePolyParameters, SyncedLfoRatesFollowTheTempo)
{
    Engine e;
    e.poly.setParameter(51, 1.0f);
    e.poly.setParameter(52, 10.0f / 19.0f); // "1/4": one beat per cycle
    EXPECT_FLOAT_EQ(e.E.lfoBeats[0], 1.0f);
    EXPECT_NEAR(e.E.lfoIncrement[0], 0.125f * 0.001f, 1e-9f) << "tempo/960 starts at 0.125";
    e.patch.info.setTempo(60.0);
    e.poly.tempoChanged(0x20, 0.0);
    EXPECT_NEAR(e.E.tempoOver960, 0.0625f, 1e-7f);
    EXPECT_NEAR(e.E.lfoIncrement[0], 0.0625f * 0.001f, 1e-9f);
    // Free rates ignore it: 2 x (19.99 r^2 + 0.01) / fs per sample.
    e.poly.setParameter(60, 0.0f);
    e.poly.setParameter(61, 1.0f);
    EXPECT_NEAR(e.E.lfoIncrement[1], 2.0f * 20.0f / 44100.0f, 1e-8f);
    // A transport start re-seats the reference phases from the song position.
    e.patch.info.songPosition = 3.0;
    e.poly.tempoChanged(0x04, 0.0);
    const double p = 3.0 * e.patch.info.samplesPerBeat;
    EXPECT_NEAR(e.poly.lfoReference[1].phase, std::fmod(e.E.lfoIncrement[1] * p, 2.0), 1e-4);
}
} // namespace
