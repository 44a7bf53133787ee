// The instrument's state document (full and parameter forms), presets and internal presets.
#include "engine/content/ZntExpansion.h"
#include "engine/instrument/JsonHasMember.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntInstrumentParameters.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/EffectsBus.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/StatePrefetch.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntUtility.h"
#include "kernel/AlertBoxes.h"
#include "kernel/Configuration.h"
#include "kernel/VstPlugin.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Znt
{
namespace
{
/** Buses an "fxBuses" array may create; further elements are ignored. */
constexpr std::size_t kMaxFxBuses = 64;
/** Records the link pool may grow to after a load. */
constexpr std::int64_t kMaxLinkPool = std::int64_t{1} << 22;

const picojson::value& descriptionOf(const InstrumentProject* project)
{
    static const picojson::value none;
    return project != nullptr ? project->description : none;
}

/** Restores a value when the scope ends, also when an exception leaves. */
template <typename T>
class ValueRestorer
{
public:
    ValueRestorer(T& target, T during) : target(target), saved(target) { target = during; }
    ~ValueRestorer() { target = saved; }
    ValueRestorer(const ValueRestorer&) = delete;
    ValueRestorer& operator=(const ValueRestorer&) = delete;

private:
    T& target;
    T saved;
};

/** Finishes a full load even when a module's reader throws: racks leave their busy state and
    instrumentChanged is enabled again. */
class FullLoadScope
{
public:
    FullLoadScope(ZntInstrument& instrument) : instrument(instrument), wasEnabled(instrument.instrumentChanged.isEnabled())
    {
        instrument.instrumentChanged.setEnabled(false);
        setBusy(true);
    }
    ~FullLoadScope()
    {
        setBusy(false);
        instrument.instrumentChanged.setEnabled(wasEnabled);
    }
    FullLoadScope(const FullLoadScope&) = delete;
    FullLoadScope& operator=(const FullLoadScope&) = delete;

    void setBusy(bool busy) noexcept
    {
        instrument.getLayers().setBusy(busy);
        instrument.getEffects().setBusy(busy);
        instrument.getModulators().setBusy(busy);
        instrument.getMidiPlayers().setBusy(busy);
        instrument.getUtilities().setBusy(busy);
    }

private:
    ZntInstrument& instrument;
    bool wasEnabled;
};

/** A float read from JSON: a value beyond the float range gives def, not an infinity. */
bool readFloat(const picojson::value& value, float& out) noexcept
{
    double d = 0.0;
    if (value.is<std::int64_t>())
        d = static_cast<double>(value.get<std::int64_t>());
    else if (value.is<double>())
        d = value.get<double>();
    else
        return false;
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(d);
    return true;
}

template <typename Rack>
void attachAll(Rack& rack, ZntInstrument* instrument)
{
    rack.forEach([instrument](ZntPlugin* m) { m->setInstrument(instrument); });
}
} // namespace

// Services ------------------------------------------------------------------------------------------

void ZntInstrument::setServices(InstrumentServices* newServices) noexcept
{
    services = newServices;
}

InstrumentServices& ZntInstrument::getServices() noexcept
{
    if (services != nullptr)
        return *services;
    if (ownServices == nullptr)
        ownServices = std::make_unique<InstrumentServices>();
    return *ownServices;
}

// Writing --------------------------------------------------------------------------------------------

void ZntInstrument::getState(picojson::value& state)
{
    InstrumentServices& s = getServices();
    s.drainCallbackQueue();
    s.drainRunnableQueue();
    Tolvane::LocalEvents* hub = getEventsHub();
    if (hub != nullptr)
        hub->stateBusy(true);
    try
    {
        getState(state, s.savePresetsAsParameters());
    }
    catch (...)
    {
        if (hub != nullptr)
            hub->stateBusy(false);
        throw;
    }
    if (hub != nullptr)
        hub->stateBusy(false);
}

void ZntInstrument::getState(picojson::value& state, bool parametersOnly)
{
    if (!state.is<picojson::object>())
        state = picojson::value(picojson::object{});
    if (!hasState)
        return;
    Tolvane::InternalPlugin::getState(state);
    const picojson::value& description = descriptionOf(project);
    auto& o = state.get<picojson::object>();
    o["pluginVersion"] = picojson::value(Tolvane::Json::getInt(description, "vendorVersion", 1));
    o["patchFormatVersion"] = picojson::value(Tolvane::Json::getInt(description, "patchFormatVersion", 1));
    o["templateVersion"] = picojson::value(templateVersion);
    o["sourceProject"] = picojson::value(Tolvane::Json::getString(description, "vstid", ""));
    if (!internalPresetPath.empty())
        o["presetOrigin"] = picojson::value(internalPresetPath);

    if (parametersOnly)
    {
        InstrumentServices& s = getServices();
        picojson::array params;
        for (int i = 0, n = s.getEngineParameterCount(); i < n; ++i)
            params.push_back(Tolvane::Json::number(s.getEngineParameter(i)));
        o["params"] = picojson::value(std::move(params));
        const auto* panels = Tolvane::Json::getAs<picojson::array>(description, "saveSettingsForPanels");
        if (panels == nullptr)
            return;
        picojson::array extra;
        for (const picojson::value& uid : *panels)
        {
            if (!uid.is<std::string>())
                continue;
            auto* module = dynamic_cast<ZntPlugin*>(findPlugin(uid.get<std::string>()));
            if (module == nullptr || module->getSettings() == nullptr)
                continue;
            picojson::value settingsState(picojson::object{});
            module->getSettings()->getState(settingsState);
            picojson::object entry;
            entry["uid"] = picojson::value(module->getUid());
            entry["settings"] = std::move(settingsState);
            extra.push_back(picojson::value(std::move(entry)));
        }
        o["extraSettings"] = picojson::value(std::move(extra));
        return;
    }

    o["pitchBendRangeUp"] = picojson::value(bendRangeUp);
    o["pitchBendRangeDown"] = picojson::value(bendRangeDown);
    o["pitchBendSmoothSteps"] = picojson::value(bendSmoothSteps);
    o["stash"] = picojson::value(stash);
    layers.getState(o["layers"]);
    effects.getState(o["fxs"]);
    modulators.getState(o["mods"]);
    midiPlayers.getState(o["midiPlayers"]);
    utilities.getState(o["utilities"]);
    picojson::array tagList;
    for (const std::string& tag : tags)
        tagList.push_back(picojson::value(tag));
    o["tags"] = picojson::value(std::move(tagList));
    if (!comments.empty())
        o["comments"] = picojson::value(comments);
    picojson::value scale(picojson::object{});
    tuningScale.getState(scale);
    o["tuningScale"] = std::move(scale);
    // Engine parameters that no module of this state holds keep their values here, so a host's
    // value survives a save and reopen in a preset without the module it would drive.
    if (picojson::object unbound = getServices().getUnboundParameterValues(); !unbound.empty())
        o["unboundParams"] = picojson::value(std::move(unbound));
}

bool ZntInstrument::getInternalPresetState(picojson::value& state)
{
    if (!internalPresetPath.empty())
    {
        if (!state.is<picojson::object>())
            state = picojson::value(picojson::object{});
        state.get<picojson::object>()["internalPresetPath"] = picojson::value(internalPresetPath);
        return true;
    }
    getState(state);
    return false;
}

// Reading --------------------------------------------------------------------------------------------

namespace
{
/** A state's "presetOrigin": a content path that stays inside its pack ("<id>:" may lead it),
    else empty. */
std::string presetOriginOf(const picojson::value& state)
{
    const auto* text = Tolvane::Json::getAs<std::string>(state, "presetOrigin");
    if (text == nullptr || text->size() > 1024)
        return {};
    std::string path = *text;
    if (path.size() >= 7 && path.front() == '<' && path.compare(5, 2, ">:") == 0)
        path.erase(0, 7);
    return !path.empty() && isContentRelativePathSafe(path) ? *text : std::string();
}
} // namespace

bool ZntInstrument::setState(const picojson::value& state)
{
    return loadPreset(state);
}

namespace
{
/** The objects with a "path" (module states) in value, up to limit, clones not counted. */
std::size_t distinctModuleStates(const picojson::value& value, std::size_t limit)
{
    std::size_t count = 0;
    if (value.is<picojson::array>())
    {
        for (const picojson::value& element : value.get<picojson::array>())
            if ((count += distinctModuleStates(element, limit - count)) >= limit)
                return limit;
        return count;
    }
    if (!value.is<picojson::object>())
        return 0;
    count = Tolvane::Json::find(value, "path") != nullptr ? 1 : 0;
    for (const auto& [key, member] : value.get<picojson::object>())
        if (count >= limit || (count += distinctModuleStates(member, limit - count)) >= limit)
            return limit;
    return std::min(count, limit);
}

/** The module states a rack would make of list without its clones (an element without a "path"
    makes none), up to limit. */
std::size_t rackModuleStates(const picojson::value* list, std::size_t limit)
{
    if (list == nullptr || !list->is<picojson::array>())
        return 0;
    std::size_t count = 0;
    for (const picojson::value& element : list->get<picojson::array>())
        if (element.is<picojson::object>() && Tolvane::Json::find(element, "path") != nullptr)
            if ((count += distinctModuleStates(element, limit - count)) >= limit)
                return limit;
    return count;
}
} // namespace

std::string ZntInstrument::describeOversizedModuleList(const picojson::value& state)
{
    constexpr std::size_t bound = Tolvane::InternalPluginRack<ZntLayer>::kMaxModules;
    const auto over = [](const picojson::value* list) { return rackModuleStates(list, bound + 1) > bound; };
    const auto refusal = [](const std::string& what) {
        return "This preset was not loaded: " + what + " more than " + std::to_string(bound)
               + " modules, the most one list may hold (counting the modules inside them)";
    };
    const struct
    {
        const char* key;
        const char* what;
    } instrumentLists[] = {{"mods", "its modulators make"}, {"midiPlayers", "its MIDI players make"},
                           {"utilities", "its utilities make"}, {"fxs", "its effects make"}};
    for (const auto& list : instrumentLists)
        if (over(Tolvane::Json::find(state, list.key)))
            return refusal(list.what);
    const picojson::value* layerStates = Tolvane::Json::find(state, "layers");
    if (!over(layerStates))
        return {};
    // Name the layer and its largest list where one layer cannot fit alone.
    const struct
    {
        const char* key;
        const char* what;
    } layerLists[] = {{"oscs", "oscillators"},        {"mods", "modulators"}, {"gmods", "global modulators"},
                      {"fxs", "effects"},             {"filters", "filters"}, {"midiPlayers", "MIDI players"}};
    const auto& elements = layerStates->get<picojson::array>();
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        const picojson::value one(picojson::array{elements[i]});
        if (!over(&one))
            continue;
        std::string name;
        for (const char c : Tolvane::Json::getString(elements[i], "uid", "").substr(0, 80))
            name += c >= 0x20 && c < 0x7F ? c : '?';
        const std::string layer = name.empty() ? "layer " + std::to_string(i + 1) : "layer \"" + name + "\"";
        const char* largest = nullptr;
        std::size_t most = 0;
        for (const auto& list : layerLists)
            if (const picojson::value* member = Tolvane::Json::find(elements[i], list.key))
                if (const std::size_t count = distinctModuleStates(*member, bound + 1); count > most)
                {
                    most = count;
                    largest = list.what;
                }
        return refusal(largest != nullptr ? "the " + std::string(largest) + " of " + layer + " make, with the layer,"
                                          : layer + " makes");
    }
    return refusal("its layers make, together with what they hold,");
}

