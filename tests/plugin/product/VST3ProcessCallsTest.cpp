// The bundle's audio processor driven through its own VST3 interface, as hosts call it: parameter
// queues with points inside a block, empty blocks, events past the block, activation cycles and
// the process mode, blocks of a size that changes each call and buses without buffers.
#include "BundleHost.h"
#include "tests/plugin/product/BundleBuffers.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace
{
using namespace Steinberg;

/** COM objects that live on the test's stack: no counting. */
#define V3_TEST_STACK_UNKNOWN(Interface)                                                                               \
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override                                          \
    {                                                                                                               \
        if (FUnknownPrivate::iidEqual(iid, Interface::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid))        \
        {                                                                                                           \
            *obj = this;                                                                                            \
            return kResultOk;                                                                                       \
        }                                                                                                           \
        *obj = nullptr;                                                                                             \
        return kNoInterface;                                                                                        \
    }                                                                                                               \
    uint32 PLUGIN_API addRef() override { return 1; }                                                               \
    uint32 PLUGIN_API release() override { return 1; }

struct PointQueue final : Vst::IParamValueQueue
{
    V3_TEST_STACK_UNKNOWN(Vst::IParamValueQueue)
    Vst::ParamID id = 0;
    std::vector<std::pair<int32, double>> points;
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;
        offset = points[static_cast<size_t>(index)].first;
        value = points[static_cast<size_t>(index)].second;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint(int32, Vst::ParamValue, int32&) override { return kResultFalse; }
};

struct QueueList final : Vst::IParameterChanges
{
    V3_TEST_STACK_UNKNOWN(Vst::IParameterChanges)
    std::vector<PointQueue> queues;
    int32 PLUGIN_API getParameterCount() override { return static_cast<int32>(queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t>(index)] : nullptr;
    }
    Vst::IParamValueQueue* PLUGIN_API addParameterData(const Vst::ParamID&, int32&) override { return nullptr; }
};

struct EventList final : Vst::IEventList
{
    V3_TEST_STACK_UNKNOWN(Vst::IEventList)
    std::vector<Vst::Event> events;
    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events.size()); }
    tresult PLUGIN_API getEvent(int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return kResultFalse;
        e = events[static_cast<size_t>(index)];
        return kResultTrue;
    }
    tresult PLUGIN_API addEvent(Vst::Event&) override { return kResultFalse; }

    void note(bool on, int16 pitch, int32 offset, float velocity = 0.8f)
    {
        Vst::Event e{};
        e.sampleOffset = offset;
        if (on)
        {
            e.type = Vst::Event::kNoteOnEvent;
            e.noteOn = {0, pitch, 0.0f, velocity, 0, -1};
        }
        else
        {
            e.type = Vst::Event::kNoteOffEvent;
            e.noteOff = {0, pitch, velocity, -1, 0.0f};
        }
        events.push_back(e);
    }
};
#undef V3_TEST_STACK_UNKNOWN

class ProcessCalls : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Only the bundle's own content, as in the other bundle tests.
        BundleBuffers::useOwnHome("vst3-process-calls-home");
    }

    std::unique_ptr<juce::AudioPluginInstance> load(double rate = 48000.0, int block = 512)
    {
        return BundleBuffers::loadPrepared(V3_VST3_BUNDLE, rate, block);
    }

    static Vst::IAudioProcessor* processorOf(juce::AudioPluginInstance& plugin)
    {
        auto* component = static_cast<Vst::IComponent*>(plugin.getPlatformSpecificData());
        Vst::IAudioProcessor* processor = nullptr;
        if (component != nullptr)
            component->queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor));
        if (processor != nullptr)
            processor->release(); // the component keeps it
        return processor;
    }

    static Vst::ParamID idOf(juce::AudioPluginInstance& plugin, int index)
    {
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*>(plugin.getParameters()[index]);
        return p != nullptr ? static_cast<Vst::ParamID>(p->getParameterID().getLargeIntValue()) : 0;
    }

    /** One process call of frames stereo frames into out from frame at. */
    static tresult process(Vst::IAudioProcessor& processor, juce::AudioBuffer<float>& out, int at, int frames,
                           QueueList* changes = nullptr, EventList* events = nullptr, bool offline = false)
    {
        float* channels[2] = {out.getWritePointer(0, at), out.getWritePointer(1, at)};
        Vst::AudioBusBuffers bus{};
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
        Vst::ProcessData data{};
        data.processMode = offline ? Vst::kOffline : Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &bus;
        data.inputParameterChanges = changes;
        data.inputEvents = events;
        return processor.process(data);
    }

    /** A call of frames whose bus has no buffers (withBus), or that has no bus at all. */
    static tresult processWithoutBuffers(Vst::IAudioProcessor& processor, bool withBus, int frames)
    {
        Vst::AudioBusBuffers bus{};
        bus.numChannels = 2;
        bus.silenceFlags = 3;
        Vst::ProcessData data{};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numOutputs = withBus ? 1 : 0;
        data.outputs = withBus ? &bus : nullptr;
        data.numSamples = frames;
        return processor.process(data);
    }

    static bool finite(const juce::AudioBuffer<float>& a) { return BundleBuffers::finiteWithin(a); }

    static bool same(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) { return BundleBuffers::same(a, b); }

    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

