#pragma once

// A small engine on the VST 2.4 records for the bridge tests: it logs every dispatcher call,
// answers from a table the test fills, echoes the MIDI it receives back to its host, and
// writes a known signal (input + channel number) so that tests can see which channels it reached.

#include "platform/vst2/VstInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace BridgeTest
{
struct Call
{
    VstInt32 opcode = 0;
    VstInt32 index = 0;
    VstIntPtr value = 0;
    float opt = 0.0f;
    std::string text;                 ///< canDo text
    std::thread::id thread;
    bool linked = false;              ///< resvd2 was set when the call arrived
};

struct ReceivedEvent
{
    VstInt32 type = 0;
    VstInt32 byteSize = 0;
    VstInt32 deltaFrames = 0;
    std::vector<unsigned char> bytes;
};

/** What the test sees of an engine, also after the engine has deleted itself on effClose. */
struct EngineLog
{
    std::mutex mutex;
    std::vector<Call> calls;
    std::vector<ReceivedEvent> events;          ///< of the last effProcessEvents
    std::vector<VstIntPtr> hostAnswersDuringOpen; ///< sample rate, block size, time info at each effOpen
    int processCalls = 0;
    int accumulatingCalls = 0;
    int doubleCalls = 0;
    int closes = 0;

    std::vector<VstInt32> opcodes()
    {
        std::lock_guard<std::mutex> l(mutex);
        std::vector<VstInt32> out;
        for (const auto& c : calls)
            out.push_back(c.opcode);
        return out;
    }
    int count(VstInt32 opcode)
    {
        std::lock_guard<std::mutex> l(mutex);
        int n = 0;
        for (const auto& c : calls)
            n += c.opcode == opcode ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> l(mutex);
        calls.clear();
    }
};

/** How the next engine made by the entry function looks and answers. */
struct EngineSetup
{
    VstInt32 numInputs = 0;
    VstInt32 numOutputs = 2;
    VstInt32 numParams = 0;
    VstInt32 numPrograms = 0;
    VstInt32 flags = effFlagsCanReplacing | effFlagsIsSynth;
    VstInt32 version = 1;
    VstInt32 initialDelay = 0;
    std::map<std::string, VstIntPtr> canDo;     ///< unlisted texts answer 0
    std::map<VstInt32, VstIntPtr> answers;      ///< fixed answers by opcode
    std::function<VstIntPtr(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr)> custom; ///< first say, when set
    VstInt32 throwOn = -1;                      ///< opcode whose call throws
    bool echoMidi = true;
    bool throwInProcess = false;                ///< the replacing process call throws
    int wantMidiAtOpen = 0;                     ///< the effOpen (1, 2) during which the engine asks for MIDI
    bool recordEvents = true;                   ///< false keeps the process path free of allocation
    std::vector<std::vector<unsigned char>> extraMidiOut; ///< sent to the host from every process call
    std::function<void()> onProcess;            ///< runs inside every replacing process call
    std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
};

inline EngineSetup& nextSetup()
{
    static EngineSetup setup;
    return setup;
}

class RecordingEngine
{
public:
    RecordingEngine(audioMasterCallback hostCallback, EngineSetup s) : host(hostCallback), setup(std::move(s))
    {
        effect.dispatcher = &dispatch;
        effect.processReplacing = &processFloat;
        effect.processDoubleReplacing = &processDouble;
        effect.process = &processAccumulating;
        effect.setParameter = &setParam;
        effect.getParameter = &getParam;
        effect.numInputs = setup.numInputs;
        effect.numOutputs = setup.numOutputs;
        effect.numParams = setup.numParams;
        effect.numPrograms = setup.numPrograms;
        effect.flags = setup.flags;
        effect.version = setup.version;
        effect.initialDelay = setup.initialDelay;
        effect.object = this;
        params.assign(static_cast<size_t>(std::max(0, setup.numParams)), 0.25f);
        // An engine asks its host at construction; before linking it must get the general answers.
        constructionRate = host(&effect, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
    }

    static RecordingEngine* of(AEffect* e) { return static_cast<RecordingEngine*>(e->object); }

    AEffect effect;
    audioMasterCallback host;
    EngineSetup setup;
    std::vector<float> params;
    std::vector<unsigned char> outBytes; ///< storage of the echoed events
    VstIntPtr constructionRate = 0;
    int opens = 0;

private:
    static VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        auto* self = of(e);
        auto& log = *self->setup.log;
        {
            std::lock_guard<std::mutex> l(log.mutex);
            Call c{opcode, index, value, opt, {}, std::this_thread::get_id(), e->resvd2 != 0};
            if (opcode == effCanDo && ptr != nullptr)
                c.text = static_cast<const char*>(ptr);
            log.calls.push_back(c);
        }
        if (opcode == self->setup.throwOn)
            throw std::runtime_error("engine failure");
        if (self->setup.custom)
            if (const auto answer = self->setup.custom(opcode, index, value, ptr))
                return answer;

        switch (opcode)
        {
            case effOpen:
            {
                if (++self->opens == self->setup.wantMidiAtOpen)
                    self->host(e, audioMasterWantMidi, 0, 1, nullptr, 0.0f);
                const auto rate = self->host(e, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
                const auto block = self->host(e, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f);
                const auto time = self->host(e, audioMasterGetTime, 0, 0, nullptr, 0.0f);
                std::lock_guard<std::mutex> l(log.mutex);
                log.hostAnswersDuringOpen.insert(log.hostAnswersDuringOpen.end(), {rate, block, time});
                return 0;
            }
            case effClose:
            {
                {
                    std::lock_guard<std::mutex> l(log.mutex);
                    ++log.closes;
                }
                e->magic = 0;
                delete self;
                return 1;
            }
            case effCanDo:
            {
                const auto found = self->setup.canDo.find(ptr != nullptr ? static_cast<const char*>(ptr) : "");
                return found != self->setup.canDo.end() ? found->second : 0;
            }
            case effProcessEvents:
            {
                auto* block = static_cast<VstEvents*>(ptr);
                if (!self->setup.recordEvents)
                    return 1;
                std::vector<ReceivedEvent> received;
                for (int i = 0; block != nullptr && i < block->numEvents; ++i)
                {
                    const VstEvent* ev = block->events[i];
                    ReceivedEvent r{ev->type, ev->byteSize, ev->deltaFrames, {}};
                    if (ev->type == kVstSysExType)
                    {
                        const auto* sx = reinterpret_cast<const VstMidiSysexEvent*>(ev);
                        r.bytes.assign(sx->sysexDump, sx->sysexDump + sx->dumpBytes);
                    }
                    else
                    {
                        const auto* me = reinterpret_cast<const VstMidiEvent*>(ev);
                        r.bytes.assign(me->midiData, me->midiData + 4);
                    }
                    received.push_back(std::move(r));
                }
                std::lock_guard<std::mutex> l(log.mutex);
                log.events = std::move(received);
                return 1;
            }
            default: break;
        }
        const auto fixed = self->setup.answers.find(opcode);
        return fixed != self->setup.answers.end() ? fixed->second : 0;
    }

    void echo()
    {
        std::vector<std::vector<unsigned char>> messages = setup.extraMidiOut;
        if (setup.echoMidi)
        {
            std::lock_guard<std::mutex> l(setup.log->mutex);
            for (const auto& ev : setup.log->events)
                if (ev.type == kVstMidiType)
                    messages.push_back(ev.bytes);
        }
        if (messages.empty())
            return;
        std::vector<VstMidiEvent> records(messages.size());
        std::vector<VstEvent*> pointers;
        for (size_t i = 0; i < messages.size(); ++i)
        {
            std::memcpy(records[i].midiData, messages[i].data(), std::min<size_t>(4, messages[i].size()));
            pointers.push_back(reinterpret_cast<VstEvent*>(&records[i]));
        }
        auto block = allocateVstEvents(static_cast<int>(pointers.size()));
        block->numEvents = static_cast<VstInt32>(pointers.size());
        std::copy(pointers.begin(), pointers.end(), block->events);
        host(&effect, audioMasterProcessEvents, 0, 0, block.get(), 0.0f);
    }

    template <typename Sample>
    static void write(AEffect* e, Sample** in, Sample** out, VstInt32 frames, bool add)
    {
        const int channels = std::max(e->numInputs, e->numOutputs);
        for (int c = 0; c < e->numOutputs; ++c)
            for (int k = 0; k < frames; ++k)
            {
                const Sample input = c < e->numInputs && c < channels ? in[c][k] : Sample(0);
                out[c][k] = (add ? out[c][k] : Sample(0)) + input + Sample(c + 1);
            }
    }

    static void processFloat(AEffect* e, float** in, float** out, VstInt32 frames)
    {
        { std::lock_guard<std::mutex> l(of(e)->setup.log->mutex); ++of(e)->setup.log->processCalls; }
        write(e, in, out, frames, false);
        if (of(e)->setup.onProcess)
            of(e)->setup.onProcess();
        if (of(e)->setup.throwInProcess)
            throw std::runtime_error("render failure");
        of(e)->echo();
    }
    static void processAccumulating(AEffect* e, float** in, float** out, VstInt32 frames)
    {
        { std::lock_guard<std::mutex> l(of(e)->setup.log->mutex); ++of(e)->setup.log->accumulatingCalls; }
        write(e, in, out, frames, true);
        of(e)->echo();
    }
    static void processDouble(AEffect* e, double** in, double** out, VstInt32 frames)
    {
        { std::lock_guard<std::mutex> l(of(e)->setup.log->mutex); ++of(e)->setup.log->doubleCalls; }
        write(e, in, out, frames, false);
    }
    static void setParam(AEffect* e, VstInt32 index, float v)
    {
        if (index >= 0 && index < static_cast<int>(of(e)->params.size()))
            of(e)->params[static_cast<size_t>(index)] = v;
        std::lock_guard<std::mutex> l(of(e)->setup.log->mutex);
        of(e)->setup.log->calls.push_back({-100, index, 0, v, {}, std::this_thread::get_id(), true});
    }
    static float getParam(AEffect* e, VstInt32 index)
    {
        return index >= 0 && index < static_cast<int>(of(e)->params.size()) ? of(e)->params[static_cast<size_t>(index)] : 0.0f;
    }
};

/** The entry function: builds an engine from nextSetup(). */
inline AEffect* recordingEntry(audioMasterCallback host)
{
    return &(new RecordingEngine(host, nextSetup()))->effect;
}

/** Logged setParameter calls carry this pseudo-opcode. */
constexpr VstInt32 setParameterCall = -100;

/** The test thread becomes the JUCE message thread for the fixture's life. */
class BridgeFixture : public ::testing::Test
{
protected:
    BridgeFixture() { nextSetup() = EngineSetup{}; }
    ~BridgeFixture() override { nextSetup() = EngineSetup{}; }

    std::shared_ptr<EngineLog> log() { return nextSetup().log; }

    juce::ScopedJuceInitialiser_GUI juceInit;
};

/** A play head that reports whatever position the test puts in it. */
struct FakePlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};
} // namespace BridgeTest
