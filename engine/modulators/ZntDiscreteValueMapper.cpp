#include "engine/modulators/ZntDiscreteValueMapper.h"

#include "dsp/core/UnitInterval.h"
#include "engine/modules/ModuleFactories.h"
#include "kernel/AlertBoxes.h"
#include "kernel/JsonObject.h"
#include "kernel/VoiceManager.h"

namespace Znt
{
const ZntPluginInfo ZntDiscreteValueMapper::info{"nValueMapper", "Value Mapper", "Routing", 0x001e, 0, 0.1f};

bool ZntDiscreteValueMapper::registerType() { return registerModuleType<ZntModulator, ZntDiscreteValueMapper>(info); }

// Settings ---------------------------------------------------------------------------------------

ZntDiscreteValueMapper::ZntDiscreteValueMapperSettings::ZntDiscreteValueMapperSettings() { resetToDefaults(); }

void ZntDiscreteValueMapper::ZntDiscreteValueMapperSettings::getState(picojson::value& out)
{
    picojson::object o;
    o["nsteps"] = picojson::value(nsteps);
    o["mapping"] = picojson::value(mapping);
    o["interpolate"] = picojson::value(getInterpolate());
    out = picojson::value(std::move(o));
}

bool ZntDiscreteValueMapper::ZntDiscreteValueMapperSettings::setState(const picojson::value& value)
{
    nsteps = Tolvane::Json::getInt(value, "nsteps", 4);
    mapping = Tolvane::Json::getString(value, "mapping", kDefaultMapping);
    interpolate = Tolvane::Json::getBool(value, "interpolate", false);
    parseMapping(true);
    return true;
}

void ZntDiscreteValueMapper::ZntDiscreteValueMapperSettings::resetToDefaults()
{
    nsteps = 4;
    mapping = kDefaultMapping;
    interpolate = false;
    parseMapping(true);
}

std::string ZntDiscreteValueMapper::ZntDiscreteValueMapperSettings::parseMapping(bool quiet)
{
    // A divisor of 0 would give infinite entries: it is read as the default 4, on every path.
    if (nsteps == 0)
        nsteps = 4;
    std::string error;
    auto list = std::make_unique<std::vector<float>>();
    Tolvane::JsonObject parsed;
    if (!parsed.parse(mapping))
        error = Tolvane::JsonObject::lastError();
    else if (!parsed.getValue().is<picojson::array>())
        error = "Not an array";
    else if (parsed.getValue().get<picojson::array>().size() < 2)
        error = "Array needs more elements";
    else
    {
        const auto divisor = static_cast<float>(nsteps);
        for (const picojson::value& element : parsed.getValue().get<picojson::array>())
        {
            if (!element.is<std::int64_t>())
            {
                error = "Value is not int";
                break;
            }
            list->push_back(static_cast<float>(element.get<std::int64_t>()) / divisor);
        }
    }

    if (!error.empty())
    {
        if (!quiet)
            Tolvane::showAlert("Error", error, 1, false);
        interpolate = false;
        mapping = kDefaultMapping;
        list->clear();
        const auto divisor = static_cast<float>(nsteps);
        for (int k = 1; k <= 4; ++k)
            list->push_back(static_cast<float>(k) / divisor);
    }
    values.publish(std::unique_ptr<const std::vector<float>>(list.release()));
    return error;
}

// Voice ------------------------------------------------------------------------------------------

float ZntDiscreteValueMapper::Voice::getValue(int)
{
    return mapper->map(getNumValues() > kValue ? getModulatedValue(kValue) : 0.0f);
}

// Module -----------------------------------------------------------------------------------------

ZntDiscreteValueMapper::ZntDiscreteValueMapper(IModuleHost* host, const std::string& uid) : ZntModulator(host, uid)
{
    settings = &mapperSettings;
}

ZntDiscreteValueMapper::~ZntDiscreteValueMapper() { settings = nullptr; }

std::string ZntDiscreteValueMapper::getParameterName(int index)
{
    if (index == kValue)
        return "Value";
    if (index > kValue)
        return {};
    return ZntModulator::getParameterName(index);
}

float ZntDiscreteValueMapper::getParameterDefaultValue(int index)
{
    if (index >= kValue)
        return 0.0f;
    return ZntModulator::getParameterDefaultValue(index);
}

std::unique_ptr<Tolvane::IVoiceManager> ZntDiscreteValueMapper::createVoiceManager()
{
    return makeVoicePool<Voice>(this, 1);
}

float ZntDiscreteValueMapper::map(float v) noexcept
{
    auto hold = mapperSettings.values.read();
    if (!hold || hold->size() < 2)
        return 0.0f;
    const std::vector<float>& list = *hold;
    const int n = static_cast<int>(list.size());
    // Inputs come from links and parameters, already 0..1; clamping keeps the index in range,
    // a NaN (which a link's 0..1 clamp lets through) included: it reads as 0.
    v = Olvex::J5M::unitClamped(v);
    const float b = static_cast<float>(n - 1) * v;
    if (!mapperSettings.getInterpolate())
    {
        int i = static_cast<int>(b + 0.5f);
        return list[static_cast<std::size_t>(i > n - 1 ? n - 1 : i)];
    }
    const int i = static_cast<int>(b);
    if (i >= n - 1)
        return list.back();
    const auto k = static_cast<std::size_t>(i);
    return list[k] + (list[k + 1] - list[k]) * (b - static_cast<float>(i));
}
} // namespace Znt
