#include "engine/modules/ZntModulator.h"

#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntEffect.h"
#include "kernel/IVoiceManager.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/RunnableQueues.h"

#include <algorithm>
#include <cmath>

namespace Znt
{
namespace
{
Tolvane::ModulationLinkPool* linkPoolOf(ZntModulator* module) noexcept
{
    IModuleHost* host = module->getInstrument();
    return host != nullptr ? host->getModulationLinkPool() : nullptr;
}

/** A modulation source that answers one fixed output value with another source's level and
    polarity: evaluates a link for a value the voice does not currently hold. */
class FixedValueSource : public Tolvane::ModulationSource
{
public:
    FixedValueSource(Tolvane::ModulationSource& voice, float value) : voice(voice), value(value) {}
    float getValue(int) override { return value; }
    float getLevel() override { return voice.getLevel(); }
    int getPolarity() override { return voice.getPolarity(); }

private:
    Tolvane::ModulationSource& voice;
    float value;
};

ZntModulator::ModulatorVoice* asModulatorVoice(Tolvane::IVoice* voice) noexcept
{
    return dynamic_cast<ZntModulator::ModulatorVoice*>(voice);
}
} // namespace

// Voice ------------------------------------------------------------------------------------------

ZntModulator::ModulatorVoice::ModulatorVoice(ZntModulator* owner)
    : ZntVoice(owner), Tolvane::ModulationSource(linkPoolOf(owner)), modulator(owner)
{
    modulatorVoice = true;
    noteStoresIn(*this);
}

void ZntModulator::ModulatorVoice::applyModulation() noexcept
{
    ZntVoice::applyModulation();
    if (getNumValues() > kFreeze && getModulatedValue(kFreeze) > 0.5f)
        return;
    notifyHook();
}

void ZntModulator::ModulatorVoice::startVoice() noexcept
{
    active = !modulator->isBypassed();
    noteChange();
    ZntVoice::startVoice();
}

void ZntModulator::ModulatorVoice::detachFromOwner() noexcept
{
    Tolvane::ModulationSource::removeAllLinks();
    ZntVoice::detachFromOwner();
}

void ZntModulator::ModulatorVoice::setBypassed(bool bypassed) noexcept
{
    ZntVoice::setBypassed(bypassed);
    active = !bypassed;
    noteChange();
}

float ZntModulator::ModulatorVoice::getLevel()
{
    if (modulator->isBypassed())
        return modulator->polarity != 0 ? 0.5f : 0.0f;
    return getNumValues() > kModAmount ? getModulatedValue(kModAmount) : 0.0f;
}

int ZntModulator::ModulatorVoice::getPolarity() { return modulator->polarity; }

void ZntModulator::setPolarity(std::int32_t value) noexcept
{
    polarity = value;
    auto manager = readVoiceManager();
    if (!manager)
        return;
    for (int i = 0, n = manager->getPoolSize(); i < n; ++i)
        if (ModulatorVoice* voice = ModulatorVoice::of(static_cast<ZntVoice*>(manager->getPoolVoice(i))))
            voice->noteChange();
}

// Module -----------------------------------------------------------------------------------------

ZntModulator::ZntModulator(IModuleHost* host, const std::string& uid) : ZntPlugin(host, uid) {}

ZntModulator::~ZntModulator() = default;

void ZntModulator::start()
{
    ZntPlugin::start();
    if (PluginEvents* hub = getEventHub())
    {
        subscribe(hub->uidChanged, [this](const std::string& oldUid, const std::string& newUid) { renameLinkTarget(oldUid, newUid); });
        subscribe(hub->moduleRemoved, [this](const std::string& uid) { onModuleRemoved(uid); });
        subscribe(hub->effectChanged, [this](ZntEffect* effect) { onEffectChanged(effect); });
        subscribe(hub->modulatorChanged, [this](ZntModulator* modulator) { onModulatorChanged(modulator); });
        subscribe(hub->parameterLinksQuery, [this](const std::string& uid, int parameter, std::vector<Tolvane::ModulationLinkModel>& records) {
            answerParameterLinksQuery(uid, parameter, records);
        });
    }
    if (isLayerEnvelope())
        if (auto* holder = dynamic_cast<IEnvelopeModulatorHolder*>(getLayer()))
            if (holder->getEnvelopeModulator() == nullptr)
                holder->setEnvelopeModulator(this);
}

std::string ZntModulator::getParameterName(int index)
{
    switch (index)
    {
    case kModAmount: return "Mod amount";
    case kFreeze: return "Freeze";
    case 5:
    case 6: return "unused";
    default: return ZntPlugin::getParameterName(index);
    }
}

float ZntModulator::getParameterDefaultValue(int index)
{
    if (index == kModAmount)
        return 1.0f;
    if (index > kModAmount && index < kNumModulatorParameters)
        return 0.0f;
    return ZntPlugin::getParameterDefaultValue(index);
}

bool ZntModulator::isParameterBipolar(int index)
{
    return index == kModAmount && polarity != 0;
}

std::string ZntModulator::parameterValueToText(int index, float value)
{
    if (index == kFreeze)
        return value <= 0.5f ? "OFF" : "ON";
    if (index >= kModAmount && index < kNumModulatorParameters)
        return Tolvane::InternalPlugin::parameterValueToText(index, value);
    return ZntPlugin::parameterValueToText(index, value);
}

void ZntModulator::getState(picojson::value& out)
{
    ZntPlugin::getState(out);
    auto& object = out.get<picojson::object>();
    picojson::value links;
    linksModel.getState(links);
    object["links"] = std::move(links);
    object["o"] = picojson::value(static_cast<std::int64_t>(storedOption));
    object["bp"] = picojson::value(static_cast<std::int64_t>(polarity));
    if (!customOutputNames.empty())
    {
        picojson::array names;
        for (const std::string& name : customOutputNames)
            names.emplace_back(name);
        object["customOutputs"] = picojson::value(std::move(names));
    }
}

bool ZntModulator::setState(const picojson::value& value)
{
    struct Restore
    {
        bool& flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{loadingOwnState, loadingOwnState};
    loadingOwnState = true;

    removeAllModulationLinks();
    customOutputNames.clear();
    pendingLinks.reset();

    const bool result = ZntPlugin::setState(value);
    if (!result)
        return false;

    if (const auto* links = Tolvane::Json::getAs<picojson::array>(value, "links"); links != nullptr && !links->empty())
    {
        // Kept as the links model reads them (valid ones, at most kMaxLinks), not as given: a
        // state may hold any number, and every clone of the modulator keeps its own copy.
        Tolvane::ModulationLinksModel read;
        read.setState(value.get("links"));
        picojson::value kept;
        read.getState(kept);
        if (IModuleHost* host = getInstrument())
            host->addPendingLinkCount(read.getNumLinks());
        pendingLinks = std::make_unique<picojson::value>(std::move(kept));
    }
    // The writer writes integers; other kinds keep the defaults.
    storedOption = static_cast<std::int32_t>(Tolvane::Json::getInt(value, "o", storedOption));

    std::int32_t storedPolarity = 0;
    if (const picojson::value* bp = Tolvane::Json::find(value, "bp"))
    {
        if (bp->is<bool>())
            storedPolarity = bp->get<bool>() ? 1 : 0;
        else
            storedPolarity = static_cast<std::int32_t>(static_cast<std::uint32_t>(Tolvane::Json::getInt(value, "bp", 0)));
    }
    setPolarity(storedPolarity);

    if (const auto* names = Tolvane::Json::getAs<picojson::array>(value, "customOutputs"))
        for (const picojson::value& name : *names)
            if (name.is<std::string>())
                customOutputNames.push_back(name.get<std::string>());
    return result;
}

float ZntModulator::getWeight()
{
    return ZntPlugin::getWeight() * getInverseBlockSize();
}

ZntPlugin* ZntModulator::duplicate()
{
    ZntPlugin* copy = ZntPlugin::duplicate();
    if (auto* modulatorCopy = dynamic_cast<ZntModulator*>(copy))
        recreateLinks(modulatorCopy, linksModel);
    return copy;
}

void ZntModulator::rebuildVoices(bool announce, bool startGlobal)
{
    if (isLoadingState() || loadingOwnState)
    {
        ZntPlugin::rebuildVoices(announce, startGlobal);
        return;
    }
    Tolvane::ModulationLinksModel keep = linksModel;
    if (!isGlobalLevel())
    {
        // A per-voice modulator can only drive per-voice targets of its own layer.
        std::vector<std::string> unsuitable;
        ILayerHost* ownLayer = getLayer();
        for (int i = 0; i < keep.getNumLinks(); ++i)
        {
            ZntPlugin* target = findModule(keep.getLinkTargetUid(i));
            if (target == nullptr)
                continue;
            const bool isOwnLayer = ownLayer != nullptr && &ownLayer->getLayerModule() == target;
            if (isOwnLayer || keep.getLinkParameter(i) == kBypass || (ownLayer != nullptr && target->getLayer() != ownLayer)
                || target->isGlobalLevel())
                unsuitable.push_back(target->getUid());
        }
        for (const std::string& uid : unsuitable)
            keep.removeLinksOf(uid);
    }
    removeAllModulationLinks();
    ZntPlugin::rebuildVoices(announce, startGlobal);
    recreateLinks(this, keep);
}

void ZntModulator::announceRebuild()
{
    if (PluginEvents* hub = getEventHub())
        hub->modulatorChanged(this);
}

void ZntModulator::syncParameterCache(bool fromVoices)
{
    ZntPlugin::syncParameterCache(fromVoices);
    if (fromVoices && pendingLinks != nullptr)
    {
        Tolvane::ModulationLinksModel pending;
        pending.setState(*pendingLinks);
        pendingLinks.reset();
        recreateLinks(this, pending);
    }
}

void ZntModulator::changeProcessingLevel(std::uint8_t level)
{
    setProcessingLevel(level);
    rebuildVoices(true, true);
}

float ZntModulator::getModulatorOutput(int output)
{
    {
        auto manager = readVoiceManager();
        if (manager)
            if (ModulatorVoice* voice = asModulatorVoice(manager->getVoice(0)))
                return voice->getValue(output);
    }
    return getModuleOutputValue(output);
}

int ZntModulator::renameLinkTarget(const std::string& oldUid, const std::string& newUid)
{
    int renamed = 0;
    for (int i = 0; i < linksModel.getNumLinks(); ++i)
        if (linksModel.getLinkTargetUid(i) == oldUid)
        {
            linksModel.setLinkTargetUid(i, newUid);
            ++renamed;
        }
    return renamed;
}

void ZntModulator::onEffectChanged(ZntEffect* effect) { onModuleChanged(effect); }

void ZntModulator::onModulatorChanged(ZntModulator* modulator) { onModuleChanged(modulator); }

// Outputs ----------------------------------------------------------------------------------------

std::string ZntModulator::getCustomOutputName(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < customOutputNames.size() ? customOutputNames[static_cast<std::size_t>(index)]
                                                                                      : std::string();
}

std::string ZntModulator::getOutputDisplayName(int index)
{
    if (hasCustomOutputNames())
    {
        std::string custom = getCustomOutputName(index);
        if (!custom.empty())
            return custom;
    }
    return getModulationOutputName(index);
}

std::optional<std::string> ZntModulator::getControlDisplayText(int output, float value, bool fromLink,
                                                               const std::string& targetUid, std::int64_t targetParameter, const std::vector<picojson::value>& steps)
{
    if (fromLink)
    {
        if (std::string text = getLinkedParameterText(output, value); !text.empty())
            return text;
    }
    else if (!targetUid.empty() && targetParameter != -1)
    {
        PluginsRegistryHolder* registry = getUidRegistry();
        auto* target = registry != nullptr ? dynamic_cast<ZntPlugin*>(registry->findPlugin(targetUid)) : nullptr;
        if (target != nullptr && targetParameter >= 0 && targetParameter < target->getNumParameters())
            return target->parameterValueToText(static_cast<int>(targetParameter), value);
    }
    if (!steps.empty())
    {
        const int last = static_cast<int>(steps.size()) - 1;
        // the nearest step, ties to the even one
        const int i = std::clamp(static_cast<int>(std::nearbyint(static_cast<float>(last) * value)), 0, last);
        const picojson::value& entry = steps[static_cast<std::size_t>(i)];
        if (entry.is<std::int64_t>())
            return std::to_string(entry.get<std::int64_t>());
        if (entry.is<std::string>())
            return entry.get<std::string>();
    }
    return std::nullopt;
}

std::string ZntModulator::getLinkedParameterText(int output, float value)
{
    for (int i = 0; i < linksModel.getNumLinks(); ++i)
    {
        if (linksModel.getLinkSourceOutput(i) != output || !linksModel.isLinkEnabled(i))
            continue;
        ZntPlugin* target = findModule(linksModel.getLinkTargetUid(i));
        if (target == nullptr)
            continue;
        auto manager = readVoiceManager();
        ModulatorVoice* voice = manager ? asModulatorVoice(manager->getVoice(0)) : nullptr;
        if (voice == nullptr)
            continue;
        Tolvane::ModulationLink* live = voice->findLinkById(linksModel.getLinkId(i));
        if (live == nullptr)
            continue;
        const int parameter = static_cast<int>(linksModel.getLinkParameter(i));
        const float base = target->getParameterValue(parameter);
        FixedValueSource fixed(*voice, value);
        Tolvane::ModulationLink probe;
        probe.source = &fixed;
        probe.model = live->model;
        float multiplier = 1.0f;
        float offset = 0.0f;
        probe.applyLink(multiplier, offset);
        probe.source = nullptr;
        probe.model.reset();
        const float result = Tolvane::ModulationTarget::modulatedValue(base, multiplier, offset);
        return target->parameterValueToText(parameter, result);
    }
    return {};
}

// Links ------------------------------------------------------------------------------------------

ZntPlugin* ZntModulator::findModule(const std::string& uid) const
{
    PluginsRegistryHolder* registry = getUidRegistry();
    if (registry == nullptr)
        return nullptr;
    return dynamic_cast<ZntPlugin*>(registry->findPlugin(uid));
}

void ZntModulator::postLinksChanged()
{
    const int count = linksModel.getNumLinks();
    if (auto* queue = getAsyncRunnableQueue())
        queue->postEvent<int>(&linksModel.dataChanged, count);
    else
        linksModel.dataChanged(count);
}

template <typename Init>
void ZntModulator::addLink(ZntPlugin* target, int parameter, int output, Init&& init)
{
    if (target == nullptr || parameter < 0 || parameter >= Tolvane::ModulationTarget::kMaxParameters || output < 0)
        return;
    int index = 0;
    {
        ScopedRenderSuspension suspension(getInstrument());
        index = linksModel.addLink();
        linksModel.setLinkTargetUid(index, target->getUid());
        linksModel.setLinkTargetSerial(index, target->getSerialNumber());
        linksModel.setLinkParameter(index, parameter);
        linksModel.setLinkSourceOutput(index, output);
        linksModel.setLinkRemovable(index, true);
        init(index);
    }
    postLinksChanged();
    bindFixedLink(target, parameter, index);
}

void ZntModulator::bindFixedLink(ZntPlugin* target, int parameter, int index)
{
    ScopedRenderSuspension suspension(getInstrument());
    auto sourceManager = readVoiceManager();
    ModulatorVoice* source = sourceManager && sourceManager->getPoolSize() > 0 ? asModulatorVoice(sourceManager->getPoolVoice(0)) : nullptr;

    Tolvane::ModulationTarget* destination = parameter == kBypass ? target->getBypassModulationProcessor(false) : nullptr;
    if (destination == nullptr)
    {
        // Only a global target has one voice every note shares.
        auto targetManager = target->readVoiceManager();
        if (!targetManager || targetManager->getPoolSize() != 1)
            return;
        destination = dynamic_cast<ZntVoice*>(targetManager->getVoice(0));
        if (destination == nullptr || source == nullptr)
            return;
        if (Tolvane::ModulationLink* link = source->popLinkRef())
            Tolvane::ModulationLinksModel::getLinkRef(link, source, destination, linksModel, index);
        return;
    }
    if (source == nullptr)
        return;
    if (Tolvane::ModulationLink* link = source->popLinkRef())
        Tolvane::ModulationLinksModel::getLinkRef(link, source, destination, linksModel, index);
}

void ZntModulator::addModulationLink(ZntPlugin* target, int parameter, int output)
{
    addLink(target, parameter, output, [&](int n) { linksModel.setLinkMode(n, target->isParameterBipolar(parameter) ? 1 : 0); });
}

void ZntModulator::addModulationLinkFromModel(const Tolvane::ModulationLinkModel& record)
{
    ZntPlugin* target = findModule(record.targetUid);
    if (record.parameterIndex < 0 || record.parameterIndex >= Tolvane::ModulationTarget::kMaxParameters || record.sourceOutput < 0
        || record.sourceOutput > INT32_MAX)
        return;
    addLink(target, static_cast<int>(record.parameterIndex), static_cast<int>(record.sourceOutput), [&](int n) {
        linksModel.setLinkMode(n, record.mode);
        linksModel.setLinkK(n, record.amount);
        linksModel.setLinkMax(n, record.max);
        linksModel.setLinkMin(n, record.min);
        linksModel.setLinkOneShot(n, record.oneShot);
        linksModel.setLinkEnabled(n, record.enabled);
        linksModel.setLinkRemovable(n, record.removable);
        linksModel.setLinkCurve(n, record.curve);
        linksModel.setLinkCurveAmount(n, record.curveAmount);
    });
}

void ZntModulator::removeModulationLink(int index)
{
    if (!hasLink(index))
        return;
    const std::int64_t id = linksModel.getLinkId(index);
    {
        ScopedRenderSuspension suspension(getInstrument());
        auto manager = readVoiceManager();
        if (manager)
            for (int i = 0, n = manager->getNumActiveVoices(); i < n; ++i)
                if (ModulatorVoice* voice = asModulatorVoice(manager->getVoice(i)))
                    // A voice holds one live link of the entry per target voice it reaches.
                    while (Tolvane::ModulationLink* link = voice->findLinkById(id))
                        link->unlink();
    }
    if (PluginEvents* hub = getEventHub())
        hub->linkRemoved(this, index);
    {
        ScopedRenderSuspension suspension(getInstrument());
        if (hasLink(index))
            linksModel.removeLink(index);
    }
    postLinksChanged();
}

void ZntModulator::removeAllModulationLinks()
{
    // Each answered request removes the last link. Without an answering (primary) instrument
    // a request removes nothing: then the links are removed here, so this always ends.
    if (PluginEvents* hub = getEventHub())
        while (linksModel.getNumLinks() > 0)
        {
            const int before = linksModel.getNumLinks();
            hub->linkRemovalRequested(this, before - 1);
            if (linksModel.getNumLinks() >= before)
                break;
        }
    while (linksModel.getNumLinks() > 0)
        removeModulationLink(linksModel.getNumLinks() - 1);
}

void ZntModulator::recreateLinks(ZntModulator* modulator, const Tolvane::ModulationLinksModel& links)
{
    if (modulator == nullptr)
        return;
    PluginEvents* hub = modulator->getEventHub();
    if (hub == nullptr)
        return;
    modulator->removeAllModulationLinks();
    for (int i = 0; i < links.getNumLinks(); ++i)
    {
        ZntPlugin* target = modulator->findModule(links.getLinkTargetUid(i));
        if (target == nullptr)
            continue;
        const int before = modulator->getNumLinks();
        hub->linkRequested(modulator, target, static_cast<int>(links.getLinkParameter(i)), static_cast<int>(links.getLinkSourceOutput(i)));
        Tolvane::ModulationLinksModel& model = modulator->linksModel;
        if (model.getNumLinks() == before)
            continue; // "ZntModulator::recreateLinks: failed to recreate a link between <modulator> and <target>"
        const int n = model.getNumLinks() - 1;
        model.setLinkK(n, links.getLinkK(i));
        model.setLinkMode(n, links.getLinkMode(i));
        model.setLinkEnabled(n, links.isLinkEnabled(i));
        model.setLinkOneShot(n, links.isLinkOneShot(i));
        model.setLinkMax(n, links.getLinkMax(i));
        model.setLinkMin(n, links.getLinkMin(i));
        model.setLinkRemovable(n, links.getLinkRemovable(i));
        model.setLinkCurve(n, links.getLinkCurve(i));
        model.setLinkCurveAmount(n, links.getLinkCurveAmount(i));
    }
}

void ZntModulator::onModuleChanged(ZntPlugin* module)
{
    if (module == nullptr || !linksModel.hasLinkWithUid(module->getUid()))
        return;
    if (!isGlobalLevel() && module->isGlobalLevel())
    {
        // Its rebuild destroyed the live links into its old voices already.
        {
            ScopedRenderSuspension suspension(getInstrument());
            linksModel.removeLinksOf(module->getUid());
        }
        postLinksChanged();
        return;
    }
    picojson::value state;
    linksModel.getState(state);
    Tolvane::ModulationLinksModel fresh;
    fresh.setState(state);
    recreateLinks(this, fresh);
}

void ZntModulator::onModuleRemoved(const std::string& uid)
{
    int removed = 0;
    {
        ScopedRenderSuspension suspension(getInstrument());
        removed = linksModel.removeLinksOf(uid);
    }
    if (removed > 0)
        postLinksChanged();
}

void ZntModulator::answerParameterLinksQuery(const std::string& uid, int parameter, std::vector<Tolvane::ModulationLinkModel>& records)
{
    for (int i = 0; i < linksModel.getNumLinks(); ++i)
    {
        if (linksModel.getLinkTargetUid(i) != uid || (parameter != -1 && linksModel.getLinkParameter(i) != parameter))
            continue;
        Tolvane::ModulationLinkModel record;
        record.secondText = getUid();
        record.targetUid = uid;
        record.parameterIndex = linksModel.getLinkParameter(i);
        record.sourceOutput = linksModel.getLinkSourceOutput(i);
        record.mode = linksModel.getLinkMode(i);
        record.enabled = linksModel.isLinkEnabled(i);
        record.amount = linksModel.getLinkK(i);
        record.min = linksModel.getLinkMin(i);
        record.max = linksModel.getLinkMax(i);
        record.oneShot = linksModel.isLinkOneShot(i);
        records.push_back(std::move(record));
    }
}

// Per-link setters -------------------------------------------------------------------------------

void ZntModulator::enableLink(int index, bool enabled)
{
    if (hasLink(index))
        linksModel.setLinkEnabled(index, enabled);
}

void ZntModulator::setLinkAmount(int index, float amount)
{
    if (hasLink(index))
        linksModel.setLinkK(index, amount);
}

void ZntModulator::setLinkMin(int index, float value)
{
    if (hasLink(index))
        linksModel.setLinkMin(index, value);
}

void ZntModulator::setLinkMax(int index, float value)
{
    if (hasLink(index))
        linksModel.setLinkMax(index, value);
}

void ZntModulator::setLinkMode(int index, int mode)
{
    if (hasLink(index))
        linksModel.setLinkMode(index, mode);
}

void ZntModulator::setLinkCurve(int index, int curve)
{
    if (hasLink(index))
        linksModel.setLinkCurve(index, curve);
}

void ZntModulator::setLinkCurveAmount(int index, float amount)
{
    if (hasLink(index))
        linksModel.setLinkCurveAmount(index, amount);
}

// Script methods ---------------------------------------------------------------------------------

void ZntModulator::checkScriptLink(int link) const
{
    if (!hasLink(link))
        throw ScriptError("link index " + std::to_string(link) + " out of range (" + std::to_string(getNumLinks()) + " links)");
}

void ZntModulator::scriptEnableLink(int link, bool enabled)
{
    checkScriptLink(link);
    linksModel.setLinkEnabled(link, enabled);
}

bool ZntModulator::scriptIsLinkEnabled(int link)
{
    checkScriptLink(link);
    return linksModel.isLinkEnabled(link);
}

float ZntModulator::scriptGetLinkAmount(int link)
{
    checkScriptLink(link);
    return linksModel.getLinkK(link);
}

void ZntModulator::scriptSetLinkAmount(int link, float amount)
{
    checkScriptLink(link);
    linksModel.setLinkK(link, amount);
}

int ZntModulator::scriptGetLinkSource(int link)
{
    checkScriptLink(link);
    return static_cast<int>(linksModel.getLinkSourceOutput(link));
}

std::string ZntModulator::scriptGetLinkTarget(int link)
{
    checkScriptLink(link);
    return linksModel.getLinkTargetUid(link);
}

int ZntModulator::scriptGetLinkTargetParameter(int link)
{
    checkScriptLink(link);
    return static_cast<int>(linksModel.getLinkParameter(link));
}

float ZntModulator::scriptGetLinkMin(int link)
{
    checkScriptLink(link);
    return linksModel.getLinkMin(link);
}

float ZntModulator::scriptGetLinkMax(int link)
{
    checkScriptLink(link);
    return linksModel.getLinkMax(link);
}

void ZntModulator::scriptSetLinkMin(int link, float value)
{
    checkScriptLink(link);
    linksModel.setLinkMin(link, value);
}

void ZntModulator::scriptSetLinkMax(int link, float value)
{
    checkScriptLink(link);
    linksModel.setLinkMax(link, value);
}

void ZntModulator::scriptSetLinkRange(int link, float min, float max)
{
    checkScriptLink(link);
    linksModel.setLinkMin(link, min);
    linksModel.setLinkMax(link, max);
    if (PluginEvents* hub = getEventHub())
        hub->linkRangeChanged(this, link);
}

int ZntModulator::scriptCreateLink(int output, const std::string& targetUid, int parameter)
{
    ZntPlugin* target = findModule(targetUid);
    if (target == nullptr)
        return -1;
    if (PluginEvents* hub = getEventHub())
        hub->linkRequested(this, target, parameter, output);
    return getNumLinks();
}

void ZntModulator::scriptRemoveLink(int link)
{
    checkScriptLink(link);
    if (!linksModel.getLinkRemovable(link))
        return;
    if (PluginEvents* hub = getEventHub())
        hub->linkRemovalRequested(this, link);
}
} // namespace Znt
