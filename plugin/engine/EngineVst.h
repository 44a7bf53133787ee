#pragma once

#include "engine/instrument/ProjectInstrumentServices.h"
#include "engine/script/DukglueContextOwner.h"
#include "kernel/VstPlugin.h"
#include "plugin/engine/EnginePluginEvents.h"
#include "plugin/engine/HostProgressNotifier.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Tolvane
{
template <typename T>
class KeyboardStateMidiProcessor;
}

namespace Znt
{
class EngineVst;
class ScriptFileSystems;
class ZntInstrument;
/** The instrument the engine builds: with the keyboard state beside it. */
using EngineInstrument = Tolvane::KeyboardStateMidiProcessor<ZntInstrument>;
class ZntPlugin;

/** What the engine object answers the instrument: the loaded project's settings and content
    packs (through ProjectInstrumentServices), the engine's host parameter values, the plug-in
    object's queues and configuration. Rebuilt with every project load. */
class EngineInstrumentServices : public ProjectInstrumentServices
{
public:
    EngineInstrumentServices(EngineVst& engine, ZntProject& project);

    int getEngineParameterCount() const override;
    float getEngineParameter(int index) override;
    void setEngineParameter(int index, float value) override;
    void drainCallbackQueue() override;
    void drainRunnableQueue() override;
    Tolvane::Configuration* getConfiguration() override;

private:
    EngineVst& engine;
};

/** The engine as a VST 2.4 effect: the plug-in object that speaks the effect interface, the
    owner of the script heap, and the loading-progress table, joined with the project, the
    instrument and the host parameter values.

    Built, opened, closed and destroyed on the host's main thread. The first effOpen starts the
    engine (project, scripts, instrument, initial preset) when the description has a name; an
    engine without a name stays inert. processReplacing runs on the audio thread and never lets
    an exception out; setParameter may come from any thread.

    A host parameter change made off the main thread reaches the modules only while no state
    restore or preset load is rebuilding them: between blocks it enters as a render does (never
    waiting), and while a rebuild holds the render off it is held, latest value per parameter,
    and goes in at the start of the next rendered block, before that block's notes. A change
    made before the instrument has any state is held the same way, so the first block hears it.

    The script notification of a parameter changed on the audio thread travels through the
    plug-in object's lock-free main-thread queue (index and value packed into the message): it
    never allocates or waits; when the queue is full it is dropped and counted.

    The host hears every change it did not make itself: the engine keeps, per parameter, the
    value the host last set or was told, and on the main thread (the idle call while the editor
    is open, and every main-timer tick in any case) reports each automatable parameter whose
    value differs from it with an automation call, once per change, whatever changed it (a
    preset load, a state applied from a parked chunk, a script, a relation, a module). */
class EngineVst : public DukglueContextOwner, public Tolvane::VstPlugin, public HostProgressNotifier
{
public:
    EngineVst(audioMasterCallback host, Tolvane::PluginDescription* description, Tolvane::ParametersDescription* parameters);
    ~EngineVst() override;

    // Construction and start ------------------------------------------------------------------
    /** The data folder, ending with "/". */
    [[nodiscard]] virtual std::string installDirectory();
    /** The path of the main content (the data file inside the install directory). */
    [[nodiscard]] virtual std::string getProjectPath() = 0;
    /** Whether the engine start loads the initial preset; true. */
    [[nodiscard]] virtual bool loadsInitialPreset() { return true; }
    std::string getDataPath() override { return installDirectory(); }
    void open() override;
    void close() override;
    /** Project, scripts, instrument and initial preset (open on a named engine). */
    void startEngine();
    /** Replaces the project and the script heap by the content at path; the parameter array
        keeps its prefix and gets zeros for new parameters. */
    void loadProjectFromPath(const std::string& path);
    /** 'ZNT?'/'znt0': the install directory into ptr (at most kVendorPathBufferSize bytes,
        cut to fit), answer 'ZNT!'. 'ZNT?' with a parameter query of EngineQueries: the
        parameter's default, the text of a value or the value of a text. Anything else goes to
        the plug-in object. */
    VstIntPtr vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    [[nodiscard]] ZntInstrument* getInstrument() const;
    /** The instrument with its keyboard state (null before the start). */
    [[nodiscard]] EngineInstrument* getKeyboardInstrument() const noexcept;
    [[nodiscard]] ZntPlugin* findModule(const std::string& uid) const;
    [[nodiscard]] ZntPlugin* findModule(std::string_view uid) const { return findModule(std::string(uid)); }
    [[nodiscard]] ZntProject* getProject() const noexcept { return project.get(); }
    [[nodiscard]] EnginePluginEvents* getEngineEvents() const noexcept;
    [[nodiscard]] EngineInstrumentServices* getInstrumentServices() const noexcept { return services.get(); }