bool ZntInstrument::loadPreset(const picojson::value& state)
{
    ValueRestorer<bool> loading(loadingPreset, true);
    ++presetLoadCount;
    InstrumentServices& s = getServices();
    s.drainRunnableQueue();

    if (const picojson::value* path = Tolvane::Json::find(state, "internalPresetPath"))
    {
        // An internal preset that names another one is not followed: a preset naming itself
        // would otherwise recurse without end.
        if (!path->is<std::string>() || internalPresetDepth > 0)
            return false;
        return loadInternalPreset(path->get<std::string>());
    }
    internalPresetPath.clear();

    const auto* typeId = Tolvane::Json::getAs<std::string>(state, "path");
    if (typeId == nullptr || *typeId != "@ZntInstrument")
        return false;
    // The preset a saved sound came from. A preset file loaded by name names its own file
    // afterwards (loadInternalPreset); a state without the key names none, as before.
    const std::string origin = presetOriginOf(state);

    InstrumentEvents& events = s.events;
    if (jsonHasMember<picojson::array>(state, "params"))
    {
        {
            ScopedSuspension suspension(*this);
            events.instrumentStateChanged();
            applyParametersState(state);
            audio.notePresetLoaded();
            internalPresetPath = origin;
            events.instrumentStateChanged();
        }
        if (!isRenderSuspended())
            showPendingWarning();
        return true;
    }

    // The template test comes before anything changes, and its alert is shown while the
    // render runs: a refused preset leaves the current sound as it is.
    const std::string version = jsonHasMember<std::string>(state, "templateVersion") ? state.get("templateVersion").get<std::string>() : "0";
    if (!checkTemplateVersion(version))
    {
        Tolvane::showAlert("Error", "This preset is not compatible with this plugin version", 1, false);
        return false;
    }
    // A list past the racks' bound would lose modules (a whole layer, where its contents
    // overflow): the preset is refused whole instead, and the current sound stays.
    if (const std::string oversized = describeOversizedModuleList(state); !oversized.empty())
    {
        Tolvane::showAlert("Error", oversized, 1, false);
        return false;
    }

    // From here until the new modules are in, the audio thread notes the keys struck: the swap
    // cuts every voice, and those still down then strike again (followPresetLoads).
    struct LoadFollowed
    {
        std::atomic<std::uint64_t>& ended;
        bool over = false;
        void end()
        {
            if (!over)
                ended.fetch_add(1);
            over = true;
        }
        ~LoadFollowed() { end(); }
    } followed{loadsEnded};
    loadsBegun.fetch_add(1);
    // What the new modules will load (a wavetable's tables) is made now, while the old sound
    // still plays: the render is held off only for the swap.
    const auto prefetched = StatePrefetch::run(state, this);
    {
        // The host's threads read these bindings between blocks: they are dropped only while no
        // block and no host parameter change is in flight.
        ScopedSuspension suspension(*this);
        s.forgetParameterBindings();
    }
    Tolvane::LocalEvents* hub = getEventsHub();
    if (hub != nullptr)
        hub->stateBusy(true);
    events.instrumentStateChanged();
    s.drainCallbackQueue();
    bool result = false;
    try
    {
        removeAllModules(true);
        ScopedSuspension suspension(*this);
        killAllVoices();
        audio.resetNoteCounts();
        result = setState(state, getEventHub());
        if (result)
        {
            audio.notePresetLoaded();
            internalPresetPath = origin;
        }
        // Still under the suspension: the first block after it strikes the noted keys, and
        // keys struck later play on the new modules as ever.
        followed.end();
    }
    catch (...)
    {
        if (hub != nullptr)
            hub->stateBusy(false);
        throw;
    }
    postInstrumentChanged(false);
    events.instrumentStateChanged();
    if (hub != nullptr)
        hub->stateBusy(false);
    if (!isRenderSuspended())
        showPendingWarning();
    return result;
}

