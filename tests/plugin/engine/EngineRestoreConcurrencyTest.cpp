// A host that restores states (undo, preset recall) on its main thread while its audio thread
// keeps automating and playing: driven through the engine's VST 2.4 interface on the shipped
// content, the way the bridge drives it.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/instrument/ZntInstrument.h"
#include "tests/support/BoundedWait.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace
{
using namespace EngineTest;

// The shipped content's parameters the host automates: level, pan, transpose, layer level,
// layer pan, layer solo.
constexpr int automated = 6;

std::string chunkOf(Znt::V3SPERA& engine)
{
    void* data = nullptr;
    const auto size = engine.dispatcher(effGetChunk, 0, 0, &data, 0.0f);
    return data != nullptr && size > 0 ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

/** The audio thread's side: every block the host sets the automated parameters through the
    effect record (as the bridge does), sends a note now and then and renders. */
struct AudioSide
{
    AEffect* effect = nullptr;
    int frames = 128;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> nonFinite{0};
    float peak = 0.0f; // read after the thread ended
    std::array<float, automated> last{};

    void run()
    {
        std::vector<float> left(frames), right(frames);
        float* outputs[] = {left.data(), right.data()};
        VstEventsPtr events = allocateVstEvents(2);
        VstMidiEvent note{};
        note.type = kVstMidiType;
        note.byteSize = sizeof(VstMidiEvent);
        events->events[0] = reinterpret_cast<VstEvent*>(&note);
        for (int b = 0; !stop.load(); ++b)
        {
            for (int p = 0; p < automated; ++p)
            {
                // A sweep per parameter, each at its own speed, held inside 0..1.
                last[static_cast<std::size_t>(p)] = static_cast<float>((b * (p + 3)) % 101) / 100.0f;
                effect->setParameter(effect, p, last[static_cast<std::size_t>(p)]);
            }
            if (b % 8 == 0)
            {
                const bool on = (b / 8) % 2 == 0;
                note.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
                note.midiData[1] = static_cast<char>(48 + (b / 16) % 24);
                note.midiData[2] = static_cast<char>(on ? 100 : 0);
                events->numEvents = 1;
                effect->dispatcher(effect, effProcessEvents, 0, 0, events.get(), 0.0f);
            }
            effect->processReplacing(effect, nullptr, outputs, frames);
            for (int i = 0; i < frames; ++i)
            {
                const float l = left[static_cast<std::size_t>(i)], r = right[static_cast<std::size_t>(i)];
                if (!std::isfinite(l) || !std::isfinite(r))
                {
                    nonFinite.fetch_add(1);
                    break;
                }
                peak = std::max({peak, std::fabs(l), std::fabs(r)});
            }
            blocks.fetch_add(1);
        }
    }
};

/** Full states restored `restores` times, alternating, on the test's (main) thread while the audio thread
    automates, plays and renders in host blocks of frames at rate. Small blocks render most spans
    held (through the layers' held-span plans) between ticks, so each restore has a plan to end. */
void restoreWhileAutomating(int restores, float rate = 48000.0f, int frames = 128)
{
    Environment env;
    Content c = packedDefaultContent("restore-concurrency");
    Znt::V3SPERA* engine = env.open(c);
    ASSERT_NE(engine->getInstrument(), nullptr);
    ASSERT_GE(engine->parameterValues.size(), static_cast<std::size_t>(automated));
    engine->dispatcher(effSetSampleRate, 0, 0, nullptr, rate);
    engine->dispatcher(effSetBlockSize, 0, frames, nullptr, 0.0f);
    engine->dispatcher(effMainsChanged, 0, 1, nullptr, 0.0f);

    // Two full states to alternate: the initial preset, and another preset with other values.
    const std::string first = chunkOf(*engine);
    engine->loadPresetFile("fm-bell.zntp", "", false);
    engine->setParameter(0, 0.3f);
    engine->setParameter(2, 0.75f);
    const std::string second = chunkOf(*engine);
    ASSERT_GT(first.size(), 100u);
    ASSERT_NE(first, second);

    AudioSide audio;
    audio.effect = engine->getAeffect();
    audio.frames = frames;
    std::thread audioThread([&audio] { audio.run(); });
    for (int r = 0; r < restores; ++r)
    {
        std::string text = r % 2 == 0 ? second : first;
        engine->dispatcher(effSetChunk, 0, static_cast<VstIntPtr>(text.size()), text.data(), 0.0f);
        // Let the audio thread render some blocks between restores, as a host's undo does.
        const int seen = audio.blocks.load();
        if (!V3Test::waitUntil([&] { return audio.blocks.load() >= seen + 2; }))
        {
            audio.stop = true;
            audioThread.join();
            FAIL() << "the audio thread stopped rendering at restore " << r;
        }
    }
    // The audio thread renders on after the last restore: what it set last must reach the modules.
    const int after = audio.blocks.load();
    const bool rendered = V3Test::waitUntil([&] { return audio.blocks.load() >= after + 4; });
    audio.stop = true;
    audioThread.join();
    ASSERT_TRUE(rendered) << "the audio thread stopped rendering after the last restore";

    EXPECT_EQ(audio.nonFinite.load(), 0) << "blocks with non-finite output";
    // One note at a time, at most full level: notes that began and ended while a restore held
    // the render are not replayed together after it (that burst reached 25-35).
    EXPECT_LT(audio.peak, 4.0f) << "a burst after a restore";
    EXPECT_GT(audio.blocks.load(), restores * 2);
    // Read the values back from the modules: the host's last automation is what they hold (the
    // two transposes, of 25 steps, at the nearest step: within half of 1/24).
    engine->notifyPresetChanged();
    for (int p = 0; p < automated; ++p)
        EXPECT_NEAR(engine->getParameter(p), audio.last[static_cast<std::size_t>(p)], 1.0f / 48.0f + 1e-4f) << "parameter " << p;
    engine->dispatcher(effMainsChanged, 0, 0, nullptr, 0.0f);
    Environment::close(engine);
}

// The crash this guards: automation went straight into the modules that a restore was deleting
// and rebuilding. Now changes made while a restore runs are held and go in after it.
TEST(EngineRestoreConcurrency, RestoresOnTheMainThreadWhileTheAudioThreadAutomates)
{
    restoreWhileAutomating(150);
    for (const int frames : {1, 16})
    {
        SCOPED_TRACE("blocks of " + std::to_string(frames));
        restoreWhileAutomating(60, 48000.0f, frames);
    }
}

TEST(EngineRestoreConcurrency, SoakRestoresWhileAutomating)
{
    restoreWhileAutomating(3000);
    const std::pair<float, int> forms[] = {{22050.0f, 1}, {44100.0f, 37}, {96000.0f, 3}, {192000.0f, 1}, {192000.0f, 8192}};
    for (const auto& [rate, frames] : forms)
    {
        SCOPED_TRACE(std::to_string(rate) + " Hz, blocks of " + std::to_string(frames));
        restoreWhileAutomating(300, rate, frames);
    }
}
} // namespace
