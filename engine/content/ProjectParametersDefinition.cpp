#include "engine/content/ProjectParametersDefinition.h"

#include "kernel/AlertBoxes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Znt
{
namespace Json = Tolvane::Json;

namespace
{
// Alerts of this file have the plain level and no Cancel button.
constexpr unsigned plainLevel = 2;

/** An integer member only (an integer written with a fraction counts as absent). */
bool findInteger(const picojson::value& object, const std::string& key, std::int64_t& out) noexcept
{
    if (const auto* v = Json::getAs<std::int64_t>(object, key))
    {
        out = *v;
        return true;
    }
    return false;
}

std::int32_t toInt32(std::int64_t v) noexcept
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

/** A number member (integer or real) narrowed to float. False when the member is there but is
    not a number: the file is wrong. A number beyond the float range keeps the default. */
bool readNumber(const picojson::value& object, const std::string& key, float& out) noexcept
{
    const auto* v = Json::find(object, key);
    if (v == nullptr)
        return true;
    double d = 0.0;
    if (v->is<std::int64_t>())
        d = static_cast<double>(v->get<std::int64_t>());
    else if (v->is<double>())
        d = v->get<double>();
    else
        return false;
    if (const auto f = static_cast<float>(d); std::isfinite(f))
        out = f;
    return true;
}

/** The numeric keys of a target object; false when one of them is not a number. */
bool readTargetNumbers(const picojson::value& object, ProjectParametersDefinition::Target& target) noexcept
{
    std::int64_t integer = 0;
    target.parameter = findInteger(object, "p", integer) ? toInt32(integer) : 0;
    if (!readNumber(object, "l", target.low) || !readNumber(object, "h", target.high)
        || !readNumber(object, "x1", target.from) || !readNumber(object, "x2", target.to))
        return false;
    target.link = findInteger(object, "ml", integer) ? toInt32(integer) : -1;
    target.scale = target.to == target.from ? 1.0f : 1.0f / (target.to - target.from);
    if (!std::isfinite(target.scale))
        target.scale = 1.0f;
    return true;
}

/** Targets of "m" appended to targets; false on a number key that is not a number (the targets
    read before it are kept). */
bool readTargets(const picojson::value& m, std::vector<ProjectParametersDefinition::Target>& targets)
{
    if (m.is<picojson::array>())
    {
        for (const auto& element : m.get<picojson::array>())
        {
            // An element without a module uid has nowhere to send a value.
            const auto* uid = Json::getAs<std::string>(element, "t");
            if (uid == nullptr)
                continue;
            ProjectParametersDefinition::Target target;
            target.uid = *uid;
            if (!readTargetNumbers(element, target))
                return false;
            targets.push_back(std::move(target));
        }
        return true;
    }
    const auto* t = Json::find(m, "t");
    if (t == nullptr)
        return true;
    if (t->is<std::string>())
    {
        ProjectParametersDefinition::Target target;
        target.uid = t->get<std::string>();
        if (!readTargetNumbers(m, target))
            return false;
        targets.push_back(std::move(target));
    }
    else if (t->is<picojson::array>())
    {
        ProjectParametersDefinition::Target shape;
        if (!readTargetNumbers(m, shape))
            return false;
        for (const auto& uid : t->get<picojson::array>())
            if (uid.is<std::string>())
            {
                auto target = shape;
                target.uid = uid.get<std::string>();
                targets.push_back(std::move(target));
            }
    }
    return true;
}

void lookUpAlert(const std::string& id)
{
    Tolvane::showAlert("Error looking up parameter", id, plainLevel, false);
}
} // namespace

ProjectParametersDefinition::ProjectParametersDefinition(ZntProject* owner_) : owner(owner_) {}

void ProjectParametersDefinition::init(const std::string& text)
{
    setStateWithHook(text, [this](picojson::value& value) {
        const auto* pg = Json::getAs<picojson::array>(value, "pg");
        groupNames = pg != nullptr ? picojson::value(*pg) : picojson::value(picojson::array{});
        const auto* pr = Json::getAs<picojson::array>(value, "pr");
        relationList = pr != nullptr ? picojson::value(*pr) : picojson::value(picojson::array{});
    });
    buildParameters();
    forgetModules();
}

void ProjectParametersDefinition::jonParseError(const std::string& message)
{
    Tolvane::showAlert("Error loading parameters.json", message, plainLevel, false);
    JsonParametersDescription::jonParseError(message);
}

void ProjectParametersDefinition::buildParameters()
{
    const picojson::value& array = getParameterArray();
    static const picojson::array none;
    const auto& elements = array.is<picojson::array>() ? array.get<picojson::array>() : none;

    parameters.clear();
    parameters.reserve(elements.size());
    indexById.clear();
    for (const auto& element : elements)
    {
        Parameter parameter;
        readParameter(element, parameter);
        parameters.push_back(std::move(parameter));
    }
    for (std::size_t j = 0; j < parameters.size(); ++j)
        if (auto id = getParameterId(static_cast<std::int32_t>(j)); !id.empty())
            indexById[std::move(id)] = static_cast<std::int32_t>(j);

    for (auto& parameter : parameters)
        for (const auto& id : parameter.masterIds)
        {
            const auto found = findParameterIndex(id);
            if (found >= 0)
                parameter.masters.push_back(found);
            else
                lookUpAlert(id);
        }
    if (const std::string cut = cutMasterLoops(); !cut.empty())
        Tolvane::showAlert("Error", "Master loop cut between parameters: " + cut, plainLevel, false);

    for (const auto& relation : relationList.get<picojson::array>())
    {
        const std::string source = Json::getString(relation, "src", "");
        const std::string destination = Json::getString(relation, "dst", "");
        std::int32_t action = 0;
        if (Json::find(relation, "mode") != nullptr)
            action = toInt32(Json::getInt(relation, "mode", 0));
        else if (const auto* full = Json::getAs<bool>(relation, "full"))
            action = *full ? 1 : 2;
        const auto sourceIndex = getParameterIndex(source);
        const auto destinationIndex = getParameterIndex(destination);
        // A negative delay would count down for billions of blocks: it runs at once instead.
        const auto delay = std::max<std::int32_t>(0, toInt32(Json::getInt(relation, "delay", 0)));
        const bool onEndEdit = Json::getBool(relation, "endEdit", false);
        if (sourceIndex >= 0 && destinationIndex >= 0)
            parameters[static_cast<std::size_t>(sourceIndex)].relations.push_back(
                Relation{destinationIndex, action, delay, onEndEdit});
    }

    const auto count = parameters.size();
    changedSet.assign(count, false);
    pendingSlots.assign(count, PendingSlot{});
    triggeredSet.assign(count, false);
    resetSet.assign(count, false);
    changed = false;
    pending = false;
    triggered = false;
    reset = false;
}

void ProjectParametersDefinition::readParameter(const picojson::value& object, Parameter& p) const
{
    const std::string name = Json::getString(object, "n", "");
    auto fail = [&name]() { Tolvane::showAlert("Error", "Error parsing parameter:" + name, plainLevel, false); };

    if (const auto* m = Json::find(object, "m"))
    {
        if (!readTargets(*m, p.targets))
            return fail();
    }
    else if (const auto* masters = Json::getAs<picojson::array>(object, "M"))
    {
        for (const auto& id : *masters)
            if (id.is<std::string>())
                p.masterIds.push_back(id.get<std::string>());
    }
    p.canModifyOtherParams = Json::getBool(object, "canModifyOtherParams", !p.masterIds.empty());
    p.hidden = Json::getBool(object, "hidden", false);
    if (const auto* delimiter = Json::getAs<std::string>(object, "submenuDelimiter"); delimiter != nullptr && !delimiter->empty())
        p.submenuDelimiter = (*delimiter)[0];
    p.isSwitch = (Json::getInt(object, "fl", 0) & 1) != 0;
    if (p.isSwitch)
        p.trigger = Json::getBool(object, "tr", false);
    p.unit = Json::getString(object, "u", "");
    p.randomGroup = Json::getString(object, "r", "");
    std::int64_t integer = 0;
    p.group = findInteger(object, "pg", integer) ? toInt32(integer) : -1;
    if (!readNumber(object, "d", p.defaultValue))
        return fail();
    p.directModuleUid = Json::getString(object, "du", "");
    p.directModuleParameter = findInteger(object, "dp", integer) ? toInt32(integer) : 0;
    p.steps = findInteger(object, "st", integer) ? toInt32(integer) : (p.isSwitch ? 2 : -1);
    if (const auto* reapplied = Json::getAs<picojson::array>(object, "pa"))
        for (const auto& index : *reapplied)
        {
            if (index.is<std::int64_t>())
                p.reapplied.push_back(toInt32(index.get<std::int64_t>()));
            else if (index.is<double>() && std::isfinite(index.get<double>()))
                p.reapplied.push_back(toInt32(static_cast<std::int64_t>(
                    std::clamp(index.get<double>(), -2147483648.0, 2147483647.0))));
        }
    if (const auto* texts = Json::getAs<picojson::array>(object, "cd"))
    {
        for (const auto& text : *texts)
        {
            if (!text.is<std::string>())
            {
                p.displayTexts.clear();
                break;
            }
            p.displayTexts.push_back(text.get<std::string>());
        }
    }
    else if (const auto* off = Json::getAs<std::string>(object, "sd0"))
    {
        if (const auto* on = Json::getAs<std::string>(object, "sd1"))
            p.displayTexts = {*off, *on};
    }
}

std::string ProjectParametersDefinition::cutMasterLoops()
{
    // Depth-first walk without recursion (a long chain must not exhaust the stack). A master
    // found on the current path closes a loop: that link is removed.
    enum : std::uint8_t { unvisited, onPath, done };
    std::vector<std::uint8_t> state(parameters.size(), unvisited);
    std::vector<std::pair<std::size_t, std::size_t>> path; // parameter, next master to visit
    std::string cut;
    for (std::size_t start = 0; start < parameters.size(); ++start)
    {
        if (state[start] != unvisited)
            continue;
        state[start] = onPath;
        path.emplace_back(start, 0);
        while (!path.empty())
        {
            auto& [node, next] = path.back();
            auto& masters = parameters[node].masters;
            if (next >= masters.size())
            {
                state[node] = done;
                path.pop_back();
                continue;
            }
            const auto master = static_cast<std::size_t>(masters[next]);
            if (state[master] == onPath)
            {
                if (!cut.empty())
                    cut += ", ";
                cut += getParameterId(static_cast<std::int32_t>(node)) + " -> "
                       + getParameterId(static_cast<std::int32_t>(master));
                masters.erase(masters.begin() + static_cast<std::ptrdiff_t>(next));
                continue;
            }
            ++next;
            if (state[master] == unvisited)
            {
                state[master] = onPath;
                path.emplace_back(master, 0); // invalidates node and next: nothing uses them after
            }
        }
    }
    return cut;
}

std::string ProjectParametersDefinition::getParameterId(std::int32_t index) const
{
    const auto& array = getParameterArray();
    if (index < 0 || !array.is<picojson::array>())
        return {};
    const auto& elements = array.get<picojson::array>();
    if (static_cast<std::size_t>(index) >= elements.size())
        return {};
    return Json::getString(elements[static_cast<std::size_t>(index)], "id", "");
}

std::int32_t ProjectParametersDefinition::findParameterIndex(const std::string& id) const noexcept
{
    const auto it = indexById.find(id);
    return it != indexById.end() ? it->second : -1;
}

std::int32_t ProjectParametersDefinition::getParameterIndex(const std::string& id) const
{
    const auto index = findParameterIndex(id);
    if (index < 0)
        lookUpAlert(id);
    return index;
}

const ProjectParametersDefinition::Parameter* ProjectParametersDefinition::getParameter(std::int32_t index) const noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= parameters.size())
        return nullptr;
    return &parameters[static_cast<std::size_t>(index)];
}

