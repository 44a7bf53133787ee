// The shipped wavetable preset through the engine as a VST 2.4 host drives it, on the packed
// default content: every note plays its own band-limited tables from its first block, and
// "Index" driven by poly pressure scans the table, following the pressure without a click.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/instrument/ZntInstrument.h"
#include "engine/oscillators/WavetableOscVoice.h"
#include "kernel/IVoiceManager.h"
#include "kernel/JsonObject.h"
#include "kernel/MidiEvents.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace EngineWavetablePresetTest
{
using namespace EngineTest;
using Znt::Osc::WavetableOsc;

constexpr float kRate = 44100.0f;
constexpr double kPi = 3.14159265358979323846;

Znt::V3SPERA* startWithPreset(Environment& env, const Content& c, int block)
{
    Znt::V3SPERA* engine = env.open(c);
    engine->setSampleRate(kRate);
    engine->setBlockSize(block);
    engine->resume();
    engine->loadPresetFile("wavetable-formant.zntp", "", false);
    return engine;
}

void stopEngine(Znt::V3SPERA* engine)
{
    engine->suspend();
    Environment::close(engine);
}

WavetableOsc* wavetableOf(Znt::V3SPERA& engine)
{
    return dynamic_cast<WavetableOsc*>(engine.findModule(std::string("Table")));
}

/** Plays frames in host blocks of block, sending the MIDI messages due at each block's start
    (frame, status, data 1, data 2, sorted by frame); appends the left channel to out. */
struct Player
{
    struct Message
    {
        int frame;
        std::uint8_t status, d1, d2;
    };

    Znt::V3SPERA& engine;
    int block;
    VstEventsPtr events = allocateVstEvents(16);
    std::vector<VstMidiEvent> store = std::vector<VstMidiEvent>(16);

    void play(int frames, const std::vector<Message>& messages, std::vector<float>& out)
    {
        std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
        float* outputs[] = {left.data(), right.data()};
        std::size_t next = 0;
        for (int done = 0; done < frames; done += block)
        {
            const int count = std::min(block, frames - done);
            int n = 0;
            for (; next < messages.size() && messages[next].frame < done + count && n < 16; ++next, ++n)
            {
                const Message& m = messages[next];
                Tolvane::makeVstMidiEvent(store[static_cast<std::size_t>(n)], m.status, m.d1, m.d2, std::max(m.frame - done, 0), 0);
                events->events[n] = reinterpret_cast<VstEvent*>(&store[static_cast<std::size_t>(n)]);
            }
            if (n > 0)
            {
                events->numEvents = n;
                engine.processEvents(events.get());
            }
            engine.processReplacing(nullptr, outputs, count);
            out.insert(out.end(), left.begin(), left.begin() + count);
        }
    }
};

/** Level in dB of harmonics 1..count of key 48 over [from, from + n) of a mono signal (Hann window). */
std::vector<double> harmonics(const std::vector<float>& x, std::size_t from, std::size_t n, int count)
{
    const double f0 = 440.0 * std::pow(2.0, (48 - 69) / 12.0);
    std::vector<double> levels;
    for (int h = 1; h <= count; ++h)
    {
        double re = 0.0, im = 0.0;
        for (std::size_t k = 0; k < n; ++k)
        {
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
            const double phase = 2.0 * kPi * h * f0 * static_cast<double>(from + k) / kRate;
            re += w * x[from + k] * std::cos(phase);
            im += w * x[from + k] * std::sin(phase);
        }
        levels.push_back(20.0 * std::log10(std::hypot(re, im) * 4.0 / static_cast<double>(n) + 1e-12));
    }
    return levels;
}

/** The largest second difference over [from, to): where a step or a kink shows. */
double largestBend(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double m = 0.0;
    for (std::size_t i = std::max<std::size_t>(from, 2); i < to && i < x.size(); ++i)
        m = std::max(m, std::fabs(static_cast<double>(x[i]) - 2.0 * x[i - 1] + x[i - 2]));
    return m;
}
} // namespace EngineWavetablePresetTest

using namespace EngineWavetablePresetTest;

// Keys from the lowest octaves to the top: from the first block on, each voice reads the table
// its own key plays in its frame, never a stand-in with fewer harmonics, and the oscillator
// holds every table of its wavetable.
TEST(EngineWavetablePreset, EveryNotePlaysItsOwnTablesFromItsFirstBlock)
{
    Environment env;
    const Content c = packedDefaultContent("wavetable-own-tables");
    Znt::V3SPERA* engine = startWithPreset(env, c, 256);
    WavetableOsc* osc = wavetableOf(*engine);
    ASSERT_NE(osc, nullptr);
    ASSERT_NE(osc->getWavetables(), nullptr);
    std::size_t all = 0;
    for (int f = 0; f < osc->getWavetables()->size(); ++f)
    {
        const auto& frame = *osc->getWavetables()->frameAt(f);
        for (std::size_t i = 0; i < frame.getNumTables(); ++i)
            all += frame.getTableLength(i);
    }
    EXPECT_EQ(osc->getTotalTableSamples(), all) << "the wavetable holds every table it plans";

    const std::uint8_t keys[] = {12, 30, 36, 48, 60, 84, 96, 115};
    std::vector<Player::Message> chord;
    for (const std::uint8_t key : keys)
        chord.push_back({0, 0x90, key, 100});
    Player player{*engine, 256};
    std::vector<float> out;
    player.play(256, chord, out);
    {
        // The reader ends before the engine closes, which waits for it.
        auto manager = osc->readVoiceManager();
        ASSERT_TRUE(manager);
        ASSERT_EQ(manager->getNumActiveVoices(), static_cast<int>(std::size(keys)));
        for (int i = 0; i < manager->getNumActiveVoices(); ++i)
        {
            const auto* voice = static_cast<WavetableOsc::Voice*>(manager->getVoice(i));
            const auto& current = voice->getCurrentPlayer();
            ASSERT_NE(current.frame, nullptr);
            EXPECT_EQ(current.getTable(), current.frame->getTable(current.frame->getTableIndexForNote(current.key)))
                << "key " << int{current.key} << " plays a stand-in table";
        }
    }
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.001f);
    stopEngine(engine);
}