bool ZntInstrument::setState(const picojson::value& state, PluginEvents*)
{
    if (!state.is<picojson::object>())
        return false;
    const std::string version = jsonHasMember<std::string>(state, "templateVersion") ? state.get("templateVersion").get<std::string>() : "0";
    if (!checkTemplateVersion(version))
        return false;
    templateVersion = version;

    InstrumentServices& s = getServices();
    bool result = false;
    {
        FullLoadScope scope(*this);
        setSoloLayer(nullptr);
        soloCount.store(0, std::memory_order_relaxed);
        pendingLinks = 0;

        layers.clearPlugins();
        effects.clearPlugins();
        modulators.clearPlugins();
        midiPlayers.clearPlugins();
        utilities.clearPlugins();
        replaceUid("Instrument");

        stash = Tolvane::Json::getString(state, "stash", "");
        sourceProject = Tolvane::Json::getString(state, "sourceProject", "");

        if (const auto* mods = Tolvane::Json::find(state, "mods"); mods != nullptr && mods->is<picojson::array>())
        {
            modulators.setState(*mods);
            attachAll(modulators, this);
        }
        if (const auto* players = Tolvane::Json::find(state, "midiPlayers"); players != nullptr && players->is<picojson::array>())
        {
            midiPlayers.setState(*players);
            attachAll(midiPlayers, this);
        }
        if (const auto* utils = Tolvane::Json::find(state, "utilities"); utils != nullptr && utils->is<picojson::array>())
        {
            utilities.setState(*utils);
            attachAll(utilities, this);
        }
        if (const auto* fxs = Tolvane::Json::find(state, "fxs"))
        {
            effects.setState(*fxs);
            attachAll(effects, this);
        }
        if (const auto* buses = Tolvane::Json::getAs<picojson::array>(state, "fxBuses"))
        {
            for (std::size_t i = 0; i < std::min(buses->size(), kMaxFxBuses); ++i)
            {
                const std::string name = "Bus" + std::to_string(i + 1);
                ZntEffect* created = effects.addPluginToFront("@FxBus", name);
                if (auto* bus = dynamic_cast<EffectsBus*>(created))
                {
                    bus->setInstrument(this);
                    bus->loadFromBusArrayElement((*buses)[i], name);
                }
            }
        }
        if (const auto* layerStates = Tolvane::Json::find(state, "layers"); layerStates != nullptr && layerStates->is<picojson::array>())
        {
            layers.setState(*layerStates);
            attachAll(layers, this);
        }

        // A document without "uid" keeps the uid "Instrument" and still restores the rest.
        if (jsonHasMember<std::string>(state, "uid"))
            result = Tolvane::InternalPlugin::setState(state);
        else
            result = applyPresetState(state, true);

        const ModuleProjectSettings* settings = getProjectSettings();
        const std::int64_t maxPolyphony = settings != nullptr ? settings->maxPolyphony : 64;
        const std::int64_t wanted = std::min<std::int64_t>((maxPolyphony + 4) * pendingLinks, kMaxLinkPool);
        const std::int64_t needed = wanted - static_cast<std::int64_t>(linkPool.getTotalCount());
        if (needed > 0)
            linkPool.grow(static_cast<std::size_t>(needed));
        pendingLinks = 0;

        syncParameterCaches();

        const picojson::value& description = descriptionOf(project);
        if (!bendLocked)
        {
            const std::int64_t single = Tolvane::Json::getInt(description, "pitchBendRange", 12);
            const std::int64_t defaultUp = Tolvane::Json::getInt(description, "pitchBendRangeUp", single);
            const std::int64_t defaultDown = Tolvane::Json::getInt(description, "pitchBendRangeDown", single);
            const bool hasSingle = jsonHasMember<std::int64_t>(state, "pitchBendRange");
            const std::int64_t stateSingle = hasSingle ? state.get("pitchBendRange").get<std::int64_t>() : 0;
            bendRangeUp = jsonHasMember<std::int64_t>(state, "pitchBendRangeUp") ? state.get("pitchBendRangeUp").get<std::int64_t>()
                                                                                   : (hasSingle ? stateSingle : defaultUp);
            bendRangeDown = jsonHasMember<std::int64_t>(state, "pitchBendRangeDown")
                                ? state.get("pitchBendRangeDown").get<std::int64_t>()
                                : (hasSingle ? stateSingle : defaultDown);
            // bounded as read: up to four octaves of bend, up to 4096 smoothing steps
            bendRangeUp = std::clamp<std::int64_t>(bendRangeUp, 0, 48);
            bendRangeDown = std::clamp<std::int64_t>(bendRangeDown, 0, 48);
            if (jsonHasMember<std::int64_t>(state, "pitchBendSmoothSteps"))
            {
                bendSmoothSteps = std::clamp<std::int64_t>(state.get("pitchBendSmoothSteps").get<std::int64_t>(), 0, 4096);
                bendSmoothStepsInverse = bendSmoothSteps != 0 ? 1.0f / static_cast<float>(bendSmoothSteps) : 0.0f;
            }
            else
            {
                bendSmoothSteps = 64;
                bendSmoothStepsInverse = 0.015625f;
            }
            if (Tolvane::Configuration* configuration = findConfiguration())
            {
                configuration->setInt("bendUp", static_cast<int>(bendRangeUp));
                configuration->setInt("bendDown", static_cast<int>(bendRangeDown));
                configuration->setInt("bendSteps", static_cast<int>(bendSmoothSteps));
            }
            // The layers read the bend through the audio road's settings.
            PitchBendSettings& bend = audio.getPitchBendSettings();
            bend.rangeUp = static_cast<std::int32_t>(std::clamp<std::int64_t>(bendRangeUp, 0, 48));
            bend.rangeDown = static_cast<std::int32_t>(std::clamp<std::int64_t>(bendRangeDown, 0, 48));
            bend.setSteps(static_cast<std::int32_t>(std::clamp<std::int64_t>(bendSmoothSteps, 0, 4096)));
        }

        if (!tuningLocked)
        {
            // A partial scale object reads over equal temperament, not over the previous scale.
            tuningScale.setEqualTemperament();
            if (const auto* scale = Tolvane::Json::find(state, "tuningScale"); scale != nullptr && scale->is<picojson::object>())
                tuningScale.setState(*scale);
        }

        // Upgrades: one event per format step. A stored version below 0 counts from 0, so an
        // outside document cannot ask for billions of steps.
        const std::int64_t current = Tolvane::Json::getInt(description, "patchFormatVersion", 1);
        std::int64_t stored = jsonHasMember<std::int64_t>(state, "patchFormatVersion") ? state.get("patchFormatVersion").get<std::int64_t>() : 1;
        stored = std::max<std::int64_t>(stored, 0);
        if (stored < current && s.events.patchFormatUpgrade.isEnabled())
            for (std::int64_t v = stored + 1; v <= current; ++v)
                s.events.patchFormatUpgrade(static_cast<int>(v));

        tags.clear();
        if (const auto* tagList = Tolvane::Json::getAs<picojson::array>(state, "tags"))
            for (const picojson::value& tag : *tagList)
                if (tag.is<std::string>())
                    tags.push_back(tag.get<std::string>());
        comments = Tolvane::Json::getString(state, "comments", "");

        scope.setBusy(false);
        if (!tuningLocked)
            s.events.tuningChanged(this);
        hasState = true;
        // A restored state plays as it did in the instance that saved it, from its first block.
        requestFreshStart();
        s.bindParameters(*this);
        if (const auto* unbound = Tolvane::Json::getAs<picojson::object>(state, "unboundParams"))
            s.setUnboundParameterValues(*unbound);
    }
    return result;
}

