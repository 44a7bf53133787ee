#include "engine/modules/BusSendEffect.h"

#include "engine/modules/EffectsBus.h"
#include "engine/modules/GlideRules.h"
#include "engine/modules/ModuleFactories.h"
#include "engine/modules/ModuleIds.h"
#include "engine/modules/PluginEvents.h"
#include "kernel/PluginsRegistryHolder.h"
#include "kernel/VoiceManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace Znt
{
const ZntPluginInfo BusSendEffect::info{std::string(ModuleIds::BusSend), "Bus Send", "Routing", 0x3A, 0, 0.1f};

namespace
{
/** A float read of a settings number: outside the float range keeps the default. */
float readFloat(const picojson::value& value, const char* key, float def)
{
    const double v = Tolvane::Json::getNumber(value, key, def);
    return std::fabs(v) <= FLT_MAX ? static_cast<float>(v) : def;
}
} // namespace

// Settings ----------------------------------------------------------------------------------------

void BusSendEffect::BusSendSettings::getState(picojson::value& out)
{
    picojson::object object;
    object["gainScale"] = Tolvane::Json::number(gainScale);
    object["dezipper"] = Tolvane::Json::number(dezipperTime);
    out = picojson::value(std::move(object));
}

bool BusSendEffect::BusSendSettings::setState(const picojson::value& value)
{
    resetToDefaults();
    dezipperTime = std::max(readFloat(value, "dezipper", 0.0f), 0.0f);
    // ln(10) / 20: dB to natural-log gain. A scale whose gain overflows (past 770 dB) keeps the
    // default: an infinite gain times an "Amount" of 0 is NaN, which would silence the bus.
    const float scale = readFloat(value, "gainScale", 6.0f);
    if (const float linear = std::exp(scale * 0.115129255f); std::isfinite(linear))
    {
        gainScale = scale;
        gain = linear;
    }
    return true;
}

void BusSendEffect::BusSendSettings::resetToDefaults()
{
    gainScale = 6.0f;
    gain = 1.9952623f;
    dezipperTime = 0.0f;
}

// Voice -------------------------------------------------------------------------------------------

void BusSendEffect::Voice::setTarget(float value) noexcept
{
    target = value;
    threshold = Glide::snapThreshold(current, target);
    settled = target == current;
}

void BusSendEffect::Voice::computeCoefficient() noexcept
{
    // The shared pole: a negative, NaN or endless time jumps instead of running away or stalling.
    coefficient = Glide::poleRateFirst(send->getSampleRate(), send->sendSettings().dezipperTime);
}

void BusSendEffect::Voice::setParameter(int index, float value, float) noexcept
{
    if (index == kAmount)
        setTarget(value * send->sendSettings().gain);
}

void BusSendEffect::Voice::settingsChanged()
{
    const float amount = getNumValues() > kAmount ? getModulatedValue(kAmount) : 0.0f;
    setTarget(amount * send->sendSettings().gain);
    computeCoefficient();
    current = target;
    settled = true;
}

void BusSendEffect::Voice::clearState() noexcept
{
    computeCoefficient();
    current = target;
    settled = true;
}

bool BusSendEffect::Voice::render(float** inputs, float** outputs, int offset, int count) noexcept
{
    if (count <= 0)
        return true;
    const bool wasSettled = settled;
    if (EffectsBus* bus = send->getBus(); bus != nullptr && (!wasSettled || target != 0.0f))
    {
        // Span-relative and bounded: the bus buffer holds one block from the span's first frame.
        const int frames = std::min(count, bus->getBusLength());
        const float* inL = inputs[0] + offset;
        const float* inR = inputs[1] + offset;
        float* busL = bus->getBusChannel(0);
        float* busR = bus->getBusChannel(1);
        if (wasSettled)
        {
            const float g = target;
            for (int i = 0; i < frames; ++i)
            {
                busL[i] += inL[i] * g;
                busR[i] += inR[i] * g;
            }
        }
        else
        {
            for (int i = 0; i < frames; ++i)
            {
                current = Glide::step(current, target, coefficient);
                busL[i] += inL[i] * current;
                busR[i] += inR[i] * current;
            }
        }
        if (frames > 0)
        {
            auto& known = bus->getBusBuffer().getChannelSizes();
            known[0] = known[1] = 0;
        }
    }
    if (!wasSettled)
        settled = Glide::settle(current, target, threshold);
    for (int c = 0; c < 2; ++c)
        if (outputs[c] != inputs[c])
            std::memmove(outputs[c] + offset, inputs[c] + offset, static_cast<std::size_t>(count) * sizeof(float));
    return true;
}

// Module ------------------------------------------------------------------------------------------

BusSendEffect::BusSendEffect(IModuleHost* host, const std::string& uid)
    : ZntEffect(host, uid), sendSettingsObject(std::make_unique<BusSendSettings>())
{
    settings = sendSettingsObject.get();
}

BusSendEffect::~BusSendEffect()
{
    // The voices read the settings: they go first.
    deleteVoiceManager();
    settings = nullptr;
}

bool BusSendEffect::registerType()
{
    return registerModuleType<ZntEffect, BusSendEffect>(info);
}

void BusSendEffect::start()
{
    ZntEffect::start();
    if (PluginEvents* hub = getEventHub())
    {
        subscribe(hub->uidChanged, [this](const std::string& from, const std::string& to) { onUidChanged(from, to); });
        subscribe(hub->moduleRemoved, [this](const std::string& uid) { onModuleRemoved(uid); });
    }
}

void BusSendEffect::stop()
{
    unsubscribeAll();
    ZntEffect::stop();
}

std::string BusSendEffect::getParameterName(int index)
{
    return index == kAmount ? "Amount" : ZntEffect::getParameterName(index);
}

float BusSendEffect::getParameterDefaultValue(int index)
{
    return index == kAmount ? 0.0f : ZntEffect::getParameterDefaultValue(index);
}

std::string BusSendEffect::parameterValueToText(int index, float value)
{
    return Tolvane::InternalPlugin::parameterValueToText(index, value);
}

void BusSendEffect::getState(picojson::value& out)
{
    ZntEffect::getState(out);
    EffectsBus* current = getBus();
    out.get<picojson::object>()["bus"] = picojson::value(current != nullptr ? current->getUid() : std::string());
}

bool BusSendEffect::setState(const picojson::value& value)
{
    const bool result = ZntEffect::setState(value);
    std::string wanted;
    if (const picojson::value* number = Tolvane::Json::find(value, "busNumber");
        number != nullptr && number->is<std::int64_t>())
    {
        // The largest number names no bus: one more would overflow.
        const std::int64_t n = number->get<std::int64_t>();
        if (n < std::numeric_limits<std::int64_t>::max())
            wanted = "Bus" + std::to_string(n + 1);
    }
    else
        wanted = Tolvane::Json::getString(value, "bus", "");
    setBusByUid(wanted);
    return result;
}

void BusSendEffect::setBusByUid(const std::string& uid)
{
    EffectsBus* found = nullptr;
    if (!uid.empty())
        if (PluginsRegistryHolder* registry = getUidRegistry())
            found = dynamic_cast<EffectsBus*>(registry->findPlugin(uid));
    ScopedRenderSuspension suspension(getInstrument());
    bus.store(found, std::memory_order_release);
    busUid = found != nullptr ? found->getUid() : std::string();
}

std::unique_ptr<Tolvane::IVoiceManager> BusSendEffect::createVoiceManager()
{
    return makeVoicePool<Voice>(this, getNumOutputChannels());
}

void BusSendEffect::onUidChanged(const std::string& oldUid, const std::string& newUid)
{
    if (busUid.empty() || oldUid != busUid)
        return;
    busUid = newUid;
    busChanged();
}

void BusSendEffect::onModuleRemoved(const std::string& uid)
{
    if (getBus() == nullptr || uid != busUid)
        return;
    {
        ScopedRenderSuspension suspension(getInstrument());
        bus.store(nullptr, std::memory_order_release);
    }
    busUid.clear();
    busChanged();
}
} // namespace Znt
