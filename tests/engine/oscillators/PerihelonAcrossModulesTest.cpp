// Voices of two Perihelon modules (one per layer) that render in one batch: each voice's samples
// must be those it renders alone, bit for bit, whatever happens to either module meanwhile.

#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/instrument/LayerAudioRegistry.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/oscillators/PerihelonOsc.h"
#include "engine/oscillators/PerihelonRenderKernels.h"
#include "engine/oscillators/PerihelonVoice.h"
#include "kernel/IVoiceManager.h"
#include "tests/support/engine/InstrumentOnProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Znt::Osc::PerihelonOsc;

/** What happens in one run, frame by frame: a callback at a frame, between host blocks. */
struct Step
{
    int frame;
    std::function<void(struct TwoLayers&)> act;
};

/** An instrument with two (or three) layers of one Perihelon oscillator each, played by the
    instrument's audio road; notes go to one layer at a time (as a MIDI player's split sends them). */
struct TwoLayers : V3Test::InstrumentOnProject
{
    static constexpr int kMaxLayers = 3;

    explicit TwoLayers(const std::function<void(Znt::ZntOsc&, int)>& configure, int layerCount = 2)
        : InstrumentOnProject(picojson::value(), "two", +[] { PerihelonOsc::registerType(); }), count(layerCount)
    {
        instrument->start();
        for (int l = 0; l < count; ++l)
        {
            layers[l] = instrument->addLayer();
            oscs[l] = dynamic_cast<PerihelonOsc*>(layers[l]->addOscillator("@Perihelon", "osc" + std::to_string(l)));
            if (oscs[l] != nullptr && configure)
                configure(*oscs[l], l);
        }
        road = std::make_unique<Znt::InstrumentAudioProcessor>(*instrument);
        for (int l = 0; l < count; ++l)
        {
            processors[l] = &layerAudio.add(*layers[l], &road->getPitchBendSettings(), 16);
            processors[l]->beginBlock();
        }
        road->setLayerResolver(&Znt::LayerAudioRegistry::resolve, &layerAudio);
        road->start(Znt::InstrumentProcessingSettings{}, 44100.0f);
    }
    ~TwoLayers()
    {
        road.reset();
        instrument->stop();
    }

    void note(int layer, std::uint8_t key, bool on)
    {
        const std::uint8_t m[4] = {static_cast<std::uint8_t>(on ? 0x90 : 0x80), key, on ? std::uint8_t{100} : std::uint8_t{0}, 0};
        processors[layer]->processMidiMessage(m, true);
    }

    /** Whether some voice of layer's module took its last render from the other module's batch. */
    bool rendersInOthersBatch(int layer)
    {
        auto manager = oscs[layer]->readVoiceManager();
        for (int i = 0; manager && i < manager->getNumActiveVoices(); ++i)
            if (static_cast<PerihelonOsc::Voice*>(manager->getVoice(i))->rendersInOtherModulesBatch())
                return true;
        return false;
    }

    /** Whether some voice of layer's module waits for a span to take what another module's batch
        rendered ahead for it. */
    bool waitsForItsSpan(int layer)
    {
        auto manager = oscs[layer]->readVoiceManager();
        for (int i = 0; manager && i < manager->getNumActiveVoices(); ++i)
            if (static_cast<PerihelonOsc::Voice*>(manager->getVoice(i))->waitsForForeignSpan())
                return true;
        return false;
    }

    /** frames in host blocks of block, the steps run before the block holding their frame. */
    std::vector<float> render(int frames, int block, const std::vector<Step>& steps, bool* crossed = nullptr)
    {
        return render(frames, std::vector<int>{block}, steps, crossed);
    }
    /** The same in host blocks of the lengths of blocks, one after the other, round. */
    std::vector<float> render(int frames, const std::vector<int>& blocks, const std::vector<Step>& steps, bool* crossed = nullptr)
    {
        std::vector<float> out;
        const int longest = *std::max_element(blocks.begin(), blocks.end());
        std::vector<float> left(static_cast<std::size_t>(longest)), right(static_cast<std::size_t>(longest));
        std::size_t next = 0;
        for (int done = 0, b = 0; done < frames; b = (b + 1) % static_cast<int>(blocks.size()))
        {
            while (next < steps.size() && steps[next].frame <= done)
                steps[next++].act(*this);
            int n = std::min(blocks[static_cast<std::size_t>(b)], frames - done);
            if (next < steps.size())
                n = std::min(n, steps[next].frame - done);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* outputs[2] = {left.data(), right.data()};
            road->processBlock(nullptr, nullptr, outputs, n);
            for (int l = 0; crossed != nullptr && l < count; ++l)
                *crossed = *crossed || rendersInOthersBatch(l);
            for (int i = 0; i < n; ++i)
            {
                out.push_back(left[static_cast<std::size_t>(i)]);
                out.push_back(right[static_cast<std::size_t>(i)]);
            }
            done += n;
        }
        return out;
    }