void ZntInstrument::setParametersFromList(const picojson::value& list)
{
    Tolvane::InternalPlugin::setParametersFromList(list);
    boundParameterValues(getNumParameters());
}

void ZntInstrument::applyParametersState(const picojson::value& state)
{
    InstrumentServices& s = getServices();
    s.drainCallbackQueue();
    audio.resetNoteCounts();
    if (s.reloadInitialTemplateWhenReceivingPreset())
        refreshProjectSettings();

    const int count = s.getEngineParameterCount();
    const auto* params = Tolvane::Json::getAs<picojson::array>(state, "params");
    const int n = params != nullptr ? static_cast<int>(std::min<std::size_t>(params->size(), static_cast<std::size_t>(std::max(count, 0)))) : 0;
    for (int i = 0; i < n; ++i)
    {
        // Other kinds are skipped; a number beyond the float range takes the default.
        const picojson::value& element = (*params)[static_cast<std::size_t>(i)];
        float value = 0.0f;
        if (readFloat(element, value))
            s.setEngineParameter(i, std::clamp(value, 0.0f, 1.0f));
        else if (element.is<double>())
            s.setEngineParameter(i, s.getEngineParameterDefault(i, *this));
    }
    for (int i = n; i < count; ++i)
        s.setEngineParameter(i, s.getEngineParameterDefault(i, *this));

    if (const auto* extra = Tolvane::Json::getAs<picojson::array>(state, "extraSettings"))
    {
        for (const picojson::value& element : *extra)
        {
            const auto* uid = Tolvane::Json::getAs<std::string>(element, "uid");
            const auto* settingsState = Tolvane::Json::find(element, "settings");
            if (uid == nullptr || settingsState == nullptr || !settingsState->is<picojson::object>())
                continue;
            auto* module = dynamic_cast<ZntPlugin*>(findPlugin(*uid));
            if (module != nullptr && module->getSettings() != nullptr)
                module->getSettings()->setState(*settingsState);
        }
    }
    hasState = true;
    audio.requestTick();
    s.clearPendingParameterChanges();

    // The modules stay: their running voices take the preset's values now.
    std::vector<ZntPlugin*> modules;
    forEach([this, &modules](Tolvane::InternalPlugin* plugin) {
        if (plugin != this)
            if (auto* module = dynamic_cast<ZntPlugin*>(plugin))
                modules.push_back(module);
    });
    for (ZntPlugin* module : modules)
        module->refreshVoices();
}