    // Audio and parameters --------------------------------------------------------------------
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 frames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    /** 0.0 outside the array; a held change's value while it waits. Any thread. */
    float getParameter(VstInt32 index) override;
    /** Ignored outside the array; held (see the class) off the main thread during a rebuild,
        and on any thread before the instrument has a state. */
    void setParameter(VstInt32 index, float value) override;
    /** The held host changes go into the modules (audio thread, inside the render). */
    void applyHeldParameterChanges() noexcept;
    /** Forgets the held host changes: a state or preset that replaces them is on its way. */
    void dropHeldParameterChanges() noexcept;
    /** Parameters whose changes can be held: the engine's array is never longer in practice. */
    static constexpr std::size_t kMaxHeldParameters = 4096;
    /** The definition carries value to everything index is bound to, then the script hears of
        it. */
    void setInternalParameter(int index, float value) override;
    /** The one way of a host value into the engine, once it may go in: setInternalParameter, as
        the kernel's setParameter would reach it, without the round trip through the kernel. */
    void applyParameter(int index, float value);
    /** A module bound to parameter index changed inside the engine (any thread, audio too). */
    void notifyParameterChanged(int index, float value) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    /** The parameter's unit ("u" of the content), whole. */
    void getParameterLabel(VstInt32 index, char* label) override;
    /** The full name (label), steps (an integer range of steps values), switch flag and group
        (category) of a parameter of the loaded project; false outside the list or before the
        engine started. Hosts show the full name where the VST 2.4 name is cut to 7 characters. */
    bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) override;
    bool canParameterBeAutomated(VstInt32 index) override;
    void setParameterAutomated(VstInt32 index, float value) override;
    bool beginEdit(VstInt32 index) override;
    bool endEdit(VstInt32 index) override;
    /** Records what the host set (the host shows it). Any thread. */
    void hostParameterWasSet(VstInt32 index, float value) noexcept override;
    /** Reports to the host, as automation, each parameter whose value differs
        from what the host last set or was told, and records it as told. Parameters that mirror
        others (masters) are read back first. Main thread. */
    void reportParameterChangesToHost();
    /** Records every current value as what the host shows (after a state the host applied
        itself: it reads every parameter back). Main thread. */
    void takeHostValuesAsShown() noexcept;
    /** What the host was last told or set for parameter index (NaN outside the list). */
    [[nodiscard]] float getHostShownValue(int index) const noexcept;
    /** The display text of value for parameter index (-1: its current value). */
    [[nodiscard]] std::string getParameterDisplayText(int index, float value);
    [[nodiscard]] int getParameterNumSteps(int index);
    /** "plugin.whenParameterChanged(i,v)" evaluated: at once on the main thread, else through
        the lock-free main-thread queue. Only while wantParametersNotifications. The first
        notification of a heap that fails (an error, or a stop at the limits) shows its box;
        later ones run on without boxes, since a host's automation changes hundreds a second. */
    void postParameterNotification(int index, float value) noexcept;
    /** The notification text, e.g. plugin.whenParameterChanged(3,0.250000). */
    [[nodiscard]] static std::string parameterNotificationText(int index, float value);
    /** Notifications dropped because the main-thread queue was full. */
    [[nodiscard]] std::uint64_t getDroppedNotifications() const noexcept { return droppedNotifications.load(); }

    // State, idle and editor ------------------------------------------------------------------
    int setStateFromString(const std::string& text) override;
    /** Loads the initial preset when there is an instrument; 1. */
    int resetState() override;
    bool wantsIdleTimer() override { return true; }
    bool onIdle() override;
    int openEditor(void* parentWindow) override;
    /** The state of the instrument, or the restored text while one waits to be applied. */
    VstInt32 getChunk(void** data, bool isPreset = false) override;
    /** Off the main thread the text is parked and applied on the next main-timer tick. */
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;

    // Event answers ---------------------------------------------------------------------------
    void notifyPresetChanged();
    /** Loads a preset of a pack (expansion id, "" = first) or, with quickSlot, the state kept
        in the configuration under path + ".state"; names the instrument after the file. */
    void loadPresetFile(const std::string& path, const std::string& expansionId, bool quickSlot);
    void randomizeParameters(const std::string& group, float amount);
    /** Evaluates text in the script heap and replaces it by the result; a failing text stays
        as it was (its error is shown in a "Script Error" box). */
    void evaluateInPlace(std::string& text);

