// Switching presets while playing, on the packed default content: a preset load ends the notes
// held across it, and notes struck while it runs (their MIDI is kept, not dropped) sound once it
// is done.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/instrument/ZntInstrument.h"
#include "kernel/MidiEvents.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace PresetSwitchTest
{
using namespace EngineTest;

constexpr int kSwitchBlock = 64;

/** Note events (on with velocity 100, or off) for the start of the next block. The engine keeps
    the host's event list until that block: the list lives here until the next send. */
struct NoteSender
{
    VstEventsPtr events = allocateVstEvents(8);
    std::vector<VstMidiEvent> store = std::vector<VstMidiEvent>(8);

    void operator()(Znt::V3SPERA& engine, std::initializer_list<int> keys, bool on)
    {
        int n = 0;
        for (const int key : keys)
        {
            Tolvane::makeVstMidiEvent(store[static_cast<std::size_t>(n)], on ? 0x90 : 0x80, static_cast<std::uint8_t>(key),
                                      on ? 100 : 0, 0, 0);
            events->events[n] = reinterpret_cast<VstEvent*>(&store[static_cast<std::size_t>(n)]);
            ++n;
        }
        events->numEvents = n;
        engine.processEvents(events.get());
    }
};

/** The loudest sample of a block. */
float renderBlock(Znt::V3SPERA& engine)
{
    std::vector<float> left(kSwitchBlock), right(kSwitchBlock);
    float* outputs[] = {left.data(), right.data()};
    engine.processReplacing(nullptr, outputs, kSwitchBlock);
    float peak = 0.0f;
    for (int i = 0; i < kSwitchBlock; ++i)
        peak = std::max({peak, std::fabs(left[static_cast<std::size_t>(i)]), std::fabs(right[static_cast<std::size_t>(i)])});
    return peak;
}

/** The loudest sample of the next blocks. */
float renderBlocks(Znt::V3SPERA& engine, int count)
{
    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, renderBlock(engine));
    return peak;
}

Znt::V3SPERA* startPlaying(Environment& env, const Content& c)
{
    Znt::V3SPERA* engine = env.open(c);
    engine->setSampleRate(48000.0f);
    engine->setBlockSize(kSwitchBlock);
    engine->resume();
    return engine;
}

constexpr float kHeard = 0.01f;
} // namespace PresetSwitchTest

using namespace PresetSwitchTest;

// A preset load ends the notes held across it (it cuts every voice), for each shipped preset and
// also when the preset loaded is the one already playing: nothing sounds after it until keys are
// struck again, and those sound in the new preset at once.
TEST(EnginePresetSwitch, KeysHeldAcrossALoadEndWithIt)
{
    Environment env;
    const Content c = packedDefaultContent("switch-held");
    Znt::V3SPERA* engine = startPlaying(env, c);
    NoteSender sendNotes;
    for (const std::string preset : {"saw-otaf.zntp", "detuned-pad.zntp", "wavetable-formant.zntp", "string-split.zntp",
                                     "fm-bell.zntp", "saw-lead.zntp", "saw-lead.zntp"})
    {
        SCOPED_TRACE(preset);
        sendNotes(*engine, {40, 52, 60, 64, 67}, true);
        ASSERT_GT(renderBlocks(*engine, 40), kHeard) << "the chord is silent before the load";
        engine->loadPresetFile(preset, "", false);
        // Past the load's own fade and the longest effect tail of these presets.
        renderBlocks(*engine, 8);
        EXPECT_LT(renderBlocks(*engine, 40), 1.0e-6f) << "a key held across the load sounded again after it";
        sendNotes(*engine, {40, 52, 60, 64, 67}, false);
        renderBlocks(*engine, 2);
        // The slowest attack of the shipped presets (a pad's 51 ms fade-in) is under way within
        // 10 ms.
        sendNotes(*engine, {40, 52, 60, 64, 67}, true);
        EXPECT_GT(renderBlocks(*engine, 8), kHeard) << "the chord struck again after the load is silent";
        sendNotes(*engine, {40, 52, 60, 64, 67}, false);
        renderBlocks(*engine, 1500); // the longest release dies away
    }
    engine->suspend();
    Environment::close(engine);
}

