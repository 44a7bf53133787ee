#pragma once

#include "kernel/Json.h"
#include "kernel/MidiEvents.h"
#include "kernel/MidiEventsProcessor.h"
#include "kernel/ObjectWithUID.h"
#include "kernel/RunnableQueues.h"
#include "kernel/Serializable.h"
#include "kernel/SpanScheduler.h"
#include "kernel/ThrottledRefresh.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace Vgui
{
class CView;
class CViewContainer;
} // namespace Vgui

namespace Tolvane
{
class InternalPlugin;
class LocalEvents;
class MainTimer;
class VstPlugin;

/** A holder that takes over the disposal of the plug-ins it contains (see InternalPlugin::destroy). */
class InternalPluginContainer
{
public:
    virtual ~InternalPluginContainer() = default;
    /** Takes plugin, which asked to be destroyed. */
    virtual void disposePlugin(InternalPlugin* plugin) = 0;
};

/** The base of every processing object of the engine (modules and the instrument).

    It gives the object a uid registered in its instrument's registry, an instance name and a
    program name, normalised parameter values in fixed storage of 128 atomic floats with two
    lock-free sets of changed-parameter bits, a throttled refresh on the main thread, the MIDI
    receiver interface, JSON state, the running state, and the block renderer that splits a
    host block at MIDI event times and at internal block boundaries.

    Threads: constructed, started, stopped and destroyed on the main thread while the audio
    thread does not render the object; setParameterValue from any thread; rendering and
    flushParameterChanges on the audio thread; refresh, state and names on the main thread. */
class InternalPlugin : public ObjectWithUID<InternalPlugin>,
                       public ThrottledRefresh,
                       public MidiEventsProcessor,
                       public Serializable
{
public:
    using Serializable::getState;
    using Serializable::setState;

    /** Parameters an object can have (indexes 0..127): the capacity of the value storage and of
        the changed-parameter sets. */
    static constexpr int maxParameters = 128;

    /** A set of changed-parameter bits: bit i of word w is parameter 64 * w + i. */
    using ParameterSet = std::array<std::uint64_t, 2>;

    /** events: the instance's hub (not owned, may be null: then the object runs with the
        defaults of an object without a host); registry: the uid registry (not owned, may be
        null); uid: empty for a newly generated one. The registry may rename a taken uid. */
    InternalPlugin(LocalEvents* events, Znt::PluginsRegistryHolder* registry, std::string uid);
    /** Unregisters the uid and cancels a pending refresh. */
    ~InternalPlugin() override;

    // Host context (each reads the hosting plug-in object through the hub) ------------------
    // The first three are inline (defined below the class): voices ask on every render call.
    /** The hosting plug-in object, or null. */
    [[nodiscard]] VstPlugin* getVstPlugin() const noexcept;
    /** Host rate × oversampling factor, in Hz; 44100 without a host. */
    [[nodiscard]] float getSampleRate() const noexcept;
    /** 1 / getSampleRate(), in seconds. */
    [[nodiscard]] float getSamplePeriod() const noexcept;
    /** Host tempo in beats per minute; 120 without a host. */
    [[nodiscard]] float getTempo() const noexcept;
    [[nodiscard]] float getInverseTempo() const noexcept;
    /** The plug-in object's tempo-changed flag; false without a host. */
    [[nodiscard]] bool hasTempoChanged() const noexcept;
    /** The plug-in object's main timer; null without a host. */
    [[nodiscard]] MainTimer* getMainTimer() const noexcept;
    /** The plug-in object's queue of runnables for the main thread; null without a host. */
    [[nodiscard]] GlobalAsyncRunnableQueue* getAsyncRunnableQueue() const noexcept;
    [[nodiscard]] LocalEvents* getEventsHub() const noexcept { return eventsHub; }
    /** Running block size is not 0. */
    [[nodiscard]] bool isStarted() const noexcept { return scheduler.isRunning(); }

    // Virtual operations --------------------------------------------------------------------
    /** False here; the instrument answers from its own state. */
    virtual bool queryState() { return false; }
    /** Containers pass it on to what they contain; nothing here. */
    virtual void notifyValue(int value) {}
    /** Called by destroy just before deletion; nothing here. */
    virtual void release() {}
    /** Ends the modulation links that reach the plug-in itself (not its voices, whose links end
        with them); nothing here. */
    virtual void detachModulation() {}
    /** Hands the object to its container, or stops, releases and deletes it. */
    virtual void destroy();
    /** Stops first when running; running block size and countdown := getBlockSize(); grows the
        value storage to getNumParameters() (at most 128). Main thread. */
    virtual void start();
    /** Running block size := 0 (the countdown keeps its value). */
    virtual void stop();
    virtual void suspend() {}
    virtual void resume() {}
    virtual void transportStarted() {}
    virtual void transportStopped() {}
    /** Effective rate in Hz (host rate × oversampling factor). */
    virtual void sampleRateChanged(float sampleRate) {}
    virtual void blockSizeChanged(int blockSize) {}
    virtual bool supportsLevel(int level) { return false; }
    /** Frames between two beginBlock calls while running; 0 here. */
    [[nodiscard]] virtual int getBlockSize() { return 0; }
    /** 1 / getBlockSize(), or 1 when it is 0. */
    [[nodiscard]] virtual float getInverseBlockSize();
    /** Stores the program name and fires the hub's pluginRenamed (uid, name). */
    virtual void setName(const std::string& newName);
    [[nodiscard]] virtual std::string getName() { return name; }
    [[nodiscard]] virtual std::string getTypeId() = 0;
    /** Renders frames split at event times and internal block boundaries (see the class
        comment); events may be null. Audio thread, no allocation. */
    virtual void processEventsAndRender(IMidiEventsSource* events, float** inputs, float** outputs, int frames) noexcept;
    /** The same with renderAdding. */
    virtual void processEventsAndRenderAdding(IMidiEventsSource* events, float** inputs, float** outputs, int frames) noexcept;
    [[nodiscard]] virtual int getNumInputChannels() = 0;
    [[nodiscard]] virtual int getNumOutputChannels() = 0;
    [[nodiscard]] virtual std::string getDisplayName() = 0;
    /** Parameter count; values beyond 128 have no storage and are ignored. */
    [[nodiscard]] virtual int getNumParameters() = 0;
    /** Grows the value storage to count entries (at most 128), each new entry i set to
        getParameterDefaultValue(i); never shrinks. Main thread. */
    virtual void resizeParameterValues(int count);
    [[nodiscard]] virtual std::string getParameterName(int index) = 0;
    /** 0.5 for a bipolar parameter, else 0. */
    [[nodiscard]] virtual float getParameterDefaultValue(int index);
    [[nodiscard]] virtual int getParameterType(int index) { return 0; }
    [[nodiscard]] virtual int getParameterStyle(int index) { return 0; }
    /** Plain range (min, max); (0, 100) here. */
    [[nodiscard]] virtual std::pair<float, float> getParameterRange(int index) { return {0.0f, 100.0f}; }
    [[nodiscard]] virtual bool isParameterBipolar(int index) { return false; }
    /** The stored normalised value; 0 outside the storage. Any thread. */
    [[nodiscard]] virtual float getParameterValue(int index) noexcept;
    virtual void beginParameterEdit(int index) {}
    virtual void endParameterEdit(int index) {}
    /** Stores a normalised value (index outside the storage: ignored) and marks it in both
        changed-parameter sets. Any thread; no allocation, no lock. */
    virtual void setParameterValue(int index, float value) noexcept;
    /** Reads one number from the text and normalises it; 0 when there is none. */
    [[nodiscard]] virtual float textToParameterValue(int index, const std::string& text);
    /** (plain - min) / (max - min) over getParameterRange(index). */
    [[nodiscard]] virtual float normalizeParameterValue(int index, float plain);
    /** Takes the first changed set and calls parameterChanged for each parameter in it with its
        current value (several changes between flushes give one call). Audio thread. */
    virtual void flushParameterChanges() noexcept;
    /** May change a value before it is stored; nothing here. */
    virtual void adjustParameterValue(int index, float& value) noexcept {}
    /** Applies a changed value to the processing. */
    virtual void parameterChanged(int index, float value) noexcept = 0;
    /** "{} %" of the truncated value × 100 (bipolar: (2 × value - 1) × 100). */
    [[nodiscard]] virtual std::string parameterValueToText(int index, float value);
    [[nodiscard]] virtual std::string getLabel() { return getDisplayName(); }
    /** MIDI-style control value 0..127; false here. */
    virtual bool setControlValue(int value) { return false; }
    [[nodiscard]] virtual void* getExtension() { return nullptr; }
    /** The holder that takes over disposal, or null. */
    [[nodiscard]] virtual InternalPluginContainer* getContainer() { return nullptr; }
    /** A new editor view of the object for parent (may be null), with one reference that the
        object holds; null here (objects without a view). Main thread. */
    [[nodiscard]] virtual Vgui::CView* createView(Vgui::CViewContainer* parent) { (void)parent; return nullptr; }

    // Editor view (main thread) ---------------------------------------------------------------
    /** Shows the object's view in parent, creating it on first use: a view shown elsewhere
        moves without being released (one reference throughout: the parent's while attached,
        the object's otherwise). Returns the view, or null when there is none or parent refused
        it; with a null parent the view is detached and returned. */
    Vgui::CView* attachView(Vgui::CViewContainer* parent);
    /** Removes the view from its parent and releases it; no view afterwards. */
    void releaseView();
    [[nodiscard]] Vgui::CView* getView() const noexcept { return view; }
    /** Whether a view exists; any thread (parameter changes read it to request a refresh). */
    [[nodiscard]] bool hasView() const noexcept { return viewPresent.load(std::memory_order_acquire); }
    /** Full state: the preset state without "self", plus "uid" (and "parameters" when
        savesParametersInState). */
    void getState(picojson::value& out) override;
    /** Restores a full state; false without changes unless value is an object with a string
        "uid". A different uid is registered in place of the current one. */
    bool setState(const picojson::value& value) override;
    /** Program name, parameters and instance name from a preset state; false for a non-object. */
    virtual bool applyPresetState(const picojson::value& value, bool fromFullState);
    /** Parses text and applies it as a preset state; false for empty or malformed text. */
    virtual bool setPresetStateFromText(const std::string& text);
    /** Writes "pluginName", "path", "instanceName", "programName", "self" (unless skipSelf) and
        "parameters" (when savesParametersInPreset) into out. */
    virtual void getPresetState(picojson::value& out, bool skipSelf);
    /** Renders frames [start, start + count), replacing the outputs. Audio thread. */
    virtual void render(float** inputs, float** outputs, int start, int count) noexcept = 0;
    /** Renders frames [start, start + count), adding to the outputs. Audio thread. */
    virtual void renderAdding(float** inputs, float** outputs, int start, int count) noexcept = 0;
    /** At each internal block boundary while running; nothing here. */
    virtual void beginBlock() noexcept {}
    /** The second changed set, taken by refresh or takeChangedParameters; nothing here. */
    virtual void onChangedParameters(const ParameterSet& changed) {}
    virtual void onPresetApplied() {}
    [[nodiscard]] virtual bool savesParametersInPreset() { return true; }
    [[nodiscard]] virtual bool savesParametersInState() { return false; }
    /** Element i sets parameter i: "-" to its default, a number to that value; other elements
        are skipped, and elements at or beyond min(getNumParameters(), 128) are ignored. */
    virtual void setParametersFromList(const picojson::value& list);
    /** Takes the second changed set and passes it to onChangedParameters. */
    virtual void takeChangedParameters();

    /** Takes the second set, passes it to onChangedParameters; false (one call per request). */
    bool refresh() override;

    // Non-virtual -----------------------------------------------------------------------------
    /** Serial number of the object (the first object built gets 1). */
    [[nodiscard]] std::int64_t getSerialNumber() const noexcept { return serialNumber; }
    [[nodiscard]] const std::string& getInstanceName() const noexcept { return instanceName; }
    void setInstanceName(const std::string& text) { instanceName = text; }
    /** Entries of the value storage (grows up to 128, never shrinks). */
    [[nodiscard]] int getNumParameterValues() const noexcept { return numParameterValues.load(std::memory_order_acquire); }
    /** Frames before the next beginBlock while running. */
    [[nodiscard]] int getBlockCountdown() const noexcept { return scheduler.getCountdown(); }
    [[nodiscard]] int getRunningBlockSize() const noexcept { return scheduler.getBlockFrames(); }
    /** A whole control block from the next frame on, as after start (audio thread, or while
        nothing renders). */
    void restartBlockCountdown() noexcept { scheduler.restart(); }
    /** The changed bits of the first / second set without taking them (for inspection). */
    [[nodiscard]] ParameterSet peekFirstChangedSet() const noexcept;
    [[nodiscard]] ParameterSet peekSecondChangedSet() const noexcept;

protected:
    /** The splitter of host blocks at events and internal block boundaries that
        processEventsAndRender runs (a subclass that renders its own way runs it too). */
    [[nodiscard]] SpanScheduler& getScheduler() noexcept { return scheduler; }
    /** Bounds the stored values of parameters 0..count-1 after a list was applied: one
        outside 0..1 is clamped, a NaN takes the parameter's default (the modules' and the
        instrument's lists from states and presets). */
    void boundParameterValues(int count);
    /** Registers newUid in place of the current uid (the registry may rename it). */
    void replaceUid(const std::string& newUid);
    /** Removes the registry entry of the uid when it names this object. */
    void unregisterOwnUid();

private:
    template <bool adding>
    void processEvents(IMidiEventsSource* events, float** inputs, float** outputs, int frames) noexcept;
    static ParameterSet takeSet(std::array<std::atomic<std::uint64_t>, 2>& set) noexcept;

    std::array<std::atomic<float>, maxParameters> parameterValues{};
    std::atomic<int> numParameterValues{0};
    LocalEvents* eventsHub;
    std::int64_t serialNumber;
    std::string instanceName;
    std::string name = "Default";
    SpanScheduler scheduler;
    std::array<std::atomic<std::uint64_t>, 2> firstChangedSet{};
    std::array<std::atomic<std::uint64_t>, 2> secondChangedSet{};
    /** Touched on the main thread only; viewPresent mirrors it for the other threads. */
    Vgui::CView* view = nullptr;
    std::atomic<bool> viewPresent{false};
};
} // namespace Tolvane

#include "kernel/LocalEvents.h"
#include "kernel/VstPlugin.h"

namespace Tolvane
{
inline VstPlugin* InternalPlugin::getVstPlugin() const noexcept
{
    return eventsHub != nullptr ? eventsHub->getPlugin() : nullptr;
}

inline float InternalPlugin::getSampleRate() const noexcept
{
    const VstPlugin* plugin = getVstPlugin();
    return plugin != nullptr ? plugin->getEffectiveSampleRate() : 44100.0f;
}

inline float InternalPlugin::getSamplePeriod() const noexcept
{
    const VstPlugin* plugin = getVstPlugin();
    return plugin != nullptr ? plugin->getEffectiveSamplePeriod() : 1.0f / 44100.0f;
}
} // namespace Tolvane
