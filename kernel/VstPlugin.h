#pragma once

#include "kernel/BlockSizeBuffers.h"
#include "kernel/Decimator.h"
#include "kernel/GlobalEventsQueue.h"
#include "kernel/MainTimer.h"
#include "kernel/MidiEventsAggregator.h"
#include "kernel/MidiEventsGenerator.h"
#include "kernel/PicoEvents.h"
#include "kernel/RunnableQueues.h"
#include "kernel/SlicedMidiEventsSource.h"
#include "kernel/Upsampler.h"
#include "kernel/VuMeterProvider.h"
#include "platform/base/PublishedPtr.h"
#include "platform/vst2/AudioEffectX.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Tolvane
{
class Configuration;
class InternalPlugin;
class LocalEvents;
class ParametersDescription;
class PluginDescription;

/** The VST 2.4 effect object through which one engine instance meets its host.

    It turns the effect interface (dispatcher, processReplacing, parameters, chunks) into calls
    on one internal plug-in, and owns the instance's machinery: the main timer and the three
    hand-off queues, the MIDI aggregator and the two editor MIDI generators, the input and output
    meters, the state chunk (with a placeholder for an empty state and a parked text for chunks
    set off the main thread), the idle call while the editor is open, oversampling, and its entry
    in the process-wide instance tracker.

    Threads: built, destroyed and driven (dispatcher, chunks, rates, editor) on the host's main
    thread; processEvents and processReplacing on the audio thread; setParameter from either;
    setChunk from any thread. The engine object derives from it.

    The audio thread never waits for the main thread. A change of rate, block size, oversampling
    or internal plug-in builds what the blocks will use first, then holds rendering off only
    while it swaps it in and tells the internal plug-in: a block that starts meanwhile renders
    silence and keeps its host MIDI and transport change for the next rendered block. */
class VstPlugin : public AudioEffectX, public picoevents::ScopedCallbacksHolder
{
public:
    /** Editor operations the plug-in object calls besides those of AEffEditor; the engine's
        editor implements them (found by dynamic_cast on the installed editor). */
    class EditorHooks
    {
    public:
        virtual ~EditorHooks() = default;
        /** Right after the editor opened: resize to the stored view state. */
        virtual void restoreViewState() = 0;
        /** Before the editor closes: store the current size. */
        virtual void saveViewState() = 0;
        virtual void pluginSuspended() = 0;
        virtual void pluginResumed() = 0;
    };

    /** Receives the editor scale chosen at construction: (skin sub-folder, scale factor). */
    using UiScalingHandler = void (*)(const std::string& folder, float scale);

    /** The state text that stands for an empty state (69 characters). */
    static constexpr const char* placeholderState =
        R"({"isDummy":true, "unused":"----------------------------------------"})";

    /** host: the host callback; events: the instance's hub, owned from now on (may be null);
        the descriptions and the internal plug-in stay owned by the caller (the plug-in may be
        null). A description without name gives a bare object (no configuration, no MIDI input,
        not tracked). Main thread. */
    VstPlugin(audioMasterCallback host, LocalEvents* events, PluginDescription* description,
              ParametersDescription* parameters, InternalPlugin* plugin);
    ~VstPlugin() override;

    // VST 2.4 operations ---------------------------------------------------------------------
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 frames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setParameterAutomated(VstInt32 index, float value) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset = false) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
    bool canParameterBeAutomated(VstInt32 index) override;
    bool beginEdit(VstInt32 index) override;
    bool endEdit(VstInt32 index) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    VstInt32 getNumMidiInputChannels() override { return 16; }
    VstInt32 getNumMidiOutputChannels() override;
    VstInt32 processEvents(VstEvents* events) override;
    VstInt32 getGetTailSize() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    VstInt32 canDo(const char* text) override;
    VstPlugCategory getPlugCategory() override;

    // Own operations -------------------------------------------------------------------------
    /** The plug-in's data folder (the description's). */
    [[nodiscard]] virtual std::string getDataPath();
    [[nodiscard]] virtual VuMeterProvider* getOutputMeter() { return &outputMeter; }
    [[nodiscard]] virtual VuMeterProvider* getInputMeter() { return &inputMeter; }
    /** Measures the host outputs of a block (audio thread). */
    virtual void meterOutputs(float** buffers, VstInt32 frames);
    /** Measures the host inputs of a block (audio thread). */
    virtual void meterInputs(float** buffers, VstInt32 frames);
    /** The engine reports a changed parameter; nothing here. */
    virtual void notifyParameterChanged(int index, float value) {}
    /** The host has just set parameter index to value through its own setParameter call (any
        thread, the audio thread too), taken or, for one it may not automate, ignored: so the
        host shows that value. Nothing here. */
    virtual void hostParameterWasSet(VstInt32 index, float value) noexcept {}
    /** Stores a host parameter into the internal plug-in (index range-checked). Reached from
        setParameter once acceptsParameters; an engine that answers setParameter itself calls its
        own override directly (one way from the host to the engine). */
    virtual void setInternalParameter(int index, float value);
    /** Sets closing, stops the queue drain and flushes the global events queue at once. */
    virtual void prepareForClose();
    /** Called for the placeholder or a text under 3 characters; 0 here. */
    virtual int resetState() { return 0; }
    /** Applies a state text (JSON or its zlib stream) to the internal plug-in; see resetState. */
    virtual int setStateFromString(const std::string& text);
    /** Reads a file as text and applies it. A file that cannot be read (missing, a folder, a
        read error) returns 0 and changes nothing. */
    virtual int loadStateFromFile(const std::string& path);
    /** Saves the internal plug-in's state as JSON; false without internal plug-in or when the
        file could not be written (the old file is then kept). */
    virtual bool saveStateToFile(const std::string& path);
    /** Whether the idle call runs while the editor is open; false here (the engine: true). */
    [[nodiscard]] virtual bool wantsIdleTimer() { return false; }
    /** Schedules the 50 ms idle call when wanted, then restores the editor's view state. */
    virtual void startIdleTimer();
    /** Cancels the idle call, then lets the editor save its view state. */
    virtual void stopIdleTimer();
    /** The idle call (main thread): applies a parked state, updates the host's display, fires
        the hub's idle event and, with an editor, the MIDI activity and the editor's idle.
        Returns false (ending the call) without an editor. */
    virtual bool onIdle();
    /** Opens the editor in the parent window; 0 without editor. */
    virtual int openEditor(void* parentWindow);
    /** Before a state is written (getChunk, saveStateToFile). */
    virtual void beforeStateSave() {}
    /** Channel used for editor MIDI sent with channel 255. */
    [[nodiscard]] virtual int getDefaultMidiChannel() { return 0; }
    [[nodiscard]] virtual bool useCompression();

    // Non-virtual operations -----------------------------------------------------------------
    /** The data folder joined with relative ("/" added when needed); an absolute relative name
        replaces the folder; an empty one gives the folder. */
    [[nodiscard]] std::string getPluginDataPath(const std::string& relative);
    /** Oversampling stages n (limited to 4): the internal plug-in runs at 2^n times the host rate. */
    void setNumDecimators(int n);
    /** Sets the tempo (BPM) and, when it changed, fires the hub's tempoChanged on the main
        thread (at once there; from another thread through the main-thread queue, without
        allocating). */
    void updateTempo(float bpm);
    /** The tempo (BPM) chosen in the editor: written at once, tempo-changed flag and event as
        for updateTempo. Main thread. */
    void setTempo(float bpm) { updateTempo(bpm); }
    /** Main-timer call: drains the main-thread queue; keeps running. */
    bool drainMainThreadQueue(void*& userData);

    // Accessors used by the engine and the internal plug-ins ---------------------------------
    [[nodiscard]] InternalPlugin* getInternalPlugin() const noexcept { return hosted(); }
    /** Replaces the hosted plug-in (not owned) between blocks. Main thread. */
    void setInternalPlugin(InternalPlugin* plugin);
    [[nodiscard]] LocalEvents* getEventsHub() const noexcept { return eventsHub; }
    [[nodiscard]] PluginDescription* getPluginDescription() const noexcept { return pluginDescription; }
    [[nodiscard]] ParametersDescription* getParametersDescription() const noexcept { return parametersDescription; }
    /** The data folder's "config.json"; null for a bare object or when it could not be loaded. */
    [[nodiscard]] Configuration* getConfiguration() const noexcept { return configuration; }
    [[nodiscard]] MainTimer& getMainTimer() noexcept { return mainTimer; }
    [[nodiscard]] GlobalEventsQueue& getGlobalEventsQueue() noexcept { return globalEventsQueue; }
    [[nodiscard]] GlobalAsyncRunnableQueue& getAsyncRunnableQueue() noexcept { return globalEventsQueue.getQueue(); }
    [[nodiscard]] MainThreadRunnableQueue& getMainThreadQueue() noexcept { return mainThreadQueue; }
    [[nodiscard]] AudioThreadRunnableQueue& getAudioThreadQueue() noexcept { return audioThreadQueue; }
    [[nodiscard]] MidiEventsAggregator& getMidiAggregator() noexcept { return midiAggregator; }

    /** Oversampling stages n, 0..4. */
    [[nodiscard]] int getNumDecimators() const noexcept { return numStages; }
    /** 2^n. */
    [[nodiscard]] int getOversamplingFactor() const noexcept { return oversamplingFactor; }
    [[nodiscard]] float getRateFactor() const noexcept { return rateFactor; }
    [[nodiscard]] float getInverseRateFactor() const noexcept { return inverseRateFactor; }
    /** The rate the internal plug-in runs at: host rate × 2^n, in Hz. */
    [[nodiscard]] float getEffectiveSampleRate() const noexcept { return sampleRate * rateFactor; }
    /** 1 / the effective rate, in seconds. */
    [[nodiscard]] float getEffectiveSamplePeriod() const noexcept { return inverseSampleRate * inverseRateFactor; }

    /** Last host tempo in BPM and its inverse. */
    [[nodiscard]] float getTempo() const noexcept { return tempo.load(std::memory_order_relaxed); }
    [[nodiscard]] float getInverseTempo() const noexcept { return inverseTempo.load(std::memory_order_relaxed); }
    /** Set when the tempo changed; only the engine clears it. */
    [[nodiscard]] bool hasTempoChanged() const noexcept { return tempoChanged.load(std::memory_order_relaxed); }
    void clearTempoChanged() noexcept { tempoChanged.store(false, std::memory_order_relaxed); }

    [[nodiscard]] bool isClosing() const noexcept { return closing.load(std::memory_order_acquire); }
    /** Whether a parameter set now reaches the internal plug-in: not closing, and one exists. */
    [[nodiscard]] bool acceptsParameters() const noexcept { return !isClosing() && hosted() != nullptr; }
    [[nodiscard]] bool isSuspended() const noexcept { return suspended.load(std::memory_order_relaxed); }
    [[nodiscard]] bool isHostVst2Aax() const noexcept { return hostIsVst2Aax; }
    [[nodiscard]] bool needsDisplayUpdate() const noexcept { return displayUpdateNeeded.load(std::memory_order_relaxed); }
    /** Any thread (also the audio thread): the next idle call updates the host's display. */
    void setNeedsDisplayUpdate() noexcept { displayUpdateNeeded.store(true, std::memory_order_relaxed); }

    /** Linear gains on the inputs and outputs (1 by default). Any thread; a block uses the
        values it read at its start. */
    void setInputLevelScaling(float gain) noexcept { inputLevelScaling.store(gain, std::memory_order_relaxed); }
    void setOutputLevelScaling(float gain) noexcept { outputLevelScaling.store(gain, std::memory_order_relaxed); }
    [[nodiscard]] float getInputLevelScaling() const noexcept { return inputLevelScaling.load(std::memory_order_relaxed); }
    [[nodiscard]] float getOutputLevelScaling() const noexcept { return outputLevelScaling.load(std::memory_order_relaxed); }

    /** Scale and skin folder chosen at construction (1 and "" until chosen). */
    [[nodiscard]] float getUiScale() const noexcept { return uiScale; }
    [[nodiscard]] const std::string& getUiScaleFolder() const noexcept { return uiScaleFolder; }
    /** Installs the process-wide receiver of the editor scale (the widget toolkit's); returns
        the previous one. */
    static UiScalingHandler setUiScalingHandler(UiScalingHandler handler) noexcept;

    /** Frames the audio buffers hold per channel: 2^n × the block size, at most 2^20. */
    [[nodiscard]] int getBufferCapacity() const noexcept { return bufferFrames; }

    /** Blocks rendered as silence because a change held rendering off. Any thread. */
    [[nodiscard]] std::uint64_t getHeldBlocks() const noexcept { return heldBlocks.load(std::memory_order_relaxed); }
    /** Host MIDI events that a held block could not keep (the store was full) and dropped. */
    [[nodiscard]] std::uint64_t getDroppedHeldEvents() const noexcept
    {
        return droppedHeldEvents.load(std::memory_order_relaxed);
    }
    /** Blocks whose output held a non-finite sample and were handed to the host as silence. */
    [[nodiscard]] std::uint64_t getNonFiniteBlocks() const noexcept
    {
        return nonFiniteBlocks.load(std::memory_order_relaxed);
    }

protected:
    /** Host entry for setParameter: ignored unless canParameterBeAutomated(index). */
    static void hostSetParameter(AEffect* effect, VstInt32 index, float value);

    /** Applies a parked chunk, if any (the reader side of the pending chunk). */
    void applyPendingChunk();

    /** Called on the changing thread while a change holds rendering off, before it swaps
        anything in; nothing here. Tests park the main thread in it. */
    virtual void whileRenderingHeld() {}

private:
    /** Decimator records per output: enough for the largest number of stages. */
    static constexpr int decimatorsPerOutput = 4;

    [[nodiscard]] InternalPlugin* hosted() const noexcept { return internalPlugin.load(std::memory_order_acquire); }
    void chooseUiScale();
    void sendMidi(bool toHost, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept;
    /** What a block renders with, laid out for one number of stages, block size and channel
        count; built off the audio thread and published whole. */
    struct RenderSetup
    {
        RenderSetup(int inputs, int outputs, int frames) : inputBuffers(inputs, frames), outputBuffers(outputs, frames) {}
        int numStages = 0;
        int factor = 1;       // 2^numStages
        int bufferFrames = 0; // per channel, at the oversampled rate
        IBlockSizeBuffers inputBuffers;
        IBlockSizeBuffers outputBuffers;
        std::vector<Upsampler> upsamplers; // one per input
        std::vector<Decimator> decimators; // decimatorsPerOutput per output
        std::vector<float*> inputPointers; // per-slice views
        std::vector<float*> outputPointers;
    };
    class RenderHold;
    /** Builds the buffers and filter records for stages and the current block size and
        channel counts (allocates; changing thread, under the plug-in mutex). */
    std::unique_ptr<RenderSetup> makeRenderSetup(int stages) const;
    /** Lays the audio path out again for the current stages, block size and channel counts. */
    void layOutRenderSetup();
    /** Swaps setup in under a render hold, with the stage fields and then change() run in the
        hold; the old setup is freed after the hold ends. Changing thread, under the mutex. */
    template <typename Change>
    void publishRenderSetup(std::unique_ptr<RenderSetup> setup, bool carryStates, Change&& change);
    /** Audio thread: appends the host block's MIDI events to the held ones (at frame 0 when
        the block is held, else at their own frames). */
    void holdHostEvents(bool atStart) noexcept;
    /** The host's transport change of this block, if it reports one: +1 started, -1 stopped,
        0 none (audio thread). */
    [[nodiscard]] int readTransportChange() const;
    /** Tells the hosted plug-in of a transport change (+1 started, -1 stopped). */
    void deliverTransportChange(int change);
    /** Idle (main thread): one alert the first time non-finite output was silenced. */
    void reportNonFiniteOutput();
    /** Takes the parked chunk out, waits for its readers and deletes it (destructor). */
    void releasePendingChunk() noexcept;
    void renderBlock(RenderSetup& setup, float** inputs, float** outputs, int frames);
    void renderSlice(RenderSetup& setup, float** inputs, float** outputs, int start, int length);
    MidiEventsGenerator* generatorFor(bool toHost) const noexcept;

    MainTimer mainTimer;
    GlobalEventsQueue globalEventsQueue;
    float rateFactor = 1.0f;
    float inverseRateFactor = 1.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    int oversamplingFactor = 1;
    int numStages = 0;
    std::atomic<InternalPlugin*> internalPlugin{nullptr}; // replaced between blocks, read from any thread
    bool hostIsVst2Aax = false;
    std::atomic<bool> closing{false};
    std::mutex pluginMutex; // serialises changes between non-audio threads; the audio thread never takes it
    std::atomic<int> changesInFlight{0}; // > 0 while a change holds rendering off
    std::atomic<int> blockInProgress{0}; // 1 while the audio thread renders a block
    std::atomic<float> blockRate{0.0f}; // the host rate, read before a block starts
    std::atomic<float> tempo{119.0f};
    std::atomic<float> inverseTempo{1.0f / 119.0f};
    std::atomic<bool> tempoChanged{true};
    // The tempo of a host that never reports a usable one (the one below it is stored at
    // construction), and whether any tempo has been set since.
    float initialTempo = 120.0f;
    std::atomic<bool> tempoSet{false};
    bool hostSendsTimeInfo = false;
    MidiEventsAggregator midiAggregator;
    LocalEvents* eventsHub = nullptr;
    ParametersDescription* parametersDescription = nullptr;
    PluginDescription* pluginDescription = nullptr;
    std::unique_ptr<MidiEventsGenerator> toHostGenerator;
    std::unique_ptr<MidiEventsGenerator> engineGenerator;
    VuMeterProvider outputMeter;
    VuMeterProvider inputMeter;
    std::chrono::steady_clock::time_point lastChunkTime;
    std::string chunkCache;
    std::atomic<std::string*> pendingChunk{nullptr};
    std::atomic<std::int64_t> pendingReaders{0};
    MainThreadRunnableQueue mainThreadQueue;
    AudioThreadRunnableQueue audioThreadQueue;
    std::atomic<float> inputLevelScaling{1.0f};
    std::atomic<float> outputLevelScaling{1.0f};
    float blockInputScaling = 1.0f; // inputLevelScaling as the current block read it (audio thread)
    MainTimer::CallID idleCall;
    MainTimer::CallID queueDrainCall;
    std::atomic<bool> suspended{false};
    std::atomic<bool> displayUpdateNeeded{false};
    picoevents::Event<bool>* midiActivityEvent = nullptr;
    std::atomic<bool> midiSeen{false};
    bool midiShown = false;
    Configuration* configuration = nullptr;
    float uiScale = 1.0f;
    std::string uiScaleFolder;

    // Audio path: buffers and filter records sized to 2^n × the block size, replaced whole.
    PublishedPtr<RenderSetup> renderSetup;
    int bufferFrames = 0;

    // Host MIDI kept while blocks are held (audio thread), merged into the next rendered block.
    static constexpr int heldEventsCapacity = 1024;
    VstEventsPtr heldEvents;
    std::vector<VstMidiEvent> heldEventStore;
    const VstEvents* hostEvents = nullptr; // the current block's, from processEvents
    // Transport changes of held blocks (audio thread): whether a start and a stop came, and
    // the last; the next rendered block tells each kind once, the last one last.
    bool heldTransportStart = false;
    bool heldTransportStop = false;
    int heldTransportLast = 0;
    std::atomic<std::uint64_t> heldBlocks{0};
    std::atomic<std::uint64_t> droppedHeldEvents{0};
    std::atomic<std::uint64_t> nonFiniteBlocks{0};
    bool nonFiniteReported = false;
    SlicedMidiEventsSource slicedEvents;
};
} // namespace Tolvane
