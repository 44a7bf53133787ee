#pragma once

// A fake plug-in for the editor shell: a host that records sizeWindow and automation and answers
// canDo "sizeWindow" as told, and a plug-in object with four parameters on it.

#include "kernel/LocalEvents.h"
#include "kernel/VstPlugin.h"

#include <cstring>
#include <utility>
#include <vector>

namespace V3Test
{
struct ShellHost
{
    bool canSizeWindow = false;
    std::vector<std::pair<int, int>> sizes;
    std::vector<int> automated;
    static inline ShellHost* current = nullptr;

    static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float)
    {
        if (current == nullptr)
            return 0;
        ShellHost& h = *current;
        switch (opcode)
        {
        case audioMasterSizeWindow:
            h.sizes.emplace_back(index, static_cast<int>(value));
            return 1;
        case audioMasterAutomate:
            h.automated.push_back(index);
            return 1;
        case audioMasterCanDo:
            return h.canSizeWindow && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0 ? 1 : 0;
        default:
            return 0;
        }
    }
};

struct FakeShellPlugin : Tolvane::VstPlugin
{
    FakeShellPlugin(Tolvane::PluginDescription* d, Tolvane::ParametersDescription* p)
        : VstPlugin(&ShellHost::callback, new Tolvane::LocalEvents(this), d, p, nullptr) {}
};
} // namespace V3Test
