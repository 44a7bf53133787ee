// The built bundle as a host sees it, loaded through JUCE's VST3 hosting with no data folder but
// the bundle's own: rendering, parameters, state, automation and what real hosts do to a plug-in.
#include "BundleHost.h"
#include "tests/plugin/product/BundleBuffers.h"
#include "engine/content/FileSystem.h"
#include "engine/content/ZntExpansion.h"
#include "kernel/Json.h"
#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"
#include "plugin/product/BundleLocation.h"
#include "plugin/records/FxRecord.h"
#include "plugin/engine/EngineVstWrapper.h"
#include "kernel/MidiEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
/** An empty home and user data folder and no V3SPERA_DATA_DIR: only the bundle has content. */
struct BareEnvironment
{
    BareEnvironment() : root(BundleBuffers::useOwnHome("vst3-bare-home")) {}
    std::filesystem::path root;
};

class Bundle : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { static BareEnvironment environment; }

    std::unique_ptr<juce::AudioPluginInstance> load(double rate = 44100.0, int block = 512)
    {
        return BundleBuffers::loadPrepared(V3_VST3_BUNDLE, rate, block);
    }

    static juce::MidiBuffer chord(int onAt, int offAt)
    {
        juce::MidiBuffer midi;
        for (const int note : {57, 60, 64})
        {
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), onAt);
            midi.addEvent(juce::MidiMessage::noteOff(1, note), offAt);
        }
        return midi;
    }

    static bool finiteAndBounded(const juce::AudioBuffer<float>& audio, float bound = 4.0f)
    {
        return BundleBuffers::finiteWithin(audio, bound);
    }

    static bool same(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) { return BundleBuffers::same(a, b); }

    /** Whether b is a, bit for bit from frame from on, and within tolerance of it before. */
    static bool sameFrom(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, float tolerance)
    {
        if (a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (i < from ? !(std::fabs(a.getSample(c, i) - b.getSample(c, i)) <= tolerance) : a.getSample(c, i) != b.getSample(c, i))
                    return false;
        return true;
    }

    /** A host state that holds text as the engine's chunk (Vst3Host::stateHoldingEngineText). */
    static juce::MemoryBlock stateHolding(juce::AudioPluginInstance& plugin, const std::string& text)
    {
        auto state = Vst3Host::stateHoldingEngineText(plugin, text);
        EXPECT_TRUE(state.has_value()) << "the bundle's component state is no record";
        return state ? *state : juce::MemoryBlock();
    }

    /** The "instanceName" of the engine's state in the plug-in's host state (empty when there
        is none): which preset the instance holds. */
    static std::string instanceNameIn(juce::AudioPluginInstance& plugin)
    {
        namespace Fx = ZntBridge::FxRecord;
        juce::MemoryBlock current;
        plugin.getStateInformation(current);
        auto xml = juce::AudioProcessor::getXmlFromBinary(current.getData(), static_cast<int>(current.getSize()));
        juce::XmlElement* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
        juce::MemoryBlock record;
        if (component != nullptr)
            record.fromBase64Encoding(component->getAllSubText());
        const auto* data = static_cast<const unsigned char*>(record.getData());
        const auto header = Fx::readHeader(data, record.getSize());
        const auto chunk = header ? Fx::readChunk(data, record.getSize(), header->kind) : std::nullopt;
        picojson::value state;
        if (!chunk || !Tolvane::JsonText::parse(std::string(reinterpret_cast<const char*>(chunk->data), chunk->size), state).empty())
            return {};
        return Tolvane::Json::getString(state, "instanceName", "");
    }

    /** The presets the bundle's own content lists, each with its text. */
    static std::vector<std::pair<std::string, std::string>> bundlePresets()
    {
        Znt::ZntExpansion pack(nullptr, juce::File(V3_VST3_BUNDLE).getChildFile("Contents/Resources/data.zntz").getFullPathName().toStdString());
        std::vector<std::pair<std::string, std::string>> presets;
        for (const std::string& name : pack.getPresets())
            presets.emplace_back(name, pack.getFileSystem()->readWholeFile("presets/" + name, true));
        return presets;
    }

    /** A chord (48, 60, 64, 67) from the first frame, released at half of length. */
    static juce::MidiBuffer heldChord(int length)
    {
        juce::MidiBuffer midi;
        for (const int note : {48, 60, 64, 67})
        {
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
            midi.addEvent(juce::MidiMessage::noteOff(1, note), length / 2);
        }
        return midi;
    }

    /** Vst3Host::render on a thread of its own, as on a host's audio thread. */
    static juce::AudioBuffer<float> renderOnFreshThread(juce::AudioPluginInstance& plugin, const juce::MidiBuffer& midi,
                                                        int numSamples, int blockSize)
    {
        juce::AudioBuffer<float> out;
        std::thread([&] { out = Vst3Host::render(plugin, midi, numSamples, blockSize); }).join();
        return out;
    }

    static void prepare(juce::AudioPluginInstance& plugin, double rate, int block)
    {
        plugin.releaseResources();
        plugin.setPlayConfigDetails(0, 2, rate, block);
        plugin.prepareToPlay(rate, block);
    }

    /** A shipped preset's state (of each of only, or of all), saved by one instance and restored
        into a fresh one, renders the same. Both instances are new for each preset: one that played
        before runs its control ticks on another grid and its song position on, which a state
        does not carry. */
    void checkStatesRestoreIntoFreshInstances(const std::vector<std::string>& only)
    {
        for (const auto& [name, text] : bundlePresets())
        {
            if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
                continue;
            SCOPED_TRACE(name);
            auto saver = load(48000.0, 64);
            ASSERT_NE(saver, nullptr);
            const juce::MemoryBlock preset = stateHolding(*saver, text);
            saver->setStateInformation(preset.getData(), static_cast<int>(preset.getSize()));
            juce::MemoryBlock saved;
            saver->getStateInformation(saved);
            auto restored = load(48000.0, 64);
            ASSERT_NE(restored, nullptr);
            restored->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
            // The saver had the message loop after its state (during the second load): so does the
            // restored instance.
            Vst3Host::settle();

            // Both play before the message loop runs again: a wavetable's finer tables, which the
            // main thread builds once a note asks for them, are then missing for both alike.
            const auto original = renderOnFreshThread(*saver, heldChord(12000), 12000, 64);
            const auto again = renderOnFreshThread(*restored, heldChord(12000), 12000, 64);
            EXPECT_GT(original.getMagnitude(0, 6000), 0.01f);
            EXPECT_TRUE(same(original, again)) << "the restored instance renders what the saved one did";
        }
    }

    /** A phrase of a little over a second at 48 kHz (its length no whole number of control
        blocks): a chord, a note that glides from it, a bend that returns to the centre, short
        notes. */
    static juce::MidiBuffer eventfulPhrase(int& length)
    {
        const auto at = [](double seconds) { return static_cast<int>(seconds * 48000.0); };
        juce::MidiBuffer midi;
        for (const int note : {48, 55, 64})
        {
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
            midi.addEvent(juce::MidiMessage::noteOff(1, note), at(0.6));
        }
        midi.addEvent(juce::MidiMessage::noteOn(1, 72, 0.7f), at(0.25));
        midi.addEvent(juce::MidiMessage::noteOff(1, 72), at(0.7));
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 12288), at(0.4));
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192), at(0.5));
        int k = 0;
        for (const int note : {52, 57, 62, 69})
        {
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.6f), at(0.75 + 0.05 * k));
            midi.addEvent(juce::MidiMessage::noteOff(1, note), at(0.78 + 0.05 * k));
            ++k;
        }
        length = at(1.27) + 37;
        return midi;
    }

    /** A shipped preset's (each of only, or all) second pass after the host's reset, after
        release and prepare, and after the instance's own first state was restored renders the
        first pass's samples. */
    void checkSecondPassesRenderAsTheFirst(const std::vector<std::string>& only)
    {
        int length = 0;
        const juce::MidiBuffer phrase = eventfulPhrase(length);
        for (const auto& [name, text] : bundlePresets())
        {
            if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
                continue;
            SCOPED_TRACE(name);
            auto plugin = load(48000.0, 64);
            ASSERT_NE(plugin, nullptr);
            const juce::MemoryBlock preset = stateHolding(*plugin, text);
            plugin->setStateInformation(preset.getData(), static_cast<int>(preset.getSize()));
            Vst3Host::settle();
            juce::MemoryBlock first;
            plugin->getStateInformation(first);
            const auto original = Vst3Host::render(*plugin, phrase, length, 64);
            EXPECT_GT(original.getMagnitude(0, length), 0.01f);

            plugin->reset();
            EXPECT_TRUE(same(original, Vst3Host::render(*plugin, phrase, length, 64))) << "after the host's reset";
            prepare(*plugin, 48000.0, 64);
            const auto again = Vst3Host::render(*plugin, phrase, length, 64);
            EXPECT_TRUE(same(original, again)) << "after release and prepare";
            plugin->setStateInformation(first.getData(), static_cast<int>(first.getSize()));
            Vst3Host::settle();
            // The restore cuts the releases the pass before left ringing: their last sample fades
            // out over the first 20 ms (no click), and from then on the samples are the first pass's.
            const float ringing = std::max(std::fabs(again.getSample(0, length - 1)), std::fabs(again.getSample(1, length - 1)));
            EXPECT_TRUE(sameFrom(original, Vst3Host::render(*plugin, phrase, length, 64), 960, ringing + 1.0e-6f))
                << "after the first state was restored";
        }
    }

    /** midi through plugin in blocks of the sizes given, taken in turn (as Vst3Host::render). */
    static juce::AudioBuffer<float> renderInBlocks(juce::AudioPluginInstance& plugin, const juce::MidiBuffer& midi, int numSamples,
                                                   const std::vector<int>& sizes)
    {
        juce::AudioBuffer<float> out(2, numSamples);
        juce::AudioBuffer<float> block(2, *std::max_element(sizes.begin(), sizes.end()));
        juce::MidiBuffer blockMidi;
        std::size_t turn = 0;
        for (int start = 0; start < numSamples;)
        {
            const int n = std::min(sizes[turn++ % sizes.size()], numSamples - start);
            block.setSize(2, n, false, false, true);
            block.clear();
            blockMidi.clear();
            blockMidi.addEvents(midi, start, n, -start);
            plugin.processBlock(block, blockMidi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom(c, start, block, c, 0, n);
            start += n;
        }
        return out;
    }

    /** The first frame where a and b differ by more than tolerance, or -1, with the largest
        difference. */
    static int firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance, float& worst)
    {
        int first = -1;
        worst = 0.0f;
        for (int i = 0; i < std::min(a.getNumSamples(), b.getNumSamples()); ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float d = std::fabs(a.getSample(c, i) - b.getSample(c, i));
                worst = std::max(worst, d);
                if (d > tolerance && first < 0)
                    first = i;
            }
        return a.getNumSamples() == b.getNumSamples() ? first : 0;
    }

    /** A preset's state (each of only, or all) restored over values the host moved, twice: every
        engine parameter the preset holds shows the value and the text of an instance that only
        restored it. */
    void checkHostValuesAfterRestores(const std::vector<std::string>& only)
    {
        const auto engineParameters = [](juce::AudioPluginInstance& plugin) {
            std::vector<juce::AudioProcessorParameter*> engine;
            for (auto* p : plugin.getParameters())
                if (!p->getName(64).startsWith("MIDI CC") && p != plugin.getBypassParameter())
                    engine.push_back(p);
            return engine;
        };
        auto plugin = load(48000.0, 64);
        ASSERT_NE(plugin, nullptr);
        const auto parameters = engineParameters(*plugin);
        ASSERT_GE(parameters.size(), 10u);
        for (const auto& [name, text] : bundlePresets())
        {
            if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end())
                continue;
            SCOPED_TRACE(name);
            const juce::MemoryBlock state = stateHolding(*plugin, text);
            auto fresh = load(48000.0, 64);
            ASSERT_NE(fresh, nullptr);
            fresh->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            Vst3Host::settle();
            const auto expected = engineParameters(*fresh);
            ASSERT_EQ(expected.size(), parameters.size());
            for (const char* pass : {"restored", "restored again"})
            {
                for (auto* p : parameters)
                    p->setValueNotifyingHost(p->getValue() < 0.5f ? 0.87f : 0.13f);
                (void)Vst3Host::render(*plugin, {}, 256, 64);
                Vst3Host::settle(50);
                plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
                Vst3Host::settle();
                (void)Vst3Host::render(*plugin, {}, 256, 64);
                Vst3Host::settle(50);
                for (std::size_t i = 0; i < parameters.size(); ++i)
                {
                    // A parameter bound to no module of the preset (no text) is the engine's own.
                    if (expected[i]->getCurrentValueAsText().isEmpty())
                        continue;
                    EXPECT_EQ(parameters[i]->getValue(), expected[i]->getValue()) << pass << ": " << parameters[i]->getName(64);
                    EXPECT_EQ(parameters[i]->getCurrentValueAsText(), expected[i]->getCurrentValueAsText()) << pass << ": " << parameters[i]->getName(64);
                }
            }
        }
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

