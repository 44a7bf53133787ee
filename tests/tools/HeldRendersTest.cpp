#include "tools/zntrender/InstrumentRenderer.h"

#include "engine/instrument/LayerAudioProcessor.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/IModuleHost.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "kernel/Executionner.h"
#include "kernel/FastRandom.h"
#include "kernel/JsonObject.h"
#include "kernel/MainThread.h"
#include "tests/support/ToolRun.h"
#include "tests/tools/PackedContent.h"
#include "tests/tools/TimedMidi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using V3Test::timedMessage;

/** Everything that ends a held stretch, at odd frames: staggered notes and releases, a run of
    short notes that steals voices, bends, the mod wheel, channel and key pressure, the sustain
    pedal, all-notes-off during releases. */
ZntTools::MidiFileContent eventfulPhrase(double seconds)
{
    ZntTools::MidiFileContent midi;
    const auto add = [&](double at, std::uint8_t status, std::uint8_t a, std::uint8_t b) {
        midi.messages.push_back(timedMessage(at * seconds, status, a, b));
    };
    const std::uint8_t chord[] = {43, 50, 55, 59, 62, 67, 71, 74};
    for (int i = 0; i < 8; ++i)
    {
        add(0.003 * i, 0x90, chord[i], static_cast<std::uint8_t>(60 + 5 * i));
        add(0.30 + 0.011 * i, 0x80, chord[i], 0);
    }
    for (int i = 0; i < 24; ++i)
    {
        const double at = 0.05 + 0.0093 * i;
        add(at, 0xE0, static_cast<std::uint8_t>((i * 37) & 0x7F), static_cast<std::uint8_t>(32 + (i * 5) % 64));
        add(at + 0.002, 0xB0, 1, static_cast<std::uint8_t>((i * 11) & 0x7F));
        add(at + 0.004, 0xD0, static_cast<std::uint8_t>((i * 13) & 0x7F), 0);
        add(at + 0.006, 0xA0, chord[i % 8], static_cast<std::uint8_t>((i * 17) & 0x7F));
    }
    add(0.29, 0xE0, 0x00, 0x40);
    for (int i = 0; i < 30; ++i)
    {
        const auto key = static_cast<std::uint8_t>(40 + (i * 7) % 40);
        add(0.34 + 0.0041 * i, 0x90, key, static_cast<std::uint8_t>(40 + i));
        add(0.34 + 0.0041 * i + 0.003, 0x80, key, 0);
    }
    add(0.50, 0xB0, 64, 127);
    for (int i = 0; i < 4; ++i)
    {
        add(0.50 + 0.02 * i, 0x90, static_cast<std::uint8_t>(52 + 3 * i), 100);
        add(0.52 + 0.02 * i, 0x80, static_cast<std::uint8_t>(52 + 3 * i), 0);
    }
    add(0.66, 0xB0, 64, 0);
    for (const std::uint8_t key : chord)
        add(0.70, 0x90, key, 110);
    for (const std::uint8_t key : chord)
        add(0.85, 0x80, key, 0);
    add(0.9, 0xB0, 123, 0);
    std::stable_sort(midi.messages.begin(), midi.messages.end(),
                     [](const ZntTools::TimedMidiMessage& a, const ZntTools::TimedMidiMessage& b) { return a.seconds < b.seconds; });
    midi.lengthSeconds = seconds;
    return midi;
}

/** The preset rendered with the eventful phrase, held renders allowed or not. Between host blocks
    the host moves the layers' level and pan and the oscillators' level and tune, as automation
    does. */
