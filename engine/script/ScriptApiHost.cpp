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

ScriptApiHost* ScriptApiHost::current() noexcept { return find(ScriptBinding::currentContext()); }
} // namespace Znt
