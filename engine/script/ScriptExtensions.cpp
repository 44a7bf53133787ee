#include "engine/script/ScriptExtensions.h"

#include <algorithm>
#include <vector>

namespace Znt
{
namespace
{
std::vector<EngineScriptExtension>& extensions()
{
    static std::vector<EngineScriptExtension> list;
    return list;
}
} // namespace

void addEngineScriptExtension(EngineScriptExtension extension)
{
    auto& list = extensions();
    if (extension != nullptr && std::find(list.begin(), list.end(), extension) == list.end())
        list.push_back(extension);
}

void runEngineScriptExtensions(duk_context* ctx)
{
    if (ctx == nullptr)
        return;
    for (EngineScriptExtension extension : extensions())
        extension(ctx);
}
} // namespace Znt