std::vector<float> render(const picojson::value& preset, float rate, int block, double seconds, bool held)
{
    Znt::ILayerHost::setHeldRendersAllowed(held);
    Tolvane::Dsp::FastRandom::forThread().reset();
    std::vector<float> out;
    std::string error;
    ZntRender::InstrumentRenderer renderer(rate, block);
    EXPECT_TRUE(renderer.loadState(preset, error)) << error;
    const double changes[] = {0.12, 0.2, 0.45, 0.72};
    std::size_t next = 0;
    renderer.render(eventfulPhrase(seconds), 0.05, [&](const float* l, const float* r, int frames) {
        for (int i = 0; i < frames; ++i)
        {
            out.push_back(l[i]);
            out.push_back(r[i]);
        }
        for (; next < std::size(changes) && static_cast<double>(out.size() / 2) >= changes[next] * seconds * rate; ++next)
        {
            const float v = 0.3f + 0.15f * static_cast<float>(next);
            renderer.getInstrument().getLayers().forEach([&](Znt::ZntLayer* layer) {
                layer->setParameterValue(Znt::ZntLayer::kLevel, 0.5f + 0.5f * v);
                layer->setParameterValue(Znt::ZntLayer::kPan, v);
                layer->oscillators.forEach([&](Znt::ZntOsc* osc) {
                    osc->setParameterValue(Znt::ZntOsc::kLevel, v);
                    osc->setParameterValue(Znt::ZntOsc::kTune, 0.4f + 0.1f * v);
                });
            });
        }
        return true;
    });
    Znt::ILayerHost::setHeldRendersAllowed(true);
    return out;
}

/** Every shipped preset renders the same samples, bit for bit, with held renders as with every
    span rendered in full. */
void checkPresets(const std::vector<std::pair<float, int>>& forms, double seconds)
{
    Tolvane::setMainThread();
    V3Test::installPackedContent();
    const std::filesystem::path presets = std::filesystem::path(V3Test::sourceDir()) / "content" / "presets";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(presets))
    {
        if (entry.path().extension() != ".json")
            continue;
        picojson::value preset;
        ASSERT_EQ(Tolvane::JsonText::parse(V3Test::readFile(entry.path().string()), preset), "") << entry.path();
        ++checked;
        for (const auto& [rate, block] : forms)
        {
            const std::string what =
                entry.path().filename().string() + " at " + std::to_string(rate) + " Hz, blocks of " + std::to_string(block);
            const std::vector<float> full = render(preset, rate, block, seconds, false);
            const std::vector<float> held = render(preset, rate, block, seconds, true);
            ASSERT_EQ(full.size(), held.size()) << what;
            float peak = 0.0f;
            for (const float x : full)
                peak = std::max(peak, std::abs(x));
            EXPECT_GT(peak, 1e-3f) << what;
            const auto mismatch = std::mismatch(full.begin(), full.end(), held.begin(), [](float a, float b) {
                return std::memcmp(&a, &b, sizeof a) == 0;
            });
            EXPECT_TRUE(mismatch.first == full.end())
                << what << ": first difference at frame " << (mismatch.first - full.begin()) / 2 << " (" << *mismatch.first << " against "
                << *mismatch.second << ")";
        }
    }
    EXPECT_GE(checked, 10) << "the shipped presets were not found";
    Tolvane::IExecutionner::releaseAll();
}
} // namespace

TEST(HeldRenders, ShippedPresetsRenderAsWithEverySpanInFull)
{
    checkPresets({{44100.0f, 1}, {44100.0f, 16}, {96000.0f, 37}}, 0.4);
}

TEST(HeldRenders, SoakShippedPresetsAtEveryRateAndBlockSize)
{
    checkPresets({{22050.0f, 1}, {22050.0f, 13}, {32000.0f, 7}, {48000.0f, 64}, {96000.0f, 3}, {192000.0f, 1}, {192000.0f, 500}}, 1.0);
}

