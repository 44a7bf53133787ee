#include "kernel/InternalPlugin.h"

#include "kernel/JsonObject.h"
#include "kernel/LocalEvents.h"
#include "kernel/MainThread.h"
#include "kernel/NumberText.h"
#include "kernel/ValueTexts.h"
#include "kernel/VstPlugin.h"
#include "platform/gui/CViewContainer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace Tolvane
{
namespace
{
std::atomic<std::int64_t> serialCounter{0};

// Refreshes towards the editor are coalesced to one call this long after the first change.
constexpr std::uint32_t kRefreshIntervalMs = 102;

MainTimer* timerOf(LocalEvents* hub) noexcept
{
    VstPlugin* plugin = hub != nullptr ? hub->getPlugin() : nullptr;
    return plugin != nullptr ? &plugin->getMainTimer() : nullptr;
}

/** A parameter value from a list element: numbers of either kind; false for anything else. */
bool readNumber(const picojson::value& v, float& out) noexcept
{
    if (v.is<std::int64_t>())
        out = static_cast<float>(v.get<std::int64_t>());
    else if (v.is<double>())
        out = static_cast<float>(v.get<double>());
    else
        return false;
    return true;
}
} // namespace

InternalPlugin::InternalPlugin(LocalEvents* events, Znt::PluginsRegistryHolder* registry, std::string newUid)
    : ThrottledRefresh(timerOf(events), kRefreshIntervalMs), eventsHub(events)
{
    uidRegistry = registry;
    uid = newUid.empty() ? Znt::generatePluginUid() : std::move(newUid);
    if (uidRegistry != nullptr)
        uidRegistry->makeUniqueUid(uid, this);
    serialNumber = ++serialCounter;
    instanceName = uid;
}

InternalPlugin::~InternalPlugin()
{
    releaseView();
    unregisterOwnUid();
    uidRegistry = nullptr; // done here, where the entry can still be compared with this object
}

void InternalPlugin::unregisterOwnUid()
{
    // Another object may hold the same uid when the registry had no way to rename: its entry stays.
    if (uidRegistry != nullptr && uidRegistry->findPlugin(uid) == this)
        uidRegistry->unregisterPlugin(uid);
}

float InternalPlugin::getTempo() const noexcept
{
    const VstPlugin* plugin = getVstPlugin();
    return plugin != nullptr ? plugin->getTempo() : 120.0f;
}

float InternalPlugin::getInverseTempo() const noexcept
{
    const VstPlugin* plugin = getVstPlugin();
    return plugin != nullptr ? plugin->getInverseTempo() : 1.0f / 120.0f;
}

bool InternalPlugin::hasTempoChanged() const noexcept
{
    const VstPlugin* plugin = getVstPlugin();
    return plugin != nullptr && plugin->hasTempoChanged();
}

MainTimer* InternalPlugin::getMainTimer() const noexcept
{
    return timerOf(eventsHub);
}

GlobalAsyncRunnableQueue* InternalPlugin::getAsyncRunnableQueue() const noexcept
{
    VstPlugin* plugin = getVstPlugin();
    return plugin != nullptr ? &plugin->getAsyncRunnableQueue() : nullptr;
}

void InternalPlugin::destroy()
{
    if (InternalPluginContainer* container = getContainer())
    {
        // The view goes first: the container may keep the object alive after the window closed.
        if (view != nullptr && view->getParentView() != nullptr)
            releaseView();
        container->disposePlugin(this);
        return;
    }
    releaseView();
    detachModulation();
    if (isStarted())
        stop();
    release();
    delete this;
}

void InternalPlugin::start()
{
    if (isStarted())
        stop();
    // A negative size would make the block loop step backwards without end: it runs unblocked.
    scheduler.start(getBlockSize());
    const int wanted = std::clamp(getNumParameters(), 0, maxParameters);
    if (getNumParameterValues() != wanted)
        resizeParameterValues(wanted);
}

void InternalPlugin::stop()
{
    scheduler.stop();
}

float InternalPlugin::getInverseBlockSize()
{
    const int size = getBlockSize();
    return size == 0 ? 1.0f : 1.0f / static_cast<float>(size);
}

void InternalPlugin::setName(const std::string& newName)
{
    name = newName;
    if (eventsHub != nullptr)
        eventsHub->pluginRenamed(uid, name);
}

void InternalPlugin::processEventsAndRender(IMidiEventsSource* events, float** inputs, float** outputs, int frames) noexcept
{
    processEvents<false>(events, inputs, outputs, frames);
}

void InternalPlugin::processEventsAndRenderAdding(IMidiEventsSource* events, float** inputs, float** outputs,
                                                  int frames) noexcept
{
    processEvents<true>(events, inputs, outputs, frames);
}

template <bool adding>
void InternalPlugin::processEvents(IMidiEventsSource* events, float** inputs, float** outputs, int frames) noexcept
{
    struct Client
    {
        InternalPlugin& self;
        float** inputs;
        float** outputs;
        void midi(const std::uint8_t* bytes) noexcept { self.processMidiMessage(bytes); }
        void render(Span span) noexcept
        {
            if constexpr (adding)
                self.renderAdding(inputs, outputs, span.start, span.count);
            else
                self.render(inputs, outputs, span.start, span.count);
        }
        void tick() noexcept { self.beginBlock(); }
    } client{*this, inputs, outputs};
    scheduler.run(events, frames, client);
}

void InternalPlugin::resizeParameterValues(int count)
{
    const int target = std::min(count, maxParameters);
    const int current = getNumParameterValues();
    if (target <= current)
        return;
    for (int i = current; i < target; ++i)
        parameterValues[static_cast<std::size_t>(i)].store(getParameterDefaultValue(i), std::memory_order_relaxed);
    numParameterValues.store(target, std::memory_order_release);
}

float InternalPlugin::getParameterDefaultValue(int index)
{
    return isParameterBipolar(index) ? 0.5f : 0.0f;
}

float InternalPlugin::getParameterValue(int index) noexcept
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(getNumParameterValues()))
        return 0.0f;
    return parameterValues[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void InternalPlugin::setParameterValue(int index, float value) noexcept
{
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(getNumParameterValues()))
        return;
    adjustParameterValue(index, value);
    parameterValues[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    firstChangedSet[static_cast<std::size_t>(index / 64)].fetch_or(bit);
    secondChangedSet[static_cast<std::size_t>(index / 64)].fetch_or(bit);
    // The view lives on the main thread: from elsewhere the refresh request is posted there
    // (never scheduled on the main timer from the audio thread).
    if (hasView())
    {
        if (eventsHub != nullptr)
            eventsHub->postToMainThread([](void* self, void*) { static_cast<InternalPlugin*>(self)->requestRefresh(); }, this, nullptr);
        else if (isMainThread())
            requestRefresh();
    }
}

Vgui::CView* InternalPlugin::attachView(Vgui::CViewContainer* parent)
{
    if (view == nullptr)
    {
        view = createView(parent);
        if (view == nullptr)
            return nullptr;
        viewPresent.store(true, std::memory_order_release);
    }
    // Moving: the old parent gives its reference back to the object.
    if (view->isAttached() && view->getParentView() != nullptr)
        if (auto* old = view->getParentView()->asViewContainer())
            old->removeView(view, false);
    if (parent == nullptr)
        return view;
    return parent->addView(view) ? view : nullptr;
}

void InternalPlugin::releaseView()
{
    if (view == nullptr)
        return;
    Vgui::CView* v = std::exchange(view, nullptr);
    viewPresent.store(false, std::memory_order_release);
    if (auto* parent = v->getParentView() != nullptr ? v->getParentView()->asViewContainer() : nullptr)
        parent->removeView(v, true);
    else
        v->forget();
}

float InternalPlugin::textToParameterValue(int index, const std::string& text)
{
    double plain = 0.0;
    if (parseDoublePrefix(text, plain) == 0 || !std::isfinite(plain))
        return 0.0f;
    return normalizeParameterValue(index, static_cast<float>(plain));
}

float InternalPlugin::normalizeParameterValue(int index, float plain)
{
    const auto [min, max] = getParameterRange(index);
    return (plain - min) / (max - min);
}

InternalPlugin::ParameterSet InternalPlugin::takeSet(std::array<std::atomic<std::uint64_t>, 2>& set) noexcept
{
    ParameterSet taken;
    taken[0] = set[0].exchange(0);
    taken[1] = set[1].exchange(0);
    return taken;
}

void InternalPlugin::flushParameterChanges() noexcept
{
    const ParameterSet changed = takeSet(firstChangedSet);
    for (int w = 0; w < 2; ++w)
    {
        std::uint64_t bits = changed[static_cast<std::size_t>(w)];
        while (bits != 0)
        {
            const int index = 64 * w + std::countr_zero(bits);
            bits &= bits - 1;
            parameterChanged(index, getParameterValue(index));
        }
    }
}

std::string InternalPlugin::parameterValueToText(int index, float value)
{
    const float v = isParameterBipolar(index) ? 2.0f * value - 1.0f : value;
    return formatPercent(v * 100.0f);
}

void InternalPlugin::getState(picojson::value& out)
{
    getPresetState(out, true);
    auto& object = out.get<picojson::object>();
    object["uid"] = picojson::value(uid);
    if (savesParametersInState())
    {
        picojson::array parameters;
        for (int i = 0, n = getNumParameters(); i < n; ++i)
            parameters.push_back(Json::number(getParameterValue(i)));
        object["parameters"] = picojson::value(std::move(parameters));
    }
}

bool InternalPlugin::setState(const picojson::value& value)
{
    const auto* newUid = Json::getAs<std::string>(value, "uid");
    if (newUid == nullptr)
        return false;
    if (*newUid != uid)
        replaceUid(*newUid);
    return applyPresetState(value, true);
}

void InternalPlugin::replaceUid(const std::string& newUid)
{
    unregisterOwnUid();
    uid = newUid;
    if (uidRegistry != nullptr)
        uidRegistry->makeUniqueUid(uid, this);
}

bool InternalPlugin::applyPresetState(const picojson::value& value, bool)
{
    if (!value.is<picojson::object>())
        return false;
    requestRefresh();
    setName(Json::getString(value, "programName", "Default"));
    if (const auto* parameters = Json::find(value, "parameters"))
        setParametersFromList(*parameters);
    instanceName = Json::getString(value, "instanceName", uid);
    return true;
}

bool InternalPlugin::setPresetStateFromText(const std::string& text)
{
    if (text.empty())
        return false;
    picojson::value parsed;
    const std::string error = JsonText::parse(text, parsed);
    if (!error.empty())
    {
        jonParseError(error);
        return false;
    }
    return applyPresetState(parsed, false);
}

void InternalPlugin::getPresetState(picojson::value& out, bool skipSelf)
{
    if (!out.is<picojson::object>())
        out = picojson::value(picojson::object());
    auto& object = out.get<picojson::object>();
    object["pluginName"] = picojson::value(getDisplayName());
    object["path"] = picojson::value(getTypeId());
    object["instanceName"] = picojson::value(instanceName);
    object["programName"] = picojson::value(name);
    if (!skipSelf)
        object["self"] = picojson::value(uid);
    if (savesParametersInPreset())
    {
        picojson::array parameters;
        for (int i = 0, n = getNumParameters(); i < n; ++i)
            parameters.push_back(Json::number(getParameterValue(i)));
        object["parameters"] = picojson::value(std::move(parameters));
    }
}

void InternalPlugin::setParametersFromList(const picojson::value& list)
{
    if (!list.is<picojson::array>())
        return;
    const auto& elements = list.get<picojson::array>();
    // Elements beyond the object's parameters (or the 128 it can store) are ignored.
    const int count = std::min({static_cast<int>(std::min<std::size_t>(elements.size(), maxParameters)),
                                getNumParameters(), maxParameters});
    if (count <= 0)
        return;
    if (getNumParameterValues() < count)
        resizeParameterValues(count);
    for (int i = 0; i < count; ++i)
    {
        const auto& element = elements[static_cast<std::size_t>(i)];
        float number = 0.0f;
        if (element.is<std::string>() && element.get<std::string>() == "-")
            setParameterValue(i, getParameterDefaultValue(i));
        else if (readNumber(element, number))
            // A number beyond the float range would reach the processing as infinity.
            setParameterValue(i, std::isfinite(number) ? number : getParameterDefaultValue(i));
    }
}

void InternalPlugin::boundParameterValues(int count)
{
    for (int i = 0, n = std::min(count, maxParameters); i < n; ++i)
    {
        const float value = getParameterValue(i);
        if (!(value >= 0.0f && value <= 1.0f))
            setParameterValue(i, std::isnan(value) ? getParameterDefaultValue(i) : std::clamp(value, 0.0f, 1.0f));
    }
}

void InternalPlugin::takeChangedParameters()
{
    onChangedParameters(takeSet(secondChangedSet));
}

bool InternalPlugin::refresh()
{
    takeChangedParameters();
    return false;
}

InternalPlugin::ParameterSet InternalPlugin::peekFirstChangedSet() const noexcept
{
    return {firstChangedSet[0].load(), firstChangedSet[1].load()};
}

InternalPlugin::ParameterSet InternalPlugin::peekSecondChangedSet() const noexcept
{
    return {secondChangedSet[0].load(), secondChangedSet[1].load()};
}
} // namespace Tolvane
