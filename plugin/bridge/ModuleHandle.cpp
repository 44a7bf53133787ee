#include "plugin/bridge/ModuleHandle.h"

namespace juce
{
ModuleHandle::ModuleHandle(const File& f, VstPluginEntryProc entry) : file(f), moduleMain(entry)
{
    getActiveModules().add(this);
    // The parent-folder record stays zero: no platform record describes a folder here, and
    // an in-process module has no folder at all.
}

ModuleHandle::~ModuleHandle()
{
    getActiveModules().removeFirstMatchingValue(this);
    vstXml.reset();
    moduleMain = nullptr;
    sharedObject.reset();
}

bool ModuleHandle::load(String& error)
{
    if (moduleMain != nullptr)
        return true;
    const String path = file.getFullPathName();
    if (path.isEmpty() || !file.hasFileExtension(ZntBridge::SharedObjectModule::fileExtension))
    {
        error = "\"" + path + "\" is not a VST 2.4 module (a \"" + ZntBridge::SharedObjectModule::fileExtension +
                "\" file)";
        return false;
    }
    std::string why;
    sharedObject = ZntBridge::SharedObjectModule::open(path.toStdString(), why);
    if (sharedObject == nullptr)
    {
        error = String::fromUTF8(why.c_str());
        return false;
    }
    moduleMain = sharedObject->getEntry();
    pluginName = file.getFileNameWithoutExtension();

    const File description = file.withFileExtension(".vstxml");
    if (description.exists())
    {
        vstXml = VSTXMLInfo::readFile(description.getFullPathName().toStdString(), why);
        if (vstXml == nullptr)
            Logger::writeToLog("Ignoring the parameter description: " + String::fromUTF8(why.c_str()));
    }
    return true;
}

ModuleHandle::Ptr ModuleHandle::findOrLoad(const File& file, String& error)
{
    for (auto* module : getActiveModules())
        if (module->file == file && file != File())
            return module;

    shellId() = 0;
    Logger::writeToLog("Attempting to load VST: " + file.getFullPathName());
    Ptr module(new ModuleHandle(file, nullptr));
    if (!module->load(error))
        return nullptr;
    return module;
}

Array<ModuleHandle*>& ModuleHandle::getActiveModules()
{
    static Array<ModuleHandle*> modules;
    return modules;
}

std::atomic<int32>& ModuleHandle::shellId() noexcept
{
    static std::atomic<int32> id{0};
    return id;
}
} // namespace juce