TEST(BundleLocation, ResourcesAreTwoLevelsUpFromTheSharedObject)
{
    EXPECT_EQ(ZntProduct::resourcesFolderForLibrary("/x/V3SPERA.vst3/Contents/x86_64-linux/V3SPERA.so"),
              "/x/V3SPERA.vst3/Contents/Resources/");
    EXPECT_EQ(ZntProduct::resourcesFolderForLibrary(""), "");
}

TEST_F(Bundle, RendersFromItsOwnContentWithoutAnyDataFolder)
{
    ASSERT_TRUE(juce::File(V3_VST3_BUNDLE).getChildFile("Contents/Resources/data.zntz").existsAsFile());
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "V3SPERA");
    const auto before = Vst3Host::render(*plugin, {}, 4096, 512);
    EXPECT_EQ(before.getMagnitude(0, before.getNumSamples()), 0.0f) << "silent before any note";
    const auto audio = Vst3Host::render(*plugin, chord(0, 22050), 44100, 512);
    EXPECT_GT(audio.getMagnitude(0, 0, 22050), 0.01f) << "the engine found no content: the bundle lookup failed";
    EXPECT_LT(audio.getMagnitude(0, 40000, 4100), 1.0e-6f) << "silent again after the release";
    EXPECT_TRUE(finiteAndBounded(audio));
}

TEST_F(Bundle, EditorIsMadeAndDestroyedWithoutADisplay)
{
    // Without a display the host's window never gets a native peer, so the editor view is
    // made and released without being attached; the embedding itself is tested in process
    // (ProductCreation.EditorFrameOpensInsideTheBridgeWindowAndCloses).
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->hasEditor());
    for (int i = 0; i < 2; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditor());
        ASSERT_NE(editor, nullptr);
        EXPECT_GT(editor->getWidth(), 0);
        Vst3Host::settle(50);
        editor.reset();
    }
    const auto audio = Vst3Host::render(*plugin, chord(0, 4410), 8192, 512);
    EXPECT_TRUE(finiteAndBounded(audio)) << "the instance keeps working after its editor went";
}

TEST_F(Bundle, ParametersAndAutomation)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    // The engine's parameters come first; the VST3 client adds MIDI-controller parameters after them.
    const auto& params = plugin->getParameters();
    ASSERT_GE(params.size(), 3);
    // The default content's first parameters: the instrument's level, pan and transpose.
    EXPECT_EQ(params[0]->getName(64), "Master Level");
    EXPECT_EQ(params[1]->getName(64), "Master Pan");
    EXPECT_EQ(params[2]->getName(64), "Master Transpose") << "the full name, not the VST 2.4 name length";

    params[0]->setValueNotifyingHost(1.0f);
    EXPECT_NEAR(params[0]->getValue(), 1.0f, 1.0e-6f);
    EXPECT_EQ(params[0]->getText(0.5f, 64), "-6.0 dB") << "values shown as the engine shows them";
    const auto loud = Vst3Host::render(*plugin, chord(0, 8000), 8192, 256);

    // Automation between blocks: the host lowers the volume while the same notes play.
    plugin->reset();
    params[0]->setValueNotifyingHost(0.25f);
    const auto quiet = Vst3Host::render(*plugin, chord(0, 8000), 8192, 256);
    EXPECT_TRUE(finiteAndBounded(loud) && finiteAndBounded(quiet));
    // The level glides to its new value (a 20 ms smoother at the control rate), so the takes are
    // compared after the glide.
    const float ratio = quiet.getRMSLevel(0, 2000, 6000) / loud.getRMSLevel(0, 2000, 6000);
    EXPECT_NEAR(ratio, 0.25f, 0.03f);
}

TEST_F(Bundle, StateRestoredIntoANewInstanceRendersTheSame)
{
    juce::MemoryBlock state;
    juce::AudioBuffer<float> original;
    {
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        plugin->getParameters()[0]->setValueNotifyingHost(0.8f);
        plugin->getParameters()[1]->setValueNotifyingHost(0.3f);
        plugin->getParameters()[2]->setValueNotifyingHost(0.6f);
        plugin->getStateInformation(state);
        ASSERT_GT(state.getSize(), 0u);
        original = Vst3Host::render(*plugin, chord(100, 20000), 30000, 512);
    }
    auto restored = load();
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    Vst3Host::settle();
    EXPECT_NEAR(restored->getParameters()[1]->getValue(), 0.3f, 1.0e-6f) << "the host sees the restored value";
    const auto again = Vst3Host::render(*restored, chord(100, 20000), 30000, 512);
    EXPECT_GT(again.getMagnitude(0, 0, 30000), 0.01f);
    EXPECT_TRUE(same(original, again)) << "the restored instance renders what the saved one did";
    EXPECT_TRUE(finiteAndBounded(again) && finiteAndBounded(original));
}

