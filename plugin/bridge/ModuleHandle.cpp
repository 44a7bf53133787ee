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
}

bool ModuleHandle::load()
{
    return moduleMain != nullptr;
}

Array<ModuleHandle*>& ModuleHandle::getActiveModules()
{
    static Array<ModuleHandle*> modules;
    return modules;
}
} // namespace juce
