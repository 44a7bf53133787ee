#include "engine/content/ProjectParametersDefinition.h"

#include "kernel/AlertBoxes.h"
#include "kernel/InternalPlugin.h"
#include "kernel/ModulationLinksModel.h"
#include "kernel/ModulationSource.h"
#include "kernel/NormalisedValue.h"
#include "kernel/ValueTexts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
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

/** a equals b letter for letter, ignoring ASCII case and spaces around b. */
bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    std::size_t begin = 0, end = b.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(b[begin])) != 0)
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(b[end - 1])) != 0)
        --end;
    if (a.size() != end - begin)
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[begin + i])))
            return false;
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

    sizeSets();
}

void ProjectParametersDefinition::sizeSets()
{
    // Sized only here, when the parameters are built: attaching to an instrument clears them in
    // place, so a host thread setting a parameter never sees the storage replaced.
    const auto count = parameters.size();
    changedSet.resize(count);
    triggeredSet.resize(count);
    resetSet.resize(count);
    pendingSlots = std::make_unique<AtomicSlot[]>(count);
    pendingSlotCount = count;
    canBeAutomatedCache = std::make_unique<std::atomic<bool>[]>(count);
    canBeAutomatedCount = count;
    canBeAutomatedFilled = false;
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
    if (canBeAutomatedFilled.load(std::memory_order_acquire) && index >= 0
        && static_cast<std::size_t>(index) < canBeAutomatedCount)
        return canBeAutomatedCache[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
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
    canBeAutomatedFilled.store(false, std::memory_order_release);
}

// Targets ----------------------------------------------------------------------------------------

namespace
{
/** Masters deeper than this are not followed when a value is set or an edit opens: a long
    chain from content must not exhaust the host thread's stack. */
constexpr int maxMasterDepth = 64;

/** Defaults of link targets by property number 0..6. */
constexpr float linkDefaults[] = {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

int roundedIndex(float w, float steps, int last) noexcept
{
    const float scaled = w * steps + 0.5f;
    if (!(scaled >= 0.0f))
        return 0;
    return scaled >= static_cast<float>(last) ? last : static_cast<int>(scaled);
}

using Definition = ProjectParametersDefinition;

/** What a found target does with a value: a module parameter or a link property. */
void applyToTarget(ParameterTargetsHost& host, const Definition::Target& target, float t) noexcept
{
    if (target.link < 0)
    {
        target.module->setParameterValue(target.parameter, t);
        return;
    }
    if (target.parameter < 0 || target.parameter > ParameterTargetsHost::LinkCurveAmount
        || target.link >= target.modulator->getNumLinks())
        return;
    const auto property = static_cast<ParameterTargetsHost::LinkProperty>(target.parameter);
    float value = t;
    switch (property)
    {
    case ParameterTargetsHost::LinkEnabled: value = t > 0.5f ? 1.0f : 0.0f; break;
    case ParameterTargetsHost::LinkMode: value = static_cast<float>(roundedIndex(t, 5.0f, 5)); break;
    case ParameterTargetsHost::LinkCurve: value = static_cast<float>(roundedIndex(t, 14.0f, 14)); break;
    default: break;
    }
    host.setLinkProperty(target.module, target.link, property, value);
}

bool inPart(const Definition::Target& target, float x) noexcept
{
    return target.from <= x && x <= target.to;
}
} // namespace

float ProjectParametersDefinition::Target::forward(float v) const noexcept
{
    if (v < from)
        return low;
    if (v > to)
        return high;
    return low + (v - from) * (high - low) * scale;
}

float ProjectParametersDefinition::Target::backward(float c) const noexcept
{
    // A target whose whole span is one value cannot tell where in from..to it is: its start.
    if (high == low)
        return Tolvane::clampNormalised(from);
    return Tolvane::clampNormalised(from + (to - from) * ((c - low) / (high - low)));
}

float ProjectParametersDefinition::readLinkProperty(const Target& target) noexcept
{
    const auto& links = *target.modulator;
    if (target.link < 0 || target.link >= links.getNumLinks() || target.parameter < 0 || target.parameter > 6)
        return 0.0f;
    const auto& model = *links.getLinkModel(target.link);
    switch (target.parameter)
    {
    case 0: return model.enabled ? 1.0f : 0.0f;
    case 1: return model.min;
    case 2: return model.max;
    case 3: return model.amount;
    // Each reads back the field its setter wrote, so a value set is the value read.
    case 4: return static_cast<float>(model.mode) / 5.0f;
    case 5: return static_cast<float>(model.curve) / 14.0f;
    default: return model.curveAmount;
    }
}

bool ProjectParametersDefinition::resolveTarget(ParameterTargetsHost* instrument, Target& target) noexcept
{
    if (target.module == nullptr)
    {
        // Only a module found is stored: a target of an absent module is looked up again, and
        // its cache, which other threads read, is not written.
        Tolvane::InternalPlugin* found = instrument != nullptr ? instrument->findModule(target.uid) : nullptr;
        if (found == nullptr)
            return false;
        target.module = found;
    }
    if (target.link < 0)
        return true;
    if (target.modulator == nullptr && instrument != nullptr)
        target.modulator = instrument->getModulationLinks(target.module);
    return target.modulator != nullptr;
}

ProjectParametersDefinition::Target* ProjectParametersDefinition::findTargetFor(ParameterTargetsHost* instrument,
                                                                               Parameter& record, float x,
                                                                               bool inPartOnly) noexcept
{
    // A target whose module this instrument lacks is passed over: one parameter may name the
    // modules of several presets, each holding only some of them.
    Target* anyPart = nullptr;
    for (auto& target : record.targets)
    {
        if (target.module == nullptr && instrument != nullptr)
            if (Tolvane::InternalPlugin* found = instrument->findModule(target.uid))
                target.module = found;
        if (target.module == nullptr)
            continue;
        if (inPart(target, x))
            return &target;
        if (anyPart == nullptr)
            anyPart = &target;
    }
    return inPartOnly ? nullptr : anyPart;
}

ProjectParametersDefinition::Target* ProjectParametersDefinition::findLeadingTarget(ParameterTargetsHost* instrument,
                                                                                   Parameter& record) noexcept
{
    for (auto& target : record.targets)
    {
        if (target.module == nullptr && instrument != nullptr)
            if (Tolvane::InternalPlugin* found = instrument->findModule(target.uid))
                target.module = found;
        if (target.module != nullptr)
            return &target;
    }
    return nullptr;
}

Tolvane::InternalPlugin* ProjectParametersDefinition::findParameterModule(ParameterTargetsHost* instrument,
                                                                        Parameter& record, float x) noexcept
{
    if (record.module != nullptr)
        return record.module;
    if (instrument == nullptr)
        return nullptr;
    if (!record.directModuleUid.empty())
        return record.module = instrument->findModule(record.directModuleUid);
    Target* shown = findTargetFor(instrument, record, x, false);
    return shown != nullptr ? (record.module = shown->module) : nullptr;
}

bool ProjectParametersDefinition::drivesNothing(ParameterTargetsHost* instrument, std::int32_t index) const noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= parameters.size())
        return false;
    const Parameter& r = parameters[static_cast<std::size_t>(index)];
    if (!r.masters.empty())
        return false;
    // Looked up without filling the caches, which the host's threads may be filling meanwhile.
    for (const auto& target : r.targets)
    {
        Tolvane::InternalPlugin* module = target.module;
        if (module == nullptr && instrument != nullptr)
            module = instrument->findModule(target.uid);
        if (module == nullptr)
            continue;
        if (target.link < 0 || target.modulator != nullptr
            || (instrument != nullptr && instrument->getModulationLinks(module) != nullptr))
            return false;
    }
    return true;
}