TEST_F(Bundle, GarbageOrTruncatedStateIsRefusedAndTheInstanceKeepsWorking)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    plugin->getParameters()[0]->setValueNotifyingHost(0.7f);
    juce::MemoryBlock good;
    plugin->getStateInformation(good);

    std::vector<char> garbage(4096);
    std::mt19937 random(7);
    for (auto& b : garbage)
        b = static_cast<char>(random());
    const std::pair<const void*, int> bad[] = {
        {garbage.data(), static_cast<int>(garbage.size())},
        {good.getData(), static_cast<int>(good.getSize() / 2)},
        {good.getData(), 16},
    };
    for (const auto& [data, size] : bad)
    {
        plugin->setStateInformation(data, size);
        EXPECT_NEAR(plugin->getParameters()[0]->getValue(), 0.7f, 1.0e-6f) << size << " bytes";
    }
    const auto audio = Vst3Host::render(*plugin, chord(0, 4000), 8192, 512);
    EXPECT_GT(audio.getMagnitude(0, 0, 4000), 0.01f);
    EXPECT_TRUE(finiteAndBounded(audio));
}

// Hostile states through the host's interface. Cuts of a small preset's state (the host's
// whole state, and the engine's text inside a well-formed one) at every length, random flips of
// bits of the largest preset's text, a state from a newer version and one naming a wavetable
// that is missing: each is refused or loads, none crashes, and the instance plays afterwards. A
// refused state keeps the sound before it.
class HostileBundleStates : public Bundle
{
protected:
    /** stride 1 takes every length of the cuts; flips is the count of flipped texts. */
    void run(std::size_t stride, int flips)
    {
        const auto presets = bundlePresets();
        ASSERT_GE(presets.size(), 2u);
        auto bySize = presets;
        std::sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
        const std::string& small = bySize.front().second;
        const std::string& large = bySize.back().second;
        const std::string& before = bySize[1].second; // the sound each refused state must keep
        const auto nameOf = [](const std::string& text) {
            picojson::value v;
            EXPECT_TRUE(Tolvane::JsonText::parse(text, v).empty());
            return Tolvane::Json::getString(v, "instanceName", "");
        };
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        const juce::MemoryBlock beforeState = stateHolding(*plugin, before);
        const auto restore = [&](const void* data, std::size_t size) {
            plugin->setStateInformation(data, static_cast<int>(size));
        };
        const auto plays = [&](const std::string& where) {
            const auto audio = Vst3Host::render(*plugin, chord(0, 3000), 6000, 512);
            EXPECT_TRUE(finiteAndBounded(audio, 16.0f)) << where;
            return audio.getMagnitude(0, 3000);
        };
        restore(beforeState.getData(), beforeState.getSize());
        ASSERT_EQ(instanceNameIn(*plugin), nameOf(before));

        const juce::MemoryBlock smallState = stateHolding(*plugin, small);
        std::vector<char> hostState(static_cast<const char*>(smallState.getData()),
                                    static_cast<const char*>(smallState.getData()) + smallState.getSize());
        // A cut loads only where it leaves the plug-in's bytes whole: the host's XML read without
        // its closing tags, the engine's text without its trailing line feed.
        const std::size_t componentEnd = std::string(hostState.begin(), hostState.end()).rfind("</IComponent>");
        ASSERT_NE(componentEnd, std::string::npos);
        const std::size_t textEnd = small.find_last_not_of(" \t\r\n") + 1;
        const auto kept = [&](const std::string& where, bool whole) {
            const std::string now = instanceNameIn(*plugin);
            if (now == nameOf(before))
                return;
            EXPECT_TRUE(whole) << where << ": a cut state loaded";
            EXPECT_EQ(now, nameOf(small)) << where << ": neither the sound before nor the state";
            restore(beforeState.getData(), beforeState.getSize());
        };
        for (std::size_t length = 0; length < hostState.size(); length += stride)
        {
            restore(hostState.data(), length);
            kept("the host's state cut to " + std::to_string(length) + " bytes", length >= componentEnd);
        }
        for (std::size_t length = 0; length < small.size(); length += stride)
        {
            const juce::MemoryBlock cut = stateHolding(*plugin, small.substr(0, length));
            restore(cut.getData(), cut.getSize());
            kept("the engine's text cut to " + std::to_string(length) + " bytes", length >= textEnd);
        }
        // Oversized: the host's state with a mebibyte of junk after it; the engine's text with
        // 8 MiB of spaces after it, and with an 8 MiB member. Each loads or is refused whole.
        std::vector<char> padded = hostState;
        padded.resize(hostState.size() + (1u << 20), 'x');
        restore(padded.data(), padded.size());
        kept("the host's state with junk after it", true);
        picojson::value large8;
        ASSERT_TRUE(Tolvane::JsonText::parse(small, large8).empty());
        large8.get<picojson::object>()["stash"] = picojson::value(std::string(8u << 20, 'x'));
        std::string withMember;
        Znt::serializeJson(large8, withMember);
        for (const std::string& text : {small + std::string(8u << 20, ' '), withMember})
        {
            const juce::MemoryBlock big = stateHolding(*plugin, text);
            restore(big.getData(), big.getSize());
            kept("an engine text of " + std::to_string(text.size()) + " bytes", true);
        }
        EXPECT_GT(plays("after the cuts"), 0.01f) << "the sound before plays";

        std::mt19937 random(11);
        for (int i = 0; i < flips; ++i)
        {
            std::string text = large;
            for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
                text[random() % text.size()] ^= static_cast<char>(1u << (random() % 8));
            const juce::MemoryBlock flipped = stateHolding(*plugin, text);
            restore(flipped.getData(), flipped.getSize());
            if (i % 50 == 0)
                (void)plays("flipped text " + std::to_string(i));
        }
        (void)plays("after the flips");

        // A newer version's state: later format and plug-in versions, members and a module type
        // this build does not know. It loads what it knows.
        picojson::value newer;
        ASSERT_TRUE(Tolvane::JsonText::parse(small, newer).empty());
        auto& object = newer.get<picojson::object>();
        object["patchFormatVersion"] = picojson::value(std::int64_t{99});
        object["pluginVersion"] = picojson::value(std::int64_t{99});
        object["comesWithVersion99"] = picojson::value(true);
        auto& layers = object["layers"].get<picojson::array>();
        ASSERT_FALSE(layers.empty());
        auto& oscs = layers.front().get<picojson::object>()["oscs"];
        ASSERT_TRUE(oscs.is<picojson::array>());
        picojson::object future;
        future["path"] = picojson::value(std::string("@OscOfVersion99"));
        future["uid"] = picojson::value(std::string("Layer1.future"));
        oscs.get<picojson::array>().push_back(picojson::value(future));
        std::string newerText;
        Znt::serializeJson(newer, newerText);
        const juce::MemoryBlock newerState = stateHolding(*plugin, newerText);
        restore(newerState.getData(), newerState.getSize());
        EXPECT_EQ(instanceNameIn(*plugin), nameOf(small)) << "a newer state loads";
        EXPECT_GT(plays("a newer state"), 0.01f);

        // A wavetable that is missing: the sound loads and plays on, finite.
        const auto wavetable = std::find_if(presets.begin(), presets.end(), [](const auto& p) { return p.first == "wavetable-formant.zntp"; });
        ASSERT_NE(wavetable, presets.end());
        std::string missing = wavetable->second;
        const std::size_t at = missing.find("wavetables/02-Formant Sweep.znts");
        ASSERT_NE(at, std::string::npos);
        missing.replace(at, std::strlen("wavetables/02-Formant Sweep.znts"), "wavetables/99-Missing.znts");
        const juce::MemoryBlock missingState = stateHolding(*plugin, missing);
        restore(missingState.getData(), missingState.getSize());
        EXPECT_EQ(instanceNameIn(*plugin), nameOf(missing)) << "the sound loads without its wavetable";
        (void)plays("a missing wavetable");
    }
};

TEST_F(HostileBundleStates, CutFlippedNewerAndMissingContentStatesLeaveAnInstanceThatPlays) { run(97, 150); }

TEST_F(HostileBundleStates, SoakEveryCutAndThousandsOfFlips) { run(1, 3000); }