// A NaN reached the master level's smoother as it was: every block after it came out non-finite
// and was silenced, and the instrument stayed mute whatever value the host sent next.
TEST_F(ProcessCalls, ANonFiniteParameterValueChangesNothingAndTheInstrumentPlaysOn)
{
    for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
    {
        SCOPED_TRACE(bad);
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        auto* processor = processorOf(*plugin);
        ASSERT_NE(processor, nullptr);
        const auto levelAt = [&](double value) {
            QueueList changes;
            changes.queues.resize(2);
            changes.queues[0].id = idOf(*plugin, 0); // the master level
            changes.queues[0].points = {{0, 0.3}, {100, value}};
            changes.queues[1].id = 0x7fffff01u; // no parameter of the plug-in
            changes.queues[1].points = {{3, value}};
            return changes;
        };
        juce::AudioBuffer<float> out(2, 48000);
        out.clear();
        EventList on;
        on.note(true, 60, 0);
        auto changes = levelAt(bad);
        process(*processor, out, 0, 512, &changes, &on);
        for (int at = 512; at + 512 <= 24064; at += 512)
            process(*processor, out, at, 512);
        EXPECT_GT(out.getMagnitude(12000, 12000), 0.01f) << "the held note at the level before the value";
        changes = levelAt(0.6);
        process(*processor, out, 24064, 512, &changes);
        for (int at = 24576; at + 512 <= 48000; at += 512)
            process(*processor, out, at, 512);
        EXPECT_GT(out.getMagnitude(36000, 12000), 0.01f) << "the held note after a valid value";
        EXPECT_TRUE(finite(out));
    }
}

// The events of a block of no frames (a host's flush of parameters and events) were dropped: a
// note off sent there left its note sounding for ever, a note on never played.
TEST_F(ProcessCalls, TheEventsOfABlockOfNoFramesPlayAtTheStartOfTheNext)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    auto* processor = processorOf(*plugin);
    ASSERT_NE(processor, nullptr);
    juce::AudioBuffer<float> out(2, 48000 * 3);
    out.clear();
    EventList on;
    on.note(true, 60, 0);
    process(*processor, out, 0, 0, nullptr, &on);
    for (int at = 0; at < 24064; at += 512)
        process(*processor, out, at, 512);
    EXPECT_GT(out.getMagnitude(0, 512), 0.0f) << "the note on plays from the next block's start";
    EXPECT_GT(out.getMagnitude(12000, 12000), 0.01f);
    EventList off;
    off.note(false, 60, 0);
    process(*processor, out, 24064, 0, nullptr, &off);
    for (int at = 24064; at + 512 <= out.getNumSamples(); at += 512)
        process(*processor, out, at, 512);
    EXPECT_EQ(out.getMagnitude(48000 * 2, 48000), 0.0f) << "the note still sounds two seconds after its note off";
}

