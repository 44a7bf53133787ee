// The engine's audio road on a preset that sounds: blocks with and without MIDI render finite
// sound without a single allocation on the audio path.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/instrument/ZntInstrument.h"
#include "kernel/KeyboardStateMidiProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <sstream>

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
