#include "kernel/ParametersDescription.h"

namespace Tolvane
{
JsonParametersDescription::JsonParametersDescription(const std::string& text)
{
    Serializable::setState(text);
}

const picojson::value* JsonParametersDescription::element(std::int32_t index) const
{
    if (index < 0 || !parameters.is<picojson::array>())
        return nullptr;
    const auto& a = parameters.get<picojson::array>();
    if (static_cast<std::size_t>(index) >= a.size())
        return nullptr;
    return &a[static_cast<std::size_t>(index)];
}

std::int32_t JsonParametersDescription::getNumParameters() const
{
    if (!parameters.is<picojson::array>())
        return 0;
    return static_cast<std::int32_t>(parameters.get<picojson::array>().size());
}

std::string JsonParametersDescription::getParameterName(std::int32_t index) const
{
    const auto* e = element(index);
    return e != nullptr ? Json::getString(*e, "n", "") : std::string();
}

bool JsonParametersDescription::canBeAutomated(std::int32_t index) const
{
    const auto* e = element(index);
    return e != nullptr && Json::getBool(*e, "cba", true);
}

bool JsonParametersDescription::hasFlag(std::int32_t index, std::int32_t kind) const
{
    const auto* e = element(index);
    if (e == nullptr || kind < integerRange || kind > displayIndex)
        return false;
    const auto bits = Json::getInt(*e, "fl", 0);
    return (bits & (std::int64_t{1} << (kind + 1))) != 0;
}

void JsonParametersDescription::setCanBeAutomated(std::int32_t index, bool value)
{
    if (element(index) == nullptr)
        return;
    auto& e = parameters.get<picojson::array>()[static_cast<std::size_t>(index)];
    if (!e.is<picojson::object>())
        e = picojson::value(picojson::object{});
    e.get<picojson::object>()["cba"] = picojson::value(value);
}

bool JsonParametersDescription::setState(const picojson::value& value)
{
    if (value.is<picojson::array>())
    {
        parameters = value;
        return true;
    }
    if (const auto* p = Json::find(value, "p"))
    {
        // A "p" that is not an array gives an empty list rather than a value of another kind.
        parameters = p->is<picojson::array>() ? *p : picojson::value(picojson::array{});
        const auto* c = Json::find(value, "c");
        companion = c != nullptr ? *c : picojson::value();
        return true;
    }
    return false;
}
} // namespace Tolvane