// What a musician does not hear change with the host's calls: an offline export renders the
// real-time samples, a note on past its block plays at the block's last frame, and a session
// after a deactivation with notes held and a tail ringing renders as a fresh instance.
TEST_F(ProcessCalls, OfflineModeEventsPastTheBlockAndAReactivationRenderAsAFreshInstance)
{
    const auto phrase = [](Vst::IAudioProcessor& processor, bool offline, int lateOffset) {
        juce::AudioBuffer<float> out(2, 48000);
        out.clear();
        EventList on;
        on.note(true, 60, 7);
        on.note(true, 64, 300);
        on.note(false, 60, 700);
        process(processor, out, 0, 512, nullptr, &on, offline);
        EventList next;
        next.note(false, 64, 100);
        next.note(true, 67, lateOffset);
        process(processor, out, 512, 512, nullptr, &next, offline);
        EventList end;
        end.note(false, 67, 0);
        for (int at = 1024; at + 512 <= out.getNumSamples(); at += 512)
            process(processor, out, at, 512, nullptr, at == 12288 ? &end : nullptr, offline);
        return out;
    };
    auto first = load();
    ASSERT_NE(first, nullptr);
    const auto expected = phrase(*processorOf(*first), false, 511);
    EXPECT_GT(expected.getMagnitude(0, 48000), 0.05f);

    auto offline = load();
    ASSERT_NE(offline, nullptr);
    EXPECT_TRUE(same(expected, phrase(*processorOf(*offline), true, 511))) << "offline";

    auto late = load();
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(same(expected, phrase(*processorOf(*late), false, 5000))) << "a note on at frame 5000 of a block of 512";

    auto again = load();
    ASSERT_NE(again, nullptr);
    auto* processor = processorOf(*again);
    juce::AudioBuffer<float> before(2, 24064);
    EventList held;
    held.note(true, 50, 0);
    held.note(true, 57, 0);
    process(*processor, before, 0, 512, nullptr, &held);
    for (int at = 512; at + 512 <= before.getNumSamples(); at += 512)
        process(*processor, before, at, 512);
    ASSERT_GT(before.getMagnitude(12000, 12000), 0.01f);
    again->releaseResources();
    again->prepareToPlay(48000.0, 512);
    EXPECT_TRUE(same(expected, phrase(*processor, false, 511))) << "after a deactivation with notes held";
}

// The host's bypass cut the sound between two frames and gave it back the same way, mid-note:
// a click each time. The sound now fades out over 5 ms (240 frames at 48 kHz) and back in.
TEST_F(ProcessCalls, TheHostsBypassFadesTheSoundOutAndBackIn)
{
    constexpr int block = 256, fade = 240, start = 94 * block;
    juce::MidiBuffer chord;
    for (const int note : {48, 60, 64})
        chord.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
    auto reference = load(48000.0, block);
    ASSERT_NE(reference, nullptr);
    const auto unbypassed = Vst3Host::render(*reference, chord, start + block, block);

    auto plugin = load(48000.0, block);
    ASSERT_NE(plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    (void)Vst3Host::render(*plugin, chord, start, block);
    bypass->setValueNotifyingHost(1.0f);
    const auto bypassed = Vst3Host::render(*plugin, {}, 4 * block, block);
    ASSERT_GT(std::abs(unbypassed.getSample(0, start)), 0.005f) << "the chord sounds where the bypass begins";
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < fade; ++i)
            ASSERT_NEAR(bypassed.getSample(c, i), unbypassed.getSample(c, start + i) * (1.0f - (i + 1.0f) / fade), 1.0e-6f)
                << "channel " << c << ", frame " << i << " of the fade out";
    EXPECT_EQ(bypassed.getMagnitude(fade, 4 * block - fade), 0.0f) << "silent once faded";

    bypass->setValueNotifyingHost(0.0f);
    const auto back = Vst3Host::render(*plugin, {}, 4 * block, block);
    const float level = back.getMagnitude(fade, 4 * block - fade);
    ASSERT_GT(level, 0.005f) << "the held chord sounds again";
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < fade; ++i)
            ASSERT_LE(std::abs(back.getSample(c, i)), 1.5f * level * (i + 1.0f) / fade)
                << "channel " << c << ", frame " << i << " of the fade in";
}