    /** Code run on the other instances ("runOnAllInstances") that runs on in others makes one
        chain, however many instances and turns it passes through: the "Script Error" boxes of
        every instance inside it (errors, and scripts stopped at their limits) are kept, and the
        outermost call shows one box for them when it ends (the first, and how many more there
        were). Main thread only. */
    class InstanceChain
    {
    public:
        explicit InstanceChain(EngineVst& caller) noexcept;
        ~InstanceChain();
        InstanceChain(const InstanceChain&) = delete;
        InstanceChain& operator=(const InstanceChain&) = delete;
        /** Keeps message for the chain's box; false outside any chain. */
        static bool keep(const std::string& message);

    private:
        EngineVst& caller;
    };

    /** Calls plugin[name](argument) in the script heap; false when missing or failing. */
    bool callPluginMethod(const char* name, const std::string* argument);

    // Script API (EngineVstScript.cpp) ----------------------------------------------------------
    /** Makes the heap with the whole engine API: the host's globals, the project, expansion,
        instrument, module and file-system classes, the members of "plugin" and the global
        "plugin" itself; wantParametersNotifications is false afterwards. */
    void createContext() override;
    /** The file systems scripts made ("createFilesystem") and the packs' stable file systems. */
    [[nodiscard]] ScriptFileSystems& getScriptFileSystems();

    /** Bytes the vendor query writes at most (the bridge's buffers hold 256 and 512). */
    static constexpr std::size_t kVendorPathBufferSize = 256;

    std::mutex engineMutex;
    bool scriptBeginEdit = false;
    bool wantParametersNotifications = false;
    std::vector<float> parameterValues;
    std::string version;

protected:
    /** Inside a chain of instances (InstanceChain) the error waits for the chain's one box. */
    void reportScriptError(const std::string& message) override;
    /** Host texts longer than the VST buffers are cut to this many bytes plus the zero. */
    static constexpr std::size_t kDisplayBufferSize = 256;

private:
    class GlobalsSink;
    class Host;
    class Actions;
    class ScriptHost;
    /** Gathers the errors of the module scripts one load queues into one box
        (DukglueContextOwner::beginErrorGathering): the gathering begins with the first of them
        to run and ends after the last, so errors of the load itself still show at once. */
    class LoadErrorGathering
    {
    public:
        explicit LoadErrorGathering(EngineVst& e) noexcept : engine(e) { ++engine.loadsQueuingScripts; }
        ~LoadErrorGathering();
        LoadErrorGathering(const LoadErrorGathering&) = delete;
        LoadErrorGathering& operator=(const LoadErrorGathering&) = delete;

    private:
        EngineVst& engine;
    };
    /** Runs a module's queued script, within the gathering of its load while one is due. */
    void runModuleScript(const std::string& text);
    /** Ends the gathering of the oldest load whose scripts were queued. */
    void endLoadGathering();
    void applyParkedState();
    bool hasLoadedState() const;
    void holdParameterChange(int index, float value) noexcept;
    /** Drops the held change of one parameter: a value applied since supersedes it. */
    void dropHeldParameterChange(int index) noexcept;
    void noteHostShown(int index, float value) noexcept;
    /** True when parameter index's value (given back in value) differs from what the host
        shows, which it then becomes (the caller reports it); false when the host shows it
        already or a host change got there first. Any thread. */
    bool claimHostReport(int index, float& value) noexcept;
    [[nodiscard]] bool isHeld(std::size_t index) const noexcept;

    std::unique_ptr<ZntProject> project;
    std::unique_ptr<Host> projectHost;
    std::unique_ptr<EngineInstrumentServices> services;
    std::unique_ptr<ProjectTempoDivisions> tempoDivisions;
    std::unique_ptr<InstrumentProject> instrumentProject;
    std::unique_ptr<EngineInstrument> instrument;
    std::unique_ptr<Actions> actions;
    std::unique_ptr<ScriptHost> scriptHost;
    bool named = false;
    void runParameterNotification(int index, float value);
    /** A notification of this heap failed and showed its box (main thread). */
    bool parameterNotificationFailed = false;
    std::atomic<std::uint64_t> droppedNotifications{0};
    // Held host parameter changes: the latest value of each and one bit per parameter.
    std::unique_ptr<std::atomic<float>[]> heldValues;
    std::unique_ptr<std::atomic<std::uint64_t>[]> heldBits;
    std::atomic<bool> anyHeld{false};
    // Per parameter, the value the host last set or was told (kMaxHeldParameters entries).
    std::unique_ptr<std::atomic<float>[]> hostShown;
    // A chunk restored off the main thread, until the next main-timer tick applies it.
    std::mutex parkedMutex;
    std::string parkedState;
    std::string parkedChunkOut; // what getChunk handed out for a parked state
    bool hasParkedState = false;
    Tolvane::MainTimer::CallID parkedStateCall;
    int loadsQueuingScripts = 0;  ///< loads whose queued scripts have not all run (main thread)
    bool gatheringScripts = false; ///< their gathering has begun
};
} // namespace Znt
