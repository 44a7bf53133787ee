#pragma once

#include "engine/modules/IModuleHost.h"
#include "engine/modules/ZntPluginInfo.h"
#include "engine/modules/ZntPluginsContainer.h"
#include "kernel/IVoice.h"
#include "kernel/IVoiceManager.h"
#include "kernel/InternalSynth.h"
#include "kernel/ModulationTarget.h"
#include "kernel/PicoEvents.h"
#include "kernel/Serializable.h"
#include "kernel/VoiceManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tolvane
{
class TuningScale;
}

namespace Znt
{
class FileSystem;
class IGlobalPitchListener;
class IOscParentVoice;
class PluginEvents;

/** The module: the common base of every oscillator, filter, modulator, effect, MIDI player,
    utility and layer.

    An internal synth whose voices are ZntVoice objects. It adds the three base parameters
    ("Bypass", "Tempo sync", "Contextual"), a raw value cache for the editor and scripts, the
    processing level (0 = one voice per note, 1 and 2 = one global voice, 255 = not yet set),
    an optional attached effect (the custom feedback plug-in), its own tempo divisions, a script
    "stash", JSON state with uid renaming, and bypass modulation.

    A kind implements getPluginInfo, createVoiceManager (a Tolvane::VoiceManager of its voice
    type, sized getVoicePoolSize()), getNumInputChannels,
    getNumOutputChannels and, for its own parameters, getNumParameters (3 + its own),
    getParameterName, getParameterDefaultValue, getParameterType; each calls the base for
    indices 0-2.

    Threads: built, placed, started, stopped, edited and saved on the main thread; beginBlock,
    render, note forwarding and parameterChanged on the audio thread. The voice manager is
    published through a reader count and replaced only on the main thread. */
class ZntPlugin : public Tolvane::InternalSynth,
                  public ZntPluginsContainer,
                  public Collapsible,
                  public picoevents::ScopedCallbacksHolder
{
public:
    using Tolvane::InternalPlugin::getState;
    using Tolvane::InternalPlugin::setState;
    using Tolvane::InternalSynth::noteOn;

    /** Index of the base parameters. */
    static constexpr int kBypass = 0;
    static constexpr int kTempoSync = 1;
    static constexpr int kContextual = 2;
    static constexpr int kNumBaseParameters = 3;
    /** Processing level of a module no rack or layer has placed yet. */
    static constexpr std::uint8_t kLevelNotSet = 255;

    /** A module type's settings object (kinds that have one create and own it). */
    class Settings : public Tolvane::Serializable
    {
    public:
        using Tolvane::Serializable::getState;
        using Tolvane::Serializable::setState;
        /** Back to the type's defaults (a state without "pluginSettings" and no override). */
        virtual void resetToDefaults() = 0;
    };

    class ZntVoice;
    class ZntBypassModulationProcessor;

    /** Creates an effect module by type id for a feedback plug-in or null; the default asks the
        effects factory (tests install their own). */
    using FeedbackEffectCreator = ZntPlugin* (*)(const std::string& typeId, IModuleHost* host, const std::string& uid);
    static void setFeedbackEffectCreator(FeedbackEffectCreator creator) noexcept;
    [[nodiscard]] static FeedbackEffectCreator getFeedbackEffectCreator() noexcept;

    /** Called with a module's address when it stops and when it is destroyed, so the script
        objects that stand for it are detached first (the script layer installs it; null: none). */
    using ScriptDetachHook = void (*)(const void* module) noexcept;
    static void setScriptDetachHook(ScriptDetachHook hook) noexcept;

    /** host: the owning instrument (may be null in tests); uid: empty for a generated one.
        The internal plug-in part takes the host's hub and uid registry. */
    ZntPlugin(IModuleHost* host, const std::string& uid);
    /** Drops the bypass links and the voice manager (its voices detach while the module is
        still whole). The settings object and the feedback plug-in are not deleted here. */
    ~ZntPlugin() override;

    // Internal-plug-in operations --------------------------------------------------------------
    void release() override;
    /** Removes the links on the bypass target, out of the render. */
    void detachModulation() override;
    void start() override;
    void stop() override;
    void suspend() override;
    void resume() override;
    void transportStarted() override;
    void transportStopped() override;
    void sampleRateChanged(float sampleRate) override;
    void blockSizeChanged(int blockSize) override;
    /** The project's block size; 128 without one. */
    [[nodiscard]] int getBlockSize() override;
    [[nodiscard]] float getInverseBlockSize() override;
    [[nodiscard]] std::string getTypeId() override { return getPluginInfo().id; }
    [[nodiscard]] std::string getDisplayName() override { return getPluginInfo().name; }
    /** 3 in the base. */
    [[nodiscard]] int getNumParameters() override { return kNumBaseParameters; }
    /** Grows the internal storage, refills the value cache and rebuilds existing voices. */
    void resizeParameterValues(int count) override;
    [[nodiscard]] std::string getParameterName(int index) override;
    /** "Bypass" 1.0 (running), "Tempo sync" 0.0, "Contextual" 0.0. */
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** 1 for "Bypass" and "Tempo sync", 0 otherwise. */
    [[nodiscard]] int getParameterType(int index) override;
    /** From the type: 0 → 0 (continuous), 1 → 2 (toggle), other → 1 (stepped). */
    [[nodiscard]] int getParameterStyle(int index) override;
    /** Stores the value (see adjustParameterValue), the raw value in the cache, and tells the
        layer. Any thread. */
    void setParameterValue(int index, float value) noexcept override;
    /** "Bypass": values <= 0.5 become 0.0 and bypass, others 1.0; setBypassed only on change. */
    void adjustParameterValue(int index, float& value) noexcept override;
    /** Applies a value to the voices (audio thread; see class comment). */
    void parameterChanged(int index, float value) noexcept override;
    /** "Bypass": "OFF" from 0.5 up, else "ON"; "Tempo sync": "ON" above 0.5, else "OFF". */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The internal state plus "isSealed", "processingLevel" and "timeDivManager". */
    void getState(picojson::value& out) override;
    /** Restores a full state; false (nothing changed) for a non-object. */
    bool setState(const picojson::value& value) override;
    /** Applies a preset state; fromFullState false keeps "Bypass". False for a non-object. */
    bool applyPresetState(const picojson::value& value, bool fromFullState) override;
    /** The internal preset state plus "panelVersion", "currentPresetParameters",
        "pluginSettings", "customFeedbackPlugin" and "stash" where they apply. */
    void getPresetState(picojson::value& out, bool skipSelf) override;
    /** Publishes a new voice manager; the old one is freed after the last reader left, under the
        host's render suspension (its voices leave parent and feedback voices that the audio
        thread may be using). Main thread. */
    void recreateVoiceManager() override;
    /** Per internal block: tempo to synced voices, dirty parameters, modulation, bypass
        modulation, the feedback plug-in's beginBlock. Audio thread. */
    void beginBlock() noexcept override;
    void onChangedParameters(const ParameterSet& changed) override {}
    void onPresetApplied() override {}
    /** As setParametersFromList(list, null). */
    void setParametersFromList(const picojson::value& list) override;

    // Other names of the internal-plug-in operations above -------------------------------------
    // getStateValue and setStateValue: Serializable's names of getState and setState.
    /** The parameter-state writer (getPresetState). */
    void getParametersState(picojson::value& out, bool skipSelf) { getPresetState(out, skipSelf); }
    /** The integer notification before a state save (the preset save passes 2); the kernel's
        notifyValue slot, which only the layer overrides (it passes it on to its oscillators). */
    void prepareStateSave(int value) { notifyValue(value); }

    // Own operations ----------------------------------------------------------------------------
    /** Stores the flag, then notifyVoicesBypass. */
    virtual void setBypassed(bool shouldBeBypassed) noexcept;
    /** Passes the flag to every active voice. */
    virtual void notifyVoicesBypass() noexcept;
    /** Ends a key's voice: voice-manager noteOff for its key and channel with velocity 0. */
    void noteOffVoice(Tolvane::IVoice* voice) noexcept override;
    virtual void forwardNoteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept;
    virtual void forwardNoteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept;
    virtual void forwardAllNotesOff(int channel) noexcept;
    virtual void forwardPitchBend(std::uint8_t channel, float value) noexcept;
    virtual void forwardSustain(std::uint8_t channel, bool down) noexcept;
    virtual void killAllVoices(bool deferred) noexcept;
    /** Stores the layer, passes it to the feedback plug-in and takes the layer's instrument. */
    virtual void setLayer(ILayerHost* newLayer);
    /** Stores the host, registers with it and resolves a relative ("[$]") uid. */
    virtual void setInstrument(IModuleHost* newHost);
    /** Level 0: FLAG_VOICE_LEVEL; 1 and 2: FLAG_GLOBAL_LEVELS; others: false. */
    [[nodiscard]] virtual bool supportsProcessingLevel(std::uint8_t level);
    [[nodiscard]] virtual bool processesWhenBypassed();
    [[nodiscard]] virtual float getGlobalWeight();
    [[nodiscard]] virtual float getWeight();
    [[nodiscard]] virtual float getTotalWeight();
    [[nodiscard]] virtual bool acceptsFeedbackPlugin();
    /** A copy made by the holder (container, layer, then instrument), or null. */
    virtual ZntPlugin* duplicate();
    /** Containers that can copy children override it; null here. */
    virtual ZntPlugin* duplicateChild(ZntPlugin* child) { return nullptr; }
    virtual void setProcessingLevel(std::uint8_t level);
    /** The global mode is the processing level (state key "processingLevel"). */
    void setGlobalMode(std::uint8_t mode) { setProcessingLevel(mode); }
    /** New voice manager, feedback plug-in rebuilt, global voice started, rebuild announced. */
    virtual void rebuildVoices(bool announce, bool startGlobal);
    /** Nothing here (effects and modulators raise their changed event). */
    virtual void announceRebuild() {}
    /** 1 when the global levels are supported, else 0. */
    [[nodiscard]] virtual std::uint8_t getDefaultProcessingLevel();
    [[nodiscard]] virtual bool clearsOnTransportStart() { return false; }
    [[nodiscard]] virtual bool clearsOnTransportStop() { return false; }
    /** Hook after "Tempo sync" changed (audio thread). */
    virtual void tempoSyncChanged() noexcept {}
    virtual void setSealed(bool sealed);
    ZntPlugin* createFeedbackEffect(const ZntPluginInfo& info, const std::string& name) override;
    /** On every engine idle call when the type has FLAG_WANTS_IDLE (main thread). */
    virtual void idle() {}
    /** At a global level with no active voice: starts key 255, velocity 127, channel 0 (under the
        host's render suspension: the manager is live). Main thread. */
    virtual void startGlobalVoice();
    /** The bypass target for links on parameter 0 (forVoice false), else null. */
    [[nodiscard]] virtual ZntBypassModulationProcessor* getBypassModulationProcessor(bool forVoice) noexcept;
    /** renderBypassed of every active voice (audio thread). */
    virtual void renderBypassed(float** buffers, int offset, int count) noexcept;
    /** Before each span on registered modules (buses clear their input); nothing here. */
    virtual void prepareBlock(float** inputs, float** outputs, int offset, int count) noexcept {}
    /** The variant of the module's panel presets: a subfolder of its presets folder, so one
        type keeps separate sets (chains and buses answer a text of their settings); empty here. */
    [[nodiscard]] virtual std::string getPanelPresetVariant() { return {}; }
    virtual void setPanelPresetVariant(const std::string& variant) {}
    /** The type's descriptor (static, shared by every instance). */
    [[nodiscard]] virtual const ZntPluginInfo& getPluginInfo() const noexcept = 0;
    [[nodiscard]] virtual int getNumPresetParameters() { return 0; }
    [[nodiscard]] virtual std::string getPresetParametersName(int index) { return {}; }
    [[nodiscard]] virtual std::string getPresetParametersText(int index) { return {}; }
    /** Applies preset-parameter set index (nothing for empty or malformed text). */
    virtual void setPresetParameters(int index);
    /** Refills the value cache (and with fromVoices false rebuilds the voices first). */
    virtual void syncParameterCache(bool fromVoices);
    /** Forgets module when it is the feedback plug-in (not destroyed). */
    virtual void detachFeedbackPlugin(ZntPlugin* module);
    /** resetState on every voice. */
    virtual void resetAllVoices();
    /** The sounding voices take the module's current parameter values at once, then every
        voice resets (resetState), render suspended: a preset that changed the values while notes
        sound is heard as itself, without what the voices kept of the sound before. Main thread. */
    void refreshVoices();
    /** Inserts "-" for base parameters missing from an older list ("ncpp" below 3) and drops
        the extra ones of a newer list ("ncpp" above 3). */
    virtual void upgradeParameterList(picojson::array& list, const picojson::value& state);
    /** state holds an integer "ncpp" other than 3. */
    [[nodiscard]] virtual bool needsParameterListUpgrade(const picojson::value& list, const picojson::value& state);
    /** Changes a supported, different level and rebuilds. */
    virtual void changeProcessingLevel(std::uint8_t level);

    // Panel presets (ZntPluginPanelPresets.cpp) ----------------------------------------------------
    // A panel preset is one saved parameter state of a module, a JSON file at
    // "panelPresets/<type id>/<variant>/<name>.json" of a content file system. Names and variants
    // that would leave that folder (a ".." component, an absolute path, a NUL byte) are refused.
    // Main thread.

    /** The names of the presets of variant in fileSystem: every ".json" file below the variant's
        folder (subfolders included, listed as "sub/name"), extension removed, backslashes turned
        into "/", in ascending byte order. Empty for a null file system or a refused variant. */
    [[nodiscard]] std::vector<std::string> getPanelPresetsFromFilesystem(const std::string& variant,
                                                                         FileSystem* fileSystem);
    /** Calls callback with every preset name of the module's own variant in the project's main
        content file system, in the file system's order. */
    void enumeratePanelPresets(const std::function<void(const std::string&)>& callback);
    /** Applies the preset name of the module's variant from fileSystem: announces it to the
        engine's scripts when the description's "wantsPanelPresetNotifications" is true, applies the
        file's state as a preset (keeping "Bypass", the uid and the variant) under the host's
        reader count, then onPresetApplied. A missing or malformed file applies nothing (a parse
        error is reported) but the announcements and onPresetApplied still run. A refused name or
        variant does nothing at all and gives false; otherwise true when the state was applied. */
    bool setPanelPreset(const std::string& name, FileSystem* fileSystem);
    /** Saves the module's preset state (with "self") under its name (getName) in variant's folder
        of fileSystem, replacing an existing preset through a temporary file. False, with nothing
        written, without a file system, for a refused name or variant, or when the write failed. */
    bool saveUserPanelPreset(const std::string& variant, FileSystem* fileSystem);
    /** "panelPresets/<type id>" then "/<variant>" when the variant is not empty. */
    [[nodiscard]] std::string getPanelPresetFolder(const std::string& variant);
    /** The description's "wantsPanelPresetNotifications" (false when missing or not a boolean). */
    [[nodiscard]] bool wantsPanelPresetNotifications() const;
    /** The script text that announces a panel preset change: function + "(" + the uid as a
        JSON string literal + ");", so no uid can end the literal and run code of its own. */
    [[nodiscard]] static std::string makePanelPresetHookText(const char* function, const std::string& uid);
    /** A preset name or variant that stays inside the presets folder: no ".." component, not
        absolute, no NUL byte ("/" between subfolders is fine). */
    [[nodiscard]] static bool isSafePanelPresetPath(const std::string& path);

    // Non-virtual --------------------------------------------------------------------------------
    /** Applies a state's parameter list: upgraded when needed, missing entries set to their
        defaults. Elements at or beyond min(getNumParameters(), 128) are ignored. */
    void setParametersFromList(const picojson::value& list, const picojson::value& state);
    /** Attaches module as the feedback plug-in (places, starts and rebuilds it, relinks the
        voices) and destroys the previous one. Nothing when module is the current one. */
    void setCustomFeedbackPlugin(ZntPlugin* module);
    /** Stores module as the feedback plug-in and relinks the voices only. */
    void relinkFeedbackVoices(ZntPlugin* module);
    /** clearState on every voice. */
    void clearAllVoices() noexcept;
    /** Takes newUid unless it is the current uid or another module holds it; raises uidChanged
        first. */
    bool renameUid(const std::string& newUid);
    /** Replaces the uid without checks (the registry may still rename it): rack edits. */
    void assignUid(const std::string& newUid);
    /** Rewrites every "uid" and "mainEnv" text of a pasted state with a copy prefix "_n_". */
    void updateUids(picojson::value& state, std::string prefix);
    /** Rebuilds the outermost container's voices and restarts its global voice. */
    void restartGlobalVoiceChain();
    void requestRefreshOnMainThread();

    /** Voices of a per-voice manager: maxPolyphony × voiceManagerPolyphonyScaling. */
    [[nodiscard]] int getMaxVoices() const noexcept;
    /** Whether the module runs one global voice rather than one voice per played note: every
        level but 0, a level not yet set (kLevelNotSet) included. The voice pool, the global
        voice, the weights and the per-voice or global racks all ask this. */
    [[nodiscard]] bool isGlobalLevel() const noexcept { return getProcessingLevel() != 0; }
    /** Voices a kind's voice manager holds: one at a global level, else getMaxVoices(). */
    [[nodiscard]] int getVoicePoolSize() const noexcept { return isGlobalLevel() ? 1 : getMaxVoices(); }
    /** The project's "maxPolyphony" (64 without a project). */
    [[nodiscard]] int getMaxPolyphony() const noexcept;
    /** The project's "maxLinuxPolyphony" (16 without a project). */
    [[nodiscard]] int getMaxLinuxPolyphony() const noexcept;
    /** Equal-power gains for pan 0..1 times the project's centre compensation. */
    void computePanGains(float pan, float& left, float& right) const noexcept;
    /** The project's centre compensation of computePanGains. */
    [[nodiscard]] float getPanCenterCompensation() const noexcept
    {
        const ModuleProjectSettings* s = instrument != nullptr ? instrument->getProjectSettings() : nullptr;
        return s != nullptr ? s->panCenterGainCompensation : ModuleProjectSettings{}.panCenterGainCompensation;
    }
    /** The gains of computePanGains kept with the pan value and centre compensation they came
        from: a voice or layer that renders many small blocks at one pan keeps them. */
    struct PanGainsCache
    {
        std::uint32_t panBits = 0;
        std::uint32_t centreBits = 0;
        float left = 0.0f;
        float right = 0.0f;
        bool valid = false;
    };
    /** As computePanGains, recomputing only when pan or the compensation differs (bit for bit)
        from the values cache holds. */
    void computePanGains(float pan, float& left, float& right, PanGainsCache& cache) const noexcept;
    /** Linear gains for pan 0..1 times the project's linear centre compensation. */
    void computeLinearPanGains(float pan, float& left, float& right) const noexcept;
    /** Polynomial sine of x·π/2 on 0..1, folded outside (s(0) = 0, s(1) = 1). */
    [[nodiscard]] static float foldedSine(float x) noexcept;
    /** "Fadein" v (0..1) in seconds: v³ × 0.1, up to 100 ms. The layer's note-start ramp and
        the layer's and oscillators' "Fadein" texts read it. (An oscillator's own ramp counts its
        frames as rate × v × v × v × 0.1, rounded in that order, which differs in the last place.) */
    [[nodiscard]] static float fadeinSeconds(float v) noexcept { return v * v * v * 0.1f; }
    /** v (0..1) on the cubic curve from low to high, low + (high − low) v³: the extended
        envelope's stage times and the smoother's "Time", both in ms. */
    [[nodiscard]] static float cubicInRange(float v, float low, float high) noexcept
    {
        return low + (high - low) * (v * v * v);
    }
    /** A length in frames or steps as a whole count: frames truncated, 0 unless it lies in
        (0, 2e9) (a NaN, a negative or a huge length counts none). */
    [[nodiscard]] static std::int32_t frameCount(float frames) noexcept
    {
        return frames > 0.0f && frames < 2.0e9f ? static_cast<std::int32_t>(frames) : 0;
    }
    /** The equal-power pan law for pan 0..1, before any centre compensation: left = s(1 − pan),
        right = s(pan) of foldedSine. Every pan of the modules and the layer follows it; the
        instrument's "Pan" keeps its own curve (Znt::panCurve: the same polynomial with its
        products in another order, and a NaN passed through). */
    static void panLaw(float pan, float& left, float& right) noexcept
    {
        left = foldedSine(1.0f - pan);
        right = foldedSine(pan);
    }
    /** Step index 0..8 of value (0..1) and its divisor 16 / 2^index. */
    [[nodiscard]] static int mapValueToStepIndex(float value, float& divisor) noexcept;
    /** Step factor 2^(index - 4) of value (0..1). */
    [[nodiscard]] static float mapValueToStepTable(float value) noexcept;
    /** "/16" ... "x1" ... "x16" for value 0..1. */
    [[nodiscard]] static std::string getRateFractionText(float value);
    /** Note name with octave, e.g. "C#3" (the description's display offset added). */
    [[nodiscard]] std::string getNoteName(std::uint8_t note) const;
    /** Extension removed and "NN-" ordering prefixes dropped from every path component. */
    [[nodiscard]] static std::string makeDisplayPath(const std::string& contentPath);
    [[nodiscard]] static std::string getPanText(float value);

    [[nodiscard]] ITempoDivisions* getTempoSyncDivisions() noexcept;
    /** With enable: creates the module's own table as a copy of the project's (calling
        onCreated with it). Returns the own table or null. */
    ITempoDivisions* setCustomTempoDivisions(bool enable, const std::function<void(ITempoDivisions&)>& onCreated = {});
    [[nodiscard]] float getTempoSyncedValue(float value) noexcept;
    [[nodiscard]] float getTempoSyncedTime(float value) noexcept;
    [[nodiscard]] float getTempoSyncDivision(float value) noexcept;
    [[nodiscard]] std::string getTempoSyncDivisionName(float value);
    [[nodiscard]] int findTempoSyncDivision(float key);

    [[nodiscard]] PluginEvents* getEventHub() const noexcept;
    [[nodiscard]] IModuleHost* getInstrument() const noexcept { return instrument; }
    [[nodiscard]] ILayerHost* getLayer() const noexcept { return layer; }
    [[nodiscard]] ZntPlugin* getContainerModule() const noexcept { return container; }
    void setContainerModule(ZntPlugin* module) noexcept { container = module; }
    [[nodiscard]] ZntPlugin* getCustomFeedbackPlugin() const noexcept { return customFeedbackPlugin; }
    [[nodiscard]] std::uint8_t getProcessingLevel() const noexcept { return processingLevel; }
    [[nodiscard]] bool isTempoSync() const noexcept { return tempoSync.load(std::memory_order_relaxed); }
    [[nodiscard]] bool isSealed() const noexcept { return sealed; }
    [[nodiscard]] bool isLoadingState() const noexcept { return loadingState; }
    [[nodiscard]] bool receivesMidiMessages() const noexcept { return receivesMidi; }
    [[nodiscard]] bool wantsTransport() const noexcept { return wantsTransportEvents; }
    [[nodiscard]] std::int32_t getCurrentPresetParameters() const noexcept { return currentPresetParameters; }
    [[nodiscard]] const std::string& getStash() const noexcept { return stash; }
    void setStash(const std::string& text) { stash = text; }
    [[nodiscard]] Settings* getSettings() const noexcept { return settings; }
    /** Applies a state to the settings object, then tells every pooled voice (render
        suspended). False, with nothing changed, for a module without settings. Main thread. */
    bool setSettingsState(const picojson::value& value);
    /** The instrument's voice scratch, or null outside an instrument. Inline: layer voices ask
        on every render call. */
    [[nodiscard]] Tolvane::IBlockSizeBuffers* getScratchBuffers() noexcept
    {
        return instrument != nullptr ? instrument->getScratchBuffers() : nullptr;
    }
    /** Raw cached value of a parameter (0 beyond the cache). Any thread. */
    [[nodiscard]] float getCachedValue(int index) const noexcept;
    [[nodiscard]] int getValueCacheSize() const noexcept { return valueCacheSize.load(std::memory_order_acquire); }
    /** Stores value in the cache when voice is its manager's newest active voice or the manager
        has none active (voices call it). */
    void storeVoiceValue(const ZntVoice* voice, int index, float value) noexcept;

protected:
    /** Kinds with settings set this in their constructor (they own the object). */
    Settings* settings = nullptr;

private:
    void storeCachedValue(int index, float value) noexcept;
    template <typename F>
    void forEachActiveVoice(F&& f) noexcept;
    template <typename F>
    void forEachPoolVoice(F&& f) noexcept;
    void applySettingsRule(const picojson::value& state);

    bool loadingState = false;
    bool receivesMidi = false;
    bool wantsTransportEvents = false;
    std::atomic<std::uint8_t> processingLevel{kLevelNotSet}; // set on the main thread, read when voices start
    std::atomic<bool> tempoSync{false}; // written by parameterChanged (audio thread), read anywhere
    std::atomic<float> heardTempo{120.0f}; // the tempo the last control tick saw (start sets it too)
    bool sealed = false;
    ZntPlugin* container = nullptr;
    ILayerHost* layer = nullptr;
    IModuleHost* instrument = nullptr;
    std::unique_ptr<ZntBypassModulationProcessor> bypassModulation;
    std::int32_t currentPresetParameters = -1;
    std::array<std::atomic<float>, maxParameters> valueCache{};
    std::atomic<int> valueCacheSize{0};
    ZntPlugin* customFeedbackPlugin = nullptr;
    std::unique_ptr<ITempoDivisions> tempoDivisions;
    std::string stash;
    const picojson::value* listState = nullptr; // the state whose parameter list is being applied
};

/** The per-note object of a module: a fade-out voice and a modulation target whose values are
    the module's parameters for this note. Kinds derive their voices from it and construct it
    with their module. Audio thread, under the module's voice-manager reader count. */
class ZntPlugin::ZntVoice : public Tolvane::IVoiceWithFadeout, public Tolvane::ModulationTarget
{
public:
    /** The kernel's host kind of every module voice (Tolvane::IVoice::getHostKind). */
    static constexpr std::uint8_t kHostKind = 1;

