#include "kernel/ModulationLinksModel.h"

#include "kernel/ModulationTarget.h"

#include <algorithm>

namespace Tolvane
{
int ModulationLinksModel::addLink()
{
    links.push_back(std::make_shared<ModulationLinkModel>());
    return getNumLinks() - 1;
}

void ModulationLinksModel::removeLink(int index)
{
    if (index >= 0 && index < getNumLinks())
        links.erase(links.begin() + index);
}

bool ModulationLinksModel::hasLinkWithUid(const std::string& uid) const noexcept
{
    return std::any_of(links.begin(), links.end(), [&](const auto& l) { return l->targetUid == uid; });
}

int ModulationLinksModel::removeLinksOf(const std::string& uid)
{
    const auto before = links.size();
    links.erase(std::remove_if(links.begin(), links.end(), [&](const auto& l) { return l->targetUid == uid; }),
                links.end());
    return static_cast<int>(before - links.size());
}

void ModulationLinksModel::getState(picojson::value& out)
{
    picojson::array array;
    array.reserve(links.size());
    for (const auto& l : links)
    {
        picojson::object o;
        o["uid"] = picojson::value(l->targetUid);
        o["t"] = picojson::value(static_cast<std::int64_t>(l->mode));
        o["ls"] = picojson::value(static_cast<std::int64_t>(l->curve));
        o["lsa"] = picojson::value(static_cast<double>(l->curveAmount));
        o["e"] = picojson::value(l->enabled);
        o["x"] = picojson::value(l->removable);
        o["o"] = picojson::value(l->oneShot);
        o["k"] = picojson::value(static_cast<double>(l->amount));
        o["m"] = picojson::value(static_cast<double>(l->min));
        o["M"] = picojson::value(static_cast<double>(l->max));
        o["p"] = picojson::value(l->parameterIndex);
        o["s"] = picojson::value(l->sourceOutput);
        array.emplace_back(std::move(o));
    }
    out = picojson::value(std::move(array));
}

bool ModulationLinksModel::setState(const picojson::value& state)
{
    if (!state.is<picojson::array>())
        return false;
    clearLinks();
    for (const auto& element : state.get<picojson::array>())
    {
        if (!element.is<picojson::object>())
            continue;
        const std::int64_t parameter = Json::getInt(element, "p", 0);
        const std::int64_t output = Json::getInt(element, "s", 0);
        // A damaged state must not make a link index past the 128 parameter accumulators.
        if (parameter < 0 || parameter >= ModulationTarget::kMaxParameters || output < 0)
            continue;
        ModulationLinkModel& l = at(addLink());
        l.targetUid = Json::getString(element, "uid", Json::getString(element, "d", ""));
        if (const auto* b = Json::getAs<bool>(element, "b"))
            l.mode = *b ? 1 : 0;
        else
            l.mode = static_cast<std::int32_t>(Json::getInt(element, "t", 0));
        l.curve = static_cast<std::int32_t>(Json::getInt(element, "ls", 0));
        l.removable = Json::getBool(element, "x", true);
        l.enabled = Json::getBool(element, "e", true);
        l.oneShot = Json::getBool(element, "o", false);
        l.curveAmount = static_cast<float>(Json::getNumber(element, "lsa", 1.0));
        l.max = static_cast<float>(Json::getNumber(element, "M", 1.0));
        l.min = static_cast<float>(Json::getNumber(element, "m", 0.0));
        l.amount = static_cast<float>(Json::getNumber(element, "k", 0.0));
        l.parameterIndex = parameter;
        l.sourceOutput = output;
    }
    return true;
}
} // namespace Tolvane