// Values -----------------------------------------------------------------------------------------

float ProjectParametersDefinition::setParameterValue(ParameterTargetsHost* instrument, std::span<float> values,
                                                     std::int32_t index, float v) noexcept
{
    struct Walk
    {
        ProjectParametersDefinition& d;
        ParameterTargetsHost* instrument;
        std::span<float> values;

        float set(std::int32_t i, float value, int depth) noexcept
        {
            if (i < 0 || static_cast<std::size_t>(i) >= values.size())
                return value;
            if (static_cast<std::size_t>(i) < d.parameters.size())
            {
                Parameter& r = d.parameters[static_cast<std::size_t>(i)];
                if (value >= 0.5f && r.trigger)
                {
                    d.triggeredSet.set(i);
                    d.triggered.store(true, std::memory_order_release);
                }
                if (!r.masters.empty())
                {
                    if (depth < maxMasterDepth)
                        for (const auto master : r.masters)
                            set(master, value, depth + 1);
                }
                else if (instrument != nullptr)
                {
                    for (auto& target : r.targets)
                        if (d.resolveTarget(instrument, target))
                            applyToTarget(*instrument, target, target.forward(value));
                }
                d.queueRelations(r, false);
                if (!r.busy && depth < maxMasterDepth)
                {
                    r.busy = true;
                    for (const auto j : r.reapplied)
                        if (j >= 0 && static_cast<std::size_t>(j) < values.size())
                            set(j, loadValue(values, static_cast<std::size_t>(j)), depth + 1);
                    r.busy = false;
                }
            }
            d.changedSet.set(i);
            d.changed.store(true, std::memory_order_release);
            storeValue(values, static_cast<std::size_t>(i), value);
            return value;
        }
    };
    // A NaN (from a host or a script) changes nothing: each target would take it as its value
    // (the targets hold any number within their span). The value stands as it was.
    if (!(v == v))
        return index >= 0 && static_cast<std::size_t>(index) < values.size() ? loadValue(values, static_cast<std::size_t>(index)) : 0.0f;
    return Walk{*this, instrument, values}.set(index, v, 0);
}