bool ZntInstrument::checkTemplateVersion(const std::string& version)
{
    const auto* versions = Tolvane::Json::getAs<picojson::array>(descriptionOf(project), "compatibleTemplateVersions");
    if (versions == nullptr)
        return true;
    for (const picojson::value& v : *versions)
        if (v.is<std::string>() && v.get<std::string>() == version)
            return true;
    return false;
}

void ZntInstrument::syncParameterCaches()
{
    for (const bool fromVoices : {false, true})
    {
        auto sync = [fromVoices](ZntPlugin* m) { m->syncParameterCache(fromVoices); };
        modulators.forEach(sync);
        midiPlayers.forEach(sync);
        utilities.forEach(sync);
        layers.forEach(sync);
        effects.forEach(sync);
    }
}

// Presets --------------------------------------------------------------------------------------------

bool ZntInstrument::savePreset()
{
    layers.notifyPlugins(2);
    const bool compressed = Tolvane::Json::getBool(descriptionOf(project), "useCompression", false);
    std::string name = getName();
    sanitizeFileName(name);
    std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::string file = name + ".zntp";
    currentPresetName = file;
    // The file names itself as its origin, as the sound's state does once it is written.
    const std::string origin = setSavedUserPresetOrigin(file);
    if (getServices().importPresetFile(file, Tolvane::Serializable::getState(compressed)))
        return true;
    internalPresetPath = origin;
    return false;
}