TEST_F(Bundle, SeveralInstancesKeepTheirOwnState)
{
    auto a = load();
    auto b = load();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->getParameters()[0]->setValueNotifyingHost(0.9f);
    b->getParameters()[0]->setValueNotifyingHost(0.1f);
    EXPECT_NEAR(a->getParameters()[0]->getValue(), 0.9f, 1.0e-6f);
    EXPECT_NEAR(b->getParameters()[0]->getValue(), 0.1f, 1.0e-6f);
    const auto loud = Vst3Host::render(*a, chord(0, 4000), 4096, 512);
    const auto quiet = Vst3Host::render(*b, chord(0, 4000), 4096, 512);
    EXPECT_GT(loud.getMagnitude(0, 0, 4096), 5.0f * quiet.getMagnitude(0, 0, 4096));
}

TEST_F(Bundle, SampleRatesBlockSizesAndEmptyBlocks)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const struct
    {
        double rate;
        int block;
    } cases[] = {{22050.0, 1},   {32000.0, 7},    {44100.0, 1},     {44100.0, 7},
                 {48000.0, 64},  {88200.0, 512},  {96000.0, 2048},  {192000.0, 8192}};
    for (const auto& c : cases)
    {
        plugin->releaseResources();
        plugin->setPlayConfigDetails(0, 2, c.rate, c.block);
        plugin->prepareToPlay(c.rate, c.block);
        const int length = std::max(c.block * 4, static_cast<int>(c.rate * 0.05));
        const auto audio = Vst3Host::render(*plugin, chord(0, length / 2), length, c.block);
        EXPECT_GT(audio.getMagnitude(0, 0, length / 2), 0.01f) << c.rate << " Hz, " << c.block;
        EXPECT_TRUE(finiteAndBounded(audio)) << c.rate << " Hz, " << c.block;

        juce::AudioBuffer<float> empty(2, 0);
        juce::MidiBuffer midi;
        plugin->processBlock(empty, midi); // a block of 0 frames
    }
}

// JUCE's VST3 hosting applies a controller or a bend at the start of its block: the host cuts
// its blocks before them, so a bend inside a block still plays at its own frame.
TEST_F(Bundle, ABendInsideABlockPlaysAtItsFrameAtEveryBlockSize)
{
    int length = 0;
    const juce::MidiBuffer phrase = eventfulPhrase(length);
    std::vector<juce::AudioBuffer<float>> takes;
    for (const int block : {1, 512, 4096})
    {
        auto plugin = load(48000.0, block);
        ASSERT_NE(plugin, nullptr);
        takes.push_back(Vst3Host::render(*plugin, phrase, length, block));
    }
    EXPECT_GT(takes[0].getMagnitude(0, length), 0.01f);
    EXPECT_TRUE(same(takes[0], takes[1])) << "blocks of 512";
    EXPECT_TRUE(same(takes[0], takes[2])) << "blocks of 4096";
}

TEST_F(Bundle, RandomParameterSweepsWhileNotesPlayStayFiniteAndBounded)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // The engine's three parameters (the MIDI-controller ones the VST3 client adds are MIDI, not state).
    std::vector<juce::AudioProcessorParameter*> params(plugin->getParameters().begin(), plugin->getParameters().begin() + 3);
    juce::AudioBuffer<float> block(2, 128);
    for (int step = 0; step < 400; ++step)
    {
        juce::MidiBuffer midi;
        if (step % 25 == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 40 + step % 40, 1.0f), 0);
        if (step % 25 == 20)
            midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
        for (auto* p : params)
            p->setValueNotifyingHost(step < 100 ? static_cast<float>(step) / 100.0f
                                     : step < 200 ? 1.0f - static_cast<float>(step - 100) / 100.0f
                                                  : unit(random));
        block.clear();
        plugin->processBlock(block, midi);
        ASSERT_TRUE(finiteAndBounded(block)) << "step " << step;
    }
}

// The host bypasses the plug-in while a chord sounds and the keys come up meanwhile: once the
// bypass ends the chord fades as released. Before, the bypassed blocks' note offs never reached
// the engine, which held the chord through the bypass and played it on for ever after.
TEST_F(Bundle, AChordReleasedWhileTheHostBypassesThePlugInEndsWithTheBypass)
{
    auto plugin = load(48000.0, 256);
    ASSERT_NE(plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr) << "the VST3 client offers the host a bypass";
    const auto peakOf = [](const juce::AudioBuffer<float>& audio, int from) {
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = from; i < audio.getNumSamples(); ++i)
                peak = std::max(peak, std::abs(audio.getSample(c, i)));
        return peak;
    };
    juce::MidiBuffer on, off;
    for (const int note : {48, 60, 64})
    {
        on.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 10);
        off.addEvent(juce::MidiMessage::noteOff(1, note), 10);
    }
    EXPECT_GT(peakOf(Vst3Host::render(*plugin, on, 24000, 256), 0), 0.05f) << "the chord sounds";
    bypass->setValueNotifyingHost(1.0f);
    EXPECT_EQ(peakOf(Vst3Host::render(*plugin, off, 24000, 256), 240), 0.0f) << "bypassed, the plug-in is silent after its 5 ms fade";
    bypass->setValueNotifyingHost(0.0f);
    const auto after = Vst3Host::render(*plugin, {}, 6 * 48000, 256);
    EXPECT_EQ(peakOf(after, 5 * 48000), 0.0f) << "the chord still sounds five seconds after the bypass";
}

// Every preset the bundle's content lists, restored by the host as the state it was saved in:
// audible, finite and bounded at 44.1, 48 and 96 kHz in blocks of 1, 64 and 4096 frames (block 1
// on a short span). The wavetable preset is one of them.
TEST_F(Bundle, EveryShippedPresetPlaysAtEveryRateAndBlockSize)
{
    const auto presets = bundlePresets();
    ASSERT_FALSE(presets.empty()) << "the bundle's content lists no preset";
    EXPECT_NE(std::find_if(presets.begin(), presets.end(), [](const auto& p) { return p.first == "wavetable-formant.zntp"; }),
              presets.end());
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const struct
    {
        double rate;
        int block;
        double seconds;
    } configs[] = {{44100.0, 1, 0.05}, {44100.0, 64, 0.3},  {44100.0, 4096, 0.4},
                   {48000.0, 1, 0.05}, {48000.0, 64, 0.3},  {48000.0, 4096, 0.4},
                   {96000.0, 1, 0.05}, {96000.0, 64, 0.3},  {96000.0, 4096, 0.4}};
    for (const auto& [name, text] : presets)
    {
        SCOPED_TRACE(name);
        ASSERT_FALSE(text.empty());
        const juce::MemoryBlock state = stateHolding(*plugin, text);
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        picojson::value preset;
        ASSERT_TRUE(Tolvane::JsonText::parse(text, preset).empty());
        ASSERT_EQ(instanceNameIn(*plugin), Tolvane::Json::getString(preset, "instanceName", "")) << "the state did not load";
        for (const auto& c : configs)
        {
            prepare(*plugin, c.rate, c.block);
            const int length = static_cast<int>(c.rate * c.seconds);
            const auto audio = Vst3Host::render(*plugin, heldChord(length), length, c.block);
            const std::string where = std::to_string(static_cast<int>(c.rate)) + " Hz, blocks of " + std::to_string(c.block);
            EXPECT_TRUE(finiteAndBounded(audio)) << where;
            EXPECT_GT(audio.getMagnitude(0, length / 2), 0.01f) << where << ": silent";
        }
    }
}

// In CI the presets whose restore is the hardest: a wavetable, the filter with noise, a tempo-synced
// delay and an effect chain; every preset in the soak form.
TEST_F(Bundle, ShippedPresetStatesRenderTheSameInAFreshInstance)
{
    checkStatesRestoreIntoFreshInstances({"wavetable-formant.zntp", "saw-sh101f.zntp", "lead-synced-delay.zntp", "bell-eq-compressor.zntp"});
}

TEST_F(Bundle, SoakEveryShippedPresetsStateRendersTheSameInAFreshInstance)
{
    checkStatesRestoreIntoFreshInstances({});
}

// A host renders a region twice, loops it, or exports after playing: every pass plays the first
// one's samples from its first sample on. In CI the presets with state that runs on between notes:
// noise, a free-running LFO, a delay line, an envelope, a glide; every preset in the soak form.
TEST_F(Bundle, ASecondPassAfterAResetAPrepareOrTheFirstStateRendersAsTheFirst)
{
    checkSecondPassesRenderAsTheFirst({"saw-sh101f.zntp", "lfo-swept-pad.zntp", "lead-synced-delay.zntp", "pluck-envelope.zntp", "saw-lead.zntp"});
}

TEST_F(Bundle, SoakEveryShippedPresetsSecondPassRendersAsTheFirst)
{
    checkSecondPassesRenderAsTheFirst({});
}