    int count;
    Znt::ZntLayer* layers[kMaxLayers] = {};
    PerihelonOsc* oscs[kMaxLayers] = {};
    Znt::LayerAudioRegistry layerAudio;
    Znt::LayerAudioProcessor* processors[kMaxLayers] = {};
    std::unique_ptr<Znt::InstrumentAudioProcessor> road;
};

struct SideBySide
{
    explicit SideBySide(bool on) { PerihelonOsc::setVoicesSideBySide(on); }
    ~SideBySide() { PerihelonOsc::setVoicesSideBySide(true); }
};

/** The first frame at which two renders differ bitwise, or -1. */
int firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<int>(i / 2);
    return -1;
}

/** Notes: counts[l] keys in layer l from 40 in fifths, at frame 0. */
std::vector<Step> chordOf(const std::vector<int>& counts)
{
    std::vector<Step> steps;
    std::uint8_t key = 40;
    for (int l = 0; l < static_cast<int>(counts.size()); ++l)
        for (int i = 0; i < counts[static_cast<std::size_t>(l)]; ++i, key += 5)
            steps.push_back({0, [l, key](TwoLayers& r) { r.note(l, key, true); }});
    return steps;
}

std::vector<Step> chord(int lowCount, int highCount) { return chordOf({lowCount, highCount}); }

struct Case
{
    const char* name;
    std::function<void(Znt::ZntOsc&, int)> configure;
    std::vector<Step> steps;
    bool crosses; ///< the modules' voices share a batch at some point
    int layers = 2;
};

std::vector<Case> cases()
{
    const auto sawPlusFilters = [](Znt::ZntOsc& osc, int) {
        osc.setParameterValue(PerihelonOsc::kSawLevel1, 0.7f);
        osc.setParameterValue(PerihelonOsc::kCutoff1, 0.6f);
        osc.setParameterValue(PerihelonOsc::kCutoff2, 0.7f);
    };
    std::vector<Case> list;
    list.push_back({"one low voice, seven high", sawPlusFilters, chord(1, 7), true});
    list.push_back({"seven low voices, one high", sawPlusFilters, chord(7, 1), true});
    // One batch with voices of two later layers: each layer takes its own members.
    list.push_back({"one voice, then three in each of two later layers", sawPlusFilters, chordOf({1, 3, 3}), true, 3});
    {
        // A note to the middle layer only: its members go back, the last layer's still take.
        std::vector<Step> steps = chordOf({1, 2, 3});
        steps.push_back({4000, [](TwoLayers& r) { r.note(1, 75, true); }});
        list.push_back({"a note reaches the middle of three layers", sawPlusFilters, steps, true, 3});
    }
    {
        // The leader's voice ends, then one of the other module's.
        std::vector<Step> steps = chord(1, 3);
        steps.push_back({3000, [](TwoLayers& r) { r.note(0, 40, false); }});
        steps.push_back({6000, [](TwoLayers& r) { r.note(1, 50, false); }});
        steps.push_back({7000, [](TwoLayers& r) { r.note(0, 44, true); }});
        list.push_back({"voices of either module end and start", sawPlusFilters, steps, true});
    }
    {
        // A parameter of one module moves while the batch holds its voices.
        std::vector<Step> steps = chord(1, 4);
        steps.push_back({2500, [](TwoLayers& r) { r.oscs[1]->setParameterValue(PerihelonOsc::kOsc1Out, 0.4f); }});
        steps.push_back({5100, [](TwoLayers& r) { r.oscs[1]->setParameterValue(PerihelonOsc::kCutoff1, 0.3f); }});
        steps.push_back({7300, [](TwoLayers& r) { r.oscs[0]->setParameterValue(PerihelonOsc::kRes1, 0.5f); }});
        list.push_back({"a parameter of one module changes", sawPlusFilters, steps, true});
    }
    {
        // A note to one layer only: its epoch moves, the other's not.
        std::vector<Step> steps = chord(2, 2);
        steps.push_back({4000, [](TwoLayers& r) { r.note(1, 70, true); }});
        steps.push_back({4001, [](TwoLayers& r) { r.note(0, 71, true); }});
        list.push_back({"notes reach one layer between the other's", sawPlusFilters, steps, true});
    }
    {
        // Notes to the leading layer only: its batch forms anew with the other layer's voices
        // in other lanes, while that layer's spans go on as they were.
        std::vector<Step> steps = chord(1, 3);
        steps.push_back({3000, [](TwoLayers& r) { r.note(0, 41, true); }});
        steps.push_back({5000, [](TwoLayers& r) { r.note(0, 46, true); }});
        steps.push_back({6500, [](TwoLayers& r) { r.note(0, 41, false); }});
        list.push_back({"the leading layer's batch forms anew under the other's", sawPlusFilters, steps, true});
    }
    list.push_back({"plans differ",
                    [](Znt::ZntOsc& osc, int layer) {
                        osc.setParameterValue(PerihelonOsc::kSawLevel1, layer == 0 ? 0.0f : 1.0f);
                    },
                    chord(1, 3), false});
    list.push_back({"oversampled",
                    [](Znt::ZntOsc& osc, int) {
                        static_cast<PerihelonOsc&>(osc).getPerihelonSettings().oversampleAmount = 1;
                        osc.setParameterValue(PerihelonOsc::kSawLevel1, 0.5f);
                    },
                    chord(1, 2), true});
    return list;
}

