// The bundle as a musician's host drives it through a session: presets that reach the host,
// an offline export, a project reopened, bypass while notes ring, the pedal held across a
// preset change, the song position moved back and the host's rate changed while a note rings, a
// macro saved mid-move and restored into a second instance.
#include "BundleHost.h"
#include "tests/plugin/product/BundleBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
class HostSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Only the bundle's own content, as in the other bundle tests.
        BundleBuffers::useOwnHome("vst3-host-session-home");
    }

    static std::string presetText(const std::string& name)
    {
        const char* source = std::getenv("V3_SOURCE_DIR");
        std::ifstream in(std::filesystem::path(source != nullptr ? source : ".") / "content" / "presets" / (name + ".json"));
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_FALSE(text.str().empty()) << name;
        return text.str();
    }

    static juce::MemoryBlock stateHolding(juce::AudioPluginInstance& plugin, const std::string& text)
    {
        auto state = Vst3Host::stateHoldingEngineText(plugin, text);
        EXPECT_TRUE(state.has_value());
        return state ? *state : juce::MemoryBlock();
    }

    static void restore(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
    {
        plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }

    static float peak(const juce::AudioBuffer<float>& audio, int from, int to)
    {
        float p = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = std::max(0, from); i < std::min(to, audio.getNumSamples()); ++i)
                p = std::max(p, std::abs(audio.getSample(c, i)));
        return p;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

// The hidden "Volume" mirrors Master Level, and the host may not automate it: the plug-in
// ignores what the host sends it. The host kept showing the Volume it sent, and the one from
// before Master Level moved.
TEST_F(HostSession, TheHiddenVolumeShowsTheMasterLevelAndRefusesTheHostsWrites)
{
    auto plugin = BundleBuffers::loadPrepared(V3_VST3_BUNDLE, 44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    const auto& parameters = plugin->getParameters();
    ASSERT_GE(parameters.size(), 7);
    auto* level = parameters[0];
    auto* volume = parameters[6];
    ASSERT_EQ(volume->getName(64), "Volume");
    EXPECT_FALSE(volume->isAutomatable());
    restore(*plugin, stateHolding(*plugin, presetText("string-split")));
    EXPECT_NE(level->getValue(), 1.0f);
    EXPECT_EQ(volume->getValue(), level->getValue());

    // The host writes Volume: the plug-in keeps its master level, and the host's view returns to it.
    const float kept = level->getValue();
    volume->setValueNotifyingHost(0.2f);
    Vst3Host::render(*plugin, {}, 1024, 512);
    Vst3Host::settle(300);
    EXPECT_EQ(level->getValue(), kept) << "a write to the read-only mirror moved the master level";
    EXPECT_EQ(volume->getValue(), kept) << "the host still shows the value the plug-in refused";

    // The host moves Master Level: its mirror follows in the host's view.
    level->setValueNotifyingHost(0.4f);
    Vst3Host::render(*plugin, {}, 1024, 512);
    Vst3Host::settle(300);
    EXPECT_EQ(volume->getValue(), level->getValue());
}

// An offline export: the non-realtime flag on, blocks of the host's choosing one after the
// other with no pause; the bytes are those of the realtime pass of the same song.
TEST_F(HostSession, AnOfflineExportRendersTheBytesOfTheRealtimePass)
{
    struct Transport final : juce::AudioPlayHead
    {
        juce::int64 at = 0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setBpm(128.0);
            position.setTimeSignature(TimeSignature{4, 4});
            position.setIsPlaying(true);
            position.setTimeInSamples(at);
            position.setPpqPosition(static_cast<double>(at) / 44100.0 * 128.0 / 60.0);
            return position;
        }
    };
    const auto song = [&](const char* preset, bool offline, const std::vector<int>& blocks) {
        auto plugin = BundleBuffers::loadPrepared(V3_VST3_BUNDLE, 44100.0, 2048);
        juce::AudioBuffer<float> out(2, 3 * 44100);
        out.clear();
        if (plugin == nullptr)
            return out;
        restore(*plugin, stateHolding(*plugin, presetText(preset)));
        Transport transport;
        plugin->setPlayHead(&transport);
        plugin->setNonRealtime(offline);
        std::size_t next = 0;
        for (int at = 0; at < out.getNumSamples();)
        {
            const int frames = std::min(blocks[next++ % blocks.size()], out.getNumSamples() - at);
            juce::AudioBuffer<float> block(2, frames);
            block.clear();
            juce::MidiBuffer midi;
            for (const int start : {0, 44100})
                for (const int note : {48, 55, 63})
                    for (const auto& [when, on] : {std::pair{start + 100, true}, std::pair{start + 30000, false}})
                        if (when >= at && when < at + frames)
                            midi.addEvent(on ? juce::MidiMessage::noteOn(1, note, 0.9f) : juce::MidiMessage::noteOff(1, note),
                                          when - at);
            transport.at = at;
            plugin->processBlock(block, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom(c, at, block, c, 0, frames);
            at += frames;
            if (!offline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return out;
    };
    for (const char* preset : {"lead-synced-delay", "lfo-swept-pad"})
    {
        SCOPED_TRACE(preset);
        const auto realtime = song(preset, false, {512});
        ASSERT_GT(peak(realtime, 0, realtime.getNumSamples()), 0.01f);
        EXPECT_TRUE(BundleBuffers::same(realtime, song(preset, true, {512}))) << "offline, same blocks";
        EXPECT_TRUE(BundleBuffers::same(realtime, song(preset, true, {2048, 1, 777, 64, 2000, 333})))
            << "offline, the host's blocks";
    }
}

// A project reopened: the state is restored before prepare, and prepare comes twice with other
// rates and blocks before the first block. It plays as an instance prepared once and restored.
TEST_F(HostSession, AProjectReopenedPlaysAsTheSavedOne)
{
    juce::MidiBuffer chord;
    for (const int note : {50, 57, 62})
    {
        chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 64);
        chord.addEvent(juce::MidiMessage::noteOff(1, note), 30000);
    }
    for (const char* preset : {"lead-synced-delay", "pad-stereo-reverb"})
    {
        SCOPED_TRACE(preset);
        auto saved = BundleBuffers::loadPrepared(V3_VST3_BUNDLE, 48000.0, 512);
        ASSERT_NE(saved, nullptr);
        restore(*saved, stateHolding(*saved, presetText(preset)));
        juce::MemoryBlock project;
        saved->getStateInformation(project);
        const auto expected = Vst3Host::render(*saved, chord, 48000, 512);
        ASSERT_GT(peak(expected, 0, 48000), 0.01f);

        juce::String error;
        auto reopened = Vst3Host::loadBundle(juce::File(V3_VST3_BUNDLE), 48000.0, 512, error);
        ASSERT_NE(reopened, nullptr) << error;
        restore(*reopened, project);
        // (Each prepareToPlay sets the processing up anew; setPlayConfigDetails before the
        // second would make JUCE's host side take it as done and skip it.)
        reopened->setPlayConfigDetails(0, 2, 96000.0, 64);
        reopened->prepareToPlay(96000.0, 64);
        reopened->prepareToPlay(48000.0, 512);
        EXPECT_TRUE(BundleBuffers::same(expected, Vst3Host::render(*reopened, chord, 48000, 512)));
    }
}

// Bypass switched on and off while a chord is held: no click either way, and the chord that
// was held through the bypass sounds on after it, released as usual.
TEST_F(HostSession, BypassWhileAChordRingsFadesBothWays)
{
    auto plugin = BundleBuffers::loadPrepared(V3_VST3_BUNDLE, 48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    restore(*plugin, stateHolding(*plugin, presetText("detuned-pad")));
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    juce::MidiBuffer on, off;
    for (const int note : {48, 55, 60})
    {
        on.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        off.addEvent(juce::MidiMessage::noteOff(1, note), 0);
    }
    const auto steadyStep = [](const juce::AudioBuffer<float>& audio, int from, int to) {
        float step = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = std::max(1, from); i < std::min(to, audio.getNumSamples()); ++i)
                step = std::max(step, std::abs(audio.getSample(c, i) - audio.getSample(c, i - 1)));
        return step;
    };
    const auto held = Vst3Host::render(*plugin, on, 48000, 256);
    ASSERT_GT(peak(held, 24000, 48000), 0.02f);
    const float usual = steadyStep(held, 24000, 48000);

    bypass->setValueNotifyingHost(1.0f);
    const auto bypassed = Vst3Host::render(*plugin, {}, 24000, 256);
    EXPECT_LT(steadyStep(bypassed, 0, 2048), 2.0f * usual) << "a click going into the bypass";
    EXPECT_EQ(peak(bypassed, 2048, 24000), 0.0f);
    bypass->setValueNotifyingHost(0.0f);
    const auto back = Vst3Host::render(*plugin, {}, 24000, 256);
    EXPECT_LT(steadyStep(back, 0, 4096), 2.0f * usual) << "a click coming out of the bypass";
    EXPECT_GT(peak(back, 12000, 24000), 0.5f * peak(held, 24000, 48000)) << "the held chord went quiet";
    const auto released = Vst3Host::render(*plugin, off, 6 * 48000, 256);
    EXPECT_EQ(peak(released, 5 * 48000, 6 * 48000), 0.0f) << "a note stuck after the bypass";
}

// The sustain pedal held while the host loads another preset, then lifted: nothing sounds on.
TEST_F(HostSession, APedalHeldAcrossAPresetChangeLeavesNoNoteStuck)
{
    auto plugin = BundleBuffers::loadPrepared(V3_VST3_BUNDLE, 44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    restore(*plugin, stateHolding(*plugin, presetText("detuned-pad")));
    juce::MidiBuffer down;
    down.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0);
    for (const int note : {52, 59, 64})
    {
        down.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 10);
        down.addEvent(juce::MidiMessage::noteOff(1, note), 5000);
    }
    EXPECT_GT(peak(Vst3Host::render(*plugin, down, 22050, 512), 11025, 22050), 0.01f) << "the pedal holds the chord";
    restore(*plugin, stateHolding(*plugin, presetText("saw-lead")));
    juce::MidiBuffer played;
    played.addEvent(juce::MidiMessage::noteOn(1, 67, 0.8f), 10);
    played.addEvent(juce::MidiMessage::noteOff(1, 67), 4000);
    EXPECT_GT(peak(Vst3Host::render(*plugin, played, 22050, 512), 0, 22050), 0.01f) << "the new preset plays";
    juce::MidiBuffer up;
    up.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 0);
    const auto after = Vst3Host::render(*plugin, up, 5 * 44100, 512);
    EXPECT_EQ(peak(after, 4 * 44100, 5 * 44100), 0.0f) << "a note sounds on after the pedal came up";
}

// The song position jumps back (a loop, the user's click in the ruler) while tempo-synced
// modulation and delays run: no burst, and the song plays on as before.
TEST_F(HostSession, TheSongPositionMovedBackCausesNoBurst)
{
    struct Transport final : juce::AudioPlayHead
    {
        double ppq = 0.0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo position;
            position.setBpm(120.0);
            position.setTimeSignature(TimeSignature{4, 4});
            position.setIsPlaying(true);
            position.setPpqPosition(ppq);
            position.setTimeInSamples(static_cast<juce::int64>(ppq * 22050.0));
            position.setTimeInSeconds(ppq * 0.5);
            return position;
        }
    };
    for (const char* preset : {"lead-synced-delay", "lfo-swept-pad", "pad-stereo-reverb"})
    {
        SCOPED_TRACE(preset);
        auto plugin = BundleBuffers::loadPrepared(V3_VST3_BUNDLE, 44100.0, 512);
        ASSERT_NE(plugin, nullptr);
        restore(*plugin, stateHolding(*plugin, presetText(preset)));
        Transport transport;
        plugin->setPlayHead(&transport);
        juce::AudioBuffer<float> out(2, 6 * 44100);
        out.clear();
        double ppq = 0.0;
        for (int at = 0; at + 512 <= out.getNumSamples(); at += 512)
        {
            juce::AudioBuffer<float> block(2, 512);
            block.clear();
            juce::MidiBuffer midi;
            // A note every beat (22050 frames), each held half a beat.
            for (int i = 0; i < 512; ++i)
            {
                if ((at + i) % 22050 == 100)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 57 + ((at + i) / 22050) % 5, 0.8f), i);
                if ((at + i) % 22050 == 11125)
                    midi.addEvent(juce::MidiMessage::noteOff(1, 57 + ((at + i) / 22050) % 5), i);
            }
            transport.ppq = ppq;
            plugin->processBlock(block, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom(c, at, block, c, 0, 512);
            ppq += 512.0 / 22050.0;
            // Every two seconds the loop jumps back to its start.
            if ((at / 512) % 172 == 171)
                ppq = 0.0;
        }
        ASSERT_TRUE(BundleBuffers::finiteWithin(out, 4.0f));
        const float steady = peak(out, 0, 2 * 44100);
        ASSERT_GT(steady, 0.01f);
        EXPECT_LT(peak(out, 2 * 44100, out.getNumSamples()), 2.0f * steady) << "a burst after the jump";
    }
}