std::int32_t ProjectParametersDefinition::getParameterGroup(std::int32_t index) const noexcept
{
    const auto* p = getParameter(index);
    return p != nullptr ? static_cast<std::int32_t>(p->group) : -1;
}

char ProjectParametersDefinition::getSubmenuDelimiter(std::int32_t index) const noexcept
{
    const auto* p = getParameter(index);
    return p != nullptr ? p->submenuDelimiter : '\0';
}

bool ProjectParametersDefinition::isParameterHidden(std::int32_t index) const noexcept
{
    const auto* p = getParameter(index);
    return p != nullptr && p->hidden;
}

bool ProjectParametersDefinition::canModifyOtherParams(std::int32_t index) const noexcept
{
    const auto* p = getParameter(index);
    return p != nullptr && p->canModifyOtherParams;
}

bool ProjectParametersDefinition::isParameterSwitch(std::int32_t index) const noexcept
{
    const auto* p = getParameter(index);
    return p != nullptr && p->isSwitch;
}

bool ProjectParametersDefinition::isParameterTrigger(std::int32_t index) const noexcept
{
    const auto* p = getParameter(index);
    return p != nullptr && p->trigger;
}

bool ProjectParametersDefinition::hasMasterParameters(std::int32_t index) const noexcept
{
    const auto* p = getParameter(index);
    return p != nullptr && !p->masters.empty();
}

std::int32_t ProjectParametersDefinition::getNumParameterGroups() const noexcept
{
    return groupNames.is<picojson::array>() ? static_cast<std::int32_t>(groupNames.get<picojson::array>().size()) : 0;
}

std::string ProjectParametersDefinition::getParameterGroupName(std::int32_t index) const
{
    if (index < 0 || index >= getNumParameterGroups())
        return {};
    const auto& name = groupNames.get<picojson::array>()[static_cast<std::size_t>(index)];
    return name.is<std::string>() ? name.get<std::string>() : std::string();
}

bool ProjectParametersDefinition::canBeAutomated(std::int32_t index) const
{
    if (index >= 0 && static_cast<std::size_t>(index) < canBeAutomatedCache.size())
        return canBeAutomatedCache[static_cast<std::size_t>(index)];
    return JsonParametersDescription::canBeAutomated(index);
}

void ProjectParametersDefinition::forgetModules() noexcept
{
    for (auto& parameter : parameters)
    {
        parameter.module = nullptr;
        for (auto& target : parameter.targets)
        {
            target.module = nullptr;
            target.modulator = nullptr;
        }
    }
    canBeAutomatedCache.clear();
}
} // namespace Znt