float ProjectParametersDefinition::readParameterValue(ParameterTargetsHost* instrument, std::span<const float> values,
                                                      std::int32_t index) noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= parameters.size())
        return 0.0f;
    Parameter& r = parameters[static_cast<std::size_t>(index)];
    if (!r.masters.empty())
    {
        const auto master = static_cast<std::size_t>(r.masters.front());
        return master < values.size() ? loadValue(values, master) : 0.0f;
    }
    for (auto& target : r.targets)
    {
        if (!resolveTarget(instrument, target))
            continue;
        const float c = target.link < 0 ? target.module->getParameterValue(target.parameter) : readLinkProperty(target);
        return target.backward(c);
    }
    // Nothing holds the value: it is the engine's own, kept as it stands.
    return static_cast<std::size_t>(index) < values.size() ? loadValue(values, static_cast<std::size_t>(index)) : 0.0f;
}

void ProjectParametersDefinition::updateParameterValue(ParameterTargetsHost* instrument, std::span<float> values,
                                                       std::int32_t index) noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= values.size() || static_cast<std::size_t>(index) >= parameters.size())
        return;
    storeValue(values, static_cast<std::size_t>(index), readParameterValue(instrument, values, index));
}

void ProjectParametersDefinition::updateAllParameterValues(ParameterTargetsHost* instrument, std::span<float> values) noexcept
{
    for (std::size_t i = 0; i < parameters.size() && i < values.size(); ++i)
        updateParameterValue(instrument, values, static_cast<std::int32_t>(i));
}

void ProjectParametersDefinition::markParameterChanged(std::int32_t index) noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= parameters.size())
        return;
    changedSet.set(index);
    changed.store(true, std::memory_order_release);
}