// The host switches the processing off and on again at another rate (a project's rate changed,
// the audio device switched) while a note is held by the pedal, and back, twice: the note
// and the tail of the rate before are gone, the pedal lifted after finds nothing to end, and
// the next phrase plays as in an instance started at that rate. A voice kept across the
// change would ring on at the increments of the rate before.
TEST_F(HostSession, ARateChangeWhileThePedalHoldsANotePlaysOnAsAFreshInstance)
{
    juce::MidiBuffer held;
    held.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 0);
    held.addEvent(juce::MidiMessage::noteOn(1, 57, 0.8f), 10);
    held.addEvent(juce::MidiMessage::noteOff(1, 57), 5000);
    juce::MidiBuffer up;
    up.addEvent(juce::MidiMessage::controllerEvent(1, 64, 0), 0);
    for (const char* preset : {"saw-lead", "pad-stereo-reverb"})
    {
        SCOPED_TRACE(preset);
        auto plugin = BundleBuffers::loadPrepared(V3_VST3_BUNDLE, 44100.0, 512);
        ASSERT_NE(plugin, nullptr);
        const auto state = stateHolding(*plugin, presetText(preset));
        restore(*plugin, state);
        ASSERT_GT(peak(Vst3Host::render(*plugin, held, 22050, 512), 11025, 22050), 0.01f) << "the pedal holds the note";
        for (const double rate : {96000.0, 44100.0, 96000.0})
        {
            SCOPED_TRACE(rate);
            const int second = static_cast<int>(rate);
            // What the host sends after the change: silence, the pedal lifted, the phrase.
            struct Take
            {
                juce::AudioBuffer<float> rest, lifted, phrase;
            };
            const auto afterChange = [&](juce::AudioPluginInstance& instance) {
                Take take;
                take.rest = Vst3Host::render(instance, {}, second / 2, 512);
                take.lifted = Vst3Host::render(instance, up, second, 512);
                take.phrase = Vst3Host::render(instance, held, second, 512);
                return take;
            };
            plugin->releaseResources();
            plugin->prepareToPlay(rate, 512);
            const Take changed = afterChange(*plugin);
            EXPECT_LT(peak(changed.rest, 0, second / 2), 1.0e-6f) << "the note rings on";
            EXPECT_LT(peak(changed.lifted, 0, second), 1.0e-6f) << "the pedal lifted ends a sound";

            auto fresh = BundleBuffers::loadPrepared(V3_VST3_BUNDLE, rate, 512);
            ASSERT_NE(fresh, nullptr);
            restore(*fresh, state);
            Vst3Host::settle();
            const Take started = afterChange(*fresh);
            EXPECT_GT(peak(started.phrase, 0, second), 0.01f);
            EXPECT_TRUE(BundleBuffers::same(changed.phrase, started.phrase))
                << "the phrase after the change plays otherwise than in an instance started at the rate";
            // The phrase's own pedal comes up before the next change.
            Vst3Host::render(*plugin, up, 512, 512);
        }
    }
}

