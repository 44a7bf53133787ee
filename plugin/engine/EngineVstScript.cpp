#include "plugin/engine/EngineVst.h"

#include "engine/content/FileSystem.h"
#include "engine/content/ZntExpansion.h"
#include "engine/content/ZntProject.h"
#include "engine/instrument/ZntInstrument.h"
#include "engine/instrument/ZntLayer.h"
#include "engine/modules/ZntEffect.h"
#include "engine/modules/ZntMidiPlayer.h"
#include "engine/modules/ZntModulator.h"
#include "engine/modules/ZntOsc.h"
#include "engine/script/FileSystemScriptApi.h"
#include "engine/script/ScriptBinding.h"
#include "engine/script/ScriptExtensions.h"
#include "engine/script/api/InstrumentScriptApi.h"
#include "engine/script/api/ModuleScriptApi.h"
#include "engine/script/api/ProjectScriptApi.h"
#include "kernel/Configuration.h"
#include "kernel/Executionner.h"
#include "kernel/PluginDescription.h"
#include "kernel/VstInstancesTracker.h"
#include "plugin/engine/EngineScriptHost.h"

#include <algorithm>
#include <stdexcept>

// The engine's script API: the heap's creation and the members of the global "plugin". Every
// member is a thin bridge to one operation of the engine, its project, its instrument or the
// plug-in object; members that need an instrument answer null, "", 0 or nothing before it
// exists (the project's start scripts run before it is built).