std::string ProjectParametersDefinition::getParameterDisplay(ParameterTargetsHost* instrument,
                                                             std::span<const float> values, std::int32_t index, float v)
{
    if (index < 0 || static_cast<std::size_t>(index) >= parameters.size())
        return {};
    while (!parameters[static_cast<std::size_t>(index)].masters.empty())
        index = parameters[static_cast<std::size_t>(index)].masters.front();
    Parameter& r = parameters[static_cast<std::size_t>(index)];
    const bool current = v == -1.0f;
    const float x = current ? (static_cast<std::size_t>(index) < values.size() ? loadValue(values, static_cast<std::size_t>(index)) : 0.0f) : v;

    Tolvane::InternalPlugin* module = findParameterModule(instrument, r, x);
    if (module == nullptr)
        return {};
    const Target* first = findLeadingTarget(instrument, r);
    if (first != nullptr && first->link >= 0)
    {
        const float w = current ? readParameterValue(instrument, values, index) : v;
        switch (first->parameter)
        {
        case 0: return w > 0.5f ? "ON" : "OFF";
        case 4: return Tolvane::ModulationSource::getSourceModeName(roundedIndex(w, 5.0f, 5));
        case 5: return Tolvane::ModulationSource::getCurveName(roundedIndex(w, 14.0f, 14));
        case 1:
        case 2:
        case 3:
        case 6: return Tolvane::formatPercent(w * 100.0f);
        default: return "??";
        }
    }
    if (!r.displayTexts.empty())
    {
        const int last = static_cast<int>(r.displayTexts.size()) - 1;
        return r.displayTexts[static_cast<std::size_t>(roundedIndex(x, static_cast<float>(last), last))];
    }

    const Target* mapping = first;
    std::int32_t shown = 0;
    if (!r.directModuleUid.empty())
        shown = r.directModuleParameter;
    else
    {
        if (const Target* inPartTarget = findTargetFor(instrument, r, x, true))
            mapping = inPartTarget;
        shown = mapping != nullptr ? mapping->parameter : 0;
    }
    // The module's current value is already on its own scale: it is shown as it is.
    float value = current ? module->getParameterValue(shown) : v;
    if (!current && mapping != nullptr)
        value = mapping->forward(value);
    return module->parameterValueToText(shown, value) + r.unit;
}

float ProjectParametersDefinition::textToParameterValue(ParameterTargetsHost* instrument, std::int32_t index,
                                                        const std::string& text)
{
    if (index >= 0 && static_cast<std::size_t>(index) < parameters.size())
    {
        while (!parameters[static_cast<std::size_t>(index)].masters.empty())
            index = parameters[static_cast<std::size_t>(index)].masters.front();
        Parameter& r = parameters[static_cast<std::size_t>(index)];
        // A parameter shown by its own texts reads them back: text k of n stands for k / (n - 1).
        if (r.displayTexts.size() > 1)
            for (std::size_t k = 0; k < r.displayTexts.size(); ++k)
                if (equalsIgnoringCase(r.displayTexts[k], text))
                    return static_cast<float>(k) / static_cast<float>(r.displayTexts.size() - 1);
        if (Target* first = findLeadingTarget(instrument, r); first != nullptr && first->link < 0)
            return first->backward(first->module->textToParameterValue(first->parameter, text));
    }
    // A whole number of percent, as "%d" reads it.
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0)
        ++start;
    if (start < text.size() && text[start] == '+')
        ++start;
    long long n = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), n);
    if (error == std::errc::invalid_argument)
        return 0.0f;
    if (error == std::errc::result_out_of_range)
        return text[start] == '-' ? 0.0f : 1.0f;
    return std::clamp(static_cast<float>(n) * 0.01f, 0.0f, 1.0f);
}

float ProjectParametersDefinition::getParameterDefault(ParameterTargetsHost* instrument, std::int32_t index)
{
    while (index >= 0 && static_cast<std::size_t>(index) < parameters.size())
    {
        const Parameter& r = parameters[static_cast<std::size_t>(index)];
        if (r.defaultValue >= 0.0f)
            return r.defaultValue;
        if (r.masters.empty())
            break;
        index = r.masters.front();
    }
    if (index < 0 || static_cast<std::size_t>(index) >= parameters.size())
        return 0.0f;
    Target* first = findLeadingTarget(instrument, parameters[static_cast<std::size_t>(index)]);
    if (first == nullptr)
        return 0.0f;
    if (first->link >= 0)
        return first->parameter >= 0 && first->parameter <= 6 ? linkDefaults[first->parameter] : 0.0f;
    return first->module->getParameterDefaultValue(first->parameter);
}

