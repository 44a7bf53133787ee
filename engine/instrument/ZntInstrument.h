#pragma once

#include "engine/instrument/InstrumentProject.h"
#include "engine/instrument/InstrumentServices.h"
#include "engine/instrument/InstrumentAudioProcessor.h"
#include "engine/modules/IModuleHost.h"
#include "engine/modules/ZntMidiPlayersStack.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntPluginRack.h"
#include "kernel/BlockSizeBuffers.h"
#include "kernel/FastRandom.h"
#include "kernel/InternalPlugin.h"
#include "kernel/ModulationLink.h"
#include "kernel/PicoEvents.h"
#include "kernel/PluginsRegistryHolder.h"
#include "platform/base/PublishedPtr.h"
#include "kernel/TuningScale.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Znt
{
class ZntEffect;
class ZntLayer;
class ZntMidiPlayer;
class ZntModulator;
class ZntUtility;

/** The root of the sound model: the layer stack and the instrument-level racks (effects,
    modulators, MIDI players, utilities), the uid registry every module of the instrument is
    entered in, the modulation-link pool, the tuning scale and the render suspension.

    It is its own uid registry (primary base) and the host (IModuleHost) of every module it
    holds, at any depth.

    Threads. Racks and the block-start list are read by the audio thread under their reader
    counts and replaced by the main thread (copy and swap). Edits that span several lists, or
    touch live voices, hold the render suspension (acquireReader / releaseReader, also reached
    as beginRenderSuspension / endRenderSuspension): while it is held the audio thread renders
    silence and keeps the MIDI that arrives, replaying it at the first block after the release.
    Everything else runs on the main thread. */
class ZntInstrument : public PluginsRegistryHolder,
                      public Tolvane::InternalPlugin,
                      public IModuleHost,
                      public IOscInstrument,
                      public picoevents::ScopedCallbacksHolder
{
public:
    using Tolvane::InternalPlugin::getState;
    using Tolvane::InternalPlugin::setState;

    /** The layer stack: creates started layers attached to the instrument (the type id of a
        state entry is not looked at). */
    class LayerStack : public Tolvane::InternalPluginRack<ZntLayer>
    {
    public:
        explicit LayerStack(ZntInstrument* owner);
        ZntLayer* createPlugin(const std::string& typeId, const std::string& uid) override;

    private:
        ZntInstrument* owner;
    };

    /** MIDI messages the audio thread keeps while the render is suspended. */
    static constexpr int kKeptMidiCapacity = 1024;

    /** project: what the instrument reads of the project (not owned, may be null: defaults and
        no hub); uid: the instrument's uid (empty for a generated one). */
    ZntInstrument(const InstrumentProject* project, const std::string& uid);
    /** Removes every module (no event), then tears down lists, pool, racks and registry. */
    ~ZntInstrument() override;

    ZntInstrument(const ZntInstrument&) = delete;
    ZntInstrument& operator=(const ZntInstrument&) = delete;

    // Uid registry ----------------------------------------------------------------------------
    /** Generator of fresh uids for modules that must give theirs up (Znt::generatePluginUid by
        default; tests inject a clock-free one). */
    void setUidGenerator(std::function<std::string()> generator) { uidGenerator = std::move(generator); }
    /** Whether a preset load is under way from its first step until its new modules are in
        (the notes struck meanwhile strike again after the swap). Any thread. */
    [[nodiscard]] bool isPresetSwapPending() const noexcept { return loadsBegun.load() != loadsEnded.load(); }

    // Suspension ------------------------------------------------------------------------------
    /** Enters a render suspension: raises the suspension count, then waits until no render of
        the instrument is running. Nests. Main thread (or any non-audio thread). */
    void acquireReader() noexcept override;
    /** Leaves one suspension. */
    void releaseReader() noexcept override;
    void beginRenderSuspension() noexcept override { acquireReader(); }
    void endRenderSuspension() noexcept override { releaseReader(); }
    [[nodiscard]] bool isRenderSuspended() const noexcept { return suspendCount.load() > 0; }
    /** Lets a host thread reach the modules between blocks as a render does: true when no
        suspension holds the render off (call leaveModulesSection afterwards), false while one
        does. Never waits; a suspension that starts meanwhile waits for the leave. */
    [[nodiscard]] bool tryEnterModulesSection() noexcept { return enterRender(); }
    void leaveModulesSection() noexcept { leaveRender(); }
    /** MIDI messages kept during a suspension that did not fit and were dropped. */
    [[nodiscard]] std::int64_t getDroppedMidiCount() const noexcept { return droppedMidi.load(std::memory_order_relaxed); }

    /** Holds the render suspension for a scope. */
    class ScopedSuspension
    {
    public:
        explicit ScopedSuspension(ZntInstrument& i) noexcept : instrument(i) { instrument.acquireReader(); }
        ~ScopedSuspension() { instrument.releaseReader(); }
        ScopedSuspension(const ScopedSuspension&) = delete;
        ScopedSuspension& operator=(const ScopedSuspension&) = delete;

    private:
        ZntInstrument& instrument;
    };

    // Modules ----------------------------------------------------------------------------------
    /** Adds a module of a type to the instrument-level rack of its kind (replacing the module
        that holds uid, see InternalPluginRack::addPlugin), at the global level, attached to the
        instrument and activated; posts instrumentChanged. Null (nothing posted) for an unknown
        type id. Main thread. */
    ZntEffect* addEffect(const std::string& typeId, const std::string& uid);
    ZntModulator* addModulator(const std::string& typeId, const std::string& uid);
    ZntMidiPlayer* addMidiPlayer(const std::string& typeId, const std::string& uid);
    ZntUtility* addUtility(const std::string& typeId, const std::string& uid);
    /** A new started layer with a generated uid, appended to the layer stack. */
    ZntLayer* addLayer();
    /** A copy of a layer or of an instrument-level effect, modulator, MIDI player or utility:
        same type, the source's state with fresh copy uids, never sealed. Null for any other
        module. Posts instrumentChanged (forced). */
    ZntPlugin* duplicatePlugin(ZntPlugin* module);
    /** Under the suspension: stops every voice, empties the five racks (destroying their
        modules), clears the solo state; with notify posts instrumentChanged (forced). */
    void removeAllModules(bool notify);
    /** Every voice of every module stops at once. */
    void killAllVoices() noexcept;

    // Solo -------------------------------------------------------------------------------------
    /** A layer's solo state changes (called by the layer before it stores the new value). */
    void onLayerSoloChanged(ZntLayer* layer, bool soloed);
    /** "exclusiveLayerSolo": at most one layer soloed (default true). */
    void setExclusiveLayerSolo(bool exclusive) noexcept { exclusiveLayerSolo = exclusive; }
    [[nodiscard]] bool isExclusiveLayerSolo() const noexcept { return exclusiveLayerSolo; }
    /** The exclusive solo layer as the main thread sees it (audio thread: readSoloLayer). */
    [[nodiscard]] ZntLayer* getSoloLayer() const noexcept { return soloLayer.load(); }
    [[nodiscard]] int getSoloCount() const noexcept { return soloCount.load(std::memory_order_relaxed); }

    /** A reader's hold on the exclusive solo layer (audio thread; no wait, no allocation). */
    class SoloReader
    {
    public:
        explicit SoloReader(ZntInstrument& i) noexcept;
        ~SoloReader();
        SoloReader(const SoloReader&) = delete;
        SoloReader& operator=(const SoloReader&) = delete;
        [[nodiscard]] ZntLayer* get() const noexcept { return layer; }

    private:
        ZntInstrument& instrument;
        ZntLayer* layer;
    };
    [[nodiscard]] SoloReader readSoloLayer() noexcept { return SoloReader(*this); }

    // Racks and members --------------------------------------------------------------------------
    [[nodiscard]] LayerStack& getLayers() noexcept { return layers; }
    [[nodiscard]] EffectsStack& getEffects() noexcept { return effects; }
    [[nodiscard]] ModulatorsStack& getModulators() noexcept { return modulators; }
    [[nodiscard]] ZntMidiPlayersStack& getMidiPlayers() noexcept { return midiPlayers; }
    [[nodiscard]] ZntUtilitiesStack& getUtilities() noexcept { return utilities; }
    [[nodiscard]] Tolvane::TuningScale& getTuning() noexcept { return tuningScale; }
    [[nodiscard]] const InstrumentProject* getProject() const noexcept { return project; }
    /** The modules registered for the span-start call (descriptor FLAG_BUS), as the main thread
        sees them. */
    [[nodiscard]] std::vector<ZntPlugin*> getBlockStartModules() const;
    /** Sets the preset-loading flag (the preset loader holds the suspension meanwhile). */
    void setLoadingPreset(bool loading) noexcept { loadingPreset = loading; }
    /** The pending link count the state loader grows the pool by. */
    [[nodiscard]] int getPendingLinkCount() const noexcept { return pendingLinks; }

    /** Raises instrumentChanged: nothing without subscribers; at once on the main thread unless
        forced; otherwise queued for the main thread. */
    void postInstrumentChanged(bool force);

    // Events (main thread) ------------------------------------------------------------------------
    /** The instrument's layout changed (modules added, removed, regrouped). */
    picoevents::Event<ZntInstrument*> instrumentChanged;
    /** A layer applied a new polyphony. */
    picoevents::Event<ZntLayer*> layerPolyphonyChanged;
    /** A layer took a modulator as its layer envelope. */
    picoevents::Event<ZntLayer*, ZntModulator*> layerEnvelopeAssigned;

    // State and presets (main thread) -------------------------------------------------------------
    /** The engine services the state and the primary role use (not owned; null: an internal
        stand-in without parameters, content or configuration). */
    void setServices(InstrumentServices* newServices) noexcept;
    [[nodiscard]] InstrumentServices& getServices() noexcept;
    /** The state writer: the queued main-thread work first, then the full or the parameter form
        (project setting "savePresetsAsParameters"), between stateBusy(true) and (false). */
    void getState(picojson::value& state) override;
    /** Fills an object with the full form or the parameter form; nothing before a first state. */
    void getState(picojson::value& state, bool parametersOnly);
    /** The state reader: loadPreset. */
    bool setState(const picojson::value& state) override;
    /** Applies a document of either form, or the internal preset it names. True when applied. */
    bool loadPreset(const picojson::value& state);
    /** Why a full-form document is refused for its size: one of its module lists (the layers
        with all they hold, the effects, ...) holds more distinct module states than a rack makes
        (InternalPluginRack::kMaxModules). Clones are not counted: those past the bound are cut,
        as the racks do. Empty when every list fits. */
    [[nodiscard]] static std::string describeOversizedModuleList(const picojson::value& state);
    /** Applies a full-form document (the template test is done by loadPreset before anything
        changes). */
    bool setState(const picojson::value& state, PluginEvents* events);
    /** Applies a parameter-form document. */
    void applyParametersState(const picojson::value& state);
    /** The description's "compatibleTemplateVersions" test. */
    virtual bool checkTemplateVersion(const std::string& version);
    /** Writes the state as "<name>.zntp" into the main expansion; false when nothing was written. */
    bool savePreset();
    /** Loads an internal preset by content path (an optional "<id>:" prefix names the pack). */
    bool loadInternalPreset(const std::string& path);
    /** Loads an internal preset of an expansion by its path relative to "presets/". */
    bool loadInternalPreset(const std::string& expansionId, const std::string& relativePath);
    /** The short form {"internalPresetPath"} (true) when the state came from an internal preset,
        else the full state (false). */
    bool getInternalPresetState(picojson::value& state);
    /** Two passes over the racks: every module syncs its parameter cache. */
    void syncParameterCaches();
    /** A restored modulator adds its link count; the pool grows after the load. */
    void addPendingModulationLinks(std::int64_t count) { pendingLinks += static_cast<int>(count); }

    /** The instrument's own state members. */
    std::string templateVersion = "0";
    std::string sourceProject;
    std::string stash;
    std::vector<std::string> tags;
    std::string comments;
    std::int64_t bendRangeUp = 12;
    std::int64_t bendRangeDown = 12;
    std::int64_t bendSmoothSteps = 64;
    float bendSmoothStepsInverse = 0.015625f;
    bool bendLocked = false;
    bool tuningLocked = false;
    /** Content path of the preset the current sound came from ("<id>:" before a path of a pack
        other than the first): the one loaded, or the user preset it was saved as. Kept in a
        full state as "presetOrigin", so a restored sound names the file it came from even
        where two presets share a title. */
    std::string internalPresetPath;
    /** Names the user preset file being saved as the sound's origin; answers the origin before. */
    std::string setSavedUserPresetOrigin(const std::string& fileName);
    /** File name of the last preset saved ("<name>.zntp"). */
    std::string currentPresetName;
    [[nodiscard]] bool hasStateDocument() const noexcept { return hasState; }
    [[nodiscard]] std::int64_t getPresetLoadCount() const noexcept { return presetLoadCount; }

    // Primary instrument (main thread) ------------------------------------------------------------
    /** true: subscribes the answers to the engine's requests and raises primaryInstrumentChanged;
        false: ends every subscription, and the audio road fades the output out over 1000 ms.
        Nothing without an event hub. */
    void makePrimary(bool primary);
    [[nodiscard]] bool getIsPrimary() const noexcept { return isPrimary; }
    /** Loads the initial template preset (ignoreSampleLoads set meanwhile). */
    void refreshProjectSettings();

    // Configuration-backed settings (main thread; ZntInstrumentSettings.cpp) -------------------
    /** Reads fine tune, bend and tuning from the engine configuration ("config.json"), or sets
        their defaults without one. Called once by the engine start. */
    void loadSettings();
    /** Each setter changes the instrument, then writes its key when there is a configuration. */
    void setMasterFineTuneSetting(float semitones);
    void setBendLocked(bool locked);
    void setBendUp(int semitones);
    void setBendDown(int semitones);
    /** Also stores the inverse (0 for 0 steps). */
    void setBendSteps(int steps);
    void setTuningLocked(bool locked);
    /** Empty: equal temperament. A text the strict scale reader rejects changes nothing (false). */
    bool setTuningScale(const std::string& text);
    void setTuningBaseNote(int note);
    void setTuningBaseFrequency(float hz);
    /** The tags: the blank-separated words of text. */
    void setTags(const std::string& text);
    /** Loads "presets/<name>" of a pack (backslashes as slashes), or with fromConfiguration the
        state kept under name + ".state". False for an empty or missing text. */
    bool loadPresetByName(const std::string& name, const std::string& expansionId, bool fromConfiguration);
    /** Copies the states of the modules of uids from source into this instrument's modules of
        the same uids (missing on either side: skipped), render suspended. True. */
    bool copyModuleStates(const std::vector<std::string>& uids, ZntInstrument& source);
    /** The pack of the last loadPresetByName ("" = first). */
    std::string currentPresetExpansion;
    [[nodiscard]] bool isIgnoringSampleLoads() const noexcept { return ignoreSampleLoads; }
    /** The clock of the process-wide throttle of the panel-update warning (the steady clock
        when empty). */
    static void setWarningClock(std::function<std::chrono::steady_clock::time_point()> clock);

    // IModuleHost ------------------------------------------------------------------------------
    PluginEvents* getEventHub() noexcept override;
    PluginsRegistryHolder* getUidRegistry() noexcept override { return this; }
    const ModuleProjectSettings* getProjectSettings() const noexcept override;
    const picojson::value* getOverrideSettings(const std::string& moduleTypeId) const override;
    ITempoDivisions* getTempoDivisions() noexcept override;
    std::unique_ptr<ITempoDivisions> createTempoDivisions() override;
    const Tolvane::TuningScale* getTuningScale() const noexcept override { return &tuningScale; }
    /** Keeps the module in the block-start list when its descriptor has FLAG_BUS. */
    void registerModule(ZntPlugin* module) override;
    /** Removes the module from the block-start list. */
    void unregisterModule(ZntPlugin* module) override;
    /** Posts instrumentChanged (forced). */
    void notifyLayoutChanged(bool changed) override;
    ZntPlugin* duplicateModule(ZntPlugin* module) override { return duplicatePlugin(module); }
    std::string generateUid() override;
    std::int64_t nextUidCopyCounter() noexcept override { return ++uidCopyCounter; }
    bool isLoadingPreset() const noexcept override { return loadingPreset; }
    Tolvane::IBlockSizeBuffers* getScratchBuffers() noexcept override { return &voiceScratch; }
    Tolvane::ModulationLinkPool* getModulationLinkPool() noexcept override { return &linkPool; }
    void addPendingLinkCount(int count) override { pendingLinks += count; }
    ZntInstrument* asInstrument() noexcept override { return this; }
    std::uint64_t nextNoteStart() noexcept override { return noteStarts.fetch_add(1, std::memory_order_relaxed); }
    ModulatorsStack* getGlobalModulators() noexcept override { return &modulators; }
    void visitLaterOscillators(const ILayerHost* after, void (*visit)(void* context, ZntOsc& module) noexcept,
                               void* context) noexcept override;
    /** The project's first pack's file system, or null. */
    FileSystem* getMainContentFileSystem() noexcept override;
    /** The project's user pack's file system, or null. */
    FileSystem* getUserContentFileSystem() noexcept override;
    const picojson::value* getDescriptionMember(const std::string& key) const override;
    /** currentPresetExpansion. */
    std::string getCurrentContentPackId() const override { return currentPresetExpansion; }
    /** Kept with the other pending warnings: shown at once unless the render is suspended (a
        preset load shows them when it ends). The same message is kept once. */
    void reportMissingContent(const std::string& message) override;

    // IOscInstrument ----------------------------------------------------------------------------
    /** The instrument's transpose, in semitones (0 until the instrument parameters set it). */
    [[nodiscard]] float getTranspose() const noexcept override { return transpose; }
    /** "masterFineTune", in semitones. */
    [[nodiscard]] float getMasterFineTune() const noexcept override { return masterFineTune; }
    void setTranspose(float semitones) noexcept { transpose = semitones; }
    void setMasterFineTune(float semitones) noexcept { masterFineTune = semitones; }

    // Internal plug-in ----------------------------------------------------------------------------
    /** Removes every module (no event) before the instrument is deleted. */
    void release() override;
    void start() override;
    void stop() override;
    [[nodiscard]] int getBlockSize() override;
    [[nodiscard]] std::string getTypeId() override { return "@ZntInstrument"; }
    [[nodiscard]] std::string getDisplayName() override { return ".ZntInstrument"; }
    [[nodiscard]] int getNumInputChannels() override { return 0; }
    [[nodiscard]] int getNumOutputChannels() override { return 2; }
    /** "Level", "Pan", "Transpose", three unused slots and "Wet" (effects only). */
    [[nodiscard]] int getNumParameters() override { return InstrumentParameters::kNumParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override { return InstrumentParameters::getDefaultValue(index); }
    [[nodiscard]] bool isParameterBipolar(int index) override { return InstrumentParameters::isBipolar(index); }
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override;
    /** The list as the base reads it, then every value clamped into 0..1. */
    void setParametersFromList(const picojson::value& list) override;
    /** The audio road applies it at the control tick; the transpose follows. */
    void parameterChanged(int index, float value) noexcept override;
    /** All notes off, then every module is suspended (the host stopped processing). Main
        thread, under the render suspension. */
    void suspend() override;
    /** Every module resumes, and the next block starts as a started instrument's first one
        (see requestFreshStart): a host's reset plays the same MIDI as it played the first time. */
    void resume() override;
    /** The audio road restarts at the new rate (output smoothers, fades) and every module of
        the registry gets the rate, under the render suspension; an unchanged rate does nothing.
        rate in Hz; main thread. */
    void sampleRateChanged(float rate) override;
    /** Every module of the registry gets the block size (frames), under the render suspension;
        main thread. */
    void blockSizeChanged(int blockSize) override;
    /** The modules hear of it, and the note starts count from 0 again: a song played from a stop
        draws the noise it drew the last time (audio thread). It reaches the modules inside the
        render guard only: while a suspension holds the render off (a preset or state load
        rebuilding them) it is held, and goes in at the start of the next rendered block, before
        that block's notes. */
    void transportStarted() override { takeTransport(Transport::started); }
    void transportStopped() override { takeTransport(Transport::stopped); }
    /** Clears the outputs for frames, then processEventsAndRenderAdding. */
    void processEventsAndRender(Tolvane::IMidiEventsSource* events, float** inputs, float** outputs, int frames) noexcept override;
    /** Under the render guard: the audio road's block start (preset-change silence, de-click),
        kept MIDI replayed, the block split at events and control blocks, the block's last
        samples. While suspended it adds nothing and keeps the block's MIDI. The output stage
        scales the whole buffer, so what it already held is scaled too. */
    void processEventsAndRenderAdding(Tolvane::IMidiEventsSource* events, float** inputs, float** outputs, int frames) noexcept override;
    /** Does nothing: the instrument renders only by adding. */
    void render(float**, float**, int, int) noexcept override {}
    /** One span through the audio road: MIDI players, layers, effects, output stage. */
    void renderAdding(float** inputs, float** outputs, int start, int count) noexcept override;
    /** The audio road's control tick. */
    void beginBlock() noexcept override;
    /** The audio road's MIDI intake (filter, MIDI players, layers, MIDI-taking modules). */
    void processMidiMessage(const std::uint8_t* bytes) noexcept override;

    // Audio road --------------------------------------------------------------------------------
    [[nodiscard]] InstrumentAudioProcessor& getAudioProcessor() noexcept { return audio; }
    /** Held-note counters, then the layers and the MIDI-taking instrument modules (no filter). */
    void dispatchMidi(const std::uint8_t* bytes) noexcept { audio.dispatchMidi(bytes); }
    /** Modulators, layers, pass-through and effects over [p, p + n), outside the scheduler's
        spans (nothing counts the tick). */
    void renderSpan(float** inputs, float** outputs, int p, int n) noexcept { audio.renderSpan(inputs, outputs, {p, n, 0}); }
    /** The output stage over [p, p + n). */
    void applyOutput(float** inputs, float** outputs, int p, int n) noexcept { audio.applyOutput(inputs, outputs, p, n); }
    [[nodiscard]] bool isIdle() const noexcept { return audio.isIdle(); }
    /** Blocks in which the output stage found a non-finite sample and silenced it (a renderer
        fails on a non-zero count). Any thread. */
    [[nodiscard]] std::int64_t getNonFiniteBlockCount() const noexcept { return audio.getNonFiniteBlockCount(); }
    /** Calls f(ZntPlugin*) on every module registered for the span-start call (audio thread). */
    template <class F>
    void forEachBlockStartModule(F&& f) noexcept
    {
        auto list = blockStartModules.read();
        if (list)
            for (ZntPlugin* module : *list)
                f(module);
    }

private:
    /** Every registered plug-in except the instrument, in uid order. Main thread. */
    [[nodiscard]] std::vector<Tolvane::InternalPlugin*> registeredModules() const;
    friend class SoloReader;
    bool enterRender() noexcept;
    void leaveRender() noexcept;
    void keepMidi(Tolvane::IMidiEventsSource* events) noexcept;
    void replayKeptMidi() noexcept;
    enum class Transport : std::uint8_t
    {
        none,
        started,
        stopped
    };
    /** A host transport change: to the modules at once when the render guard lets it in, else
        held (audio thread). */
    void takeTransport(Transport change) noexcept;
    /** The held transport changes to the modules (audio thread, inside the render guard). */
    void applyHeldTransport() noexcept;
    void applyTransport(Transport change) noexcept;
    /** Starts noting the keys struck once a preset load is under way and, once it is over,
        strikes again those still down that the kept MIDI does not play (audio thread, before
        the kept MIDI is replayed). */
    void followPresetLoads() noexcept;
    void editBlockStartModules(const std::function<void(std::vector<ZntPlugin*>&)>& edit);
    void setSoloLayer(ZntLayer* layer) noexcept;
    template <typename T, typename Rack>
    T* addToRack(Rack& rack, const std::string& typeId, const std::string& uid, bool announce);

    const InstrumentProject* project;
    Tolvane::PublishedPtr<std::vector<ZntPlugin*>> blockStartModules;
    std::atomic<std::uint64_t> renderBusy{0};
    std::atomic<std::int32_t> suspendCount{0};
    LayerStack layers;
    EffectsStack effects;
    ModulatorsStack modulators;
    ZntMidiPlayersStack midiPlayers;
    ZntUtilitiesStack utilities;
    Tolvane::IBlockSizeBuffers layerMix{2, 0};
    Tolvane::IBlockSizeBuffers voiceScratch{4, 0};
    std::atomic<ZntLayer*> soloLayer{nullptr};
    std::atomic<std::int64_t> soloReaders{0};
    bool exclusiveLayerSolo = true;
    std::atomic<int> soloCount{0};
    Tolvane::TuningScale tuningScale;
    Tolvane::ModulationLinkPool linkPool;
    std::function<std::string()> uidGenerator;
    std::int64_t uidCopyCounter = 0;
    float transpose = 0.0f;
    float masterFineTune = 0.0f;
    int pendingLinks = 0;
    bool loadingPreset = false;

    // State and primary role.
    bool loadPresetText(const std::string& expansionId, const std::string& relativePath);
    Tolvane::Configuration* findConfiguration();
    void answerPanelUpdateRequired(const std::string& name);
    void showPendingWarning();
    void answerRemoveModule(const std::string& uid);
    void answerModuleRemoved(const std::string& uid);
    void answerSaveQuickSlotPreset(const std::string& slot);
    InstrumentServices* services = nullptr;
    std::unique_ptr<InstrumentServices> ownServices;
    bool hasState = false;
    bool isPrimary = false;
    bool ignoreSampleLoads = false;
    int internalPresetDepth = 0;
    /** A panel-update warning requested while the render was suspended, shown after it. */
    std::string pendingPanelWarning;
    /** Content the modules did not find, one line each, shown with the pending warning. */
    std::vector<std::string> pendingContentWarnings;
    std::int64_t presetLoadCount = 0;

    // MIDI kept while the render is suspended (audio thread only).
    std::array<std::array<std::uint8_t, 4>, kKeptMidiCapacity> keptMidi{};
    int keptMidiCount = 0;
    std::atomic<std::int64_t> droppedMidi{0};
    // Transport changes that came while the render was suspended (audio thread only): whether
    // a start and a stop came, and the last. The modules hear each kind once, the last one
    // last, so whatever clears at a start or at a stop is cleared and the final state holds.
    bool heldTransportStart = false;
    bool heldTransportStop = false;
    Transport heldTransportLast = Transport::none;
    // A preset load cuts every voice, and a note struck while it runs would go with them (or
    // reach an instrument without layers between its two render suspensions): the velocity of
    // each key struck since the load began and still down (0: up), per channel; audio thread
    // only. Keys held from before the load end with it.
    std::array<std::uint8_t, 16 * 128> struckDuringLoad{};
    bool followingLoad = false;
    /** Preset loads begun and ended (main thread; nested loads count each). */
    std::atomic<std::uint64_t> loadsBegun{0};
    std::atomic<std::uint64_t> loadsEnded{0};

    // The sound a render suspension or a cut of every voice stops at once leaves the output at
    // its last sample: that step is added to the blocks that follow and fades to zero (a 1 ms
    // exponential, ended below -80 dB), so the host hears no click. Audio thread only, but for
    // voiceCuts and hostStops, which killAllVoices and the host's suspend raise on the main
    // thread.
    std::array<float, 2> renderedLast{};
    std::array<float, 2> cutTail{};
    float cutTailDecay = 0.0f;
    bool renderWasSuspended = false;
    std::uint64_t voiceCutsSeen = 0;
    std::uint64_t hostStopsSeen = 0;
    std::atomic<std::uint64_t> voiceCuts{0};
    std::atomic<std::uint64_t> hostStops{0};
    /** The render's last sample goes into the fading step (its sound has just stopped). */
    void takeCut() noexcept;
    /** Adds the fading step to the block. */
    void fadeCutTail(float** outputs, int frames) noexcept;

    /** The next block starts as the first block after start does: its own noise sequence at
        the seed, a whole control block from its first frame, and a control tick before its
        first events. Asked by start, resume and a state load; any thread. */
    void requestFreshStart() noexcept;

    /** A note-on that finds the instrument at rest (InstrumentAudioProcessor::isAtRest) off
        the control grid starts the grid at its frame: a tick before the note, a whole control
        block after it, as a fresh instance's first note has. So the note's ramps, glides and
        envelope steps fall on the frames they take in a fresh instance, whatever the silence
        before it; while anything sounds the grid runs on evenly. Every layer's level and pan
        stand at their values there too. Audio thread, between spans. */
    void restartControlGridIfAtRest() noexcept;
    /** Set while the host block's events are delivered between the kernel's spans (audio thread). */
    bool onControlGrid = false;

    /** The instrument's own noise sequence (audio thread): the calling thread's generator takes
        it for each block and gives it back, so what an instance draws depends neither on other
        instances nor on what ran on the thread before. */
    Tolvane::Dsp::FastRandom noise;
    /** nextNoteStart's count, back to 0 with the noise sequence at a fresh start and when the
        song starts. */
    std::atomic<std::uint64_t> noteStarts{0};
    std::atomic<bool> freshStartRequested{false};

    InstrumentAudioProcessor audio{*this};
};
} // namespace Znt
