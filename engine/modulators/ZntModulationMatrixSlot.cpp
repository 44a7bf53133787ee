#include "engine/modulators/ZntModulationMatrixSlot.h"

#include "engine/instrument/InstrumentServices.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/modulators/LiveModules.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/ModulationSource.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/ValueTexts.h"
#include "kernel/VoiceManager.h"

#include <mutex>

namespace Znt
{
const ZntPluginInfo ZntModulationMatrixSlot::info{"@ModMatrixSlot", "Mod Matrix Slot", "Utility", 0x0016, 0, 0.1f};

bool ZntModulationMatrixSlot::registerType() { return registerModuleType<ZntUtility, ZntModulationMatrixSlot>(info); }

namespace
{
bool readFromInstrument(IModuleHost* host, std::string& text)
{
    ZntInstrument* instrument = host != nullptr ? host->asInstrument() : nullptr;
    return instrument != nullptr && instrument->getServices().readContentFile("", "modulationMatrixConfig.json", text);
}

std::mutex& configReaderMutex()
{
    static std::mutex m;
    return m;
}

ZntModulationMatrixSlot::ConfigReader& currentConfigReader()
{
    static ZntModulationMatrixSlot::ConfigReader reader = readFromInstrument;
    return reader;
}

inline int truncRound(float v, int steps) noexcept { return static_cast<int>(v * static_cast<float>(steps) + 0.5f); }
} // namespace

void ZntModulationMatrixSlot::setConfigReader(ConfigReader reader)
{
    std::lock_guard lock(configReaderMutex());
    currentConfigReader() = reader ? std::move(reader) : ConfigReader(readFromInstrument);
}

ZntModulationMatrixSlot* ZntModulationMatrixSlot::findLive(std::int64_t serial) { return LiveModules<ZntModulationMatrixSlot>::find(serial); }

// Construction ------------------------------------------------------------------------------------

ZntModulationMatrixSlot::ZntModulationMatrixSlot(IModuleHost* host, const std::string& uid) : ZntUtility(host, uid)
{
    readConfig();
    LiveModules<ZntModulationMatrixSlot>::add(getSerialNumber(), this);
}

ZntModulationMatrixSlot::~ZntModulationMatrixSlot() { LiveModules<ZntModulationMatrixSlot>::remove(getSerialNumber()); }

void ZntModulationMatrixSlot::readConfig()
{
    std::string text;
    {
        std::lock_guard lock(configReaderMutex());
        if (!currentConfigReader()(getInstrument(), text))
            return;
    }
    Tolvane::JsonObject config;
    if (!config.parse(text) || !config.getValue().is<picojson::object>())
        return;
    // Entries of the wrong kind read as absent; a "sources" or "targets" that is no array is empty.
    auto read = [&](const char* key, const char* indexKey, std::vector<Entry>& out) {
        const auto* list = Tolvane::Json::getAs<picojson::array>(config.getValue(), key);
        if (list == nullptr)
            return;
        for (const picojson::value& item : *list)
        {
            Entry e;
            if (item.is<picojson::object>())
            {
                e.uid = Tolvane::Json::getString(item, "uid", "");
                e.index = Tolvane::Json::getInt(item, indexKey, 0);
            }
            out.push_back(std::move(e));
        }
    };
    read("sources", "output", sources);
    read("targets", "param", targets);
}

void ZntModulationMatrixSlot::start()
{
    ZntUtility::start();
    if (PluginEvents* hub = getEventHub())
    {
        subscribe(hub->linkRemoved, [this](ZntModulator* modulator, int index) { onLinkRemoved(modulator, index); });
        // A removed source or target takes the selection with it: the slot keeps no pointer to
        // a module that is about to be destroyed.
        subscribe(hub->moduleRemoved, [this](const std::string& uid) {
            ZntModulator* source = sourceModulator.load();
            if ((source != nullptr && source->getUid() == uid) || (targetModule != nullptr && targetModule->getUid() == uid))
            {
                linkNumber = -1;
                select({}, {});
            }
        });
    }
}

// Parameters ----------------------------------------------------------------------------------------

std::string ZntModulationMatrixSlot::getParameterName(int index)
{
    static const char* const names[] = {"Source", "Target", "Mode", "Min", "Max", "Amount", "Enabled", "Shaper", "Shaper Amount"};
    if (index >= kSource && index < kNumParameters)
        return names[index - kSource];
    return index < kSource ? ZntUtility::getParameterName(index) : std::string();
}

float ZntModulationMatrixSlot::getParameterDefaultValue(int index)
{
    switch (index)
    {
    case kMax:
    case kAmount:
    case kEnabled:
    case kShaperAmount: return 1.0f;
    default: return index < kSource ? ZntUtility::getParameterDefaultValue(index) : 0.0f;
    }
}

std::string ZntModulationMatrixSlot::parameterValueToText(int index, float value)
{
    switch (index)
    {
    case kSource: return getSourceText(choiceOf(value, getNumSources()));
    case kTarget: return getTargetText(choiceOf(value, getNumTargets()));
    case kMode: return Tolvane::ModulationSource::getSourceModeName(truncRound(value, 5));
    case kEnabled: return Tolvane::formatOnOff(value);
    case kShaper: return Tolvane::ModulationSource::getCurveName(truncRound(value, 14));
    default: return ZntUtility::parameterValueToText(index, value);
    }
}

std::unique_ptr<Tolvane::IVoiceManager> ZntModulationMatrixSlot::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 0);
}

