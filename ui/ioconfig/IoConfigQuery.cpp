#include "ui/ioconfig/IoConfigQuery.h"

#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"
#include "kernel/MainThread.h"
#include "platform/vst2/AudioEffectX.h"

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
    picojson::value parsed;
    if (!Tolvane::JsonText::parse(std::string_view(text, std::strlen(text)), parsed).empty())
        return false;
    out = std::move(parsed);
    return true;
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