    explicit ZntVoice(ZntPlugin* owner);
    ~ZntVoice() override;

    /** The target's links, then the linked voice's modulation. */
    void applyModulation() noexcept override;
    /** Loads the module's values, starts the fade, links a feedback voice and pushes every
        parameter through setParameter (previous value -1), then clearState. */
    void startVoice() noexcept override;
    void suspend() noexcept override { clearState(); }
    void detachFromOwner() noexcept override;
    void forgetVoice(Tolvane::IVoice* voice) noexcept override;
    void removeSubVoice(Tolvane::IVoice* voice) noexcept override;
    void resetFade() noexcept override { IVoiceWithFadeout::resetFade(); }

    [[nodiscard]] float getModuleParameterValue(int index) noexcept { return module->getParameterValue(index); }
    [[nodiscard]] bool isModuleParameterBipolar(int index) noexcept { return module->isParameterBipolar(index); }
    /** The module's settings object changed (main thread, render suspended). */
    virtual void settingsChanged() {}
    virtual void sampleRateChanged(float sampleRate) noexcept;
    virtual void blockSizeChanged(int blockSize) noexcept {}
    virtual void resetState() noexcept { clearState(); }
    /** Applies the links once when the voice has no parent voice. */
    virtual void applyInitialModulation() noexcept;
    /** The end of a start, once every sub-voice is started: applyInitialModulation. */
    void finishStart() noexcept { applyInitialModulation(); }
    /** This voice became voice's parent: addSubVoice. */
    void subVoiceAttached(Tolvane::IVoice* voice) noexcept { addSubVoice(voice); }
    /** As the target's value setter. */
    virtual void setParameterFromModulation(int index, float value) noexcept { setModulatedValue(index, value); }
    /** On bypass, runs the linked voice's bypass entry and exit at once. */
    virtual void setBypassed(bool bypassed) noexcept;
    virtual void setTempo(float beatsPerMinute) noexcept {}
    virtual void setTempoSync(bool on) noexcept {}
    virtual void renderBypassed(float** buffers, int offset, int count) noexcept {}
    /** This voice when the module's serial matches, else the linked voice's answer. */
    [[nodiscard]] virtual ZntVoice* findVoiceOfModule(std::int64_t moduleSerial) noexcept;
    /** Clears the signal state (delay lines, filters, phases); nothing here. */
    virtual void clearState() noexcept {}