// A note struck while a load holds the render off (blocks render silence meanwhile) sounds once
// the load is done: its MIDI is kept, not dropped.
TEST(EnginePresetSwitch, NotesStruckDuringALoadSoundOnceItIsDone)
{
    Environment env;
    const Content c = packedDefaultContent("switch-during");
    Znt::V3SPERA* engine = startPlaying(env, c);
    NoteSender sendNotes; // used by the audio thread alone
    std::atomic<bool> loading{true};
    std::atomic<bool> struck{false};
    std::atomic<int> silentWhileLoading{0};
    std::thread audio([&] {
        // The render, as a host's audio thread runs it, until the load is over: the first time
        // it finds the render held off it strikes a note.
        while (loading.load())
        {
            Znt::ZntInstrument* instrument = engine->getInstrument();
            if (!struck.load() && instrument != nullptr && instrument->isRenderSuspended())
            {
                sendNotes(*engine, {62}, true);
                struck = true;
            }
            if (renderBlock(*engine) == 0.0f)
                ++silentWhileLoading;
        }
    });
    for (int i = 0; i < 20 && !struck.load(); ++i)
        engine->loadPresetFile(i % 2 == 0 ? "saw-otaf.zntp" : "saw-lead.zntp", "", false);
    loading = false;
    audio.join();
    ASSERT_TRUE(struck.load()) << "the render never found a load holding it off in 20 loads";
    EXPECT_GT(silentWhileLoading.load(), 0);
    EXPECT_GT(renderBlocks(*engine, 10), kHeard) << "the note struck during the load did not sound after it";
    const Znt::ZntInstrument* instrument = engine->getInstrument();
    EXPECT_EQ(instrument->getDroppedMidiCount(), 0);
    engine->suspend();
    Environment::close(engine);
}

// A note struck while a load runs but before it holds the render off (the wavetable preset
// builds its tables first, tens of milliseconds while the old sound plays) sounds in the new
// preset once the load is done: the swap that cuts every voice does not take it along.
TEST(EnginePresetSwitch, NotesStruckBeforeTheSwapSoundOnceTheLoadIsDone)
{
    Environment env;
    const Content c = packedDefaultContent("switch-before-swap");
    Znt::V3SPERA* engine = startPlaying(env, c);
    NoteSender sendNotes; // used by the audio thread alone
    int struckLoads = 0;
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        std::atomic<bool> loading{true};
        std::atomic<bool> struck{false};
        std::atomic<bool> renderRan{false};
        std::thread audio([&] {
            // The render, as a host's audio thread runs it, until the load is over: the first
            // time it finds a load under way with the render running, it strikes a note.
            while (loading.load())
            {
                Znt::ZntInstrument* instrument = engine->getInstrument();
                if (!struck.load() && instrument->isPresetSwapPending() && !instrument->isRenderSuspended())
                {
                    sendNotes(*engine, {62}, true);
                    struck = true;
                }
                renderBlock(*engine);
                renderRan = true;
            }
        });
        while (!renderRan.load())
            std::this_thread::yield();
        engine->loadPresetFile(i % 2 == 0 ? "wavetable-formant.zntp" : "saw-lead.zntp", "", false);
        loading = false;
        audio.join();
        if (!struck.load())
            continue; // the load ran between two blocks
        ++struckLoads;
        EXPECT_GT(renderBlocks(*engine, 10), kHeard) << "the note struck during the load did not sound after it";
        sendNotes(*engine, {62}, false);
        renderBlocks(*engine, 1500);
    }
    EXPECT_GE(struckLoads, 2) << "the render met no load under way outside the swap";
    engine->suspend();
    Environment::close(engine);
}