// A macro the user is moving when the host saves: the state holds the value it reached, and a
// second instance restored from it plays byte for byte what the first plays from it.
TEST_F(HostSession, AMacroSavedMidMoveRestoresIntoASecondInstanceByteForByte)
{
    auto a = BundleBuffers::loadPrepared(V3_VST3_BUNDLE, 44100.0, 512);
    ASSERT_NE(a, nullptr);
    restore(*a, stateHolding(*a, presetText("lfo-swept-pad")));
    int macro = -1;
    for (int i = 0; i < a->getParameters().size(); ++i)
        if (a->getParameters()[i]->getName(64) == "Macro 1")
            macro = i;
    ASSERT_GE(macro, 0);
    juce::MidiBuffer chord;
    for (const int note : {48, 60, 64})
        chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    (void)Vst3Host::render(*a, chord, 4096, 512);
    auto* p = a->getParameters()[macro];
    p->beginChangeGesture();
    for (int s = 0; s < 10; ++s)
    {
        p->setValueNotifyingHost(0.05f * s);
        (void)Vst3Host::render(*a, {}, 64, 64);
    }
    p->setValueNotifyingHost(0.61f);
    juce::MemoryBlock state;
    a->getStateInformation(state);
    p->endChangeGesture();
    auto b = BundleBuffers::loadPrepared(V3_VST3_BUNDLE, 44100.0, 512);
    ASSERT_NE(b, nullptr);
    restore(*b, state);
    EXPECT_EQ(b->getParameters()[macro]->getValue(), 0.61f);
    juce::MemoryBlock again;
    b->getStateInformation(again);
    EXPECT_TRUE(again == state) << "the second instance saves another state";
    // The first instance's keys are up again before its own state comes back.
    juce::MidiBuffer offs;
    for (const int note : {48, 60, 64})
        offs.addEvent(juce::MidiMessage::noteOff(1, note), 0);
    (void)Vst3Host::render(*a, offs, 44100 * 8, 512);
    restore(*a, state);
    const auto ra = Vst3Host::render(*a, chord, 44100, 512);
    const auto rb = Vst3Host::render(*b, chord, 44100, 512);
    EXPECT_GT(rb.getMagnitude(0, 44100), 0.05f);
    EXPECT_TRUE(BundleBuffers::same(ra, rb));
}
