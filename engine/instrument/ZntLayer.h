#pragma once

#include "engine/instrument/LayerSettings.h"
#include "engine/modules/IModuleHost.h"
#include "engine/modules/ZntMidiPlayersStack.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntPlugin.h"
#include "engine/modules/ZntPluginRack.h"
#include "kernel/ModulationTarget.h"
#include "kernel/VuMeterProvider.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Znt
{
class ZntEffect;
class ZntInstrument;
class ZntMidiPlayer;
class LayerAudioProcessor;
class RenderEpochs;

/** A layer voice that follows a sub-voice of the layer envelope: told to let go of it when the
    envelope module leaves the layer (main thread, render suspended). */
class IEnvelopeVoiceHolder
{
public:
    virtual ~IEnvelopeVoiceHolder() = default;
    virtual void forgetEnvelopeVoice() noexcept = 0;
};

/** One sound of the instrument: a module that holds racks of oscillators, effects, modulators
    and MIDI players and plays notes through its own voice manager.

    Effects sit in effectList (the user's order; owns nothing) and in exactly one of filters
    (processing level 0, per voice), preGainEffects (1) or postGainEffects (any other level),
    which own them. Modulators sit in modulatorList (owns nothing) and in modulators (level 0)
    or globalModulators (any other level). The layer's global oscillator parameters module is
    kept apart from the oscillator rack. The layer's own parameters are level, pan, solo,
    fade-in and exclusive zone; its settings object is a LayerSettings.

    Threads: module additions, removals, regrouping and clearing run on the main thread by copy
    and swap on the racks; the audio thread only walks racks under their reader counts. */
class ZntLayer : public ZntPlugin, public ILayerHost, public IEnvelopeModulatorHolder, public IOscLayer
{
public:
    using LayerSettings = Znt::LayerSettings;
    class LayerGlobalOscParameters;
    class ZntLayerModulationProcessor;

    static constexpr int kFadein = 2;
    static constexpr int kLevel = 3;
    static constexpr int kPan = 4;
    static constexpr int kSolo = 5;
    static constexpr int kPolyphonyParameter = 6;
    static constexpr int kTrueLegatoParameter = 7;
    static constexpr int kExclusiveZone = 15;
    static constexpr int kNumLayerParameters = 16;

    /** The layer's descriptor: id "@Layer", name "Layer", weight 0.1. */
    static const ZntPluginInfo& info() noexcept;

    /** host: the owning instrument (may be null in tests); uid: empty for a generated one. */
    ZntLayer(IModuleHost* host, const std::string& uid);
    /** The racks must be empty (the owner releases a layer before deleting it). */
    ~ZntLayer() override;

    // Module operations ---------------------------------------------------------------------------
    /** Destroys the global oscillator parameters, clears every rack (no event), base release. */
    void release() override;
    /** Clears the note counters, base start, meter range, processor base values, then starts the
        global oscillator parameters and every rack's modules. */
    void start() override;
    void stop() override;
    void suspend() override;
    void resume() override;
    void sampleRateChanged(float sampleRate) override;
    [[nodiscard]] std::string getTypeId() override { return "@ZntLayer"; }
    [[nodiscard]] std::string getDisplayName() override { return "ZntLayer"; }
    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info(); }
    [[nodiscard]] int getNumInputChannels() override { return 0; }
    [[nodiscard]] int getNumOutputChannels() override { return 2; }
    [[nodiscard]] int getNumParameters() override { return kNumLayerParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** Continuous for every parameter: "Bypass" and "Tempo sync" show percentages here. */
    [[nodiscard]] int getParameterType(int index) override { return 0; }
    [[nodiscard]] bool isParameterBipolar(int index) override { return index == kPan; }
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    [[nodiscard]] float textToParameterValue(int index, const std::string& text) override;
    /** "Solo" tells the instrument first when the solo state changes; any parameter marks the
        layer changed. Any thread. */
    void setParameterValue(int index, float value) noexcept override;
    /** Settings driven by parameters 6, 7 and 15, then the modulation processor's base value. */
    void parameterChanged(int index, float value) noexcept override;
    void killAllVoices(bool deferred) noexcept override;
    /** A LayerVoiceManager of getMaxVoices() layer voices with the layer's polyphony. */
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    [[nodiscard]] float getGlobalWeight() override { return globalWeight; }
    [[nodiscard]] float getWeight() override { return voiceWeight; }
    [[nodiscard]] float getTotalWeight() override;
    ZntPlugin* duplicateChild(ZntPlugin* child) override { return duplicateModule(child); }
    /** The base rebuild (new voice manager), then the global oscillator parameters'. */
    void rebuildVoices(bool announce, bool startGlobal) override;
    void setSealed(bool sealed) override;
    void syncParameterCache(bool fromVoices) override;
    /** Layers hold their effects in racks: no feedback plug-in. */
    ZntPlugin* createFeedbackEffect(const ZntPluginInfo& info, const std::string& name) override { return nullptr; }
    void notifyValue(int value) override;
    /** The layer's answer to a module leaving it: detachModule. */
    void detachFeedbackPlugin(ZntPlugin* module) override { detachModule(module); }
    /** The voice manager's rendering (the layer's full span rendering is LayerAudioProcessor's). */
    void renderAdding(float** inputs, float** outputs, int start, int count) noexcept override;
    /** The layer's MIDI entry as the instrument delivers it (its MIDI players run first). */
    void processMidiMessage(const std::uint8_t* bytes) noexcept override;
    /** The layer's full control tick. */
    void beginBlock() noexcept override;
    /** The reduced tick of a resting layer. */
    void beginBlockLight() noexcept;
    /** The layer's span rendering into outputs (2 channels, replaced). */
    void render(float** inputs, float** outputs, int start, int count) noexcept override;
    /** The layer's audio road (audio thread). */
    [[nodiscard]] LayerAudioProcessor& getAudioProcessor() noexcept { return *audio; }
    /** The entries that move the layer's render epoch (its held-span plan's RenderEpochs). */
    [[nodiscard]] RenderEpochs& renderEpochs() noexcept;
    /** One span [p, p + k) without events (LayerAudioProcessor::renderSpan). Audio thread. */
    bool renderSpan(float** inputs, float** outputs, int p, int k) noexcept;

    // State (main thread) -------------------------------------------------------------------------
    using ZntPlugin::getState;
    using ZntPlugin::setState;
    /** A clone writes only "clonedFrom" and "cloneIndex" (and its "numClones" setting becomes 0);
        any other layer the module state plus "numClones", its racks, "mainEnv", "isOff" and
        "oscGlobalParameters". */
    void getState(picojson::value& state) override;
    /** Applies a state as loaded (uids kept). */
    bool setState(const picojson::value& state) override;
    /** asLoaded false: the state of another layer applied to this copy (voices stopped first,
        every uid renamed with a fresh "_N_" prefix, removeModule raised for the old modules). */
    bool setState(const picojson::value& state, bool asLoaded);
    /** The common reader: replaces every module and the global oscillator parameters (the
        modulation processor stays). A clone's reference ("clonedFrom") changes nothing. False
        when the module base refuses the state (nothing changed). */
    bool readState(const picojson::value& state, bool keepUids);

    // ILayerHost / IEnvelopeModulatorHolder ---------------------------------------------------------
    ZntPlugin& getLayerModule() noexcept override { return *this; }
    /** The "polyphony" setting, low 32 bits read as unsigned. */
    [[nodiscard]] unsigned getPolyphony() const noexcept override;
    void setParametersChanged() noexcept override { parametersChanged.store(true, std::memory_order_relaxed); }
    ZntLayer* asLayer() noexcept override { return this; }
    ModulatorsStack* getGlobalModulators() noexcept override { return &globalModulators; }
    void sharedSourceBroken() noexcept override;
    [[nodiscard]] ZntModulator* getEnvelopeModulator() const noexcept override { return layerEnvelope; }
    void setEnvelopeModulator(ZntModulator* modulator) override { setLayerEnvelope(modulator); }

    // IOscLayer (audio thread) ---------------------------------------------------------------------
    [[nodiscard]] int getHeldKeyCount() const noexcept override { return heldNotes; }
    [[nodiscard]] bool isPortamentoLegato() const noexcept override { return layerSettings.portamentoIsLegato; }
    [[nodiscard]] bool isPortamentoRestoredVoices() const noexcept override { return layerSettings.portamentoRestoredVoices; }
    [[nodiscard]] float getSharedGlideOffset() const noexcept override { return monoGlideOffset; }
    void setSharedGlideOffset(float semitones) noexcept override { monoGlideOffset = semitones; }
    /** Semitones; 0 until the layer's pitch-bend ramps run. */
    [[nodiscard]] float getChannelPitchBend(int channel) const noexcept override
    {
        return channel >= 0 && channel < 16 ? channelBend[static_cast<std::size_t>(channel)] : 0.0f;
    }

    // Module management (main thread) -------------------------------------------------------------
    /** Adds a module of a type id (empty uid: generated); null for an unknown type. */
    ZntOsc* addOscillator(const std::string& typeId, const std::string& uid);
    ZntEffect* addEffect(const std::string& typeId, const std::string& uid);
    ZntModulator* addModulator(const std::string& typeId, const std::string& uid);
    ZntMidiPlayer* addMidiPlayer(const std::string& typeId, const std::string& uid);
    /** A copy of an oscillator, effect, modulator or MIDI player of the layer (fresh copy uids,
        never sealed); null for anything else. */
    ZntPlugin* duplicateModule(ZntPlugin* module);
    /** Takes a module out of the layer without destroying it (the caller owns it); forgets it as
        layer envelope first. Nothing when no rack holds it. */
    void detachModule(ZntPlugin* module);
    /** Rebuilds filters / preGainEffects / postGainEffects from effectList by level. */
    void regroupEffects();
    /** Rebuilds modulators / globalModulators from modulatorList by level. */
    void regroupModulators();
    /** Destroys every module, the modulation processor and the global oscillator parameters;
        with notify then raises the hub's deleteModuleRequested for each uid, the global
        oscillator parameters' last. */
    void clearModules(bool notify);
    /** Takes the modulation processor out of the layer, so that a state load keeps it across
        clearModules; restoreModulationProcessor puts it back (replacing any other). */
    [[nodiscard]] ZntLayerModulationProcessor* takeModulationProcessor() noexcept { return std::exchange(modulationProcessor, nullptr); }
    void restoreModulationProcessor(ZntLayerModulationProcessor* processor) noexcept;
    /** Builds the global oscillator parameters again when clearModules removed them (started
        when the layer is). Nothing when they exist. */
    void recreateGlobalOscParameters();
    /** Takes the modulator as layer envelope and raises layerEnvelopeAssigned. */
    void setLayerEnvelope(ZntModulator* modulator);
    /** Recomputes globalWeight and voiceWeight from the racks. */
    void updateWeights();

    // Voices ------------------------------------------------------------------------------------
    /** Hands n to the voice manager (when there is one) and raises layerPolyphonyChanged.
        Main thread (may reserve memory). */
    void applyPolyphony(unsigned n);
    /** Every active voice that is not fading out starts its fade-out. */
    void fadeOutAllVoices() noexcept;
    /** Every active voice is returned to the pool at once. */
    void stopAllVoicesNow() noexcept;
    /** The settings after a state load: meter, parameters 6 and 7, polyphony, zone, level
        smoothing, global oscillator ranges. Main thread. */
    void applySettings();
    /** Level smoothing from "levelDezipperTimeMs" at the current sample rate; both channels jump
        to the gains of the modulated "Level" and "Pan" and settle. */
    void updateDezipperCoefficients() noexcept;
    /** The level smoothers' pole: "levelDezipperTimeMs" at the current sample rate
        (Glide::poleRateFirst), 0 where it does not glide. The layer's and its audio processor's
        smoothers both take it. */
    [[nodiscard]] float levelDezipperPole() const noexcept;

    /** One channel of the layer's level smoother (a one-pole towards target). */
    struct LevelSmoother
    {
        float coefficient = 0.0f;
        float current = 0.0f;
        float target = 0.0f;
        float snapStep = 1e-6f;
        bool settled = true;
    };
    [[nodiscard]] const std::array<LevelSmoother, 2>& getLevelSmoothers() const noexcept { return levelSmoothers; }
    /** The layer's output meter (2 channels). */
    [[nodiscard]] Tolvane::VuMeterProvider& getVuMeterProvider() noexcept { return vuMeter; }

    // Solo --------------------------------------------------------------------------------------
    void setSolo(bool on);
    /** The cached "Solo" value is above 0.5 (false while the cache is too short). */
    [[nodiscard]] bool isSolo() const noexcept;

    // Script lookups ------------------------------------------------------------------------------
    /** The first module (oscillators, pre-gain, post-gain, filters, per-voice modulators, global
        modulators, MIDI players) whose name equals name exactly; null when none. */
    [[nodiscard]] ZntPlugin* scriptGetModuleByName(const std::string& name);
    /** Script property "polyphony": the setting. */
    [[nodiscard]] int scriptGetPolyphony() const noexcept { return static_cast<int>(getPolyphony()); }
    /** Script property "polyphony": clamped to 1..the project's "maxPolyphony", then applied. */
    void scriptSetPolyphony(int n);
    [[nodiscard]] unsigned scriptGetExclusiveZone() const noexcept;
    void scriptSetExclusiveZone(unsigned zone) noexcept;
    [[nodiscard]] bool scriptGetEnabled() const noexcept { return !isOff; }
    void scriptSetEnabled(bool enabled) noexcept { isOff = !enabled; }

    // Accessors -----------------------------------------------------------------------------------
    [[nodiscard]] LayerSettings& getLayerSettings() noexcept { return layerSettings; }
    [[nodiscard]] const LayerSettings& getLayerSettings() const noexcept { return layerSettings; }
    [[nodiscard]] LayerGlobalOscParameters* getGlobalOscParameters() const noexcept { return globalOscParameters; }
    [[nodiscard]] ZntLayerModulationProcessor* getModulationProcessor() const noexcept { return modulationProcessor; }
    [[nodiscard]] ZntModulator* getLayerEnvelope() const noexcept { return layerEnvelope; }
    [[nodiscard]] bool hasParametersChanged() const noexcept { return parametersChanged.load(std::memory_order_relaxed); }
    void clearParametersChanged() noexcept { parametersChanged.store(false, std::memory_order_relaxed); }
    [[nodiscard]] float getModulatedValue(int index) const noexcept;
    [[nodiscard]] bool isClone() const noexcept { return !cloneSource.empty(); }
    [[nodiscard]] ZntInstrument* getOwningInstrument() const noexcept;

    // Racks (see class comment) ---------------------------------------------------------------------
    OscsStack oscillators;
    EffectsStack effectList;
    ModulatorsStack modulatorList;
    EffectsStack preGainEffects;
    EffectsStack postGainEffects;
    EffectsStack filters;
    ModulatorsStack modulators;
    ModulatorsStack globalModulators;
    ZntMidiPlayersStack midiPlayers;

    // State read by the instrument, the voices and the oscillators --------------------------------------
    std::int32_t heldNotes = 0;
    /** The note-ons heldNotes counts, per channel and key: a note-off counts only against a key
        the layer counted (a player may keep a note-on from the layer and pass its note-off). */
    std::array<std::uint8_t, 16 * 128> heldKeys{};
    std::int32_t noteOnCount = 0;
    bool active = false;
    bool allNotesOffPending = false;
    bool isOff = false;
    /** Where the layer stands in the fade of its mix that switching it off or on, soloing or
        bypassing it while it sounds takes (the instrument's render moves it one step a frame,
        so it ends at the same frame at any block size): frames of the fade in, 0 silent. Set
        at the layer's first render, so that a layer that starts off or on does not fade;
        frames is the length it counts against, so that a new rate keeps it where it stands. */
    struct MixFade
    {
        std::int32_t position = 0;
        std::int32_t frames = 0;
        bool primed = false;
    };
    MixFade mixFade;
    /** One voice's last output pair going to silence: sounds as (left, right) x gain³, gain
        moving by step every sample until it reaches 0. */
    struct TailFade
    {
        float left = 0.0f, right = 0.0f, gain = 0.0f, step = 0.0f;
        /** What a fade sounds of its value at a gain: gain³ (the render, and a voice joining it). */
        [[nodiscard]] static float levelOf(float g) noexcept { return g * g * g; }
    };
    /** Fades sounding at once; a voice ending while all are busy joins the newest. */
    static constexpr int kTailFades = 16;
    /** The click-free tail of voices that ended at once: fades [0, tailCount) sound, each from
        its own start, so values handed over in quick succession never add up beyond their sum. */
    std::array<TailFade, kTailFades> tailFades{};
    int tailCount = 0;
    [[nodiscard]] bool hasTail() const noexcept { return tailCount != 0; }
    void clearTail() noexcept { tailCount = 0; }
    float globalWeight = 0.0f;
    float voiceWeight = 0.0f;
    /** Semitones: the glide offset last reached by an oscillator voice of a mono layer. */
    float monoGlideOffset = 0.0f;
    std::string cloneSource;
    std::int64_t cloneIndex = 0;
    /** Current pitch bend per MIDI channel, semitones. */
    std::array<float, 16> channelBend{};

private:
    friend class ZntLayerModulationProcessor;
    void runApplyPolyphony();
    void storeModulatedValue(int index, float value) noexcept;
    void instrumentSoloChange(bool soloed);
    [[nodiscard]] int maxPolyphony() const noexcept;

    LayerSettings layerSettings;
    ZntModulator* layerEnvelope = nullptr;
    ZntLayerModulationProcessor* modulationProcessor = nullptr;
    LayerGlobalOscParameters* globalOscParameters = nullptr;
    std::array<std::atomic<float>, kNumLayerParameters> modulatedValues{};
    std::array<LevelSmoother, 2> levelSmoothers{};
    Tolvane::VuMeterProvider vuMeter{2};
    std::atomic<bool> parametersChanged{false};
    std::unique_ptr<LayerAudioProcessor> audio;
};

/** The modulation target through which modulators drive the layer's own sixteen parameters:
    each modulated value lands in the layer's modulated values, and "Bypass" switches the layer
    (0.5 or less bypasses, above runs). Audio thread. */
class ZntLayer::ZntLayerModulationProcessor : public Tolvane::ModulationTarget
{
public:
    explicit ZntLayerModulationProcessor(ZntLayer* layer) : Tolvane::ModulationTarget(kNumLayerParameters), layer(layer) {}

    void setModulatedValue(int index, float value) noexcept override;
    /** The layer's parameter value; 0 beyond its parameters. */
    [[nodiscard]] float getUnmodulatedValue(int index) noexcept override;
    [[nodiscard]] bool isValueBipolar(int index) noexcept override { return index == kPan; }

private:
    ZntLayer* layer;
};
} // namespace Znt