    /** An effect voice's render for its layer's held-span plan: render(context, pair, count)
        renders count frames over the pair in place, as render(pair, pair, 0, count) would while
        the render epoch of the voice's last full render lasts (a hold that ends within the
        epoch, a glide that settled, renders in full through it). */
    struct HeldEffect
    {
        /** Most voices one lanes call takes. */
        static constexpr int maxLaneVoices = 8;

        void (*render)(void* context, float** pair, int count) noexcept = nullptr;
        void* context = nullptr;
        /** Null, or the held render of n (1..maxLaneVoices) voices side by side:
            lanes(contexts, pairs, n, count) renders as render(contexts[v], pairs[v], count)
            would for each voice, bit for bit. Voices whose lanes are the same may share a call,
            and a span may be rendered in pieces as it would be whole. */
        void (*lanes)(void* const* contexts, float** const* pairs, int n, int count) noexcept = nullptr;
        /** One frame of voices side by side, each channel a vector: x[0][v] and x[1][v] are
            voice v's pair, lanes past the voices 0; 32-byte aligned where it is declared. */
        using LaneFrame = float[2][maxLaneVoices];
        /** Null, or where lanes keeps its voices' states in lane form from one call to the next
            (so a one-frame call costs it no more than the frame's arithmetic, and the layer sends
            single frames through it too): one frame of n voices already in lanes. It filters x
            in place as lanes would over pairs holding its values, and returns true; where the
            lanes do not keep these voices together now, it changes nothing and returns false
            (the layer then calls lanes, which keeps them). */
        bool (*frameInLanes)(void* const* contexts, int n, LaneFrame& x) noexcept = nullptr;
    };
    /** The held render for epoch when the voice's last full render was in it; empty (the
        default) otherwise, and the layer calls render. */
    [[nodiscard]] virtual HeldEffect getHeldEffect(std::uint64_t epoch) noexcept { return {}; }
    /** For a layer that runs its voices' effects side by side in a full span: chooses now what
        render would choose for the span and returns the held render that renders it as render
        would. Empty (the default), or without lanes, where the voice cannot: the layer then
        calls render. */
    [[nodiscard]] virtual HeldEffect prepareSpan() noexcept { return {}; }
    /** True for the voices of the oscillator modules (ZntOsc::OscVoice): lets the layer's
        render loop take them without a dynamic_cast or a virtual call per voice and call. */
    [[nodiscard]] bool isOscillatorVoice() const noexcept { return oscillatorVoice; }
    /** True for the voices of the modulator modules (ZntModulator::ModulatorVoice), likewise. */
    [[nodiscard]] bool isModulatorVoice() const noexcept { return modulatorVoice; }
    /** The parent voice when it is a module voice; null without a parent or for another kind. */
    [[nodiscard]] ZntVoice* getParentModuleVoice() const noexcept
    {
        Tolvane::IVoice* parent = getParentVoice();
        return parent != nullptr && parent->getHostKind() == kHostKind ? static_cast<ZntVoice*>(parent) : nullptr;
    }
    /** What this voice gives the oscillator voices it is the parent of (a layer voice, the
        layer's global oscillator voice), or null; set once by its constructor, so a note start
        finds it without a type look-up. */
    [[nodiscard]] IOscParentVoice* getOscParentSide() const noexcept { return oscParentSide; }
    /** The voice told when the layer-wide pitch values of its global oscillator voice change
        (a layer voice), or null; set once by its constructor. */
    [[nodiscard]] IGlobalPitchListener* getGlobalPitchListener() const noexcept { return globalPitchListener; }

