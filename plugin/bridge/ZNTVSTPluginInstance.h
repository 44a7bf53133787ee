#pragma once

#include "platform/vst2/VstInterface.h"
#include "plugin/bridge/BypassedReleases.h"
#include "plugin/bridge/ModuleHandle.h"
#include "plugin/bridge/RecursivePriorityMutex.h"
#include "plugin/bridge/VstEventList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ZntBridge
{
/** True on a thread that is inside an instance's block processing (the host's audio thread). */
[[nodiscard]] bool isInsideAudioBlock() noexcept;
} // namespace ZntBridge

namespace juce
{
/** The audio processor that hosts the engine in the same process through the VST 2.4
    interface. Everything a host sees of the product (buses, latency, tail, MIDI, transport)
    is derived from the engine through this conversation; the engine's calls back reach
    hostCallback.

    Threads: creation, initialisation and teardown run on the thread that creates the plug-in;
    the engine is closed on the message thread. Wrapped dispatcher calls run on any thread under
    the instance lock; the process calls into the engine take no bridge lock. */
class ZNTVSTPluginInstance final : public AudioPluginInstance, private Timer, private AsyncUpdater
{
public:
    class VST2BypassParameter;

    /** A usage-telemetry session; destroying it ends the session. */
    struct TelemetrySession
    {
        virtual ~TelemetrySession() = default;
    };
    /** Starts the session of a new instance (null: none). Called once per constructed instance
        with the plug-in code it was created with. */
    using TelemetryFactory = std::function<std::unique_ptr<TelemetrySession>(const String& pluginCode)>;

    /** Installs the process-wide telemetry start. The default starts nothing. Set it before
        plug-ins are created. */
    static void setTelemetryFactory(TelemetryFactory factory);

    /** With on, every engine call from a thread other than the message thread and the audio
        thread (creation, dispatcher calls, teardown) holds the message manager's lock: the
        engine's main-thread work (its timers, its editor, host calls) then never runs on two
        threads at once, whichever thread the host calls from. The product turns it on; off by
        default. Set it before plug-ins are created. */
    static void setSerialiseWithMessageThread(bool on) noexcept;

    /** Holds the message manager's lock for a scope when serialising is on and the calling
        thread is neither the message thread nor the audio thread inside a block. */
    class MessageThreadScope
    {
    public:
        MessageThreadScope();
        ~MessageThreadScope();
        MessageThreadScope(const MessageThreadScope&) = delete;
        MessageThreadScope& operator=(const MessageThreadScope&) = delete;

    private:
        std::unique_ptr<MessageManagerLock> lock;
    };

    ~ZNTVSTPluginInstance() override;

    /** Makes the engine through the module's entry function, holds the first half of the
        opening conversation (identify, rate, block size, open, the bus query) and builds the
        instance. Null when no engine could be made. The instance is not linked yet. */
    static std::unique_ptr<ZNTVSTPluginInstance> createFromModule(const ModuleHandle::Ptr& module, int initialBlockSize,
                                                                  const Array<int>& metaParameterIndices,
                                                                  const String& pluginCode, double initialSampleRate);

    /** The second half of the opening conversation (version, identify, rate, block size, the
        second open, program, pins, category, MIDI, latency). Does nothing when already
        initialised or without an engine. */
    void initialiseEngine(double initialSampleRate, int initialBlockSize);

    /** Calls the engine's dispatcher under the instance lock; 0 without an engine or when the
        engine throws. Any thread. */
    pointer_sized_int dispatchToEngine(int32 opcode, int32 index, pointer_sized_int value, void* ptr, float opt) const;

    /** The callback the engine receives from its entry function: a linked instance answers for
        its engine, anything else gets the general answers. */
    static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt);

    /** The engine, or null after teardown. */
    [[nodiscard]] AEffect* getEngine() const noexcept { return vstEffect; }

    /** The version text for a vendor version and the engine's version field ("5.0.0.0"). */
    [[nodiscard]] static String versionTextFor(uint32 vendorVersion, int32 versionField);

    /** Engine calls made on the message thread and still running (the idle answer waits for 0). */
    [[nodiscard]] static int getNestedCallCount() noexcept;

    // Identity --------------------------------------------------------------------------
    const String getName() const override;
    /** effGetVendorVersion as text; falls back to the engine's version field. */
    [[nodiscard]] String getVersion() const;
    void fillInPluginDescription(PluginDescription& description) const override;
    void getExtensions(ExtensionsVisitor& visitor) const override;
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    void* getPlatformSpecificData() override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // Processing ------------------------------------------------------------------------
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock(AudioBuffer<float>& buffer, MidiBuffer& midi) override;
    void processBlock(AudioBuffer<double>& buffer, MidiBuffer& midi) override;
    void processBlockBypassed(AudioBuffer<float>& buffer, MidiBuffer& midi) override;
    void processBlockBypassed(AudioBuffer<double>& buffer, MidiBuffer& midi) override;
    bool acceptsMidi() const override { return wantsMidi; }
    bool producesMidi() const override;
    bool supportsMPE() const override;
    bool isMidiEffect() const override { return false; }
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    AudioProcessorParameter* getBypassParameter() const override;

