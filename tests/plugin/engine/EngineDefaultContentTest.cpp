// The engine on the shipped default content, driven as a host drives it through the VST 2.4
// interface: host parameter values reach the sound, a state restored into a new instance gives
// back its values and its sound, and every host rate renders.

#include "tests/plugin/engine/EngineFixture.h"

#include "engine/instrument/ZntInstrument.h"

#include <chrono>
#include <cmath>

namespace
{
using namespace EngineTest;

/** The default content, packed as shipped, in a temporary data folder. */
Content defaultContent(const std::string& name)
{
    return packedDefaultContent(name);
}

/** Renders frames in blocks with a C major chord held for the first half; returns the left
    and right channels one after the other. */
std::vector<float> renderChord(Znt::V3SPERA& engine, int frames, int block)
{
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    float* outputs[] = {left.data(), right.data()};
    VstEventsPtr events = allocateVstEvents(8);
    std::vector<VstMidiEvent> store(8);
    std::vector<float> out;
    auto send = [&](bool on) {
        const int notes[] = {60, 64, 67};
        for (int i = 0; i < 3; ++i)
        {
            VstMidiEvent& e = store[static_cast<std::size_t>(i)];
            e = VstMidiEvent{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.midiData[0] = static_cast<char>(on ? 0x90 : 0x80);
            e.midiData[1] = static_cast<char>(notes[i]);
            e.midiData[2] = static_cast<char>(on ? 100 : 0);
            events->events[i] = reinterpret_cast<VstEvent*>(&e);
        }
        events->numEvents = 3;
        engine.processEvents(events.get());
    };
    for (int done = 0; done < frames; done += block)
    {
        if (done == 0)
            send(true);
        else if (done / block == frames / block / 2)
            send(false);
        engine.processReplacing(nullptr, outputs, block);
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
    }
    return out;
}

double rms(const std::vector<float>& audio)
{
    double sum = 0.0;
    for (float x : audio)
        sum += static_cast<double>(x) * x;
    return audio.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(audio.size()));
}

/** A host value through the effect record, as the bridge sends it. */
void hostSet(Znt::V3SPERA& engine, int index, float value)
{
    AEffect* effect = engine.getAeffect();
    effect->setParameter(effect, index, value);
}

Znt::V3SPERA* start(Environment& env, const Content& c, float rate)
{
    Znt::V3SPERA* engine = env.open(c);
    engine->setSampleRate(rate);
    engine->setBlockSize(256);
    engine->resume();
    return engine;
}

void stop(Znt::V3SPERA* engine)
{
    engine->suspend();
    Environment::close(engine);
}

TEST(EngineDefaultContent, HostLevelScalesTheSound)
{
    Environment env;
    Content c = defaultContent("level");
    auto* engine = start(env, c, 44100.0f);
    ASSERT_NE(engine->getInstrument(), nullptr);
    hostSet(*engine, 0, 1.0f);
    const double loud = rms(renderChord(*engine, 8192, 256));
    hostSet(*engine, 0, 0.25f);
    // The first take's release and the output gain's 20 ms glide die away before the second.
    (void)renderChord(*engine, 44100, 256);
    const double quiet = rms(renderChord(*engine, 8192, 256));
    ASSERT_GT(loud, 1.0e-3);
    EXPECT_NEAR(quiet / loud, 0.25, 0.03) << "the host's Level must reach the instrument's level";
    stop(engine);
}

TEST(EngineDefaultContent, StateRestoredIntoANewInstanceKeepsValuesAndSound)
{
    Environment env;
    Content c = defaultContent("restore");
    std::string state;
    std::vector<float> original;
    {
        auto* engine = start(env, c, 44100.0f);
        engine->setParameter(0, 0.8f);
        engine->setParameter(1, 0.3f);
        engine->setParameter(2, 0.6f);
        void* data = nullptr;
        const VstInt32 size = engine->getChunk(&data);
        ASSERT_GT(size, 0);
        state.assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
        original = renderChord(*engine, 8192, 256);
        stop(engine);
    }
    auto* restored = start(env, c, 44100.0f);
    restored->setChunk(state.data(), static_cast<VstInt32>(state.size()));
    const float expected[] = {0.8f, 0.3f, 0.6f};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(restored->getParameter(i), expected[i], 1.0e-6f) << "parameter " << i;
    const auto again = renderChord(*restored, 8192, 256);
    ASSERT_EQ(again.size(), original.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < again.size(); ++i)
        worst = std::max(worst, std::fabs(again[i] - original[i]));
    EXPECT_LT(worst, 1.0e-6f) << "the restored instance renders what the saved one did";
    stop(restored);
}

// A host that opens the plug-in again finds the settings file as the last session left it:
// loading, playing and closing change no setting, so nothing is written.
TEST(EngineDefaultContent, AnotherSessionLeavesTheSettingsFileUnwritten)
{
    Environment env;
    Content c = defaultContent("settings");
    stop(start(env, c, 44100.0f));
    std::vector<fs::path> found;
    for (const fs::path& root : {env.userData, c.root})
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.path().filename() == "config.json")
                found.push_back(entry.path());
    ASSERT_EQ(found.size(), 1u) << "the first session writes one settings file";
    // Dated far back: a write (which replaces the file) would give it the current time.
    const auto old = fs::file_time_type(std::chrono::seconds(1000));
    fs::last_write_time(found[0], old);

    auto* engine = start(env, c, 44100.0f);
    EXPECT_GT(rms(renderChord(*engine, 8192, 256)), 1.0e-3);
    stop(engine);
    EXPECT_EQ(fs::last_write_time(found[0]), old) << found[0] << " was written again";
}

TEST(EngineDefaultContent, EveryHostRateRenders)
{
    Environment env;
    Content c = defaultContent("rates");
    auto* engine = start(env, c, 44100.0f);
    for (float rate : {22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        engine->suspend();
        engine->setSampleRate(rate);
        engine->resume();
        const auto audio = renderChord(*engine, static_cast<int>(rate * 0.1f), 256);
        EXPECT_GT(rms(audio), 1.0e-3) << rate << " Hz";
        for (float x : audio)
            ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 4.0f) << rate << " Hz";
    }
    stop(engine);
}
} // namespace