// Choices -------------------------------------------------------------------------------------------

int ZntModulationMatrixSlot::choiceOf(float value, int entries) noexcept
{
    // Clamped as a float first: a non-finite or huge value never reaches the conversion.
    const float position = value * static_cast<float>(entries) + 0.5f;
    if (!(position >= 0.0f))
        return 0;
    return position >= static_cast<float>(entries) ? entries : static_cast<int>(position);
}

ZntPlugin* ZntModulationMatrixSlot::findModule(const std::string& uid) const
{
    PluginsRegistryHolder* registry = const_cast<ZntModulationMatrixSlot*>(this)->getUidRegistry();
    return registry != nullptr && !uid.empty() ? dynamic_cast<ZntPlugin*>(registry->findPlugin(uid)) : nullptr;
}

ZntModulationMatrixSlot::Choice<ZntModulator> ZntModulationMatrixSlot::resolveSource(int choice) const
{
    if (choice <= 0 || choice > getNumSources())
        return {};
    const Entry& e = sources[static_cast<std::size_t>(choice - 1)];
    auto* modulator = dynamic_cast<ZntModulator*>(findModule(e.uid));
    if (modulator == nullptr || e.index < INT32_MIN || e.index > INT32_MAX)
        return {};
    return {modulator, static_cast<int>(e.index)};
}

ZntModulationMatrixSlot::Choice<ZntPlugin> ZntModulationMatrixSlot::resolveTarget(int choice) const
{
    if (choice <= 0 || choice > getNumTargets())
        return {};
    const Entry& e = targets[static_cast<std::size_t>(choice - 1)];
    ZntPlugin* module = findModule(e.uid);
    if (module == nullptr || e.index < INT32_MIN || e.index > INT32_MAX)
        return {};
    return {module, static_cast<int>(e.index)};
}

std::string ZntModulationMatrixSlot::getSourceText(int choice) const
{
    const Choice<ZntModulator> source = resolveSource(choice);
    if (source.module == nullptr)
        return "None";
    if (source.module->getNumModulationOutputs() == 1)
        return source.module->getInstanceName();
    return source.module->getInstanceName() + ":" + source.module->getModulationOutputName(source.index);
}

std::string ZntModulationMatrixSlot::getTargetText(int choice) const
{
    const Choice<ZntPlugin> target = resolveTarget(choice);
    if (target.module == nullptr)
        return "None";
    return target.module->getInstanceName() + ":" + target.module->getParameterName(target.index);
}

// State ---------------------------------------------------------------------------------------------

void ZntModulationMatrixSlot::getState(picojson::value& out)
{
    ZntUtility::getState(out);
    if (out.is<picojson::object>())
        out.get<picojson::object>()["linkNumber"] = picojson::value(linkNumber.load());
}

bool ZntModulationMatrixSlot::setState(const picojson::value& value)
{
    suppressParameterHandling = true;
    const auto* stored = Tolvane::Json::getAs<std::int64_t>(value, "linkNumber");
    storedLinkNumber = stored != nullptr ? *stored : -1;
    linkNumber = -1;
    const bool result = ZntUtility::setState(value);
    suppressParameterHandling = false;
    return result;
}

void ZntModulationMatrixSlot::syncParameterCache(bool fromVoices)
{
    suppressParameterHandling = true;
    ZntUtility::syncParameterCache(fromVoices);
    const Choice<ZntModulator> source = resolveSource(choiceOf(getParameterValue(kSource), getNumSources()));
    const Choice<ZntPlugin> target = resolveTarget(choiceOf(getParameterValue(kTarget), getNumTargets()));
    sourceModulator = source.module;
    sourceOutput = source.index;
    targetModule = target.module;
    targetParameter = target.index;
    if (fromVoices && storedLinkNumber != -1)
    {
        // The source re-creates its saved links in this pass; make sure it has before the stored
        // number is checked against them.
        if (source.module != nullptr && source.module->hasPendingLinks())
            source.module->syncParameterCache(true);
        linkNumber = ownsLinkAt(storedLinkNumber) ? storedLinkNumber : -1;
        storedLinkNumber = -1;
    }
    suppressParameterHandling = false;
}