namespace PresetSwitchTest
{
/** How a preset switch meets a sounding chord. */
enum class Switch
{
    LoadBetweenBlocks,  ///< the load runs between two blocks, as a host's quick main thread
    StateBetweenBlocks, ///< a host restores a state between two blocks
    LoadWhileRendering, ///< blocks render while the load holds the render off
};

/** Renders a block into the take and returns its last frame's larger sample. */
float renderInto(Znt::V3SPERA& engine, std::vector<float>& take)
{
    std::vector<float> left(kSwitchBlock), right(kSwitchBlock);
    float* outputs[] = {left.data(), right.data()};
    engine.processReplacing(nullptr, outputs, kSwitchBlock);
    for (int i = 0; i < kSwitchBlock; ++i)
    {
        take.push_back(left[static_cast<std::size_t>(i)]);
        take.push_back(right[static_cast<std::size_t>(i)]);
    }
    return std::max(std::fabs(left.back()), std::fabs(right.back()));
}

/** The largest step from one frame to the next of a channel, from frame `from` on. */
float largestStep(const std::vector<float>& take, std::size_t from)
{
    float step = 0.0f;
    for (std::size_t i = 2 * std::max<std::size_t>(from, 1); i < take.size(); ++i)
        step = std::max(step, std::fabs(take[i] - take[i - 2]));
    return step;
}
} // namespace PresetSwitchTest

// A preset switch cuts the chord that sounds, but the host hears it fade (a few milliseconds),
// not the step from its last sample to silence: a click of the sound's own level, several times
// the steepest slope of a soft pad. Each way a switch comes, for each shipped preset, switched
// at a frame where the sound is loud.
TEST(EnginePresetSwitch, TheSoundASwitchCutsFadesWithoutAStep)
{
    Environment env;
    const Content c = packedDefaultContent("switch-fade");
    Znt::V3SPERA* engine = startPlaying(env, c);
    NoteSender sendNotes;
    engine->loadPresetFile("saw-lead.zntp", "", false);
    void* data = nullptr;
    const VstInt32 size = engine->getChunk(&data);
    const std::string state(static_cast<const char*>(data), static_cast<std::size_t>(size));
    const std::vector<std::string> presets = V3Test::shortForm() ? std::vector<std::string>{"saw-otaf.zntp", "string-split.zntp"}
                                                                 : shippedPresets();
    for (const Switch way : {Switch::LoadBetweenBlocks, Switch::StateBetweenBlocks, Switch::LoadWhileRendering})
        for (const std::string& preset : presets)
        {
            SCOPED_TRACE(preset + " switched in way " + std::to_string(static_cast<int>(way)));
            engine->loadPresetFile(preset, "", false);
            sendNotes(*engine, {48, 55, 60, 64}, true);
            std::vector<float> take;
            float peak = 0.0f;
            for (int i = 0; i < 120; ++i)
                peak = std::max(peak, renderInto(*engine, take));
            // On to a block that ends loud, so the step a cut would leave is large.
            float last = 0.0f;
            for (int i = 0; i < 200 && last < 0.5f * peak; ++i)
                last = renderInto(*engine, take);
            ASSERT_GT(last, 0.01f) << "the chord is silent";
            const std::size_t cut = take.size() / 2;
            if (way == Switch::LoadWhileRendering)
            {
                Znt::ZntInstrument::ScopedSuspension hold(*engine->getInstrument());
                for (int i = 0; i < 3; ++i)
                    renderInto(*engine, take);
                engine->loadPresetFile("saw-lead.zntp", "", false);
                renderInto(*engine, take);
            }
            else if (way == Switch::StateBetweenBlocks)
                engine->setChunk(const_cast<char*>(state.data()), static_cast<VstInt32>(state.size()));
            else
                engine->loadPresetFile("saw-lead.zntp", "", false);
            for (int i = 0; i < 30; ++i)
                renderInto(*engine, take);
            EXPECT_LT(largestStep(take, cut), 0.05f * last) << "the switch stepped from " << last << " towards silence";
            EXPECT_EQ(std::fabs(take.back()) + std::fabs(take[take.size() - 2]), 0.0f) << "the fade did not end";
            sendNotes(*engine, {48, 55, 60, 64}, false);
            renderBlocks(*engine, 10);
        }
    engine->suspend();
    Environment::close(engine);
}
