#include "kernel/Serializable.h"

#include "kernel/JsonObject.h"
#include "kernel/JsonWriter.h"
#include "kernel/Zlib.h"

#include <algorithm>

namespace Tolvane
{
namespace
{
std::string& parseErrorText()
{
    static std::string text;
    return text;
}
} // namespace

bool Serializable::saveToFile(const std::string& path, bool compressed)
{
    std::string bytes;
    if (compressed)
        bytes = getState(true);
    else
    {
        picojson::value state{picojson::object{}};
        getState(state);
        Znt::serializeJson(state, bytes);
    }
    return JsonText::writeFile(path, bytes) == JsonText::FileResult::ok;
}

bool Serializable::loadFromFile(const std::string& path)
{
    std::string text;
    if (JsonText::readFile(path, text) != JsonText::FileResult::ok)
        return false;
    picojson::value state;
    if (!JsonText::parse(text, state).empty())
        return false;
    return setState(state);
}

std::string Serializable::getState(bool compressed)
{
    picojson::value state{picojson::object{}};
    getState(state);
    std::string text;
    Znt::serializeJson(state, text);
    if (compressed)
    {
        std::string packed;
        // Fastest level: states are written on the main thread, often while the host waits.
        if (zlibCompress(text.data(), text.size(), packed, 1))
            return packed;
    }
    return text;
}

bool Serializable::setState(const std::string& text)
{
    return setStateWithHook(text, [](picojson::value&) {});
}

bool Serializable::setStateWithHook(const std::string& text, const StateHook& hook)
{
    if (text.empty())
        return false;
    if (text.size() > 2 && text[0] == 'x')
    {
        // Inflated once only: a JSON text never begins with 'x', and a stream that inflates to
        // another stream (or to itself) must not recurse without end.
        std::string inflated;
        if (!zlibInflate(text.data(), text.size(), inflated) || inflated.empty())
            return false;
        return applyParsed(inflated, hook);
    }
    return applyParsed(text, hook);
}

bool Serializable::applyParsed(const std::string& text, const StateHook& hook)
{
    picojson::value state;
    const std::string error = JsonText::parse(text, state);
    if (!error.empty())
    {
        jonParseError(error);
        return false;
    }
    if (hook)
        hook(state);
    return setState(state);
}

void Serializable::jonParseError(const std::string& message)
{
    parseErrorText() = "Serializable::jonParseError: " + message;
}

const std::string& Serializable::lastParseError()
{
    return parseErrorText();
}

void Serializable::updateValueForKeys(picojson::value& value, const std::vector<std::string>& keys,
                                      const KeyAction& action)
{
    if (value.is<picojson::array>())
    {
        for (auto& element : value.get<picojson::array>())
            updateValueForKeys(element, keys, action);
    }
    else if (value.is<picojson::object>())
    {
        for (auto& [key, member] : value.get<picojson::object>())
        {
            if (member.is<std::string>() && std::find(keys.begin(), keys.end(), key) != keys.end())
                action(member.get<std::string>());
            updateValueForKeys(member, keys, action);
        }
    }
}
} // namespace Tolvane