// A project saved after the user played and automated, the plug-in removed, and the project
// reopened: the new instance, its state restored, plays the song as the one that saved it plays it
// again after the song's silence and the host's reset (within -100 dB of its peak). In CI a glide, a synced delay, a
// compressor and a filter with noise.
TEST_F(Bundle, AProjectSavedAfterPlayingReopensInANewInstanceThatPlaysTheSame)
{
    int length = 0;
    const juce::MidiBuffer phrase = eventfulPhrase(length);
    const int silence = 6 * 48000;
    for (const auto& [name, text] : bundlePresets())
    {
        if (name != "saw-lead.zntp" && name != "lead-synced-delay.zntp" && name != "bell-eq-compressor.zntp" && name != "saw-sh101f.zntp")
            continue;
        SCOPED_TRACE(name);
        juce::MemoryBlock saved;
        juce::AudioBuffer<float> again;
        {
            auto saver = load(48000.0, 64);
            ASSERT_NE(saver, nullptr);
            const juce::MemoryBlock preset = stateHolding(*saver, text);
            saver->setStateInformation(preset.getData(), static_cast<int>(preset.getSize()));
            Vst3Host::settle();
            // The song, with the host moving the master and layer level and pan between its passes.
            auto& parameters = saver->getParameters();
            (void)Vst3Host::render(*saver, phrase, length, 64);
            for (const int index : {0, 1, 3, 4})
                parameters[index]->setValueNotifyingHost(0.3f + 0.1f * static_cast<float>(index));
            (void)Vst3Host::render(*saver, phrase, length, 64);
            (void)Vst3Host::render(*saver, {}, silence, 64);
            saver->getStateInformation(saved);
            // The host stops processing (its reset): the glides forget the last note, which a
            // reopened project has not played.
            saver->reset();
            again = Vst3Host::render(*saver, phrase, length, 64);
        }
        auto reopened = load(48000.0, 64);
        ASSERT_NE(reopened, nullptr);
        reopened->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        Vst3Host::settle();
        const auto played = Vst3Host::render(*reopened, phrase, length, 64);
        const float peak = again.getMagnitude(0, length);
        EXPECT_GT(peak, 0.01f);
        float worst = 0.0f;
        const int at = firstDifference(played, again, 1e-5f * peak, worst);
        EXPECT_EQ(at, -1) << "the reopened instance differs from frame " << at << " (at worst " << worst << ")";
    }
}

// The host restores a preset's state over values it moved itself (automation, a "reset to
// default", an earlier preset): every engine parameter the preset holds then shows, to the host,
// the value and the text of an instance that only restored that state, the first time and again
// after the host moved them once more. In CI a wavetable, an effect chain, a split and two
// filters; every preset in the soak form.
TEST_F(Bundle, AfterAStateRestoreTheHostShowsTheStatesValues)
{
    checkHostValuesAfterRestores({"wavetable-formant.zntp", "bell-eq-compressor.zntp", "string-split.zntp", "saw-sh101f.zntp", "pad-ladder-allpass.zntp"});
}

TEST_F(Bundle, SoakEveryShippedPresetsValuesAfterARestore)
{
    checkHostValuesAfterRestores({});
}

// A host whose blocks change size from call to call (1 to 8192 frames, prepared for the
// largest), at the lowest and highest rates, plays the samples of even 512-frame blocks; and an
// instance the host prepares again at another rate after playing plays a fresh instance's
// samples there: a ladder filter, a wavetable and an effect chain.
TEST_F(Bundle, VaryingBlocksAndARateChangeRenderAsEvenBlocksAndAFreshInstance)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> octaves(0.0, 13.0);
    std::vector<int> varying;
    for (int i = 0; i < 2048; ++i)
        varying.push_back(std::clamp(static_cast<int>(std::exp2(octaves(random))), 1, 8192));
    const std::vector<std::string> only = {"pad-ladder-allpass.zntp", "wavetable-formant.zntp", "bell-eq-compressor.zntp"};
    for (const auto& [name, text] : bundlePresets())
    {
        if (std::find(only.begin(), only.end(), name) == only.end())
            continue;
        for (const double rate : {22050.0, 192000.0})
        {
            SCOPED_TRACE(name + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            const int length = static_cast<int>(rate * 1.5);
            const juce::MidiBuffer midi = heldChord(length);
            auto even = load(rate, 512);
            ASSERT_NE(even, nullptr);
            const juce::MemoryBlock preset = stateHolding(*even, text);
            even->setStateInformation(preset.getData(), static_cast<int>(preset.getSize()));
            auto uneven = load(rate, 8192);
            ASSERT_NE(uneven, nullptr);
            uneven->setStateInformation(preset.getData(), static_cast<int>(preset.getSize()));
            Vst3Host::settle();
            const auto expected = Vst3Host::render(*even, midi, length, 512);
            const float peak = expected.getMagnitude(0, length);
            EXPECT_GT(peak, 0.01f);
            float worst = 0.0f;
            const int at = firstDifference(expected, renderInBlocks(*uneven, midi, length, varying), 1e-5f * peak, worst);
            EXPECT_EQ(at, -1) << "varying blocks: " << worst << " apart at worst";

            // The even instance, prepared again at the other rate, against a fresh one there.
            const double other = rate < 48000.0 ? 96000.0 : 44100.0;
            prepare(*even, other, 256);
            auto fresh = load(other, 256);
            ASSERT_NE(fresh, nullptr);
            fresh->setStateInformation(preset.getData(), static_cast<int>(preset.getSize()));
            Vst3Host::settle();
            const int otherLength = static_cast<int>(other * 1.5);
            const auto freshTake = Vst3Host::render(*fresh, heldChord(otherLength), otherLength, 256);
            EXPECT_TRUE(same(freshTake, Vst3Host::render(*even, heldChord(otherLength), otherLength, 256)))
                << "prepared again at " << other << " Hz after playing at " << rate;
        }
    }
}

// The three ways the product renders: zntrender, the engine through its VST 2.4 entry point and
// the bundle through a VST3 host. Each plays every shipped preset, on the bundle's content, with
// the same phrase at the same frames and a host tempo of 120 BPM, and all three give the same
// samples.
namespace
{
/** A message of the phrase, at a step of 16 ticks at 480 ticks per beat and 120 BPM: 1/60 s, a
    whole number of frames (735) at 44.1 kHz, so every renderer puts it on the same frame. */
struct PhraseEvent
{
    int step;
    std::uint8_t status, key, velocity;
};

/** A held chord, a legato line over it and a run of chords that steals voices. */
std::vector<PhraseEvent> rendererPhrase()
{
    std::vector<PhraseEvent> events;
    const auto note = [&](int on, int off, int key, int velocity) {
        events.push_back({on, 0x90, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)});
        events.push_back({off, 0x80, static_cast<std::uint8_t>(key), 0});
    };
    for (const int key : {48, 55, 60})
        note(1, 40, key, 90);
    for (int i = 0; i < 6; ++i)
        note(10 + 5 * i, 16 + 5 * i, 64 + 2 * i, 70 + 8 * i);
    for (int c = 0; c < 6; ++c)
        for (int j = 0; j < 4; ++j)
            note(45 + 4 * c, 70 + 4 * c, 50 + 3 * c + 4 * j, 60 + 10 * j);
    std::stable_sort(events.begin(), events.end(), [](const PhraseEvent& a, const PhraseEvent& b) { return a.step < b.step; });
    return events;
}
constexpr int kPhraseSteps = 150;  ///< the phrase's length: 2.5 s
constexpr int kFramesPerStep = 735; ///< at 44.1 kHz

/** The phrase as a Standard MIDI File (format 0), ending at kPhraseSteps. */
std::string midiFileOf(const std::vector<PhraseEvent>& events)
{
    std::string track;
    const auto delta = [&track](int ticks) {
        char bytes[4];
        int n = 0;
        bytes[n++] = static_cast<char>(ticks & 0x7F);
        while ((ticks >>= 7) != 0)
            bytes[n++] = static_cast<char>(0x80 | (ticks & 0x7F));
        while (n > 0)
            track += bytes[--n];
    };
    track += std::string("\0\xFF\x51\x03\x07\xA1\x20", 7); // 500000 us per beat
    int last = 0;
    for (const PhraseEvent& e : events)
    {
        delta(16 * (e.step - last));
        last = e.step;
        track += static_cast<char>(e.status);
        track += static_cast<char>(e.key);
        track += static_cast<char>(e.velocity);
    }
    delta(16 * (kPhraseSteps - last));
    track += std::string("\xFF\x2F\0", 3);
    const auto be32 = [](std::size_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    return std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14) + "MTrk" + be32(track.size()) + track;
}

