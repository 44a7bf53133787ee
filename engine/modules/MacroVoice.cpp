#include "engine/modules/MacroVoice.h"

#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "kernel/IVoiceManager.h"

#include <algorithm>

namespace Znt
{
namespace
{
/** A module gets asked for a sub-voice when it runs, or when a container holds it (a chain
    tests bypass at render time). */
bool takesPart(const ZntPlugin& module) noexcept
{
    return !module.isBypassed() || module.getContainerModule() != nullptr;
}

/** The module's running global voice: the newest active voice of its manager. */
ZntPlugin::ZntVoice* runningVoice(ZntPlugin& module) noexcept
{
    auto manager = module.readVoiceManager();
    return manager ? static_cast<ZntPlugin::ZntVoice*>(manager->getLastVoice()) : nullptr;
}

/** True when source already feeds target through a live link of entry model. */
bool isBound(const Tolvane::ModulationSource& source, const Tolvane::ModulationTarget* target,
             const std::shared_ptr<Tolvane::ModulationLinkModel>& model) noexcept
{
    for (const Tolvane::ModulationLink* link = source.getFirstLink(); link != nullptr; link = link->nextOfSource)
        if (link->target == target && link->model == model)
            return true;
    return false;
}
} // namespace

void MacroVoiceDetail::setOscillatorKeyAndVelocity(ZntPlugin::ZntVoice& voice, std::uint8_t key, std::int8_t velocity,
                                                   bool restored) noexcept
{
    if (voice.isOscillatorVoice())
        static_cast<ZntOsc::OscVoice&>(voice).setKeyAndVelocity(key, velocity, restored);
    else
        voice.setKeyAndVelocity(key, velocity);
}

void MacroVoiceDetail::setModulatorKeyAndVelocity(ZntPlugin::ZntVoice& voice, std::uint8_t key, std::int8_t velocity,
                                                  bool restored) noexcept
{
    if (ZntModulator::ModulatorVoice* modulator = ZntModulator::ModulatorVoice::of(&voice))
        modulator->setKeyAndVelocity(key, velocity, restored);
    else
        voice.setKeyAndVelocity(key, velocity);
}

template <typename Rack>
void MacroVoiceBase::fillList(Rack* rack, VoiceList& list, bool globalFallback, bool holdManager, std::uint8_t channel,
                              std::uint8_t key, std::uint8_t velocity, ZntPlugin::ZntVoice* parent) noexcept
{
    list.clear();
    if (rack == nullptr)
        return;
    auto modules = rack->read();
    if (!modules)
        return;
    for (auto* module : *modules)
    {
        if (module == nullptr || !takesPart(*module))
            continue;
        auto take = [&]() noexcept -> ZntPlugin::ZntVoice* {
            auto* voice = static_cast<ZntPlugin::ZntVoice*>(module->noteOn(key, static_cast<std::int8_t>(velocity), channel, parent));
            if (voice != nullptr || !globalFallback || !module->isGlobalLevel())
                return voice;
            voice = runningVoice(*module);
            if (voice != nullptr && voice->getParentVoice() != parent)
            {
                voice->setParentVoice(parent);
                if (parent != nullptr)
                    parent->addSubVoice(voice);
            }
            return voice;
        };
        ZntPlugin::ZntVoice* voice = nullptr;
        if (holdManager)
        {
            // A modulator's manager stays put while its voice is taken and, when global, looked up.
            auto hold = module->readVoiceManager();
            voice = take();
        }
        else
        {
            voice = take();
        }
        if (voice != nullptr)
            list.push_back(voice);
    }
}

void MacroVoiceBase::startSubVoices(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity,
                                    ZntPlugin::ZntVoice* parent) noexcept
{
    fillList(getModulatorsRack(), modulatorVoices, true, true, channel, key, velocity, parent);
    fillList(getOscillatorsRack(), oscillatorVoices, false, false, channel, key, velocity, parent);
    fillList(getEffectsRack(), effectVoices, true, false, channel, key, velocity, parent);
    linkSubVoices();
    applySubVoiceModulation();
    auto finish = [](ZntPlugin::ZntVoice& v) { v.applyInitialModulation(); };
    forEach(modulatorVoices, finish);
    forEach(oscillatorVoices, finish);
    forEach(effectVoices, finish);
}

void MacroVoiceBase::noteOffSubVoices(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) noexcept
{
    auto f = [=](ZntPlugin::ZntVoice& v) { v.noteOff(channel, key, velocity); };
    forEach(oscillatorVoices, f);
    forEach(modulatorVoices, f);
}

void MacroVoiceBase::releaseSubVoices() noexcept
{
    unlinkSubVoices();
    const Tolvane::IVoice* self = getVoice();
    for (VoiceList* list : {&oscillatorVoices, &effectVoices, &modulatorVoices})
    {
        // The parent is cleared first: the release would otherwise come back here
        // (removeSubVoice) and change the list being walked.
        for (ZntPlugin::ZntVoice* voice : *list)
        {
            if (self != nullptr && voice->getParentVoice() != self)
                continue;
            voice->setParentVoice(nullptr);
            voice->releaseFromManager();
        }
        list->clear();
    }
}

void MacroVoiceBase::unlinkSubVoices() noexcept
{
    auto f = [](ZntPlugin::ZntVoice& v) { v.Tolvane::ModulationTarget::removeAllLinks(); };
    forEach(modulatorVoices, f);
    forEach(oscillatorVoices, f);
    forEach(effectVoices, f);
}

void MacroVoiceBase::linkSubVoices() noexcept
{
    forEach(modulatorVoices, [this](ZntPlugin::ZntVoice& v) { linkModulatorVoice(&v); });
    ILayerHost* layer = getLayer();
    if (layer == nullptr)
        return;
    if (ModulatorsStack* rack = layer->getGlobalModulators())
        linkGlobalModulators(*rack);
    if (IModuleHost* instrument = layer->getLayerModule().getInstrument())
        if (ModulatorsStack* rack = instrument->getGlobalModulators())
            linkGlobalModulators(*rack);
}

void MacroVoiceBase::linkGlobalModulators(ModulatorsStack& rack) noexcept
{
    auto modules = rack.read();
    if (!modules)
        return;
    for (ZntModulator* module : *modules)
    {
        auto manager = module->readVoiceManager();
        if (!manager)
            continue;
        if (auto* voice = static_cast<ZntPlugin::ZntVoice*>(manager->getLastVoice()))
            linkModulatorVoice(voice);
    }
}

void MacroVoiceBase::linkModulatorVoice(ZntPlugin::ZntVoice* sourceVoice) noexcept
{
    ZntModulator::ModulatorVoice* source = ZntModulator::ModulatorVoice::of(sourceVoice);
    if (source == nullptr)
        return;
    Tolvane::ModulationLinksModel& links = source->getModulator()->getLinksModel();
    for (int i = 0, n = links.getNumLinks(); i < n; ++i)
    {
        const std::int64_t serial = links.getLinkTargetSerial(i);
        ZntPlugin::ZntVoice* targetVoice = findSubVoice(serial);
        if (targetVoice == nullptr)
            targetVoice = findOwnVoice(serial);
        if (targetVoice == nullptr)
            continue;
        Tolvane::ModulationTarget* target = targetVoice;
        if (links.getLinkParameter(i) == ZntPlugin::kBypass)
            if (Tolvane::ModulationTarget* bypass = targetVoice->getModule()->getBypassModulationProcessor(false))
                target = bypass;
        if (isBound(*source, target, links.getLinkModel(i)))
            continue;
        if (Tolvane::ModulationLink* link = source->popLinkRef())
            Tolvane::ModulationLinksModel::getLinkRef(link, source, target, links, i);
    }
}

ZntPlugin::ZntVoice* MacroVoiceBase::findOwnVoice(std::int64_t moduleSerial) noexcept
{
    ZntPlugin::ZntVoice* voice = getVoice();
    return voice != nullptr && voice->getModule()->getSerialNumber() == moduleSerial ? voice : nullptr;
}

void MacroVoiceBase::applySubVoiceModulation() noexcept
{
    // Every sub-voice takes its incoming links only: its own module's beginBlock advances it
    // (a modulator's step, an oscillator's glide step) once per block, and a second advance here
    // would run it at a multiple of its rate. So no sub-voice's own applyModulation override
    // runs here: what one adds beyond the links belongs in its module's block.
    auto f = [](ZntPlugin::ZntVoice& v) { v.ZntPlugin::ZntVoice::applyModulation(); };
    forEach(modulatorVoices, f);
    forEach(oscillatorVoices, f);
    forEach(effectVoices, f);
}

ZntPlugin::ZntVoice* MacroVoiceBase::findSubVoice(std::int64_t moduleSerial) noexcept
{
    for (const VoiceList* list : {&modulatorVoices, &oscillatorVoices, &effectVoices})
        for (ZntPlugin::ZntVoice* voice : *list)
            if (ZntPlugin::ZntVoice* found = voice->findVoiceOfModule(moduleSerial))
                return found;
    return nullptr;
}

void MacroVoiceBase::reserveSubVoices(std::size_t oscillators, std::size_t effects, std::size_t modulators)
{
    oscillatorVoices.reserve(oscillators);
    effectVoices.reserve(effects);
    modulatorVoices.reserve(modulators);
}

void MacroVoiceBase::removeFromSubVoiceLists(const Tolvane::IVoice* voice) noexcept
{
    for (VoiceList* list : {&oscillatorVoices, &effectVoices, &modulatorVoices})
        std::erase_if(*list, [voice](const ZntPlugin::ZntVoice* v) { return static_cast<const Tolvane::IVoice*>(v) == voice; });
}

void MacroVoiceBase::refreshKeyTracking() noexcept
{
    forEach(oscillatorVoices, [](ZntPlugin::ZntVoice& v) {
        if (v.isOscillatorVoice())
            static_cast<ZntOsc::OscVoice&>(v).invalidateNote();
    });
}

void MacroVoiceBase::orphanSubVoices() noexcept
{
    const Tolvane::IVoice* self = getVoice();
    for (VoiceList* list : {&oscillatorVoices, &effectVoices, &modulatorVoices})
    {
        for (ZntPlugin::ZntVoice* voice : *list)
            if (self == nullptr || voice->getParentVoice() == self)
                voice->setParentVoice(nullptr);
        list->clear();
    }
}
} // namespace Znt