std::string ProjectParametersDefinition::getParameterName(ParameterTargetsHost* instrument, std::int32_t index)
{
    for (;;)
    {
        if (std::string name = JsonParametersDescription::getParameterName(index); !name.empty())
            return name;
        if (index < 0 || static_cast<std::size_t>(index) >= parameters.size())
            return {};
        const Parameter& r = parameters[static_cast<std::size_t>(index)];
        if (r.masters.empty())
            break;
        index = r.masters.front();
    }
    Target* first = findLeadingTarget(instrument, parameters[static_cast<std::size_t>(index)]);
    if (first == nullptr || first->link >= 0)
        return {};
    return first->module->getParameterName(first->parameter);
}

std::int32_t ProjectParametersDefinition::getParameterNumSteps(ParameterTargetsHost* instrument, std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= parameters.size())
        return -1;
    Parameter& r = parameters[static_cast<std::size_t>(index)];
    if (r.isSwitch)
        return 2;
    if (r.steps != -1)
        return r.steps;
    Tolvane::InternalPlugin* module = findParameterModule(instrument, r, 0.0f);
    if (module == nullptr)
        return r.steps;
    std::int32_t shown = 0;
    if (!r.directModuleUid.empty())
        shown = r.directModuleParameter;
    else if (const Target* target = findTargetFor(instrument, r, 0.0f, false))
        shown = target->parameter;
    return module->getParameterType(shown);
}

void ProjectParametersDefinition::beginParameterEdit(ParameterTargetsHost* instrument, std::int32_t index)
{
    auto walk = [&](auto& self, std::int32_t i, int depth) -> void {
        if (i < 0 || static_cast<std::size_t>(i) >= parameters.size())
            return;
        Parameter& r = parameters[static_cast<std::size_t>(i)];
        if (!r.masters.empty())
        {
            if (depth < maxMasterDepth)
                for (const auto master : r.masters)
                    self(self, master, depth + 1);
            return;
        }
        for (auto& target : r.targets)
            if (target.link < 0 && resolveTarget(instrument, target))
                target.module->beginParameterEdit(target.parameter);
    };
    walk(walk, index, 0);
}

void ProjectParametersDefinition::endParameterEdit(ParameterTargetsHost* instrument, std::int32_t index)
{
    auto walk = [&](auto& self, std::int32_t i, int depth) -> void {
        if (i < 0 || static_cast<std::size_t>(i) >= parameters.size())
            return;
        Parameter& r = parameters[static_cast<std::size_t>(i)];
        if (!r.masters.empty())
        {
            if (depth < maxMasterDepth)
                for (const auto master : r.masters)
                    self(self, master, depth + 1);
        }
        else
        {
            for (auto& target : r.targets)
                if (target.link < 0 && resolveTarget(instrument, target))
                    target.module->endParameterEdit(target.parameter);
        }
        queueRelations(r, true);
    };
    walk(walk, index, 0);
}

void ProjectParametersDefinition::queueRelations(const Parameter& record, bool onEndEdit) noexcept
{
    for (const auto& relation : record.relations)
    {
        if (relation.onEndEdit != onEndEdit || relation.target < 0
            || static_cast<std::size_t>(relation.target) >= pendingSlotCount)
            continue;
        AtomicSlot& slot = pendingSlots[static_cast<std::size_t>(relation.target)];
        slot.delay.store(relation.delay, std::memory_order_relaxed);
        slot.action.store(relation.action, std::memory_order_relaxed);
        pending.store(true, std::memory_order_release);
    }
}

bool ProjectParametersDefinition::isInRandomGroup(std::int32_t index, const std::string& group) const
{
    const Parameter* p = getParameter(index);
    if (p == nullptr || p->randomGroup.empty())
        return false;
    return group == "*" || group == p->randomGroup;
}

// Block start and idle ---------------------------------------------------------------------------

void ProjectParametersDefinition::BitSet::resize(std::size_t bits)
{
    wordCount = (bits + 63) / 64;
    bitCount = bits;
    words = std::make_unique<std::atomic<std::uint64_t>[]>(wordCount);
}

