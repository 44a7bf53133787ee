// The execution-time check of the product's Duktape build (DuktapeConfig.h). It lives in the
// Duktape library itself, so the library needs nothing from the script host to link.

#include "engine/script/DuktapeConfig.h"
#include "engine/script/ScriptHeapBudget.h"

extern "C" duk_bool_t v3ScriptTimedOut(void* udata)
{
    const auto* budget = static_cast<const Znt::ScriptHeapBudget*>(udata);
    return budget != nullptr && budget->expired() ? 1 : 0;
}