    // Modulation target --------------------------------------------------------------------------
    /** Stores a changed value, calls setParameter (index, value, old) and updates the module's
        cache when this is the newest voice. */
    void setModulatedValue(int index, float value) noexcept override;
    [[nodiscard]] float getUnmodulatedValue(int index) noexcept override { return module->getParameterValue(index); }
    [[nodiscard]] bool isValueBipolar(int index) noexcept override { return module->isParameterBipolar(index); }

    [[nodiscard]] ZntPlugin* getModule() const noexcept { return module; }
    [[nodiscard]] ZntVoice* getLinkedVoice() const noexcept { return linkedVoice; }
    /** The instrument's tuning scale, or the process-wide one. */
    [[nodiscard]] const Tolvane::TuningScale& getTuningScale() const noexcept;

protected:
    /** Set once by the oscillator voices' constructor (see isOscillatorVoice). */
    bool oscillatorVoice = false;
    /** Set once by the modulator voices' constructor (see isModulatorVoice). */
    bool modulatorVoice = false;
    /** Set once by the constructors of the voices that are these (see getOscParentSide). */
    IOscParentVoice* oscParentSide = nullptr;
    IGlobalPitchListener* globalPitchListener = nullptr;

private:
    friend class ZntPlugin;
    void releaseLinkedVoice() noexcept;
    void linkFeedbackVoice() noexcept;