/** Left and right of a 32-bit float stereo WAV file (empty when it is not one). */
std::array<std::vector<float>, 2> readFloatWav(const juce::File& file)
{
    juce::MemoryBlock bytes;
    std::array<std::vector<float>, 2> out;
    if (!file.loadFileAsData(bytes) || bytes.getSize() < 12)
        return out;
    const auto* data = static_cast<const char*>(bytes.getData());
    for (std::size_t pos = 12; pos + 8 <= bytes.getSize();)
    {
        std::uint32_t size = 0;
        std::memcpy(&size, data + pos + 4, 4);
        if (std::memcmp(data + pos, "data", 4) == 0)
        {
            const std::size_t frames = std::min<std::size_t>(size, bytes.getSize() - pos - 8) / 8;
            for (auto& channel : out)
                channel.resize(frames);
            for (std::size_t i = 0; i < frames; ++i)
            {
                std::memcpy(&out[0][i], data + pos + 8 + 8 * i, 4);
                std::memcpy(&out[1][i], data + pos + 12 + 8 * i, 4);
            }
            return out;
        }
        pos += 8 + size + (size & 1u);
    }
    return out;
}

/** What the engine's host says of time: 120 BPM, playing. */
VstTimeInfo engineHostTime{};

VstIntPtr engineHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode)
    {
    case audioMasterVersion: return kVstVersion;
    case audioMasterGetSampleRate: return 44100;
    case audioMasterGetBlockSize: return 512;
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&engineHostTime);
    case audioMasterCanDo:
        for (const char* yes : {"sendVstTimeInfo", "sendVstEvents", "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent"})
            if (ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), yes) == 0)
                return 1;
        return 0;
    default: return 0;
    }
}

/** The engine through its VST 2.4 entry point on a content folder, opened with a preset, at
    44.1 kHz in host blocks of block frames. */
class EntryPointEngine
{
public:
    EntryPointEngine(const std::string& folder, const std::string& presetText, int blockFrames) : block(blockFrames)
    {
        engineHostTime = VstTimeInfo{};
        engineHostTime.sampleRate = 44100.0;
        engineHostTime.tempo = 120.0;
        engineHostTime.timeSigNumerator = engineHostTime.timeSigDenominator = 4;
        engineHostTime.flags = kVstTempoValid | kVstTimeSigValid | kVstTransportPlaying | kVstTransportChanged;
        effect = Znt::entryPointForFolder(&engineHost, folder);
        if (effect == nullptr)
            return;
        call(effOpen, 0, 0, nullptr, 0.0f);
        call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
        call(effSetBlockSize, 0, block, nullptr, 0.0f);
        call(effMainsChanged, 0, 1, nullptr, 0.0f);
        std::string text = presetText;
        call(effSetChunk, 0, static_cast<VstIntPtr>(text.size()), text.data(), 0.0f);
    }
    ~EntryPointEngine()
    {
        if (effect == nullptr)
            return;
        call(effMainsChanged, 0, 0, nullptr, 0.0f);
        call(effClose, 0, 0, nullptr, 0.0f);
    }
    EntryPointEngine(const EntryPointEngine&) = delete;
    EntryPointEngine& operator=(const EntryPointEngine&) = delete;

    /** The phrase, on a thread of its own (as a host's fresh audio thread). */
    std::array<std::vector<float>, 2> render(const std::vector<PhraseEvent>& phrase)
    {
        std::array<std::vector<float>, 2> out;
        if (effect == nullptr)
            return out;
        std::thread([&] {
            const int frames = kPhraseSteps * kFramesPerStep;
            std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
            float* outputs[] = {left.data(), right.data()};
            VstEventsPtr list = allocateVstEvents(static_cast<int>(phrase.size()));
            std::vector<VstMidiEvent> store(phrase.size());
            std::size_t next = 0;
            for (int start = 0; start < frames; start += block)
            {
                const int count = std::min(block, frames - start);
                int n = 0;
                for (; next < phrase.size() && phrase[next].step * kFramesPerStep < start + count; ++next, ++n)
                {
                    const PhraseEvent& e = phrase[next];
                    Tolvane::makeVstMidiEvent(store[static_cast<std::size_t>(n)], e.status, e.key, e.velocity, 0,
                                              e.step * kFramesPerStep - start);
                    list->events[n] = reinterpret_cast<VstEvent*>(&store[static_cast<std::size_t>(n)]);
                }
                list->numEvents = n;
                if (n > 0)
                    call(effProcessEvents, 0, 0, list.get(), 0.0f);
                engineHostTime.samplePos = start;
                effect->processReplacing(effect, nullptr, outputs, count);
                engineHostTime.flags &= ~kVstTransportChanged;
                for (int c = 0; c < 2; ++c)
                    out[static_cast<std::size_t>(c)].insert(out[static_cast<std::size_t>(c)].end(), outputs[c], outputs[c] + count);
            }
        }).join();
        return out;
    }

private:
    VstIntPtr call(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    AEffect* effect = nullptr;
    int block;
};

/** A host's transport: playing at 120 BPM from the start. */
class PlayingAt120 : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm(120.0);
        position.setTimeSignature(TimeSignature{4, 4});
        position.setIsPlaying(true);
        return position;
    }
};

/** The largest difference of two renders over the frames both hold, and where it is. */
std::string differenceOf(const std::array<std::vector<float>, 2>& a, const std::array<std::vector<float>, 2>& b, float& worst)
{
    worst = 0.0f;
    std::size_t at = 0;
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < std::min(a[c].size(), b[c].size()); ++i)
            if (const float d = std::fabs(a[c][i] - b[c][i]); d > worst)
            {
                worst = d;
                at = i;
            }
    return std::to_string(worst) + " at frame " + std::to_string(at);
}
} // namespace

TEST_F(Bundle, ZntrenderTheEngineAndTheBundleRenderEveryShippedPresetAlike)
{
    const std::vector<PhraseEvent> phrase = rendererPhrase();
    const juce::File tmp = juce::File(std::getenv("V3_TEST_TMP") != nullptr ? std::getenv("V3_TEST_TMP") : "/tmp").getChildFile("three-renderers");
    tmp.deleteRecursively();
    ASSERT_TRUE(tmp.createDirectory());
    const juce::File midi = tmp.getChildFile("phrase.mid");
    const std::string midiBytes = midiFileOf(phrase);
    ASSERT_TRUE(midi.replaceWithData(midiBytes.data(), midiBytes.size()));
    const juce::File resources = juce::File(V3_VST3_BUNDLE).getChildFile("Contents/Resources");
    const int frames = kPhraseSteps * kFramesPerStep;
    juce::MidiBuffer buffer;
    for (const PhraseEvent& e : phrase)
        buffer.addEvent(juce::MidiMessage(e.status, e.key, e.velocity), e.step * kFramesPerStep);

    PlayingAt120 transport;
    for (const auto& [name, text] : bundlePresets())
    {
        SCOPED_TRACE(name);
        const juce::File preset = tmp.getChildFile(name + ".json");
        ASSERT_TRUE(preset.replaceWithText(juce::String::fromUTF8(text.c_str())));
        const juce::File wav = tmp.getChildFile(name + ".wav");
        const juce::String command = juce::String("'") + V3_TOOL_ZNTRENDER + "' --preset '" + preset.getFullPathName() + "' --midi '"
                                     + midi.getFullPathName() + "' --content '" + resources.getChildFile("data.zntz").getFullPathName()
                                     + "' --out '" + wav.getFullPathName() + "' --format float --tail 0 > /dev/null";
        ASSERT_EQ(std::system(command.toRawUTF8()), 0) << command;
        const auto rendered = readFloatWav(wav);
        ASSERT_GE(rendered[0].size(), static_cast<std::size_t>(frames));

        const auto engine = EntryPointEngine(resources.getFullPathName().toStdString(), text, 512).render(phrase);
        ASSERT_EQ(engine[0].size(), static_cast<std::size_t>(frames));

        auto plugin = load(44100.0, 512);
        ASSERT_NE(plugin, nullptr);
        plugin->setPlayHead(&transport);
        const juce::MemoryBlock state = stateHolding(*plugin, text);
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        const auto audio = renderOnFreshThread(*plugin, buffer, frames, 512);
        ASSERT_EQ(audio.getNumSamples(), frames);
        const std::array<std::vector<float>, 2> bundle{std::vector<float>(audio.getReadPointer(0), audio.getReadPointer(0) + frames),
                                                        std::vector<float>(audio.getReadPointer(1), audio.getReadPointer(1) + frames)};

        float peak = 0.0f;
        for (const auto& channel : engine)
            for (const float x : channel)
                peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.01f) << "silent";
        float worst = 0.0f;
        const std::string tool = differenceOf(engine, rendered, worst);
        EXPECT_EQ(worst, 0.0f) << "zntrender against the engine: " << tool;
        const std::string host = differenceOf(engine, bundle, worst);
        EXPECT_EQ(worst, 0.0f) << "the bundle against the engine: " << host;
    }
    tmp.deleteRecursively();
}


