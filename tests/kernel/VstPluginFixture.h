#pragma once

// A recording host, a recording internal plug-in and a plug-in object built on them, shared by
// the plug-in object's tests.

#include "kernel/Executionner.h"
#include "kernel/InternalPlugin.h"
#include "kernel/LocalEvents.h"
#include "kernel/ParametersDescription.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstInstancesTracker.h"
#include "kernel/VstPlugin.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/RecordingAlerts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <xmmintrin.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace V3Test
{
/** What the host answers and what it was asked. */
struct TestHost
{
    std::string vendor = "V3 tests";
    bool sendsTimeInfo = true;
    VstTimeInfo time;
    bool answerTime = true;
    std::vector<VstInt32> opcodes;
    std::vector<std::array<std::uint8_t, 3>> midiOut;

    TestHost()
    {
        time.tempo = 120.0;
        time.flags = kVstTempoValid;
    }

    [[nodiscard]] int count(VstInt32 opcode) const
    {
        int n = 0;
        for (auto o : opcodes)
            n += o == opcode ? 1 : 0;
        return n;
    }

    static inline TestHost* current = nullptr;

    static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        TestHost& h = *current;
        if (opcode != audioMasterGetTime) // asked every block: kept out of the log
            h.opcodes.push_back(opcode);
        switch (opcode)
        {
        case audioMasterGetVendorString:
            std::strcpy(static_cast<char*>(ptr), h.vendor.c_str());
            return 1;
        case audioMasterCanDo:
            return (h.sendsTimeInfo && std::strcmp(static_cast<const char*>(ptr), "sendVstTimeInfo") == 0) ? 1 : 0;
        case audioMasterGetTime:
            return h.answerTime ? reinterpret_cast<VstIntPtr>(&h.time) : 0;
        case audioMasterProcessEvents:
        {
            const auto* events = static_cast<const VstEvents*>(ptr);
            for (int i = 0; i < events->numEvents; ++i)
            {
                const auto* e = reinterpret_cast<const VstMidiEvent*>(events->events[i]);
                h.midiOut.push_back({static_cast<std::uint8_t>(e->midiData[0]), static_cast<std::uint8_t>(e->midiData[1]),
                                     static_cast<std::uint8_t>(e->midiData[2])});
            }
            return 1;
        }
        default:
            return 1;
        }
    }
};

/** An internal plug-in that records what the plug-in object asks of it. Audio-path records go
    into preallocated arrays, so rendering allocates nothing. */
class RecordingPlugin : public Tolvane::InternalPlugin
{
public:
    using Tolvane::InternalPlugin::getState;
    using Tolvane::InternalPlugin::setState;

    struct Span
    {
        int start = 0, count = 0;
        float firstInput = 0.0f;
    };
    struct Message
    {
        int frame = 0;
        std::uint8_t bytes[3] = {};
    };

    explicit RecordingPlugin(Tolvane::LocalEvents* hub = nullptr) : InternalPlugin(hub, nullptr, "rec") {}

    std::string getTypeId() override { return "rec"; }
    int getNumInputChannels() override { return 2; }
    int getNumOutputChannels() override { return 2; }
    std::string getDisplayName() override { return "Recording"; }
    int getNumParameters() override { return 4; }
    std::string getParameterName(int index) override { return "P" + std::to_string(index); }
    void parameterChanged(int, float) noexcept override { ++parameterChanges; }

    void render(float** inputs, float** outputs, int start, int count) noexcept override
    {
        if (numSpans < spans.size())
            spans[numSpans++] = {start, count, inputs != nullptr && inputs[0] != nullptr ? inputs[0][start] : -1.0f};
        renderedFrames += count;
        position = start + count;
        csrInRender = _mm_getcsr();
        for (int k = 0; k < count; ++k)
        {
            if (inputs != nullptr && inputs[0] != nullptr && numInputSamples < inputSamples.size())
                inputSamples[numInputSamples++] = inputs[0][start + k];
            for (int c = 0; c < 2; ++c)
                if (outputs != nullptr && outputs[c] != nullptr)
                    outputs[c][start + k] = outputValue;
        }
    }
    void renderAdding(float**, float**, int, int) noexcept override {}

    void processEventsAndRender(Tolvane::IMidiEventsSource* events, float** inputs, float** outputs,
                                int frames) noexcept override
    {
        if (onProcess)
            onProcess(frames); // inside the block: what the main thread announced must hold
        position = 0; // message frames are recorded relative to each call
        flushParameterChanges(); // as the engine does at the start of its block
        InternalPlugin::processEventsAndRender(events, inputs, outputs, frames);
    }

    void processMidiMessage(const std::uint8_t* bytes) noexcept override
    {
        if (numMessages < messages.size())
            messages[numMessages++] = {position, {bytes[0], bytes[1], bytes[2]}};
    }