namespace Znt
{
void EngineVst::ScriptHost::loadPackPreset(ZntExpansion& pack, const std::string& path)
{
    EnginePluginEvents* hub = engine.getEngineEvents();
    ZntProject* project = engine.getProject();
    if (hub == nullptr || project == nullptr)
        return;
    // The first pack is the one an empty id names.
    hub->loadPreset(&pack == project->getExpansion(0) ? std::string() : pack.getExpansionId(), path);
}

ScriptFileSystems& EngineVst::getScriptFileSystems()
{
    if (scriptHost == nullptr)
        scriptHost = std::make_unique<ScriptHost>(*this);
    return scriptHost->getScriptFileSystems();
}

namespace
{
Tolvane::Configuration* configurationOf(EngineVst* e) { return e->Tolvane::VstPlugin::getConfiguration(); }

/** True for a parameter index of the engine's array. */
bool validParameter(EngineVst* e, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < e->parameterValues.size();
}

// Parameters ----

std::string getParameterName(EngineVst* e, std::int32_t index)
{
    ZntProject* p = e->getProject();
    if (index < 0 || p == nullptr)
        return {};
    EngineInstrumentServices* services = e->getInstrumentServices();
    return p->parametersDefinition.getParameterName(services != nullptr ? services->getTargets() : nullptr, index);
}

std::string getParameterDisplay(EngineVst* e, std::int32_t index, float value)
{
    return validParameter(e, index) ? e->getParameterDisplayText(index, value) : std::string();
}

std::int32_t getParameterNumSteps(EngineVst* e, std::int32_t index) { return e->getParameterNumSteps(index); }
void setParameter(EngineVst* e, std::int32_t index, float value) { e->setParameter(index, value); }

void enableParameterAutomation(EngineVst* e, std::int32_t index, bool enabled)
{
    if (validParameter(e, index) && e->getProject() != nullptr)
        e->getProject()->parametersDefinition.setCanBeAutomated(index, enabled);
}

bool isParameterAutomationEnabled(EngineVst* e, std::int32_t index)
{
    return validParameter(e, index) && e->canParameterBeAutomated(index);
}

void setParameterAutomated(EngineVst* e, std::int32_t index, float value)
{
    if (validParameter(e, index))
        e->setParameterAutomated(index, value);
}

double getParameter(EngineVst* e, std::int32_t index) { return e->getParameter(index); }

// Presets and configuration ----

/** Preset paths from scripts stay inside the user pack's "presets/": backslashes become
    slashes, and an absolute path, a ".." component or a NUL byte is refused. */
void loadUserPreset(EngineVst* e, const char* path)
{
    std::string relative = path;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    EnginePluginEvents* hub = e->getEngineEvents();
    if (hub == nullptr || relative.empty() || !FileSystem::isSafeRelativePath(relative))
        return;
    hub->loadPreset(ZntExpansion::kUserId, relative);
}

void loadQuickSlotPreset(EngineVst* e, const char* slot)
{
    if (EngineInstrumentServices* services = e->getInstrumentServices())
        services->events.loadQuickSlotPreset(slot);
}

void saveQuickSlotPreset(EngineVst* e, const char* slot)
{
    if (EngineInstrumentServices* services = e->getInstrumentServices())
        services->events.saveQuickSlotPreset(slot);
}

std::string getConfigurationProperty(EngineVst* e, const char* key, const char* def)
{
    Tolvane::Configuration* c = configurationOf(e);
    return c != nullptr ? c->getStringProperty(key, def) : std::string(def);
}

std::string getQuickSlotPresetName(EngineVst* e, const char* slot) { return getConfigurationProperty(e, slot, ""); }

void setConfigurationProperty(EngineVst* e, const char* key, const char* value)
{
    if (Tolvane::Configuration* c = configurationOf(e))
        if (!c->setStringProperty(key, value))
            throw std::runtime_error("the configuration would hold more than 16 MiB of text");
}

void writeConfiguration(EngineVst* e)
{
    if (Tolvane::Configuration* c = configurationOf(e))
        c->save();
}

std::string getProgramName(EngineVst* e)
{
    ZntInstrument* i = e->getInstrument();
    return i != nullptr ? i->getName() : std::string();
}

void setProgramName(EngineVst* e, const char* name)
{
    if (ZntInstrument* i = e->getInstrument())
        i->setName(name);
}

/** Saves the instrument's state as "<program name>.zntp" into the user pack, asking before it
    replaces a file. The file name is the program name without the characters a file name may
    not hold (slashes included) and without control characters, so a name from a script or the
    host cannot leave "presets/"; a name that is empty once cleaned, "." or ".." saves nothing. */
void saveUserPreset(EngineVst* e, const char* name)
{
    ZntInstrument* i = e->getInstrument();
    ZntProject* p = e->getProject();
    ZntExpansion* user = p != nullptr ? p->getUserExpansion() : nullptr;
    if (i == nullptr || user == nullptr)
        return;
    if (name[0] != '\0')
        i->setName(name);
    std::string file = i->getName();
    ZntExpansion::removeInvalidFileNameChars(file);
    std::erase_if(file, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (file.empty() || file == "." || file == "..")
        return;
    i->getLayers().notifyPlugins(2); // the layers' save preparation, as every preset save does
    const Tolvane::PluginDescription* description = e->Tolvane::VstPlugin::getPluginDescription();
    const bool compressed = description != nullptr && description->useCompression();
    // The file names itself as its origin, as the sound's state does once it is written; a
    // file kept or not written leaves the origin before.
    const std::string origin = i->setSavedUserPresetOrigin(file + ".zntp");
    if (user->savePreset(file, i->Tolvane::Serializable::getState(compressed), true))
        i->currentPresetName = file + ".zntp";
    else
        i->internalPresetPath = origin;
}

/** The content path of the preset the sound came from (ZntInstrument::internalPresetPath):
    the browser marks that row, not the first of the same title. */
std::string getPresetOrigin(EngineVst* e)
{
    ZntInstrument* i = e->getInstrument();
    return i != nullptr ? i->internalPresetPath : std::string();
}

void randomizePreset(EngineVst* e, std::string group, float amount)
{
    if (EnginePluginEvents* hub = e->getEngineEvents())
        hub->randomizePreset(group, amount);
}

std::vector<std::string> getTags(EngineVst* e)
{
    ZntInstrument* i = e->getInstrument();
    return i != nullptr ? i->tags : std::vector<std::string>();
}

void setTags(EngineVst* e, std::vector<std::string> tags)
{
    if (ZntInstrument* i = e->getInstrument())
        i->tags = std::move(tags);
}

std::string getStash(EngineVst* e)
{
    ZntInstrument* i = e->getInstrument();
    return i != nullptr ? i->stash : std::string();
}

void setStash(EngineVst* e, std::string text)
{
    if (ZntInstrument* i = e->getInstrument())
        i->stash = std::move(text);
}

// Description, engine information and settings ----

std::string getPluginDescriptionProperty(EngineVst* e, std::string key, std::string def)
{
    const Tolvane::PluginDescription* d = e->Tolvane::VstPlugin::getPluginDescription();
    if (d == nullptr)
        return {};
    const picojson::value& v = d->getValue(key);
    return v.is<std::string>() ? v.get<std::string>() : def;
}

std::string installDirectory(EngineVst* e) { return e->installDirectory(); }
std::string getVersion(EngineVst* e) { return e->version; }
bool isPlintrax(EngineVst*) { return false; }
ZntProject* getProject(EngineVst* e) { return e->getProject(); }
ZntInstrument* getInstrument(EngineVst* e) { return e->getInstrument(); }
std::int32_t getOversampling(EngineVst* e) { return e->getNumDecimators(); }

/** At most 4 stages (16 times); a negative count means none. */
void setOversampling(EngineVst* e, std::int32_t stages)
{
    const int n = std::clamp(stages, 0, 4);
    if (n != e->getNumDecimators())
        e->setNumDecimators(n);
}

std::int32_t getBendRangeDown(EngineVst* e)
{
    ZntInstrument* i = e->getInstrument();
    return i != nullptr ? static_cast<std::int32_t>(i->bendRangeDown) : 0;
}

void setBendRangeDown(EngineVst* e, std::int32_t semitones)
{
    if (ZntInstrument* i = e->getInstrument())
        i->setBendDown(semitones);
}

std::int32_t getBendRangeUp(EngineVst* e)
{
    ZntInstrument* i = e->getInstrument();
    return i != nullptr ? static_cast<std::int32_t>(i->bendRangeUp) : 0;
}

void setBendRangeUp(EngineVst* e, std::int32_t semitones)
{
    if (ZntInstrument* i = e->getInstrument())
        i->setBendUp(semitones);
}

std::string getUpdateServer(EngineVst* e)
{
    ZntProject* p = e->getProject();
    return p != nullptr ? p->getUpdateServer() : std::string(ZntProject::kDefaultUpdateServer);
}

bool getWantNotifications(EngineVst* e) { return e->wantParametersNotifications; }
void setWantNotifications(EngineVst* e, bool want) { e->wantParametersNotifications = want; }
std::string getRemoteFile(EngineVst*, std::string) { return {}; }

// Modules ----

/** The module of uid; a uid that is not UTF-8 reached the script with U+FFFD in place of its
    bad bytes (ScriptBinding::pushText), and is found again by that form. */
Tolvane::InternalPlugin* findModule(ZntInstrument& i, const std::string& uid)
{
    Tolvane::InternalPlugin* found = i.findPlugin(uid);
    if (found != nullptr || uid.find("\xEF\xBF\xBD") == std::string::npos)
        return found;
    i.forEach([&](Tolvane::InternalPlugin* plugin) {
        if (found == nullptr && dynamic_cast<ZntPlugin*>(plugin) != nullptr && !ScriptBinding::isScriptText(plugin->getUid())
            && ScriptBinding::scriptText(plugin->getUid()) == uid)
            found = plugin;
    });
    return found;
}

template <typename T>
ModuleRef lookup(EngineVst* e, const std::string& uid)
{
    ZntInstrument* i = e->getInstrument();
    if (i == nullptr || uid.empty())
        return {};
    return {dynamic_cast<T*>(findModule(*i, uid))};
}

ModuleRef getModule(EngineVst* e, std::string uid) { return lookup<ZntPlugin>(e, uid); }
ModuleRef getModulator(EngineVst* e, std::string uid) { return lookup<ZntModulator>(e, uid); }
ModuleRef getOscillator(EngineVst* e, std::string uid) { return lookup<ZntOsc>(e, uid); }
ModuleRef getEffect(EngineVst* e, std::string uid) { return lookup<ZntEffect>(e, uid); }
ModuleRef getMidiPlayer(EngineVst* e, std::string uid) { return lookup<ZntMidiPlayer>(e, uid); }
ModuleRef getLayer(EngineVst* e, std::string uid) { return lookup<ZntLayer>(e, uid); }

/** Over the module uids in byte order: "*tail" matches uids at least as long as the pattern
    that end with tail; anything else matches one uid exactly. An empty pattern matches
    nothing. */
std::vector<std::string> findModules(EngineVst* e, std::string pattern)
{
    std::vector<std::string> found;
    ZntInstrument* i = e->getInstrument();
    if (i == nullptr || pattern.empty())
        return found;
    const bool suffix = pattern.front() == '*';
    const std::string_view tail = std::string_view(pattern).substr(suffix ? 1 : 0);
    i->forEach([&](Tolvane::InternalPlugin* plugin) {
        if (dynamic_cast<ZntPlugin*>(plugin) == nullptr)
            return; // the instrument's own entry is not a module
        // A uid that is not UTF-8 is matched in the form the script sees it.
        const std::string& own = plugin->getUid();
        const std::string uid = ScriptBinding::isScriptText(own) ? own : ScriptBinding::scriptText(own);
        if (suffix ? uid.size() >= pattern.size() && std::string_view(uid).ends_with(tail) : uid == pattern)
            found.push_back(uid);
    });
    return found;
}

void removeModule(EngineVst* e, std::string uid)
{
    if (EnginePluginEvents* hub = e->getEngineEvents())
        hub->deleteModuleRequested(uid);
}

// Expansions ----

std::int32_t numExpansions(EngineVst* e) { return e->getProject() != nullptr ? e->getProject()->getNumExpansions() : 0; }

ZntExpansion* getExpansion(EngineVst* e, std::int32_t index)
{
    return e->getProject() != nullptr ? e->getProject()->getExpansion(index) : nullptr;
}

ZntExpansion* getExpansionById(EngineVst* e, std::string id)
{
    return e->getProject() != nullptr ? e->getProject()->getExpansionById(id) : nullptr;
}

std::int32_t numUserInstruments(EngineVst* e)
{
    return e->getProject() != nullptr ? e->getProject()->getNumUserInstruments() : 0;
}

void reloadUserInstruments(EngineVst* e)
{
    if (ZntProject* p = e->getProject())
        p->reloadUserInstruments();
}

std::string getUserInstrument(EngineVst* e, std::int32_t index)
{
    return e->getProject() != nullptr ? e->getProject()->getUserInstrument(index) : std::string();
}

// File systems, MIDI and other instances ----

/** A script opens a file system only inside the product's folders (its install folder, the
    user's data folder, the packs' folders) or a path the user picked in a file selector: a
    pack's script must not reach the rest of the user's files. */
FileSystem* createFilesystem(EngineVst* e, std::string path)
{
    std::vector<std::string> roots{e->installDirectory()};
    if (const ZntProject* project = e->getProject())
    {
        roots.push_back(project->getUserContentFolder());
        for (int i = 0; i < project->getNumExpansions(); ++i)
            if (const ZntExpansion* pack = project->getExpansion(i))
                roots.push_back(pack->getPath());
    }
    if (!path.empty() && !pathWithinAllowed(path, roots))
        throw std::runtime_error("createFilesystem: \"" + path
                                 + "\" is outside the product's folders and the paths chosen in a file selector");
    return e->getScriptFileSystems().create(e->getContext(), path);
}

/** Only file systems the script made may be destroyed; the project's and the packs' are not
    the script's to free. */
void destroyFilesystem(EngineVst* e, FileSystem* fs)
{
    if (fs == nullptr)
        return;
    if (!e->getScriptFileSystems().destroy(fs))
        throw std::runtime_error("destroyFilesystem: only file systems made by createFilesystem can be destroyed");
}

/** Channels 0..15 only: a larger channel would spill into the status byte's kind. */
constexpr std::uint8_t kMaxChannel = 15;

void sendMidiCC(EngineVst* e, std::uint8_t channel, std::uint8_t controller, std::uint8_t value)
{
    EnginePluginEvents* hub = e->getEngineEvents();
    if (hub != nullptr && channel <= kMaxChannel)
        hub->sendControlChange(controller & 0x7F, value & 0x7F, channel, true);
}

void sendNoteOn(EngineVst* e, std::uint8_t channel, std::uint8_t key, std::uint8_t velocity)
{
    EnginePluginEvents* hub = e->getEngineEvents();
    if (hub != nullptr && channel <= kMaxChannel)
        hub->sendNoteOn(key & 0x7F, velocity & 0x7F, channel, true);
}

/** code run in one instance: what its run-script answer left in the text (the code itself
    when the evaluation failed, or when the instance has no engine). */
std::string runIn(Tolvane::VstPlugin* plugin, const std::string& code)
{
    std::string text = code;
    auto* hub = dynamic_cast<EnginePluginEvents*>(plugin->getEventsHub());
    if (hub != nullptr && hub->evaluateScript.isEnabled())
        hub->evaluateScript(text);
    return text;
}

/** Mode 1: this instance first; 2: this instance last; otherwise the others only. */
std::vector<std::string> runOnAllInstances(EngineVst* e, std::string code, std::int32_t mode)
{
    auto* self = static_cast<Tolvane::VstPlugin*>(e);
    const std::vector<Tolvane::VstPlugin*> all = Tolvane::Executionner<Tolvane::VstInstancesTracker>::instance()->getPlugins();
    std::vector<std::string> results;
    const EngineVst::InstanceChain chain(*e);
    if (mode == 1)
        results.push_back(runIn(self, code));
    for (Tolvane::VstPlugin* plugin : all)
        if (plugin != self)
            results.push_back(runIn(plugin, code));
    if (mode == 2)
        results.push_back(runIn(self, code));
    return results;
}

void registerPluginMembers(duk_context* ctx)
{
    using namespace ScriptBinding;
    using E = EngineVst;
    registerMethod(ctx, "getParameterName", &getParameterName);
    registerMethod(ctx, "getParameterDisplay", &getParameterDisplay);
    registerMethod(ctx, "getParameterNumSteps", &getParameterNumSteps);
    registerMethod(ctx, "setParameter", &setParameter);
    registerMethod(ctx, "enableParameterAutomation", &enableParameterAutomation);
    registerMethod(ctx, "isParameterAutomationEnabled", &isParameterAutomationEnabled);
    registerMethod(ctx, "setParameterAutomated", &setParameterAutomated);
    registerMethod(ctx, "getParameter", &getParameter);

    registerMethod(ctx, "loadUserPreset", &loadUserPreset);
    registerMethod(ctx, "loadQuickSlotPreset", &loadQuickSlotPreset);
    registerMethod(ctx, "saveQuickSlotPreset", &saveQuickSlotPreset);
    registerMethod(ctx, "getQuickSlotPresetName", &getQuickSlotPresetName);
    registerMethod(ctx, "getConfigurationProperty", &getConfigurationProperty);
    registerMethod(ctx, "setConfigurationProperty", &setConfigurationProperty);
    registerMethod(ctx, "writeConfiguration", &writeConfiguration);
    registerProperty<E>(ctx, "programName", &getProgramName, &setProgramName);
    registerMethod(ctx, "saveUserPreset", &saveUserPreset);
    registerProperty<E>(ctx, "presetOrigin", &getPresetOrigin, nullptr);
    registerMethod(ctx, "randomizePreset", &randomizePreset);
    registerProperty<E>(ctx, "tags", &getTags, &setTags);
    registerProperty<E>(ctx, "stash", &getStash, &setStash);

    registerMethod(ctx, "getPluginDescriptionProperty", &getPluginDescriptionProperty);
    registerProperty<E>(ctx, "installDirectory", &installDirectory, nullptr);
    registerProperty<E>(ctx, "version", &getVersion, nullptr);
    registerMethod(ctx, "getVersion", &getVersion);
    registerProperty<E>(ctx, "isPlintrax", &isPlintrax, nullptr);
    registerProperty<E>(ctx, "project", &getProject, nullptr);
    registerProperty<E>(ctx, "instrument", &getInstrument, nullptr);
    registerProperty<E>(ctx, "oversampling", &getOversampling, &setOversampling);
    registerProperty<E>(ctx, "bendRangeDown", &getBendRangeDown, &setBendRangeDown);
    registerProperty<E>(ctx, "bendRangeUp", &getBendRangeUp, &setBendRangeUp);
    registerProperty<E>(ctx, "updateServer", &getUpdateServer, nullptr);
    registerProperty<E>(ctx, "wantParametersNotifications", &getWantNotifications, &setWantNotifications);
    registerMethod(ctx, "getRemoteFile", &getRemoteFile);

    registerMethod(ctx, "getModule", &getModule);
    registerMethod(ctx, "findModules", &findModules);
    registerMethod(ctx, "getModulator", &getModulator);
    registerMethod(ctx, "getOscillator", &getOscillator);
    registerMethod(ctx, "getEffect", &getEffect);
    registerMethod(ctx, "getMidiPlayer", &getMidiPlayer);
    registerMethod(ctx, "getLayer", &getLayer);
    registerMethod(ctx, "removeModule", &removeModule);

    registerProperty<E>(ctx, "numExpansions", &numExpansions, nullptr);
    registerMethod(ctx, "getExpansion", &getExpansion);
    registerMethod(ctx, "getExpansionById", &getExpansionById);
    registerProperty<E>(ctx, "numUserInstruments", &numUserInstruments, nullptr);
    registerMethod(ctx, "reloadUserInstruments", &reloadUserInstruments);
    registerMethod(ctx, "getUserInstrument", &getUserInstrument);

    registerMethod(ctx, "createFilesystem", &createFilesystem);
    registerMethod(ctx, "destroyFilesystem", &destroyFilesystem);
    registerMethod(ctx, "sendMidiCC", &sendMidiCC);
    registerMethod(ctx, "sendNoteOn", &sendNoteOn);
    registerMethod(ctx, "runOnAllInstances", &runOnAllInstances);
}
} // namespace

void EngineVst::createContext()
{
    DukglueContextOwner::createContext();
    duk_context* ctx = getContext();
    if (ctx == nullptr)
        return; // the engine runs without scripts
    (void)getScriptFileSystems(); // the host exists before anything reaches it
    ScriptBinding::setBaseClass<DukglueContextOwner, EngineVst>(ctx);
    ScriptApiHost::attach(ctx, scriptHost.get());
    registerProjectScriptApi(ctx);
    registerInstrumentScriptApi(ctx);
    registerModuleScriptApi(ctx);
    registerFileSystemScriptApi(ctx);
    registerPluginMembers(ctx);
    runEngineScriptExtensions(ctx);
    ScriptBinding::registerGlobalObject(ctx, "plugin", this);
    wantParametersNotifications = false;
    parameterNotificationFailed = false;
}
} // namespace Znt