/** A host's transport that reports a position but no tempo. */
class PlayingWithoutATempo : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setIsPlaying(true);
        return position;
    }
};

// A host that sends no tempo (no transport at all, or one without a tempo) plays the synced
// delay and the synced envelope at 120 BPM, as a host playing at 120 does. Before, the engine
// kept the 119 BPM it stores until a host's first tempo: the delay's repeats came 0.8 % late.
TEST_F(Bundle, AHostThatSendsNoTempoPlaysTheSyncedPresetsAt120)
{
    PlayingAt120 at120;
    PlayingWithoutATempo withoutATempo;
    const struct
    {
        const char* what;
        juce::AudioPlayHead* transport;
    } hosts[] = {{"no transport", nullptr}, {"a transport without a tempo", &withoutATempo}};
    for (const auto& [name, text] : bundlePresets())
    {
        if (name != "lead-synced-delay.zntp" && name != "pluck-envelope.zntp")
            continue;
        SCOPED_TRACE(name);
        const auto renderWith = [&, &text = text](juce::AudioPlayHead* transport) {
            auto plugin = load(48000.0, 256);
            EXPECT_NE(plugin, nullptr);
            if (plugin == nullptr)
                return juce::AudioBuffer<float>();
            plugin->setPlayHead(transport);
            const juce::MemoryBlock state = stateHolding(*plugin, text);
            plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            Vst3Host::settle();
            return Vst3Host::render(*plugin, heldChord(96000), 96000, 256);
        };
        const auto expected = renderWith(&at120);
        EXPECT_GT(expected.getMagnitude(0, 96000), 0.01f);
        for (const auto& host : hosts)
            EXPECT_TRUE(same(expected, renderWith(host.transport))) << host.what;
    }
}

// What hosts show of the parameters: full names, the content's defaults, steps and switches,
// and the engine's texts, which read back to the values they show.
TEST_F(Bundle, ParametersShowNamesDefaultsStepsAndTexts)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const auto& params = plugin->getParameters();
    ASSERT_GE(params.size(), 22);
    const int continuous = juce::AudioProcessor::getDefaultNumParameterSteps();
    const struct
    {
        int index;
        const char* name;
        float defaultValue;
        int steps;
        bool isSwitch; // two steps named "OFF" and "ON"
        bool hasText;  // the initial preset has the module it drives
    } table[] = {
        {0, "Master Level", 1.0f, continuous, false, true},
        {1, "Master Pan", 0.5f, continuous, false, true},
        {2, "Master Transpose", 0.5f, 25, false, true},
        {3, "Layer 1 Level", 1.0f, continuous, false, true},
        {4, "Layer 1 Pan", 0.5f, continuous, false, true},
        {5, "Layer 1 Transpose", 0.5f, 25, false, true},
        {7, "Layer 1 Fine Tune", 0.5f, continuous, false, true},
        {8, "Layer 1 Pitch Shift", 0.5f, continuous, false, true},
        {9, "Layer 1 Glide", 0.0f, continuous, false, true},
        {11, "Layer 1 On", 1.0f, 2, true, true},
        {14, "Layer 1 Solo", 0.0f, 2, true, true},
        {12, "Macro 1", 0.0f, continuous, false, true},
        {16, "Macro 4", 0.0f, continuous, false, true},
        // The initial preset's filter is its oscillator's own: cutoff and resonance start where
        // that preset sets them, and show its texts.
        {17, "Filter Cutoff", 0.8f, continuous, false, true},
        {18, "Filter Resonance", 0.2f, continuous, false, true},
        // It has no effect: the host sees the mix without a text.
        {21, "Effect Mix", 0.0f, continuous, false, false},
    };
    for (const auto& expected : table)
    {
        SCOPED_TRACE(expected.name);
        auto* p = params[expected.index];
        EXPECT_EQ(p->getName(64), expected.name);
        EXPECT_NEAR(p->getDefaultValue(), expected.defaultValue, 1.0e-6f);
        EXPECT_EQ(p->getNumSteps(), expected.steps);
        EXPECT_EQ(p->isDiscrete(), expected.steps != continuous);
        if (expected.isSwitch)
        {
            EXPECT_EQ(p->getText(0.0f, 64), "OFF");
            EXPECT_EQ(p->getText(1.0f, 64), "ON");
        }
        if (!expected.hasText)
            continue;
        // Texts: what the engine shows for a value reads back to (about) that value.
        for (const float v : {0.0f, 0.25f, 0.5f, 1.0f})
        {
            const juce::String text = p->getText(v, 64);
            EXPECT_TRUE(text.isNotEmpty()) << v;
            EXPECT_NE(text, juce::String(v)) << "a bare number, not the engine's text, for " << v;
            const float back = p->getValueForText(text);
            const float tolerance = expected.steps == continuous ? 0.02f : 1.0f / static_cast<float>(expected.steps);
            EXPECT_NEAR(back, v, tolerance) << "\"" << text << "\" for " << v;
        }
    }
}

// A host that shows a parameter's text in a field of its own reads a typed or stored text
// through getValueForText: a text the plug-in showed reads back to a value that shows that text,
// and a number typed in the text's unit lands where the texts show it. The presets chosen hold
// every kind of text the host parameters show: a fade-in on a cube, a glide with a shortest
// time above "Off", fine tune in whole cents, envelope times from ms to s, macros that show
// the percent or dB they set, a filter cutoff in Hz.
TEST_F(Bundle, AShownTextTypedBackShowsItselfAndATypedNumberLandsOnIt)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const auto presets = bundlePresets();
    const struct
    {
        const char* preset;
        int parameter;
        const char* typed;
        const char* shown; ///< what the value read from typed shows
    } typedTexts[] = {
        {"saw-lead", 10, "50 ms", "50 ms"},       // Layer 1 Fade-in
        {"saw-lead", 10, "12.5", "12.5 ms"},      // a bare number where the texts read ms
        {"saw-lead", 9, "100 ms", "100 ms"},      // Layer 1 Glide
        {"saw-lead", 9, "Off", "Off"},
        {"saw-lead", 7, "-53", "-53"},            // Layer 1 Fine Tune
        {"saw-lead", 0, "-6", "-6.0 dB"},         // Master Level
        {"pluck-envelope", 19, "1.5 s", "1.50 s"}, // Amp Attack
        {"pluck-envelope", 20, "250 ms", "250 ms"},
        {"lead-synced-delay", 16, "50 %", "50 %"}, // Macro 4, the percent it sets
        {"bell-eq-compressor", 16, "-35 dB", "-35.0 dB"},
        {"saw-otaf", 17, "1 kHz", "1.00 kHz"},    // Filter Cutoff
    };
    for (const char* name : {"saw-lead", "pluck-envelope", "lead-synced-delay", "bell-eq-compressor", "saw-otaf", "poly-pressure-level"})
    {
        SCOPED_TRACE(name);
        const auto preset = std::find_if(presets.begin(), presets.end(), [&](const auto& p) { return p.first.rfind(std::string(name) + ".", 0) == 0; });
        ASSERT_NE(preset, presets.end());
        const juce::MemoryBlock state = stateHolding(*plugin, preset->second);
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        Vst3Host::settle();
        const auto& params = plugin->getParameters();
        for (int i = 0; i < 22; ++i)
            for (int k = 0; k <= 10; ++k)
            {
                const float v = static_cast<float>(k) / 10.0f;
                const juce::String text = params[i]->getText(v, 64);
                if (text.isEmpty())
                    continue;
                EXPECT_EQ(params[i]->getText(params[i]->getValueForText(text), 64), text)
                    << params[i]->getName(64) << " at " << v;
            }
        // A switch's words read as its ends, as its own reader gives them.
        EXPECT_EQ(params[11]->getValueForText("ON"), 1.0f);
        EXPECT_EQ(params[11]->getValueForText("OFF"), 0.0f);
        for (const auto& t : typedTexts)
            if (std::string(t.preset) == name)
                EXPECT_EQ(params[t.parameter]->getText(params[t.parameter]->getValueForText(t.typed), 64), t.shown)
                    << params[t.parameter]->getName(64) << " typed \"" << t.typed << "\"";
    }
}