void ProjectParametersDefinition::BitSet::set(std::int32_t index) noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= bitCount)
        return;
    words[static_cast<std::size_t>(index) / 64].fetch_or(std::uint64_t{1} << (index % 64), std::memory_order_acq_rel);
}

bool ProjectParametersDefinition::BitSet::test(std::int32_t index) const noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= bitCount)
        return false;
    return (words[static_cast<std::size_t>(index) / 64].load(std::memory_order_acquire) >> (index % 64) & 1u) != 0;
}

void ProjectParametersDefinition::moveTriggeredToReset() noexcept
{
    if (!triggered.exchange(false, std::memory_order_acq_rel))
        return;
    if (triggeredSet.take([this](std::int32_t i) { resetSet.set(i); }))
        reset.store(true, std::memory_order_release);
}

void ProjectParametersDefinition::clearPendingRelations() noexcept
{
    if (!pending.exchange(false, std::memory_order_acq_rel))
        return;
    for (std::size_t i = 0; i < pendingSlotCount; ++i)
    {
        pendingSlots[i].action.store(0, std::memory_order_relaxed);
        pendingSlots[i].delay.store(0, std::memory_order_relaxed);
    }
}

void ProjectParametersDefinition::runPendingActions(ParameterActionTarget& target) noexcept
{
    if (pending.exchange(false, std::memory_order_acq_rel))
    {
        for (std::size_t i = 0; i < pendingSlotCount; ++i)
        {
            AtomicSlot& slot = pendingSlots[i];
            const auto j = static_cast<std::int32_t>(i);
            if (const auto delay = slot.delay.load(std::memory_order_relaxed); delay != 0)
            {
                slot.delay.store(delay - 1, std::memory_order_relaxed);
                pending.store(true, std::memory_order_release);
                continue;
            }
            const auto action = slot.action.exchange(0, std::memory_order_relaxed);
            if (action == 0)
                continue;
            if ((action & 0x100) != 0)
                target.notifyParameterChanged(j);
            switch (action & 0xFF)
            {
            case 1: target.reportAutomation(j); break;
            case 2:
                target.reportAutomation(j);
                target.refreshHostDisplay();
                break;
            case 3:
                target.beginEdit(j);
                target.endEdit(j);
                break;
            case 4: target.refreshHostDisplay(); break;
            default: break;
            }
        }
    }
    moveTriggeredToReset();
}

ProjectParametersDefinition::PendingSlot ProjectParametersDefinition::getPendingSlot(std::int32_t index) const noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= pendingSlotCount)
        return {};
    const AtomicSlot& slot = pendingSlots[static_cast<std::size_t>(index)];
    return {slot.action.load(std::memory_order_relaxed), slot.delay.load(std::memory_order_relaxed)};
}

// Modules ----------------------------------------------------------------------------------------

void ProjectParametersDefinition::attachToInstrument(ParameterTargetsHost* instrument)
{
    clearPendingRelations();
    changedSet.take([](std::int32_t) {});
    triggeredSet.take([](std::int32_t) {});
    resetSet.take([](std::int32_t) {});
    changed = false;
    triggered = false;
    reset = false;

    for (std::size_t i = 0; i < canBeAutomatedCount; ++i)
        canBeAutomatedCache[i].store(JsonParametersDescription::canBeAutomated(static_cast<std::int32_t>(i)),
                                     std::memory_order_relaxed);
    canBeAutomatedFilled.store(true, std::memory_order_release);

    for (auto& parameter : parameters)
    {
        if (!parameter.masters.empty())
            continue;
        for (auto& target : parameter.targets)
            resolveTarget(instrument, target);
        findParameterModule(instrument, parameter, 0.0f);
    }
}

void ProjectParametersDefinition::forgetModule(const Tolvane::InternalPlugin* module) noexcept
{
    if (module == nullptr)
        return;
    for (auto& parameter : parameters)
    {
        if (parameter.module == module)
            parameter.module = nullptr;
        for (auto& target : parameter.targets)
            if (target.module == module)
            {
                target.module = nullptr;
                target.modulator = nullptr;
            }
    }
}
} // namespace Znt