bool ZntModulationMatrixSlot::ownsLinkAt(std::int64_t index) const
{
    ZntModulator* modulator = sourceModulator.load();
    if (modulator == nullptr || targetModule == nullptr || index < 0 || index >= modulator->getNumLinks())
        return false;
    const auto& model = modulator->getLinksModel();
    const int i = static_cast<int>(index);
    return model.getLinkTargetUid(i) == targetModule->getUid() && model.getLinkParameter(i) == targetParameter
           && model.getLinkSourceOutput(i) == sourceOutput;
}

// Link handling -------------------------------------------------------------------------------------

void ZntModulationMatrixSlot::handleParameterChange(int index, float value) noexcept
{
    if (suppressParameterHandling.load(std::memory_order_relaxed) || index < kSource || index >= kNumParameters)
        return;
    if (index == kSource || index == kTarget)
    {
        IModuleHost* host = getInstrument();
        if (host != nullptr && host->isLoadingPreset())
        {
            try
            {
                updateLink();
            }
            catch (...)
            {
            }
            return;
        }
        PluginEvents* hub = getEventHub();
        // A fixed record: the serial names the slot, looked up when the record runs.
        if (hub == nullptr || !hub->postToMainThread(&ZntModulationMatrixSlot::runUpdate, reinterpret_cast<void*>(static_cast<std::intptr_t>(getSerialNumber())), nullptr))
            droppedPosts.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    ZntModulator* modulator = sourceModulator.load();
    const std::int64_t link = linkNumber.load();
    if (modulator == nullptr || link < 0)
        return;
    const int i = static_cast<int>(link);
    switch (index)
    {
    case kMode: modulator->setLinkMode(i, truncRound(value, 5)); break;
    case kMin: modulator->setLinkMin(i, value); break;
    case kMax: modulator->setLinkMax(i, value); break;
    case kAmount: modulator->setLinkAmount(i, value); break;
    case kEnabled: modulator->enableLink(i, value > 0.5f); break;
    case kShaper: modulator->setLinkCurve(i, truncRound(value, 14)); break;
    case kShaperAmount: modulator->setLinkCurveAmount(i, value); break;
    default: break;
    }
}

void ZntModulationMatrixSlot::runUpdate(void* serial, void*)
{
    if (ZntModulationMatrixSlot* slot = findLive(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(serial))))
        slot->updateLink();
}

void ZntModulationMatrixSlot::select(Choice<ZntModulator> source, Choice<ZntPlugin> target)
{
    sourceModulator = source.module;
    sourceOutput = source.index;
    targetModule = target.module;
    targetParameter = target.index;
}

void ZntModulationMatrixSlot::updateLink()
{
    const Choice<ZntModulator> source = resolveSource(choiceOf(getParameterValue(kSource), getNumSources()));
    const Choice<ZntPlugin> target = resolveTarget(choiceOf(getParameterValue(kTarget), getNumTargets()));
    const Choice<ZntModulator> current{sourceModulator.load(), sourceOutput};
    const Choice<ZntPlugin> currentTarget{targetModule, targetParameter};
    PluginEvents* hub = getEventHub();
    const bool same = source == current && target == currentTarget;
    if (!same && linkNumber.load() != -1)
    {
        if (hub != nullptr && current.module != nullptr)
            hub->linkRemovalRequested(current.module, static_cast<int>(linkNumber.load()));
        select({}, {});
        linkNumber = -1;
    }
    if (source.module == nullptr || target.module == nullptr)
    {
        select(source, target);
        return;
    }
    if (same && linkNumber.load() != -1)
        return;

    Tolvane::ModulationLinkModel model;
    model.enabled = getParameterValue(kEnabled) > 0.5f;
    model.removable = false;
    model.amount = getParameterValue(kAmount);
    model.min = getParameterValue(kMin);
    model.max = getParameterValue(kMax);
    model.mode = truncRound(getParameterValue(kMode), 5);
    model.oneShot = false;
    model.curve = truncRound(getParameterValue(kShaper), 14);
    model.curveAmount = getParameterValue(kShaperAmount);
    model.secondText = source.module->getUid();
    model.targetUid = target.module->getUid();
    model.parameterIndex = target.index;
    model.sourceOutput = source.index;
    const int before = source.module->getNumLinks();
    if (hub != nullptr)
        hub->linkRecordRequested(model);
    // Without a handler that appended the link, the slot owns none and asks again next time.
    linkNumber = source.module->getNumLinks() == before + 1 ? before : -1;
    select(source, target);
}

void ZntModulationMatrixSlot::onLinkRemoved(ZntModulator* modulator, int index)
{
    const std::int64_t link = linkNumber.load();
    if (modulator == nullptr || modulator != sourceModulator.load() || link < 0)
        return;
    if (index == link)
    {
        linkNumber = -1;
        select({}, {});
    }
    else if (index < link)
    {
        linkNumber = link - 1;
    }
}
} // namespace Znt
