#pragma once

#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/modules/ZntPluginRack.h"
#include "kernel/BlockSizeBuffers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Znt
{
/** An effect that holds its own effects (its branches) and modulators and plays them as one
    effect ("@ParallelChain", "FX Group"): parallel and summed, two branches with cross-feedback
    (side by side or in series), or all in series; the result is mixed with the input by the
    chain's dezipped "Dry/Wet".

    Racks: the effects (owned), every modulator (owned; a holding rack, saved as "mods") and two
    views of it split by processing level (per-voice: level 0; global: any other). Every
    contained module has the chain as its container. Each note is one ParallelEffectChain::Voice
    (ParallelChainVoice.h), a macro voice whose effect sub-voices are the branches.

    Threads: content edits (add, copy, delete, preset states) on the main thread, under the
    instrument's render suspension while they touch voices; every rack is replaced by publishing
    a new list. The voices render on the audio thread under the racks' reader counts. */
class ParallelEffectChain : public ZntEffect
{
public:
    using ZntPlugin::getState;
    using ZntPlugin::setState;

    static constexpr int kMode = 5;
    static constexpr int kFeedback1 = 6;
    static constexpr int kFeedback1Mix = 7;
    static constexpr int kFeedback2 = 8;
    static constexpr int kFeedback2Mix = 9;
    static constexpr int kFxMix = 10;
    static constexpr int kSilentOut = 11;
    static constexpr int kNumChainParameters = 12;

    /** Routing modes (see modeOf). */
    static constexpr int kParallel = 0;
    static constexpr int kFeedbackParallel = 1;
    static constexpr int kFeedbackSerial = 2;
    static constexpr int kSerial = 3;

    /** Work channels: 0-1 one branch's output, 2-3 the wet pair. */
    static constexpr int kNumWorkChannels = 4;

    /** "@ParallelChain", "FX Group", "Routing", flags 0x45E, panel 0, weight 0.1. */
    static const ZntPluginInfo info;

    /** The chain's settings, saved under "pluginSettings". */
    class ParallelEffectChainSettings : public Settings
    {
    public:
        using Settings::getState;
        using Settings::setState;

        /** All four keys. */
        void getState(picojson::value& out) override;
        /** Defaults first, then each key present with the right kind ("dryWetDezipperTime"
            outside the float range or negative keeps 0). Always true. */
        bool setState(const picojson::value& value) override;
        void resetToDefaults() override;

        std::string presetsFolder;          ///< "presetsFolder"
        bool preserveDryWetStatus = false;  ///< "preserveDryWetStatus"
        bool silentMutesOutput = false;     ///< "silentMutesOutput"
        float dryWetDezipperTime = 0.0f;    ///< "dryWetDezipperTime", milliseconds
    };

    class Voice;

    /** host: the owning instrument (may be null); uid: empty for a generated one. */
    ParallelEffectChain(IModuleHost* host, const std::string& uid);
    /** Destroys the effects and modulators it holds, then its settings. */
    ~ParallelEffectChain() override;

    /** Registers "@ParallelChain" in the effects factory (idempotent). */
    static bool registerType();
    /** Routing mode of a "Mode" value: integer part of value × 3 + 0.5. */
    [[nodiscard]] static int modeOf(float value) noexcept { return static_cast<int>(value * 3.0f + 0.5f); }

    // Module operations -------------------------------------------------------------------------
    void release() override;
    void start() override;
    void stop() override;
    void suspend() override;
    void resume() override;
    [[nodiscard]] int getNumParameters() override { return kNumChainParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** 6 to 10. */
    [[nodiscard]] bool isParameterBipolar(int index) override;
    /** "Mode": "Parallel", "Feedback (//)", "Feedback (==)", "Serial". */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** Asks the hub to delete the current contents, reads "fxs" and "mods" into the racks and
        the module keys. Not from a full state: uids get the chain's prefix, the bypass fade
        completes, "Dry/Wet" is kept when "preserveDryWetStatus" is on, and the outermost
        container restarts. False when "fxs" or "mods" is missing or not an array, or the base
        refuses its part; the other parts are applied all the same. Main thread. */
    bool applyPresetState(const picojson::value& value, bool fromFullState) override;
    /** The module's preset state plus "fxs" and "mods". */
    void getPresetState(picojson::value& out, bool skipSelf) override;
    /** Per-voice modulators, global modulators, effects, then itself. Audio thread. */
    void beginBlock() noexcept override;
    void killAllVoices(bool deferred) noexcept override;
    [[nodiscard]] std::unique_ptr<Tolvane::IVoiceManager> createVoiceManager() override;
    void setLayer(ILayerHost* newLayer) override;
    void setInstrument(IModuleHost* newHost) override;
    ZntPlugin* duplicateChild(ZntPlugin* child) override;
    void setProcessingLevel(std::uint8_t level) override;
    /** Own voices, then every content module's; the global voices started; every voice's lists
        reserved for the racks' sizes. */
    void rebuildVoices(bool announce, bool startGlobal) override;
    [[nodiscard]] bool clearsOnTransportStart() override;
    [[nodiscard]] bool clearsOnTransportStop() override;
    void setSealed(bool sealed) override;
    /** Adds an effect of that type to the chain instead of attaching a feedback plug-in. */
    ZntPlugin* createFeedbackEffect(const ZntPluginInfo& effectInfo, const std::string& name) override;
    void startGlobalVoice() override;
    [[nodiscard]] std::string getPanelPresetVariant() override { return chainSettings().presetsFolder; }
    void setPanelPresetVariant(const std::string& variant) override { chainSettings().presetsFolder = variant; }
    [[nodiscard]] const ZntPluginInfo& getPluginInfo() const noexcept override { return info; }
    void syncParameterCache(bool fromVoices) override;
    [[nodiscard]] bool usesBypassFade() override { return true; }
    /** Passes the message to every content module that receives MIDI, then decodes it. */
    void processMidiMessage(const std::uint8_t* bytes) noexcept override;

    // Contents (main thread) -------------------------------------------------------------------
    /** Creates an effect into the effects rack (a module holding uid is replaced); null for an
        unknown id. The voices restart. */
    ZntEffect* addEffect(const std::string& typeId, const std::string& uid);
    /** Creates a modulator into the modulator racks; null for an unknown id. The voices restart. */
    ZntModulator* addModulator(const std::string& typeId, const std::string& uid);
    /** Takes the module with uid out of the racks (it loses the chain as container), kills its
        voices and restarts the voices; returns it (the caller owns it) or null. */
    ZntPlugin* detachModule(const std::string& uid);
    /** Asks the hub to delete every content module (effects first, then modulators). */
    void requestContentDeletion();
    /** The first effect, else modulator, whose instance name equals name byte for byte; null. */
    [[nodiscard]] ZntPlugin* getModuleByName(const std::string& name);
    /** The outermost container (this chain when it has none). */
    [[nodiscard]] ZntPlugin* getTopMostAncestor() noexcept;
    /** The hub's moduleRemoved answer (see detachModule; the chain's own uid deletes the contents). */
    void onModuleRemoved(const std::string& uid);
    /** The hub's modulatorChanged answer: a held modulator moves to the view of its level. */
    void onModulatorRebuilt(ZntModulator* modulator);

    [[nodiscard]] EffectsStack& getEffects() noexcept { return effects; }
    [[nodiscard]] ModulatorsStack& getPerVoiceModulators() noexcept { return perVoiceModulators; }
    [[nodiscard]] ModulatorsStack& getGlobalModulators() noexcept { return globalModulators; }
    [[nodiscard]] ModulatorsStack& getAllModulators() noexcept { return allModulators; }
    [[nodiscard]] Tolvane::IBlockSizeBuffers& getWorkBuffers() noexcept { return workBuffers; }
    [[nodiscard]] ParallelEffectChainSettings& chainSettings() noexcept { return *chainSettingsObject; }

protected:
    /** Places a content module: the chain as container, its layer and instrument. */
    void adopt(ZntPlugin* module);
    /** Rebuilds the two modulator views from the all-modulators rack. */
    void splitModulators();
    /** Kills the chain's voices and rebuilds the outermost container's (render suspended). */
    void restartVoices();
    /** Every voice's lists get room for one sub-voice per effect and per-voice modulator. */
    void reserveVoiceLists();

private:
    std::unique_ptr<ParallelEffectChainSettings> chainSettingsObject;
    EffectsStack effects;
    ModulatorsStack perVoiceModulators;
    ModulatorsStack globalModulators;
    ModulatorsStack allModulators;
    Tolvane::IBlockSizeBuffers workBuffers;
};
} // namespace Znt