    ZntPlugin* module;
    ZntVoice* linkedVoice = nullptr;
};

/** The one-value target through which a modulation link switches a module's bypass: a value
    of 0.5 or less bypasses, above 0.5 runs. */
class ZntPlugin::ZntBypassModulationProcessor : public Tolvane::ModulationTarget
{
public:
    explicit ZntBypassModulationProcessor(ZntPlugin* module) : Tolvane::ModulationTarget(1), module(module) {}

    void setModulatedValue(int index, float value) noexcept override;
    [[nodiscard]] float getUnmodulatedValue(int index) noexcept override { return module->getParameterValue(kBypass); }
    [[nodiscard]] bool isValueBipolar(int index) noexcept override { return true; }

private:
    ZntPlugin* module;
};

template <typename F>
inline void ZntPlugin::forEachActiveVoice(F&& f) noexcept
{
    auto manager = readVoiceManager();
    if (!manager)
        return;
    for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
        if (Tolvane::IVoice* v = manager->getVoice(i))
            f(*static_cast<ZntVoice*>(v));
}

template <typename F>
inline void ZntPlugin::forEachPoolVoice(F&& f) noexcept
{
    // The pool owns every voice, free or handed out: one pass reaches each voice once.
    auto manager = readVoiceManager();
    if (!manager)
        return;
    for (int i = 0, n = manager->getPoolSize(); i < n; ++i)
        if (Tolvane::IVoice* v = manager->getPoolVoice(i))
            f(*static_cast<ZntVoice*>(v));
}

/** Whether a span of count frames that module's voices render now ends at their layer's next
    control tick (every span does outside a layer). Gliding smoothers take their settle check
    there, so a glide settles on the same frame however the host cuts its blocks. Audio thread. */
[[nodiscard]] inline bool spanEndsAtTick(const ZntPlugin& module, int count) noexcept
{
    const ILayerHost* layer = module.getLayer();
    return layer == nullptr || layer->spanEndsAtTick(count);
}

/** The voice manager a kind builds: voices of class V made with module, channels output
    channels, module->getVoicePoolSize() voices. Main thread (allocates). */
template <typename V, typename M>
[[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> makeVoicePool(M* module, int channels)
{
    return std::make_unique<Tolvane::VoiceManager<V>>(module, channels, module->getVoicePoolSize());
}
} // namespace Znt
