#include "kernel/ModulationLinksModel.h"

#include "kernel/ModulationLink.h"

#include "kernel/ModulationTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Tolvane
{
namespace
{
// A number too large for a float reads as the default rather than as infinity.
float readFloat(const picojson::value& element, const char* key, float def)
{
    const auto v = static_cast<float>(Json::getNumber(element, key, def));
    return std::isfinite(v) ? v : def;
}
} // namespace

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
        o["lsa"] = Json::number(l->curveAmount);
        o["e"] = picojson::value(l->enabled);
        o["x"] = picojson::value(l->removable);
        o["o"] = picojson::value(l->oneShot);
        o["k"] = Json::number(l->amount);
        o["m"] = Json::number(l->min);
        o["M"] = Json::number(l->max);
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
        if (getNumLinks() >= kMaxLinks)
        {
            std::fprintf(stderr, "Modulation links: more than %d in a state; the rest left out\n", kMaxLinks);
            break;
        }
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
        l.curveAmount = readFloat(element, "lsa", 1.0f);
        l.max = readFloat(element, "M", 1.0f);
        l.min = readFloat(element, "m", 0.0f);
        l.amount = readFloat(element, "k", 0.0f);
        l.parameterIndex = parameter;
        l.sourceOutput = output;
    }
    return true;
}
bool ModulationLinksModel::getLinkRef(ModulationLink* instance, ModulationSource* source, ModulationTarget* target,
                                      ModulationLinksModel& model, int i)
{
    return instance != nullptr && instance->bind(source, target, model, i);
}
} // namespace Tolvane