TEST(HeldRenders, HeldChordTakesThePlanOfTheLayer)
{
    // The shortcuts are taken at all: once its voices' levels have settled (20 ms), a held chord
    // at one-frame blocks renders through its layers' plans between ticks, and through their
    // whole held span path, also with a per-note modulator and with MIDI players in the layers.
    Tolvane::setMainThread();
    for (const char* name : {"saw-lead", "poly-pressure-level", "string-split"})
    {
        SCOPED_TRACE(name);
        picojson::value preset;
        ASSERT_EQ(Tolvane::JsonText::parse(
                      V3Test::readFile(std::filesystem::path(V3Test::sourceDir()) / "content" / "presets" / (std::string(name) + ".json")),
                      preset),
                  "");
        std::string error;
        ZntRender::InstrumentRenderer renderer(44100.0f, 1);
        ASSERT_TRUE(renderer.loadState(preset, error)) << error;
        ZntTools::MidiFileContent midi;
        for (const std::uint8_t key : {40, 45, 48, 52, 55, 60})
            midi.messages.push_back(timedMessage(0.0, 0x90, key, 100));
        midi.lengthSeconds = 0.1;
        int planned = 0;
        int held = 0;
        int sounding = 0;
        int frames = 0;
        renderer.render(midi, 0.0, [&](const float*, const float*, int) {
            if (++frames < 0.03 * 44100.0)
                return true;
            renderer.getInstrument().getLayers().forEach([&](Znt::ZntLayer* layer) {
                auto manager = layer->readVoiceManager();
                if (!manager || manager->getNumActiveVoices() == 0)
                    return;
                ++sounding;
                planned += layer->getAudioProcessor().hasHeldSpanPlan() ? 1 : 0;
                held += layer->getAudioProcessor().holdsLayer() ? 1 : 0;
            });
            return true;
        });
        EXPECT_GT(sounding, 2000);
        EXPECT_GT(planned, sounding * 9 / 10) << planned << " of " << sounding << " layer renders took the plan";
        EXPECT_GT(held, sounding * 9 / 10) << held << " of " << sounding << " layer renders held the whole span path";
    }
    Tolvane::IExecutionner::releaseAll();
}

TEST(HeldRenders, EventsOfALayersPlayerSplitItsHeldRenders)
{
    // A held chord of the string split, its layers' players scheduling a note and its release
    // at odd frames now and then: a held render in which an event falls splits there as a full
    // one does, and the samples are the full renders' bit for bit.
    Tolvane::setMainThread();
    picojson::value preset;
    ASSERT_EQ(Tolvane::JsonText::parse(
                  V3Test::readFile(std::filesystem::path(V3Test::sourceDir()) / "content" / "presets" / "string-split.json"), preset),
              "");
    for (const int block : {1, 16, 37})
    {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        std::vector<float> out[2];
        for (const bool held : {false, true})
        {
            Znt::ILayerHost::setHeldRendersAllowed(held);
            Tolvane::Dsp::FastRandom::forThread().reset();
            std::string error;
            ZntRender::InstrumentRenderer renderer(44100.0f, block);
            ASSERT_TRUE(renderer.loadState(preset, error)) << error;
            ZntTools::MidiFileContent midi;
            for (const std::uint8_t key : {40, 45, 48, 52, 55, 60})
                midi.messages.push_back(timedMessage(0.0, 0x90, key, 100));
            midi.lengthSeconds = 0.25;
            const int at[] = {2000, 3001, 4410, 6000, 7777};
            std::size_t next = 0;
            renderer.render(midi, 0.0, [&](const float* l, const float* r, int frames) {
                for (int i = 0; i < frames; ++i)
                {
                    out[held ? 1 : 0].push_back(l[i]);
                    out[held ? 1 : 0].push_back(r[i]);
                }
                for (; next < std::size(at) && out[held ? 1 : 0].size() / 2 >= static_cast<std::size_t>(at[next]); ++next)
                {
                    int delay = 3 + 7 * static_cast<int>(next);
                    renderer.getInstrument().getLayers().forEach([&](Znt::ZntLayer* layer) {
                        layer->midiPlayers.forEach([&](Znt::ZntMidiPlayer* player) {
                            const auto key = static_cast<std::uint8_t>(64 + 3 * (next / 2));
                            ASSERT_TRUE(player->addMidiEvent(next % 2 == 0 ? 0x90 : 0x80, key, 90, 0, delay));
                            delay += 5;
                        });
                    });
                }
                return true;
            });
            EXPECT_EQ(next, std::size(at));
        }
        Znt::ILayerHost::setHeldRendersAllowed(true);
        ASSERT_EQ(out[0].size(), out[1].size());
        const auto mismatch = std::mismatch(out[0].begin(), out[0].end(), out[1].begin(),
                                            [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; });
        EXPECT_TRUE(mismatch.first == out[0].end()) << "first difference at frame " << (mismatch.first - out[0].begin()) / 2;
    }
    Tolvane::IExecutionner::releaseAll();
}
