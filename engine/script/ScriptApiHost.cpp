#include "engine/script/ScriptApiHost.h"

#include "engine/script/ScriptBinding.h"

namespace Znt
{
namespace
{
constexpr const char* kHostKey = "v3_script_api_host";
}

void ScriptApiHost::attach(duk_context* ctx, ScriptApiHost* host)
{
    if (ctx == nullptr)
        return;
    duk_push_heap_stash(ctx);
    duk_push_pointer(ctx, host);
    duk_put_prop_string(ctx, -2, kHostKey);
    duk_pop(ctx);
}

ScriptApiHost* ScriptApiHost::find(duk_context* ctx) noexcept
{
    if (ctx == nullptr)
        return nullptr;
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kHostKey);
    auto* host = static_cast<ScriptApiHost*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return host;
}

std::string ScriptApiHost::describeImportError(const std::string& error, const std::vector<std::string>& chain)
{
    if (chain.empty())
        return error;
    const std::string& file = chain.back();
    std::string text = error + "\nin " + file;
    if (chain.size() == 1)
        return text;
    text += ", imported " + std::to_string(chain.size()) + " deep";
    // The innermost repeat names the loop: the file itself, or the files that import each other.
    for (std::size_t i = chain.size() - 1; i-- > 0;)
    {
        if (chain[i] != file)
            continue;
        if (i + 2 == chain.size())
            return text + " (" + file + " imports itself)";
        text += " (files importing each other:";
        for (std::size_t k = i; k < chain.size(); ++k)
            text += (k == i ? " " : " > ") + chain[k];
        return text + ")";
    }
    return text + " (by " + chain[chain.size() - 2] + ")";
}

ScriptApiHost* ScriptApiHost::current() noexcept { return find(ScriptBinding::currentContext()); }
} // namespace Znt
