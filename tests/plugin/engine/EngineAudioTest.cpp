// The engine's audio road on a preset that sounds: blocks with and without MIDI render finite
// sound without a single allocation on the audio path.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/instrument/LayerVoice.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "kernel/KeyboardStateMidiProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace
{
using namespace EngineTest;

std::string shippedPreset(const char* name)
{
    std::ifstream in(fs::path(V3_SOURCE_DIR) / "content" / "presets" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr int frames = 64;

/** The host's buffers, allocated before any counting starts. */
struct HostBuffers
{
    std::vector<float> left = std::vector<float>(frames), right = std::vector<float>(frames);
    VstEventsPtr events = allocateVstEvents(256);
    std::vector<VstMidiEvent> store = std::vector<VstMidiEvent>(256);
};

/** Renders blocks of 64 frames with n note events each; returns the peak. */
float renderBlocks(Znt::V3SPERA& engine, HostBuffers& h, int blocks, int n)
{
    std::vector<float>& left = h.left;
    std::vector<float>& right = h.right;
    float* outputs[] = {left.data(), right.data()};
    auto& events = h.events;
    auto& store = h.store;
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < n; ++i)
        {
            VstMidiEvent& e = store[static_cast<std::size_t>(i)];
            e = VstMidiEvent{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.deltaFrames = i % frames;
            const bool on = (i + b) % 2 == 0;
            e.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
            e.midiData[1] = static_cast<char>(48 + i % 24);
            e.midiData[2] = static_cast<char>(on ? 100 : 0);
            events->events[i] = reinterpret_cast<VstEvent*>(&e);
        }
        events->numEvents = n;
        if (n > 0)
            engine.processEvents(events.get());
        engine.processReplacing(nullptr, outputs, frames);
        for (int i = 0; i < frames; ++i)
            peak = std::max({peak, std::fabs(left[static_cast<std::size_t>(i)]), std::fabs(right[static_cast<std::size_t>(i)])});
    }
    return peak;
}

TEST(EngineAudio, BlocksRenderWithoutAllocating)
{
    Environment env;
    Content c = standardContent("audio");
    c.preset("Saw.zntp", shippedPreset("saw-lead.json"));
    auto* engine = env.open(c);
    engine->loadPresetFile("Saw.zntp", "", false);
    ASSERT_EQ(engine->getInstrument()->getName(), "Saw");
    engine->setBlockSize(64);
    engine->resume();
    engine->wantParametersNotifications = true;

    HostBuffers buffers;
    // Warm-up: voices, buffers and queues reach their steady state.
    const float warm = renderBlocks(*engine, buffers, 200, 8);
    EXPECT_GT(warm, 0.001f) << "the preset must sound";

    for (int n : {0, 256})
    {
        V3Test::AllocationCounter allocations;
        const float peak = renderBlocks(*engine, buffers, 100, n);
        EXPECT_EQ(allocations.count(), 0u) << n << " events per block";
        EXPECT_TRUE(std::isfinite(peak));
    }
    engine->suspend();
    Environment::close(engine);
}
// Notes faster than the voices' release through the engine: the saw lead (layer polyphony 16) fades
// a released note over 250 ms, so every note used to sound on for a quarter of a second and fast
// notes piled up to the whole pool (256 voices). Whatever the rate, sample rate and block size,
// its layer now renders at most twice its polyphony, at most the polyphony of them not on their
// way out after a steal.
TEST(EngineAudio, FastNotesStayWithinTwiceTheLayerPolyphony)
{
    struct Case
    {
        int rate;
        int block;
        double noteMs;
        double intervalMs;
        double seconds;
    };
    const Case cases[] = {
        {48000, 64, 4.0, 5.0, 0.4},  // 128 notes of 4 ms, one every 5 ms, cut short
        {96000, 512, 1.0, 1.0, 0.2}, // a note per millisecond, each released as the next starts
        {22050, 7, 0.3, 0.4, 0.2},   // odd blocks
        {44100, 1, 0.1, 0.2, 0.05},  // one frame at a time
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, blocks of " + std::to_string(c.block) + ", notes of " + std::to_string(c.noteMs) +
                     " ms every " + std::to_string(c.intervalMs) + " ms");
        Environment env;
        env.host.sampleRate = c.rate;
        Content content = standardContent("fast-notes");
        content.preset("Saw.zntp", shippedPreset("saw-lead.json"));
        auto* engine = env.open(content);
        engine->loadPresetFile("Saw.zntp", "", false);
        engine->setSampleRate(static_cast<float>(c.rate));
        engine->setBlockSize(c.block);
        engine->resume();

        Znt::ZntLayer* layer = nullptr;
        engine->getInstrument()->getLayers().forEach([&layer](Znt::ZntLayer* l) { layer = layer != nullptr ? layer : l; });
        ASSERT_NE(layer, nullptr);
        const std::int64_t polyphony = layer->getLayerSettings().polyphony;
        ASSERT_EQ(polyphony, 16);

        HostBuffers h;
        std::vector<float> left(static_cast<std::size_t>(c.block)), right(static_cast<std::size_t>(c.block));
        float* outputs[] = {left.data(), right.data()};
        const double noteFrames = c.noteMs * 0.001 * c.rate;
        const double interval = c.intervalMs * 0.001 * c.rate;
        const long total = static_cast<long>(c.seconds * c.rate);
        int most = 0;
        for (long start = 0; start < total; start += c.block)
        {
            // The note-ons and note-offs that fall in [start, start + block), in time order.
            int n = 0;
            auto add = [&](long frame, bool on, long note) {
                VstMidiEvent& e = h.store[static_cast<std::size_t>(n)];
                e = VstMidiEvent{};
                e.type = kVstMidiType;
                e.byteSize = sizeof(VstMidiEvent);
                e.deltaFrames = static_cast<VstInt32>(frame - start);
                e.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
                e.midiData[1] = static_cast<char>(48 + note % 24);
                e.midiData[2] = static_cast<char>(on ? 100 : 0);
                h.events->events[n++] = reinterpret_cast<VstEvent*>(&e);
            };
            for (long t = start; t < start + c.block && n + 2 <= 256; ++t)
            {
                const long off = static_cast<long>(std::floor((static_cast<double>(t) - noteFrames) / interval));
                if (off >= 0 && static_cast<long>(std::llround(off * interval + noteFrames)) == t)
                    add(t, false, off);
                const long on = static_cast<long>(std::floor(static_cast<double>(t) / interval));
                if (static_cast<long>(std::llround(on * interval)) == t)
                    add(t, true, on);
            }
            h.events->numEvents = n;
            if (n > 0)
                engine->processEvents(h.events.get());
            engine->processReplacing(nullptr, outputs, c.block);

            auto manager = layer->readVoiceManager();
            ASSERT_TRUE(manager);
            auto* voices = dynamic_cast<Znt::LayerVoiceManager*>(manager.get());
            ASSERT_NE(voices, nullptr);
            int notLeaving = 0;
            for (int i = 0; i < voices->getNumActiveVoices(); ++i)
                notLeaving += Znt::LayerVoiceManager::isLeaving(*static_cast<Znt::LayerVoice*>(voices->getVoice(i))) ? 0 : 1;
            most = std::max(most, voices->getNumActiveVoices());
            ASSERT_LE(voices->getNumActiveVoices(), 2 * polyphony) << "at frame " << start;
            ASSERT_LE(notLeaving, polyphony) << "at frame " << start;
            for (int i = 0; i < c.block; ++i)
                ASSERT_TRUE(std::isfinite(left[static_cast<std::size_t>(i)]) && std::isfinite(right[static_cast<std::size_t>(i)]));
        }
        EXPECT_GT(most, static_cast<int>(polyphony)) << "the notes must outrun the polyphony for the case to test anything";
        engine->suspend();
        Environment::close(engine);
    }
}

TEST(EngineAudio, DefaultContentStartsWithItsScriptAndInitialPreset)
{
    Environment env;
    Content c = packedDefaultContent("default-content");
    auto* engine = env.open(c);
    ASSERT_NE(engine->getInstrument(), nullptr);
    EXPECT_EQ(engine->getInstrument()->getName(), "saw-lead");
    EXPECT_EQ(engine->evaluate("v3spera.macros.length"), std::to_string(engine->parameterValues.size() - 1))
        << "the start script sees one global per parameter id";
    EXPECT_TRUE(env.alerts.alerts().empty()) << env.alerts.alerts().front().message;
    Environment::close(engine);
}
} // namespace
