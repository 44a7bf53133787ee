#include "kernel/Configuration.h"

#include "kernel/AlertBoxes.h"
#include "kernel/Executionner.h"
#include "kernel/JsonWriter.h"
#include "kernel/Paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Tolvane
{
ConfigurationRegistry& ConfigurationRegistry::get()
{
    return *Executionner<ConfigurationRegistry>::instance();
}

ConfigurationRegistry::~ConfigurationRegistry()
{
    // std::map walks in ascending path order.
    for (auto& entry : configurations)
    {
        delete entry.second;
        entry.second = nullptr;
    }
    configurations.clear();
}

Configuration* ConfigurationRegistry::find(const std::string& path) const
{
    auto it = configurations.find(path);
    return it == configurations.end() ? nullptr : it->second;
}

Configuration* ConfigurationRegistry::add(const std::string& path, Configuration* configuration)
{
    auto [it, inserted] = configurations.emplace(path, configuration);
    if (!inserted)
    {
        configuration->path.clear(); // the registered one owns the file
        delete configuration;
    }
    return it->second;
}

Configuration* Configuration::forFolder(const std::string& folder)
{
    try
    {
        std::string path = folder;
        joinPath(path, "config.json");

        ConfigurationRegistry& registry = ConfigurationRegistry::get();
        if (Configuration* existing = registry.find(path))
            return existing;

        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        if (status.type() == std::filesystem::file_type::not_found)
            (void)JsonText::writeFile(path, "{}"); // when this fails, loading below fails too
        else if (error)
            return nullptr;

        auto* created = new Configuration(path);
        try
        {
            return registry.add(path, created);
        }
        catch (...)
        {
            created->path.clear(); // never registered: free it without writing the file
            delete created;
            throw;
        }
    }
    catch (...)
    {
        return nullptr;
    }
}

Configuration::Configuration(const std::string& filePath)
{
    if (JsonObject::loadFromFile(filePath) && value.is<picojson::object>())
    {
        Znt::serializeJson(value, savedText);
        fileHoldsSavedText = true;
    }
    else
    {
        value = picojson::value(picojson::object{});
        // The settings are saved over this file later: a text that does not parse is kept
        // beside it first, so a damaged or hand-edited file is never lost.
        std::string text;
        if (JsonText::readFile(filePath, text) == JsonText::FileResult::ok && !text.empty())
            (void)JsonText::writeFile(filePath + ".invalid", text);
    }
    path = filePath;
}

Configuration::~Configuration()
{
    try
    {
        save();
    }
    catch (...)
    {
        // A destructor runs during singleton teardown: nothing may escape it.
    }
}

void Configuration::save()
{
    if (path.empty())
        return;
    bool failed = false;
    try
    {
        std::string text;
        Znt::serializeJson(value, text);
        // Unchanged settings leave the file alone: a load and an unload write nothing, and
        // another process's newer file is not replaced by the same old values.
        if (fileHoldsSavedText && text == savedText)
            return;
        const auto result = JsonText::writeFile(path, text);
        failed = result == JsonText::FileResult::ioError;
        if (result == JsonText::FileResult::ok)
        {
            savedText = std::move(text);
            fileHoldsSavedText = true;
        }
    }
    catch (...)
    {
        failed = true;
    }
    if (failed)
        showAlert("Zintra Engine", cutUtf8("Unable to save configuration " + path + "!", 1023), 0, false);
}

bool Configuration::setStringProperty(const std::string& key, const std::string& text)
{
    std::size_t held = 0;
    if (value.is<picojson::object>())
        for (const auto& [name, member] : value.get<picojson::object>())
            if (name != key)
                held += name.size() + (member.is<std::string>() ? member.get<std::string>().size() : 0);
    if (key.size() + text.size() > kMaxTextBytes - std::min(held, kMaxTextBytes))
        return false;
    setMember(key, picojson::value(text));
    return true;
}

std::string Configuration::getStringProperty(const std::string& key, const std::string& def) const
{
    return Json::getString(value, key, def);
}

void Configuration::getState(picojson::value& out)
{
    out = value;
}

bool Configuration::setState(const picojson::value& newValue)
{
    if (!newValue.is<picojson::object>())
        return false;
    value = newValue;
    return true;
}
} // namespace Tolvane
