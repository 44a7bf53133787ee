#include "engine/effects/VuMeterEffect.h"

#include "engine/effects/PassThroughEffect.h"
#include "engine/modules/ModuleTable.h"

#include <algorithm>

namespace Znt
{
const ZntPluginInfo VuMeterEffect::info = makePluginInfo(*findModuleRow("@FXVU"));

// Settings ----------------------------------------------------------------------------------------

void VuMeterEffect::VuMeterSettings::getState(picojson::value& out)
{
    picojson::object object;
    object["dbMode"] = picojson::value(dbMode);
    object["dbMin"] = Tolvane::Json::number(dbMin);
    object["dbMax"] = Tolvane::Json::number(dbMax);
    out = picojson::value(std::move(object));
}

bool VuMeterEffect::VuMeterSettings::setState(const picojson::value& value)
{
    resetToDefaults();
    dbMode = Tolvane::Json::getBool(value, "dbMode", false);
    const float low = Tolvane::Json::getFloat(value, "dbMin", -96.0f);
    const float high = Tolvane::Json::getFloat(value, "dbMax", 0.0f);
    // An empty or inverted range would make every level read 0: keep the default scale.
    if (low < high)
    {
        dbMin = low;
        dbMax = high;
    }
    return true;
}

void VuMeterEffect::VuMeterSettings::resetToDefaults()
{
    dbMode = false;
    dbMin = -96.0f;
    dbMax = 0.0f;
}

// Voice -------------------------------------------------------------------------------------------

bool VuMeterEffect::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    (void)outputs;
    const auto levels = effect->getVuMeterProvider()->process(inputs, offset, count);
    const float left = levels.size() > 0 ? levels[0].load(std::memory_order_relaxed) : 0.0f;
    const float right = levels.size() > 1 ? levels[1].load(std::memory_order_relaxed) : 0.0f;
    effect->setOutputValue(0, std::clamp(left, 0.0f, 1.0f));
    effect->setOutputValue(1, std::clamp(right, 0.0f, 1.0f));
    effect->setOutputValue(2, std::clamp(std::max(left, right), 0.0f, 1.0f));
    return true;
}

void VuMeterEffect::Voice::clearState() noexcept
{
    effect->getVuMeterProvider()->reset(true);
}

// Module ------------------------------------------------------------------------------------------

VuMeterEffect::VuMeterEffect(IModuleHost* host, const std::string& uid)
    : ZntEffect(host, uid), meterSettingsObject(std::make_unique<VuMeterSettings>())
{
    addOutput("Peak L", 0.0f);
    addOutput("Peak R", 0.0f);
    addOutput("Peak Mono", 0.0f);
    settings = meterSettingsObject.get();
    applyMeterSettings();
}

VuMeterEffect::~VuMeterEffect()
{
    {
        std::lock_guard lock(clientsMutex);
        for (IMeterClient* client : meterClients)
            client->meterDestroyed(this);
        meterClients.clear();
    }
    // The voices use the meter and the outputs: they go first.
    deleteVoiceManager();
    settings = nullptr;
}

std::unique_ptr<Tolvane::IVoiceManager> VuMeterEffect::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 2);
}

void VuMeterEffect::applyMeterSettings() noexcept
{
    meter.setRange(meterSettingsObject->dbMin, meterSettingsObject->dbMax);
    meter.setDbMode(meterSettingsObject->dbMode);
}

bool VuMeterEffect::applyPresetState(const picojson::value& value, bool fromFullState)
{
    const bool applied = ZntEffect::applyPresetState(value, fromFullState);
    applyMeterSettings();
    return applied;
}

void VuMeterEffect::addMeterClient(IMeterClient* client)
{
    std::lock_guard lock(clientsMutex);
    if (client != nullptr && std::find(meterClients.begin(), meterClients.end(), client) == meterClients.end())
        meterClients.push_back(client);
}

void VuMeterEffect::removeMeterClient(IMeterClient* client)
{
    std::lock_guard lock(clientsMutex);
    std::erase(meterClients, client);
}
} // namespace Znt
