// The oscillator modules inside a layer of an instrument, played through layer voices and the
// instrument's audio road: the road a note takes in the product.

#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/QuilloOsc.h"
#include "tests/engine/oscillators/OscModuleTestSupport.h"
#include "tests/engine/oscillators/OscillatorLayerRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace V3Test;

namespace
{
/** The shared rig, with renders in host blocks of 512 frames. */
struct LayerRig : OscillatorLayerRig
{
    using OscillatorLayerRig::OscillatorLayerRig;
    using OscillatorLayerRig::render;

    std::vector<float> render(int frames)
    {
        std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
        for (int done = 0; done < frames; done += 512)
        {
            const int n = std::min(512, frames - done);
            float* outputs[2] = {left.data() + done, right.data() + done};
            road->processBlock(nullptr, nullptr, outputs, n);
        }
        return left;
    }
    /** Renders frames into a scratch pair sized once (no allocation). */
    void run(int frames)
    {
        for (int done = 0; done < frames; done += 512)
        {
            std::fill(scratch[0].begin(), scratch[0].end(), 0.0f);
            std::fill(scratch[1].begin(), scratch[1].end(), 0.0f);
            float* outputs[2] = {scratch[0].data(), scratch[1].data()};
            road->processBlock(nullptr, nullptr, outputs, std::min(512, frames - done));
        }
    }
    int activeVoices()
    {
        auto manager = layer->readVoiceManager();
        return manager ? manager->getNumActiveVoices() : 0;
    }

    std::vector<float> scratch[2] = {std::vector<float>(512), std::vector<float>(512)};
};
} // namespace

TEST(OscillatorsInLayer, NotesSoundAtTheirPitchBendAndEnd)
{
    for (const char* type : {"@Perihelon", "@QuilloOsc"})
    {
        LayerRig rig(type);
        ASSERT_NE(rig.osc, nullptr) << type;
        rig.midi(0x90, 69, 100);
        const auto held = rig.render(44100);
        EXPECT_NEAR(measureFrequency(held, 44100.0), 440.0, 0.05) << type;

        // Full upward bend: the road's range of 3 semitones.
        rig.midi(0xE0, 0x7F, 0x7F);
        rig.render(2048);
        const auto bent = rig.render(44100);
        EXPECT_NEAR(measureFrequency(bent, 44100.0), noteHz(72.0), 0.1) << type;
        rig.midi(0xE0, 0x00, 0x40);

        rig.midi(0x80, 69, 0);
        rig.render(44100);
        EXPECT_EQ(rig.activeVoices(), 0) << type;
        const auto after = rig.render(1024);
        EXPECT_LT(rms(after, 0, after.size()), 1e-6) << type;
    }
}

TEST(OscillatorsInLayer, KeyTrackingFollowsTheKeyTrackedNote)
{
    LayerRig rig("@Perihelon");
    // Half key tracking around note 0: key 120 plays note 60.
    rig.osc->setParameterValue(Znt::ZntOsc::kKeytrackLow, 0.0f);
    rig.osc->setParameterValue(Znt::ZntOsc::kKeytrackHigh, 63.5f / 127.0f);
    rig.midi(0x90, 120, 100);
    const auto out = rig.render(44100);
    // The scale interpolates frequency linearly between whole notes.
    const double note = 120.0 * 63.0 / 127.0;
    const double below = noteHz(std::floor(note));
    EXPECT_NEAR(measureFrequency(out, 44100.0), below + (note - std::floor(note)) * (noteHz(std::floor(note) + 1.0) - below), 0.1);
}

