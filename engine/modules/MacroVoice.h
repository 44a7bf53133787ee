#pragma once

#include "engine/modules/ZntPlugin.h"
#include "engine/modules/ZntPluginRack.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Znt
{
class ZntModulator;

/** The part of a macro voice that holds one sub-voice of every module of a container (a layer,
    a parallel chain, a bus) and fans voice events out to them.

    Three ordered lists of sub-voice pointers: oscillator, effect and modulator sub-voices. The
    lists own nothing: each sub-voice belongs to its own module's voice manager. A sub-voice
    that is returned to its pool (removeSubVoice) or destroyed (forgetVoice) leaves every list
    it is in, so a listed pointer is always alive.

    Fan-out orders that hold everywhere: start and link visit modulators, oscillators, effects;
    release and resetFade visit oscillators, effects, modulators.

    Threads: audio thread, under the owning module's voice-manager reader count; a global macro
    voice is also started on the main thread under the instrument's render suspension. Nothing
    allocates once the lists are reserved (reserveSubVoices) to the racks' sizes. */
class MacroVoiceBase
{
public:
    using VoiceList = std::vector<ZntPlugin::ZntVoice*>;

    MacroVoiceBase() = default;
    /** Frees the lists only. */
    virtual ~MacroVoiceBase() = default;

    MacroVoiceBase(const MacroVoiceBase&) = delete;
    MacroVoiceBase& operator=(const MacroVoiceBase&) = delete;

    // Virtual operations, in slot order --------------------------------------------------------
    /** The layer whose global modulators (and whose instrument's modulators) are linked into
        the sub-voices; null for none. */
    [[nodiscard]] virtual ILayerHost* getLayer() noexcept = 0;
    /** The rack whose modules give the effect sub-voices; null here. */
    [[nodiscard]] virtual EffectsStack* getEffectsRack() noexcept { return nullptr; }
    /** The rack whose modules give the oscillator sub-voices; null here. */
    [[nodiscard]] virtual OscsStack* getOscillatorsRack() noexcept { return nullptr; }
    /** The rack of per-voice modulators whose modules give the modulator sub-voices; null here. */
    [[nodiscard]] virtual ModulatorsStack* getModulatorsRack() noexcept { return nullptr; }
    /** The uid of the module that owns this voice. */
    [[nodiscard]] virtual const std::string& getOwnerUid() const noexcept = 0;
    /** Rebuilds the three lists from the racks as they are now (modulators, oscillators,
        effects), asking each module for a voice with parent as its parent; a global module that
        gives none contributes its running voice (not for oscillators). A bypassed module is
        skipped unless it sits in a container module. Then links the modulations, applies them
        once (modulator, oscillator, effect order) and finishes each sub-voice's start
        (applyInitialModulation, same order). */
    virtual void startSubVoices(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity,
                                ZntPlugin::ZntVoice* parent) noexcept;
    /** Note-off to every oscillator, then every modulator sub-voice; effects keep running. */
    virtual void noteOffSubVoices(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept;
    /** unlinkSubVoices, then every oscillator, effect and modulator sub-voice whose parent is
        this voice leaves it and returns to its module's pool; the lists end empty. A sub-voice
        another voice has taken over since (its parent is not this voice) is left alone. */
    virtual void releaseSubVoices() noexcept;
    /** Removes every incoming link of each modulator, oscillator and effect sub-voice. */
    virtual void unlinkSubVoices() noexcept;
    /** Live links from every modulator sub-voice, then from the running voices of the layer's
        global modulators and of its instrument's modulators (see linkModulatorVoice). */
    virtual void linkSubVoices() noexcept;
    /** False here. */
    [[nodiscard]] virtual bool isAllNotesOffPending() const noexcept { return false; }
    /** The voice this part belongs to; null here. */
    [[nodiscard]] virtual ZntPlugin::ZntVoice* getVoice() noexcept { return nullptr; }
    /** getVoice() when its module has that instance serial, else null. */
    [[nodiscard]] virtual ZntPlugin::ZntVoice* findOwnVoice(std::int64_t moduleSerial) noexcept;

    // Non-virtual operations -------------------------------------------------------------------
    /** Binds one live link per link of source's modulator whose target voice is found among
        the sub-voices (findSubVoice) or is this voice (findOwnVoice): to the target module's
        bypass processor for parameter 0, else to the target voice. A link already bound
        between the same source voice and target for the same link entry is not bound twice.
        Links without a target voice are skipped. */
    void linkModulatorVoice(ZntPlugin::ZntVoice* source) noexcept;
    /** Links the running voice of every module of rack (under its reader count). */
    void linkGlobalModulators(ModulatorsStack& rack) noexcept;
    /** The incoming links of every modulator, oscillator and effect sub-voice, without the
        per-block step their modules' ticks take (a modulator's advance, a glide step). */
    void applySubVoiceModulation() noexcept;
    /** The first sub-voice (modulator, oscillator, effect lists in order) whose
        findVoiceOfModule answers for that serial; null when none. */
    [[nodiscard]] ZntPlugin::ZntVoice* findSubVoice(std::int64_t moduleSerial) noexcept;
    /** Grows the capacity of the three lists to at least the given counts (contents kept).
        Allocates: main thread, while the voice is not rendered. */
    void reserveSubVoices(std::size_t oscillators, std::size_t effects, std::size_t modulators);
    /** Erases every occurrence of voice from the three lists, keeping the order of the rest. */
    void removeFromSubVoiceLists(const Tolvane::IVoice* voice) noexcept;
    /** Oscillator sub-voices recompute their key-tracked pitch. */
    void refreshKeyTracking() noexcept;
    /** Clears the parent of every listed sub-voice that names this voice (a macro voice that
        goes away must not be called back). */
    void orphanSubVoices() noexcept;

    [[nodiscard]] const VoiceList& getOscillatorVoices() const noexcept { return oscillatorVoices; }
    [[nodiscard]] const VoiceList& getEffectVoices() const noexcept { return effectVoices; }
    [[nodiscard]] const VoiceList& getModulatorVoices() const noexcept { return modulatorVoices; }

protected:
    /** Calls f(voice) on every voice of list (index walk; the list must not change meanwhile). */
    template <typename F>
    static void forEach(const VoiceList& list, F&& f) noexcept
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            f(*list[i]);
    }

    VoiceList oscillatorVoices;
    VoiceList effectVoices;
    VoiceList modulatorVoices;

private:
    template <typename Rack>
    void fillList(Rack* rack, VoiceList& list, bool globalFallback, bool holdManager, std::uint8_t channel,
                  std::uint8_t key, std::uint8_t velocity, ZntPlugin::ZntVoice* parent) noexcept;
};

/** A module voice of type T (ZntPlugin::ZntVoice or a voice derived from it) that is also a
    macro voice: every voice event reaches the sub-voices in the orders below. Rendering is left
    to the derived voice.

    - noteOn: T's, then startSubVoices with this voice as parent.
    - noteOff: T's, then noteOffSubVoices (effect sub-voices get none).
    - setKeyAndVelocity, releaseWhenSustainEnds: own, then oscillator, effect, modulator.
    - detachFromOwner (recycling): T's, then releaseSubVoices.
    - forgetVoice, removeSubVoice: the sub-voice leaves every list.
    - resetFade: oscillator, effect, modulator sub-voices, then own.
    - applyInitialModulation: modulator, effect, oscillator sub-voices (not own).
    - renderBypassed: effect sub-voices whose module processes when bypassed.
    - findVoiceOfModule: findSubVoice.
    - clearState: oscillator, effect, modulator sub-voices, then T's.
    - removeAllLinks, applyModulation: own, then the sub-voices'.
    - pitchBend: oscillator sub-voices only. */
template <typename T>
class MacroVoice : public T, public MacroVoiceBase
{
public:
    /** The voice of owner (T built for it), with empty lists. Main thread. */
    explicit MacroVoice(ZntPlugin* owner) : T(owner) {}
    /** Sub-voices still listed forget this voice as their parent. */
    ~MacroVoice() override { orphanSubVoices(); }

    [[nodiscard]] int getNumOutputChannels() const noexcept override { return 2; }

    void noteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override
    {
        T::noteOn(channel, key, velocity);
        startSubVoices(channel, key, velocity, this);
    }
    void noteOff(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept override
    {
        T::noteOff(channel, key, velocity);
        noteOffSubVoices(channel, key, velocity);
    }
    void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity) noexcept override
    {
        setKeyAndVelocity(key, velocity, false);
    }
    /** Legato: own, then every oscillator (with restored: the key came back from the held-key
        stack), effect and modulator sub-voice. */
    virtual void setKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept
    {
        T::setKeyAndVelocity(key, velocity);
        forwardKeyAndVelocity(key, velocity, restored);
    }
    void releaseWhenSustainEnds(std::uint8_t velocity) noexcept override
    {
        T::releaseWhenSustainEnds(velocity);
        auto f = [velocity](ZntPlugin::ZntVoice& v) { v.releaseWhenSustainEnds(velocity); };
        forEach(oscillatorVoices, f);
        forEach(effectVoices, f);
        forEach(modulatorVoices, f);
    }
    void detachFromOwner() noexcept override
    {
        T::detachFromOwner();
        releaseSubVoices();
    }
    void forgetVoice(Tolvane::IVoice* voice) noexcept override
    {
        T::forgetVoice(voice);
        removeFromSubVoiceLists(voice);
    }
    void removeSubVoice(Tolvane::IVoice* voice) noexcept override
    {
        T::removeSubVoice(voice);
        removeFromSubVoiceLists(voice);
    }
    void resetFade() noexcept override
    {
        auto f = [](ZntPlugin::ZntVoice& v) { v.resetFade(); };
        forEach(oscillatorVoices, f);
        forEach(effectVoices, f);
        forEach(modulatorVoices, f);
        T::resetFade();
    }
    void applyInitialModulation() noexcept override
    {
        auto f = [](ZntPlugin::ZntVoice& v) { v.applyInitialModulation(); };
        forEach(modulatorVoices, f);
        forEach(effectVoices, f);
        forEach(oscillatorVoices, f);
    }
    void renderBypassed(float** buffers, int offset, int count) noexcept override
    {
        forEach(effectVoices, [=](ZntPlugin::ZntVoice& v) {
            if (v.getModule()->processesWhenBypassed())
                v.renderBypassed(buffers, offset, count);
        });
    }
    [[nodiscard]] ZntPlugin::ZntVoice* findVoiceOfModule(std::int64_t moduleSerial) noexcept override
    {
        return findSubVoice(moduleSerial);
    }
    void clearState() noexcept override
    {
        auto f = [](ZntPlugin::ZntVoice& v) { v.clearState(); };
        forEach(oscillatorVoices, f);
        forEach(effectVoices, f);
        forEach(modulatorVoices, f);
        T::clearState();
    }
    [[nodiscard]] const std::string& getOwnerUid() const noexcept override { return this->getModule()->getUid(); }
    void removeAllLinks() noexcept override
    {
        T::removeAllLinks();
        unlinkSubVoices();
    }
    void pitchBend(std::uint8_t channel, float value) noexcept override
    {
        forEach(oscillatorVoices, [=](ZntPlugin::ZntVoice& v) { v.pitchBend(channel, value); });
    }
    void applyModulation() noexcept override
    {
        T::applyModulation();
        applySubVoiceModulation();
    }
    /** removeAllLinks: this voice's incoming links, then every sub-voice's. */
    void removeLinksRecursively() noexcept { removeAllLinks(); }
    /** applyModulation: this voice's incoming links, then every sub-voice's. */
    void applyModulationRecursively() noexcept { applyModulation(); }
    [[nodiscard]] ZntPlugin::ZntVoice* getVoice() noexcept override { return this; }

protected:
    /** The legato fan-out to the sub-voices (oscillator, effect, modulator). */
    void forwardKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept;
};

namespace MacroVoiceDetail
{
/** Legato to an oscillator sub-voice, with the restored flag when it is an oscillator voice. */
void setOscillatorKeyAndVelocity(ZntPlugin::ZntVoice& voice, std::uint8_t key, std::int8_t velocity, bool restored) noexcept;
/** Legato to a modulator sub-voice, with the restored flag (envelopes and LFOs restart by it). */
void setModulatorKeyAndVelocity(ZntPlugin::ZntVoice& voice, std::uint8_t key, std::int8_t velocity, bool restored) noexcept;
} // namespace MacroVoiceDetail

template <typename T>
void MacroVoice<T>::forwardKeyAndVelocity(std::uint8_t key, std::int8_t velocity, bool restored) noexcept
{
    forEach(oscillatorVoices,
            [=](ZntPlugin::ZntVoice& v) { MacroVoiceDetail::setOscillatorKeyAndVelocity(v, key, velocity, restored); });
    auto f = [=](ZntPlugin::ZntVoice& v) { v.setKeyAndVelocity(key, velocity); };
    forEach(effectVoices, f);
    forEach(modulatorVoices,
            [=](ZntPlugin::ZntVoice& v) { MacroVoiceDetail::setModulatorKeyAndVelocity(v, key, velocity, restored); });
}
} // namespace Znt
