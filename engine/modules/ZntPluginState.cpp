// JSON state of the module base (the keys it adds to the internal plug-in's state).
#include "engine/modules/ITempoDivisions.h"
#include "engine/modules/PluginEvents.h"
#include "engine/modules/ZntPlugin.h"
#include "kernel/GlobalEventsQueue.h"
#include "kernel/IVoiceManager.h"
#include "kernel/VstPlugin.h"

namespace Znt
{
namespace
{
class FlagScope
{
public:
    explicit FlagScope(bool& flag) noexcept : flag(flag), saved(flag) { flag = true; }
    ~FlagScope() { flag = saved; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
    bool saved;
};
} // namespace

void ZntPlugin::getState(picojson::value& out)
{
    InternalSynth::getState(out);
    auto& object = out.get<picojson::object>();
    object["isSealed"] = picojson::value(sealed);
    object["processingLevel"] = picojson::value(static_cast<std::int64_t>(processingLevel));
    if (tempoDivisions != nullptr)
    {
        picojson::value table;
        tempoDivisions->getState(table);
        object["timeDivManager"] = std::move(table);
    }
}

bool ZntPlugin::setState(const picojson::value& value)
{
    if (!value.is<picojson::object>())
        return false;
    FlagScope loading(loadingState);

    const auto* table = Tolvane::Json::getAs<picojson::array>(value, "timeDivManager");
    tempoDivisions.reset();
    if (table != nullptr && instrument != nullptr)
    {
        tempoDivisions = instrument->createTempoDivisions();
        if (tempoDivisions != nullptr)
            tempoDivisions->setState(*Tolvane::Json::find(value, "timeDivManager"));
    }

    const bool result = InternalSynth::setState(value);
    sealed = Tolvane::Json::getBool(value, "isSealed", false);
    const picojson::value* level = Tolvane::Json::find(value, "processingLevel");
    if (level != nullptr && (level->is<std::int64_t>() || level->is<double>()))
        setProcessingLevel(static_cast<std::uint8_t>(Tolvane::Json::getInt(value, "processingLevel", 0) & 0xff));
    else
        setProcessingLevel(getDefaultProcessingLevel());
    return result;
}

bool ZntPlugin::applyPresetState(const picojson::value& value, bool fromFullState)
{
    if (!value.is<picojson::object>())
        return false;
    FlagScope loading(loadingState);

    stash = Tolvane::Json::getString(value, "stash", "");

    const std::int64_t storedPanel = Tolvane::Json::getInt(value, "panelVersion", 0);
    PluginEvents* hub = getEventHub();
    if (storedPanel > getPluginInfo().panelVersion && hub != nullptr && hub->newerPanelLoaded.isEnabled())
        hub->newerPanelLoaded(getDisplayName());

    setCustomFeedbackPlugin(nullptr);
    if (const picojson::value* feedback = Tolvane::Json::find(value, "customFeedbackPlugin");
        feedback != nullptr && feedback->is<picojson::object>() && getFeedbackEffectCreator() != nullptr)
    {
        const std::string path = Tolvane::Json::getString(*feedback, "path", "");
        const std::string feedbackUid = Tolvane::Json::getString(*feedback, "uid", "");
        if (!path.empty())
            if (ZntPlugin* module = getFeedbackEffectCreator()(path, instrument, feedbackUid))
            {
                setCustomFeedbackPlugin(module);
                module->setState(*feedback);
                relinkFeedbackVoices(module);
            }
    }

    const float bypassBefore = getParameterValue(kBypass);
    const std::int64_t preset = Tolvane::Json::getInt(value, "currentPresetParameters", -1);
    currentPresetParameters = (preset >= -1 && preset <= INT32_MAX) ? static_cast<std::int32_t>(preset) : -1;

    if (settings != nullptr)
        applySettingsRule(value);

    listState = &value;
    const bool result = InternalSynth::applyPresetState(value, fromFullState);
    listState = nullptr;

    if (!fromFullState)
        setParameterValue(kBypass, bypassBefore);

    if (settings != nullptr && voiceManagerSlot().writerView() != nullptr)
    {
        ScopedRenderSuspension suspension(instrument);
        forEachPoolVoice([](ZntVoice& v) { v.settingsChanged(); });
    }

    const std::string script = Tolvane::Json::getString(value, "js", "");
    if (!script.empty() && hub != nullptr)
    {
        if (Tolvane::VstPlugin* plugin = hub->getPlugin())
            plugin->getGlobalEventsQueue().postEvent<const std::string&>(&hub->runScript, script, true);
        else
            hub->runScript(script);
    }

    resetAllVoices();
    return result;
}

void ZntPlugin::applySettingsRule(const picojson::value& state)
{
    const picojson::value* override = instrument != nullptr ? instrument->getOverrideSettings(getTypeId()) : nullptr;
    if (override != nullptr && !override->is<picojson::object>())
        override = nullptr;
    const picojson::value* own = Tolvane::Json::find(state, "pluginSettings");
    if (own != nullptr && !own->is<picojson::object>())
        own = nullptr;

    if (override != nullptr && own == nullptr)
    {
        settings->setState(*override);
    }
    else if (override != nullptr)
    {
        picojson::value merged = *own;
        for (const auto& [key, member] : override->get<picojson::object>())
            merged.get<picojson::object>()[key] = member;
        settings->setState(merged);
    }
    else if (own == nullptr)
    {
        settings->resetToDefaults();
    }
    else
    {
        settings->setState(*own);
    }
}

void ZntPlugin::getPresetState(picojson::value& out, bool skipSelf)
{
    InternalSynth::getPresetState(out, skipSelf);
    auto& object = out.get<picojson::object>();
    const ZntPluginInfo& info = getPluginInfo();
    if (info.panelVersion != 0)
        object["panelVersion"] = picojson::value(info.panelVersion);
    if (currentPresetParameters != -1)
        object["currentPresetParameters"] = picojson::value(static_cast<std::int64_t>(currentPresetParameters));
    if (settings != nullptr)
    {
        picojson::value settingsState(picojson::object{});
        settings->getState(settingsState);
        object["pluginSettings"] = std::move(settingsState);
    }
    if (customFeedbackPlugin != nullptr)
    {
        picojson::value feedback(picojson::object{});
        customFeedbackPlugin->getState(feedback);
        object["customFeedbackPlugin"] = std::move(feedback);
    }
    if (!stash.empty())
        object["stash"] = picojson::value(stash);
}
} // namespace Znt
