#include "ui/ioconfig/IoConfigQuery.h"

#include "kernel/AlertBoxes.h"
#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"
#include "kernel/MainThread.h"
#include "platform/vst2/AudioEffectX.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace Znt::IoConfigQuery
{
namespace
{
VstIntPtr call(const AudioEffectX* plugin, std::uint32_t selector, void* ptr)
{
    // The editor's thread only: the host answers within the call, and the panel is no audio path.
    assert(Tolvane::isMainThread());
    if (plugin == nullptr)
        return 0;
    return plugin->hostVendorSpecific(static_cast<VstInt32>(query), static_cast<VstIntPtr>(selector), ptr, 0.0f);
}
} // namespace

bool read(const AudioEffectX* plugin, std::uint32_t selector, picojson::value& out)
{
    const char* text = nullptr;
    if (call(plugin, selector, &text) != static_cast<VstIntPtr>(answered) || text == nullptr)
        return false;
    const std::size_t length = ::strnlen(text, maxAnswerBytes + 1);
    if (length > maxAnswerBytes)
    {
        Tolvane::showAlert("Audio Configuration",
                           "The host's answer is longer than " + std::to_string(maxAnswerBytes) + " bytes and is not read.", 0,
                           false);
        return false;
    }
    picojson::value parsed;
    if (!Tolvane::JsonText::parse(std::string_view(text, length), parsed).empty())
        return false;
    if (const std::string refused = boundAnswer(selector, parsed); !refused.empty())
        Tolvane::showAlert("Audio Configuration", "Part of the host's answer is refused: " + refused, 0, false);
    out = std::move(parsed);
    return true;
}

namespace
{
/** Drops the elements of list past limit; how many went. */
std::size_t cutList(picojson::array& list, std::size_t limit)
{
    if (list.size() <= limit)
        return 0;
    const std::size_t cut = list.size() - limit;
    list.resize(limit);
    return cut;
}

/** A name that is a string longer than maxNameBytes becomes null; true when it did. */
bool refuseLongName(picojson::value& name)
{
    if (!name.is<std::string>() || name.get<std::string>().size() <= maxNameBytes)
        return false;
    name = picojson::value();
    return true;
}

void say(std::string& message, const std::string& sentence)
{
    message += (message.empty() ? "" : " ") + sentence;
}
} // namespace

std::string boundAnswer(std::uint32_t selector, picojson::value& answer)
{
    if (!answer.is<picojson::array>() || (selector != midiInputs && selector != audioDevices))
        return {};
    auto& list = answer.get<picojson::array>();
    const char* kinds = selector == midiInputs ? "MIDI inputs" : "devices";
    std::string message;
    if (const std::size_t cut = cutList(list, maxHostDevices); cut > 0)
        say(message, std::to_string(cut) + " " + kinds + " past the first " + std::to_string(maxHostDevices) + " are not offered.");
    std::size_t longNames = 0, manyOutputs = 0, badRates = 0;
    for (picojson::value& element : list)
    {
        if (selector == midiInputs)
        {
            longNames += refuseLongName(element) ? 1 : 0;
            continue;
        }
        if (!element.is<picojson::object>())
            continue;
        auto& device = element.get<picojson::object>();
        if (const auto name = device.find("name"); name != device.end())
            longNames += refuseLongName(name->second) ? 1 : 0;
        if (const auto nout = device.find("nout"); nout != device.end() && nout->second.is<std::int64_t>() &&
                                                   nout->second.get<std::int64_t>() > 2 * maxChannelPairs)
        {
            nout->second = picojson::value(static_cast<std::int64_t>(2 * maxChannelPairs));
            ++manyOutputs;
        }
        if (const auto sr = device.find("sr"); sr != device.end() && sr->second.is<picojson::array>())
        {
            auto& rates = sr->second.get<picojson::array>();
            const std::size_t before = rates.size();
            rates.erase(std::remove_if(rates.begin(), rates.end(),
                                       [](const picojson::value& r) {
                                           return r.is<std::int64_t>() && (r.get<std::int64_t>() < minDeviceRate ||
                                                                            r.get<std::int64_t>() > maxDeviceRate);
                                       }),
                        rates.end());
            cutList(rates, maxDeviceRates);
            badRates += before - rates.size();
        }
    }
    if (longNames > 0)
        say(message, std::to_string(longNames) + " names longer than " + std::to_string(maxNameBytes) +
                         " bytes are not shown.");
    if (manyOutputs > 0)
        say(message, std::to_string(manyOutputs) + " devices claim more than " + std::to_string(2 * maxChannelPairs) +
                         " outputs: only their first " + std::to_string(maxChannelPairs) + " pairs are offered.");
    if (badRates > 0)
        say(message, std::to_string(badRates) + " sample rates outside " + std::to_string(minDeviceRate) + " to " +
                         std::to_string(maxDeviceRate) + " Hz, or past the first " + std::to_string(maxDeviceRates) +
                         " of a device, are not taken.");
    return message;
}

std::string configurationText(const picojson::value& value)
{
    std::string text;
    serializeJson(value, text);
    return text;
}

void apply(const AudioEffectX* plugin, const picojson::value& value)
{
    const std::string text = configurationText(value);
    (void)call(plugin, applyConfiguration, const_cast<char*>(text.c_str()));
}

const picojson::value* member(const picojson::value& object, const std::string& key) noexcept
{
    if (!object.is<picojson::object>())
        return nullptr;
    const auto& o = object.get<picojson::object>();
    const auto it = o.find(key);
    return it != o.end() ? &it->second : nullptr;
}

std::int32_t intMember(const picojson::value& object, const std::string& key, std::int32_t def) noexcept
{
    const picojson::value* v = member(object, key);
    if (v == nullptr || !v->is<std::int64_t>())
        return def;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->get<std::int64_t>()));
}

void setMember(picojson::value& object, const std::string& key, picojson::value v)
{
    if (!object.is<picojson::object>())
        object = picojson::value(picojson::object{});
    object.get<picojson::object>()[key] = std::move(v);
}
} // namespace Znt::IoConfigQuery
