/* Duktape configuration of the product: Debian's configuration plus an execution-time check, so
   a script that loops without allocating still ends at its deadline with a RangeError. Debian's
   shared library has no such check, so the product builds Debian's Duktape source with this
   (Duktape.c). The check reads the heap's budget (Znt::ScriptHeapBudget) through the heap's
   user data; it runs every 256 Ki instructions. */
#pragma once

#include <duk_config.h>

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) v3ScriptTimedOut(udata)

#ifdef __cplusplus
extern "C"
#endif
    duk_bool_t
    v3ScriptTimedOut(void* udata);