    // Buses -----------------------------------------------------------------------------
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool canAddBus(bool) const override { return false; }
    bool canRemoveBus(bool) const override { return false; }
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE("-Wdeprecated-declarations")
    const String getInputChannelName(int index) const override;
    const String getOutputChannelName(int index) const override;
    bool isInputChannelStereoPair(int index) const override;
    bool isOutputChannelStereoPair(int index) const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // Parameters and programs -----------------------------------------------------------
    class VSTParameter;

    /** Rebuilds the host parameters: one VSTParameter per engine parameter (asking
        effCanBeAutomated once each). */
    void refreshParameterList() override;
    /** effCanBeAutomated's answers, one per engine parameter. */
    [[nodiscard]] const std::vector<bool>& getAutomatableFlags() const noexcept { return automatable; }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const String getProgramName(int index) override;
    void changeProgramName(int index, const String& newName) override;
    /** The engine's current program name (effGetProgramName), also kept in the name cache. */
    String getCurrentProgramName();
    /** Reads every program's name into the cache unless the engine names programs by index. */
    void updateStoredProgramNames();

    // State -----------------------------------------------------------------------------
    /** The bank form: "FBCh" around the engine's chunk, or "FxBk" for an engine without chunks. */
    void getStateInformation(MemoryBlock& destData) override;
    /** The program form: "FPCh" or "FxCk". */
    void getCurrentProgramStateInformation(MemoryBlock& destData) override;
    /** Both load any of the four records; a record that fails the checks changes nothing. */
    void setStateInformation(const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation(const void* data, int sizeInBytes) override;
    /** Saves the bank form (isBank) or the program form. */
    [[nodiscard]] std::vector<unsigned char> saveStateRecord(bool isBank);
    /** Loads one record; false when it is refused (short, wrong magic or version, unknown tag,
        sizes or counts that do not fit the data). A refused bank may have applied earlier blocks. */
    bool loadStateRecord(const void* data, size_t sizeInBytes);
    /** The engine's chunk (effGetChunk, index 1 for a program); empty without chunks, for a null
        pointer or for more than 128 MiB. */
    [[nodiscard]] std::vector<unsigned char> readEngineChunk(bool isProgram) const;

    // Editor ------------------------------------------------------------------------------
    bool hasEditor() const override;
    /** A VSTPluginWindow for the engine's editor; null when the engine has none. */
    AudioProcessorEditor* createEditor() override;

private:
    ZNTVSTPluginInstance(const ModuleHandle::Ptr& module, const BusesProperties& buses, AEffect* effect,
                         double sampleRate, int blockSize, const Array<int>& metaParameterIndices,
                         const String& pluginCode);

    template <typename FloatType>
    struct ChannelPointers
    {
        AudioBuffer<FloatType> tmpBuffer;       ///< channels the engine has and the host block lacks
        HeapBlock<FloatType*> channelBuffer;    ///< one pointer per engine channel
        int channelBufferSize = 0;
        std::vector<FloatType*> inputs = std::vector<FloatType*>(128, nullptr);
        std::vector<FloatType*> outputs = std::vector<FloatType*>(128, nullptr);
    };

    /** Counts an engine call made on the message thread for as long as it runs. */
    struct NestedCallScope
    {
        NestedCallScope() noexcept;
        ~NestedCallScope();
        NestedCallScope(const NestedCallScope&) = delete;
        NestedCallScope& operator=(const NestedCallScope&) = delete;
        const bool counted;
    };

    static AEffect* constructEngine(const ModuleHandle::Ptr& module);
    static BusesProperties queryBusesLayout(AEffect* effect);

    pointer_sized_int handleCallback(int32 opcode, int32 index, pointer_sized_int value, void* ptr, float opt);
    void handleMidiFromEngine(const VstEvents* events);
    void takeEngineMidi(MidiBuffer& midi);
    void handleIdle();
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void closeEngine();

    template <typename FloatType>
    void processAudio(AudioBuffer<FloatType>& buffer, MidiBuffer& midi, ChannelPointers<FloatType>& channels, bool bypassed);
    template <typename FloatType>
    void invokeProcess(AudioBuffer<FloatType>& view, ChannelPointers<FloatType>& channels);
    void sendEventsToEngine(const MidiBuffer& midi, int numSamples);
    [[nodiscard]] bool isSynth() const noexcept;
    [[nodiscard]] bool engineCanDo(const char* text) const;
    [[nodiscard]] String getTextFromEngine(int32 opcode, int32 index, int bufferSize) const;
    [[nodiscard]] bool pinProperties(bool isInput, int index, VstPinProperties& pin) const;
    /** Engine parameter access under the instance lock (what the host parameters use). */
    [[nodiscard]] float getEngineParameter(int index) const;
    void setEngineParameter(int index, float value);

    /** Program name and parameter values, kept while programs are switched. */
    struct TemporaryStore
    {
        String programName;
        std::vector<float> values;
    };
    [[nodiscard]] TemporaryStore takeTemporaryStore();
    void restoreTemporaryStore(const TemporaryStore& store);
    [[nodiscard]] int32 recordPluginId() const;
    [[nodiscard]] int numEngineParameters() const noexcept;
    [[nodiscard]] bool usesChunks() const noexcept;
    void appendProgramValues(std::vector<unsigned char>& out);
    bool restoreProgramValues(const unsigned char* data, size_t size, size_t offset);

    AEffect* vstEffect = nullptr;                 ///< not owned: the engine frees itself on effClose
    ModuleHandle::Ptr vstModule;
    String name;
    mutable ZntBridge::RecursivePriorityMutex lock;
    std::atomic<bool> wantsMidi{false};
    bool initialised = false;
    std::atomic<bool> isPowerOn{false};
    bool lastProcessBlockCallWasBypass = false;
    bool vstSupportsBypass = false;
    StringArray programNames;                     ///< cache, by program number
    AudioBuffer<float> outOfPlaceBuffer;          ///< for engines without replacing processing
    ChannelPointers<float> floatChannels;
    ChannelPointers<double> doubleChannels;
    // MIDI the engine sends. From the audio thread during a block it is gathered in
    // engineMidiInBlock, touched by that thread alone; from any other thread it goes into the
    // buffer engineMidiPending points to, which a writer takes (leaving null) while it writes.
    // At the end of a block the audio thread swaps in its spare buffer only if no writer holds
    // the pending one, so it never waits: what it could not take comes with a later block.
    MidiBuffer engineMidiInBlock;
    MidiBuffer engineMidiBuffers[2];
    std::atomic<MidiBuffer*> engineMidiPending{&engineMidiBuffers[0]};
    MidiBuffer* engineMidiSpare = &engineMidiBuffers[1]; ///< audio thread only
    std::mutex engineMidiWriters;                 ///< orders the writers; the audio thread never takes it
    std::atomic<std::thread::id> blockThread{};   ///< the thread inside a block, if any
    // Prepare and release rebuild what a block uses (channel pointers, buffers, the time record,
    // the MIDI storage). A host may call them while a block runs: they hold blocks off for their
    // whole length and wait for the block in flight, as the engine's own changes do. A block
    // that starts meanwhile gives silence and keeps its note ends for the next block it renders;
    // the audio thread never waits.
    class BlockHold;
    std::atomic<int> blockHolds{0};               ///< > 0 while prepare or release holds blocks off
    std::atomic<int> blockBusy{0};                ///< 1 while the audio thread is inside a block
    // The host's block MIDI buffer is given storage reserved at prepare, so a burst of events
    // does not grow it on the audio thread; its old storage is kept here until the next prepare.
    MidiBuffer hostMidiStorage;
    bool adoptHostMidiStorage = false;
    ZntBridge::VstEventList midiEventsToSend;
    ZntBridge::BypassedReleases bypassedReleases; ///< audio thread only
    // The host's bypass of an engine that cannot bypass itself fades the engine out over
    // bypassFadeSeconds and back in when it ends, rather than cutting the sound in one frame:
    // frames of the fade done, 0 (the engine heard) to the fade's length (bypassed). Audio
    // thread only.
    // An engine not heard in the block before (just prepared, or bypassed) has nothing to fade.
    static constexpr double bypassFadeSeconds = 0.005;
    int bypassFadePosition = 0;
    bool engineHeardLastBlock = false;
    VstTimeInfo vstHostTime{};
    std::unique_ptr<VST2BypassParameter> bypassParam;
    Array<int> metaParameterIndices;
    std::vector<bool> automatable;
    std::unique_ptr<TelemetrySession> telemetry;
    // Edit gestures. A VST3 shell drops every gesture that reaches it while it restores a state
    // (JUCE's wrapper, inside setStateInformation), so the end of a gesture the host heard begin
    // before the load (a knob held while its page is rebuilt) waits for the message loop, where
    // the host hears it. The gesture lists belong to the message thread.
    std::vector<int> gesturesHeard;               ///< begun outside a state load, not yet ended
    std::vector<int> gestureEndsAfterLoad;        ///< ended during a state load, for the host
    std::atomic<int> stateLoads{0};               ///< state loads running (nested ones counted)
    std::atomic<bool> displayUpdateWanted{false};
    void beginStateLoad() noexcept { ++stateLoads; }
    void endStateLoad();
    /** One state load, counted while it runs (whatever way it leaves). */
    struct StateLoadScope
    {
        explicit StateLoadScope(ZNTVSTPluginInstance& i) noexcept : instance(i) { instance.beginStateLoad(); }
        ~StateLoadScope() { instance.endStateLoad(); }
        StateLoadScope(const StateLoadScope&) = delete;
        StateLoadScope& operator=(const StateLoadScope&) = delete;
        ZNTVSTPluginInstance& instance;
    };

    friend class ZNTVSTPluginFormat;
    JUCE_DECLARE_NON_COPYABLE(ZNTVSTPluginInstance)
};
} // namespace juce
