#pragma once

#include "engine/modules/ZntPlugin.h"
#include "kernel/ModulationLinksModel.h"
#include "kernel/ModulationSource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Znt
{
class ZntEffect;
class ZntModulator;

/** A layer that follows an envelope modulator implements this beside ILayerHost; a modulator
    whose isLayerEnvelope answers true offers itself when it starts. */
class IEnvelopeModulatorHolder
{
public:
    virtual ~IEnvelopeModulatorHolder() = default;
    [[nodiscard]] virtual ZntModulator* getEnvelopeModulator() const noexcept = 0;
    virtual void setEnvelopeModulator(ZntModulator* modulator) = 0;
};

/** The modulator module kind: its voices produce control values (outputs 0..1) that drive
    parameters of other module voices through modulation links.

    Adds "Mod amount" (3, the level of every outgoing link; bipolar when polarity is not 0),
    "Freeze" (4: above 0.5 the outputs hold) and two "unused" (5, 6) to the module parameters.
    Owns the links model of the links that start at it and keeps it valid when modules are
    renamed, removed or rebuilt (answers to the hub's uidChanged, moduleRemoved, effectChanged,
    modulatorChanged and parameterLinksQuery while started). Links are created and removed
    through hub requests that the primary instrument answers by calling addModulationLink and
    removeModulationLink.

    Concrete modulators add their parameters from 7, their outputs, and a ModulatorVoice type
    whose notifyHook computes the outputs once per block and whose getValue answers them.

    Threads: state, links, rebuilds and hub answers on the main thread; the voices on the audio
    thread. Main-thread edits of links and of the links model run under the instrument's render
    suspension, so the audio thread never sees a half-changed link list. */
class ZntModulator : public ZntPlugin
{
public:
    static constexpr int kModAmount = 3;
    static constexpr int kFreeze = 4;
    static constexpr int kNumModulatorParameters = 7;

    /** A script call the modulator refuses (a link index out of range); the script host turns
        it into a script error. */
    class ScriptError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    /** The voice of every modulator: a module voice and a modulation source. */
    class ModulatorVoice : public ZntVoice, public Tolvane::ModulationSource
    {
    public:
        /** Takes the link pool of the owner's instrument; the voice's level ("Mod amount") and
            outputs follow its own values, so every stored value moves its change serial. Main
            thread. */
        explicit ModulatorVoice(ZntModulator* owner);
        /** voice as a modulator voice, or null when it is another kind (or null). */
        [[nodiscard]] static ModulatorVoice* of(ZntVoice* voice) noexcept
        {
            return voice != nullptr && voice->isModulatorVoice() ? static_cast<ModulatorVoice*>(voice) : nullptr;
        }

        [[nodiscard]] int getNumOutputChannels() const noexcept override { return 1; }
        /** Incoming links first; then, unless "Freeze" is above 0.5, notifyHook advances the
            outputs. Once per block. */
        void applyModulation() noexcept override;
        /** Renders nothing; a modulator voice never ends by itself. */
        bool render(float** inputs, float** outputs, int offset, int count) noexcept override { return true; }
        void startVoice() noexcept override;
        void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity) noexcept override { setKeyAndVelocity(key, velocity, false); }
        /** Legato change of key; restored: the key came back from the held-key stack rather
            than being newly pressed. */
        virtual void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept
        {
            ZntVoice::setKeyAndVelocity(key, velocity);
        }
        /** Unlinks every outgoing link first. */
        void detachFromOwner() noexcept override;
        void setBypassed(bool bypassed) noexcept override;
        /** Bypassed owner: 0.5 (bipolar) or 0 (unipolar), neutral; else "Mod amount" (0 without
            that value). */
        float getLevel() override;
        /** The owner's polarity. */
        int getPolarity() override;

        [[nodiscard]] ZntModulator* getModulator() const noexcept { return modulator; }

    private:
        ZntModulator* modulator;
    };

    /** host: the owning instrument (may be null); uid: empty for a generated one. */
    ZntModulator(IModuleHost* host, const std::string& uid);
    ~ZntModulator() override;

    // Module operations -----------------------------------------------------------------------
    /** The module base's start, then the five hub answers; offers itself as the layer's
        envelope when isLayerEnvelope. */
    void start() override;
    [[nodiscard]] int getNumInputChannels() override { return 0; }
    [[nodiscard]] int getNumOutputChannels() override { return 1; }
    [[nodiscard]] int getNumParameters() override { return kNumModulatorParameters; }
    [[nodiscard]] std::string getParameterName(int index) override;
    /** "Mod amount" 1.0; "Freeze" and the two "unused" 0.0. */
    [[nodiscard]] float getParameterDefaultValue(int index) override;
    /** "Mod amount" when the polarity is not 0. */
    [[nodiscard]] bool isParameterBipolar(int index) override;
    /** "Freeze": "OFF" up to 0.5, else "ON"; 3, 5, 6: percent text. */
    [[nodiscard]] std::string parameterValueToText(int index, float value) override;
    /** The module state plus "links", "o", "bp" and "customOutputs" (when there are names). */
    void getState(picojson::value& out) override;
    /** Removes every link, applies the module state and keeps the stored links as pending
        (re-created at syncParameterCache(true)). Wrong kinds read as the defaults. */
    bool setState(const picojson::value& value) override;
    /** The module weight per frame of a block. */
    [[nodiscard]] float getWeight() override;
    /** The module copy, linked to the same targets with the same settings. */
    ZntPlugin* duplicate() override;
    /** Outside a state load: the voices are rebuilt between removing and re-creating every
        link; a per-voice modulator drops its links to unsuitable targets first. */
    void rebuildVoices(bool announce, bool startGlobal) override;
    /** Raises the hub's modulatorChanged with this modulator. */
    void announceRebuild() override;
    /** With fromVoices, re-creates the links pending from the last state. */
    void syncParameterCache(bool fromVoices) override;
    /** Sets the level and rebuilds (announcing), also for an equal level. */
    void changeProcessingLevel(std::uint8_t level) override;

    // Own virtual operations ------------------------------------------------------------------
    [[nodiscard]] virtual int getNumModulationOutputs() { return 1; }
    [[nodiscard]] virtual std::string getModulationOutputName(int output) { return {}; }
    /** An output's value when no modulator voice runs; 0 here. */
    [[nodiscard]] virtual float getModuleOutputValue(int output) { return 0.0f; }
    /** The first active voice's output value, else getModuleOutputValue. */
    [[nodiscard]] virtual float getModulatorOutput(int output);
    [[nodiscard]] virtual bool isLayerEnvelope() { return false; }
    [[nodiscard]] virtual int getReservedCount() { return 64; }
    [[nodiscard]] virtual bool hasCustomOutputNames() { return false; }
    /** Every link to oldUid now targets newUid; returns how many. No live link changes. */
    virtual int renameLinkTarget(const std::string& oldUid, const std::string& newUid);
    virtual void onEffectChanged(ZntEffect* effect);
    virtual void onModulatorChanged(ZntModulator* modulator);

    // Outputs -----------------------------------------------------------------------------------
    /** Custom output name index, or "" beyond the names. */
    [[nodiscard]] std::string getCustomOutputName(int index) const;
    /** The custom name when hasCustomOutputNames and one is set, else getModulationOutputName. */
    [[nodiscard]] std::string getOutputDisplayName(int index);
    /** The text the parameter modulated from output would show for the output value, through
        the first enabled link from that output to a registered target with a running voice;
        "" when none. Main thread. */
    [[nodiscard]] std::string getLinkedParameterText(int output, float value);
    /** The text a value control shows (the macro's and the snapshot's controls): the linked
        parameter's text where it takes its display from its link, else the display target's
        parameter text where one is set and found, else the entry of steps that the value picks
        (a whole number or a string); nothing where none gives one. Main thread. */
    [[nodiscard]] std::optional<std::string> getControlDisplayText(int output, float value, bool fromLink, const std::string& targetUid,
                                                    std::int64_t targetParameter, const std::vector<picojson::value>& steps);
    /** The same for control j of settings that keep each control's display entries
        (displayFromLink, displayTargetUid, displayTargetParameter, steps). */
    template <typename Settings>
    [[nodiscard]] std::optional<std::string> getControlDisplayText(int j, float value, const Settings& s)
    {
        const auto i = static_cast<std::size_t>(j);
        return getControlDisplayText(j, value, s.displayFromLink[i], s.displayTargetUid[i], s.displayTargetParameter[i], s.steps[i]);
    }

    // Links -------------------------------------------------------------------------------------
    /** Adds a link with default settings (mode 1 for a bipolar target parameter, else 0) and
        binds it at once when one voice pair is fixed (a global target, or the bypass). Nothing
        for a null target, a parameter outside 0..127 or a negative output. */
    void addModulationLink(ZntPlugin* target, int parameter, int output);
    /** Adds a link to the module registered under the record's target uid, with the record's
        parameter, output and settings; nothing when that uid names no module. */
    void addModulationLinkFromModel(const Tolvane::ModulationLinkModel& record);
    /** Unlinks the live links of entry index, raises linkRemoved and removes the entry. Nothing
        for an index out of range. */
    void removeModulationLink(int index);
    /** Asks the hub to remove every link, last first; links nobody removes are removed here. */
    void removeAllModulationLinks();
    /** Re-requests, for modulator, every link of links whose target uid names a module, and
        copies the settings over. The new records get new ids. */
    static void recreateLinks(ZntModulator* modulator, const Tolvane::ModulationLinksModel& links);
    /** Re-creates the links after module rebuilt its voices (see effectChanged, modulatorChanged). */
    void onModuleChanged(ZntPlugin* module);
    /** The instrument's answer to linkRangeChanged; nothing here. */
    virtual void onLinkRangeChanged(int index) {}

    /** Per-link setters (plain writes, no notice; nothing for an index out of range). */
    void enableLink(int index, bool enabled);
    void setLinkAmount(int index, float amount);
    void setLinkMin(int index, float value);
    void setLinkMax(int index, float value);
    void setLinkMode(int index, int mode);
    void setLinkCurve(int index, int curve);
    void setLinkCurveAmount(int index, float amount);

    [[nodiscard]] const Tolvane::ModulationLinksModel& getLinksModel() const noexcept { return linksModel; }
    [[nodiscard]] Tolvane::ModulationLinksModel& getLinksModel() noexcept { return linksModel; }
    [[nodiscard]] int getNumLinks() const noexcept { return linksModel.getNumLinks(); }
    [[nodiscard]] bool hasPendingLinks() const noexcept { return pendingLinks != nullptr; }
    [[nodiscard]] std::int32_t getPolarity() const noexcept { return polarity; }
    /** Sets the polarity and moves the change serial of every voice. */
    void setPolarity(std::int32_t value) noexcept;
    [[nodiscard]] std::int32_t getStoredOption() const noexcept { return storedOption; }
    [[nodiscard]] const std::vector<std::string>& getCustomOutputNames() const noexcept { return customOutputNames; }
    void setCustomOutputNames(std::vector<std::string> names) { customOutputNames = std::move(names); }

    // Script methods (the names scripts call are in the comments). Link indexes are checked:
    // an index outside 0..numLinks-1 throws ScriptError and reads or writes nothing. ----------
    /** "getModulatorOutput" */
    [[nodiscard]] float scriptGetModulatorOutput(int output) { return getModulatorOutput(output); }
    /** "numLinks" */
    [[nodiscard]] int scriptNumLinks() const noexcept { return getNumLinks(); }
    /** "enableLink" */
    void scriptEnableLink(int link, bool enabled);
    /** "isLinkEnabled" */
    [[nodiscard]] bool scriptIsLinkEnabled(int link);
    /** "getLinkAmount" */
    [[nodiscard]] float scriptGetLinkAmount(int link);
    /** "setLinkAmount" */
    void scriptSetLinkAmount(int link, float amount);
    /** "getLinkSource" */
    [[nodiscard]] int scriptGetLinkSource(int link);
    /** "getLinkTarget" */
    [[nodiscard]] std::string scriptGetLinkTarget(int link);
    /** "getLinkTargetParameter" */
    [[nodiscard]] int scriptGetLinkTargetParameter(int link);
    /** "getLinkMin" */
    [[nodiscard]] float scriptGetLinkMin(int link);
    /** "getLinkMax" */
    [[nodiscard]] float scriptGetLinkMax(int link);
    /** "setLinkMin" */
    void scriptSetLinkMin(int link, float value);
    /** "setLinkMax" */
    void scriptSetLinkMax(int link, float value);
    /** "setLinkRange": min, then max, then the hub's linkRangeChanged. */
    void scriptSetLinkRange(int link, float min, float max);
    /** "createLink": -1 when uid names no module, else the link count after the request (the
        new link is the last one when the request created it). */
    int scriptCreateLink(int output, const std::string& targetUid, int parameter);
    /** "removeLink": asks the hub to remove a removable link; nothing for a fixed one. */
    void scriptRemoveLink(int link);
    /** "getOutputName" */
    [[nodiscard]] std::string scriptGetOutputName(int output) { return getOutputDisplayName(output); }

private:
    template <typename Init>
    void addLink(ZntPlugin* target, int parameter, int output, Init&& init);
    void bindFixedLink(ZntPlugin* target, int parameter, int index);
    void checkScriptLink(int link) const;
    [[nodiscard]] bool hasLink(int index) const noexcept { return index >= 0 && index < linksModel.getNumLinks(); }
    /** The module registered under uid, or null. */
    [[nodiscard]] ZntPlugin* findModule(const std::string& uid) const;
    /** Announces the links model's new count to its list views (main thread). */
    void postLinksChanged();
    void answerParameterLinksQuery(const std::string& uid, int parameter, std::vector<Tolvane::ModulationLinkModel>& records);
    void onModuleRemoved(const std::string& uid);

    Tolvane::ModulationLinksModel linksModel;
    std::unique_ptr<picojson::value> pendingLinks;
    std::int32_t polarity = 0;
    std::vector<std::string> customOutputNames;
    std::int32_t storedOption = 0;
    bool loadingOwnState = false;
};
} // namespace Znt