std::string ZntInstrument::setSavedUserPresetOrigin(const std::string& fileName)
{
    return std::exchange(internalPresetPath, std::string("<") + ZntExpansion::kUserId + ">:" + fileName);
}

bool ZntInstrument::loadInternalPreset(const std::string& path)
{
    InstrumentServices& s = getServices();
    if (!s.hasExpansions())
        return false;
    std::string name = path;
    std::string expansion;
    if (!name.empty() && name.front() == '<')
    {
        expansion = name.substr(1, 4);
        name.erase(0, std::min<std::size_t>(7, name.size()));
        if (!s.hasExpansion(expansion))
            expansion.clear();
    }
    if (!loadPresetText(expansion, name))
        return false;
    internalPresetPath = path;
    return true;
}

bool ZntInstrument::loadInternalPreset(const std::string& expansionId, const std::string& relativePath)
{
    const std::string prefix = expansionId.empty() ? std::string() : "<" + expansionId + ">:";
    return loadInternalPreset(prefix + relativePath);
}

bool ZntInstrument::loadPresetText(const std::string& expansionId, const std::string& relativePath)
{
    std::string name = relativePath;
    std::replace(name.begin(), name.end(), '\\', '/');
    // Preset names come from chunks and preset files: they must stay inside the pack.
    if (!isContentRelativePathSafe(name))
        return false;
    std::string text;
    if (!getServices().readContentFile(expansionId, "presets/" + name, text))
        return false;
    ValueRestorer<int> depth(internalPresetDepth, internalPresetDepth + 1);
    return Tolvane::Serializable::setState(text);
}

Tolvane::Configuration* ZntInstrument::findConfiguration()
{
    if (Tolvane::Configuration* configuration = getServices().getConfiguration())
        return configuration;
    Tolvane::VstPlugin* plugin = getVstPlugin();
    return plugin != nullptr ? plugin->getConfiguration() : nullptr;
}
} // namespace Znt