// A host's "reset to default" puts a parameter where a fresh instance starts: every engine
// parameter reports the value it starts with as its default (Master Level 0 dB, Volume with it).
TEST_F(Bundle, EveryParameterStartsAtTheDefaultItReports)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    int checked = 0;
    for (auto* p : plugin->getParameters())
    {
        const juce::String name = p->getName(64);
        if (name.startsWith("MIDI CC") || name == "Bypass") // the VST3 client's own
            continue;
        ++checked;
        EXPECT_NEAR(p->getDefaultValue(), p->getValue(), 1.0e-6f)
            << name << " starts at " << p->getCurrentValueAsText() << " but reports " << p->getText(p->getDefaultValue(), 64);
    }
    EXPECT_EQ(checked, 22);
    EXPECT_EQ(plugin->getParameters()[0]->getText(plugin->getParameters()[0]->getDefaultValue(), 64), "0.0 dB");
}

// The host sets Transpose before the first block: the first notes are transposed, like all
// later ones.
TEST_F(Bundle, AValueSetBeforeTheFirstBlockIsHeardInIt)
{
    // The first 0.2 s of a note, rendered by a fresh instance (transpose < 0: left as it is).
    auto firstNote = [this](int note, float transpose) {
        auto plugin = load();
        if (plugin == nullptr)
            return juce::AudioBuffer<float>();
        if (transpose >= 0.0f)
            plugin->getParameters()[2]->setValueNotifyingHost(transpose);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        return Vst3Host::render(*plugin, midi, 8820, 441);
    };
    auto distance = [](const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                sum += std::pow(static_cast<double>(a.getSample(c, i)) - b.getSample(c, i), 2.0);
        return std::sqrt(sum / (2.0 * a.getNumSamples()));
    };
    const auto plain = firstNote(57, -1.0f);
    const auto raised = firstNote(59, -1.0f);
    const auto transposed = firstNote(57, 14.0f / 24.0f); // +2 semitones
    ASSERT_EQ(transposed.getNumSamples(), 8820);
    ASSERT_GT(plain.getRMSLevel(0, 0, 8820), 0.001f);
    EXPECT_LT(distance(transposed, raised), 0.1 * distance(transposed, plain))
        << "the first block played the note untransposed";
}

// A state handed over on another thread than the one that made the instance is applied at
// once, never parked unapplied while the host saves it as live.
TEST_F(Bundle, StateSetFromAnotherThreadIsApplied)
{
    juce::MemoryBlock state;
    {
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        plugin->getParameters()[0]->setValueNotifyingHost(0.9f);
        plugin->getParameters()[2]->setValueNotifyingHost(0.75f);
        Vst3Host::render(*plugin, {}, 512, 512); // the host's changes reach the plug-in in a block
        plugin->getStateInformation(state);
    }
    // What a fresh instance plays with the state set on the main thread, and without it.
    juce::AudioBuffer<float> reference, unrestored;
    {
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        unrestored = Vst3Host::render(*plugin, chord(100, 8000), 12000, 512);
    }
    {
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        reference = Vst3Host::render(*plugin, chord(100, 8000), 12000, 512);
    }
    ASSERT_FALSE(same(reference, unrestored)) << "the state makes no difference to the sound";

    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    // JUCE's host side locks its message loop for the call: this thread keeps it running.
    std::atomic<bool> done{false};
    std::thread other([&] {
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        Vst3Host::settle(5);
    other.join();
    ASSERT_TRUE(done.load());
    const auto again = Vst3Host::render(*plugin, chord(100, 8000), 12000, 512);
    EXPECT_TRUE(same(reference, again)) << "the state set on another thread did not sound";
}

// A host restores states on its main thread (undo, preset recall) while its audio thread keeps
// automating every parameter in every block and playing: no crash, finite and bounded output,
// and the audio thread never stalls.
TEST_F(Bundle, RestoresWhileTheAudioThreadAutomates)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    const auto& params = plugin->getParameters();
    juce::MemoryBlock first, second;
    plugin->getStateInformation(first);
    params[0]->setValueNotifyingHost(0.2f);
    params[2]->setValueNotifyingHost(0.8f);
    Vst3Host::render(*plugin, {}, 512, 512);
    plugin->getStateInformation(second);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> bad{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> block(2, 256);
        for (int b = 0; !stop.load(); ++b)
        {
            for (int p = 0; p < 6; ++p)
                params[p]->setValueNotifyingHost(static_cast<float>((b * (p + 3)) % 101) / 100.0f);
            juce::MidiBuffer midi;
            if (b % 8 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 48 + (b / 8) % 24, 0.9f), 0);
            if (b % 8 == 6)
                midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
            block.clear();
            plugin->processBlock(block, midi);
            // Restores cut and restart notes: loud moments, far from a block rendered through
            // freed modules.
            if (!finiteAndBounded(block, 64.0f))
                bad.fetch_add(1);
            blocks.fetch_add(1);
        }
    });
    bool stalled = false;
    for (int r = 0; r < 200 && !stalled; ++r)
    {
        const auto& text = r % 2 == 0 ? second : first;
        plugin->setStateInformation(text.getData(), static_cast<int>(text.getSize()));
        const int seen = blocks.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (blocks.load() < seen + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        stalled = blocks.load() < seen + 2;
    }
    stop = true;
    audio.join();
    EXPECT_FALSE(stalled) << "the audio thread stopped rendering";
    EXPECT_EQ(bad.load(), 0) << "non-finite or unbounded blocks";
}

// The shared object as the system's loader and a host's symbol lookup see it.
namespace
{
const std::filesystem::path bundleLibraryFolder = std::filesystem::path(V3_VST3_BUNDLE) / "Contents" / "x86_64-linux";

/** The lines a command prints (binutils' readelf and nm). */
std::vector<std::string> outputLines(const std::string& command)
{
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        pclose(pipe);
    }
    return lines;
}

/** The NEEDED entries of a shared object's dynamic section. */
std::vector<std::string> neededLibraries(const std::filesystem::path& library)
{
    std::vector<std::string> needed;
    for (const auto& line : outputLines("readelf -d -W '" + library.string() + "'"))
        if (line.find("(NEEDED)") != std::string::npos)
        {
            const auto open = line.find('['), close = line.rfind(']');
            if (open != std::string::npos && close != std::string::npos && close > open)
                needed.push_back(line.substr(open + 1, close - open - 1));
        }
    return needed;
}
} // namespace

TEST(BundleSharedObject, ExportsOnlyTheVst3EntryPoints)
{
    const auto library = bundleLibraryFolder / "V3SPERA.so";
    ASSERT_TRUE(std::filesystem::exists(library)) << library;
    std::set<std::string> exported;
    for (const auto& line : outputLines("nm -D --defined-only '" + library.string() + "'"))
        if (const auto space = line.rfind(' '); space != std::string::npos)
            exported.insert(line.substr(space + 1));
    EXPECT_EQ(exported, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}))
        << exported.size() << " symbols exported";
}

// On another distribution the bundle finds all it needs: the C and C++ runtimes and the
// system's graphics and font libraries, and the libraries it carries next to itself (which
// need nothing more), libzip included, which it opens itself when an archive is first read.
TEST(BundleSharedObject, NeedsOnlyRuntimesGraphicsLibrariesAndWhatItCarries)
{
    const std::set<std::string> system = {
        "libc.so.6",         "libm.so.6",        "libstdc++.so.6", "libgcc_s.so.1",      "ld-linux-x86-64.so.2",
        "libdl.so.2",        "libpthread.so.0",  "librt.so.1",     "libfreetype.so.6",   "libfontconfig.so.1",
        "libpng16.so.16",    "libjpeg.so.62",    "libX11.so.6",    "libXext.so.6",       "libGL.so.1",
    };
    const auto library = bundleLibraryFolder / "V3SPERA.so";
    const auto needed = neededLibraries(library);
    ASSERT_FALSE(needed.empty()) << "readelf gave nothing for " << library;
    std::vector<std::filesystem::path> toCheck{library, bundleLibraryFolder / "libzip.so.4"};
    std::set<std::string> seen;
    while (!toCheck.empty())
    {
        const auto current = toCheck.back();
        toCheck.pop_back();
        for (const auto& name : neededLibraries(current))
        {
            if (system.count(name) != 0 || !seen.insert(name).second)
                continue;
            const auto carried = bundleLibraryFolder / name;
            EXPECT_TRUE(std::filesystem::exists(carried)) << current.filename() << " needs " << name
                                                          << ", neither a system runtime nor carried in the bundle";
            if (std::filesystem::exists(carried))
                toCheck.push_back(carried);
        }
    }
    // libzip (and libcrypto behind it) is not mapped and bound with every load.
    EXPECT_EQ(std::count(needed.begin(), needed.end(), "libzip.so.4"), 0) << "V3SPERA.so needs libzip at load";
    // Run paths relative to the bundle only.
    for (const auto& line : outputLines("readelf -d -W '" + library.string() + "'"))
    {
        if (line.find("(RPATH)") != std::string::npos || line.find("(RUNPATH)") != std::string::npos)
        {
            EXPECT_NE(line.find("[$ORIGIN]"), std::string::npos) << line;
        }
    }
}