TEST(OscillatorsInLayer, PlayingChordsDoesNotAllocate)
{
    for (const char* type : {"@Perihelon", "@QuilloOsc"})
    {
        LayerRig rig(type);
        rig.run(1024);
        AllocationCounter counter;
        for (int round = 0; round < 3; ++round)
        {
            // instrument, layer and module parameters change inside the counted blocks
            const float v = 0.25f + 0.25f * static_cast<float>(round);
            for (int i = 0; i < rig.instrument->getNumParameters(); ++i)
                rig.instrument->setParameterValue(i, 0.5f + 0.5f * v);
            for (int i : {Znt::ZntLayer::kLevel, Znt::ZntLayer::kPan, Znt::ZntLayer::kExclusiveZone})
                rig.layer->setParameterValue(i, v);
            for (int i = 1; i < rig.osc->getNumParameters(); ++i)
                rig.osc->setParameterValue(i, std::fmod(v + 0.01f * static_cast<float>(i), 1.0f));
            for (std::uint8_t key : {48, 52, 55, 59})
                rig.midi(0x90, key, 90);
            rig.run(4096);
            for (std::uint8_t key : {48, 52, 55, 59})
                rig.midi(0x80, key, 0);
            rig.run(4096);
        }
        EXPECT_EQ(counter.count(), 0u) << type;
    }
}

// A held note's "Level" or "Pan" that moves (a host change here; a modulator such as the poly
// pressure of the shipped poly-pressure preset reaches it the same way, at a control tick)
// glides to its new gain: against the same note left alone, its gain moves by less than half of
// its change within any 32 frames (a step moves all of it in one).
TEST(OscillatorsInLayer, AMovedLevelOrPanGlidesWithoutAStep)
{
    struct Move
    {
        int parameter;
        float from, to;
    };
    for (const char* type : {"@Perihelon", "@QuilloOsc"})
        for (const Move move : {Move{Znt::ZntOsc::kLevel, 0.25f, 1.0f}, Move{Znt::ZntOsc::kLevel, 1.0f, 0.25f},
                                Move{Znt::ZntOsc::kPan, 0.5f, 1.0f}})
        {
            LayerRig moved(type), still(type);
            for (LayerRig* rig : {&moved, &still})
            {
                rig->osc->setParameterValue(move.parameter, move.from);
                rig->midi(0x90, 57, 100);
            }
            // 8000 frames: the change lands inside a host block and a control block
            std::vector<float> a, b;
            moved.OscillatorLayerRig::render(8000, 500, a);
            still.OscillatorLayerRig::render(8000, 500, b);
            moved.osc->setParameterValue(move.parameter, move.to);
            moved.OscillatorLayerRig::render(8000, 500, a);
            still.OscillatorLayerRig::render(8000, 500, b);
            ASSERT_EQ(a.size(), b.size());
            for (int channel = 0; channel < 2; ++channel)
            {
                SCOPED_TRACE(std::string(type) + " parameter " + std::to_string(move.parameter) + " channel " + std::to_string(channel));
                float peak = 0.0f;
                for (std::size_t i = static_cast<std::size_t>(channel); i < b.size(); i += 2)
                    peak = std::max(peak, std::fabs(b[i]));
                ASSERT_GT(peak, 1e-3f);
                // the gain of the moved note against the still one, where the still one is not
                // near a zero crossing
                std::vector<std::pair<int, float>> gains;
                for (std::size_t i = static_cast<std::size_t>(channel); i < b.size(); i += 2)
                    if (std::fabs(b[i]) >= 0.3f * peak)
                        gains.emplace_back(static_cast<int>(i / 2), a[i] / b[i]);
                float before = 0.0f, after = 0.0f, largestMove = 0.0f;
                for (std::size_t j = 0; j < gains.size(); ++j)
                {
                    if (gains[j].first < 8000)
                        before = gains[j].second;
                    else if (gains[j].first > 12000)
                        after = gains[j].second;
                    for (std::size_t i = j; i-- > 0 && gains[j].first - gains[i].first <= 32;)
                        largestMove = std::max(largestMove, std::fabs(gains[j].second - gains[i].second));
                }
                EXPECT_NEAR(before, 1.0f, 1e-4f);
                const float change = std::fabs(after - before);
                if (move.parameter == Znt::ZntOsc::kLevel || channel == 0)
                    EXPECT_GT(change, 0.2f) << "the move is heard";
                EXPECT_LT(largestMove, 0.5f * std::max(change, 0.2f)) << "the gain steps";
            }
        }
}