// A host that prepared for 64 frames and sends blocks of 512 or 1,000 (against the VST3 rules;
// some hosts do): the client wrote past its scratch channels of 64 frames and corrupted the heap.
// Such a block now renders as the prepared blocks render the same phrase.
TEST_F(ProcessCalls, ABlockLongerThanThePreparedMostRendersAsPreparedBlocksDo)
{
    constexpr int frames = 64000;
    const auto phrase = [](Vst::IAudioProcessor& processor, int block) {
        juce::AudioBuffer<float> out(2, frames);
        out.clear();
        std::vector<EventList> lists(static_cast<size_t>(frames / block));
        const auto at = [&](int frame, bool on, int16 pitch) { lists[static_cast<size_t>(frame / block)].note(on, pitch, frame % block); };
        at(7, true, 60);
        at(300, true, 64);
        at(700, false, 60);
        at(4100, true, 67);
        at(9000, false, 64);
        at(30000, false, 67);
        for (int b = 0; b < frames / block; ++b)
            process(processor, out, b * block, block, nullptr, &lists[static_cast<size_t>(b)]);
        return out;
    };
    auto prepared = load(48000.0, 64);
    ASSERT_NE(prepared, nullptr);
    const auto expected = phrase(*processorOf(*prepared), 64);
    EXPECT_GT(expected.getMagnitude(0, frames), 0.05f);
    for (const int block : {512, 1000})
    {
        auto longer = load(48000.0, 64);
        ASSERT_NE(longer, nullptr);
        const auto got = phrase(*processorOf(*longer), block);
        EXPECT_TRUE(finite(got)) << block;
        EXPECT_TRUE(same(expected, got)) << "blocks of " << block << " on an instance prepared for 64";
    }
}

// A host that cuts every call anew (1 to 8192 frames, a block of none between) plays the
// samples of even blocks; one that hands a silent bus without channel buffers, or no bus at
// all, gets nothing written through a null pointer and the sound goes on where it was.
TEST_F(ProcessCalls, BlocksOfChangingSizeAndBusesWithoutBuffersPlayAsEvenBlocks)
{
    constexpr int frames = 48000 * 2, offAt = 30011;
    const auto phrase = [&](Vst::IAudioProcessor& processor, const std::vector<int>& sizes, bool gaps) {
        juce::AudioBuffer<float> out(2, frames);
        out.clear();
        int at = 0;
        for (std::size_t n = 0; at < frames; ++n)
        {
            const int size = std::min(sizes[n % sizes.size()], frames - at);
            EventList events;
            if (at == 0)
                for (const int16 key : {48, 55, 64})
                    events.note(true, key, 0);
            if (offAt >= at && offAt < at + size)
                events.note(false, 55, offAt - at);
            process(processor, out, at, size, nullptr, &events);
            if (gaps && n % 3 == 0)
            {
                // A call of no frames, then one whose bus has no buffers: neither moves the sound.
                process(processor, out, at + size, 0);
                processWithoutBuffers(processor, n % 2 == 0, 0);
            }
            at += size;
        }
        return out;
    };
    auto even = load(48000.0, 8192);
    ASSERT_NE(even, nullptr);
    const auto expected = phrase(*processorOf(*even), {512}, false);
    ASSERT_GT(expected.getMagnitude(0, frames), 0.05f);
    std::vector<int> sizes;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 97; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        sizes.push_back(i % 11 == 0 ? 8192 : i % 7 == 0 ? 1 : 1 + static_cast<int>((seed >> 8) % 3000));
    }
    auto cut = load(48000.0, 8192);
    ASSERT_NE(cut, nullptr);
    const auto varied = phrase(*processorOf(*cut), sizes, true);
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            worst = std::max(worst, std::abs(varied.getSample(c, i) - expected.getSample(c, i)));
    EXPECT_LE(worst, expected.getMagnitude(0, frames) * 1.0e-5f) << "largest difference " << worst;

    // Frames with a bus that has no buffers (or no bus): nothing is written, the note goes on.
    auto* processor = processorOf(*cut);
    EventList on;
    on.note(true, 60, 0);
    juce::AudioBuffer<float> out(2, 8192);
    process(*processor, out, 0, 512, nullptr, &on);
    for (int n = 0; n < 8; ++n)
        processWithoutBuffers(*processor, n % 2 == 0, 256 << (n % 4));
    out.clear();
    process(*processor, out, 0, 4096);
    EXPECT_TRUE(finite(out));
    EXPECT_GT(out.getMagnitude(0, 4096), 0.01f) << "the note went silent";
}