// Each case at blocks of 512, 37, 16 and 1 frames and in a mix of lengths: the batch across
// modules gives every voice its samples alone, and forms where the plans agree.
TEST(PerihelonAcrossModules, VoicesOfTwoModulesSideBySideGiveTheSamplesOfEachVoiceAlone)
{
    constexpr int frames = 9000;
    const std::vector<std::vector<int>> blockRuns = {{512}, {37}, {16}, {1}, {1, 16, 1, 1, 37, 5, 128, 1, 16}};
    for (const Case& c : cases())
        for (const std::vector<int>& blocks : blockRuns)
        {
            const std::string run = std::to_string(blocks.front()) + (blocks.size() > 1 ? " and on, mixed" : "");
            std::vector<float> alone;
            {
                SideBySide off(false);
                TwoLayers rig(c.configure, c.layers);
                alone = rig.render(frames, blocks, c.steps);
            }
            bool crossed = false;
            TwoLayers rig(c.configure, c.layers);
            const std::vector<float> together = rig.render(frames, blocks, c.steps, &crossed);
            EXPECT_EQ(firstDifference(alone, together), -1) << c.name << ", blocks of " << run;
            EXPECT_EQ(crossed, c.crosses) << c.name << ", blocks of " << run;
            float peak = 0.0f;
            for (float x : together)
                peak = std::max(peak, std::abs(x));
            EXPECT_GT(peak, 0.01f) << c.name << ": the notes sound";
        }
}

// Spans the other layer does not render (it is bypassed for a while): the batch renders nothing
// ahead for it meanwhile, and the voices it rendered ahead for spans that did not come are put
// back and play on from where they were.
TEST(PerihelonAcrossModules, AVoiceRenderedAheadForASpanItsLayerSkipsIsPutBack)
{
    const auto configure = [](Znt::ZntOsc& osc, int) { osc.setParameterValue(PerihelonOsc::kSawLevel1, 0.7f); };
    std::vector<Step> steps = chord(1, 2);
    steps.push_back({3000, [](TwoLayers& r) { r.layers[1]->setBypassed(true); }});
    // Once the skipped layer's 4 ms fade out has ended and a control block has passed, none
    // renders ahead for it.
    bool waited = false;
    steps.push_back({3350, [](TwoLayers&) {}});
    for (int frame = 3380; frame < 3700; frame += 30)
        steps.push_back({frame, [&waited](TwoLayers& r) { waited = waited || r.waitsForItsSpan(1); }});
    steps.push_back({3700, [](TwoLayers& r) { r.layers[1]->setBypassed(false); }});
    for (int block : {512, 16})
    {
        std::vector<float> alone;
        {
            SideBySide off(false);
            TwoLayers rig(configure);
            alone = rig.render(6000, block, steps);
        }
        bool crossed = false;
        TwoLayers rig(configure);
        const std::vector<float> together = rig.render(6000, block, steps, &crossed);
        EXPECT_TRUE(crossed);
        EXPECT_EQ(firstDifference(alone, together), -1) << "blocks of " << block;
        EXPECT_FALSE(waited) << "blocks of " << block << ": rendered ahead for a layer the spans skip";
    }
}
} // namespace