// Poly pressure on key 48 held at 4, then rising to 124 over 3 s, through a link that scales
// "Index" (the preset's 0.4) by the pressure: at blocks of 512 and 1 the timbre before and after
// the rise is that of the preset played with "Index" held at the voice's value there, and the
// sweep across some 48 frames bends the waveform no more than frames along the way do when held.
TEST(EngineWavetablePreset, PolyPressureOnIndexScansTheTableWithoutClicks)
{
    Environment env;
    const Content c = packedDefaultContent("wavetable-pressure-scan");
    constexpr int kBefore = 8192;
    constexpr int kRise = 3 * 44100;
    constexpr int kAfter = 8192;
    std::vector<Player::Message> ramp{{0, 0x90, 48, 100}};
    for (int p = 4; p <= 124; ++p)
        ramp.push_back({p == 4 ? 0 : kBefore + (p - 4) * kRise / 120, 0xA0, 48, static_cast<std::uint8_t>(p)});

    // "Index" held at a value: the levels of the first harmonics and the largest bend.
    struct Held
    {
        std::vector<double> levels;
        double bend = 0.0;
    };
    const auto held = [&](float index) {
        Znt::V3SPERA* engine = startWithPreset(env, c, 512);
        wavetableOf(*engine)->setParameterValue(WavetableOsc::kIndex, index);
        Player player{*engine, 512};
        std::vector<float> out;
        player.play(16384, {{0, 0x90, 48, 100}}, out);
        stopEngine(engine);
        return Held{harmonics(out, 8192, 8192, 8), largestBend(out, 4096, out.size())};
    };
    // Frames along the sweep.
    double steady = 0.0;
    for (const float index : {0.0f, 0.1f, 0.2f, 0.3f, 0.4f})
        steady = std::max(steady, held(index).bend);

    for (const int block : {512, 1})
    {
        SCOPED_TRACE(testing::Message() << "blocks of " << block);
        Znt::V3SPERA* engine = startWithPreset(env, c, block);
        {
            // The preset with a Poly Pressure modulator whose link scales "Index" by the pressure.
            void* data = nullptr;
            const VstInt32 size = engine->getChunk(&data);
            ASSERT_GT(size, 0);
            picojson::value state;
            ASSERT_EQ(Tolvane::JsonText::parse(std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)), state), "");
            ASSERT_TRUE(state.is<picojson::object>() && state.get("layers").is<picojson::array>()) << state.serialize().substr(0, 400);
            picojson::value modulator;
            ASSERT_EQ(Tolvane::JsonText::parse(R"({"path":"nPAft","uid":"Pressure","instanceName":"Pressure","processingLevel":0,
                "links":[{"uid":"Table","p":11,"s":0,"t":0,"k":1.0,"m":0.0,"M":1.0,"e":true}]})",
                                               modulator),
                      "");
            picojson::value& layer = state.get<picojson::object>()["layers"].get<picojson::array>().at(0);
            layer.get<picojson::object>()["mods"] = picojson::value(picojson::array{modulator});
            const std::string withPressure = state.serialize();
            engine->setChunk(const_cast<char*>(withPressure.data()), static_cast<VstInt32>(withPressure.size()));
        }
        WavetableOsc* osc = wavetableOf(*engine);
        ASSERT_NE(osc, nullptr);
        const auto voiceIndex = [&] {
            auto manager = osc->readVoiceManager();
            return manager && manager->getNumActiveVoices() == 1
                       ? static_cast<WavetableOsc::Voice*>(manager->getVoice(0))->getModulatedValue(WavetableOsc::kIndex)
                       : -1.0f;
        };
        Player player{*engine, block};
        std::vector<float> out;
        player.play(kBefore, {ramp.begin(), ramp.begin() + 2}, out);
        const float firstIndex = voiceIndex();
        std::vector<Player::Message> rest;
        for (auto m = ramp.begin() + 2; m != ramp.end(); ++m)
            rest.push_back({m->frame - kBefore, m->status, m->d1, m->d2});
        player.play(kRise + kAfter, rest, out);
        const float lastIndex = voiceIndex();
        stopEngine(engine);
        ASSERT_GT(firstIndex, 0.0f);
        ASSERT_GT(lastIndex - firstIndex, 0.35f) << "the pressure moves the voice's \"Index\"";

        const Held first = held(firstIndex);
        const Held last = held(lastIndex);
        const auto before = harmonics(out, kBefore - 4096, 4096, 8);
        const auto after = harmonics(out, out.size() - 4096, 4096, 8);
        double moved = 0.0;
        for (std::size_t h = 0; h < after.size(); ++h)
        {
            moved = std::max(moved, std::fabs(after[h] - before[h]));
            EXPECT_NEAR(before[h], first.levels[h], 0.5) << "harmonic " << h + 1 << " before the rise";
            EXPECT_NEAR(after[h], last.levels[h], 0.5) << "harmonic " << h + 1 << " after it";
        }
        EXPECT_GT(moved, 6.0) << "the timbre follows the pressure";
        EXPECT_LT(largestBend(out, 4096, out.size()), 1.25 * steady) << "a frame change clicks";
    }
}
