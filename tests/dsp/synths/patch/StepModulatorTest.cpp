#include "dsp/synths/patch/ModulatorParams.h"
#include "dsp/synths/patch/StepModulator.h"

#include "dsp/core/xvParameterTypeStepped.h"
#include "dsp/core/xvStreamInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace stepModulatorTest
{
using namespace Olvex::J5M;

/** A set ticking at 100 per second with 1 Hz free rate: one cycle per 100 ticks. */
struct Rig
{
    xvStreamInfo info;
    ModulatorParams p;
    StepModulator m;

    Rig()
    {
        info.sampleRate = 100.0f;
        p.setRate(&info, 100.0f);
        p.setParameter(0, 1.0f);  // on
        p.setParameter(1, 0.0f);  // ramp
        p.setParameter(2, 0.0f);  // free
        p.setParameter(3, 0.5f);  // 1 Hz
        p.setParameter(4, 1.0f);  // trigger "On"
        p.setParameter(5, 0.0f);  // no delay
        p.setParameter(6, 0.0f);  // no fade
    }
    std::vector<float> run(int ticks)
    {
        std::vector<float> out;
        for (int i = 0; i < ticks; ++i)
            out.push_back(m.advance());
        return out;
    }
    void usePreset(int index)
    {
        const ModulatorPreset* preset = ModulatorParams::getPreset(index);
        p.setShape(&preset->shape.version, 8 + 8 * preset->shape.count);
        p.setParameter(1, preset->mode);
    }
};

std::vector<std::uint8_t> storedShape(std::initializer_list<std::pair<float, float>> points, int loopStart, int loopEnd,
                                      bool swapped = false)
{
    std::vector<std::uint8_t> data = {1, static_cast<std::uint8_t>(swapped ? 1 : 0), 33, static_cast<std::uint8_t>(points.size()),
                                      static_cast<std::uint8_t>(loopStart), static_cast<std::uint8_t>(loopEnd), 0, 0};
    for (auto [x, y] : points)
        for (float f : {x, y})
        {
            std::uint8_t b[4];
            std::memcpy(b, &f, 4);
            if (swapped)
                data.insert(data.end(), {b[3], b[2], b[1], b[0]});
            else
                data.insert(data.end(), b, b + 4);
        }
    return data;
}

TEST(ModulatorParams, SetParameterMapsRatesAndCounts)
{
    Rig r;
    EXPECT_NEAR(r.p.cyclesPerTick, 0.01, 1e-7);
    EXPECT_EQ(r.p.triggerMode, ModulatorParams::triggerOn);
    EXPECT_EQ(r.p.getRateType(), &ModulatorParams::rateHzType());
    r.p.setParameter(2, 1.0f); // sync at 120 bpm, item of n = 0.5 is item 8, "2T": 0.75 cycles per beat
    EXPECT_EQ(r.p.getRateType(), &ModulatorParams::divisionType());
    EXPECT_NEAR(r.p.cyclesPerBeat, 0.75, 1e-9);
    EXPECT_NEAR(r.p.cyclesPerTick, 0.75 * 2.0 / 100.0, 1e-7);
    r.info.tempo = 60.0;
    r.p.tempoChanged(0x20);
    EXPECT_NEAR(r.p.cyclesPerTick, 0.75 / 100.0, 1e-7);
    r.p.setParameter(5, 0.5f); // 1 s at 100 ticks per second
    EXPECT_NEAR(r.p.delay, 100.0f, 1e-3f);
    r.p.setParameter(6, 0.5f);
    EXPECT_NEAR(r.p.fadeIncrement, 1.0f / 101.0f, 1e-6f);
    r.p.setParameter(7, 1.0f);
    EXPECT_FLOAT_EQ(r.p.randomRate, 1.1513f);
    const std::int32_t before = r.p.changeCounter;
    r.p.setParameter(10, 1.0f);
    r.p.setParameter(-5, 1.0f);
    EXPECT_EQ(r.p.changeCounter, before + 2);

    char text[parameterTextCapacity];
    struct Item { const xvParameterTypeString& type; float n; const char* expected; };
    const Item items[] = {
        {ModulatorParams::triggerType(), 0.0f, "Off"},
        {ModulatorParams::triggerType(), 0.5f, "1st"},
        {ModulatorParams::triggerType(), 1.0f, "On"},
        {ModulatorParams::modeType(), 1.0f, "Step"},
        {ModulatorParams::presetType(), 1.0f, "Envelope"},
        {ModulatorParams::divisionType(), 0.0f, "8/4"},
    };
    for (const Item& i : items)
    {
        i.type.getValueText(text, sizeof text, i.n);
        EXPECT_STREQ(text, i.expected);
    }
}

TEST(StepModulator, DefaultTriangleOverOneHundredTicks)
{
    Rig r;
    r.m.start(&r.p, true);
    EXPECT_FLOAT_EQ(r.m.output(), 0.0f);
    const std::vector<float> y = r.run(200);
    EXPECT_NEAR(y[24], 1.0f, 1e-3f);       // up over 25 ticks
    EXPECT_NEAR(y[11], 0.48f, 1e-3f);
    EXPECT_NEAR(y[49], 0.0f, 1e-3f);
    EXPECT_NEAR(y[74], -1.0f, 1e-3f);      // down to -1 over the next 50
    EXPECT_NEAR(y[99], 0.0f, 1e-3f);       // back to 0 over the last 25
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(y[i], y[i + 100], 2e-3f) << "the period repeats, tick " << i;
}

TEST(StepModulator, PresetsPlayTheirShapes)
{
    {
        Rig r;
        r.usePreset(5); // Square, step mode
        EXPECT_TRUE(r.p.stepMode);
        r.m.start(&r.p, true);
        const std::vector<float> y = r.run(100);
        for (int i = 0; i < 49; ++i)
            EXPECT_FLOAT_EQ(y[i], 1.0f) << i;
        for (int i = 50; i < 99; ++i)
            EXPECT_FLOAT_EQ(y[i], -1.0f) << i;
    }
    {
        Rig r;
        r.usePreset(11); // Envelope: no loop, holds its last value
        r.m.start(&r.p, true);
        const std::vector<float> y = r.run(300);
        EXPECT_NEAR(y[9], 1.0f, 1e-3f);
        EXPECT_NEAR(y[49], 0.0f, 1e-3f);
        EXPECT_NEAR(y[99], -0.5f, 1e-3f);
        for (int i = 100; i < 300; ++i)
            EXPECT_FLOAT_EQ(y[i], -0.5f) << i;
    }
    // Every preset is a valid shape of its size and loads unchanged.
    for (int i = 0; i < ModulatorParams::presetCount; ++i)
    {
        const ModulatorPreset* preset = ModulatorParams::getPreset(i);
        ASSERT_NE(preset, nullptr);
        ModulatorParams p;
        p.setShape(&preset->shape.version, 8 + 8 * preset->shape.count);
        EXPECT_EQ(p.shapeData().count, preset->shape.count) << "preset " << i << " was refused";
        for (int k = 1; k < preset->shape.count; ++k)
            EXPECT_GE(preset->shape.points[k].x, preset->shape.points[k - 1].x) << i;
    }
    EXPECT_EQ(ModulatorParams::getPreset(12), nullptr);
    EXPECT_NEAR(ModulatorParams::getPreset(0)->shape.points[6].y, 1.0f, 1e-6f);  // sine peak at 0.25
    EXPECT_NEAR(ModulatorParams::getPreset(1)->shape.points[0].y, 1.0f, 1e-6f);  // cosine starts at 1
    EXPECT_NEAR(ModulatorParams::getPreset(1)->shape.points[12].y, -1.0f, 1e-6f);
    EXPECT_EQ(ModulatorParams::getPreset(10)->shape.startSteps, 16);
}

TEST(StepModulator, TriggerModesChooseTheStartPhase)
{
    Rig r;
    r.p.advanceBlock(30, 0.0); // pending increment only
    r.p.advanceBlock(30, 0.0); // free phase 0.3
    StepModulator a, b;
    a.start(&r.p, false);
    EXPECT_FLOAT_EQ(a.output(), 0.0f) << "\"On\" restarts every voice";
    r.p.setParameter(4, 0.0f); // "Off": the common free phase
    a.start(&r.p, false);
    r.p.advanceBlock(20, 0.0);
    b.start(&r.p, false);
    EXPECT_NEAR(a.output(), r.p.valueAt(0.3f), 1e-5f);
    EXPECT_NEAR(b.output(), r.p.valueAt(0.6f), 1e-5f);
    r.p.setParameter(4, 0.5f); // "1st": a first note restarts the common phase
    b.start(&r.p, true);
    EXPECT_EQ(r.p.freePhase, 0.0);
    EXPECT_FLOAT_EQ(b.output(), 0.0f);
    // "Off" with sync: the phase locked to the song ("2T" at n = 0.5 is 0.75 cycles per beat).
    r.p.setParameter(4, 0.0f);
    r.p.setParameter(2, 1.0f);
    r.p.advanceBlock(0, 1.5);
    EXPECT_NEAR(r.p.initialPhase(false), 0.125, 1e-9);
    r.p.advanceBlock(0, -1.5); // before the song start: still inside 0..1
    EXPECT_NEAR(r.p.beatPhase, 0.875, 1e-9);
    r.p.setParameter(2, 0.0f);
    // A shape with a lead-in always starts at 0.
    const auto lead = storedShape({{0, 0.5f}, {0.5f, 1}, {1, -1}}, 1, 2);
    r.p.setShape(lead.data(), static_cast<std::int64_t>(lead.size()));
    r.p.setParameter(4, 0.0f);
    EXPECT_EQ(r.p.initialPhase(false), 0.0);
}

TEST(StepModulator, LoopsBetweenItsPointsAndReleasesToThePointAfter)
{
    Rig r;
    r.p.setParameter(1, 1.0f); // step mode: the values show the point
    const auto shape = storedShape({{0, 0.1f}, {0.25f, 0.2f}, {0.5f, 0.3f}, {1, 0.4f}}, 1, 2);
    r.p.setShape(shape.data(), static_cast<std::int64_t>(shape.size()));
    r.m.start(&r.p, true);
    const std::vector<float> y = r.run(100);
    EXPECT_FLOAT_EQ(y[10], 0.1f);
    EXPECT_FLOAT_EQ(y[30], 0.2f);
    EXPECT_FLOAT_EQ(y[55], 0.2f) << "after point 2 the voice jumps back to point 1";
    EXPECT_FLOAT_EQ(y[80], 0.2f);
    r.m.holdCurrent(); // point 1 held for 100 ticks of phase, then the walk goes on from it
    EXPECT_FLOAT_EQ(r.m.output(), 0.2f);
    EXPECT_EQ(r.m.point, 0);
    r.m.release();
    EXPECT_FLOAT_EQ(r.m.output(), 0.4f);
    const std::vector<float> after = r.run(500);
    for (float v : after)
        ASSERT_FLOAT_EQ(v, 0.4f);
}

TEST(StepModulator, DelayAndFadeShapeTheLevel)
{
    Rig r;
    r.m.start(&r.p, true);
    EXPECT_FLOAT_EQ(r.m.level, 1.0f) << "no delay and no fade: full level from the first tick";
    r.p.setParameter(5, 0.5f); // 100 ticks
    r.p.setParameter(6, 0.5f); // fade increment 1/101
    r.p.setParameter(1, 1.0f);
    r.usePreset(5);            // square: +1 at the start
    r.m.start(&r.p, true);
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(r.m.advance(), 0.0f) << i;
    for (int i = 0; i < 60; ++i)
        r.m.advance();
    EXPECT_GT(r.m.level, 0.5f);
    EXPECT_LT(r.m.level, 0.65f);
    // Switched off while running: level 0; switched on again: level 1.
    r.p.setParameter(0, 0.0f);
    r.m.update();
    EXPECT_EQ(r.m.advance(), 0.0f);
    r.p.setParameter(0, 1.0f);
    r.m.update();
    EXPECT_FLOAT_EQ(r.m.level, 1.0f);
}

TEST(StepModulator, ShapeLoadingRestoresTheDefaultOnBadInput)
{
    const ModulatorShape def = ModulatorShape::makeDefault();
    auto isDefault = [&](const ModulatorParams& p) {
        return std::memcmp(&p.shapeData(), &def, sizeof def) == 0;
    };
    const auto good = storedShape({{0, 1}, {0.5f, -1}, {1, 0.5f}}, 0, 2);
    struct Case { std::vector<std::uint8_t> data; const char* what; };
    std::vector<Case> cases;
    cases.push_back({std::vector<std::uint8_t>(good.begin(), good.begin() + 20), "20 bytes"});
    auto v2 = good; v2[0] = 2; cases.push_back({v2, "another version"});
    auto many = good; many[3] = 34; many.resize(8 + 8 * 34, 0); cases.push_back({many, "34 points"});
    auto negative = good; negative[3] = 0xF0; cases.push_back({negative, "a negative count"});
    auto shortData = good; shortData[3] = 4; cases.push_back({shortData, "ends before its fourth point"});
    auto loop = good; loop[5] = 3; cases.push_back({loop, "loop end beyond the last point"});
    auto loopNeg = good; loopNeg[4] = 0xFF; cases.push_back({loopNeg, "negative loop start"});
    cases.push_back({storedShape({{0, 1}, {0.7f, -1}, {0.5f, 0.5f}}, 0, 2), "phases falling"});
    cases.push_back({storedShape({{0, 1}, {0.5f, NAN}, {1, 0.5f}}, 0, 2), "a value not a number"});
    cases.push_back({storedShape({{0, 1}, {0.5f, 0}, {2, 0.5f}}, 0, 2), "a phase beyond 1"});
    for (const Case& c : cases)
    {
        ModulatorParams p;
        p.setShape(good.data(), static_cast<std::int64_t>(good.size()));
        ASSERT_FALSE(isDefault(p));
        const std::int32_t before = p.changeCounter;
        p.setShape(c.data.data(), static_cast<std::int64_t>(c.data.size()));
        EXPECT_TRUE(isDefault(p)) << c.what;
        EXPECT_EQ(p.changeCounter, before + 1) << c.what;
    }
    ModulatorParams p;
    p.setShape(nullptr, 100);
    EXPECT_TRUE(isDefault(p));
}

TEST(StepModulator, ShapeReadsEitherByteOrderAndSavesWhatItLoaded)
{
    const auto native = storedShape({{0, 1}, {0.3f, -0.25f}, {0.6f, 0.75f}, {1, 0}}, 1, 2);
    const auto swapped = storedShape({{0, 1}, {0.3f, -0.25f}, {0.6f, 0.75f}, {1, 0}}, 1, 2, true);
    ModulatorParams a, b;
    a.setShape(native.data(), static_cast<std::int64_t>(native.size()));
    b.setShape(swapped.data(), static_cast<std::int64_t>(swapped.size()));
    EXPECT_EQ(std::memcmp(&a.shapeData(), &b.shapeData(), sizeof(ModulatorShape)), 0);
    std::int64_t length = 0;
    const std::uint8_t* saved = a.getShape(&length);
    ASSERT_EQ(length, static_cast<std::int64_t>(native.size()));
    EXPECT_EQ(std::memcmp(saved, native.data(), native.size()), 0);
    EXPECT_TRUE(b.setData(saved, length)); // the synth base's spelling
    EXPECT_EQ(b.getData(&length), static_cast<const void*>(&b.shapeData()));
    // A shorter shape leaves x = 1 in the points it no longer uses.
    const auto two = storedShape({{0, 1}, {1, 0}}, 0, 1);
    a.setShape(two.data(), static_cast<std::int64_t>(two.size()));
    EXPECT_EQ(a.shapeData().points[2].x, 1.0f);
    EXPECT_EQ(a.shapeData().points[3].x, 1.0f);
}

TEST(StepModulator, ShapeQueries)
{
    ModulatorParams p;
    EXPECT_EQ(p.segmentAt(0.1f), 0);
    EXPECT_EQ(p.segmentAt(0.5f), 1);
    EXPECT_EQ(p.segmentAt(0.9f), 2);
    EXPECT_NEAR(p.valueAt(0.125f), 0.5f, 1e-6f);
    EXPECT_NEAR(p.slopeAt(1), -4.0f, 1e-6f);
    EXPECT_EQ(p.slopeAt(5), 0.0f); // no width beyond the points
    p.setParameter(1, 1.0f);
    EXPECT_EQ(p.valueAt(0.125f), 0.0f);
}

TEST(StepModulator, ZeroWidthLoopHoldsInsteadOfSpinning)
{
    Rig r;
    const auto flat = storedShape({{0.5f, 0.2f}, {0.5f, 0.7f}, {0.5f, -0.3f}}, 0, 2);
    r.p.setShape(flat.data(), static_cast<std::int64_t>(flat.size()));
    r.m.start(&r.p, true);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(std::isfinite(r.m.advance()));
}

TEST(StepModulator, AStartBeforeTheFirstPointStaysOnTheSegment)
{
    // The first point lies after the start phase and the first segment is almost vertical: the
    // walk must not extend that line back to the start (it gave values in the millions).
    Rig r;
    const auto steep = storedShape({{0.25f, 0.05f}, {0.2500001f, 0.2f}, {0.5f, 0.3f}, {1.0f, 0.4f}}, 0, 3);
    r.p.setShape(steep.data(), static_cast<std::int64_t>(steep.size()));
    r.m.start(&r.p, true);
    for (int i = 0; i < 1000; ++i)
    {
        const float y = r.m.advance();
        ASSERT_TRUE(std::isfinite(y));
        ASSERT_LE(std::fabs(y), 1.0f) << "tick " << i;
    }
}

TEST(StepModulator, RandomStartQuantisesInStepMode)
{
    Rig r;
    r.usePreset(9); // 8-Step: 8 start steps
    r.p.setParameter(9, 1.0f);
    for (int i = 0; i < 50; ++i)
    {
        r.m.start(&r.p, true);
        const float phase = r.p.shapeData().points[r.m.point + 1].x - r.m.remaining;
        EXPECT_NEAR(phase * 8.0f, std::round(phase * 8.0f), 1e-4f) << phase;
    }
}
} // namespace stepModulatorTest