    void transportStarted() override
    {
        ++started;
        if (throwOnTransport)
            throw std::runtime_error("transport");
    }
    void transportStopped() override { ++stopped; }
    void sampleRateChanged(float rate) override { rates.push_back(rate); }
    void blockSizeChanged(int size) override { blockSizes.push_back(size); }
    void allNotesOff(int channel) noexcept override { ++allNotesOffCalls; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    void beginParameterEdit(int index) override { edits.push_back(index); }

    std::string getState(bool compressed) override
    {
        ++getStateCalls;
        return useRealState ? Serializable::getState(compressed) : stateText;
    }
    bool setState(const std::string& text) override
    {
        appliedStates.push_back(text);
        if (onSetState)
            onSetState();
        return useRealState ? Serializable::setState(text) : true;
    }

    void clearRecords() noexcept
    {
        numSpans = numMessages = numInputSamples = 0;
        renderedFrames = 0;
    }

    // Audio-path records.
    std::array<Span, 256> spans{};
    std::size_t numSpans = 0;
    std::array<Message, 512> messages{};
    std::size_t numMessages = 0;
    std::array<float, 8192> inputSamples{};
    std::size_t numInputSamples = 0;
    long long renderedFrames = 0;
    int position = 0;
    unsigned csrInRender = 0;
    float outputValue = 0.25f;
    int parameterChanges = 0;
    std::function<void(int frames)> onProcess; // concurrency tests only (may allocate)
    bool throwOnTransport = false;

    // Main-thread records.
    int started = 0, stopped = 0, allNotesOffCalls = 0, suspends = 0, resumes = 0;
    std::vector<float> rates;
    std::vector<int> blockSizes;
    std::vector<int> edits;
    std::string stateText;
    bool useRealState = false;
    int getStateCalls = 0;
    std::vector<std::string> appliedStates;
    std::function<void()> onSetState;
};

/** The plug-in object with its own hub (built with the object, as the engine does). */
class TestVst : public Tolvane::VstPlugin
{
public:
    TestVst(Tolvane::PluginDescription* d, Tolvane::ParametersDescription* p, Tolvane::InternalPlugin* plugin)
        : VstPlugin(&TestHost::callback, new Tolvane::LocalEvents(this), d, p, plugin)
    {
    }

    int resetState() override
    {
        ++resets;
        return 7;
    }
    bool wantsIdleTimer() override { return idleTimerWanted; }
    void whileRenderingHeld() override
    {
        if (onRenderingHeld)
            onRenderingHeld();
    }

    int resets = 0;
    bool idleTimerWanted = true;
    std::function<void()> onRenderingHeld; // runs on the changing thread while rendering is held
};

/** Stereo host buffers of a fixed size. */
struct Buffers
{
    explicit Buffers(int frames, float value = 0.0f) : l(static_cast<std::size_t>(frames), value), r(l) {}
    float** pointers()
    {
        ptrs[0] = l.data();
        ptrs[1] = r.data();
        return ptrs;
    }
    std::vector<float> l, r;
    float* ptrs[2] = {};
};

/** A host block of MIDI events. */
struct HostEvents
{
    explicit HostEvents(int capacity) : block(allocateVstEvents(capacity)), store(static_cast<std::size_t>(capacity)) {}
    VstEvents* add(int frame, std::uint8_t status, std::uint8_t d1, std::uint8_t d2)
    {
        auto& e = store[static_cast<std::size_t>(block->numEvents)];
        e = VstMidiEvent{};
        e.deltaFrames = frame;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(d1);
        e.midiData[2] = static_cast<char>(d2);
        block->events[block->numEvents++] = reinterpret_cast<VstEvent*>(&e);
        return block.get();
    }
    VstEventsPtr block;
    std::vector<VstMidiEvent> store;
};

/** Temporary data folder, manual main timer, recording alerts and host for one test. */
class VstPluginFixture : public ::testing::Test
{
protected:
    VstPluginFixture()
    {
        const char* base = std::getenv("V3_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(base != nullptr ? base : "/tmp") / "vstplugin"
                 / (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        TestHost::current = &host;
    }

    ~VstPluginFixture() override
    {
        TestHost::current = nullptr;
        std::filesystem::remove_all(folder);
    }

    /** A description named "Test" with its data folder in the test folder, plus extra members
        (a JSON object text without braces, such as R"("numInputs":2)"). */
    std::unique_ptr<Tolvane::JsonPluginDescription> describe(const std::string& members = "")
    {
        auto d = std::make_unique<Tolvane::JsonPluginDescription>("{\"name\":\"Test\",\"vendorName\":\"V3\""
                                                                  + (members.empty() ? "" : "," + members) + "}");
        d->setDataFolder(folder.string());
        return d;
    }

    ManualTimer timer;
    RecordingAlerts alerts; // installs itself for the test
    TestHost host;
    std::filesystem::path folder;
    Tolvane::JsonParametersDescription parameters{R"([{"n":"Cutoff frequency"},{"n":"Res","cba":false},{"n":"Drive"}])"};
};
} // namespace V3Test
